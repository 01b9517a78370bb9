// A session server of `orvanta serve` on loopback for the harnesses that talk to it as its
// users do: started once on free ports, ticked by hand, on a clock the harness moves; and
// the datagrams a user sends it.
// Thread safety: one session per harness process, used from the thread that runs inputs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "multiplayer/multiplayerserver.h"

namespace OvFuzz {

// A non-blocking datagram socket bound to a free loopback port, which goes to `*port`.
int LoopbackDatagramSocket(uint16_t* port);
// Reads and drops whatever waits on `fd`, so that the socket's buffer never fills.
void DrainSocket(int fd);

struct LoopbackSession {
  // Seconds of the server's clock: clients fall silent only as the harness moves it.
  std::atomic<int64_t> now{1000};
  MultiplayerServer server;
  uint16_t serverPort = 0;

  // Aborts when no free ports are found.
  LoopbackSession();
  void Send(int socket, const std::string& bytes) const;
  // The manager's receive worker hands datagrams over between ticks: each tick waits a
  // little first, so that what was sent just before is taken in.
  void Tick(int ticks);
};

// A datagram as the engine's client writes one: the protocol id, the header, then `body`.
std::string ClientDatagram(uint8_t type, uint32_t sequence, const std::string& body,
                           uint16_t groupId = 0, uint16_t groupSize = 1);

}  // namespace OvFuzz
