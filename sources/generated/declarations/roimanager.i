/* A region's id and bounding box, as lists carry it. */

%{
#include "foundation/roimanager/roimanager.h"
%}

OV_NESTED_NAME(ROIManager, RoiMeta)
%nodefaultctor ROIManager;
%nodefaultdtor ROIManager;
class ROIManager {
 public:
  struct RoiMeta {
    RoiMeta();
  };
};
