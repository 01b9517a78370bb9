/* `ServerInfo`: one multi-user server, as discovery, the room directory and lists carry it.
 * The client and server classes that use it are in multiplayer.i, after the containers.
 */

%{
#include "multiplayer/multiplayerclient.h"
%}

%include <stdint.i>

struct ServerInfo {
  ServerInfo();
  uint32_t address;
  std::string accessCode;
  std::string name;
  std::string region;
  std::string procHash;
  int32_t userCount;
  double pingTime;
};
