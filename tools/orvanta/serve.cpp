#include "serve.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerserver.h"
#include "ovapplication.h"
#include "reports.h"

namespace OrvantaHost {

namespace {

volatile sig_atomic_t g_stop = 0;

void OnStopSignal(int) {
  g_stop = 1;
}

void PrintClients(const std::vector<MultiplayerServer::ClientInfo>& clients) {
  for (const MultiplayerServer::ClientInfo& info : clients)
    std::printf("%u.%u.%u.%u:%d \t loss: %d%% \t %s\n", info.ip >> 24, (info.ip >> 16) & 0xFFu,
                (info.ip >> 8) & 0xFFu, info.ip & 0xFFu, info.port, info.loss, info.name.c_str());
  std::fflush(stdout);
}

}  // namespace

int RunServe(const std::vector<std::string>& args) {
  if (args.size() > 1) return Fail("serve", "usage: orvanta serve [NAME]", 2);
  // The shipped defaults are in the data archive.
  [[maybe_unused]] static const bool mounted = ovApplication::MountDataArchive().Valid();
  ConfigManager::LoadConfig();

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  MultiplayerServer server;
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
  std::printf("Running server: %s\n", server.GetServerName().c_str());
  std::fflush(stdout);
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (changed.exchange(false)) PrintClients(server.GetClientInfo());
  }
  server.Stop();
  return 0;
}

}  // namespace OrvantaHost
