#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/voxels/imageprocessing/filters/computepass.h"
#include "foundation/voxels/imageprocessing/filters/distancefieldfilter.h"
#include "foundation/voxels/imageprocessing/filters/peakclimber.h"
#include "foundation/voxels/imageprocessing/filters/separableconvfilter.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/iregionview.h"
#include "foundation/voxels/octreedriver.h"
#include "printfunc.h"
#include "qfframework/qftime.h"
#include "taskmanager/taskmanager.h"

namespace {

constexpr int kMaxTileLength = 256;
// Containment tests between tile and node boxes allow this much rounding, in finest voxels.
constexpr float kTolerance = 1e-3f;

}  // namespace

// --- Geometry

glm::vec3 CountingGeometry::Scale(int level) const {
  const float f = std::ldexp(1.0f, height - level);
  return glm::vec3(f, f, treeK == 4 ? 1.0f : f);
}

CountingGeometry::NodeBox CountingGeometry::FindContainingNode(const glm::vec3& min,
                                                               const glm::vec3& max) const {
  const glm::vec3 slack = voxelSize * kTolerance;
  glm::vec3 lo = -dimensions * 0.5f, hi = dimensions * 0.5f;
  NodeBox result;
  for (int level = 1; level <= height; ++level) {
    const glm::vec3 middle = (lo + hi) * 0.5f;
    bool found = false;
    for (int child = 0; child < treeK && !found; ++child) {
      glm::vec3 childLo = lo, childHi = hi;
      for (int axis = 0; axis < (treeK == 4 ? 2 : 3); ++axis) {
        if (child & (1 << axis))
          childLo[axis] = middle[axis];
        else
          childHi[axis] = middle[axis];
      }
      if (glm::all(glm::lessThanEqual(childLo - slack, min)) &&
          glm::all(glm::lessThanEqual(max, childHi + slack))) {
        result.node = result.node * treeK + child + 1;
        result.level = level;
        lo = childLo;
        hi = childHi;
        found = true;
      }
    }
    if (!found) break;
  }
  const glm::vec3 scale = Scale(result.level);
  result.min = (min - lo) / scale;
  result.max = (max - lo) / scale;
  return result;
}

void CountingGeometry::StepToParent(NodeBox& box) const {
  if (box.node <= 0) return;
  const int child = (box.node - 1) % treeK;
  glm::vec3 offset;
  if (treeK == 4)
    offset = glm::vec3(float(child % 2), float(child / 2), 0.0f);
  else
    offset = glm::vec3(float(child & 1), float((child >> 1) & 1), float((child >> 2) & 1));
  const glm::vec3 nodeExtent = dimensions / std::ldexp(1.0f, height);
  const glm::vec3 halve(0.5f, 0.5f, treeK == 4 ? 1.0f : 0.5f);
  // With K = 4, z is neither shifted (its offset is 0) nor halved.
  box.min = (box.min + offset * nodeExtent) * halve;
  box.max = (box.max + offset * nodeExtent) * halve;
  box.node = (box.node - 1) / treeK;
  box.level -= 1;
}

void CountingGeometry::ChooseBlock(NodeBox& box, bool lowRes,
                                   const std::function<bool(int node)>& resident) const {
  while (box.level > 0 && (lowRes || !resident(box.node))) StepToParent(box);
}

std::vector<CountingGeometry::Tile> CountingGeometry::PlanTiles(const glm::vec3& regionMin,
                                                                const glm::vec3& regionMax) const {
  const glm::ivec3 start((dimensions * 0.5f + regionMin) / voxelSize);
  const glm::ivec3 extent((regionMax - regionMin) / voxelSize);
  const glm::ivec3 end = start + extent;
  std::vector<Tile> tiles;
  if (glm::any(glm::lessThanEqual(extent, glm::ivec3(0)))) return tiles;
  // The tiles along one axis: at most 256 voxels, ending at the first block border after
  // their start, so that each lies in one finest block.
  auto spans = [&](int axis) {
    std::vector<std::pair<int, int>> result;
    const int length = std::min(extent[axis], kMaxTileLength);
    const int b = std::max(blockSize[axis], 1);
    for (int s = start[axis]; s < end[axis];) {
      int e = std::min(s + length, end[axis]);
      const int block = s >= 0 ? s / b : -((b - 1 - s) / b);
      const int border = (block + 1) * b;
      e = std::min(e, border);
      if (e <= s) e = s + 1;
      result.push_back({s, e});
      s = e;
    }
    return result;
  };
  const auto xs = spans(0), ys = spans(1), zs = spans(2);
  tiles.reserve(xs.size() * ys.size() * zs.size());
  for (const auto& x : xs)
    for (const auto& y : ys)
      for (const auto& z : zs)
        tiles.push_back({{x.first, y.first, z.first}, {x.second, y.second, z.second}});
  return tiles;
}

