/*
 * Splits a box of counting points into regions, walks a proofreader through every n-th one, and
 * estimates the whole count from the regions visited. SetupRegions fills the region list that
 * Start, NextRegion and PreviousRegion step through, while Update adds viewing time to the current
 * region and the Record methods correct its count. ComputeStatistics turns those per-region times
 * and counts into a mean, a deviation and a margin. SaveSession copies the live state into
 * m_lastSession and clears it, and RestoreSession copies it back. SetupRegions has to run before
 * Start, since positions are indices into m_regionOrigins.
 */
#include "foundation/countingpointmanager/countproofreader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <future>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countregions.h"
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

// CountingPointManager spells out this same key when it reads the session for its exports and
// deletes it after an import, so the two spellings have to change together.
constexpr char kSessionKey[] = "proofSession";

}  // namespace

// Seeds the process-wide rand() that Start draws from, so the first region varies between runs.
CountProofreader::CountProofreader() {
  srand(unsigned(time(nullptr)));
}

// The old session is dropped before the lookup, so a database without a stored one leaves a blank
// session and not that of the previous database.
void CountProofreader::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  m_lastSession = ProofSession();
  std::string bytes;
  if (!m_db.Get(m_db.ExperimentKey(kSessionKey), bytes)) return;
  try {
    QFSerialisation::Read(QF::FileHandle(new QF::MemoryFileNoCopy(bytes.data(), bytes.size()), {}),
                          m_lastSession);
  } catch (const std::exception& error) {
    // The read may have filled some fields before it threw; a blank session replaces the half-read
    // one.
    m_lastSession = ProofSession();
    PrintFunc(1, "The stored proofreading session cannot be read (%s); a new one starts.",
              error.what());
  }
}

// With the origins gone, Update returns at once and GetCurrentRegionBounds answers with the whole
// box. The corners, region size, sampling step and current region keep their values.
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

// The corners may come in either order along an axis, hence the absolute value.
float CountProofreader::BoxVolume() const {
  const glm::vec3 d = m_upperCorner - m_lowerCorner;
  return std::fabs(d.x * d.y * d.z);
}

// A flat or unset box has no volume and gives 0 percent instead of a division by zero.
float CountProofreader::PercentOfBox(float volume) const {
  const float box = BoxVolume();
  return box > 0.0f ? volume * 100.0f / box : 0.0f;
}

