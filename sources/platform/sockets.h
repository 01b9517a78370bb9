// IPv4 sockets for the multi-user transports: BSD sockets opened close-on-exec, sends that
// never raise SIGPIPE, and waits that poll with a bound so that workers notice their stop
// flag. Addresses and ports are in host order (address 0x7F000001 is 127.0.0.1).
//
// A `Socket` owns one descriptor and closes it when it goes. Failures return false or a
// negative count with `errno` set; nothing here logs. The Windows error names of the
// transports map to: WSAEWOULDBLOCK EAGAIN, WSAEADDRINUSE EADDRINUSE (and EADDRNOTAVAIL when
// connecting), WSAENOTSOCK ENOTSOCK or EBADF, WSAEACCES EACCES or EPERM.
// A `WakeEvent` is the eventfd that a worker polls beside its sockets, so that a push, a
// new connection or a stop wakes it at once instead of at its next timeout.
// Thread safety: one socket may be used by several threads as the kernel allows (one
// sender, one receiver); opening and closing belong to its owner. A wake event may be
// signalled from any thread; one thread drains it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

class Socket {
 public:
  enum class Kind { Datagram, Stream };

  Socket() = default;
  ~Socket() { Close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  Socket& operator=(Socket&& other) noexcept;

  // A new unbound IPv4 socket of that kind; invalid (with errno) when it cannot be made.
  static Socket Open(Kind kind);

  bool Valid() const { return m_fd >= 0; }
  int Descriptor() const { return m_fd; }
  // Closes the descriptor; false (with errno) when the system reported a failure. The
  // descriptor is gone either way.
  bool Close();
  // Ends both directions: threads blocked on the socket wake up. The descriptor stays.
  void Shutdown();
  // Ends the sending direction only: the peer reads the end of the stream.
  bool ShutdownSend();

  // Binds to `port` on every local address; `reuseAddress` lets a port whose last
  // connection is still closing be bound again.
  bool Bind(uint16_t port, bool reuseAddress = false);
  // The locally bound port, 0 when not bound or unknown.
  uint16_t GetLocalPort() const;
  bool SetBroadcast(bool on);
  bool SetReceiveBuffer(int bytes);
  bool SetNonBlocking();

  // Waits up to `timeoutMs` for data to read (or a hang-up). 1 ready, 0 timed out, -1 error.
  int WaitReadable(int timeoutMs) const;
  int WaitWritable(int timeoutMs) const;

  // One datagram to `address`:`port`, without blocking. The byte count sent, or -1.
  long SendTo(const void* data, size_t size, uint32_t address, uint16_t port);
  // One waiting datagram, without blocking. Its full length (which exceeds `capacity` when
  // it was cut), 0 for an empty one, or -1 (EAGAIN: none waiting). Sender in `address`,
  // `port`.
  long ReceiveFrom(void* buffer, size_t capacity, uint32_t& address, uint16_t& port);

  // Connects a stream socket, waiting at most `timeoutMs`; false on refusal or timeout
  // (errno ETIMEDOUT). A readable `wakeDescriptor` (a WakeEvent) ends the wait early
  // (errno ECANCELED). The socket is non-blocking afterwards.
  bool Connect(uint32_t address, uint16_t port, int timeoutMs, int wakeDescriptor = -1);
  // Sends small writes at once instead of holding them for a fuller segment.
  bool SetNoDelay();
  // Listens with the system's largest backlog and makes the socket non-blocking.
  bool Listen();
  // One waiting connection, non-blocking and close-on-exec like its listener, with the
  // peer's address and port; invalid (errno EAGAIN: none waiting) otherwise.
  Socket Accept(uint32_t& address, uint16_t& port);
  // Stream sends and receives without blocking: the count moved, 0 for an orderly close
  // (receive), or -1 (EAGAIN: try later).
  long Send(const void* data, size_t size);
  long Receive(void* buffer, size_t capacity);

 private:
  explicit Socket(int fd) : m_fd(fd) {}
  int m_fd = -1;
};

// An eventfd counter: `Signal` makes it readable until `Drain` empties it.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void Signal();
  void Drain();
  int Descriptor() const { return m_fd; }

 private:
  int m_fd = -1;
};

// One entry of a `Poll`: the descriptor and what to wait for; the result flags are set by
// `Poll`. A negative descriptor is skipped.
struct PollEntry {
  int descriptor = -1;
  bool wantRead = false;
  bool wantWrite = false;
  bool readable = false;  // also set on a hang-up or an error, so that a read reports it
  bool writable = false;
};

// Waits up to `timeoutMs` until one entry is ready. The number of ready entries, 0 after
// the timeout, -1 on failure (errno).
int Poll(PollEntry* entries, size_t count, int timeoutMs);

// "a.b.c.d" for a host-order address.
std::string FormatIPv4(uint32_t address);
// The host-order address of "a.b.c.d"; false when the text is not one.
bool ParseIPv4(const std::string& text, uint32_t& address);

}  // namespace Platform