void CountingGeometry::TileBox(const Tile& tile, glm::vec3& min, glm::vec3& max) const {
  min = glm::vec3(tile.start) * voxelSize - dimensions * 0.5f;
  max = glm::vec3(tile.end) * voxelSize - dimensions * 0.5f;
}

// --- The counter's state

// What the GPU side keeps: the filters and the smoothing texture. Owned by the counter and
// used only on the GL thread, so its GL objects go on that thread.
struct GpuFilters {
  std::unique_ptr<SeparableConvFilter> convolution;
  std::unique_ptr<DistanceFieldFilter> distance;
  std::unique_ptr<PeakClimber> climber;
  std::shared_ptr<VolumeTexture> smoothed = std::make_shared<VolumeTexture>();
};

// Shared with the queued jobs: everything they read stays valid until the last job goes.
struct AutoCounterDisField::State {
  CountingGeometry geometry;
  glm::vec3 regionMin{0.0f}, regionMax{0.0f};
  glm::vec3 kernelSize{1.0f};
  bool tiled = false;
  bool useLowRes = false;
  int64_t startMicros = 0;
  OctreeDriver* driver = nullptr;
  CountingPointManager* points = nullptr;
  TaskManager* pool = nullptr;
  // The GL side; null once the counter is gone (only the GL thread reads it).
  GpuFilters* gpu = nullptr;
  // Climbs on the workers and merges the candidates; never touches GL, so it may go on any
  // thread.
  std::unique_ptr<PeakClimber> climber;

  std::vector<CountingGeometry::Tile> tiles;
  // The node each tile was read from, in the order the tiles ran (the GL thread's).
  std::vector<int> readNodes;
  std::mutex mutex;
  std::vector<glm::vec3> candidates;  // guarded by mutex
  std::atomic<int> tileCount{0};
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<int> climbing{0};
  std::atomic<bool> cancelled{false};
  std::atomic<bool> ended{false};
};

namespace {

using State = AutoCounterDisField::State;

struct PreparedTile {
  std::shared_ptr<Raster> field;
  glm::vec3 centre{0.0f};
  glm::vec3 scale{1.0f};
};

// Smoothing and distance field of one tile, read from the deepest resident block that holds
// it. On the GL thread.
PreparedTile SmoothAndDistance(State& s, const CountingGeometry::Tile& tile) {
  GpuFilters& gpu = *s.gpu;
  glm::vec3 min, max;
  s.geometry.TileBox(tile, min, max);
  CountingGeometry::NodeBox node = s.geometry.FindContainingNode(min, max);
  s.geometry.ChooseBlock(node, s.useLowRes,
                         [&](int id) { return s.driver->GetBlockTexture(id).HasData(); });
  VolumeTexture* texture = &s.driver->GetBlockTexture(node.node);
  s.readNodes.push_back(node.node);
  const glm::vec3 v = s.geometry.voxelSize;
  const glm::vec3 scale = s.geometry.Scale(node.level);
  const glm::ivec3 first = glm::max(glm::ivec3(glm::round(node.min / v)), glm::ivec3(0));
  const glm::ivec3 last = glm::ivec3(glm::round(node.max / v));
  const glm::ivec3 size = glm::max((last - first + 3) & ~3, glm::ivec3(4));
  // The raster's centre, not the tile's: sizes rounded up to multiples of 4 and voxel
  // rounding would otherwise shift every point of the tile.
  const glm::vec3 nodeOrigin = min - node.min * scale;
  PreparedTile prepared;
  prepared.scale = scale;
  prepared.centre = nodeOrigin + (glm::vec3(first) + glm::vec3(size) * 0.5f) * v * scale;

  gpu.convolution->SetRegion(first, size, scale);
  gpu.convolution->SetInputTexture(texture);
  gpu.convolution->SetOutputTexture(gpu.smoothed);
  std::shared_ptr<Raster> smoothed;
  gpu.convolution->Apply(smoothed);
  gpu.distance->SetTexture(gpu.smoothed);
  gpu.distance->SetRaster(smoothed);
  gpu.distance->Apply(prepared.field);
  gpu.convolution->Clear();
  gpu.distance->Clear();
  return prepared;
}

// Merges every candidate and inserts the points. REQUIRES: s.mutex held, not cancelled.
void FinishRun(State& s) {
  PrintFunc(0, "%d points before filtering", int(s.candidates.size()));
  const std::vector<glm::vec3> merged = s.climber->FilterPoints(s.candidates);
  PrintFunc(0, "%d points after filtering", int(merged.size()));
  if (s.points) {
    s.points->InsertTempPoints(merged, {s.regionMin, s.regionMax});
    s.points->SetDrawTempPoints(true);
    s.points->SetDrawLastTempPoints(true);
  }
  PrintFunc(0, "---------------------- time = %.2f s",
            double(QF::GetTimeMicroseconds() - s.startMicros) * 1e-6);
  s.ended = true;
}

// Adds one tile's points; the tile that completes the run finishes it.
void CollectTile(State& s, const std::vector<glm::vec3>& points) {
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.cancelled) return;
  s.candidates.insert(s.candidates.end(), points.begin(), points.end());
  if (++s.finished == s.tileCount) FinishRun(s);
}

