#include "foundation/voxels/conversiondriver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/memorymanagement/bufferpool.h"
#include "platform/memorystatus.h"
#include "platform/processorcount.h"
#include "printfunc.h"
#include "projectfileio/blockaccess.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfcommon.h"
#include "qfframework/qfprofiler.h"
#include "qfframework/qftime.h"
#include "taskmanager/taskmanager.h"

namespace {

constexpr uint64_t kMaxBlockVoxels = 0x4000000;
// The streaming budget of a conversion without a limit of the caller's: this share of the
// memory free when it starts, at most the cap. A strip of a slab, the blocks waiting to be
// written and the parents in memory all come out of it, so a source larger than the memory
// streams through instead of being held.
constexpr uint64_t kDefaultBudgetPercent = 50;
constexpr uint64_t kDefaultBudgetCap = 4ull << 30;

uint64_t LZ4Bound(uint64_t x) {
  return x + x / 255 + 16;
}

uint64_t Volume(const glm::ivec3& s) {
  return uint64_t(s.x) * uint64_t(s.y) * uint64_t(s.z);
}

const char* Describe(std::exception_ptr error) {
  static thread_local std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown exception";
  }
  return text.c_str();
}

// The strip of the plane-wise pass, laid out leaf by leaf: leaf (a, k) (a along x, k along
// y) is one whole block raster inside the buffer, so a leaf is compressed straight from the
// strip instead of being cropped out of it first. Voxel (x, y, z) of the strip lies in leaf
// (x / bx, y / by) at (x % bx, y % by, z). Block sizes are multiples of 4, so leaf rows carry
// no padding and a leaf's bytes are exactly those of the block raster cut at its place.
class LeafStrip {
 public:
  LeafStrip(BufferPool::Buffer buffer, Raster::DataType type, glm::ivec3 block, int columns)
      : m_buffer(std::move(buffer)),
        m_type(type),
        m_block(block),
        m_columns(columns),
        m_bytesPerVoxel(Raster::GetBytesPerVoxel(type)),
        m_leafBytes(Raster::GetPaddedLength(type, block)) {}

  const BufferPool::Buffer& Buffer() const { return m_buffer; }
  Raster::DataType Type() const { return m_type; }
  uint8_t* Leaf(int a, int k) const {
    return m_buffer.get() + (uint64_t(k) * uint64_t(m_columns) + uint64_t(a)) * m_leafBytes;
  }
  uint64_t LeafBytes() const { return m_leafBytes; }

  // Zeroes the box of strip voxels at `pos` of `size`.
  void Clear(const glm::ivec3& pos, const glm::ivec3& size) {
    for (int z = pos.z; z < pos.z + size.z; ++z)
      for (int y = pos.y; y < pos.y + size.y; ++y)
        ForRow(y, z, pos.x, pos.x + size.x,
               [](uint8_t* out, uint64_t, uint64_t bytes) { std::memset(out, 0, bytes); });
  }

  // Copies the first `width` voxels of rows `fromRow` .. `fromRow + rows - 1` of the one-plane
  // raster `plane` into strip rows 0 .. rows - 1 of plane z.
  void PlaceRows(const Raster& plane, int fromRow, int width, int rows, int z) {
    for (int y = 0; y < rows; ++y) {
      const uint8_t* in = plane.GetScanLinePtr(fromRow + y, 0);
      ForRow(y, z, 0, width,
             [in](uint8_t* out, uint64_t at, uint64_t bytes) { std::memcpy(out, in + at, bytes); });
    }
  }

 private:
  // Calls f(destination, byte offset from x0, bytes) for each leaf's piece of the strip row
  // (y, z) from voxel x0 up to x1.
  template <typename F>
  void ForRow(int y, int z, int x0, int x1, F f) {
    const int k = y / m_block.y, row = y % m_block.y;
    for (int x = x0; x < x1;) {
      const int a = x / m_block.x, inLeaf = x % m_block.x;
      const int n = std::min(x1 - x, m_block.x - inLeaf);
      uint8_t* out =
          Leaf(a, k) + ((uint64_t(z) * uint64_t(m_block.y) + uint64_t(row)) * uint64_t(m_block.x) +
                        uint64_t(inLeaf)) *
                           m_bytesPerVoxel;
      f(out, uint64_t(x - x0) * m_bytesPerVoxel, uint64_t(n) * m_bytesPerVoxel);
      x += n;
    }
  }

  BufferPool::Buffer m_buffer;
  Raster::DataType m_type;
  glm::ivec3 m_block;
  int m_columns;
  uint64_t m_bytesPerVoxel;
  uint64_t m_leafBytes;
};

// One round of the strip: the leaf rasters cut from it share a lease on the strip's buffer,
// and the next round may overwrite the strip only once the last of them (compressed and
// written away) let go of it.
struct StripRound {
  std::mutex lock;
  std::condition_variable released;
  bool done = false;

  // False when the bound passed first.
  bool WaitReleased(std::chrono::seconds bound) {
    std::unique_lock<std::mutex> guard(lock);
    return released.wait_for(guard, bound, [this] { return done; });
  }
};

struct LeafLease {
  LeafLease(std::shared_ptr<StripRound> r, BufferPool::Buffer b)
      : round(std::move(r)), strip(std::move(b)) {}
  ~LeafLease() {
    {
      std::lock_guard<std::mutex> guard(round->lock);
      round->done = true;
    }
    round->released.notify_all();
  }
  LeafLease(const LeafLease&) = delete;
  LeafLease& operator=(const LeafLease&) = delete;

  std::shared_ptr<StripRound> round;
  BufferPool::Buffer strip;  // kept alive by the leaves
};

}  // namespace

// ---- leaf table and strip planning ------------------------------------------------------

void FillTable(int k, std::map<glm::ivec3, int, comparator>& table, int path, int depth,
               glm::ivec3 position, int blockCount, int gridSize) {
  const int e = gridSize / ipow(2, depth + 1);
  if (int64_t(k) * path + 1 < blockCount) {
    for (int i = 0; i < k; ++i)
      FillTable(k, table, k * path + i + 1, depth + 1,
                position + e * glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1), blockCount, gridSize);
  } else {
    table[position] = path;
  }
}

void FillTable(int branching, std::map<int, glm::ivec4>& table, int index, int level,
               glm::ivec3 position, int tableSize) {
  table[index] = glm::ivec4(position, level);
  if (branching <= 0 || int64_t(branching) * index + 1 >= tableSize) return;
  for (int i = 0; i < branching; ++i)
    FillTable(branching, table, branching * index + 1 + i, level + 1,
              2 * position + Raster::GetMask(i), tableSize);
}

StripPlan PlanStrips(uint64_t freeRAM, uint64_t minimalNeed, uint64_t limit, uint64_t largestTask,
                     uint64_t bytesPerVoxel, glm::ivec3 paddedSize, glm::ivec3 blockSize,
                     int pyramidHeight) {
  auto S = [&](uint64_t h) {
    return bytesPerVoxel * uint64_t(paddedSize.x) * uint64_t(blockSize.z) * h;
  };
  // Two thirds of what is free beyond the minimal need; unbounded when less is free.
  const uint64_t partBudget = freeRAM >= minimalNeed ? (freeRAM - minimalNeed) * 2 / 3 : UINT64_MAX;
  // The strip and the largest single task must fit under the reserver's limit together.
  const uint64_t limitBudget = limit > largestTask ? limit - largestTask : 0;
  const uint64_t budget = std::min(partBudget, limitBudget);

  StripPlan plan;
  uint64_t h = uint64_t(paddedSize.y);
  uint64_t s = S(h);
  // The test uses the height before its last halving; never thinner than one leaf row.
  while (s >= budget && plan.B < pyramidHeight) {
    s = S(h);
    h = (h + 1) / 2;
    ++plan.B;
  }
  plan.height = int((h + 3) / 4 * 4);
  plan.stripBytes = s;
  plan.minCacheSize = s + minimalNeed;
  return plan;
}

