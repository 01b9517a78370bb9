// TCPSocket: the stream socket of a TCPPacketManager, on either side.
//
// The connecting side is made with a range of local ports and binds the first at once.
// `Connect` connects from the port it holds; when that port is taken (bound elsewhere, or
// its connection to that peer still closing) it moves to the next one, after the last
// back to the first, and gives up after one pass over the range. The connected socket is
// then handed to the manager (`TakeConnected`), and the next `Connect` binds again from the
// port last used. The listening side is made with one port (last port 0) and `Listen`s.
//
// Failures print the system's error number on standard output ("bind failed with error:
// 98", "connecting TCP socket failed with: 111"); results say what the manager must do.
// Thread safety: one thread at a time (the manager serialises connecting; accepting is the
// accept worker's alone).
#pragma once

#include <cstdint>

#include "network/socket.h"

namespace Network {

class TCPSocket final : public Socket {
 public:
  enum class ConnectResult {
    Connected,
    Failed,        // refused, unreachable, timed out or cancelled
    AccessDenied,  // the system refused the connection itself (EACCES, EPERM)
    NoFreePort,    // every port of the range was taken
  };

  // Remembers the range and binds `firstPort` (0: the system chooses at connect time).
  TCPSocket(uint16_t firstPort, uint16_t lastPort);

  // A new socket bound to `port` (none for 0); false, printed, when it cannot be.
  bool Bind(uint16_t port);
  // Connects to `address`:`port` within `timeoutMs`, moving through the range as above. A
  // readable `cancelDescriptor` ends a wait early (then Failed).
  ConnectResult Connect(uint32_t address, uint16_t port, int timeoutMs, int cancelDescriptor);
  // The connected socket, non-blocking; this socket is left without one.
  // REQUIRES: the last Connect gave Connected.
  Platform::Socket TakeConnected();
  // Listens with the system's largest backlog, non-blocking. A failure prints "listen
  // failed with error: %d" and closes the socket.
  bool Listen();
  // One waiting connection (non-blocking) with the peer's address; invalid when none waits
  // (errno EAGAIN) or accepting failed (printed: "accept failed with error: %d").
  Platform::Socket Accept(uint32_t& address, uint16_t& port);

  uint16_t GetCurrentPort() const { return m_currentPort; }
  uint16_t GetFirstPort() const { return m_firstPort; }
  uint16_t GetLastPort() const { return m_lastPort; }

 private:
  uint16_t NextPort(uint16_t port) const;

  const uint16_t m_firstPort;
  const uint16_t m_lastPort;
  uint16_t m_currentPort;
};

}  // namespace Network
