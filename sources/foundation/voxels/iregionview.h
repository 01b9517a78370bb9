// IRegionView: what the data floor reads of a project's region of interest.
//
// The region box belongs to its project's region store (`ROIManager`, an annotation store
// above the data floor), which implements this interface; a unit handed the store
// (IProjectView::GetROIManager) reads the box through `RegionViewOf`, which answers null for a
// null store.
// Thread safety: as the store's own getters (the frame thread).
#pragma once

#include <glm/glm.hpp>

class ROIManager;

class IRegionView {
 public:
  virtual ~IRegionView() = default;
  // The box's corners in project object space; both zero when there is no box.
  virtual glm::vec3 GetMin() const = 0;
  virtual glm::vec3 GetMax() const = 0;
  // Whether the box is shown.
  virtual bool GetShowRoi() const = 0;
};

IRegionView* RegionViewOf(ROIManager* roi);
