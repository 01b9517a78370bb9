// Network::Socket: the base of the transports' socket wrappers (UDPSocket, TCPSocket). It
// owns one IPv4 socket of the platform layer and a bound flag.
//
// The wrappers print socket-level failures to standard output with the system's error
// number ("bind failed with error: 98"), as the transports' diagnostics always have; the
// managers above them log through PrintFunc.
// Thread safety: the bound flag is atomic; the descriptor is used as the platform layer
// allows (one sender, one receiver); opening and closing belong to the owning manager.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sockets.h"

namespace Network {

class Socket {
 public:
  Socket() = default;
  virtual ~Socket() = default;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Closes the socket; a failure prints "closesocket failed with error: %d".
  virtual void Close();
  // The local port from the socket's own address, 0 when it has none.
  virtual uint16_t GetPort() const { return m_socket.GetLocalPort(); }
  virtual bool IsBound() const { return m_bound.load(); }

  int Descriptor() const { return m_socket.Descriptor(); }
  bool Valid() const { return m_socket.Valid(); }

 protected:
  Platform::Socket m_socket;
  std::atomic<bool> m_bound{false};
};

}  // namespace Network
