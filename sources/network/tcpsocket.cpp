#include "network/tcpsocket.h"

#include <cerrno>
#include <cstdio>

namespace Network {

TCPSocket::TCPSocket(uint16_t firstPort, uint16_t lastPort)
    : m_firstPort(firstPort), m_lastPort(lastPort), m_currentPort(firstPort) {
  Bind(firstPort);
}

uint16_t TCPSocket::NextPort(uint16_t port) const {
  return port < m_lastPort && port >= m_firstPort ? uint16_t(port + 1) : m_firstPort;
}

bool TCPSocket::Bind(uint16_t port) {
  m_currentPort = port;
  m_bound.store(false);
  m_socket = Platform::Socket::Open(Platform::Socket::Kind::Stream);
  if (!m_socket.Valid()) {
    std::printf("Error at socket(): %ld\n", long(errno));
    return false;
  }
  if (port == 0) return true;
  // A port whose earlier connection is still closing may be bound again; one that another
  // socket holds may not.
  if (!m_socket.Bind(port, true)) {
    std::printf("bind failed with error: %d\n", errno);
    return false;
  }
  m_bound.store(true);
  return true;
}

TCPSocket::ConnectResult TCPSocket::Connect(uint32_t address, uint16_t port, int timeoutMs,
                                            int cancelDescriptor) {
  const uint32_t attempts = m_lastPort >= m_firstPort ? uint32_t(m_lastPort - m_firstPort) + 1 : 1;
  uint16_t local = m_currentPort;
  for (uint32_t attempt = 0; attempt < attempts; ++attempt, local = NextPort(local)) {
    if (attempt > 0 || !m_socket.Valid() || (local != 0 && !m_bound.load())) {
      if (!Bind(local)) {
        if (errno == EADDRINUSE || errno == EACCES || errno == EPERM) continue;
        return ConnectResult::Failed;
      }
    }
    if (m_socket.Connect(address, port, timeoutMs, cancelDescriptor))
      return ConnectResult::Connected;
    const int error = errno;
    std::printf("connecting TCP socket failed with: %d\n", error);
    if (error == EADDRINUSE || error == EADDRNOTAVAIL || error == ENOTSOCK || error == EBADF) {
      // Taken for that peer (a connection from this port to it is still closing): the
      // next port may not be.
      if (!m_socket.Close())
        std::printf("closing TCP socket for re-assignment failed with: %d\n", errno);
      continue;
    }
    // The socket has seen a failed connect: a fresh one is bound for the next attempt.
    m_socket.Close();
    m_bound.store(false);
    errno = error;
    return error == EACCES || error == EPERM ? ConnectResult::AccessDenied : ConnectResult::Failed;
  }
  m_socket.Close();
  m_bound.store(false);
  return ConnectResult::NoFreePort;
}

Platform::Socket TCPSocket::TakeConnected() {
  m_bound.store(false);
  return std::move(m_socket);
}

bool TCPSocket::Listen() {
  if (m_socket.Listen()) return true;
  std::printf("listen failed with error: %d\n", errno);
  Close();
  m_bound.store(false);
  return false;
}

Platform::Socket TCPSocket::Accept(uint32_t& address, uint16_t& port) {
  Platform::Socket accepted = m_socket.Accept(address, port);
  if (!accepted.Valid() && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
    std::printf("accept failed with error: %d\n", errno);
  return accepted;
}

}  // namespace Network
