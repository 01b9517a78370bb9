/*
 * Sends requests to the engine over an nng pair socket and prints the replies. The constructor
 * opens the socket and registers the pipe callback, `Connect` dials and sets the timeouts, and
 * only then does `SendMessage` accept a request. The callback's two counters tell the sending
 * thread whether a connection exists and whether one was lost since the last send.
 */
#include "ipc/nngdialer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <nng/protocol/pair0/pair.h>

#include "ipc/ipcaddress.h"

namespace {

// How long a request waits for a connected engine, and for how long a refused one is sent
// again: past the time an idle peer holds the engine's place before it must give it up.
constexpr int kRequestSendTimeoutMs = 2000;
constexpr auto kRefusedResendTime = std::chrono::milliseconds(5000);

}  // namespace

NNGDialer::NNGDialer() {
  if (nng_pair0_open(&m_socket) != 0) {
    std::printf("ERROR: Failed to open NNG socket with pair protocol\n");
    // An id that isn't positive makes `Connect` fail and the destructor skip the close.
    m_socket = NNG_SOCKET_INITIALIZER;
    return;
  }
  // Registered before any dial, so the first connection is counted too.
  nng_pipe_notify(m_socket, NNG_PIPE_EV_ADD_POST, &NNGDialer::OnPipeEvent, this);
  nng_pipe_notify(m_socket, NNG_PIPE_EV_REM_POST, &NNGDialer::OnPipeEvent, this);
}

NNGDialer::~NNGDialer() {
  if (nng_socket_id(m_socket) > 0 && nng_close(m_socket) != 0)
    std::printf("ERROR: Failed to close dialing NNG socket.\n");
}

void NNGDialer::OnPipeEvent(nng_pipe, nng_pipe_ev event, void* self) {
  NNGDialer* dialer = static_cast<NNGDialer*>(self);
  if (event == NNG_PIPE_EV_ADD_POST)
    ++dialer->m_added;
  else
    ++dialer->m_removed;
}

bool NNGDialer::WaitForPeer(std::chrono::milliseconds bound) const {
  const auto until = std::chrono::steady_clock::now() + bound;
  // Both counts only grow, so a connection exists while more were added than removed: 2 added and
  // 1 removed ends the wait, 2 and 2 goes on.
  while (m_added <= m_removed) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool NNGDialer::Connect() {
  const std::string address = IPC::GetAddress();
  if (nng_socket_id(m_socket) <= 0 || address.empty() ||
      nng_dial(m_socket, address.c_str(), nullptr, 0) != 0) {
    std::printf("Attempting to connect to Orvanta, please wait...\n");
    return false;
  }
  // Without the receive timeout, `SendMessage` would block in `nng_recv` and not get to compare
  // the removal counts.
  if (nng_socket_set_ms(m_socket, NNG_OPT_RECVTIMEO, 100) != 0 ||
      nng_socket_set_ms(m_socket, NNG_OPT_SENDTIMEO, kRequestSendTimeoutMs) != 0 ||
      nng_socket_set_ms(m_socket, NNG_OPT_RECONNMINT, 20) != 0) {
    std::printf("ERROR: Failed to set timeout for dialing NNG socket\n");
    return false;
  }
  m_connected = true;
  return true;
}

int NNGDialer::SendMessage(int type, const std::string& text) {
  std::vector<char> request(4 + text.size());
  const int32_t wire = type;
  std::memcpy(request.data(), &wire, 4);
  std::memcpy(request.data() + 4, text.data(), text.size());
  return SendMessage(request.data(), request.size());
}

int NNGDialer::SendMessage(void* data, size_t size) {
  if (!m_connected) {
    std::printf("ERROR: Cannot send message from invalid dialer.\n");
    return -1;
  }
  const auto resendUntil = std::chrono::steady_clock::now() + kRefusedResendTime;
  int removedAtSend = 0;
  auto send = [&] {
    // Taken before the send: a connection lost during it then still differs from this count, where
    // a later reading would hide the loss and leave the loop waiting.
    removedAtSend = m_removed;
    if (nng_send(m_socket, data, size, 0) == 0) return true;
    std::printf("ERROR: Failed to send message via NNG.\n");
    return false;
  };
  if (!send()) return -1;
  bool replied = false;
  for (;;) {
    void* reply = nullptr;
    size_t length = 0;
    if (nng_recv(m_socket, &reply, &length, NNG_FLAG_ALLOC) != 0) {
      // No connection was lost, so this is usually just the 100 ms timeout of a command still at
      // work; the wait has no overall limit.
      if (m_removed == removedAtSend) continue;
      // Refused before a word came back: the engine never read it.
      const auto now = std::chrono::steady_clock::now();
      // After a reply the command has begun, and sending it again could run it twice. The wait is
      // cut to the time left: 4.5 s in, it is 500 ms, not 2 s.
      if (!replied && now < resendUntil &&
          WaitForPeer(
              std::min(std::chrono::milliseconds(kRequestSendTimeoutMs),
                       std::chrono::duration_cast<std::chrono::milliseconds>(resendUntil - now)))) {
        if (!send()) return -1;
        continue;
      }
      std::printf("ERROR: Orvanta closed the connection.\n");
      std::fflush(stdout);
      return -1;
    }
    replied = true;
    const char* bytes = static_cast<const char*>(reply);
    // Bounded by the length, as a reply may lack its NUL; copied because the buffer is freed next.
    const std::string text(bytes, strnlen(bytes, length));
    nng_free(reply, length);
    if (text == "\t") break;
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
  return 0;
}