uint64_t DefaultBudget(uint64_t freeRAM) {
  return std::min(freeRAM / 100 * kDefaultBudgetPercent, kDefaultBudgetCap);
}

BlockGeometry ComputeBlockGeometry(glm::ivec3 imageSize) {
  glm::ivec3 s = imageSize;
  BlockGeometry g;
  while (Volume(s) > kMaxBlockVoxels) {
    s = (s + 1) / 2;
    ++g.pyramidHeight;
  }
  g.blockSize = (s + 3) / 4 * 4;
  g.paddedSize = ipow(2, g.pyramidHeight) * g.blockSize;
  g.blockCountPerFrame = (ipow(8, g.pyramidHeight + 1) - 1) / 7;
  g.workPerFrame = 2 * g.blockCountPerFrame - g.blockCountPerFrame / 8;
  return g;
}

// ---- the shared state ---------------------------------------------------------------------

struct ConversionDriver::State {
  explicit State(bool majority) : m_majorityDownsampling(majority) {}
  ~State() = default;

  DataProvider m_input;
  ProjectIO::Project m_output{nullptr};
  std::unique_ptr<TaskManager> m_taskManager = std::make_unique<TaskManager>();
  glm::ivec3 m_blockSize{0};
  glm::ivec3 m_imageSize{0};
  glm::ivec3 m_paddedSize{0};
  int m_pyramidHeight = 0;
  int m_blockCountPerFrame = 0;
  std::shared_ptr<std::thread> m_thread;
  int m_totalWork = 0;
  std::atomic<int> m_doneWork{0};
  std::atomic<float> m_percentage{0.0f};
  std::atomic<int64_t> m_startTime{0};
  std::map<int, glm::ivec3> m_overhangs;
  std::atomic<bool> m_majorityDownsampling;

  std::mutex m_overhangMutex;
  std::mutex m_threadMutex;
  std::atomic<bool> m_failed{false};
  // Set by `Stop`: no block is started from then on, and no run finishes its project.
  std::atomic<bool> m_stopping{false};
  std::atomic<uint64_t> m_parentTickets{0};
  // The caller's limit (0: none), set again when initialising gives the project a fresh
  // reserver.
  std::atomic<uint64_t> m_requestedLimit{0};
  // The limit this run holds the output's reserver to: the caller's, else the default budget.
  uint64_t m_runLimit = 0;

  enum class ParentVariant { FullConversion, Timepoint, Fragment };

  // Parents built from their children while these are still in memory (the full conversion
  // of a plane-wise source, when the memory allows): each child is halved into its octant as
  // soon as it is cut or built, and a parent is compressed and written, then halved into its
  // own parent, once its eighth child arrived. No written block is read back.
  struct PendingParent {
    std::mutex lock;
    Raster raster;
    MemoryReservation reservation;
    int received = 0;
  };
  bool m_parentsInMemory = false;
  std::mutex m_pendingMutex;
  std::map<int, std::shared_ptr<PendingParent>> m_pending;
  uint32_t m_levelsStarted = 0;  // bit k: a parent of level k was started
  // Per parent path: the largest overhang of its eight children, the border of their halving.
  std::vector<glm::ivec3> m_parentBorders;

  // Runs of the driver (a conversion, an added time point, a fragment) under way; a fragment
  // is refused while any runs.
  std::atomic<int> m_runs{0};
  struct RunGuard {
    explicit RunGuard(std::atomic<int>& runs) : m_runs(runs) { ++m_runs; }
    ~RunGuard() { --m_runs; }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    std::atomic<int>& m_runs;
  };
  // Bytes of one block of the fragment variant: the fragment's voxel and the project's block
  // size (its rows padded as every raster's).
  std::atomic<uint64_t> m_fragmentBlockBytes{0};

  // --- progress
  void AddWork(int amount) {
    const int done = m_doneWork.fetch_add(amount) + amount;
    const float value = float(done) * 98.0f / float(std::max(1, m_totalWork));
    // Concurrent tasks finish in any order; a poller never sees the percentage fall.
    float current = m_percentage.load();
    while (value > current && !m_percentage.compare_exchange_weak(current, value)) {
    }
  }

  void Fail(const char* where, int frame, int index, std::exception_ptr error) {
    m_failed = true;
    PRINTFUNC_LOCATED(2, "Conversion failed at frame %d, %s %d: %s", frame, where, index,
                      Describe(error));
  }

  // A task queued before a stop was asked for does nothing once it comes to run.
  void Enqueue(std::function<void()> work) {
    m_taskManager->AddTask(new TaskManager::Task([this, work = std::move(work)] {
      if (!m_stopping) work();
    }));
  }

  void RestartPool() {
    m_taskManager->StartWorkers(Platform::UsableProcessorCount());
    Profiler::GetInstance().RegisterThreadPool("ConversionDriver",
                                               m_taskManager->GetWorkerThreadIds());
  }

  // --- sizes
  uint64_t BytesPerVoxel() const { return m_input.GetBytesPerVoxel(); }
  uint64_t BlockBytes() const {
    return uint64_t((m_blockSize.x + 3) / 4 * 4) * uint64_t(m_blockSize.y) *
           uint64_t(m_blockSize.z) * BytesPerVoxel();
  }
  uint64_t LeafReservation() const {
    const uint64_t b = BlockBytes();
    return m_majorityDownsampling ? 2 * b : 2 * b + 2 * (b / 255) + 32;
  }
  // A parent built from its written children: `reads` children read at once, each holding
  // its record and the decoded child (2B + 8); carved out beside them the children being
  // halved and the eight halves (a block in all); once the halves are placed the parent and
  // its compressed copy fit in what the reads and children gave back.
  static uint64_t ParentReservationFor(uint64_t b, int reads) {
    return uint64_t(reads) * (2 * b + 8) + (uint64_t(reads) + 1) * b + 64;
  }
  uint64_t ParentReservation() const { return ParentReservationFor(BlockBytes(), m_parentReads); }
  // Four children at a time where that fits the run's limit, else fewer, down to one: a
  // stack whose blocks are near the largest (128 MiB at 16 bits) then converts under a
  // limit of a few blocks instead of needing 17 of them at once whatever its size.
  void ChooseParentReads(uint64_t limit) {
    m_parentReads = kParentReads;
    while (m_parentReads > 1 && ParentReservationFor(BlockBytes(), m_parentReads) >= limit)
      --m_parentReads;
  }
  static constexpr int kParentReads = 4;
  int m_parentReads = kParentReads;
  // A parent built in memory: its raster and the share its compression keeps until written.
  uint64_t InMemoryParentReservation() const {
    const uint64_t b = BlockBytes();
    return m_majorityDownsampling ? 2 * b : b + LZ4Bound(b);
  }
  // The parents in memory at once: per level, the row of blocks being finished and the next
  // one (a slab of leaves feeds one row of each level), each with its reservation.
  uint64_t InMemoryParentsNeed() const {
    uint64_t blocks = 0;
    for (int l = 0; l < m_pyramidHeight; ++l)
      blocks += std::min<uint64_t>(2 * uint64_t(ipow(4, l)), uint64_t(ipow(8, l)));
    return blocks * InMemoryParentReservation();
  }
  uint64_t PlaneReservation() const {
    return 2 * BytesPerVoxel() * uint64_t(m_paddedSize.y) * uint64_t(m_paddedSize.x);
  }
  uint64_t CutReservation() const {
    const uint64_t v = Volume(m_blockSize) * BytesPerVoxel();
    return m_majorityDownsampling ? 2 * v : 2 * v + 2 * (v / 255) + 32;
  }
  uint64_t StripReservation(int height) const {
    return uint64_t(m_paddedSize.x) * uint64_t(m_blockSize.z) * uint64_t(height) * BytesPerVoxel();
  }
  StripPlan Plan() {
    return PlanStrips(GetFreeRAM(), MinimalNeededRAM(), m_output.GetReserver().GetLimit(),
                      std::max(PlaneReservation(), CutReservation()), BytesPerVoxel(), m_paddedSize,
                      m_blockSize, m_pyramidHeight);
  }

