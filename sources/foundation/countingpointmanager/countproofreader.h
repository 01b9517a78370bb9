// CountProofreader: checks a manual count of points by sampling.
//
// The counted box (two corners set before `SetupRegions`) is cut into a grid of equal
// regions that each hold at most 100 of the counted points (a point on a boundary counts in
// every region it touches). The user visits every step-th region, corrects the points there
// while the time spent per region is measured, and the corrected per-region counts are
// extrapolated to a predicted total with a margin:
//   mean, SD over the sampled regions (population form, dividing by their number m);
//   margin = sqrt((N - n) / (N - 1)) * SD / sqrt(n) * z, z = 1.96 below 30 visited regions and
//   4.3 from 30 on; 0 for fewer than two regions.
// A finished session is kept as a `ProofSession`, stored by the counting-point manager under
// the experiment's "proofSession" record (layout in foundation/qfserialisationtypes.h).
//
// Bounds: the grid is refined at most to 64 regions per axis (a warning names the cluster of
// points no grid separates); a box without volume proofs 0 %; statistics without a sample
// are 0; a count missing for a region reads 0; `GetCoverageForStep` never throws.
// Thread safety: none; the frame thread.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"

class BaseProject;
class GeometryRenderer;
class RoomManager;

// The stored result of a count-proofreading session. A fresh session is all zeros.
struct ProofSession {
  int32_t visitedRegionCount = 0;
  int32_t regionCount = 0;
  int32_t falseNegatives = 0;  // additions
  int32_t falsePositives = 0;  // deletions
  int32_t currentRegion = 0;
  int32_t samplingStep = 0;
  int32_t originalCount = 0;
  int32_t finalCount = 0;
  float totalCountPredicted = 0.0f;
  float totalTimeToProof = 0.0f;
  float percentOfVolumeProofed = 0.0f;
  float sampleMean = 0.0f;
  float sampleStandardDeviation = 0.0f;
  float samplingError = 0.0f;
  glm::vec3 regionSize{0.0f};
  glm::vec3 lowerCorner{0.0f};
  glm::vec3 upperCorner{0.0f};
  std::vector<int32_t> visitedRegions;
  std::vector<glm::vec3> regionOrigins;
  std::map<int32_t, float> timePerRegion;
  std::map<int32_t, int32_t> countPerRegion;

  bool operator==(const ProofSession&) const = default;
};

class CountProofreader {
 public:
  struct RegionStatistics {
    float mean = 0.0f;
    float standardDeviation = 0.0f;
    float margin = 0.0f;
  };
  // Regions hold at most this many points; the grid stops refining at kMaxDivisions per axis.
  static constexpr int kMaxRegionPoints = 100;
  static constexpr int kMaxDivisions = 64;
  // From this many points `SetupRegions` tries several divisions at once.
  static constexpr size_t kConcurrentSetupPoints = 100000;

  // Seeds the C library's random generator with the time (the first region of a step).
  CountProofreader();
  CountProofreader(const CountProofreader&) = delete;
  CountProofreader& operator=(const CountProofreader&) = delete;

  // Keeps the accessor and loads the last session; an absent or unreadable record gives a
  // fresh session (the latter with a warning).
  void InjectDB(ProjectIO::DBAccessor db);

  // Clears the working state (regions, coverage, visits, counts, times, corrections);
  // region count, current region, step, percentage, size and corners stay.
  void Reset();
  void SetLowerCorner(const glm::vec3& corner) { m_lowerCorner = corner; }
  void SetUpperCorner(const glm::vec3& corner) { m_upperCorner = corner; }
  glm::vec3 GetLowerCorner() const { return m_lowerCorner; }
  glm::vec3 GetUpperCorner() const { return m_upperCorner; }
  // REQUIRES: the corners are set. Builds the regions for the positions of the counted points.
  void SetupRegions(const std::vector<glm::vec3>& points);
  bool HasRegions() const { return !m_regionOrigins.empty(); }
  int GetSamplingStep() const { return m_samplingStep; }
  void SetSamplingStep(int step) { m_samplingStep = step; }
  // The largest step with a coverage entry; 2 when there is none.
  int GetMaxSamplingStep() const;
  // Percent of the box proofed at `step`: 100 with fewer than two entries; a step without an
  // entry takes the nearest lower step's, else 100.
  float GetCoverageForStep(int step) const;

  void Start();
  // Moves on by the step; false (nothing changed) past the last region.
  bool NextRegion();
  // Moves back by the step unless that would pass region 0.
  void PreviousRegion();
  // A point added (true) or an added point removed again (false) in the current region.
  void RecordAddition(bool add);
  // An original point deleted (true) or restored (false) in the current region.
  void RecordDeletion(bool add);
  // The current region's box, widened by 10 % of the region size on every side when the
  // setting "showProofRegionOvelap" is on; the counted box while there are no regions.
  std::pair<glm::vec3, glm::vec3> GetCurrentRegionBounds() const;
  RegionStatistics ComputeStatistics() const;

  void SaveSession();
  ProofSession GetSession() const { return m_lastSession; }
  void RestoreSession();
  // Forgets the last session and deletes its record.
  void ClearSession();
  void PrintSessionResults(RoomManager* room) const;
  // Per frame while proofreading: times the current region, shows the running statistics,
  // draws the region and narrows the volume's view to it.
  void Update(float seconds, GeometryRenderer* renderer, RoomManager* room, BaseProject* project);

  // Read access for the tool, tests and benchmarks.
  int GetRegionCount() const { return m_regionCount; }
  int GetCurrentRegion() const { return m_currentRegion; }
  int GetVisitedCount() const { return m_visitedCount; }
  int GetOriginalCount() const { return m_originalCount; }
  int GetAdditions() const { return m_additions; }
  int GetDeletions() const { return m_deletions; }
  float GetPercentProofed() const { return m_percentProofed; }
  glm::vec3 GetRegionSize() const { return m_regionSize; }
  const std::vector<glm::vec3>& GetRegionOrigins() const { return m_regionOrigins; }
  const std::map<int32_t, int32_t>& GetCountPerRegion() const { return m_countPerRegion; }
  const std::map<int32_t, float>& GetTimePerRegion() const { return m_timePerRegion; }
  const std::vector<int32_t>& GetVisitedRegions() const { return m_visitedRegions; }

 private:
  float RegionVolume() const { return m_regionSize.x * m_regionSize.y * m_regionSize.z; }
  float BoxVolume() const;
  // v * 100 / box volume, 0 for a box without volume.
  float PercentOfBox(float volume) const;
  int32_t CountOf(int32_t region) const;

  glm::vec3 m_lowerCorner{0.0f};
  glm::vec3 m_upperCorner{0.0f};
  std::vector<glm::vec3> m_regionOrigins;
  std::vector<int32_t> m_visitedRegions;
  std::map<int32_t, float> m_timePerRegion;
  std::map<int32_t, int32_t> m_countPerRegion;
  // The percentage of the box proofed at step s, at [s - 1]: steps 1 .. size.
  std::vector<float> m_coverageByStep;
  int32_t m_originalCount = 0;
  glm::vec3 m_regionSize{0.0f};
  int32_t m_deletions = 0;
  int32_t m_additions = 0;
  int32_t m_regionCount = 0;
  int32_t m_visitedCount = 0;
  int32_t m_currentRegion = 0;
  int32_t m_samplingStep = 1;
  float m_percentProofed = 0.0f;
  ProjectIO::DBAccessor m_db;
  ProofSession m_lastSession;
};
