// RayCaster: profiles, surfaces and the measurement proper.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "projectfileio/blockaccess.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "taskmanager/taskmanager.h"

namespace {

// The voxel block of a measurement is kept near this many bytes by reading coarser levels.
constexpr double kMaxBlockBytes = 1000000.0;

// The first channel of voxel `index` at its native width.
double FirstChannel(const uint8_t* voxel, Raster::DataType type) {
  switch (type) {
    case Raster::R8:
    case Raster::RG8:
    case Raster::RGB8:
    case Raster::RGBA8:
      return voxel[0];
    case Raster::R16:
    case Raster::RG16:
    case Raster::RGB16:
    case Raster::RGBA16: {
      uint16_t v;
      std::memcpy(&v, voxel, 2);
      return v;
    }
    case Raster::R32:
    case Raster::RG32:
    case Raster::RGB32:
    case Raster::RGBA32: {
      uint32_t v;
      std::memcpy(&v, voxel, 4);
      return v;
    }
    case Raster::RF:
    case Raster::RGF:
    case Raster::RGBF:
    case Raster::RGBAF: {
      float v;
      std::memcpy(&v, voxel, 4);
      return v;
    }
    default: {
      uint16_t v;
      std::memcpy(&v, voxel, 2);
      return glm::unpackHalf1x16(v);
    }
  }
}

// Runs work(0) ... work(count - 1), each once, on the calling thread and on up to
// `workers` - 1 workers of the shared pool, and returns when all have run. The caller takes
// slabs too, so a busy pool (or a call from one of its own workers) only slows the run down.
// Helpers that start after every slab was taken return at once without touching `work`.
template <typename Work>
void RunSlabs(int count, int workers, Work& work) {
  struct Run {
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    int finished = 0;
    int count = 0;
    std::function<void(int)> work;
  };
  auto run = std::make_shared<Run>();
  run->count = count;
  run->work = [&work](int index) { work(index); };
  auto take = [](Run& r) {
    int taken = 0;
    for (int index = r.next++; index < r.count; index = r.next++) {
      r.work(index);
      ++taken;
    }
    if (taken == 0) return;
    std::lock_guard<std::mutex> lock(r.mutex);
    r.finished += taken;
    if (r.finished == r.count) r.ended.notify_all();
  };
  const int helpers = std::min(workers, count) - 1;
  for (int i = 0; i < helpers; ++i)
    TaskManager::GetInstance()->AddPriorityTask(new TaskManager::Task([run, take] { take(*run); }));
  take(*run);
  std::unique_lock<std::mutex> lock(run->mutex);
  run->ended.wait(lock, [&] { return run->finished == run->count; });
}

float Median(std::vector<float>& values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The thickness of an object narrower than the box (a fibre, a nucleus) from the lengths of
// the rays that cross it: the mean of those through its middle, at least nine tenths of its
// thickest (the 90th percentile, which a few rays longer by noise do not set). Over all of
// them, the rays over its rim, which cross less of it, brought a tube's reading down to
// three quarters of its diameter in a box as wide as the tube.
float ThicknessThroughTheMiddle(std::vector<float> lengths) {
  const size_t at = (lengths.size() * 9) / 10;
  std::nth_element(lengths.begin(), lengths.begin() + std::ptrdiff_t(at), lengths.end());
  const float thickest = lengths[at];
  double total = 0.0;
  int count = 0;
  for (const float d : lengths)
    if (d >= 0.9f * thickest) {
      total += d;
      ++count;
    }
  return count ? float(total / count) : thickest;
}

// The triangles of a g x g grid, index(r, c) = r g + c, column by column.
std::vector<int32_t> GridTriangles(int g) {
  std::vector<int32_t> triangles;
  for (int c = 0; c < g; ++c)
    for (int r = 1; r < g; ++r) {
      if (c < g - 1)
        triangles.insert(triangles.end(), {(r - 1) * g + c, (r - 1) * g + c + 1, r * g + c});
      if (c > 0) triangles.insert(triangles.end(), {(r - 1) * g + c, r * g + c, r * g + c - 1});
    }
  return triangles;
}

}  // namespace

void RayCaster::SetGridSizeFromVoxelStep(const glm::vec3& voxelStep) {
  const glm::vec3 c0(m_transform[0]);
  const glm::vec3 v = 2.0f * c0 / voxelStep;
  float n = std::round(0.8f * glm::length(v));
  if (!(n >= 1.0f)) n = 1.0f;
  n = std::min(n, kMaxGridSize);
  m_gridSize = glm::vec2(n, n);
}

void RayCaster::SetRayProfiles(const std::vector<std::vector<float>>& a,
                               const std::vector<std::vector<float>>& b,
                               const std::vector<std::vector<float>>& c) {
  if (a.empty() || a[0].empty()) return;
  const size_t n = a[0].size();
  m_samplesPerRay = int(n);
  m_rayProfiles = a;
  m_rayAuxiliary = b;
  m_rayWeights = c;
  m_meanProfile.assign(n, 0.0f);
  m_rayCrossesVoxels.assign(a.size(), false);
  std::vector<float> weightSums(n, 0.0f);
  for (size_t i = 0; i < a.size(); ++i) {
    std::vector<float>& profile = m_rayProfiles[i];
    profile.resize(n, 0.0f);
    if (m_rayWeights.size() <= i) m_rayWeights.emplace_back();
    std::vector<float>& weights = m_rayWeights[i];
    weights.resize(n, 0.0f);
    m_rayCrossesVoxels[i] =
        std::any_of(weights.begin(), weights.end(), [](float w) { return w > 0.0f; });
    for (size_t k = 0; k < n; ++k) {
      const float raw = k < a[i].size() ? a[i][k] : 0.0f;
      const float w = weights[k];
      weightSums[k] += w;
      m_meanProfile[k] += raw;
      if (w != 0.0f) {
        profile[k] = w > 0.0f ? raw / w : 0.0f;
      } else if (k > 0) {
        weights[k] = 1.0f;
        profile[k] = profile[k - 1];
      }
    }
  }
  m_profileHistogram.assign(256, glm::vec4(0.0f));
  m_profileHasVoxels.assign(n, false);
  float maximum = 0.0f;
  for (size_t j = 0; j < n; ++j) {
    m_meanProfile[j] = weightSums[j] > 0.0f ? m_meanProfile[j] / weightSums[j] : 0.0f;
    m_profileHasVoxels[j] = weightSums[j] > 0.0f;
    const int bin = std::min(255, int(std::round(float(j) * (255.0f / float(n)))));
    const float p = m_meanProfile[j];
    m_profileHistogram[size_t(bin)] = glm::vec4(p);
    maximum = std::max(maximum, p);
  }
  if (maximum > 0.0f)
    for (glm::vec4& entry : m_profileHistogram) entry *= 1.0f / maximum;
  m_hasResults = true;
  m_resultsChanged = true;
  m_rayPositions.clear();
  const int g = int(std::sqrt(double(a.size())));
  for (int r = 0; r < g; ++r)
    for (int col = 0; col < g; ++col)
      m_rayPositions.emplace_back((float(col) + 0.5f) / float(g) * 2.0f - 1.0f,
                                  (float(r) + 0.5f) / float(g) * 2.0f - 1.0f);
}

void RayCaster::DetectSurfaces() {
  m_surfacePoints.clear();
  m_averageThickness = 0.0f;
  m_porosity = 0.0f;
  const int n = m_samplesPerRay;
  if (n <= 0 || m_meanProfile.size() < size_t(n)) return;
  const int s = std::clamp(int(std::round(float(n - 1) * m_startThreshold)), 0, n - 1);
  const int e = std::clamp(int(std::round(float(n - 1) * m_endThreshold)), 0, n - 1);
  const int g = int(std::sqrt(double(m_rayProfiles.size())));
  const std::vector<float>& P = m_meanProfile;
  float start = 0.0f, end = 0.0f;
  if (P[size_t(s)] > 0.0f) {
    start = P[size_t(s)];
  } else {
    for (int j = s + 1; j < e; ++j)
      if (P[size_t(j)] > 0.0f) {
        start = P[size_t(j)];
        break;
      }
  }
  if (P[size_t(e)] > 0.0f) {
    end = P[size_t(e)];
  } else {
    for (int j = e - 1; j > s; --j)
      if (P[size_t(j)] > 0.0f) {
        end = P[size_t(j)];
        break;
      }
  }
  // A tenth of the sample's level finds its surfaces where what surrounds it is black (a
  // sample in air). Where the darkest of the mean profile is brighter than black (a
  // microscope's noise floor) every sample passes a tenth of any level, and the surfaces
  // would fall on the box's faces: there a surface lies halfway between that floor and the
  // sample's brightest, which is where a blurred edge has its true place. The brightest is
  // the rays' own, not the mean profile's: an object that fills a few of the box's rays (a
  // nucleus in a box wider than it) lifts the mean over all rays only a little above the
  // floor, and halfway to that lies within the floor's noise, which every ray then crosses
  // from face to face. Each ray's brightest is taken over three samples in a row (their
  // median), so that one noisy sample does not set it.
  float entryLevel = 0.1f * start, exitLevel = 0.1f * end;
  // Depths where no voxel reached any ray (the box reaching past the volume) have no floor.
  float floor = std::numeric_limits<float>::max();
  for (int j = 0; j < n; ++j)
    if (size_t(j) >= m_profileHasVoxels.size() || m_profileHasVoxels[size_t(j)])
      floor = std::min(floor, P[size_t(j)]);
  if (floor == std::numeric_limits<float>::max()) floor = 0.0f;
  if (floor > 0.0f) {
    float peak = *std::max_element(P.begin(), P.begin() + n);
    for (int i = 0; i < g * g; ++i) {
      const std::vector<float>& R = m_rayProfiles[size_t(i)];
      for (int k = 1; k + 1 < n; ++k) {
        const float a = R[size_t(k - 1)], b = R[size_t(k)], c = R[size_t(k + 1)];
        peak = std::max(peak, std::max(std::min(a, b), std::min(std::max(a, b), c)));
      }
    }
    entryLevel = exitLevel = floor + 0.5f * (peak - floor);
  }
  m_surfaceLevel = entryLevel;
  m_rayFindsSample.assign(size_t(g * g), false);
  bool extent = false;
  for (int i = 0; i < g * g; ++i) {
    const std::vector<float>& R = m_rayProfiles[size_t(i)];
    int t = -1, o = -1;
    for (int step = 0; step < n && (t < 0 || o < 0); ++step) {
      if (t < 0 && R[size_t(step)] > entryLevel) t = step;
      const int k = n - 1 - step;
      if (o < 0 && R[size_t(k)] > exitLevel) o = k;
    }
    if (t > o) t = o = (s + e) / 2;
    const float entry =
        t < 0 ? 1.0f + 1.0f / float(n) : 1.0f - (2.0f / float(n)) * (float(t) + 0.5f);
    const float exit = 1.0f - (2.0f * float(o) / float(n) + 1.0f / float(n));
    m_surfacePoints.emplace_back(entry, exit, 0.0f);
    m_rayFindsSample[size_t(i)] = t >= 0 && o >= 0 && entry - exit > 0.0f;
    if (entry - exit > 0.0f) extent = true;
  }
  m_resultsChanged = false;
  if (extent) {
    ComputeMeasurements();
    return;
  }
  // No ray found the sample: nothing of this cast is known, and the results of an earlier
  // cast are not this one's.
  const float unknown = std::numeric_limits<float>::quiet_NaN();
  m_averageThickness = m_porosity = unknown;
  m_averageGray = m_bandGraySum = m_bandVoxelCount = m_boxGraySum = double(unknown);
}

RayCaster::UnitFactors RayCaster::GetUnitFactors(const std::string& unit) {
  // "??" is how a project without a unit reads back; it counts as no unit.
  if (unit == "nm") return {1e-21, 0.001, 1e-18};
  if (unit == "\xce\xbcm") return {1e-12, 1.0, 1e-12};
  if (unit == "mm") return {0.001, 1000.0, 1e-6};
  if (unit == "cm") return {1.0, 10000.0, 1e-4};
  if (unit == "m") return {1e6, 1e6, 1.0};
  return {1.0, 1.0, 1.0};
}

float RayCaster::PhysicalLength(const glm::vec3& voxel, const glm::vec3& direction) {
  for (int a = 0; a < 3; ++a)
    if (!(voxel[a] > 0.0f) || !std::isfinite(voxel[a])) return glm::length(direction);
  return glm::length(voxel * direction);
}

RayCaster::VoxelSums RayCaster::ClassifyVoxels(const Raster& block, const glm::vec3& lo,
                                               float scale, const ProjectIO::CoordinateFrame& frame,
                                               const glm::vec3& normal,
                                               const QF::CollisionMesh& slab,
                                               const QF::CollisionMesh& box, float averageThickness,
                                               int workers) {
  const glm::ivec3 size = block.GetSize();
  if (size.x <= 0 || size.y <= 0 || size.z <= 0 || block.GetDataSize() == 0) return {};
  const Raster::DataType type = block.GetDataType();
  const uint32_t bytes = Raster::GetBytesPerVoxel(type);
  const float bandLow = 0.125f * averageThickness, bandHigh = 0.875f * averageThickness;
  // Slabs of whole rows, about kSlabVoxels each, fixed by the block alone: the partial sums
  // are added in slab order, so the result does not depend on how many workers ran.
  const int64_t rows = int64_t(size.y) * size.z;
  const int64_t rowsPerSlab = std::max<int64_t>(1, kSlabVoxels / size.x);
  const int slabCount = int((rows + rowsPerSlab - 1) / rowsPerSlab);
  std::vector<VoxelSums> partial(static_cast<size_t>(slabCount));
  auto classifySlab = [&](int index) {
    VoxelSums sums;
    // One row's rays go to the slab mesh together; those that end outside it go to the box
    // mesh together. The sums are added voxel by voxel in row order.
    std::vector<glm::vec3> origins(size_t(size.x)), outside;
    std::vector<QF::CollisionMesh::RayResult> slabHits(size_t(size.x)), boxHits(size_t(size.x));
    std::vector<int> outsideAt(size_t(size.x));  // the ray's place in `outside`, or -1
    outside.reserve(size_t(size.x));
    const int64_t end = std::min(rows, (index + 1) * rowsPerSlab);
    for (int64_t row = index * rowsPerSlab; row < end; ++row) {
      const int y = int(row % size.y), z = int(row / size.y);
      const uint8_t* voxels = static_cast<const uint8_t*>(block.GetScanLinePtr(y, z));
      for (int x = 0; x < size.x; ++x)
        origins[size_t(x)] = frame.ToCustomFrame(lo + glm::vec3(x, y, z) * scale,
                                                 ProjectIO::CoordinateFrame::BottomLeft,
                                                 ProjectIO::CoordinateFrame::Voxels);
      slab.RayCastParallel(origins.data(), origins.size(), normal, slabHits.data());
      outside.clear();
      outsideAt.assign(size_t(size.x), -1);
      for (int x = 0; x < size.x; ++x) {
        const QF::CollisionMesh::RayResult& hit = slabHits[size_t(x)];
        if (hit.hit && hit.count % 2 == 1) continue;
        outsideAt[size_t(x)] = int(outside.size());
        outside.push_back(origins[size_t(x)]);
      }
      box.RayCastParallel(outside.data(), outside.size(), normal, boxHits.data());
      for (int x = 0; x < size.x; ++x) {
        const double v = FirstChannel(voxels + size_t(x) * bytes, type);
        const QF::CollisionMesh::RayResult& hit = slabHits[size_t(x)];
        if (outsideAt[size_t(x)] < 0) {
          sums.boxGraySum += v;
          const float d = hit.nearest;
          if (d >= bandLow && d <= bandHigh) {
            if (v != 0.0) {
              sums.bandGraySum += v;
              sums.solid += 1.0;
            } else {
              sums.pores += 1.0;
            }
          }
          continue;
        }
        const QF::CollisionMesh::RayResult& other = boxHits[size_t(outsideAt[size_t(x)])];
        if (other.hit && other.count % 2 == 1) sums.boxGraySum += v;
      }
    }
    partial[size_t(index)] = sums;
  };
  RunSlabs(slabCount, workers, classifySlab);
  VoxelSums total;
  for (const VoxelSums& sums : partial) {
    total.boxGraySum += sums.boxGraySum;
    total.bandGraySum += sums.bandGraySum;
    total.solid += sums.solid;
    total.pores += sums.pores;
  }
  return total;
}

int RayCaster::GetClassificationWorkers() {
  return int(TaskManager::GetInstance()->GetThreadIds().size()) + 1;
}

void RayCaster::ComputeMeasurements() {
  IVolumeView* project = VolumeViewOf(CurrentProject());
  ProjectIO::Project file;
  if (project) file = project->GetProjectFile();
  const int medianSize = project && !file.IsEmpty() ? int(file.GetMedianFilterSize()) : 0;
  const int h = medianSize / 2;
  int g = int(std::sqrt(double(m_rayProfiles.size())));
  g = std::min<int>(g, int(std::sqrt(double(m_surfacePoints.size()))));

  // An object that is no sheet across the box (a fibre, a nucleus) ends in it or just beside
  // it: rays of the box, or of the margin around it that crossed the volume, find nothing.
  const int kept = m_marginActive ? kMarginRays : 0;
  bool partial = false;
  for (int r = 0; r < g && !partial; ++r)
    for (int c = 0; c < g && !partial; ++c) {
      const size_t i = size_t(r * g + c);
      if (i >= m_rayFindsSample.size() || m_rayFindsSample[i]) continue;
      const bool inBox = r >= kept && r < g - kept && c >= kept && c < g - kept;
      partial = inBox || i >= m_rayCrossesVoxels.size() || m_rayCrossesVoxels[i];
    }

  // 1. Median filter of the entry and exit depths: a sheet's surfaces. Such an object has none
  // across the box, and the filter's window (23 rays a side as projects are made, twice the
  // box and its margin) brought the depths at its rim to its middle: a tube read as thick as
  // its median chord.
  if (h > 0 && !partial) {
    const std::vector<glm::vec3> unfiltered = m_surfacePoints;
    std::vector<float> entries, exits;
    for (int r = h; r < g - h; ++r)
      for (int c = h; c < g - h; ++c) {
        entries.clear();
        exits.clear();
        for (int dr = -h; dr <= h; ++dr)
          for (int dc = -h; dc <= h; ++dc) {
            // A ray that crossed no voxel (beyond the volume's edge) knows nothing of the
            // surfaces: it does not vote, or a box as wide as the volume would lose its rims.
            const size_t i = size_t((r + dr) * g + c + dc);
            if (i < m_rayCrossesVoxels.size() && !m_rayCrossesVoxels[i]) continue;
            // Nor does a ray beside the sample (an object that fills part of the box): its
            // empty depths would wear the object's rim away.
            if (i < m_rayFindsSample.size() && !m_rayFindsSample[i]) continue;
            entries.push_back(unfiltered[i].x);
            exits.push_back(unfiltered[i].y);
          }
        if (entries.empty()) continue;
        if (size_t(r * g + c) < m_rayFindsSample.size() && !m_rayFindsSample[size_t(r * g + c)])
          continue;
        m_surfacePoints[size_t(r * g + c)].x = Median(entries);
        m_surfacePoints[size_t(r * g + c)].y = Median(exits);
      }
  }

  glm::mat4 T = m_transform;
  // 2. The margin rays go, all of them: they were cast for the median filter at the box's
  // rim, and the site is the box the person placed (kept, they widened it by up to a dozen
  // rays a side, over what lies beside it). The kept ones are expressed in the box before
  // enlargement.
  if (m_marginActive) {
    const int c = kMarginRays;
    const glm::mat4 M = glm::inverse(m_preMarginTransform);
    std::vector<glm::vec3> points;
    std::vector<glm::vec2> positions;
    std::vector<std::vector<float>> profiles;
    std::vector<bool> crossing, sampled;
    for (int r = c; r < g - c; ++r)
      for (int col = c; col < g - c; ++col) {
        const size_t i = size_t(r * g + col);
        const glm::vec2 xz = m_rayPositions[i];
        const glm::vec4 P = T * glm::vec4(xz.x, m_surfacePoints[i].x, xz.y, 1.0f);
        const glm::vec4 Q = T * glm::vec4(xz.x, m_surfacePoints[i].y, xz.y, 1.0f);
        const glm::vec4 mp = M * P, mq = M * Q;
        points.emplace_back(mp.y, mq.y, 0.0f);
        positions.emplace_back(mp.x, mp.z);
        profiles.push_back(m_rayProfiles[i]);
        crossing.push_back(i >= m_rayCrossesVoxels.size() || m_rayCrossesVoxels[i]);
        sampled.push_back(i >= m_rayFindsSample.size() || m_rayFindsSample[i]);
      }
    m_surfacePoints = std::move(points);
    m_rayPositions = std::move(positions);
    m_rayProfiles = std::move(profiles);
    m_rayCrossesVoxels = std::move(crossing);
    m_rayFindsSample = std::move(sampled);
    g = std::max(0, g - 2 * c);
    T = m_preMarginTransform;
    m_transform = T;
    m_marginActive = false;
    m_preMarginTransform = glm::mat4(1.0f);
  }
  if (g < 1) return;

  // 3, 4. Top and bottom surfaces and their triangles.
  const int K = g * g;
  std::vector<glm::vec3> top(static_cast<size_t>(K)), bottom(static_cast<size_t>(K));
  for (int i = 0; i < K; ++i) {
    const glm::vec2 xz = m_rayPositions[size_t(i)];
    top[size_t(i)] = glm::vec3(T * glm::vec4(xz.x, m_surfacePoints[size_t(i)].x, xz.y, 1.0f));
    bottom[size_t(i)] = glm::vec3(T * glm::vec4(xz.x, m_surfacePoints[size_t(i)].y, xz.y, 1.0f));
  }
  const std::vector<int32_t> triangles = GridTriangles(g);

  // 5. The mean normal of the top surface (pointing towards the bottom one).
  glm::vec3 sum(0.0f);
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    const glm::vec3 a = top[size_t(triangles[t])], b = top[size_t(triangles[t + 1])],
                    c = top[size_t(triangles[t + 2])];
    const glm::vec3 normal = glm::cross(b - a, c - a);
    const float length = glm::length(normal);
    if (length > 0.0f) sum += normal / length;
  }
  const float sumLength = glm::length(sum);
  m_meanNormal = sumLength > 0.0f ? sum / sumLength : glm::vec3(0.0f, -1.0f, 0.0f);
  // A sheet crosses the whole box, and its surfaces' mean normal gives its thickness. An
  // object that fills only part of the box (a nucleus) has no such surfaces: beside it the
  // rays find nothing, and the meshes' steps from the object's rim to the box's face would
  // tilt the normal and catch the casts. There each ray that finds it measures along itself.
  const glm::vec3 down = -glm::vec3(T[1]);
  if (partial && glm::length(down) > 0.0f) m_meanNormal = glm::normalize(down);

