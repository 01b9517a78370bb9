/*
 * Runs a multiplayer server inside the fuzz process and feeds it datagrams over loopback. The
 * constructor finds ports and starts the server, ClientDatagram builds the bytes, Send delivers
 * them to serverPort, and Tick lets the server process them. Replies reach the sending socket,
 * which DrainSocket empties.
 */
#include "fuzzsession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "configsettings/configmanager.h"
#include "multiplayer/udppacketheader.h"

namespace OvFuzz {

int LoopbackDatagramSocket(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  // The zeroed port makes bind pick a free one, which getsockname then reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *port = ntohs(address.sin_port);
  return fd;
}

void DrainSocket(int fd) {
  char buffer[65536];
  while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

LoopbackSession::LoopbackSession() {
  server.SetTimeSource([this] { return now.load(); });
  server.SetManualTicks(true);
  // Another process can take the port between closing the probe and Run, so a failed start retries
  // with a new port.
  for (int attempt = 0; attempt < 20 && !server.IsRunning(); ++attempt) {
    uint16_t port = 0;
    const int probe = LoopbackDatagramSocket(&port);
    ::close(probe);
    // TCP ports start one above the UDP port, so a probe too near 65535 is skipped, which still
    // uses up an attempt.
    if (port + 1 + MultiplayerServer::kSlots > 65535) continue;
    ConfigManager::m_variables.SetIntVariable(MultiplayerServer::kPortSetting, port);
    ConfigManager::m_variables.SetIntVariable(MultiplayerServer::kTcpBasePortSetting, port + 1);
    server.Run("fuzz");
  }
  if (!server.IsRunning()) std::abort();
  serverPort = server.GetUDPPort();
}

void LoopbackSession::Send(int socket, const std::string& bytes) const {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(serverPort);
  ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
}

void LoopbackSession::Tick(int ticks) {
  // Tick(10) sleeps at least 30 ms and advances updates by 0.2 in total, but leaves `now`
  // unchanged.
  for (int tick = 0; tick < ticks; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    server.Update(0.02);
  }
}

std::string ClientDatagram(uint8_t type, uint32_t sequence, const std::string& body,
                           uint16_t groupId, uint16_t groupSize) {
  UDPPacketHeader header;
  header.sequence = sequence;
  header.type = type;
  header.groupID = groupId;
  header.groupSize = groupSize;
  uint8_t bytes[UDPPacketHeader::kSize];
  header.Encode(bytes);
  // Explicit lengths keep zero bytes in the id and header from cutting the string short.
  return std::string(ov_protocol_id, 4) +
         std::string(reinterpret_cast<char*>(bytes), sizeof bytes) + body;
}

}  // namespace OvFuzz