  static uint64_t GetFreeRAM() { return Platform::GetSystemMemoryStatus().availablePhysical; }

  uint64_t MinimalNeededRAM() const {
    if (!m_input.Valid()) return 0;
    const uint64_t b = m_input.GetBytesPerVoxel();
    glm::ivec3 s = m_input.GetSize();
    int h = 0;
    while (Volume(s) > kMaxBlockVoxels) {
      s /= 2;
      ++h;
    }
    return (h == 0 ? 3 : 24) * b * Volume(s);
  }

  void ComputeGeometry() {
    const BlockGeometry g = ComputeBlockGeometry(m_imageSize);
    m_blockSize = g.blockSize;
    SetPyramid(g.pyramidHeight);
  }
  void SetPyramid(int levels) {
    m_pyramidHeight = levels;
    m_paddedSize = ipow(2, levels) * m_blockSize;
    m_blockCountPerFrame = (ipow(8, levels + 1) - 1) / 7;
  }

  // --- refusals and the memory that must fit at once
  bool Refuse(const char* why) {
    m_failed = true;
    PRINTFUNC_LOCATED(2, "Conversion not started: %s", why);
    m_percentage = 100.0f;
    return false;
  }

  bool CheckInputAndOutput() {
    if (!m_input.Valid()) return Refuse("no input.");
    const glm::ivec3 size = m_input.GetSize();
    if (size.x <= 0 || size.y <= 0 || size.z <= 0 || m_input.GetFrameCount() <= 0 ||
        m_input.GetBytesPerVoxel() == 0)
      return Refuse("the input is empty.");
    if (m_output.IsEmpty()) return Refuse("no output project.");
    return true;
  }

  // The largest amount the conversion reserves at once; a reservation that alone reaches
  // the reserver's limit could never be granted.
  uint64_t NeededAtOnce() {
    uint64_t need = m_pyramidHeight >= 1 ? ParentReservation() : 0;
    if (m_input.HasSupportOfArbitraryReads()) {
      need = std::max(need, LeafReservation());
    } else {
      const StripPlan plan = Plan();
      need = std::max(
          need, StripReservation(plan.height) + std::max(PlaneReservation(), CutReservation()));
    }
    return need;
  }

  // Holds the output's reserver to the caller's limit or, without one, to the default
  // streaming budget (never above the limit it had). The limit before is returned, for
  // RestoreLimit.
  uint64_t ApplyRunLimit() {
    MemoryReserver reserver = m_output.GetReserver();
    const uint64_t before = reserver.GetLimit();
    if (m_requestedLimit != 0) {
      m_runLimit = m_requestedLimit;
    } else {
      m_runLimit = std::min(before, DefaultBudget(GetFreeRAM()));
      PRINTFUNC_LOCATED(0, "Conversion budget: %llu MiB (of %llu MiB free).",
                        (unsigned long long)(m_runLimit >> 20),
                        (unsigned long long)(GetFreeRAM() >> 20));
    }
    if (reserver.GetLimit() != m_runLimit) reserver.SetLimit(m_runLimit);
    return before;
  }
  // After a run under the default budget the project's cache gets its own limit back.
  void RestoreLimit(uint64_t before) {
    if (m_requestedLimit == 0 && before != 0) m_output.GetReserver().SetLimit(before);
  }

  // The run's limit for the length of a scope: applied when made, given back when left.
  struct RunLimit {
    explicit RunLimit(State& state) : state(state), before(state.ApplyRunLimit()) {}
    ~RunLimit() { state.RestoreLimit(before); }
    RunLimit(const RunLimit&) = delete;
    RunLimit& operator=(const RunLimit&) = delete;
    State& state;
    const uint64_t before;
  };

  // Raises the limit when the machine has the memory; false (refused) when it has not.
  bool EnsureLimit(bool mayRefuse) {
    MemoryReserver reserver = m_output.GetReserver();
    const uint64_t limit = reserver.GetLimit();
    ChooseParentReads(limit);
    const uint64_t need = NeededAtOnce();
    if (need < limit) return true;
    const uint64_t freeRAM = GetFreeRAM();
    if (need < freeRAM || !mayRefuse) {
      reserver.SetLimit(need + 1);
      if (m_requestedLimit != 0) m_requestedLimit = need + 1;
      m_runLimit = need + 1;
      PRINTFUNC_LOCATED(1, "Memory limit raised from %llu to %llu bytes for this conversion.",
                        (unsigned long long)limit, (unsigned long long)(need + 1));
      return true;
    }
    m_failed = true;
    PRINTFUNC_LOCATED(
        2,
        "Not enough memory for this conversion: it needs %llu bytes at once, %llu bytes are free.",
        (unsigned long long)need, (unsigned long long)freeRAM);
    m_percentage = 100.0f;
    return false;
  }

  void SetOverhang(int path, const glm::ivec3& offset) {
    if (glm::any(glm::lessThan(m_imageSize - offset, m_blockSize))) {
      std::lock_guard<std::mutex> lock(m_overhangMutex);
      m_overhangs[path] = glm::max(glm::ivec3(0), offset + m_blockSize - m_imageSize);
    }
  }

  bool Converting() { return m_output.GetStatus() == ProjectIO::PS_CONVERTING; }

  // --- leaf pass for sources with arbitrary reads
  void Process(const std::shared_ptr<State>& self, int path, int depth, glm::ivec3 offset,
               int frame) {
    const glm::ivec3 e = m_paddedSize / ipow(2, depth + 1);
    if (8 * path + 1 < m_blockCountPerFrame) {
      for (int i = 0; i < 8; ++i)
        Process(self, 8 * path + 1 + i, depth + 1,
                offset + glm::ivec3(i & 1 ? e.x : 0, i & 2 ? e.y : 0, i & 4 ? e.z : 0), frame);
      return;
    }
    Enqueue([self, path, offset, frame] { self->ReadLeafBlock(path, offset, frame); });
  }

  void ReadLeafBlock(int path, glm::ivec3 offset, int frame) {
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(
        m_input.GetDataType(), m_input.GetChannelsCount());
    try {
      MemoryReservation reservation = m_output.GetReserver().MakeReservation(LeafReservation());
      const bool converting = Converting();
      Raster raster;
      try {
        // An added time point's source holds just that time point.
        raster = m_input.ReadBlock(offset, m_blockSize, converting ? frame : 0);
        if (!raster.Valid() || raster.GetSize() != m_blockSize || raster.GetDataType() != type)
          throw std::runtime_error("the source delivered no block");
      } catch (...) {
        // The tree must stay complete: the leaf is written as zeros and the run marked.
        Fail("block", frame, path, std::current_exception());
        raster = Raster::ConstructEmpty(type, m_blockSize);
      }
      raster.AssignMemoryReservation(reservation);
      SetOverhang(path, offset);
      m_output.AddBlock(raster, frame, path, reservation, !converting);
    } catch (...) {
      Fail("block", frame, path, std::current_exception());
    }
    AddWork(1);
  }

