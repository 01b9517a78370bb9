// Where the local IPC channel lives: one socket per user, never in a folder others can write.
//
// The socket is "Orvanta.ipc" in the user's runtime folder ($XDG_RUNTIME_DIR) when that is
// an absolute folder owned by the user that nobody else may write; otherwise it is in the
// per-user state folder ($XDG_STATE_HOME, else ~/.local/state), made 0700 when it is missing.
// The engine's listener and every dialer derive the same address from the same environment.
// Thread safety: any thread.
#pragma once

#include <string>

namespace IPC {

// The user's private folder for local sockets: the runtime folder when it serves, else the
// state folder (made 0700 when missing); empty when neither does.
std::string GetPrivateFolder();
// The socket's path (the folder is made when needed); empty when no folder can serve.
std::string GetSocketPath();
// "ipc://" followed by the socket's path; empty when there is none.
std::string GetAddress();

}  // namespace IPC
