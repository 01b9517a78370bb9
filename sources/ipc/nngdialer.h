// NNGDialer: the client side of the local IPC channel, for scripts and `orvanta send` in
// another process than the engine.
//
// `Connect` makes one attempt to reach the engine of this user (`IPC::GetAddress`);
// `SendMessage` sends one request and prints every reply on standard output, a line each,
// until the closing reply. A request waits at most 2 s for a connected engine; one whose
// connection the engine refused before any reply (it still held another peer's, which it
// gives up once that one has been idle a while) is sent again on each new connection for up
// to 5 s. When the engine goes away in the middle of a command the wait ends
// with "ERROR: Orvanta closed the connection.\n" and -1. All output goes to standard output.
// Thread safety: one thread at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include <nng/nng.h>

class NNGDialer {
 public:
  NNGDialer();
  ~NNGDialer();
  NNGDialer(const NNGDialer&) = delete;
  NNGDialer& operator=(const NNGDialer&) = delete;

  // One attempt; false (after the wait hint) when no engine listens.
  bool Connect();
  // The type's four bytes, then `text` unchanged (end it with a NUL: the engine takes the
  // last byte as the terminator). 0 after the closing reply, -1 when nothing could be sent or
  // the engine went away.
  int SendMessage(int type, const std::string& text);
  // `size` bytes at `data` as one request; the same results.
  int SendMessage(void* data, size_t size);

 private:
  bool m_connected = false;
  nng_socket m_socket = NNG_SOCKET_INITIALIZER;
  // Connections made and lost (counted on nng's callback threads). The engine refuses a
  // second connection while it still holds the last one, so a request whose connection goes
  // before any reply came is sent again once the dialer is connected anew.
  static void OnPipeEvent(nng_pipe, nng_pipe_ev event, void* self);
  bool WaitForPeer(std::chrono::milliseconds bound) const;
  std::atomic<int> m_added{0};
  std::atomic<int> m_removed{0};
};
