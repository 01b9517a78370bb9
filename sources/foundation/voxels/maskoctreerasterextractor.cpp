/*
 * Writes a box of a project as one TIFF file per z slice, and cuts boxes of 16-bit mask labels out
 * of the mask octree. ExportTiffFile checks the request, freezes it in a Job and queues a task,
 * which runs RunExport and then EndExport. The shared State links caller, task and frame thread:
 * it holds the running flag, the cancel and failure flags and the mask reader. EndExport must drop
 * the reader and the project handle before it clears the running flag, because waiting callers go
 * on from there. Mask slices go through the static GetCustomBlock, the same code that serves
 * callers asking for a single box.
 */
#include "foundation/voxels/maskoctreerasterextractor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

#include <boost/filesystem.hpp>

#include "capture/saveimage.h"
#include "foundation/voxels/ioctreecore.h"
#include "printfunc.h"
#include "projectfileio/blockaccess.h"
#include "projectfileio/maskoctreereader.h"
#include "roommanager/roommanager.h"
#include "taskmanager/taskmanager.h"

// Owned jointly by the extractor, the queued job and the functions posted to the frame thread, so
// it outlives whichever of them ends first. The mutex guards room, alive, running, reader and
// readerProject. The two flags at the end are atomic and are read and set without it.
struct MaskOctreeRasterExtractor::State {
  explicit State(IOctreeCore* c) : core(c) {}

  // Used only in OnRoom, under the mutex and after the check of `alive`, since the pointer is not
  // owned and says nothing about the core's lifetime.
  IOctreeCore* const core;
  mutable std::mutex mutex;
  mutable std::condition_variable ended;
  RoomManager* room = nullptr;  // overrides the core's room
  bool alive = true;            // the extractor (and so its core) still exists
  bool running = false;
  // The running export's reader, for its project; shared with readers of boxes meanwhile.
  std::shared_ptr<MaskOctreeReader> reader;
  boost::filesystem::path readerProject;
  std::atomic<bool> cancel{false};
  std::atomic<bool> failed{false};

  // Runs `use` with the room on the frame thread, unless the extractor has gone.
  static void OnRoom(const std::shared_ptr<State>& state, std::function<void(RoomManager&)> use) {
    // The function captures `state` by value, so the flags it tests still exist if the extractor
    // was destroyed between posting and running.
    TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([state, use] {
      RoomManager* room = nullptr;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->alive) return;
        // A room set by SetProgressBar wins over the core's; with neither, the call does nothing.
        // The lock ends before `use` runs, so room code that calls back into the extractor does
        // not block on the same mutex.
        room = state->room ? state->room : state->core ? state->core->GetRoom() : nullptr;
      }
      if (room) use(*room);
    }));
  }
};

