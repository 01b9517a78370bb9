/*
 * Opens a datagram socket once and forwards later calls to it, printing real failures while the
 * caller decides what to do from the return value and errno. EAGAIN, EWOULDBLOCK and EINTR pass
 * without a print, since the manager's workers simply try again after them.
 */
#include "network/udpsocket.h"

#include <cerrno>
#include <cstdio>

namespace Network {

UDPSocket::UDPSocket(uint16_t port) {
  m_socket = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  if (!m_socket.Valid()) {
    std::printf("Error at socket(): %ld\n", long(errno));
    return;
  }
  if (port == 0) return;
  if (m_socket.Bind(port))
    m_bound.store(true);
  else
    std::printf("bind failed with error: %d\n", errno);
}

void UDPSocket::SetBroadcast(bool on) {
  if (!m_socket.SetBroadcast(on)) std::printf("setsockopt failed with error: %d\n", errno);
}

long UDPSocket::Receive(void* buffer, size_t capacity, uint32_t& address, uint16_t& port) {
  const long received = m_socket.ReceiveFrom(buffer, capacity, address, port);
  if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
    std::printf("Error at recvfrom(): %ld\n", long(errno));
  return received;
}

long UDPSocket::Send(const void* bytes, size_t count, uint32_t address, uint16_t port) {
  const long sent = m_socket.SendTo(bytes, count, address, port);
  // Saved before the printing below, which may change errno, and put back at the end: SendOnce
  // chooses between WouldBlock and Failed by it.
  const int error = errno;
  m_bound.store(true);
  if (sent < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
    std::printf("Error at sendto(): %ld\n", long(error));
  errno = error;
  return sent;
}

}  // namespace Network