  // --- parents
  // Permits to read and halve one child. Parents run on every worker at once since their
  // reads no longer queue on the project's cache lock; the permits keep the children being
  // read at any moment to one per hardware thread, which bounds their memory, and go to the
  // parent that started first, so parents finish one after another and each is compressed
  // and written while the later ones still read.
  struct ChildGate {
    std::mutex lock;
    std::condition_variable freed;
    int free = int(Platform::UsableProcessorCount());
    std::multiset<uint64_t> waiting;  // the parents' start tickets
  };
  struct ChildSlot {
    ChildSlot(ChildGate& gate, uint64_t ticket) : m_gate(gate) {
      constexpr auto kBound = std::chrono::seconds(600);
      std::unique_lock<std::mutex> lock(m_gate.lock);
      auto mine = m_gate.waiting.insert(ticket);
      m_held = m_gate.freed.wait_for(
          lock, kBound, [&] { return m_gate.free > 0 && *m_gate.waiting.begin() == ticket; });
      m_gate.waiting.erase(mine);
      if (m_held) --m_gate.free;
      lock.unlock();
      m_gate.freed.notify_all();  // the next ticket may be first now
      if (!m_held)
        PrintFunc(1, "No child read ended within %lld s; reading one more at once.",
                  (long long)kBound.count());
    }
    ~ChildSlot() {
      if (!m_held) return;
      {
        std::lock_guard<std::mutex> lock(m_gate.lock);
        ++m_gate.free;
      }
      m_gate.freed.notify_all();
    }
    ChildSlot(const ChildSlot&) = delete;
    ChildSlot& operator=(const ChildSlot&) = delete;

    ChildGate& m_gate;
    bool m_held = false;
  };
  ChildGate m_childGate;

  void BuildParentBlock(int n, int frame, ParentVariant variant) {
    try {
      BuildParentBlockUnchecked(n, frame, variant);
    } catch (...) {
      Fail("block", frame, n, std::current_exception());
      AddWork(8);
    }
  }

