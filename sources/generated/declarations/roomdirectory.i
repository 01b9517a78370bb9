/* `ServerSecretaryRelay`: the room directory. Every call that reaches the service blocks
 * its caller until the answer (bounded by the service's wait); failures answer false, empty
 * lists or a room named "DNE".
 */

%{
#include "multiplayer/serversecretaryrelay.h"
%}

class ServerSecretaryRelay {
 public:
  ServerSecretaryRelay();
  ~ServerSecretaryRelay();
  static std::vector< ServerInfo > GetServerInfos();
  static ServerInfo FindPrivateRoom(std::string const &accessCode);
  std::vector< PrivateRoomInfo > GetPrivateRooms() const;
  bool SchedulePrivateInstance(PrivateRoomInfo const &info) const;
  static bool DeleteScheduledRoom(std::string const &room);
  std::string GetAccessCode() const;
  static bool checkValidRoomHash(std::string const &roomHash);
};

%extend ServerSecretaryRelay {
  static void DeleteTokenPath() { ServerSecretaryRelay::DeleteTokenPath(); }
}