void ClimbOnWorker(const std::shared_ptr<State>& state, const PreparedTile& tile) {
  State& s = *state;
  if (!s.cancelled) {
    ++s.started;
    std::vector<glm::vec3> points;
    if (tile.field && tile.field->Valid())
      points = s.climber->ClimbOnCpu(*tile.field, tile.centre, tile.scale);
    CollectTile(s, points);
  }
  --s.climbing;
}

void PostGpuJob(const std::shared_ptr<State>& state, size_t index);

// One tile on the GL thread: smoothing and distance field, then the climb on a worker. While
// enough tiles are climbing it waits for a later frame, so that the distance fields in flight
// stay few.
void GpuJob(const std::shared_ptr<State>& state, size_t index) {
  State& s = *state;
  if (s.cancelled || !s.gpu) return;
  const int limit = int(s.pool->GetWorkerThreadIds().size()) + 1;
  if (s.climbing >= limit) {
    PostGpuJob(state, index);
    return;
  }
  PreparedTile prepared = SmoothAndDistance(s, s.tiles[index]);
  ++s.climbing;
  s.pool->AddTask(new TaskManager::Task([state, prepared] { ClimbOnWorker(state, prepared); }));
}

void PostGpuJob(const std::shared_ptr<State>& state, size_t index) {
  state->pool->AddMainThreadTask(
      new std::function<void()>([state, index] { GpuJob(state, index); }));
}

}  // namespace

// --- The counter

AutoCounterDisField::AutoCounterDisField(VoxelProject* project, TaskManager* pool, float threshold,
                                         bool tiled)
    : m_state(std::make_shared<State>()) {
  State& s = *m_state;
  s.startMicros = QF::GetTimeMicroseconds();
  s.tiled = tiled;
  s.pool = pool;
  IVolumeView* volume = VolumeViewOf(project);
  IProjectView* records = ProjectViewOf(project);
  ProjectIO::Project file = volume->GetProjectFile();
  s.driver = volume->GetOctree();
  s.points = records->GetCountingPointManager();
  s.geometry.blockSize = file.GetBlockSize();
  s.geometry.voxelSize = file.GetVoxelSize();
  s.geometry.dimensions = file.GetProjectDimensions();
  s.geometry.height = file.GetPyramidHeight();
  s.geometry.treeK = file.GetTreeK();

  const IRegionView* roi = RegionViewOf(records->GetROIManager());
  const glm::vec3 roiMin = roi ? roi->GetMin() : glm::vec3(0.0f);
  const glm::vec3 roiMax = roi ? roi->GetMax() : glm::vec3(0.0f);
  if (roiMin == glm::vec3(0.0f) && roiMax == glm::vec3(0.0f)) {
    s.regionMin = -s.geometry.dimensions * 0.5f;
    s.regionMax = s.geometry.dimensions * 0.5f;
  } else {
    s.regionMin = roiMin;
    s.regionMax = roiMax;
  }

  const float kernel = ConfigManager::GetFloatVariable("autoCountKernel");
  s.kernelSize = glm::max(kernel / s.geometry.voxelSize, glm::vec3(1.0f));
  const int channel = ConfigManager::GetIntVariable("autoCountChn");

  m_gpu = std::make_unique<GpuFilters>();
  m_gpu->convolution =
      std::make_unique<SeparableConvFilter>(s.geometry.dimensions, s.geometry.voxelSize, threshold);
  m_gpu->convolution->SetKernelSize(s.kernelSize);
  m_gpu->convolution->SetChannel(channel);
  m_gpu->convolution->SetReserver(file.GetReserver());
  m_gpu->distance = std::make_unique<DistanceFieldFilter>(s.geometry.voxelSize, threshold);
  m_gpu->climber = std::make_unique<PeakClimber>(s.geometry.voxelSize, s.kernelSize, tiled);
  const int length = std::max(int(kernel), 1);
  m_gpu->climber->SetSpacing(length);
  s.climber = std::make_unique<PeakClimber>(s.geometry.voxelSize, s.kernelSize, tiled);
  s.climber->SetSpacing(length);
  s.gpu = m_gpu.get();
}