  // The parent of n: its eight children read back, halved and joined. The result equals
  // halving the assembled double-size raster, but each child is halved on its own (no group
  // of 2x2x2 voxels spans two children), several children at a time, so no double-size
  // raster is ever built: the slow part of a parent is reading and halving its children.
  void BuildParentBlockUnchecked(int n, int f, ParentVariant variant) {
    const bool timepoint = variant == ParentVariant::Timepoint;
    const bool fragment = variant == ParentVariant::Fragment;
    const bool majority = timepoint || fragment ? false : bool(m_majorityDownsampling);
    const uint64_t b = fragment ? m_fragmentBlockBytes.load() : BlockBytes();
    const int reads = fragment ? kParentReads : m_parentReads;
    const uint64_t mainBytes = fragment ? (m_majorityDownsampling ? 17 * b : LZ4Bound(17 * b))
                                        : ParentReservationFor(b, reads);
    const uint64_t ticket = m_parentTickets++;
    MemoryReservation main = m_output.GetReserver().MakeReservation(mainBytes);
    MemoryReservation childPart = main.MakeAReservation((uint64_t(reads) + 1) * b + 64);
    // A fragment's parents are ancestors of leaves, so they always have their children; the
    // fragment variant neither reads nor writes the overhang table.
    const bool assemble = fragment || 8 * n + 8 < m_blockCountPerFrame;
    glm::ivec3 m(0);
    if (assemble && !fragment) {
      std::lock_guard<std::mutex> lock(m_overhangMutex);
      for (int i = 0; i < 8; ++i) m = glm::max(m, m_overhangs[8 * n + 1 + i]);
      m_overhangs[n] = m / 2;
    }

    std::mutex splitMutex;  // one thread splits a reservation at a time
    auto split = [&](MemoryReservation& from, uint64_t bytes) {
      std::lock_guard<std::mutex> lock(splitMutex);
      return from.MakeAReservation(bytes);
    };
    Raster halves[8];
    glm::ivec3 childSize[8];
    bool valid[8] = {};
    std::atomic<int> next{0};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto work = [&] {
      try {
        for (int i; (i = next++) < 8;) {
          const int c = 8 * n + 1 + i;
          if (!fragment && !(c < m_blockCountPerFrame)) {
            OVASSERT(c < m_blockCountPerFrame, "Leaf %d out of bounds", c);
            continue;
          }
          const int frame = timepoint ? m_output.GetFrameCount() : f;
          // Children are read and halved a few at a time across all parents: each read holds
          // a record and a decoded block.
          ChildSlot slot(m_childGate, ticket);
          Raster child;
          {
            MemoryReservation read = split(main, 2 * b + 8);
            child = m_output.GetBlockSynchronous(frame, c, read, false);
            MemoryReservation piece = split(childPart, b);
            child.AssignMemoryReservation(piece);
          }  // the read reservation goes back here
          if (!child.Valid()) {
            m_failed = true;
            OVASSERT(child.Valid(), "Block %d is not ready. Out of order processing", c);
            continue;
          }
          valid[i] = true;
          childSize[i] = child.GetSize();
          if (!assemble) continue;
          // The padding border of the assembled raster, seen from this child.
          glm::ivec3 border;
          for (int a = 0; a < 3; ++a)
            border[a] = (i >> a) & 1 ? m[a] : std::max(0, m[a] - childSize[i][a] / 2);
          halves[i] = child.DownSample2X(border, majority);
          child = Raster();
          MemoryReservation piece = split(childPart, halves[i].GetDataSize());
          halves[i].AssignMemoryReservation(piece);
        }
      } catch (...) {
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
      }
    };
    // `reads` children at a time: their reads (2B + 8 each) and the children's share fit in
    // the parent's reservation beside each other.
    // A helper that cannot be started (the system is out of threads) is done without: the
    // children are shared out as they are taken, so fewer hands still read them all, and
    // the helpers that did start are always joined before anything leaves.
    std::vector<std::thread> helpers;
    try {
      for (int t = 1; t < reads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error& e) {
      PrintFunc(1, "Parent block %d is built with %zu helper thread(s): %s", n, helpers.size(),
                e.what());
    }
    work();
    for (auto& helper : helpers) helper.join();
    if (error) std::rethrow_exception(error);

    Raster parent;
    if (assemble) {
      // An invalid first child leaves nothing to build on.
      if (valid[0]) {
        parent = Raster::ConstructEmpty(halves[0].GetDataType(), childSize[0]);
        for (int i = 0; i < 8; ++i) {
          const glm::ivec3 half = childSize[i] / 2;
          parent.Place(halves[i],
                       glm::ivec3(i & 1 ? half.x : 0, i & 2 ? half.y : 0, i & 4 ? half.z : 0));
          halves[i] = Raster();
        }
        // The children's share goes back before the parent is written: its compression
        // takes its room from what the parent holds.
        childPart = MemoryReservation();
        // The reads' room goes back to the budget for the other parents: the parent waits to
        // be written holding what an in-memory parent holds.
        const uint64_t keep = InMemoryParentReservation();
        const uint64_t held = main.m_impl ? main.m_impl->m_reservationSize.load() : 0;
        if (!fragment && held > keep) main.SplitOff(held - keep);
        parent.AssignMemoryReservation(main);
      }
    } else {
      OVASSERT(false, "Out of bounds while downsampling. path: %d", n);
    }
    if (parent.Valid()) {
      const int frame = timepoint ? m_output.GetFrameCount() : f;
      m_output.AddBlock(parent, frame, n, main, timepoint || fragment);
      if (!fragment) AddWork(8);
    } else {
      m_failed = true;
      OVASSERT(false, "Attempting to create block at path %d, but result was invalid!", n);
    }
  }

  void BuildParentLevels(const std::shared_ptr<State>& self, int f, ParentVariant variant) {
    int j = (m_blockCountPerFrame - 1) / 8 - 1;
    int u = j / 8 - 1;
    while (j >= 0 && !m_stopping) {
      if (j == u || j == 0) {
        m_taskManager->WaitUntilIdle();
        m_output.Wait();
        u = u / 8 - 1;
        PrintFunc(0, "Passing level barrier with path of %d.", j);
      }
      Enqueue([self, j, f, variant] { self->BuildParentBlock(j, f, variant); });
      --j;
    }
  }

  // --- plane-wise leaf pass
  // How many strip buffers the pass uses and whether the parents are built in memory: two
  // buffers (the next strip is read while the last one is cut and compressed) and parents in
  // memory when both fit beside the largest task under the reserver's limit and in two thirds
  // of the free memory; else one buffer, with parents in memory when that fits; else one
  // buffer and the level pass reads the written children back.
  int ChooseStripBuffers(uint64_t stripBytes) {
    if (!Converting()) {
      m_parentsInMemory = false;
      return 1;
    }
    const uint64_t limit = m_output.GetReserver().GetLimit();
    const uint64_t room = std::min(limit, GetFreeRAM() / 3 * 2);
    const uint64_t fixed = InMemoryParentsNeed() + CutReservation() + PlaneReservation() +
                           BlockBytes() / 8 + InMemoryParentReservation();
    for (int buffers = 2; buffers >= 1; --buffers)
      if (uint64_t(buffers) * stripBytes + fixed < room) {
        m_parentsInMemory = true;
        return buffers;
      }
    m_parentsInMemory = false;
    return 1;
  }

  // Fills the overhang table for every block of the frame from the geometry alone, before
  // any leaf is cut, and keeps each parent's halving border (the largest overhang of its
  // children), so that a parent built in memory halves its first child as the level pass
  // would halve it after the last.
  void PrepareParents(const std::map<glm::ivec3, int, comparator>& table, int frame) {
    for (const auto& [position, path] : table) SetOverhang(path, position * m_blockSize);
    const int parents = (m_blockCountPerFrame - 1) / 8;
    m_parentBorders.assign(size_t(parents), glm::ivec3(0));
    std::lock_guard<std::mutex> lock(m_overhangMutex);
    for (int n = parents - 1; n >= 0; --n) {
      glm::ivec3 m(0);
      for (int i = 0; i < 8; ++i) m = glm::max(m, m_overhangs[8 * n + 1 + i]);
      m_parentBorders[size_t(n)] = m;
      m_overhangs[n] = m / 2;
    }
    std::lock_guard<std::mutex> pending(m_pendingMutex);
    m_pending.clear();
    m_levelsStarted = 0;
    PrintFunc(0, "Parent blocks of frame %d are built from their children in memory.", frame);
  }

  // Logs the first parent of each level as the level pass logs its barriers: every level
  // but the finest parent level, and the root always. REQUIRES: m_pendingMutex.
  void NoteLevelStarted(int n) {
    int level = 0;
    while (n >= (ipow(8, level + 1) - 1) / 7) ++level;
    if ((level != 0 && level >= m_pyramidHeight - 1) || (m_levelsStarted >> level) & 1u) return;
    m_levelsStarted |= 1u << level;
    PrintFunc(0, "Passing level barrier with path of %d.", (ipow(8, level + 1) - 1) / 7 - 1);
  }

  // Halves child c (a leaf just cut, or a parent just built) into its octant of its parent;
  // the eighth child completes the parent, which is then written and halved in turn. A child
  // that could not be made (invalid) leaves its octant zero but still counts, so that the
  // tree is complete.
  void AddToParent(int c, const Raster& child, int frame) {
    if (c <= 0) return;
    const int n = (c - 1) / 8, i = (c - 1) % 8;
    std::shared_ptr<PendingParent> p;
    {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      std::shared_ptr<PendingParent>& entry = m_pending[n];
      if (!entry) {
        entry = std::make_shared<PendingParent>();
        NoteLevelStarted(n);
      }
      p = entry;
    }
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(
        m_input.GetDataType(), m_input.GetChannelsCount());
    {
      std::lock_guard<std::mutex> lock(p->lock);
      if (!p->raster.Valid()) {
        p->reservation = m_output.GetReserver().MakeReservation(InMemoryParentReservation());
        p->raster = Raster::ConstructEmpty(type, m_blockSize);
        p->raster.AssignMemoryReservation(p->reservation);
      }
    }
    if (child.Valid() && child.GetSize() == m_blockSize && child.GetDataType() == type) {
      const glm::ivec3 m = m_parentBorders[size_t(n)];
      const glm::ivec3 half = m_blockSize / 2;
      glm::ivec3 border;
      for (int a = 0; a < 3; ++a) border[a] = (i >> a) & 1 ? m[a] : std::max(0, m[a] - half[a]);
      MemoryReservation halfReservation =
          m_output.GetReserver().MakeReservation(Raster::GetPaddedLength(type, half));
      Raster halved = child.DownSample2X(border, m_majorityDownsampling);
      halved.AssignMemoryReservation(halfReservation);
      // Octants are disjoint: siblings place theirs at the same time.
      p->raster.Place(halved,
                      glm::ivec3(i & 1 ? half.x : 0, i & 2 ? half.y : 0, i & 4 ? half.z : 0));
    } else {
      m_failed = true;
      PRINTFUNC_LOCATED(2, "Block %d is missing from its parent %d; its octant stays zero.", c, n);
    }
    {
      std::lock_guard<std::mutex> lock(p->lock);
      if (++p->received < 8) return;
    }
    {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      m_pending.erase(n);
    }
    const Raster parent = std::move(p->raster);
    MemoryReservation reservation = std::move(p->reservation);
    m_output.AddBlock(parent, frame, n, reservation, false);
    AddWork(8);
    AddToParent(n, parent, frame);
  }

  void ProcessImagePlaneWise(const std::shared_ptr<State>& self, int frame) {
    const int G = ipow(2, m_pyramidHeight);
    std::map<glm::ivec3, int, comparator> table;
    FillTable(8, table, 0, 0, glm::ivec3(0), m_blockCountPerFrame, G);
    const StripPlan plan = Plan();
    m_output.SetMinCacheSize(plan.minCacheSize);
    const int B = plan.B;
    const int v = plan.height;
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(
        m_input.GetDataType(), m_input.GetChannelsCount());
    const uint64_t stripBytes = StripReservation(v);
    const int buffers = ChooseStripBuffers(stripBytes);
    if (m_parentsInMemory) PrepareParents(table, frame);
    MemoryReservation stripReservation =
        m_output.GetReserver().MakeReservation(uint64_t(buffers) * stripBytes);
    const int c = ipow(2, m_pyramidHeight - B);
    const int strips = ipow(2, B);
    // Strips as large as a slab of the volume: with parents read back they are freed when the
    // pass ends instead of staying idle in a pool through the parent levels; with parents
    // in memory no level pass follows and the next conversion reuses them.
    const BufferPool stripPool = m_parentsInMemory ? BufferPool::Shared() : BufferPool(0);
    std::vector<std::shared_ptr<LeafStrip>> strip(static_cast<size_t>(buffers));
    std::vector<std::shared_ptr<StripRound>> previous(static_cast<size_t>(buffers));

    for (int round = 0; round < G * strips && !m_stopping; ++round) {
      const int i = round / strips, t = round % strips;
      std::shared_ptr<LeafStrip>& buffer = strip[size_t(round % buffers)];
      // The leaves of this buffer's last round are compressed from it: it is overwritten once
      // the last of them is done. Should that never come, a fresh strip takes over.
      constexpr std::chrono::seconds kBound(600);
      std::shared_ptr<StripRound>& last = previous[size_t(round % buffers)];
      if (last && !last->WaitReleased(kBound)) {
        PrintFunc(1, "The blocks of a strip were not written within %lld s; using a new strip.",
                  (long long)kBound.count());
        buffer.reset();
      }
      if (!buffer)
        buffer = std::make_shared<LeafStrip>(stripPool.Acquire(stripBytes), type, m_blockSize, G);
      // The buffer is reused: everything no plane will overwrite is zeroed first, while no
      // task uses it.
      const int rowsInside = std::clamp(m_imageSize.y - t * v, 0, v);
      if (rowsInside < v)
        buffer->Clear(glm::ivec3(0, rowsInside, 0),
                      glm::ivec3(m_paddedSize.x, v - rowsInside, m_blockSize.z));
      if (m_imageSize.x < m_paddedSize.x)
        buffer->Clear(glm::ivec3(m_imageSize.x, 0, 0),
                      glm::ivec3(m_paddedSize.x - m_imageSize.x, v, m_blockSize.z));
      std::vector<int> planes;
      for (int j = 0; j < m_blockSize.z; ++j) {
        if (i * m_blockSize.z + j < m_imageSize.z && rowsInside > 0)
          planes.push_back(j);
        else
          buffer->Clear(glm::ivec3(0, 0, j), glm::ivec3(m_paddedSize.x, v, 1));
      }
      std::vector<int> paths;
      for (int a = 0; a < G; ++a)
        for (int k = 0; k < c; ++k) paths.push_back(table[glm::ivec3(a, k + t * c, i)]);
      auto released = std::make_shared<StripRound>();
      auto lease = std::make_shared<LeafLease>(released, buffer->Buffer());
      // The strip's leaves are cut as soon as its last plane is in, ahead of the planes of
      // the next strip, so that compression and writing never wait for reading.
      auto cut = [self, strip = buffer, lease, paths, G, c, t, i, frame] {
        for (int a = 0; a < G; ++a)
          for (int k = 0; k < c; ++k) {
            const int path = paths[size_t(a * c + k)];
            self->m_taskManager->AddPriorityTask(
                new TaskManager::Task([self, strip, lease, a, k, t, i, frame, c, path] {
                  if (!self->m_stopping)
                    self->CutStripBlock(*strip, lease, a, k, t, i, frame, c, path);
                }));
          }
      };
      if (planes.empty()) {
        cut();
      } else {
        auto toRead = std::make_shared<std::atomic<int>>(int(planes.size()));
        for (int j : planes)
          Enqueue([self, strip = buffer, frame, i, j, B, v, t, toRead, cut] {
            self->ReadPlaneIntoStrip(*strip, frame, i, j, B, v, t);
            if (--*toRead == 0) cut();
          });
      }
      lease.reset();
      last = released;
      // A single buffer is written again by the next strip: all of this one's tasks end first.
      if (buffers == 1) m_taskManager->WaitUntilIdle();
    }
    m_taskManager->WaitUntilIdle();
    // (A stopped run leaves parents without their children: no fault of the data.)
    if (m_parentsInMemory && !m_stopping) {
      std::lock_guard<std::mutex> lock(m_pendingMutex);
      if (!m_pending.empty()) {
        m_failed = true;
        PRINTFUNC_LOCATED(2, "%zu parent blocks of frame %d did not get all their children.",
                          m_pending.size(), frame);
        m_pending.clear();
      }
    }
  }

  void ReadPlaneIntoStrip(LeafStrip& strip, int frame, int i, int j, int B, int v, int t) {
    const int z = i * m_blockSize.z + j;
    const glm::ivec3 stripPlane(m_paddedSize.x, v, 1);
    try {
      MemoryReservation reservation = m_output.GetReserver().MakeReservation(PlaneReservation());
      const int inputFrame = Converting() ? frame : 0;
      Raster plane = m_input.ReadBlock(glm::ivec3(0, 0, z),
                                       glm::ivec3(m_imageSize.x, m_imageSize.y, 1), inputFrame);
      // This strip's rows of the plane: all of them, or rows t * v .. t * v + h - 1.
      int h = m_imageSize.y, fromRow = 0;
      if (B != 0) {
        h = (t + 1) * v <= m_imageSize.y ? v : m_imageSize.y - t * v;
        fromRow = t * v;
      }
      const glm::ivec3 size = plane.GetSize();
      const bool delivered = plane.Valid() && plane.GetDataType() == strip.Type() && size.z == 1 &&
                             (B == 0 ? size == glm::ivec3(m_imageSize.x, m_imageSize.y, 1)
                                     : size.x >= m_imageSize.x && size.y >= fromRow + h);
      // A plane the source could not deliver, or delivered in another shape, is zero.
      if (!delivered) {
        strip.Clear(glm::ivec3(0, 0, j), stripPlane);
        return;
      }
      plane.AssignMemoryReservation(reservation);
      // An added time point may be larger than the project: what lies beyond its blocks is
      // left out, as box reads leave it out.
      strip.PlaceRows(plane, fromRow, std::min(m_imageSize.x, m_paddedSize.x), std::min(h, v), j);
    } catch (...) {
      strip.Clear(glm::ivec3(0, 0, j), stripPlane);
      Fail("plane", frame, z, std::current_exception());
    }
  }

  void CutStripBlock(const LeafStrip& strip, const std::shared_ptr<LeafLease>& lease, int a, int k,
                     int t, int i, int frame, int c, int path) {
    bool handed = false;
    try {
      MemoryReservation reservation = m_output.GetReserver().MakeReservation(CutReservation());
      const bool keep = !Converting();
      Raster block;
      if (keep) {
        // A block the project keeps in its cache outlives the strip's round: a copy.
        BufferPool::Buffer copy = BufferPool::Shared().Acquire(strip.LeafBytes());
        std::memcpy(copy.get(), strip.Leaf(a, k), strip.LeafBytes());
        block = Raster::ConstructFromData(strip.Type(), m_blockSize, std::move(copy));
      } else {
        block = Raster::ConstructFromData(strip.Type(), m_blockSize,
                                          std::shared_ptr<uint8_t>(lease, strip.Leaf(a, k)));
      }
      block.AssignMemoryReservation(reservation);
      const glm::ivec3 offset(a * m_blockSize.x, (k + t * c) * m_blockSize.y, i * m_blockSize.z);
      SetOverhang(path, offset);
      m_output.AddBlock(block, frame, path, reservation, keep);
      handed = m_parentsInMemory;
      if (handed) AddToParent(path, block, frame);
    } catch (...) {
      Fail("block", frame, path, std::current_exception());
      // Its parent still counts the leaf, as a zero octant.
      if (m_parentsInMemory && !handed) AddToParent(path, Raster(), frame);
    }
    AddWork(1);
  }

  // --- runs
  void RunStart(const std::shared_ptr<State>& self) {
    RunGuard guard(m_runs);
    int frame = 0;
    try {
      m_failed = false;
      m_parentsInMemory = false;
      RestartPool();
      m_percentage = 0.0f;
      m_doneWork = 0;
      {
        std::lock_guard<std::mutex> lock(m_overhangMutex);
        m_overhangs.clear();
      }
      if (!CheckInputAndOutput()) return;
      m_imageSize = m_input.GetSize();
      ComputeGeometry();
      const int frames = m_input.GetFrameCount();
      const int n = m_blockCountPerFrame;
      m_totalWork = frames * (2 * n - n / 8);
      const RunLimit limit(*this);
      if (!EnsureLimit(true)) return;

      m_output.SetMinCacheSize(MinimalNeededRAM());
      if (!m_majorityDownsampling) m_output.SetUnpaddedImageDimensions(m_imageSize);
      m_output.Init(m_input.GetDataType(), m_input.GetChannelsCount(), m_blockSize, frames,
                    m_pyramidHeight);
      // A project whose creation was refused cannot take blocks.
      if (!Converting()) {
        Refuse("the output project could not be prepared.");
        return;
      }
      // Initialising may give the project a new reserver: the run's limit still holds.
      if (m_output.GetReserver().GetLimit() != m_runLimit)
        m_output.GetReserver().SetLimit(m_runLimit);
      EnsureLimit(false);

      for (frame = 0; frame < m_input.GetFrameCount() && !m_stopping; ++frame) {
        if (m_input.HasSupportOfArbitraryReads())
          Process(self, 0, 0, glm::ivec3(0), frame);
        else
          ProcessImagePlaneWise(self, frame);
        m_taskManager->WaitUntilIdle();
        m_output.Wait();
        m_output.Wait();
        if (!m_parentsInMemory) BuildParentLevels(self, frame, ParentVariant::FullConversion);
      }
      m_taskManager->WaitUntilIdle();
      if (m_stopping)
        m_failed = true;
      else
        m_output.FinilizeConversion();
    } catch (...) {
      Fail("block", frame, -1, std::current_exception());
      m_taskManager->WaitUntilIdle();
    }
    m_percentage = 100.0f;
  }

  void RunAddImageFragment(const std::shared_ptr<State>& self, const Raster& fragment,
                           const glm::mat4& transform, int frame);

  void RunAddTimepoint(const std::shared_ptr<State>& self) {
    RunGuard guard(m_runs);
    int frame = 0;
    try {
      m_failed = false;
      m_parentsInMemory = false;
      RestartPool();
      m_startTime = QF::GetTimeMilliseconds();
      m_percentage = 0.0f;
      {
        std::lock_guard<std::mutex> lock(m_overhangMutex);
        m_overhangs.clear();
      }
      if (!CheckInputAndOutput()) return;
      if (m_output.GetStatus() == ProjectIO::PS_INVALID) {
        Refuse("the output project is not valid.");
        return;
      }
      m_output.SetMinCacheSize(MinimalNeededRAM());
      m_blockSize = m_output.GetBlockSize();
      m_imageSize = m_input.GetSize();
      SetPyramid(m_output.GetPyramidHeight());
      const int n = m_blockCountPerFrame;
      m_totalWork = 2 * n - n / 8;
      m_doneWork = 0;
      const RunLimit limit(*this);
      if (!EnsureLimit(true)) return;

      frame = m_output.GetFrameCount();
      if (m_input.HasSupportOfArbitraryReads())
        Process(self, 0, 0, glm::ivec3(0), frame);
      else
        ProcessImagePlaneWise(self, frame);
      m_taskManager->WaitUntilIdle();
      m_output.Wait();
      m_output.Wait();
      BuildParentLevels(self, frame, ParentVariant::Timepoint);
      m_taskManager->WaitUntilIdle();
      m_output.Wait();
      if (m_stopping) m_failed = true;
    } catch (...) {
      Fail("block", frame, -1, std::current_exception());
      m_taskManager->WaitUntilIdle();
    }
    m_percentage = 100.0f;
  }
};

// ---- fragments ------------------------------------------------------------------------------

namespace {

// The box of a fragment in finest voxels of the project, and where the fragment's own first
// voxel lies (the box may be clamped to the project, the fragment is not).
struct FragmentBox {
  glm::vec3 min{1e12f};
  glm::vec3 max{-1e24f};
  glm::vec3 origin{0.0f};
};

bool IsPureTranslation(const glm::mat4& t) {
  const glm::mat4 identity(1.0f);
  for (int c = 0; c < 3; ++c)
    if (t[c] != identity[c]) return false;
  return t[3][3] == 1.0f;
}

}  // namespace

void ConversionDriver::State::RunAddImageFragment(const std::shared_ptr<State>& self,
                                                  const Raster& input, const glm::mat4& transform,
                                                  int frame) {
  if (m_runs.load() > 0) {
    // The running conversion keeps its progress and its failure flag.
    PRINTFUNC_LOCATED(2, "Fragment refused: %s", "the driver is converting.");
    return;
  }
  RunGuard guard(m_runs);
  m_failed = false;
  auto refuse = [&](const char* why) {
    m_failed = true;
    PRINTFUNC_LOCATED(2, "Fragment refused: %s", why);
    m_percentage = 100.0f;
  };
  try {
    if (m_output.IsEmpty() || m_output.GetStatus() == ProjectIO::PS_INVALID)
      return refuse("no valid output project.");
    const glm::ivec3 bs = m_output.GetBlockSize();
    const int L = m_output.GetPyramidHeight();
    const Raster::DataType projectType = ProjectIO::DataTypeAndChannelToRasterType(
        m_output.GetDataType(), m_output.GetChannelCount());
    const glm::ivec3 fragmentSize = input.GetSize();
    if (!input.Valid() || fragmentSize.x <= 0 || fragmentSize.y <= 0 || fragmentSize.z <= 0)
      return refuse("the fragment is empty.");
    if (int(projectType) < 0 || input.GetBytesPerVoxel() != Raster::GetBytesPerVoxel(projectType))
      return refuse("its bytes per voxel differ from the project's.");
    if (m_output.GetTreeK() != 8 || L < 0 || L > 9 ||
        glm::any(glm::lessThanEqual(bs, glm::ivec3(0))))
      return refuse("the project's block tree is not an octree.");
    if (frame < 0 || frame > m_output.GetFrameCount())
      return refuse("the frame is outside the project.");

    const uint64_t bpv = input.GetBytesPerVoxel();
    m_fragmentBlockBytes = Raster::GetPaddedLength(input.GetDataType(), bs);
    // The project's extent in voxels: boxes are clamped to it.
    const glm::vec3 extent =
        glm::vec3(glm::ivec3(m_output.GetProjectDimensions() / m_output.GetVoxelSize()));
    FragmentBox box;
    Raster working = input;
    const glm::vec3 t(transform[3]);
    if (IsPureTranslation(transform)) {
      box.origin = t;
      box.min = glm::clamp(t, glm::vec3(0.0f), extent);
      box.max = glm::clamp(t + glm::vec3(fragmentSize), glm::vec3(0.0f), extent);
    } else {
      for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 c(corner & 1 ? fragmentSize.x : 0, corner & 2 ? fragmentSize.y : 0,
                          corner & 4 ? fragmentSize.z : 0, 1.0f);
        glm::vec3 p = glm::vec3(glm::ivec3(glm::vec3(transform * c)));
        p = glm::min(glm::max(p, glm::vec3(0.0f)), extent);
        box.min = glm::min(box.min, p);
        box.max = glm::max(box.max, p);
      }
      box.origin = box.min;
      const glm::ivec3 boxSize = glm::ivec3(box.max - box.min);
      // The box's own bytes: the project's voxels of the box and the copy placed into them.
      MemoryReservation hold =
          m_output.GetReserver().MakeReservation(2 * Raster::GetPaddedLength(projectType, boxSize));
      Raster resampled = GetCustomBlock(m_output, frame, L, box.min, glm::vec3(boxSize), true);
      if (resampled.Valid()) {
        const glm::mat4 inverse = glm::inverse(transform);
        const uint8_t* source = input.GetScanLinePtr(0, 0);
        const uint64_t sourceStride = input.GetScanLineSizeAligned();
        for (int z = 0; z < boxSize.z; ++z)
          for (int y = 0; y < boxSize.y; ++y) {
            uint8_t* row = resampled.GetScanLinePtr(y, z);
            for (int x = 0; x < boxSize.x; ++x) {
              const glm::vec3 q =
                  glm::vec3(inverse * glm::vec4(box.min + glm::vec3(x, y, z), 1.0f));
              if (q.x < 0 || q.y < 0 || q.z < 0 || q.x >= float(fragmentSize.x) ||
                  q.y >= float(fragmentSize.y) || q.z >= float(fragmentSize.z))
                continue;
              const glm::ivec3 v(q);
              std::memcpy(
                  row + uint64_t(x) * bpv,
                  source +
                      (uint64_t(v.z) * uint64_t(fragmentSize.y) + uint64_t(v.y)) * sourceStride +
                      uint64_t(v.x) * bpv,
                  bpv);
            }
          }
      }
      resampled.AssignMemoryReservation(hold);
      working = resampled;
    }

    // Leaf pass: the touched leaves, one at a time on this thread.
    std::vector<std::set<int>> ancestors(static_cast<size_t>(L));
    const int first = (ipow(8, L) - 1) / 7;
    const int last = (ipow(8, L + 1) - 1) / 7 - 1;
    const glm::vec3 b(bs);
    for (int p = first; p <= last; ++p) {
      const glm::vec3 o = GetBlockOffset(m_output, frame, L, p - first);
      if (glm::any(glm::lessThan(box.max, o)) || glm::any(glm::greaterThan(box.min, o + b)))
        continue;
      PrintFunc(0, "Fragment: leaf %d", p);
      const glm::vec3 lo = glm::max(box.min, o);
      const glm::vec3 hi = glm::min(box.max, o + b);
      MemoryReservation R = m_output.GetReserver().MakeReservation(4 * m_fragmentBlockBytes);
      Raster block = m_output.GetBlockSynchronous(frame, p, R, false);
      const glm::ivec3 pieceSize = glm::ivec3(hi) - glm::ivec3(lo);
      if (glm::all(glm::greaterThan(pieceSize, glm::ivec3(0)))) {
        Raster piece = working.Crop(glm::ivec3(lo - box.origin), pieceSize);
        block.Place(piece, glm::ivec3(lo) - glm::ivec3(o));
      }
      if (!m_output.AddBlock(block, frame, p, R, true)) {
        m_failed = true;
        PRINTFUNC_LOCATED(2, "Fragment: leaf %d could not be written.", p);
      }
      for (int g = p, j = 0; g != 0; ++j) {
        g = (g - 1) / 8;
        ancestors[size_t(j)].insert(g);
      }
    }
    m_output.Wait();

    // Parents, finest level first; each level is written before the next starts.
    for (int j = 0; j < L; ++j) {
      for (int n : ancestors[size_t(j)])
        Enqueue([self, n, frame] { self->BuildParentBlock(n, frame, ParentVariant::Fragment); });
      m_taskManager->WaitUntilIdle();
      m_output.Wait();
    }
  } catch (...) {
    Fail("fragment", frame, -1, std::current_exception());
    m_taskManager->WaitUntilIdle();
  }
  m_percentage = 100.0f;
}

