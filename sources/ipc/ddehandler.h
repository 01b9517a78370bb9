// DDEHandler: the launch requests other programs hand the running engine (private-room access
// codes, data-sharing links), recorded as they arrive and carried out by the frame's checks.
//
// The service is a per-user stream socket, "$XDG_RUNTIME_DIR/Orvanta/dde.sock" (the folder
// 0700, the socket 0600; without a runtime folder the local IPC channel's state folder
// serves in its place), served by one listener thread between `Init` and `Free`. A peer
// whose credentials are not our own user's is closed unread. Each connection carries one
// execute text: at most 255 bytes, ended by the first NUL or the end of the stream, split at
// every colon. Three fields ("prefix::code") make field 2 the pending access code; four or
// more whose field 2 is "quillora" make the whole text the pending data-sharing link, unless
// one is pending already (the later one is dropped). Any other text is ignored.
//
// The pending requests are one copy for the program. Thread safety: the pending state is
// under a mutex, so the checks may run on any thread (the frame thread, or the host's);
// `Init` and `Free` are meant for the application's start and release.
#pragma once

#include <string>

class Core;
class CSharpCallback;

class DDEHandler {
 public:
  explicit DDEHandler(Core* core) : m_core(core) {}
  DDEHandler(const DDEHandler&) = delete;
  DDEHandler& operator=(const DDEHandler&) = delete;

  // Opens the socket and starts the listener. 1 on success; otherwise the failure is shown
  // in a warning box and the box's answer is returned (0 without any private folder, after
  // "DDE Failed to establish connection"). A second call while serving does nothing and
  // answers 1.
  static int Init();
  // True when another engine of this user serves the socket: that engine keeps the local
  // channels and the card database, and a second one goes without them.
  static bool AnotherEngineRuns();
  // True while this process serves the socket (an engine of this process started it).
  static bool IsServing();
  // Stops the listener, closes and unlinks the socket; 1 when a service was running, else 0.
  static int Free();

  // When a room launch is pending: finds the room and joins it, or shows why it cannot;
  // the request is cleared whatever the outcome.
  void CheckForPrivateServerLaunch();
  // When enabled and a link of at least two characters is pending: clears the request and
  // hands the link to the callback (when one is set).
  void CheckForQuilloraLaunch();
  void SetQuilloraLinkCallback(CSharpCallback* callback) { m_linkCallback = callback; }
  void SetQuilloraCheckEnabled(bool enabled) { m_checkEnabled = enabled; }

  // The socket's path for the current environment; empty without a usable private folder.
  static std::string GetSocketPath();
  // Records one execute text as the service does (for the service and for tests).
  static void HandleExecute(const std::string& text);
  // The pending requests, for callers that show them.
  static std::string GetPendingAccessCode();
  static std::string GetPendingDataSharingLink();

 private:
  Core* m_core;
  CSharpCallback* m_linkCallback = nullptr;
  bool m_checkEnabled = false;
};
