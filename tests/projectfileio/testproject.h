// A small project implementation for tests: a real LevelDB database in a temporary folder,
// fixed geometry, and a root block that becomes readable after a number of polls.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "projectfileio/projectimplinterface.h"

namespace OvTest {

// Test double whose answers come from its public fields, which a test sets before handing the
// project on. GetBlock is the one block call that can deliver data; the mask, conversion and
// cache-size overrides do nothing or return empty values. The database in m_db is real, and Open()
// must succeed before anything is read from it.
class TestProject : public ProjectIO::ProjectImplInterface {
 public:
  explicit TestProject(const std::filesystem::path& dbFolder) { m_db.SetPath(dbFolder.string()); }
  ~TestProject() override {
    // m_meshIO is released while the database is still open, so nothing it does on release meets a
    // closed one.
    m_meshIO.reset();
    m_db.Close();
  }

  // Opens (creating) the database; true on success.
  bool Open() {
    leveldb::Options options;
    // Without this LevelDB refuses a folder that holds no database yet.
    options.create_if_missing = true;
    return InitDB(options);
  }

  // Settings the tests change.
  glm::ivec3 blockSize{4, 4, 2};
  ProjectIO::DataType dataType = ProjectIO::UINT8;
  ProjectIO::Channels channels = ProjectIO::TwoChannels;
  // With 3, the first three polls get an empty raster and the fourth gets root; 0 hands root out
  // at once.
  int pollsUntilRoot = 3;  // GetBlock answers invalid this many times first
  bool rootExists = true;  // DoesBlockExist(0, 0)
  Raster root;             // the root block, once it "arrived"
  // Atomic, so a test can read it while another thread polls.
  std::atomic<int> polls{0};
  std::atomic<int> terminated{0};

  using ProjectIO::ProjectImplInterface::GetBlock;
  std::string GetProjectName() override { return "test"; }
  void InitMemoryReservation() override {}
  void Init(ProjectIO::DataType, ProjectIO::Channels, glm::ivec3, int, int) override {}
  void Terminate() override { ++terminated; }
  void Wait() override {}
  bool AddBlock(Raster, int, int, MemoryReservation, bool) override { return false; }
  // Requests for another frame or block, or with rootExists off, return before the counter moves,
  // so polls counts only real waits for the root. If root was not set, the answer stays empty even
  // after the last wait.
  Raster GetBlock(int frame, int block, bool, ProjectIO::CancelCallback) override {
    if (frame != 0 || block != 0 || !rootExists) return Raster();
    return ++polls > pollsUntilRoot ? root : Raster();
  }
  Raster GetBlockWithMask(int, int, uint64_t, bool, ProjectIO::CancelCallback) override {
    return Raster();
  }
  Raster GetMaskBlockRaster(int) override { return Raster(); }
  void RequestMaskBlock(int, uint64_t, bool, ProjectIO::CancelCallback) override {}
  void DeleteAllMaskBlocks() override {}
  Raster GetBlockSynchronous(int, int, MemoryReservation, bool) override { return Raster(); }
  void FinalizeConversion() override {}
  void FreeBlock() override {}
  void UpdateCacheSize() override {}
  ProjectIO::ProjectStatus GetStatus() override { return ProjectIO::PS_VALID; }
  MemoryReserver GetReserver() override {
    return MemoryReserver([] {}, [] {});
  }
  int GetFrameCount() override { return 1; }
  int GetPyramidHeight() override { return 2; }
  int GetTreeK() override { return 8; }
  glm::ivec3 GetBlockSize() override { return blockSize; }
  std::string GetProjectHash() override { return ""; }
  ProjectIO::Channels GetChannelCount() override { return channels; }
  ProjectIO::DataType GetDataType() override { return dataType; }
  boost::filesystem::path GetPathToOvgFile() override { return {}; }
  boost::filesystem::path GetPathToOvkFile() override { return {}; }
  uint64_t GetCacheSize() override { return 0; }
  void SetMinCacheSize(uint64_t) override {}
  void SetMaxCacheSize(uint64_t) override {}
  uint64_t GetMaxCacheSize() override { return 0; }
  glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
  // Read from the database on each call, so a size stored later takes effect; a missing record
  // gives 1 on each axis.
  glm::vec3 GetVoxelSize() override { return m_db.ReadVec3("voxelSize", glm::vec3(1.0f)); }
  void CreateIndex() override {}
  glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) override {
    // Four blocks along each axis, matching the pyramid height of 2 when each level halves an axis
    // (2^2 = 4). Blocks of 4 x 4 x 2 at voxel size 1 give 16 x 16 x 8.
    return glm::vec3(blockSize) * 4.0f * voxelSize;
  }
  bool DoesBlockExist(int, int) override { return rootExists; }

  ProjectIO::DBAccessor& Database() { return m_db; }
};

// A handle over a new test project whose database lives in `folder`.
inline std::shared_ptr<TestProject> MakeTestProject(const std::filesystem::path& folder) {
  auto project = std::make_shared<TestProject>(folder);
  // Needs the finished shared_ptr, so the constructor cannot do it. The database is still closed
  // on return; the caller opens it.
  project->SetPointer(project);
  return project;
}

}  // namespace OvTest