// The handles' share of the state: when the last handle goes, a running conversion is
// waited for, then the pool stops, so no task outlives the state it works on.
struct ConversionDriver::Owner {
  explicit Owner(std::shared_ptr<State> state) : m_state(std::move(state)) {}
  ~Owner() {
    std::shared_ptr<std::thread> thread;
    {
      std::lock_guard<std::mutex> lock(m_state->m_threadMutex);
      thread = m_state->m_thread;
    }
    if (thread && thread->joinable()) {
      if (thread->get_id() == std::this_thread::get_id())
        thread->detach();  // the conversion thread itself keeps the state until it ends
      else
        thread->join();
    }
    m_state->m_taskManager->WaitUntilIdle();
  }
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  std::shared_ptr<State> m_state;
};

// ---- the handle -------------------------------------------------------------------------

ConversionDriver::ConversionDriver(bool majorityDownsampling)
    : m_impl(std::make_shared<State>(majorityDownsampling)) {
  m_owner = std::make_shared<Owner>(m_impl);
}

ConversionDriver::ConversionDriver(const ConversionDriver& other) = default;

ConversionDriver::ConversionDriver(const ConversionDriver& other, bool majorityDownsampling)
    : m_owner(other.m_owner), m_impl(other.m_impl) {
  m_impl->m_majorityDownsampling = majorityDownsampling;
}

