// The session server's datagrams: a server of `orvanta serve` on loopback, ticked by hand,
// gets each input as up to eight datagrams (records taken apart as SplitInput does, the top
// bit of each length choosing one of two sending sockets), then ticks: admission, pings and
// acknowledgements, discovery, fragments, and the updates applied to the shared state by
// the state processors, as the server applies them. The server lives across inputs (its
// clients fall silent as its clock moves on a minute per input). Whatever a datagram holds,
// the server answers or drops it; anything else is a fault.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

#include "configsettings/configmanager.h"
#include "fuzzsupport.h"
#include "multiplayer/multiplayerserver.h"

namespace {

int BoundSocket(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

struct Session {
  std::atomic<int64_t> now{1000};
  MultiplayerServer server;
  int sockets[2];
  uint16_t serverPort = 0;

  Session() {
    server.SetTimeSource([this] { return now.load(); });
    server.SetManualTicks(true);
    for (int attempt = 0; attempt < 20 && !server.IsRunning(); ++attempt) {
      uint16_t port = 0;
      const int probe = BoundSocket(&port);
      ::close(probe);
      if (port + 1 + MultiplayerServer::kSlots > 65535) continue;
      ConfigManager::m_variables.SetIntVariable(MultiplayerServer::kPortSetting, port);
      ConfigManager::m_variables.SetIntVariable(MultiplayerServer::kTcpBasePortSetting, port + 1);
      server.Run("fuzz");
    }
    if (!server.IsRunning()) std::abort();
    serverPort = server.GetUDPPort();
    uint16_t ignored = 0;
    for (int& fd : sockets) fd = BoundSocket(&ignored);
  }

  void Send(int socket, const std::string& bytes) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(serverPort);
    ::sendto(sockets[socket], bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof address);
  }

  // Replies are read and dropped, so that the sockets' buffers never fill.
  void Drain() {
    char buffer[65536];
    for (int fd : sockets)
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  static Session* const session = new Session();
  size_t at = 0;
  for (int n = 0; n < 8 && at + 4 <= size; ++n) {
    uint32_t word = 0;
    std::memcpy(&word, data + at, 4);
    const OvFuzz::Split split = OvFuzz::SplitInput(data + at, size - at);
    session->Send((word >> 31) & 1, split.first.substr(0, 65000));
    at = size - split.second.size();
  }
  // The manager's receive worker hands the datagrams over; two ticks take them in.
  for (int tick = 0; tick < 2; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    session->server.Update(0.02);
  }
  session->Drain();
  session->now += 60;
  return 0;
}
