// The mask octree reader over any ".ovk" file beside a small real project (8^3 blocks,
// height 1): its index, every block, and blocks found by points. Then the octree driver opens
// the same bytes (with the input's second half as the index backup when its first byte is odd),
// checking, recovering or refusing them, and reads every block's record.
#include <cstdint>

#include <filesystem>

#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/projectdatatypes.h"
#include "fuzzsupport.h"
#include "projectfileio/maskoctreereader.h"
#include "projectfileio/projectio.h"

namespace {

// The project the mask files belong to, made once.
ProjectIO::Project& Owner() {
  static ProjectIO::Project project = [] {
    const std::filesystem::path folder = OvFuzz::Scratch() / "owner";
    {
      ProjectIO::Project made = ProjectIO::CreateProject(folder.string(), "m");
      made.Init(ProjectIO::UINT8, ProjectIO::SingleChannel, glm::ivec3(8), 1, 1);
      for (int path = 0; path < 9; ++path)
        made.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(8)), 0, path,
                      MemoryReservation(), false);
      made.FinilizeConversion();
      made.Close();
    }
    return ProjectIO::OpenProject((folder / "m").string());
  }();
  return project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  ProjectIO::Project& project = Owner();
  OvFuzz::WriteBytes(project.GetPathToOvkFile().string(), data, size);
  MaskOctreeReader reader;
  reader.Init(project, 1, 1, glm::ivec3(8), 1, 1);
  MemoryReserver reserver = project.GetReserver();
  for (int block = 0; block < 9; ++block)
    reader.GetBlock(0, block, reserver.MakeReservation(8 * 8 * 8 * 2));
  for (int level : {0, 1, 3}) {
    int asked = level;
    reader.GetBlockByPoint(0, asked, glm::vec3(9.0f, 3.0f, 12.0f));
  }
  reader.GetBlockOffset(0, 1, 5);

  const std::string ovk = project.GetPathToOvkFile().string();
  std::filesystem::path mib = ovk;
  mib.replace_extension(".mib");
  std::error_code ignored;
  std::filesystem::remove(mib, ignored);
  if (size > 1 && (data[0] & 1)) {
    OvFuzz::WriteBytes(ovk, data, size / 2);
    OvFuzz::WriteBytes(mib.string(), data + size / 2, size - size / 2);
  }
  DenseVoxelRenderer renderer;
  OctreeDriver driver;
  driver.Init(project, nullptr, nullptr, &renderer, nullptr, false);
  driver.LoadMaskBlocks({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1});
  for (int block : {0, 4, 8, 15}) {
    driver.GetMaskBlockFromFile(block);
    driver.GetOctreeBlockOffsetByID(block);
  }
  return 0;
}