ConversionDriver& ConversionDriver::operator=(const ConversionDriver& other) = default;

ConversionDriver::~ConversionDriver() = default;

void ConversionDriver::SetInput(DataProvider input) {
  m_impl->m_input = std::move(input);
}
void ConversionDriver::SetOutput(ProjectIO::Project output) {
  m_impl->m_output = std::move(output);
}

void ConversionDriver::SetRAMLimit(uint64_t bytes) {
  if (!m_impl->m_input.Valid() || m_impl->m_output.IsEmpty()) return;
  m_impl->m_requestedLimit = bytes;
  m_impl->m_output.GetReserver().SetLimit(bytes);
}

uint64_t ConversionDriver::GetRAMLimit() const {
  if (!m_impl->m_input.Valid() || m_impl->m_output.IsEmpty()) return 0;
  return m_impl->m_output.GetCacheSize();
}

uint64_t ConversionDriver::GetFreeRAM() const {
  return State::GetFreeRAM();
}
uint64_t ConversionDriver::GetMaxBlockSize() const {
  return kMaxBlockVoxels;
}
uint64_t ConversionDriver::GetMinimalNeededRAM() const {
  return m_impl->MinimalNeededRAM();
}
float ConversionDriver::GetPercentage() const {
  return m_impl->m_percentage;
}

