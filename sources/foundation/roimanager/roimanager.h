// The ROI store of a loaded project. So far the name of its region record (the record itself
// is the project database's, which stores regions) and the region that surface meshes are
// built in.
// Thread safety: none; the frame thread.
#pragma once

#include <optional>

#include "foundation/voxels/box.h"
#include "projectfileio/dbaccessor.h"

class ROIManager {
 public:
  // A region's id and bounding box.
  using RoiMeta = ProjectIO::RoiMeta;

  // The region of interest in normalised volume coordinates [0,1]^3; the whole volume
  // (0, 0, 0)-(1, 1, 1) while no region is set.
  Box GetNormalizedRoiForMarchingCubes() const {
    return m_region.value_or(Box{glm::vec3(0.0f), glm::vec3(1.0f)});
  }
  // Sets (or, with no value, clears) the region, normalised.
  void SetNormalizedRoi(std::optional<Box> region) { m_region = region; }

 private:
  std::optional<Box> m_region;
};
