/*
 * Wraps the kernel's IPv4 socket, eventfd and poll calls, converting between host and network byte
 * order at the boundary. `Socket` holds a descriptor, with -1 meaning none, and passes it on only
 * by move. Transfers carry MSG_DONTWAIT, so waiting happens apart from them, in `Wait` for one
 * socket or `Poll` for several descriptors. `Connect` builds on `Poll` so that a `WakeEvent` can
 * interrupt it.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace Platform {

namespace {

// Takes host order: 0x7F000001 and port 80 are stored as the bytes 7F 00 00 01 and 00 50.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  return a;
}

// poll reports hang-ups and errors unasked, so 1 means that the next call will not block, not that
// it will succeed. A signal only restarts the wait.
int Wait(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int result;
  do {
    result = ::poll(&p, 1, timeoutMs);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? -1 : result;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The old descriptor would leak without this; the self-check above keeps a self-move from
    // closing the socket.
    Close();
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

Socket Socket::Open(Kind kind) {
  const int type = kind == Kind::Datagram ? SOCK_DGRAM : SOCK_STREAM;
  const int protocol = kind == Kind::Datagram ? IPPROTO_UDP : IPPROTO_TCP;
  // SOCK_CLOEXEC is set in the creating call, so another thread's fork and exec cannot inherit the
  // descriptor in between.
  return Socket(::socket(AF_INET, type | SOCK_CLOEXEC, protocol));
}

bool Socket::Close() {
  if (m_fd < 0) return true;
  // Linux frees the descriptor even when close reports an error: never close it twice.
  const int result = ::close(m_fd);
  m_fd = -1;
  return result == 0;
}

void Socket::Shutdown() {
  // `m_fd` stays set, so the number cannot be reused while another thread still works on it;
  // `Close` releases it.
  if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

bool Socket::ShutdownSend() {
  return m_fd >= 0 && ::shutdown(m_fd, SHUT_WR) == 0;
}

bool Socket::Bind(uint16_t port, bool reuseAddress) {
  if (reuseAddress) {
    int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  sockaddr_in a = MakeAddress(INADDR_ANY, port);
  return ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

uint16_t Socket::GetLocalPort() const {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return ntohs(a.sin_port);
}

bool Socket::SetBroadcast(bool on) {
  int value = on ? 1 : 0;
  return ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0;
}

bool Socket::SetReceiveBuffer(int bytes) {
  return ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool Socket::SetNonBlocking() {
  // F_SETFL replaces the whole flag set, so the present flags are read first and kept.
  const int flags = ::fcntl(m_fd, F_GETFL);
  return flags >= 0 && ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int Socket::WaitReadable(int timeoutMs) const {
  return Wait(m_fd, POLLIN, timeoutMs);
}
int Socket::WaitWritable(int timeoutMs) const {
  return Wait(m_fd, POLLOUT, timeoutMs);
}

long Socket::SendTo(const void* data, size_t size, uint32_t address, uint16_t port) {
  sockaddr_in a = MakeAddress(address, port);
  return ::sendto(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&a),
                  sizeof a);
}

long Socket::ReceiveFrom(void* buffer, size_t capacity, uint32_t& address, uint16_t& port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  // MSG_TRUNC makes the kernel report the datagram's real length, so that an oversize one
  // is recognised instead of passing as its first `capacity` bytes.
  const long received = ::recvfrom(m_fd, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&a), &length);
  // The sender is written only on success; after a failure the caller's `address` and `port` are
  // unchanged.
  if (received >= 0) {
    address = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
  }
  return received;
}

bool Socket::Connect(uint32_t address, uint16_t port, int timeoutMs, int wakeDescriptor) {
  // In non-blocking mode connect returns at once with EINPROGRESS, which leaves the waiting to
  // `Poll` with its time limit.
  if (!SetNonBlocking()) return false;
  sockaddr_in a = MakeAddress(address, port);
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  if (errno != EINPROGRESS) return false;
  PollEntry entries[2];
  entries[0].descriptor = m_fd;
  entries[0].wantWrite = true;
  // With the default of -1 poll ignores this entry and only the socket or the timeout ends the
  // wait.
  entries[1].descriptor = wakeDescriptor;
  entries[1].wantRead = true;
  const int ready = Poll(entries, 2, timeoutMs);
  if (ready < 0) return false;
  // No ready entry means the time ran out; a ready one that is not the socket means the wake event
  // fired. If both are ready, the socket's result counts. The event is not drained here.
  if (!entries[0].writable) {
    errno = ready == 0 ? ETIMEDOUT : ECANCELED;
    return false;
  }
  // Writable says that the attempt has ended, not that it succeeded. SO_ERROR holds the outcome,
  // such as ECONNREFUSED, which is handed on through errno.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  errno = error;
  return error == 0;
}

bool Socket::SetNoDelay() {
  int on = 1;
  return ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool Socket::Listen() {
  // A connection can vanish between the poll that announced it and the accept, which would then
  // block on a blocking listener.
  return ::listen(m_fd, SOMAXCONN) == 0 && SetNonBlocking();
}

Socket Socket::Accept(uint32_t& address, uint16_t& port) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  int fd;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
    // are asked for here.
    fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&a), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    address = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
  }
  return Socket(fd);
}

long Socket::Send(const void* data, size_t size) {
  return ::send(m_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long Socket::Receive(void* buffer, size_t capacity) {
  return ::recv(m_fd, buffer, capacity, MSG_DONTWAIT);
}

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (m_fd >= 0) ::close(m_fd);
}

void WakeEvent::Signal() {
  // An eventfd takes writes of eight bytes, added to its counter.
  const uint64_t one = 1;
  // A full counter (never reached) is readable all the same: nothing is lost by failing.
  [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

void WakeEvent::Drain() {
  // One read returns the whole count and resets it to zero, so three signals need one drain. With
  // nothing signalled it fails at once, as the descriptor is non-blocking.
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = ::read(m_fd, &count, sizeof count);
}

int Poll(PollEntry* entries, size_t count, int timeoutMs) {
  // Workers poll a handful of descriptors: their sockets and one wake event.
  pollfd small[8];
  // Stays empty, and so allocates nothing, for up to eight entries.
  std::vector<pollfd> large;
  pollfd* fds = small;
  if (count > 8) {
    large.resize(count);
    fds = large.data();
  }
  for (size_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].descriptor;
    fds[i].events =
        short((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    fds[i].revents = 0;
  }
  int result;
  do {
    result = ::poll(fds, nfds_t(count), timeoutMs);
  } while (result < 0 && errno == EINTR);
  for (size_t i = 0; i < count; ++i) {
    // After a timeout or a failure this clears the result flags, so no entry keeps one from an
    // earlier round.
    const short r = result > 0 ? fds[i].revents : 0;
    // A hang-up or error sets just the directions asked for, so the caller's next read or write
    // meets it.
    entries[i].readable = (r & (POLLIN | POLLHUP | POLLERR)) != 0 && entries[i].wantRead;
    entries[i].writable = (r & (POLLOUT | POLLHUP | POLLERR)) != 0 && entries[i].wantWrite;
  }
  return result < 0 ? -1 : result;
}

std::string FormatIPv4(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                (address >> 8) & 0xFF, address & 0xFF);
  return text;
}

bool ParseIPv4(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  // inet_pton returns 1 for a valid address and 0 for malformed text; `address` is then left
  // alone.
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = ntohl(parsed.s_addr);
  return true;
}

}  // namespace Platform
