/* A scheduled private room, as lists carry it. */

%{
#include "multiplayer/serversecretaryrelay.h"
%}

struct PrivateRoomInfo {
  PrivateRoomInfo();
};
