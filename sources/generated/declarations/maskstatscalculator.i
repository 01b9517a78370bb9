/* `MaskStatsCalculator`: the statistics of every mask label of a project, computed once, with
 * its record `MaskStat`. The record's position sum crosses as a copy (a new `glm::dvec3`
 * that the host frees).
 */

%{
#include "foundation/voxels/maskstatscalculator.h"
%}

%include <stdint.i>

// Held by the host as an opaque value it frees.
namespace glm {
%nodefaultctor dvec3;
struct dvec3 {};
}

OV_FIELD_ANSWERS_COPY(glm::dvec3, voxelPositionsFromCenterSum)

struct MaskStat {
  MaskStat();
  int maskId;
  int64_t voxelCount;
  double voxelVolumes;
  double minR, maxR, sumR, meanR, sumSqrsR, varianceR;
  double minG, maxG, sumG, meanG, sumSqrsG, varianceG;
  double minB, maxB, sumB, meanB, sumSqrsB, varianceB;
  double minA, maxA, sumA, meanA, sumSqrsA, varianceA;
  double centroidX, centroidY, centroidZ;
  int numChannels;
  glm::dvec3 voxelPositionsFromCenterSum;
};

%clear glm::dvec3 *voxelPositionsFromCenterSum;

class MaskStatsCalculator {
 public:
  MaskStatsCalculator(ProjectIO::Project project);

  // The flag is the engine's: true measures the whole volume, false the region's box.
  bool Calculate(std::string const & experiment, bool wholeVolume, int roiIndex = 0);
  bool ExportResultsToCSV(std::string const & path);
  uint64_t GetTotalVoxelCount() const;
  uint64_t GetNumVoxelsProcessed() const;
  int GetMaskStatisticsStatus() const;
  void Stop();
};
