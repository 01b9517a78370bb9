#include "serve.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "commands.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/serversecretaryrelay.h"
#include "ovapplication.h"
#include "reports.h"

namespace OrvantaHost {

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int) {
  g_stop = 1;
}

// A participant's name as it chose it, but for control characters (a name is anyone's to
// send: it must not start lines of its own or move the terminal's cursor).
std::string Printable(const std::string& name) {
  std::string shown = name;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

void PrintClients(const std::vector<MultiplayerServer::ClientInfo>& clients) {
  for (const MultiplayerServer::ClientInfo& info : clients)
    std::printf("%u.%u.%u.%u:%d \t loss: %d%% \t %s\n", info.ip >> 24, (info.ip >> 16) & 0xFFu,
                (info.ip >> 8) & 0xFFu, info.ip & 0xFFu, info.port, info.loss,
                Printable(info.name).c_str());
  std::fflush(stdout);
}

}  // namespace

int RunServe(const Invocation& call) {
  const std::vector<std::string>& args = call.operands;
  // The shipped defaults are in the data archive.
  [[maybe_unused]] static const bool mounted = ovApplication::MountDataArchive().Valid();
  ConfigManager::LoadConfig();

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  MultiplayerServer server;
  // The room's access code: what people join it by (`orvanta send 6 CODE`), answered to the
  // engines of this machine and network that ask for it.
  const std::string code = ServerSecretaryRelay::GenerateAccessCode();
  if (code.empty()) return Fail("serve", "no access code could be drawn");
  server.SetAccessCode(code);
  std::atomic<bool> changed{false};
  server.SetClientTableCallback([&changed] { changed.store(true); });
  bool running = false;
  {
    HeldReports held;
    running = args.empty() ? server.Run() : server.Run(args[0]);
    if (!running) {
      const std::string why = held.FirstReport();
      held.Discard();
      return Fail("serve", why.empty() ? "the server could not start" : why);
    }
  }
  std::printf("Running server: %s\nAccess code: %s\n", server.GetServerName().c_str(),
              code.c_str());
  std::fflush(stdout);
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (changed.exchange(false)) PrintClients(server.GetClientInfo());
  }
  server.Stop();
  return 0;
}

}  // namespace OrvantaHost
