// `orvanta send TYPE [TEXT]`: connects to this user's running engine (trying for 10 s while
// none listens), sends the command TYPE with TEXT and its terminator, prints every reply on a
// line of its own and exits 0 after the closing reply. Without an engine it prints
// "orvanta send: No running Orvanta engine." on stderr (stdout carries only replies) and exits
// 1; a connection that the engine closes in the middle says so and exits 1 as well.
#include "send.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands.h"
#include "ipc/ipcaddress.h"
#include "ipc/nngdialer.h"

namespace OrvantaHost {

namespace {

constexpr auto kConnectFor = std::chrono::seconds(10);

// Whether a socket listens at the engine's address, from the kernel's table of local sockets
// (a socket file left by an engine that was killed has no listener). The table is read rather
// than the socket tried: a connection closed before nng's handshake would leave this nng's
// listener accepting no one again.
bool EngineListens() {
  const std::string path = IPC::GetSocketPath();
  if (path.empty()) return false;
  std::ifstream table("/proc/net/unix");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string number, references, protocol, flags, type, state, inode, name;
    if (!(fields >> number >> references >> protocol >> flags >> type >> state >> inode >> name))
      continue;
    // __SO_ACCEPTCON: a listening socket.
    if (name == path && (std::strtoul(flags.c_str(), nullptr, 16) & 0x10000) != 0) return true;
  }
  return false;
}

}  // namespace

int RunSend(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  char* end = nullptr;
  const long type = std::strtol(args[0].c_str(), &end, 10);
  if (end == args[0].c_str() || *end != '\0' || type < 0 || type > 0x7fffffffL) {
    std::fprintf(stderr, "orvanta send: TYPE must be a whole number, not '%s'\n", args[0].c_str());
    return 2;
  }
  NNGDialer dialer;
  const auto until = std::chrono::steady_clock::now() + kConnectFor;
  bool connected = false;
  while (!connected) {
    // Only a listening engine is dialed: the dialer's wait hint is for one that is starting.
    if (EngineListens()) connected = dialer.Connect();
    if (connected || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  if (!connected) {
    std::fprintf(stderr, "orvanta send: No running Orvanta engine.\n");
    return 1;
  }
  std::string text = args.size() > 1 ? args[1] : "";
  text.push_back('\0');
  if (dialer.SendMessage(int(type), text) != 0)
    return Fail("send", "the engine closed the connection before its last reply");
  return 0;
}

}  // namespace OrvantaHost