  // 6. Thickness along the mean normal, from each top vertex to the bottom surface.
  {
    QF::CollisionMesh bottomMesh;
    std::vector<float> vertices;
    for (const glm::vec3& v : bottom) vertices.insert(vertices.end(), {v.x, v.y, v.z});
    std::vector<int32_t> indices = triangles;
    bottomMesh.Build(vertices, indices);
    double total = 0.0;
    int hits = 0;
    float maximum = 0.0f;
    std::vector<float> lengths;
    for (int i = 0; i < K; ++i) {
      float d = 0.0f;
      // A ray whose profile never reached the level (beside an object that fills only part
      // of the box) holds no sample: its zero length is not the sample's thickness.
      const bool sampled = size_t(i) >= m_rayFindsSample.size() || m_rayFindsSample[size_t(i)];
      const bool found =
          partial ? sampled && m_surfacePoints[size_t(i)].x > m_surfacePoints[size_t(i)].y
                  : sampled && bottomMesh.RayCastDistance(top[size_t(i)], m_meanNormal, d);
      if (partial && found) d = glm::distance(top[size_t(i)], bottom[size_t(i)]);
      if (found) {
        m_surfacePoints[size_t(i)].y = d;
        total += d;
        ++hits;
        maximum = std::max(maximum, d);
        lengths.push_back(d);
      } else {
        m_surfacePoints[size_t(i)].z = -1.0f;
      }
    }
    m_averageThickness = hits ? float(total / hits) : std::numeric_limits<float>::quiet_NaN();
    if (partial && hits > 0) m_averageThickness = ThicknessThroughTheMiddle(lengths);
    for (glm::vec3& p : m_surfacePoints)
      if (p.y > 0.0f && maximum > 0.0f && p.z >= 0.0f) p.z = p.y / maximum;
  }
  // The box stands in the volume's object space, where a unit is one voxel along each axis:
  // the thickness there counts voxels along the normal. The result is the same length in the
  // project's unit, each axis at its own voxel size (a stack's z step is often four times
  // its pixel size, so a length down the stack would otherwise read a quarter of itself).
  const float objectThickness = m_averageThickness;
  if (project && !file.IsEmpty())
    m_averageThickness *= PhysicalLength(file.GetVoxelSize(), m_meanNormal);
  if (!project || file.IsEmpty()) return;

