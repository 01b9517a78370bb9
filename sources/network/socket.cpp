/*
 * Closes a socket that is still valid and skips an invalid one silently.
 */
#include "network/socket.h"

#include <cerrno>
#include <cstdio>

namespace Network {

void Socket::Close() {
  if (m_socket.Valid() && !m_socket.Close())
    std::printf("closesocket failed with error: %d\n", errno);
}

}  // namespace Network
