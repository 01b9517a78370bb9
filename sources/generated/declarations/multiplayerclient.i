/* A multi-user server, as lists carry it. */

%{
#include "multiplayer/multiplayerclient.h"
%}

struct ServerInfo {
  ServerInfo();
};
