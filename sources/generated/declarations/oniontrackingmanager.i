/* One onion-tracking series, as the series map carries it. */

%{
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
%}

%nodefaultctor OnionTrackingManager;
%nodefaultdtor OnionTrackingManager;
class OnionTrackingManager {
 public:
  struct OnionPointSeries {
    OnionPointSeries();
  };
};
