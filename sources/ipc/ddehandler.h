// DDEHandler: the links other programs hand the running engine (private-room access codes,
// data-sharing links), checked once per frame.
//
// So far it keeps the two pending texts, empty from library load on, and the frame's checks
// find nothing to do; the service that receives the links comes with the front ends.
// Thread safety: the frame thread.
#pragma once

#include <string>

class Core;

class DDEHandler {
 public:
  explicit DDEHandler(Core*) {}
  DDEHandler(const DDEHandler&) = delete;
  DDEHandler& operator=(const DDEHandler&) = delete;

  // Registers the service.
  void Init() {}
  // Unregisters the service (at the application's release).
  static void Free() {}
  void CheckForPrivateServerLaunch() {}
  void CheckForQuilloraLaunch() {}

  // The data-sharing link and the private-room access code received and not yet acted on.
  static std::string s_pendingDataSharingLink;
  static std::string s_pendingAccessCode;
};
