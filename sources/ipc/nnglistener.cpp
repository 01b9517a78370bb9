#include "ipc/nnglistener.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <nng/protocol/pair0/pair.h>
#include <nng/transport/ipc/ipc.h>

#include "core.h"
#include "ipc/ipcaddress.h"
#include "ipc/ipccommands.h"
#include "printfunc.h"

namespace {

constexpr nng_duration kReceiveTimeoutMs = 100;
constexpr nng_duration kReplySendTimeoutMs = 1000;
constexpr auto kReplyPoll = std::chrono::milliseconds(10);
// While a reply waits for room at its peer, it is tried again this often.
constexpr auto kReplyRetry = std::chrono::milliseconds(2);
// An arriving connection that neither joined nor left within this time is not waited for.
constexpr auto kArrivalBelieved = std::chrono::seconds(1);
// How long a reply waits at most while other connections arrive.
constexpr auto kArrivalsWaitedAtMost = std::chrono::seconds(5);

// Closes a new connection whose peer is not this process's user, before it joins the socket;
// whether it may stay.
bool AdmitOwnUserOnly(nng_pipe pipe) {
  uint64_t uid = 0;
  if (nng_pipe_get_uint64(pipe, NNG_OPT_IPC_PEER_UID, &uid) == 0 && uid == uint64_t(geteuid()))
    return true;
  nng_pipe_close(pipe);
  return false;
}

// Listens on `address` with a socket file only this user may use, whatever the umask: under a
// permissive one, another user could otherwise connect and hold the endpoint.
int ListenOwnerOnly(nng_socket socket, const std::string& address, nng_listener* listener) {
  int result = nng_listener_create(listener, socket, address.c_str());
  if (result != 0) return result;
  result = nng_listener_set_int(*listener, NNG_OPT_IPC_PERMISSIONS, 0600);
  if (result == 0) result = nng_listener_start(*listener, 0);
  if (result != 0) {
    nng_listener_close(*listener);
    *listener = NNG_LISTENER_INITIALIZER;
  }
  return result;
}

// The process at the other end of a connection (0 when the system does not say).
uint64_t PeerProcess(nng_pipe pipe) {
  uint64_t pid = 0;
  if (nng_pipe_get_uint64(pipe, NNG_OPT_IPC_PEER_PID, &pid) != 0) pid = 0;
  return pid;
}

// How often an endpoint without a peer is made anew.
constexpr auto kRelistenPeriod = std::chrono::seconds(5);

}  // namespace

NNGListener::NNGListener(Core* core) : m_core(core) {
  // Another running engine serves the channel.
  if (core && core->IsSecondEngine()) return;
  if (nng_pair0_open(&m_socket) != 0) {
    PRINTFUNC_LOCATED(2, "Failed to open listener NNG socket with pair protocol.");
    m_socket = NNG_SOCKET_INITIALIZER;
    return;
  }
  for (nng_pipe_ev event : {NNG_PIPE_EV_ADD_PRE, NNG_PIPE_EV_ADD_POST, NNG_PIPE_EV_REM_POST})
    nng_pipe_notify(m_socket, event, &NNGListener::OnPipeEvent, this);
  m_address = IPC::GetAddress();
  if (m_address.empty() || ListenOwnerOnly(m_socket, m_address, &m_listener) != 0) {
    PRINTFUNC_LOCATED(2, "Failed to begin listening on NNG socket.");
    return;
  }
  // A reply to a peer that went away must not hold the listening thread.
  if (nng_socket_set_ms(m_socket, NNG_OPT_RECVTIMEO, kReceiveTimeoutMs) != 0 ||
      nng_socket_set_ms(m_socket, NNG_OPT_SENDTIMEO, kReplySendTimeoutMs) != 0) {
    PRINTFUNC_LOCATED(2, "Failed to set timeout for listening NNG socket.");
    return;
  }
  m_thread = std::thread(&NNGListener::ListenLoop, this);
}

NNGListener::~NNGListener() {
  m_channel->stopping = true;
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  // Steps posted for the frame thread and not yet run are dropped from here on.
  m_channel->coreAlive = false;
  if (nng_socket_id(m_socket) > 0) nng_close(m_socket);
}

