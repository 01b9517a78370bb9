// MaskStatsCalculator: per-label statistics of a project's painted masks.
//
// For every 16-bit label of the mask octree met in the measured box (the whole volume or the
// bounding box of one stored region), it counts the voxels, sums their volume and position
// (the centroid, relative to the box centre) and, per image channel, the minimum, maximum,
// sum, running mean and running sum of squared deviations (Welford) of the voxels under the
// label. Voxels without a label count under label 0. The results go to a CSV table.
//
// A calculator measures once: `Calculate` refuses a second run. It keeps a shared handle on
// the project; copies copy the results and share the project.
// Thread safety: `Calculate` and `ExportResultsToCSV` run on the caller's thread (one at a
// time); `Stop` and the three getters may be called from any thread while `Calculate` runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "projectfileio/projectimplinterface.h"

// One label's figures. Channel 1..4 are R, G, B, A.
struct MaskStat {
  int maskId = 0;
  uint64_t voxelCount = 0;
  double voxelVolumes = 0;
  double minR = 0, maxR = 0, sumR = 0, meanR = 0, sumSqrsR = 0, varianceR = 0;
  double minG = 0, maxG = 0, sumG = 0, meanG = 0, sumSqrsG = 0, varianceG = 0;
  double minB = 0, maxB = 0, sumB = 0, meanB = 0, sumSqrsB = 0, varianceB = 0;
  double minA = 0, maxA = 0, sumA = 0, meanA = 0, sumSqrsA = 0, varianceA = 0;
  double centroidX = 0, centroidY = 0, centroidZ = 0;
  int numChannels = 0;
  glm::dvec3 voxelPositionsFromCenterSum{0.0};
};

class MaskStatsCalculator {
 public:
  // 0 not started, 1 running, 2 finished, 3 stop requested.
  using MaskStatsStatus = int;

  explicit MaskStatsCalculator(ProjectIO::Project project);
  MaskStatsCalculator(const MaskStatsCalculator& other);
  MaskStatsCalculator(MaskStatsCalculator&& other) noexcept;
  MaskStatsCalculator& operator=(const MaskStatsCalculator& other);
  MaskStatsCalculator& operator=(MaskStatsCalculator&& other) noexcept;
  ~MaskStatsCalculator();

  // Measures the whole volume, or the box of region `roiIndex` of `experiment`. True when
  // every voxel of the box was visited; false for a second call (status not 0), after
  // `Stop` (status stays 3), for a region the experiment does not store, for an unsupported
  // data type or an incomplete visit.
  bool Calculate(const std::string& experiment, bool wholeVolume, int roiIndex = 0);
  // Writes the table to `path` (records sorted by label first). The file is written beside
  // the target under a temporary name and renamed over it only when complete: false, and
  // the target unchanged, when it cannot be written. No records: an empty file, true.
  bool ExportResultsToCSV(const std::string& path);
  void Stop();
  MaskStatsStatus GetMaskStatisticsStatus() const { return m_status.load(); }
  uint64_t GetNumVoxelsProcessed() const { return m_numVoxelsProcessed.load(); }
  uint64_t GetTotalVoxelCount() const { return m_totalVoxelCount; }
  const std::vector<MaskStat>& GetStats() const { return m_stats; }

 private:
  ProjectIO::Project m_project;
  std::atomic<MaskStatsStatus> m_status{0};
  std::atomic<uint64_t> m_numVoxelsProcessed{0};
  uint64_t m_totalVoxelCount = 0;
  std::vector<MaskStat> m_stats;
};
