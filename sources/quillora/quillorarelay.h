// QuilloraRelay: the data-sharing relay between rooms and accounts.
//
// So far it keeps the room manager and the authenticator it is given; sharing comes with the
// online services.
// Thread safety: the frame thread.
#pragma once

class RoomManager;
class UserAuthenticator;

class QuilloraRelay {
 public:
  QuilloraRelay() = default;
  QuilloraRelay(const QuilloraRelay&) = delete;
  QuilloraRelay& operator=(const QuilloraRelay&) = delete;
  void SetRoomManager(RoomManager* room) { m_room = room; }
  void SetUserAuthenticator(UserAuthenticator* authenticator) { m_authenticator = authenticator; }

 private:
  RoomManager* m_room = nullptr;
  UserAuthenticator* m_authenticator = nullptr;
};
