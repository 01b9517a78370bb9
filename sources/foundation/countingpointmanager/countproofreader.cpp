#include "foundation/countingpointmanager/countproofreader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <future>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/processorcount.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "roommanager/roommanager.h"

namespace {

constexpr char kSessionKey[] = "proofSession";

// Per axis: the sorted distinct region origins. A point p belongs to the regions whose origin
// o satisfies o <= p <= o + size (both bounds, so a boundary point counts twice).
//
// A pass over a million points asks this for every point. The origins are stepped by the
// region size, so the cell is guessed by one multiplication and confirmed against the part of
// the cell that no neighbour's closed interval reaches; values outside it (on or next to a
// bound, outside the span, on an axis whose origins are not a size apart) take the search.
class AxisCells {
 public:
  // Adds an origin; they arrive in the regions' order, each axis's values rising in runs
  // (x restarts every row, y every layer), so the value last found, the next one or the
  // first is nearly always the one asked for.
  void Add(float origin) {
    if (m_origins.empty() || origin > m_origins.back()) {
      m_origins.push_back(origin);
      m_cursor = m_origins.size() - 1;
      return;
    }
    if (Near(origin)) return;
    auto at = std::lower_bound(m_origins.begin(), m_origins.end(), origin);
    if (*at != origin) at = m_origins.insert(at, origin);
    m_cursor = size_t(at - m_origins.begin());
  }
  size_t Count() const { return m_origins.size(); }
  // REQUIRES: `origin` was added.
  size_t IndexOf(float origin) {
    if (!Near(origin))
      m_cursor = size_t(std::lower_bound(m_origins.begin(), m_origins.end(), origin) -
                        m_origins.begin());
    return m_cursor;
  }

  void Prepare(float regionSize, int32_t stride) {
    m_size = regionSize;
    m_stride = stride;
    m_start = m_origins.front();
    m_end = m_origins.back() + regionSize;
    m_inverseSize = 0.0f;
    const size_t count = m_origins.size();
    m_last = 0.0f;
    m_only.resize(2 * count);
    for (size_t c = 0; c < count; ++c) {
      m_only[2 * c] = INFINITY;
      m_only[2 * c + 1] = -INFINITY;
    }
    if (!(regionSize > 0.0f) || !std::isfinite(1.0f / regionSize)) return;
    // A cell's neighbours' neighbours must lie clear of it, so that only the neighbours need
    // looking at.
    for (size_t c = 0; c + 2 < count; ++c)
      if (!(m_origins[c + 2] > m_origins[c] + regionSize)) return;
    for (size_t c = 0; c < count; ++c) {
      float low = m_origins[c], high = m_origins[c] + regionSize;
      if (c > 0) low = std::max(low, std::nextafter(m_origins[c - 1] + regionSize, INFINITY));
      if (c + 1 < count) high = std::min(high, std::nextafter(m_origins[c + 1], -INFINITY));
      m_only[2 * c] = low;
      m_only[2 * c + 1] = high;
    }
    m_inverseSize = 1.0f / regionSize;
    m_last = float(count - 1);
  }
  // The one cell holding v, times the stride; kUndecided when v needs `Cells`.
  [[gnu::always_inline]] int32_t SingleCell(float v) const {
    // Clamped without branches; a NaN lands on cell 0 and fails its check.
    float at = (v - m_start) * m_inverseSize;
    at = at > 0.0f ? at : 0.0f;
    at = at < m_last ? at : m_last;
    const int32_t c = int32_t(at);
    const float* only = m_only.data() + 2 * size_t(c);
    const int32_t inside = int32_t(v >= only[0]) & int32_t(v <= only[1]);
    return inside ? c * m_stride : kUndecided;
  }
  // True when v lies before the first cell or past the last: in no cell. (A row that rounding
  // lengthens leaves the far side of the box outside every region.)
  bool Outside(float v) const { return !(v >= m_start && v <= m_end); }
  // The first and last cell whose closed interval holds v; first > last when none does.
  std::pair<int, int> Cells(float v) const {
    const auto upper = std::upper_bound(m_origins.begin(), m_origins.end(), v);
    int last = int(upper - m_origins.begin()) - 1;
    int first = last;
    while (first >= 0 && m_origins[size_t(first)] + m_size >= v) --first;
    ++first;
    while (last >= 0 && !(m_origins[size_t(last)] + m_size >= v)) --last;
    return {first, last};
  }

 private:
  static constexpr int32_t kUndecided = -1;