std::shared_ptr<IPCCommand> NNGListener::CreateCommand(int32_t type, Core* core) {
  switch (type) {
    case 0:
      return std::make_shared<OpenProjectCommand>(core);
    case 1:
      return std::make_shared<CreateProjectCommand>(core);
    case 2:
      return std::make_shared<ImportShaderSettingsCommand>(core);
    case 3:
      return std::make_shared<ExportShaderSettingsCommand>(core);
    case 4:
      return std::make_shared<RefreshListsCommand>(core);
    case 5:
      return std::make_shared<PlayPresentationCommand>(core);
    case 6:
      return std::make_shared<MultiplayerConnectCommand>(core);
    case 7:
      return std::make_shared<ConfettiCommand>(core);
    case 8:
      return std::make_shared<DisplayMessageCommand>(core);
    case 9:
      return std::make_shared<AuthenticateCommand>(core);
    case 10:
      return std::make_shared<ShutDownCommand>(core);
    case 11:
      return std::make_shared<CloseProjectsCommand>(core);
    case 12:
      return std::make_shared<RecordPresentationCommand>(core);
    default:
      return nullptr;
  }
}

bool NNGListener::SendTo(uint32_t pipe, const void* data, size_t size) {
  // The pair socket sends to whichever peer it holds, and keeps a message sent while it holds
  // none for the next one. So a reply goes only while the asker is the one connection known,
  // added or arriving (a connection is the socket's peer, and may have asked, before it is
  // reported added), and without waiting inside the socket: the check and the send are one
  // step under the lock that a newcomer's admission takes. While the asker holds the place
  // no other connection can be the socket's peer; once it lost it, the socket has none.
  const auto started = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> refusedSince;
  for (;;) {
    int result = NNG_EAGAIN;
    bool tried = false;
    {
      std::lock_guard<std::mutex> lock(m_pipesMutex);
      const bool added = m_pipes.count(pipe) != 0, arriving = m_arriving.count(pipe) != 0;
      if (!added && !arriving) return false;
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(m_arriving, [&](const auto& entry) {
        return entry.first != pipe && now - entry.second >= kArrivalBelieved;
      });
      if (m_pipes.size() + m_arriving.size() == 1) {
        tried = true;
        result = nng_send(m_socket, const_cast<void*>(data), size, NNG_FLAG_NONBLOCK);
      }
    }
    if (result == 0) return true;
    if (result != NNG_EAGAIN) {
      PrintFunc(1, "IPC: a reply could not be sent: %s", nng_strerror(result));
      return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (tried && !refusedSince) refusedSince = now;
    if (refusedSince && now - *refusedSince >= kUnreadReplies) {
      // Its transport holds as many replies as it takes: this peer does not read them. Its
      // process is turned away for a while, or it would take the place again at once.
      PrintFunc(1, "IPC: closed a connection that reads none of its replies");
      {
        std::lock_guard<std::mutex> lock(m_pipesMutex);
        auto found = m_pipes.find(pipe);
        if (found != m_pipes.end() && found->second != 0) {
          if (m_barred.size() >= kDisplacedKept) m_barred.erase(m_barred.begin());
          m_barred[found->second] = now;
        }
      }
      nng_pipe held = NNG_PIPE_INITIALIZER;
      held.id = pipe;
      nng_pipe_close(held);
      return false;
    }
    if (now - started >= kArrivalsWaitedAtMost) {
      // Connections that come and go without pause: the reply cannot be told apart from theirs.
      PrintFunc(1, "IPC: a reply was dropped: other connections kept arriving");
      return false;
    }
    // A reply that only waits for the one before it to leave goes within microseconds.
    std::this_thread::sleep_for(now - started < kReplyRetry ? kReplyRetry / 20 : kReplyRetry);
  }
}

void NNGListener::OnPipeEvent(nng_pipe pipe, nng_pipe_ev event, void* self) {
  NNGListener* listener = static_cast<NNGListener*>(self);
  const uint32_t id = uint32_t(nng_pipe_id(pipe));
  if (event == NNG_PIPE_EV_ADD_PRE) {
    if (!AdmitOwnUserOnly(pipe)) return;
    bool barred = false;
    {
      std::lock_guard<std::mutex> lock(listener->m_pipesMutex);
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(listener->m_barred,
                    [&](const auto& entry) { return now - entry.second >= kBarredFor; });
      barred = listener->m_barred.count(PeerProcess(pipe)) != 0;
      if (!barred) listener->m_arriving[id] = now;
    }
    if (barred) {
      nng_pipe_close(pipe);
      return;
    }
    listener->MakeRoomFor(pipe);
    return;
  }
  std::lock_guard<std::mutex> lock(listener->m_pipesMutex);
  listener->m_arriving.erase(id);
  if (event == NNG_PIPE_EV_ADD_POST) {
    listener->m_pipes[id] = PeerProcess(pipe);
    listener->m_peerActive = std::chrono::steady_clock::now();
  } else {
    listener->m_pipes.erase(id);
  }
}

void NNGListener::MakeRoomFor(nng_pipe pipe) {
  const uint64_t process = PeerProcess(pipe);
  const auto now = std::chrono::steady_clock::now();
  std::vector<uint32_t> idle;
  {
    std::lock_guard<std::mutex> lock(m_pipesMutex);
    std::erase_if(m_displaced,
                  [&](const auto& entry) { return now - entry.second >= kDisplacedFor; });
    if (m_pipes.empty() || m_serving || now - m_peerActive < kIdlePeer ||
        m_displaced.count(process))
      return;
    for (const auto& [id, holder] : m_pipes) {
      if (id == uint32_t(nng_pipe_id(pipe)) || holder == process) continue;
      idle.push_back(id);
      if (m_displaced.size() >= kDisplacedKept) {
        auto oldest =
            std::min_element(m_displaced.begin(), m_displaced.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        m_displaced.erase(oldest);
      }
      m_displaced[holder] = now;
    }
  }
  // Closed outside the lock: the closed pipe's removal reports back through OnPipeEvent. The
  // pair socket lets the newcomer in once its place is empty, right after this callback.
  for (uint32_t id : idle) {
    nng_pipe held = NNG_PIPE_INITIALIZER;
    held.id = id;
    nng_pipe_close(held);
  }
}

void NNGListener::Relisten() {
  {
    std::lock_guard<std::mutex> lock(m_pipesMutex);
    if (!m_pipes.empty()) return;
  }
  if (nng_listener_id(m_listener) > 0) nng_listener_close(m_listener);
  m_listener = NNG_LISTENER_INITIALIZER;
  // The closed endpoint's file is ours; left in place, the new endpoint's check for a live
  // listener there would be one more connection dropped before its handshake.
  unlink(IPC::GetSocketPath().c_str());
  if (ListenOwnerOnly(m_socket, m_address, &m_listener) != 0) {
    // Another engine of this user took the address meanwhile: it serves from now on.
    PRINTFUNC_LOCATED(2, "Failed to begin listening on NNG socket.");
    m_listener = NNG_LISTENER_INITIALIZER;
  }
}

void NNGListener::ListenLoop() {
  static constexpr char kClosingReply[2] = {'\t', '\0'};
  auto refreshed = std::chrono::steady_clock::now();
  while (!m_channel->stopping) {
    nng_msg* received = nullptr;
    if (nng_recvmsg(m_socket, &received, 0) != 0) {
      const auto now = std::chrono::steady_clock::now();
      if (nng_listener_id(m_listener) > 0 && now - refreshed >= kRelistenPeriod) {
        refreshed = now;
        Relisten();
      }
      continue;
    }
    // The replies are the asker's: they go to its connection or nowhere.
    const uint32_t asker = uint32_t(nng_pipe_id(nng_msg_get_pipe(received)));
    const char* body = static_cast<const char*>(nng_msg_body(received));
    std::vector<char> request(body, body + nng_msg_len(received));
    nng_msg_free(received);
    SetServing(true);

    std::shared_ptr<IPCCommand> command;
    if (request.size() >= 5) {
      int32_t type = 0;
      std::memcpy(&type, request.data(), 4);  // little-endian on this platform
      command = CreateCommand(type, m_core);
    }
    // Once the asker is gone (or closed for not reading), the rest is drained unsent.
    bool askerGone = false;
    if (command) {
      command->SetChannel(m_channel);
      try {
        command->Execute(request.data() + 4, request.size() - 4);
      } catch (const std::exception& error) {
        command->PushMessage(std::string("Command failed: ") + error.what());
        command->SetFinished();
      }
      while (!command->IsFinished() && !m_channel->stopping) {
        if (command->HasMessages()) {
          const std::string text = command->PopMessage();
          if (!askerGone) askerGone = !SendTo(asker, text.c_str(), text.size() + 1);
        }
        std::this_thread::sleep_for(kReplyPoll);
      }
      if (m_channel->stopping) {
        // What the command queued before the engine began to stop still goes out.
        while (!askerGone && command->HasMessages()) {
          const std::string text = command->PopMessage();
          askerGone = !SendTo(asker, text.c_str(), text.size() + 1);
        }
        if (command->IsFinished() && !askerGone)
          SendTo(asker, kClosingReply, sizeof(kClosingReply));
        break;
      }
    }
    if (!askerGone) SendTo(asker, kClosingReply, sizeof(kClosingReply));
    SetServing(false);
  }
}

void NNGListener::SetServing(bool serving) {
  std::lock_guard<std::mutex> lock(m_pipesMutex);
  m_serving = serving;
  m_peerActive = std::chrono::steady_clock::now();
}