// Expects an empty region list, as Reset leaves it, because the small case appends to it. A set
// within kMaxRegionPoints becomes one region covering the box, with full coverage at its only
// step. A larger set is divided ever more finely until no region holds too many points or
// kMaxDivisions is reached.
void CountProofreader::SetupRegions(const std::vector<glm::vec3>& points) {
  m_originalCount = int32_t(points.size());
  const glm::vec3 e = glm::abs(m_lowerCorner - m_upperCorner);
  if (points.size() <= size_t(kMaxRegionPoints)) {
    m_regionOrigins.push_back(m_lowerCorner);
    m_regionSize = e;
    m_regionCount = 1;
    m_countPerRegion[0] = m_originalCount;
    m_timePerRegion[0] = 0.0f;
    m_coverageByStep.assign(1, 100.0f);
    return;
  }
  // The search starts at the smallest k whose k*k*k regions could hold the points if they were
  // spread evenly; fewer would have to overfill some region. A quotient of 30 has a cube root of
  // about 3.1, so k starts at 4.
  int k = int(std::ceil(std::cbrt(double(points.size() / size_t(kMaxRegionPoints)))));
  k = std::clamp(k, 1, kMaxDivisions);
  CountRegions::Division division;
  // The first division that keeps every region within the bound wins. A large set tries a
  // few divisions at once, each on its own thread; the result is the same as trying them in
  // turn.
  const int width = points.size() >= kConcurrentSetupPoints
                        ? int(std::clamp(Platform::UsableProcessorCount(), 1u, 4u))
                        : 1;
  for (bool found = false; !found;) {
    // The batch is cut so that k + j never passes kMaxDivisions. With k = 5 and a width of 4,
    // divisions 5, 6, 7 and 8 are tried together.
    const int batch = std::min(width, kMaxDivisions - k + 1);  // the last one always fits
    std::vector<std::future<CountRegions::Division>> others;
    for (int j = 1; j < batch; ++j)
      others.push_back(std::async(std::launch::async, CountRegions::Divide, k + j, m_lowerCorner,
                                  m_upperCorner, std::cref(points), kMaxRegionPoints,
                                  k + j >= kMaxDivisions));
    // The current thread takes k itself, and every future is collected before the results are
    // looked at, so no worker still reads points by reference after this pass.
    std::vector<CountRegions::Division> tried(static_cast<size_t>(batch));
    tried[0] = CountRegions::Divide(k, m_lowerCorner, m_upperCorner, points, kMaxRegionPoints,
                                    k >= kMaxDivisions);
    for (int j = 1; j < batch; ++j) tried[size_t(j)] = others[size_t(j - 1)].get();
    // Scanning upwards keeps the smallest division that fits, whichever thread finished first. If
    // 5 and 6 are refused while 7 and 8 fit, 7 wins; if all four are refused, the next pass starts
    // at 9.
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
  // At the finest division the bound may be exceeded, for instance by many points at one spot. The
  // regions are used all the same and the fullest one is reported.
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
  // The visited count is read here, not reset, so a count left from an earlier walk would show up
  // in the percentage.
  m_percentProofed = PercentOfBox(float(m_visitedCount) * RegionVolume());
  const int n = m_regionCount;
  m_coverageByStep.clear();
  m_coverageByStep.reserve(size_t(std::max(n - 2, 0)));
  // Entry s - 1 holds the share of the box seen at step s, for steps 1 to n - 2. With 10 equal
  // regions filling the box, step 3 visits at most ceil(10 / 3) = 4 of them, which is 40 percent.
  // Two regions or fewer leave the table empty.
  for (int s = 1; s < n - 1; ++s)
    m_coverageByStep.push_back(PercentOfBox(std::ceil(float(n) / float(s)) * RegionVolume()));
}

// The table has one entry per step from 1, so its size is the largest step; an empty table answers
// 2.
int CountProofreader::GetMaxSamplingStep() const {
  return m_coverageByStep.empty() ? 2 : int(m_coverageByStep.size());
}

// Steps count from 1 and the table from 0. A step beyond the table takes its last entry, and a
// table of fewer than two entries means full coverage.
float CountProofreader::GetCoverageForStep(int step) const {
  if (m_coverageByStep.size() < 2 || step < 1) return 100.0f;
  return m_coverageByStep[std::min(size_t(step), m_coverageByStep.size()) - 1];
}

void CountProofreader::Start() {
  // Step 1 visits every region and starts at the first; it is handled apart because the modulo
  // would otherwise divide by zero.
  m_currentRegion = m_samplingStep == 1 ? 0 : rand() % (m_samplingStep - 1);
  m_visitedRegions.push_back(m_currentRegion);
  m_visitedCount = 1;
  m_percentProofed = PercentOfBox(RegionVolume());
}

// Returns false, leaving the position alone, once the next step would pass the last region. From
// region 2 with step 5 and 14 regions the walk goes 2, 7, 12 and then stops, as 17 is out of
// range.
bool CountProofreader::NextRegion() {
  const int64_t candidate = int64_t(m_currentRegion) + m_samplingStep;
  if (candidate >= int64_t(m_regionOrigins.size()) || candidate < 0) return false;
  m_currentRegion = int32_t(candidate);
  // After PreviousRegion the walk crosses regions it has already seen. They are entered again but
  // not counted twice, which keeps m_visitedCount equal to the number of distinct regions.
  if (std::find(m_visitedRegions.begin(), m_visitedRegions.end(), m_currentRegion) !=
      m_visitedRegions.end())
    return true;
  m_visitedRegions.push_back(m_currentRegion);
  ++m_visitedCount;
  m_percentProofed = PercentOfBox(RegionVolume() * float(m_visitedCount));
  return true;
}

// Stays where it is when a step back would fall before region 0. Visited regions and the
// percentage are untouched.
void CountProofreader::PreviousRegion() {
  const int64_t candidate = int64_t(m_currentRegion) - m_samplingStep;
  if (candidate >= 0) m_currentRegion = int32_t(candidate);
}

// Passing false takes back an earlier addition, in both the session total and the current region's
// count.
void CountProofreader::RecordAddition(bool add) {
  m_additions += add ? 1 : -1;
  m_countPerRegion[m_currentRegion] += add ? 1 : -1;
}

// Here add means that a deletion is recorded, so the region's count moves the opposite way to
// m_deletions; false undoes one.
void CountProofreader::RecordDeletion(bool add) {
  m_deletions += add ? 1 : -1;
  m_countPerRegion[m_currentRegion] += add ? -1 : 1;
}

std::pair<glm::vec3, glm::vec3> CountProofreader::GetCurrentRegionBounds() const {
  if (m_currentRegion < 0 || size_t(m_currentRegion) >= m_regionOrigins.size())
    return {m_lowerCorner, m_upperCorner};
  glm::vec3 lower = m_regionOrigins[size_t(m_currentRegion)];
  glm::vec3 upper = lower + m_regionSize;
  // The overlap adds a tenth of the region on each side: a region from 200 to 300 becomes 190 to
  // 310. Update widens its view by the same rule, so both places must agree.
  if (ConfigManager::GetBoolVariable("showProofRegionOvelap")) {
    lower -= 0.1f * m_regionSize;
    upper += 0.1f * m_regionSize;
  }
  return {lower, upper};
}

// Uses find because operator[] would insert an entry, which a const method cannot do.
int32_t CountProofreader::CountOf(int32_t region) const {
  const auto it = m_countPerRegion.find(region);
  return it == m_countPerRegion.end() ? 0 : it->second;
}

// Takes the per-region counts as a sample of the whole. The deviation divides by the sample size
// itself, not by one less. With no region timed and no current entry, the result stays at its
// defaults.
CountProofreader::RegionStatistics CountProofreader::ComputeStatistics() const {
  std::vector<int32_t> values;
  // SetupRegions gives every region a time of 0, so a positive time marks one that was worked on.
  // The current region counts even before its first Update.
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
    // The finite population factor shrinks the margin as more regions are seen, reaching 0 when
    // all are. With 101 regions, 25 visited and a deviation of 10, it is sqrt(76 / 100), about
    // 0.87, and the margin is 0.87 * (10 / 5) * 4.3, about 7.5 points per region.
    const float finite = std::sqrt(float(regions - n) / float(regions - 1));
    // Few samples give a less certain mean, so they take the wider factor.
    const double z = n < 30 ? 4.3 : 1.96;
    stats.margin = float(finite * (double(stats.standardDeviation) / std::sqrt(double(n))) * z);
  }
  return stats;
}