namespace {

// One slice file. Slices are not flushed to disk one by one: an export of hundreds of them
// would spend most of its time waiting for the disk. Each still appears under its name only
// when complete. An empty raster (a box without voxels) writes nothing.
bool WriteSlice(const Raster& r, int channels, unsigned mask, bool selected,
                const std::string& path) {
  // Returning true keeps an empty slice from being counted as a write failure.
  if (!r.Valid()) return true;
  return WriteTiffFileNow(r, channels, mask, selected, path, false);
}

// The fixed parameters of one export job.
struct Job {
  bool exportMasks = false;
  bool exportImage = false;
  // When both stacks are written, each fills one half of the progress bar.
  bool both = false;
  glm::ivec3 size{0};
  // Stays zero when the whole volume is exported.
  glm::vec3 offset{0.0f};
  ProjectIO::Project project;
  std::string folder;
  std::string name;
  std::vector<int> channels;
};

// Runs on the pool: all mask slices first, then all image slices, each read at the finest level. A
// slice that fails to write sets `failed` and the loop goes on, so one bad file does not cost the
// rest of the stack.
void RunExport(const std::shared_ptr<MaskOctreeRasterExtractor::State>& state, const Job& job) {
  using State = MaskOctreeRasterExtractor::State;
  ProjectIO::Project project = job.project;
  const int H = project.GetPyramidHeight();
  const int n = job.size.z;
  // One voxel thick in z, which makes GetCustomBlock visit a single layer of blocks per slice.
  const glm::vec3 slice(float(job.size.x), float(job.size.y), 1.0f);
  auto cancelled = [&] {
    // The exchange reads and clears the request in one step, so a cancel is seen exactly once and
    // does not linger into the next export.
    bool expected = true;
    return state->cancel.compare_exchange_strong(expected, false);
  };
  auto progress = [&](float value) {
    State::OnRoom(state, [value](RoomManager& room) { room.UpdateProgressBar(value); });
  };
  // Each slice counts against the project's budget while it is written.
  auto account = [&](Raster& r) {
    // An empty raster has no data to reserve for.
    if (r.Valid())
      r.AssignMemoryReservation(project.GetReserver().MakeReservation(r.GetDataSize()));
  };
  auto write = [&](bool ok, const std::string& path) {
    if (ok) return;
    state->failed = true;
    PRINTFUNC_LOCATED(2, "Export: slice %s could not be written.", path.c_str());
  };
  std::shared_ptr<MaskOctreeReader> reader;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // The local copy keeps the reader alive through the loop. It is gone when this function
    // returns, before EndExport releases the shared one.
    reader = state->reader;
  }
  // The request is consumed by the check that sees it, so it has to be remembered here. Without
  // this flag a cancel during the masks would still let the image loop start.
  bool stop = false;
  if (job.exportMasks && reader) {
    // With both stacks and 10 slices, mask slice 5 reports 0.5 * 0.5 = 0.25 and image slice 5
    // reports (0.5 + 1) * 0.5 = 0.75.
    const float f = job.both ? 0.5f : 1.0f;
    for (int k = 0; k < n && !stop; ++k) {
      if (cancelled()) {
        stop = true;
        break;
      }
      Raster r = MaskOctreeRasterExtractor::GetCustomBlock(*reader, project, 0, H,
                                                           job.offset + glm::vec3(0, 0, k), slice);
      account(r);
      const std::string path = MaskOctreeRasterExtractor::SlicePath(job.folder, true, job.name, k);
      write(WriteSlice(r, 1, 0, false, path), path);
      progress(float(k) / float(n) * f);
    }
  }
  if (job.exportImage && !stop) {
    const int channels = int(project.GetChannelCount());
    // Compares counts only: a list as long as the project's channel count is written as all
    // channels, and the mask then goes unused as a selection.
    const bool all = size_t(channels) == job.channels.size();
    const unsigned mask = TiffChannelMask(job.channels);
    for (int k = 0; k < n; ++k) {
      if (cancelled()) break;
      Raster r = GetCustomBlock(project, 0, H, job.offset + glm::vec3(0, 0, k), slice, true);
      account(r);
      const std::string path = MaskOctreeRasterExtractor::SlicePath(job.folder, false, job.name, k);
      write(WriteSlice(r, channels, mask, !all, path), path);
      const float x = float(k) / float(n);
      progress(job.both ? (x + 1.0f) * 0.5f : x);
    }
  }
}

// Closes the bar and announces the end. Before that, the job lets go of what it held: the
// reader and the job's project handle, whose last copy closes the project (writing its
// index), must be gone when a waiting caller goes on to reopen or remove the project.
void EndExport(const std::shared_ptr<MaskOctreeRasterExtractor::State>& state, Job& job) {
  using State = MaskOctreeRasterExtractor::State;
  // Posted while `running` is still true. A new export is refused until it falls, so this close
  // comes before the next export's open in the frame thread's order.
  State::OnRoom(state, [](RoomManager& room) { room.CloseProgressBar(); });
  std::shared_ptr<MaskOctreeReader> reader;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    // Moved out under the lock but destroyed after it, so tearing down the reader does not hold up
    // callers that need the mutex. A GetCustomBlock call that copied the pointer earlier keeps the
    // reader alive until it returns.
    reader = std::move(state->reader);
    state->readerProject.clear();
  }
  reader.reset();
  job = Job();
  // Changing `running` under the mutex means a waiter cannot test the flag and then miss the
  // notification.
  std::lock_guard<std::mutex> lock(state->mutex);
  state->running = false;
  state->ended.notify_all();
}

// The mask file lies beside the project file under the same stem: a/b.ovg gives a/b.ovk.
boost::filesystem::path MaskFileOf(ProjectIO::Project& project) {
  boost::filesystem::path path = project.GetPathToOvgFile();
  path.replace_extension(".ovk");
  return path;
}

}  // namespace

MaskOctreeRasterExtractor::MaskOctreeRasterExtractor(Core* core)
    : m_state(std::make_shared<State>(OctreeCoreOf(core))) {}