AutoCounterDisField::~AutoCounterDisField() {
  // Jobs still queued or running find the run cancelled; a merge in progress ends first.
  std::lock_guard<std::mutex> lock(m_state->mutex);
  m_state->cancelled = true;
  m_state->gpu = nullptr;
}

void AutoCounterDisField::Run() {
  State& s = *m_state;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.candidates.clear();
    s.tileCount = 0;
    s.started = 0;
    s.finished = 0;
    s.ended = false;
  }
  if (!ComputePass::IsAvailable()) {
    PrintFunc(2, "Automatic counting needs OpenGL 4.5 compute shaders.");
    s.ended = true;
    return;
  }
  s.useLowRes = ConfigManager::GetBoolVariable("autoCountUseLowRes");
  s.tiles = s.geometry.PlanTiles(s.regionMin, s.regionMax);
  s.readNodes.clear();
  s.tileCount = int(s.tiles.size());

  if (s.tiles.empty()) {
    std::lock_guard<std::mutex> lock(s.mutex);
    FinishRun(s);
    return;
  }
  if (s.tiled) {
    for (size_t i = 0; i < s.tiles.size(); ++i) PostGpuJob(m_state, i);
    return;
  }
  for (const CountingGeometry::Tile& tile : s.tiles) {
    if (s.cancelled) return;
    ++s.started;
    PreparedTile prepared = SmoothAndDistance(s, tile);
    std::vector<glm::vec3> points;
    if (prepared.field && prepared.field->Valid()) {
      m_gpu->climber->SetInputs(m_gpu->smoothed, prepared.field, prepared.centre, prepared.scale);
      points = m_gpu->climber->ClimbOnGpu();
    }
    CollectTile(s, points);
  }
}

float AutoCounterDisField::GetProgress() {
  const State& s = *m_state;
  if (s.ended) return 1.0f;
  const int tiles = s.tileCount;
  const float tileFraction = tiles > 0 ? float(s.started) / float(tiles) : 0.0f;
  return 0.2f * tileFraction + 0.8f * s.climber->GetProgress();
}

CountingGeometry::NodeBox AutoCounterDisField::FindContainingNode(const glm::vec3& min,
                                                                  const glm::vec3& max) const {
  return m_state->geometry.FindContainingNode(min, max);
}

void AutoCounterDisField::StepToParent(CountingGeometry::NodeBox& box) const {
  m_state->geometry.StepToParent(box);
}

std::vector<int> AutoCounterDisField::GetReadNodes() const {
  return m_state->readNodes;
}
glm::vec3 AutoCounterDisField::GetKernelSize() const {
  return m_state->kernelSize;
}

const CountingGeometry& AutoCounterDisField::GetGeometry() const {
  return m_state->geometry;
}
glm::vec3 AutoCounterDisField::GetRegionMin() const {
  return m_state->regionMin;
}
glm::vec3 AutoCounterDisField::GetRegionMax() const {
  return m_state->regionMax;
}