  // Moves the cursor onto `origin` when it is the cursor's value, the next or the first.
  bool Near(float origin) {
    for (size_t c : {m_cursor, m_cursor + 1, size_t(0)})
      if (c < m_origins.size() && m_origins[c] == origin) {
        m_cursor = c;
        return true;
      }
    return false;
  }

  std::vector<float> m_origins;
  size_t m_cursor = 0;
  // Per cell, the closed range of values in that cell alone (low > high: none, as for every
  // cell of an axis that takes the search).
  std::vector<float> m_only;
  float m_size = 0.0f;
  float m_start = 0.0f;
  float m_end = 0.0f;  // the last cell's upper bound
  float m_inverseSize = 0.0f;
  float m_last = 0.0f;  // the last cell's index
  int32_t m_stride = 0;
};

// One attempt at k divisions per axis of the box [lower, upper].
struct Division {
  glm::vec3 size{0.0f};
  int32_t count = 0;
  std::vector<glm::vec3> origins;
  std::vector<int32_t> counts;  // per region; incomplete when refused
  bool refused = false;         // a region holds more than the bound
};

Division Divide(int k, glm::vec3 lower, glm::vec3 upper, const std::vector<glm::vec3>& points,
                int32_t bound, bool accept) {
  Division d;
  const glm::vec3 e = glm::abs(lower - upper);
  d.size = e * (1.0f / float(k));
  bool thin = true;
  if (3 * e.x <= e.y && 3 * e.x <= e.z)
    d.size.x = e.x;
  else if (3 * e.y <= e.x && 3 * e.y <= e.z)
    d.size.y = e.y;
  else if (3 * e.z <= e.y && 3 * e.z <= e.x)
    d.size.z = e.z;
  else
    thin = false;
  d.count = int32_t(std::pow(double(k), thin ? 2.0 : 3.0));
  const int n = d.count;
  const glm::vec3 size = d.size;

  // The origins, stepped x fastest, then y, then z, exactly as the regions are numbered.
  d.origins.reserve(size_t(n));
  d.origins.push_back(lower);
  float runningY = lower.y, runningZ = lower.z;
  for (int i = 0; i + 1 < n; ++i) {
    const glm::vec3 o = d.origins.back();
    if (o.x + size.x < upper.x) {
      d.origins.emplace_back(o.x + size.x, runningY, runningZ);
    } else if (o.y + size.y < upper.y) {
      runningY += size.y;
      d.origins.emplace_back(lower.x, runningY, runningZ);
    } else {
      runningY = lower.y;
      runningZ += size.z;
      d.origins.emplace_back(lower.x, runningY, runningZ);
    }
  }

  // Counting by cells: each region is one cell of the per-axis origin lists, so every point
  // finds its (at most eight) regions by three lookups instead of a pass per region. Regions
  // that share a cell (a box without extent) are counted region by region instead.
  AxisCells axes[3];
  for (const glm::vec3& o : d.origins)
    for (int a = 0; a < 3; ++a) axes[a].Add(o[a]);
  const size_t nx = axes[0].Count(), ny = axes[1].Count(), nz = axes[2].Count();
  axes[0].Prepare(size.x, 1);
  axes[1].Prepare(size.y, int32_t(nx));
  axes[2].Prepare(size.z, int32_t(nx * ny));
  std::vector<int32_t> cellRegion;
  bool separable = nx * ny * nz <= size_t(n) * 8;
  if (separable) {
    cellRegion.assign(nx * ny * nz, -1);
    for (int i = 0; i < n && separable; ++i) {
      const glm::vec3& o = d.origins[size_t(i)];
      int32_t& cell =
          cellRegion[(axes[2].IndexOf(o.z) * ny + axes[1].IndexOf(o.y)) * nx + axes[0].IndexOf(o.x)];
      if (cell >= 0) separable = false;
      cell = i;
    }
  }

  d.counts.assign(size_t(n), 0);
  std::vector<int32_t>& counts = d.counts;
  if (separable) {
    // A region past the bound already decides a refusal: the pass stops there.
    auto countPoints = [&](auto add) {
      for (const glm::vec3& p : points) {
        const int32_t x = axes[0].SingleCell(p.x), y = axes[1].SingleCell(p.y),
                      z = axes[2].SingleCell(p.z);
        if ((x | y | z) >= 0) {
          if (add(size_t(x + y + z))) return false;
          continue;
        }
        if (axes[0].Outside(p.x) || axes[1].Outside(p.y) || axes[2].Outside(p.z)) continue;
        const auto [x0, x1] = axes[0].Cells(p.x);
        if (x0 > x1) continue;
        const auto [y0, y1] = axes[1].Cells(p.y);
        if (y0 > y1) continue;
        const auto [z0, z1] = axes[2].Cells(p.z);
        for (int z = z0; z <= z1; ++z)
          for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
              if (add((size_t(z) * ny + size_t(y)) * nx + size_t(x))) return false;
      }
      return true;
    };
    // Cells are counted, then renumbered as regions; a cell that is no region (a row with an
    // extra origin from rounding) is counted but never refuses.
    std::vector<int32_t> cellCounts(cellRegion.size(), 0);
    d.refused = !countPoints([&](size_t cell) {
      return ++cellCounts[cell] > bound && !accept && cellRegion[cell] >= 0;
    });
    for (size_t cell = 0; cell < cellCounts.size(); ++cell)
      if (cellRegion[cell] >= 0) counts[size_t(cellRegion[cell])] = cellCounts[cell];
  } else {
    for (int i = 0; i < n && !d.refused; ++i) {
      const glm::vec3 lo = d.origins[size_t(i)], hi = lo + size;
      int32_t c = 0;
      for (const glm::vec3& p : points)
        if (p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z)
          ++c;
      counts[size_t(i)] = c;
      d.refused = c > bound && !accept;
    }
  }
  return d;
}

}  // namespace