// Sets the cancel flag before waiting, so a running job ends at its next slice check instead of
// finishing the stack. With no job running the wait returns at once.
MaskOctreeRasterExtractor::~MaskOctreeRasterExtractor() {
  m_state->cancel = true;
  std::unique_lock<std::mutex> lock(m_state->mutex);
  m_state->ended.wait(lock, [&] { return !m_state->running; });
  // Still under the lock: functions already posted to the frame thread find `alive` false and
  // leave the core and room alone.
  m_state->alive = false;
}

void MaskOctreeRasterExtractor::SetProgressBar(RoomManager* room) {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->room = room;
}

// Takes effect at the next check between slices. A request made while no job runs is cleared when
// the next export starts.
void MaskOctreeRasterExtractor::SetShouldCancel(bool cancel) {
  m_state->cancel = cancel;
}

bool MaskOctreeRasterExtractor::GetShouldCancel() const {
  return m_state->cancel;
}

bool MaskOctreeRasterExtractor::HasFailed() const {
  return m_state->failed;
}

bool MaskOctreeRasterExtractor::IsExporting() const {
  std::lock_guard<std::mutex> lock(m_state->mutex);
  return m_state->running;
}

// The predicate is tested first, so an idle extractor returns true without waiting; false means
// the time ran out with the job still running.
bool MaskOctreeRasterExtractor::WaitForExport(std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  return m_state->ended.wait_for(lock, bound, [&] { return !m_state->running; });
}

std::string MaskOctreeRasterExtractor::SafeFileName(const std::string& name) {
  // These two names hold no separator, so the loop below would let them through as directory
  // references. For other names, "a/b\c" becomes "a_b_c"; an empty name stays empty.
  if (name == "." || name == "..") return "_";
  std::string safe = name;
  for (char& c : safe)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return safe;
}

std::string MaskOctreeRasterExtractor::SlicePath(const std::string& folder, bool mask,
                                                 const std::string& name, int slice) {
  // Sixteen characters hold any 32-bit int with its sign and the closing NUL. The width is a
  // minimum: 7 becomes 00007, while 123456 keeps its six digits.
  char number[16];
  std::snprintf(number, sizeof number, "%05d", slice);
  // The folder is joined as it stands, so its trailing slash matters: "out/", mask, "brain" and
  // slice 7 give "out/Mask/brain_C-0_Z-00007.tiff".
  return folder + (mask ? "Mask/" : "Image/") + name + (mask ? "_C-0_Z-" : "_C-1_Z-") + number +
         ".tiff";
}

void MaskOctreeRasterExtractor::ExportTiffFile(ProjectIO::Project project,
                                               const std::string& folder,
                                               const std::vector<int>& channels, bool exportMasks,
                                               glm::ivec3 offset, glm::ivec3 size) {
  if (project.IsEmpty()) {
    PRINTFUNC_LOCATED(2, "Export: no project.");
    return;
  }
  // Only negative sizes are refused. A size such as (64, 64, 0) is not the all-zero size that
  // means the whole volume; it is accepted and makes a job without slices.
  if (glm::any(glm::lessThan(size, glm::ivec3(0)))) {
    PRINTFUNC_LOCATED(2, "Export: invalid box size %d x %d x %d", size.x, size.y, size.z);
    return;
  }
  Job job;
  if (size != glm::ivec3(0)) {
    job.offset = glm::vec3(offset);
  } else {
    // For the whole volume the caller's offset is ignored and the job starts at the origin.
    size = project.GetUnpaddedImageDimensions();
    if (size == glm::ivec3(0)) size = project.GetProjectDimensionsInUnitVoxels();
  }
  job.size = size;
  job.exportMasks = exportMasks;
  job.exportImage = !channels.empty();
  job.both = job.exportMasks && job.exportImage;
  job.channels = channels;
  job.project = project;
  job.folder = folder;
  job.name = SafeFileName(project.GetProjectName());

  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // Tested and set under one lock, so of two simultaneous calls only one can start a job.
    if (m_state->running) {
      PrintFunc(1, "Export already running; request ignored.");
      return;
    }
    m_state->running = true;
    m_state->failed = false;
    m_state->reader.reset();
    // A project without a mask file is only warned about; the reader is still created and the
    // export goes on.
    if (exportMasks) {
      if (!boost::filesystem::is_regular_file(MaskFileOf(project)))
        PrintFunc(1, "Project %s has no mask file; mask pages are empty.", job.name.c_str());
      // Reader and project path are set under the same lock, so GetCustomBlock never pairs this
      // reader with another project's path.
      m_state->reader = std::make_shared<MaskOctreeReader>();
      // The block size is rounded up to a multiple of 4 per axis: 30 becomes 32, 64 stays 64.
      m_state->reader->Init(project, int(project.GetDataType()), int(project.GetChannelCount()),
                            (project.GetBlockSize() + 3) / 4 * 4, 0, project.GetPyramidHeight());
      m_state->readerProject = project.GetPathToOvgFile();
    }
  }
  boost::system::error_code error;
  // The error_code form does not throw. An exception here would leave `running` set with no job
  // queued to clear it.
  if (exportMasks) boost::filesystem::create_directories(folder + "Mask", error);
  if (job.exportImage) boost::filesystem::create_directories(folder + "Image", error);
  // Cleared only once the request is accepted, so a refused call cannot wipe out a cancel meant
  // for the job that is running.
  m_state->cancel = false;
  // The bar opens before the job can post its first progress: the frame thread runs the
  // posted functions in order.
  const std::string caption =
      exportMasks ? "Exporting Image and Mask Data" : "Exporting Image Data";
  State::OnRoom(m_state, [caption](RoomManager& room) { room.OpenProgressBar(caption); });
  std::shared_ptr<State> state = m_state;
  TaskManager::GetInstance()->AddPriorityTask(
      new TaskManager::Task([state, job = std::move(job)]() mutable {
        // EndExport has to run even after an exception; otherwise `running` would stay true and
        // the destructor would wait forever.
        try {
          RunExport(state, job);
        } catch (const std::exception& e) {
          PRINTFUNC_LOCATED(2, "Export failed: %s", e.what());
          state->failed = true;
        }
        EndExport(state, job);
      }));
}

