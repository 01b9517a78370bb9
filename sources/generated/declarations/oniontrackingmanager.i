/* One onion-tracking series, as the series map carries it. */

%{
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
%}

OV_NESTED_NAME(OnionTrackingManager, OnionPointSeries)
%nodefaultctor OnionTrackingManager;
%nodefaultdtor OnionTrackingManager;
class OnionTrackingManager {
 public:
  struct OnionPointSeries {
    OnionPointSeries();
  };
};
