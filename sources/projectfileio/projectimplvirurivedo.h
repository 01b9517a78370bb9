// ProjectImplVirurivedo: a VirurIvedo block tree opened as a project.
//
// The project folder P holds a JSON description (any name N.json; N is the project name)
// and a ready-made octree: the root block is P/B, and the children of a node lie in its
// subfolders "1" to "8" (child c in folder c + 1; x offset bit 0, y bit 1, z bit 2), each
// block a raster file (`Raster::Export`) named B. The description gives B
// ("block_filename"), the height ("levels"), the voxel size ("voxelsize_used_um") and the
// values of the skeleton transform ("origin_um", "swc_offset_um"; "swc" names a skeleton).
// The root block's size and type are the project's block size, data type and channels.
//
// Blocks are read on demand by the pool, several at once. A block whose file is missing, or
// is not a raster of the project's block size and type, is recorded as missing: never read
// again, and `DoesBlockExist` says no. The database lives in P/.N_meta while the project is
// open and is packed (deflated entries) into P/N.ovm when the implementation goes; the tree
// itself is never written.
// Thread safety: every operation may be called from any thread.
#pragma once

#include <atomic>
#include <set>
#include <string>

#include <glm/glm.hpp>

#include "projectfileio/projectimplreadonly.h"

namespace ProjectIO {

class ProjectImplVirurivedo : public ProjectImplReadOnly {
 public:
  ProjectImplVirurivedo();
  // Packs the database into P/N.ovm when the project was opened.
  ~ProjectImplVirurivedo() override;

  // Reads and checks the description file and the root block; nothing is written. False,
  // with an error line ("Missing file: ...", "Error parsing json file" or "Not a VirurIvedo
  // project: ..."), for a file that does not describe a readable block tree.
  bool ReadDescription(const boost::filesystem::path& description);
  // The path of block `block` below the project folder ("1/1/B" for block 9).
  std::string BlockPath(int block) const;

  using ProjectImplInterface::GetBlock;
  Raster GetBlock(int frame, int block, bool request, CancelCallback cancel) override;
  Raster GetBlockWithMask(int frame, int block, uint64_t, bool request,
                          CancelCallback cancel) override {
    return GetBlock(frame, block, request, std::move(cancel));
  }
  Raster GetMaskBlockRaster(int) override { return Raster(); }
  void RequestMaskBlock(int, uint64_t, bool, CancelCallback) override {}
  void DeleteAllMaskBlocks() override {}
  ProjectStatus GetStatus() override { return m_status; }
  int GetFrameCount() override { return 1; }
  int GetPyramidHeight() override { return m_pyramidHeight; }
  int GetTreeK() override { return 8; }
  glm::ivec3 GetBlockSize() override { return m_blockSize; }
  Channels GetChannelCount() override { return m_channels; }
  DataType GetDataType() override { return m_dataType; }
  boost::filesystem::path GetPathToOvgFile() override { return {}; }
  boost::filesystem::path GetPathToOvkFile() override { return {}; }
  // Shifts by the skeleton offset, takes away the origin and half the full extent.
  glm::mat4 GetSWCTransform() override;
  // The database record "voxelSize", (1, 1, 1) without one.
  glm::vec3 GetVoxelSize() override;
  // Sizes the cache; PS_VALID afterwards.
  void CreateIndex() override;
  glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) override;
  // False for a block found missing.
  bool DoesBlockExist(int frame, int block) override;

  // Stores the description's voxel size as the record "voxelSize".
  void WriteVoxelSize();
  // Nothing to throw away: the archive is the file in the project folder.
  void DropTemporaryArchive() {}

 private:
  std::atomic<ProjectStatus> m_status{PS_INVALID};
  glm::ivec3 m_blockSize{0};
  Channels m_channels = SingleChannel;
  DataType m_dataType = UINT8;
  int m_pyramidHeight = 0;
  std::string m_blockFileName;
  glm::vec3 m_voxelSize{0.0f};
  glm::vec3 m_origin{0.0f};
  glm::vec3 m_swcOffset{0.0f};
  boost::filesystem::path m_skeletonPath;
  std::set<int> m_missing;
};

}  // namespace ProjectIO
