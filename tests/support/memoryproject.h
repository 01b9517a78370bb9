// Test and benchmark helper: a project implementation that keeps its block tree in memory.
//
// Every block of every frame holds the same raster (one shared buffer of the configured type
// and block size, made when first read) unless a test gives a block its own. Reads are answered in
// one of two ways:
//   immediate: `GetBlock` returns the block at once (the predicate is never asked);
//   queued:    `GetBlock` returns an invalid raster and queues a read on the project's own
//              workers, which waits `delay`, asks the predicate, and on true keeps the block
//              for a later `GetBlock` (a block marked absent is never kept).
// Counters tell what happened. `Drain` waits for every queued read. Destroying the project
// drops the reads still queued; running ones finish first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "projectfileio/projectimplinterface.h"
#include "taskmanager/taskmanager.h"

namespace OvTest {

class MemoryProject : public ProjectIO::ProjectImplInterface {
 public:
  struct Options {
    int treeK = 8;
    int height = 2;
    glm::ivec3 blockSize{8, 8, 8};
    ProjectIO::DataType dataType = ProjectIO::UINT8;
    ProjectIO::Channels channels = ProjectIO::SingleChannel;
    int frames = 1;
    bool immediate = true;
    std::chrono::microseconds delay{0};
    unsigned workers = 2;
    // Returned by GetPathToOvkFile.
    std::string ovkPath;
    // Whether FetchOrder records the ids asked for.
    bool recordFetchOrder = false;
    // The voxel size reported, and the image's extent in voxels (dimensions are their
    // product).
    glm::vec3 voxelSize{1.0f};
    glm::vec3 voxels{1.0f};
  };

  // The implementation and a handle on it.
  static std::shared_ptr<MemoryProject> Create(const Options& options);
  static ProjectIO::Project Handle(const std::shared_ptr<MemoryProject>& project) {
    return ProjectIO::Project(project);
  }
  ~MemoryProject() override;

  // The block reads fail and DoesBlockExist answers false.
  void SetAbsent(int block);
  // Gives one block its own raster (all frames).
  void SetBlock(int block, Raster raster);
  // Changes the frame count the project reports (a growing or emptied live project).
  void SetFrameCount(int frames) { m_frames = frames; }
  // The wait of reads queued from now on.
  void SetDelay(std::chrono::microseconds delay) { m_delay = delay.count(); }
  // While held, queued reads wait before asking their predicate (at most 30 s, then they go
  // on); releasing lets them all go.
  void HoldReads();
  void ReleaseReads();
  // Waits until no read is queued or running.
  void Drain();
  // Forgets every block kept by earlier reads (queued mode).
  void ForgetKept();

  // Calls of GetBlock/GetBlockWithMask, reads kept, reads dropped by their predicate.
  int Fetches() const { return m_fetches; }
  int ReadsKept() const { return m_kept; }
  int ReadsDropped() const { return m_dropped; }
  int ReadsQueued() const { return m_queued; }
  // Blocks asked for with the mask variant.
  int MaskFetches() const { return m_maskFetches; }
  // Ids in the order GetBlock was asked for them.
  std::vector<int> FetchOrder() const;
  void ClearFetchOrder();

  // The raster every block holds by default (made on first use).
  Raster SharedRaster() const;

  // --- ProjectImplInterface
  std::string GetProjectName() override { return "memory"; }
  void InitMemoryReservation() override {}
  void Init(ProjectIO::DataType, ProjectIO::Channels, glm::ivec3, int, int) override {}
  void Terminate() override {}
  void Wait() override { Drain(); }
  bool AddBlock(Raster, int, int, MemoryReservation, bool) override { return false; }
  using ProjectIO::ProjectImplInterface::GetBlock;
  Raster GetBlock(int frame, int block, bool request, ProjectIO::CancelCallback cancel) override;
  Raster GetBlockWithMask(int frame, int block, uint64_t maskValue, bool request,
                          ProjectIO::CancelCallback cancel) override;
  // A padded 16-bit mask block whose every voxel is the block id's low 16 bits.
  Raster GetMaskBlockRaster(int block) override;
  void RequestMaskBlock(int, uint64_t, bool, ProjectIO::CancelCallback) override {}
  void DeleteAllMaskBlocks() override {}
  Raster GetBlockSynchronous(int, int, MemoryReservation, bool) override { return Raster(); }
  void FinalizeConversion() override {}
  void FreeBlock() override {}
  void UpdateCacheSize() override {}
  ProjectIO::ProjectStatus GetStatus() override { return ProjectIO::PS_VALID; }
  MemoryReserver GetReserver() override;
  int GetFrameCount() override { return m_frames; }
  int GetPyramidHeight() override { return m_options.height; }
  int GetTreeK() override { return m_options.treeK; }
  glm::ivec3 GetBlockSize() override { return m_options.blockSize; }
  std::string GetProjectHash() override { return ""; }
  ProjectIO::Channels GetChannelCount() override { return m_options.channels; }
  ProjectIO::DataType GetDataType() override { return m_options.dataType; }
  // Beside the mask file: its stem with ".ovg" (none without a mask file).
  boost::filesystem::path GetPathToOvgFile() override {
    if (m_options.ovkPath.empty()) return {};
    return boost::filesystem::path(m_options.ovkPath).replace_extension(".ovg");
  }
  boost::filesystem::path GetPathToOvkFile() override { return m_options.ovkPath; }
  uint64_t GetCacheSize() override { return 0; }
  void SetMinCacheSize(uint64_t) override {}
  void SetMaxCacheSize(uint64_t) override {}
  uint64_t GetMaxCacheSize() override { return 0; }
  glm::mat4 GetSWCTransform() override { return glm::mat4(1.0f); }
  glm::vec3 GetVoxelSize() override { return m_options.voxelSize; }
  void CreateIndex() override {}
  glm::vec3 GetProjectDimensions(glm::vec3 voxelSize) override {
    return m_options.voxels * voxelSize;
  }
  bool DoesBlockExist(int frame, int block) override;

 private:
  explicit MemoryProject(const Options& options);
  Raster BlockRaster(int block) const;
  void Read(int64_t key, int block, ProjectIO::CancelCallback cancel);

  Options m_options;
  std::atomic<int> m_frames;
  std::atomic<int64_t> m_delay;
  mutable std::mutex m_mutex;
  mutable Raster m_shared;
  std::set<int> m_absent;
  std::map<int, Raster> m_own;
  // (frame, block) keys of kept and pending reads.
  std::map<int64_t, Raster> m_keptBlocks;
  std::set<int64_t> m_pending;
  std::vector<int> m_fetchOrder;
  std::condition_variable m_released;
  bool m_held = false;
  std::atomic<int> m_fetches{0}, m_kept{0}, m_dropped{0}, m_queued{0}, m_maskFetches{0};
  // Declared last: its workers stop before the rest goes.
  std::unique_ptr<TaskManager> m_pool;
};

}  // namespace OvTest
