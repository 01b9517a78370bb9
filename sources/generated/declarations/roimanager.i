/* A region's id and bounding box, as lists carry it. */

%{
#include "foundation/roimanager/roimanager.h"
%}

%rename(ROIManager_RoiMeta) ROIManager::RoiMeta;
%nodefaultctor ROIManager;
%nodefaultdtor ROIManager;
class ROIManager {
 public:
  struct RoiMeta {
    RoiMeta();
  };
};