Raster MaskOctreeRasterExtractor::GetCustomBlock(ProjectIO::Project project, int frame, int level,
                                                 glm::vec3 offset, glm::vec3 size) {
  if (project.IsEmpty()) return Raster();
  std::shared_ptr<MaskOctreeReader> running;
  {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    // The running export's reader is shared only if it belongs to the same project file. The
    // copied pointer keeps it valid if the export ends during this read.
    if (m_state->reader && m_state->readerProject == project.GetPathToOvgFile())
      running = m_state->reader;
  }
  if (running) return GetCustomBlock(*running, project, frame, level, offset, size);
  MaskOctreeReader reader;
  reader.Init(project, int(project.GetDataType()), int(project.GetChannelCount()),
              (project.GetBlockSize() + 3) / 4 * 4, 0, project.GetPyramidHeight());
  return GetCustomBlock(reader, project, frame, level, offset, size);
}

// Steps through the box in strides of one block, asks the reader for the mask block at each point
// and copies the overlap into a zeroed raster. Blocks at the wanted level are copied as a crop,
// coarser ones voxel by voxel with repetition. Places without a mask block keep label 0.
Raster MaskOctreeRasterExtractor::GetCustomBlock(MaskOctreeReader& reader,
                                                 ProjectIO::Project project, int frame, int level,
                                                 glm::vec3 offset, glm::vec3 size, bool* found) {
  if (found) *found = false;
  if (project.IsEmpty()) return Raster();
  const int H = std::max(0, project.GetPyramidHeight());
  // Every value but 4 is treated as an octree. With 4 the tree is flat: z keeps its full
  // resolution at all levels.
  const int K = project.GetTreeK() == 4 ? 4 : 8;
  const glm::ivec3 bi = project.GetBlockSize();
  const glm::vec3 b(bi);
  const int l = std::clamp(level, 0, H);
  // Finest voxels per voxel of level l.
  const float s = std::ldexp(1.0f, H - l);
  // With H = 5 and l = 3, s is 4: an octree divides by (4, 4, 4), a flat tree by (4, 4, 1).
  const glm::vec3 scale(s, s, K == 8 ? s : 1.0f);
  const glm::vec3 O = offset / scale;  // the box in voxels of level l
  const glm::vec3 S = size / scale;
  // The conversion cuts fractions off: 100 finest voxels at scale 8 are 12.5 and give 12.
  const glm::ivec3 out = glm::max(glm::ivec3(S), glm::ivec3(0));
  Raster result = Raster::ConstructEmpty(Raster::R16, out);
  if (!result.Valid()) return result;

  // The two extra steps cover a box that starts and ends inside blocks. A box of 130 voxels
  // starting at 63 touches four blocks of 64, and floor(130 / 64) + 2 is 4.
  const int nx = int(std::floor(S.x / b.x)) + 2;
  const int ny = int(std::floor(S.y / b.y)) + 2;
  const int nz = S.z > 1 ? int(std::floor(S.z / b.z)) + 2 : 1;
  const float levelBlocks = std::ldexp(1.0f, l);
  // The tree's extent at level l, 2^l blocks per axis: blocks of 64 at level 3 end at 512. A flat
  // tree has one block in z. Points beyond it are skipped.
  const glm::vec3 limit(b.x * levelBlocks, b.y * levelBlocks, K == 8 ? b.z * levelBlocks : b.z);
  std::set<std::tuple<float, float, float>> visitedCells;
  for (int kz = 0; kz < nz; ++kz)
    for (int ky = 0; ky < ny; ++ky)
      for (int kx = 0; kx < nx; ++kx) {
        const glm::vec3 P = O + glm::vec3(kx, ky, kz) * b;
        if (P.x >= limit.x || P.y >= limit.y || P.z >= limit.z) continue;
        // Passed in as the wanted level and read back as the level of the block that was found,
        // which may be coarser. The point goes in, and the origin comes back, in finest voxels.
        int lvl = l;
        auto [block, origin] = reader.GetBlockByPoint(frame, lvl, P * scale);
        if (!block.Valid()) continue;
        const glm::vec3 B = origin / scale;  // the block's origin in voxels of level l
        const int d = l - lvl;
        if (d == 0) {
          // The overlap in the block's own coordinates. For a box of 130 voxels at 63, the block
          // at 0 gives 63 to 64, one voxel placed at 0; the block at 64 gives 0 to 64, placed at
          // 1.
          const glm::ivec3 st(glm::max(glm::vec3(0.0f), O - B));
          const glm::ivec3 en(glm::max(glm::vec3(0.0f), glm::min(b, O + S - B)));
          const glm::ivec3 extent = en - st;
          // The extra steps can land past the end of the box, where nothing overlaps.
          if (glm::any(glm::lessThanEqual(extent, glm::ivec3(0)))) continue;
          result.Place(block.Crop(st, extent), glm::ivec3(glm::max(B - O, glm::vec3(0.0f))));
          if (found) *found = true;
          continue;
        }
        // A block stored at a coarser level stands for this level's block at P (and for
        // others): it fills that block's part of the box only, each of its voxels repeated
        // 2^d times per axis (z too in octrees), aligned to the box.
        const glm::vec3 cell = glm::floor(P / b) * b;
        // The key is the corner of the wanted level's block that holds P: 191 with blocks of 64
        // gives 128. A cell already filled is not filled again.
        if (!visitedCells.insert({cell.x, cell.y, cell.z}).second) continue;
        const int f = 1 << d;
        const glm::ivec3 factor(f, f, K == 8 ? f : 1);
        // Limits reads to voxels the raster really has when it is smaller than the nominal block.
        const glm::ivec3 blockVoxels = glm::min(bi, block.GetSize());
        const glm::vec3 first = glm::max(cell - O, glm::vec3(0.0f));
        const glm::vec3 last = glm::min(cell + b - O, glm::vec3(out));
        // Output voxel x stands at O + x, so rounding up picks the first voxel inside the cell.
        // With O at 0.5 and the cell at 64, 63.5 becomes 64.
        const glm::ivec3 lo(glm::ceil(first)), hi(glm::ceil(last));
        if (glm::any(glm::lessThanEqual(hi, lo))) continue;
        if (found) *found = true;
        for (int z = lo.z; z < hi.z; ++z) {
          // Maps an output voxel back to its source: with O = 64, B = 0 and factor 4, voxel 5
          // reads source 69 / 4, floored to 17. The y and x indices below work the same way.
          const int sz = int(std::floor((O.z + float(z) - B.z) / float(factor.z)));
          if (sz < 0 || sz >= blockVoxels.z) continue;
          for (int y = lo.y; y < hi.y; ++y) {
            const int sy = int(std::floor((O.y + float(y) - B.y) / float(factor.y)));
            if (sy < 0 || sy >= blockVoxels.y) continue;
            const uint8_t* from = block.GetScanLinePtr(sy, sz);
            uint8_t* to = result.GetScanLinePtr(y, z);
            for (int x = lo.x; x < hi.x; ++x) {
              const int sx = int(std::floor((O.x + float(x) - B.x) / float(factor.x)));
              if (sx < 0 || sx >= blockVoxels.x) continue;
              std::memcpy(to + 2 * size_t(x), from + 2 * size_t(sx), 2);
            }
          }
        }
      }
  return result;
}
