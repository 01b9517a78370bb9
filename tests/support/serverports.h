// Test helpers for the multi-user server: running it on free loopback ports, and a plain
// UDP socket of the test's own on 127.0.0.1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class MultiplayerServer;

namespace OvTest {

class PeerProcess;

// `orvanta serve NAME` on free ports, written into the settings file the host reads (the
// host's UDP port is `port`, its TCP ports follow it). Only the first port is known free when
// drawn; a TCP port of the range taken meanwhile by another test makes the host give up, and
// the ports are drawn again. The host's output goes to files in `dir`.
struct ServingHost {
  ServingHost();
  ServingHost(ServingHost&&);
  ServingHost& operator=(ServingHost&&);
  ~ServingHost();
  std::unique_ptr<PeerProcess> process;
  int port = 0;
  bool ready = false;  // it printed "Running server: <name>"
};
ServingHost ServeOnFreePorts(const std::string& name, const std::filesystem::path& dir);

// Sets "multiplayerServerPort" and "multiplayerServerTcpBasePort" to free ports and runs
// `server` under `name`, trying other ports when one was taken meanwhile. False after 20
// tries.
bool RunServerOnFreePorts(MultiplayerServer& server, const std::string& name);

// A datagram socket bound to 127.0.0.1 on a port of the system's choice.
class UdpTestSocket {
 public:
  UdpTestSocket();
  ~UdpTestSocket();
  UdpTestSocket(const UdpTestSocket&) = delete;
  UdpTestSocket& operator=(const UdpTestSocket&) = delete;

  uint16_t Port() const { return m_port; }
  void Send(uint16_t port, const std::vector<uint8_t>& bytes) const;
  // The next datagram, waiting at most `timeoutMs`.
  std::optional<std::vector<uint8_t>> Receive(int timeoutMs) const;

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// A datagram of the multi-user protocol: "ov01", the header fields given, then `body`.
std::vector<uint8_t> Datagram(uint8_t type, uint32_t sequence, uint32_t ack = 0,
                              uint32_t ackBitfield = 0, uint16_t groupID = 0,
                              uint16_t groupSize = 1, const std::vector<uint8_t>& body = {});

}  // namespace OvTest