  // 7. The box between the thresholds.
  const float Y = 1.0f - 2.0f * m_startThreshold, Z = 1.0f - 2.0f * m_endThreshold;
  const glm::vec3 local[8] = {{-1, Y, -1}, {1, Y, -1}, {-1, Y, 1}, {1, Y, 1},
                              {-1, Z, -1}, {1, Z, -1}, {-1, Z, 1}, {1, Z, 1}};
  glm::vec3 corners[8];
  glm::vec3 cmin(std::numeric_limits<float>::max()), cmax(-std::numeric_limits<float>::max());
  for (int i = 0; i < 8; ++i) {
    corners[i] = glm::vec3(T * glm::vec4(local[i], 1.0f));
    cmin = glm::min(cmin, corners[i]);
    cmax = glm::max(cmax, corners[i]);
  }

  // 8. The voxel block, one level coarser per halving while it is too large.
  const glm::vec3 voxelSize = file.GetVoxelSize();
  // The box stands in the volume's object space: voxels about the volume's centre. Read as
  // micrometres about it, a stack of voxels other than 1 um classified a block beside the box
  // (outside the volume: zeros, a porosity of 1 for a solid tube).
  ProjectIO::CoordinateFrame F(voxelSize, project->GetStackSize() / voxelSize);
  F.SetUnits(ProjectIO::CoordinateFrame::Voxels);
  const glm::vec3 lo = glm::floor(F.FromCustomFrame(cmin, ProjectIO::CoordinateFrame::BottomLeft,
                                                    ProjectIO::CoordinateFrame::Voxels));
  const glm::vec3 hi = glm::ceil(F.FromCustomFrame(cmax, ProjectIO::CoordinateFrame::BottomLeft,
                                                   ProjectIO::CoordinateFrame::Voxels));
  glm::vec3 size = hi - lo;
  const Raster::DataType rasterType =
      ProjectIO::DataTypeAndChannelToRasterType(file.GetDataType(), file.GetChannelCount());
  const double bytes = Raster::GetBytesPerVoxel(rasterType);
  const int height = file.GetPyramidHeight();
  int i = 1;
  while (double(size.x) * size.y * size.z * bytes > kMaxBlockBytes && i <= height) {
    size /= 2.0f;
    ++i;
  }
  const int level = i - 1;
  const float scale = std::ldexp(1.0f, level);
  const glm::vec3 offset = glm::trunc(lo / scale);
  const glm::vec3 blockSize = glm::trunc(hi / scale) - offset;

