/* `PrivateRoomInfo`: a scheduled private room, as lists carry it. The relay itself is in
 * roomdirectory.i, after the containers its answers are.
 */

%{
#include "multiplayer/serversecretaryrelay.h"
%}

%include <stdint.i>

struct PrivateRoomInfo {
  PrivateRoomInfo();
  int32_t year;
  int32_t month;
  int32_t day;
  int32_t hour;
  int32_t minute;
  double duration;
  std::string accessCode;
};
