/* One onion-tracking series, as the series map carries it. */

%{
#include "foundation/oniontrackingmanager/oniontrackingmanager.h"
%}

%rename(OnionTrackingManager_OnionPointSeries) OnionTrackingManager::OnionPointSeries;
%nodefaultctor OnionTrackingManager;
%nodefaultdtor OnionTrackingManager;
class OnionTrackingManager {
 public:
  struct OnionPointSeries {
    OnionPointSeries();
  };
};
