/* A region's id and bounding box, as lists carry it. */

%{
#include "foundation/roimanager/roimanager.h"
%}

%nodefaultctor ROIManager;
%nodefaultdtor ROIManager;
class ROIManager {
 public:
  struct RoiMeta {
    RoiMeta();
  };
};
