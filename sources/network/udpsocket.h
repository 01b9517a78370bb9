// UDPSocket: the datagram socket of a UDPPacketManager.
//
// Made with a port, it binds every local address at that port; with port 0 it stays
// unbound and the system binds it at the first send. Sends and receives never block: the
// manager's workers wait for readiness themselves. Failures print the system's error number
// on standard output ("Error at sendto(): %ld") and return a negative count.
// Thread safety: one sending and one receiving thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "network/socket.h"

namespace Network {

class UDPSocket final : public Socket {
 public:
  // Failures print "Error at socket(): %ld" or "bind failed with error: %d" and leave the
  // socket unbound.
  explicit UDPSocket(uint16_t port);

  // Broadcast permission for the following sends; a failure prints "setsockopt failed
  // with error: %d".
  void SetBroadcast(bool on);
  // One waiting datagram into `buffer`: its full length (more than `capacity` when it was
  // cut), or -1 with errno (EAGAIN: none waiting; other failures are printed).
  long Receive(void* buffer, size_t capacity, uint32_t& address, uint16_t& port);
  // One datagram; the count sent, or -1 with errno (EAGAIN: the send buffer is full, try
  // again; other failures are printed). Any send marks the socket bound: the system has
  // chosen its port.
  long Send(const void* bytes, size_t count, uint32_t address, uint16_t port);
};

}  // namespace Network
