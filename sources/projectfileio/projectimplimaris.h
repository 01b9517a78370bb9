// ProjectImplImaris: an Imaris file (D/N.ims) opened as a project, without conversion.
//
// The file's resolution levels and time points become the project's block tree: the
// coarsest level's size is the first block size; it doubles (x and y, and z in an octree)
// while the K children of a node hold less than 64 MiB, each doubling removing one level
// from the top, and volumes thinner than wide get a quadtree (K = 4) whose blocks span the
// whole depth. Block n at depth d is read from level h - d at (x, y, z) * block size of that
// level. Blocks are read on demand by one queue thread, masks from D/N.ovk beside the file;
// the Imaris file itself is never written.
//
// Its database lives in the live folder while the project is open and is packed (stored
// entries) into D/N.ovm when the implementation goes.
// Thread safety: every operation may be called from any thread; block and mask reads run on
// the queue, one at a time, so the reader and the mask file are read by one thread at a time.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/swcmanager/swcp.h"
#include "foundation/voxels/readers/ireader.h"
#include "projectfileio/projectimplreadonly.h"
#include "qfframework/qffilesystem/qffilehandle.h"

class HDF5Reader;

namespace ProjectIO {

class ProjectImplImaris : public ProjectImplReadOnly {
 public:
  ProjectImplImaris();
  // Packs the database into D/N.ovm and removes the live folder.
  ~ProjectImplImaris() override;

  // Sets the paths for folder D and name N and opens D/N.ims with its spots. False, with
  // "E: Can not open Imaris file <path>: <reason>", when the file does not open as Imaris;
  // the implementation then stays PS_INVALID.
  bool Open(const boost::filesystem::path& folder, const std::string& name);
  // Opens D/N.ovk when it is a regular file.
  void OpenMaskFile();

  using ProjectImplInterface::GetBlock;
  Raster GetBlock(int frame, int block, bool request, CancelCallback cancel) override;
  Raster GetBlockWithMask(int frame, int block, uint64_t maskValue, bool request,
                          CancelCallback cancel) override;
  Raster GetMaskBlockRaster(int block) override;
  void RequestMaskBlock(int block, uint64_t maskValue, bool request,
                        CancelCallback cancel) override;
  void DeleteAllMaskBlocks() override;
  ProjectStatus GetStatus() override { return m_status; }
  int GetFrameCount() override { return m_provider.GetFrameCount(); }
  int GetPyramidHeight() override { return m_pyramidHeight; }
  int GetTreeK() override { return m_treeK; }
  glm::ivec3 GetBlockSize() override { return m_blockSize; }
  Channels GetChannelCount() override { return m_provider.GetChannelsCount(); }
  DataType GetDataType() override { return m_provider.GetDataType(); }
  boost::filesystem::path GetPathToOvgFile() override { return m_projectFilePath; }
  boost::filesystem::path GetPathToOvkFile() override { return m_maskFilePath; }
  glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
  // The file's voxel size (not the database record).
  glm::vec3 GetVoxelSize() override;
  // Derives the block tree from the file; PS_VALID afterwards.
  void CreateIndex() override;
  glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) override;
  bool DoesBlockExist(int, int) override { return true; }
  // Makes E current, then, when the database holds no voxel size, stores the file's voxel
  // size and unit.
  void SetExperiment(const std::string& name) override;

  // The spots of the file, read when it was opened; its filaments, read anew.
  std::vector<std::vector<glm::vec3>> GetCountLists() const { return m_countLists; }
  SWCP::Graph GetSWCGraph();
  // Nothing to throw away: the archive is the file beside the project.
  void DropTemporaryArchive() {}

 private:
  struct Placement {
    glm::ivec3 offset;
    int level;
  };
  // Where block `block` lies in the file; asserts on a level the file does not have.
  Placement Place(int block);
  void QueueRead(int frame, int block, const CancelCallback& cancel);
  void ReadTask(int frame, int block, const CancelCallback& cancel);
  // Reads and stores the mask block of `block` from the record at `offset` (0: none), with
  // the stamp of its block, or (-1) the current load count.
  void ReadMask(int block, uint64_t offset, int64_t stamp);
  void OnEvicted(uint64_t entry) override;
  glm::ivec3 MaskSize() const { return (m_blockSize + 3) / 4 * 4; }

  std::atomic<ProjectStatus> m_status{PS_INVALID};
  boost::filesystem::path m_projectFilePath;
  boost::filesystem::path m_maskFilePath;
  QF::FileHandle m_maskFile;
  std::mutex m_maskFileMutex;
  DataProvider m_provider;
  HDF5Reader* m_reader = nullptr;
  std::vector<std::vector<glm::vec3>> m_countLists;
  std::map<int, glm::ivec4> m_blockTable;
  Index m_maskCache;
  glm::ivec3 m_blockSize{0};
  int m_pyramidHeight = 0;
  int m_treeK = 8;
};

}  // namespace ProjectIO