CountProofreader::CountProofreader() {
  srand(unsigned(time(nullptr)));
}

void CountProofreader::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  m_lastSession = ProofSession();
  std::string bytes;
  if (!m_db.Get(m_db.ExperimentKey(kSessionKey), bytes)) return;
  try {
    QFSerialisation::Read(QF::FileHandle(new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), {}),
                          m_lastSession);
  } catch (const std::exception& error) {
    m_lastSession = ProofSession();
    PrintFunc(1, "The stored proofreading session cannot be read (%s); a new one starts.",
              error.what());
  }
}

void CountProofreader::Reset() {
  m_regionOrigins.clear();
  m_coverageByStep.clear();
  m_visitedRegions.clear();
  m_countPerRegion.clear();
  m_timePerRegion.clear();
  m_deletions = 0;
  m_additions = 0;
  m_visitedCount = 0;
  m_originalCount = 0;
}

float CountProofreader::BoxVolume() const {
  const glm::vec3 d = m_upperCorner - m_lowerCorner;
  return std::fabs(d.x * d.y * d.z);
}

float CountProofreader::PercentOfBox(float volume) const {
  const float box = BoxVolume();
  return box > 0.0f ? volume * 100.0f / box : 0.0f;
}

void CountProofreader::SetupRegions(const std::vector<glm::vec3>& points) {
  m_originalCount = int32_t(points.size());
  const glm::vec3 e = glm::abs(m_lowerCorner - m_upperCorner);
  if (points.size() <= size_t(kMaxRegionPoints)) {
    m_regionOrigins.push_back(m_lowerCorner);
    m_regionSize = e;
    m_regionCount = 1;
    m_countPerRegion[0] = m_originalCount;
    m_timePerRegion[0] = 0.0f;
    m_coverageByStep[1] = 100.0f;
    return;
  }
  int k = int(std::ceil(std::cbrt(double(points.size() / size_t(kMaxRegionPoints)))));
  k = std::clamp(k, 1, kMaxDivisions);
  Division division;
  // The first division that keeps every region within the bound wins. A large set tries a
  // few divisions at once, each on its own thread; the result is the same as trying them in
  // turn.
  const int width = points.size() >= kConcurrentSetupPoints
                        ? int(std::clamp(Platform::UsableProcessorCount(), 1u, 4u))
                        : 1;
  for (bool found = false; !found;) {
    const int batch = std::min(width, kMaxDivisions - k + 1);  // the last one always fits
    std::vector<std::future<Division>> others;
    for (int j = 1; j < batch; ++j)
      others.push_back(std::async(std::launch::async, Divide, k + j, m_lowerCorner,
                                  m_upperCorner, std::cref(points), kMaxRegionPoints,
                                  k + j >= kMaxDivisions));
    std::vector<Division> tried(static_cast<size_t>(batch));
    tried[0] =
        Divide(k, m_lowerCorner, m_upperCorner, points, kMaxRegionPoints, k >= kMaxDivisions);
    for (int j = 1; j < batch; ++j) tried[size_t(j)] = others[size_t(j - 1)].get();
    for (int j = 0; j < batch && !found; ++j)
      if (!tried[size_t(j)].refused) {
        division = std::move(tried[size_t(j)]);
        k += j;
        found = true;
      }
    if (!found) k += batch;
  }
  m_regionSize = division.size;
  m_regionCount = division.count;
  m_regionOrigins = std::move(division.origins);
  m_countPerRegion.clear();
  for (int32_t i = 0; i < m_regionCount; ++i)
    m_countPerRegion.emplace_hint(m_countPerRegion.end(), i, division.counts[size_t(i)]);
  if (k >= kMaxDivisions && !m_countPerRegion.empty()) {
    const auto fullest =
        std::max_element(m_countPerRegion.begin(), m_countPerRegion.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    if (fullest->second > kMaxRegionPoints)
      PrintFunc(1,
                "Proofreading regions: %d points lie too close together to be split; region %d "
                "keeps them all at %d divisions per axis.",
                fullest->second, fullest->first, k);
  }
  // The maps are filled in key order, each entry placed at the end.
  for (int32_t r = 0; r < m_regionCount; ++r)
    m_timePerRegion.insert_or_assign(m_timePerRegion.end(), r, 0.0f);
  m_percentProofed = PercentOfBox(float(m_visitedCount) * RegionVolume());
  const int n = m_regionCount;
  for (int s = 1; s < n - 1; ++s)
    m_coverageByStep.insert_or_assign(
        m_coverageByStep.end(), s,
        PercentOfBox(std::ceil(float(n) / float(s)) * RegionVolume()));
}

int CountProofreader::GetMaxSamplingStep() const {
  return m_coverageByStep.empty() ? 2 : m_coverageByStep.rbegin()->first;
}

float CountProofreader::GetCoverageForStep(int step) const {
  if (m_coverageByStep.size() < 2) return 100.0f;
  auto it = m_coverageByStep.upper_bound(step);
  if (it == m_coverageByStep.begin()) return 100.0f;
  return std::prev(it)->second;
}

void CountProofreader::Start() {
  m_currentRegion = m_samplingStep == 1 ? 0 : rand() % (m_samplingStep - 1);
  m_visitedRegions.push_back(m_currentRegion);
  m_visitedCount = 1;
  m_percentProofed = PercentOfBox(RegionVolume());
}

bool CountProofreader::NextRegion() {
  const int64_t candidate = int64_t(m_currentRegion) + m_samplingStep;
  if (candidate >= int64_t(m_regionOrigins.size()) || candidate < 0) return false;
  m_currentRegion = int32_t(candidate);
  if (std::find(m_visitedRegions.begin(), m_visitedRegions.end(), m_currentRegion) !=
      m_visitedRegions.end())
    return true;
  m_visitedRegions.push_back(m_currentRegion);
  ++m_visitedCount;
  m_percentProofed = PercentOfBox(RegionVolume() * float(m_visitedCount));
  return true;
}

void CountProofreader::PreviousRegion() {
  const int64_t candidate = int64_t(m_currentRegion) - m_samplingStep;
  if (candidate >= 0) m_currentRegion = int32_t(candidate);
}

void CountProofreader::RecordAddition(bool add) {
  m_additions += add ? 1 : -1;
  m_countPerRegion[m_currentRegion] += add ? 1 : -1;
}

void CountProofreader::RecordDeletion(bool add) {
  m_deletions += add ? 1 : -1;
  m_countPerRegion[m_currentRegion] += add ? -1 : 1;
}

std::pair<glm::vec3, glm::vec3> CountProofreader::GetCurrentRegionBounds() const {
  if (m_currentRegion < 0 || size_t(m_currentRegion) >= m_regionOrigins.size())
    return {m_lowerCorner, m_upperCorner};
  glm::vec3 lower = m_regionOrigins[size_t(m_currentRegion)];
  glm::vec3 upper = lower + m_regionSize;
  if (ConfigManager::GetBoolVariable("showProofRegionOvelap")) {
    lower -= 0.1f * m_regionSize;
    upper += 0.1f * m_regionSize;
  }
  return {lower, upper};
}

int32_t CountProofreader::CountOf(int32_t region) const {
  const auto it = m_countPerRegion.find(region);
  return it == m_countPerRegion.end() ? 0 : it->second;
}

CountProofreader::RegionStatistics CountProofreader::ComputeStatistics() const {
  std::vector<int32_t> values;
  for (const auto& [region, seconds] : m_timePerRegion)
    if (!(seconds <= 0.0f) || region == m_currentRegion) values.push_back(CountOf(region));
  RegionStatistics stats;
  if (values.empty()) return stats;
  const double m = double(values.size());
  double sum = 0.0;
  for (int32_t v : values) sum += v;
  stats.mean = float(sum / m);
  double squares = 0.0;
  for (int32_t v : values) squares += (double(v) - stats.mean) * (double(v) - stats.mean);
  stats.standardDeviation = std::sqrt(float(squares) / float(m));
  const int n = m_visitedCount;
  const int regions = m_regionCount;
  if (regions >= 2 && n > 0) {
    const float finite = std::sqrt(float(regions - n) / float(regions - 1));
    const double z = n < 30 ? 1.96 : 4.3;
    stats.margin = float(finite * (double(stats.standardDeviation) / std::sqrt(double(n))) * z);
  }
  return stats;
}

void CountProofreader::SaveSession() {
  const RegionStatistics stats = ComputeStatistics();
  ProofSession& s = m_lastSession;
  s.visitedRegionCount = m_visitedCount;
  s.regionCount = m_regionCount;
  s.falseNegatives = m_additions;
  s.falsePositives = m_deletions;
  s.currentRegion = m_currentRegion;
  s.samplingStep = m_samplingStep;
  s.originalCount = m_originalCount;
  s.finalCount = m_originalCount + m_additions - m_deletions;
  s.totalCountPredicted = float(m_regionCount) * stats.mean;
  float total = 0.0f;
  for (const auto& entry : m_timePerRegion) total += entry.second;
  s.totalTimeToProof = total;
  s.percentOfVolumeProofed = m_percentProofed;
  s.sampleMean = stats.mean;
  s.sampleStandardDeviation = stats.standardDeviation;
  s.samplingError = stats.margin;
  s.regionSize = m_regionSize;
  s.lowerCorner = m_lowerCorner;
  s.upperCorner = m_upperCorner;
  s.visitedRegions = m_visitedRegions;
  s.regionOrigins = m_regionOrigins;
  s.timePerRegion = m_timePerRegion;
  s.countPerRegion = m_countPerRegion;
  Reset();
}

void CountProofreader::RestoreSession() {
  m_regionOrigins.clear();
  m_coverageByStep.clear();
  m_visitedRegions.clear();
  m_countPerRegion.clear();
  m_timePerRegion.clear();
  const ProofSession& s = m_lastSession;
  m_regionCount = s.regionCount;
  m_visitedCount = s.visitedRegionCount;
  m_additions = s.falseNegatives;
  m_deletions = s.falsePositives;
  m_percentProofed = s.percentOfVolumeProofed;
  m_currentRegion = s.currentRegion;
  m_lowerCorner = s.lowerCorner;
  m_upperCorner = s.upperCorner;
  m_regionSize = s.regionSize;
  m_regionOrigins = s.regionOrigins;
  m_visitedRegions = s.visitedRegions;
  m_timePerRegion = s.timePerRegion;
  m_countPerRegion = s.countPerRegion;
  m_samplingStep = s.samplingStep;
  m_originalCount = s.originalCount;
}

void CountProofreader::ClearSession() {
  m_lastSession = ProofSession();
  m_db.DeleteExperimentKey(kSessionKey);
}

void CountProofreader::PrintSessionResults(RoomManager* room) const {
  if (!room) return;
  const ProofSession& s = m_lastSession;
  room->PushTextline("<c#20a0d0ff>Proofread Session Results:</c>");
  room->PushTextline("<c#20a0d0ff>Original Count: %d</c>", s.originalCount);
  room->PushTextline("<c#20a0d0ff>Final Count: %d</c>", s.finalCount);
  room->PushTextline("<c#20a0d0ff>Total Count Predicted: %f points</c>",
                     double(s.totalCountPredicted));
  room->PushTextline("<c#20a0d0ff>False Negatives (Additions): %d</c>", s.falseNegatives);
  room->PushTextline("<c#20a0d0ff>False Positives (Deletions): %d</c>", s.falsePositives);
  room->PushTextline("<c#20a0d0ff>%d of %d Regions Proofed</c>", s.visitedRegionCount,
                     s.regionCount);
  room->PushTextline("<c#20a0d0ff>Average Region Count: %f</c>", double(s.sampleMean));
  room->PushTextline("<c#20a0d0ff>Average Region Variance: +/- %f</c>",
                     double(s.sampleStandardDeviation));
  room->PushTextline("<c#20a0d0ff>Total Count After Correction: %f +/- %f</c>",
                     double(s.totalCountPredicted), double(float(s.regionCount) * s.samplingError));
  room->PushTextline("<c#20a0d0ff>Total Time to Proof: %f seconds</c>", double(s.totalTimeToProof));
  room->PushTextline("<c#606060ff>Statistics can be exported with counting points</c>");
  room->PushTextline("<c#606060ff>from the annotations menu.</c>");
}

void CountProofreader::Update(float seconds, GeometryRenderer* renderer, RoomManager* room,
                              BaseProject* project) {
  // Without regions there is nothing to time, show or narrow the view to.
  if (m_currentRegion < 0 || size_t(m_currentRegion) >= m_regionOrigins.size()) return;
  m_timePerRegion[m_currentRegion] += seconds;
  const RegionStatistics stats = ComputeStatistics();
  const float regions = float(m_regionCount);
  if (room) {
    room->PushTextline("<c#20a0d0ff>Original Count: %d</c>", m_originalCount);
    room->PushTextline("<c#20a0d0ff>Final Count: %d</c>",
                       m_originalCount + m_additions - m_deletions);
    room->PushTextline("<c#20a0d0ff>Total Count Predicted: %f points</c>",
                       double(regions * stats.mean));
    room->PushTextline("<c#20a0d0ff>False Negatives (Additions): %d</c>", m_additions);
    room->PushTextline("<c#20a0d0ff>False Positives (Deletions): %d</c>", m_deletions);
    room->PushTextline("<c#20a0d0ff>Average Region Count: %f</c>", double(stats.mean));
    room->PushTextline("<c#20a0d0ff>Average Region Variance: +/- %f</c>",
                       double(stats.standardDeviation));
    room->PushTextline("<c#20a0d0ff>Total Count After Correction: %f +/- %f</c>",
                       double(regions * stats.mean), double(regions * stats.margin));
    room->PushTextline("<c#20a0d0ff>Current Subregion Time: %f seconds</c>",
                       double(m_timePerRegion[m_currentRegion]));
  }

  const glm::vec3 o = m_regionOrigins[size_t(m_currentRegion)];
  const glm::vec3 s = m_regionSize;
  if (renderer) {
    const glm::vec3 x(s.x, 0, 0), y(0, s.y, 0), z(0, 0, s.z);
    const glm::vec3 segments[12][2] = {{o, o + x},         {o, o + y},         {o + x, o + x + y},
                                       {o + y, o + x + y}, {o, o + z},         {o + x, o + x + z},
                                       {o + y, o + y + z}, {o + x + y, o + s}, {o + z, o + x + z},
                                       {o + z, o + y + z}, {o + x + z, o + s}, {o + y + z, o + s}};
    for (int i = 0; i < 12; ++i) {
      const glm::ivec4 c = i < 6 ? glm::ivec4(0, 255, 0, 255) : glm::ivec4(255, 0, 0, 255);
      renderer->AddVertex(segments[i][0], 0.0001f, c.r, c.g, c.b, c.a);
      renderer->AddVertex(segments[i][1], 0.0001f, c.r, c.g, c.b, c.a);
      renderer->EndLines();
    }
  }

  if (!project || project->GetCountingPointManager()->GetState() != 1) return;
  VoxelProject* volume = project->ToVoxelProject();
  if (!volume) return;
  glm::vec3 lower = o, upper = o + s;
  if (ConfigManager::GetBoolVariable("showProofRegionOvelap")) {
    lower -= 0.1f * s;
    upper += 0.1f * s;
  }
  volume->GetOctree()->SetRoi(lower, upper);
  if (RenderSchemes* schemes = volume->GetRenderSchemes())
    if (RenderSchemes::Render* render = schemes->GetRender(schemes->GetCurrentRenderID()))
      render->EnableOption("ROI", true, false);
  ITransformation* transformation = project->GetTransformation();
  std::shared_ptr<DenseVoxelRenderer> dvr = volume->GetDVR().lock();
  if (transformation && dvr) {
    const Box box = transformation->GetBoundingBox();
    const glm::vec3 extent = box.max - box.min;
    dvr->SetROIBox((lower - box.min) / extent, (upper - box.min) / extent, false);
  }
}
