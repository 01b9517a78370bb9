// The ROI store of a loaded project. So far only the name of its region record exists: the
// record itself is the project database's, which stores regions.
#pragma once

#include "projectfileio/dbaccessor.h"

class ROIManager {
 public:
  // A region's id and bounding box.
  using RoiMeta = ProjectIO::RoiMeta;
};