  // 9. The entry face's area in square metres.
  const UnitFactors factors = GetUnitFactors(file.GetVoxelUnit());
  m_siteArea = float(double(glm::length(corners[1] - corners[0])) *
                     double(glm::length(corners[2] - corners[0])) * factors.area);

  // 10. The inside-test meshes.
  QF::CollisionMesh boxMesh, slabMesh;
  {
    std::vector<float> vertices;
    for (const glm::vec3& c : corners) vertices.insert(vertices.end(), {c.x, c.y, c.z});
    std::vector<int32_t> indices = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 0, 1, 4, 5, 4, 1,
                                    2, 3, 6, 7, 6, 3, 0, 2, 4, 6, 4, 2, 1, 3, 5, 7, 5, 3};
    boxMesh.Build(vertices, indices);
  }
  {
    std::vector<float> vertices;
    for (const glm::vec3& v : top) vertices.insert(vertices.end(), {v.x, v.y, v.z});
    for (const glm::vec3& v : bottom) vertices.insert(vertices.end(), {v.x, v.y, v.z});
    std::vector<int32_t> indices = triangles;
    for (int32_t index : triangles) indices.push_back(index + K);
    auto index = [g](int r, int c) { return r * g + c; };
    for (int column : {0, g - 1})
      for (int r = 0; r < g; ++r) {
        const int u = index(r, column);
        if (r < g - 1) indices.insert(indices.end(), {u, u + K, u + g + K});
        if (r > 0) indices.insert(indices.end(), {u + K, u, u - g});
      }
    for (int row : {0, g - 1})
      for (int c = 0; c < g; ++c) {
        const int u = index(row, c);
        if (c < g - 1) indices.insert(indices.end(), {u, u + K, u + K + 1});
        if (c > 0) indices.insert(indices.end(), {u + K, u, u - 1});
      }
    slabMesh.Build(vertices, indices);
  }

  // 11, 12. Classification and results.
  Raster block = GetCustomBlock(file, 0, height - level, offset, blockSize, true);
  const VoxelSums sums = ClassifyVoxels(block, lo, scale, F, m_meanNormal, slabMesh, boxMesh,
                                        objectThickness, GetClassificationWorkers());
  m_boxGraySum = sums.boxGraySum * std::pow(8.0, level);
  m_bandVoxelCount = sums.solid + sums.pores;
  m_bandGraySum = sums.bandGraySum;
  m_averageGray = m_bandGraySum / m_bandVoxelCount;
  m_porosity = float(sums.pores / m_bandVoxelCount);
}