// The statistics come first and Reset last, because Reset clears the maps and counters that
// everything between reads.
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
  // An original count of 1000 with 20 additions and 5 deletions ends at 1015. The prediction below
  // instead scales the sample mean to all regions: 50 regions at a mean of 12.5 give 625.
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

// Copies from m_lastSession and leaves it intact, so it can be restored again. The coverage table
// is not part of a session and stays empty until SetupRegions builds it.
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

// Clears both copies; if only the one in memory went, the next InjectDB would load the stored
// session again.
void CountProofreader::ClearSession() {
  m_lastSession = ProofSession();
  m_db.DeleteExperimentKey(kSessionKey);
}

// Reads m_lastSession and not the live counters, which SaveSession has already reset by the time
// its results can be shown.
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
  // The time has to be added before the statistics are computed, since it is also what marks a
  // region as part of the sample.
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
    // The twelve edges of the region's box, built from its origin o and the opposite corner o + s.
    // The first six are drawn green: the four of the lower z face and two of those rising from it.
    // The other six are red.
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

  // The text and the outline appear in any state; only the narrowing of the volume view below
  // depends on this one.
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
  // Holding the locked pointer keeps the renderer alive until the end of this call.
  std::shared_ptr<DenseVoxelRenderer> dvr = volume->GetDVR().lock();
  if (transformation && dvr) {
    const Box box = transformation->GetBoundingBox();
    const glm::vec3 extent = box.max - box.min;
    // The octree takes the corners as they are, while this box is given as fractions of the
    // bounding box. In a box from 0 to 400, a region from 100 to 200 becomes 0.25 to 0.5.
    dvr->SetROIBox((lower - box.min) / extent, (upper - box.min) / extent, false);
  }
}