float ConversionDriver::GetElapsedTime() const {
  const uint64_t now = uint64_t(QF::GetTimeMilliseconds());
  return float(now - uint64_t(m_impl->m_startTime.load())) * 0.001f;
}

float ConversionDriver::GetRemainingTime() const {
  const float e = GetElapsedTime();
  const float r = e / (m_impl->m_percentage * 0.01f + 0.000001f) - e;
  return r > 0.0f ? r : 0.0f;
}

bool ConversionDriver::HasFailed() const {
  return m_impl->m_failed;
}

void ConversionDriver::Stop() {
  m_impl->m_stopping = true;
}

void ConversionDriver::Start() {
  m_impl->RunStart(m_impl);
}

void ConversionDriver::StartAsynchronous() {
  m_impl->m_startTime = QF::GetTimeMilliseconds();
  std::lock_guard<std::mutex> lock(m_impl->m_threadMutex);
  if (m_impl->m_thread && m_impl->m_thread->joinable()) m_impl->m_thread->join();
  std::shared_ptr<State> state = m_impl;
  // The run counts from here, so a fragment asked for before the thread starts is refused.
  ++state->m_runs;
  m_impl->m_thread = std::make_shared<std::thread>([state] {
    state->RunStart(state);
    --state->m_runs;
  });
}

void ConversionDriver::AddTimepoint() {
  m_impl->RunAddTimepoint(m_impl);
}

void ConversionDriver::AddImageFragment(const Raster& fragment, const glm::mat4& transformation,
                                        int frame) {
  m_impl->RunAddImageFragment(m_impl, fragment, transformation, frame);
}
