/*
 * Starts multiplayer servers on ports found free at run time, either in a separate host program or
 * within the test process, and supplies a loopback UDP socket and hand-built datagrams to talk to
 * them. Both starters write the chosen ports into the settings before the server runs and try
 * again with a new port when that fails.
 */
#include "support/serverports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/udppacketheader.h"
#include "support/peerprocess.h"

namespace OvTest {

ServingHost::ServingHost() = default;
ServingHost::ServingHost(ServingHost&&) = default;
ServingHost& ServingHost::operator=(ServingHost&&) = default;
ServingHost::~ServingHost() = default;

ServingHost ServeOnFreePorts(const std::string& name, const std::filesystem::path& dir) {
  ServingHost host;
  // A port found free can be taken by another process before the host binds it, hence the repeated
  // attempts.
  for (int attempt = 0; attempt < 10; ++attempt) {
    host.port = FreePort();
    ConfigManager::m_variables.SetIntVariable(MultiplayerServer::kPortSetting, host.port);
    ConfigManager::m_variables.SetIntVariable(MultiplayerServer::kTcpBasePortSetting,
                                              host.port + 1);
    // The host is a separate process and can't see settings that are only in this one's memory.
    ConfigManager::SaveConfig();
    host.process =
        std::make_unique<PeerProcess>(std::vector<std::string>{OV_HOST_PROGRAM, "serve", name},
                                      (dir / ("out" + std::to_string(attempt))).string());
    // Generous: a host program starting on a loaded machine can take seconds.
    host.ready =
        host.process->WaitForOutput("Running server: " + name + "\n", std::chrono::seconds(30));
    if (host.ready) return host;
    // Only a host that reports it cannot serve is worth another port; a timeout or any other
    // failure ends the loop, and the caller gets the last process with ready false.
    if (host.process->Output().find("Cannot serve") == std::string::npos) break;
  }
  return host;
}

bool RunServerOnFreePorts(MultiplayerServer& server, const std::string& name) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int port = FreePort();
    // The TCP ports start one above the UDP port, so the whole range must stay within 65535. A
    // rejected port still uses up one of the twenty attempts.
    if (port <= 0 || port + 1 + MultiplayerServer::kSlots > 65535) continue;
    ConfigManager::m_variables.SetIntVariable(MultiplayerServer::kPortSetting, port);
    ConfigManager::m_variables.SetIntVariable(MultiplayerServer::kTcpBasePortSetting, port + 1);
    if (server.Run(name)) return true;
  }
  return false;
}

UdpTestSocket::UdpTestSocket() {
  m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The socket was bound to port 0, which lets the kernel choose; the real port has to be asked
  // for afterwards.
  socklen_t length = sizeof address;
  ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
}

UdpTestSocket::~UdpTestSocket() {
  if (m_fd >= 0) ::close(m_fd);
}

void UdpTestSocket::Send(uint16_t port, const std::vector<uint8_t>& bytes) const {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
           sizeof address);
}

std::optional<std::vector<uint8_t>> UdpTestSocket::Receive(int timeoutMs) const {
  pollfd entry{m_fd, POLLIN, 0};
  if (::poll(&entry, 1, timeoutMs) <= 0) return std::nullopt;
  // Larger than any UDP payload, so a datagram is never cut short.
  std::vector<uint8_t> bytes(65536);
  const ssize_t n = ::recv(m_fd, bytes.data(), bytes.size(), 0);
  if (n < 0) return std::nullopt;
  // An empty datagram gives an empty vector, which differs from the nullopt of a timeout or error.
  bytes.resize(size_t(n));
  return bytes;
}

std::vector<uint8_t> Datagram(uint8_t type, uint32_t sequence, uint32_t ack, uint32_t ackBitfield,
                              uint16_t groupID, uint16_t groupSize,
                              const std::vector<uint8_t>& body) {
  UDPPacketHeader header;
  header.sequence = sequence;
  header.ack = ack;
  header.ackBitfield = ackBitfield;
  header.type = type;
  header.groupID = groupID;
  header.groupSize = groupSize;
  // The buffer is sized for the four tag bytes and the encoded header, which starts at offset 4;
  // the body follows at kPacketStart.
  std::vector<uint8_t> bytes(UDPPacketHeader::kPacketStart);
  std::memcpy(bytes.data(), "ov01", 4);
  header.Encode(bytes.data() + 4);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

}  // namespace OvTest
