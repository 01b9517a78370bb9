#include "ipc/nnglistener.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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

bool NNGListener::Send(const void* data, size_t size) {
  if (nng_send(m_socket, const_cast<void*>(data), size, 0) == 0) return true;
  std::printf("ERROR: Failed to send message via NNG.\n");
  return false;
}

void NNGListener::OnPipeEvent(nng_pipe pipe, nng_pipe_ev event, void* self) {
  NNGListener* listener = static_cast<NNGListener*>(self);
  if (event == NNG_PIPE_EV_ADD_PRE) {
    if (AdmitOwnUserOnly(pipe)) listener->MakeRoomFor(pipe);
    return;
  }
  std::lock_guard<std::mutex> lock(listener->m_pipesMutex);
  if (event == NNG_PIPE_EV_ADD_POST) {
    listener->m_pipes[uint32_t(nng_pipe_id(pipe))] = PeerProcess(pipe);
    listener->m_peerActive = std::chrono::steady_clock::now();
  } else {
    listener->m_pipes.erase(uint32_t(nng_pipe_id(pipe)));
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
    void* received = nullptr;
    size_t size = 0;
    if (nng_recv(m_socket, &received, &size, NNG_FLAG_ALLOC) != 0) {
      const auto now = std::chrono::steady_clock::now();
      if (nng_listener_id(m_listener) > 0 && now - refreshed >= kRelistenPeriod) {
        refreshed = now;
        Relisten();
      }
      continue;
    }
    std::vector<char> request(static_cast<char*>(received), static_cast<char*>(received) + size);
    nng_free(received, size);
    SetServing(true);

    std::shared_ptr<IPCCommand> command;
    if (request.size() >= 5) {
      int32_t type = 0;
      std::memcpy(&type, request.data(), 4);  // little-endian on this platform
      command = CreateCommand(type, m_core);
    }
    if (command) {
      command->SetChannel(m_channel);
      try {
        command->Execute(request.data() + 4, request.size() - 4);
      } catch (const std::exception& error) {
        command->PushMessage(std::string("Command failed: ") + error.what());
        command->SetFinished();
      }
      // After a failed send (the peer went away) the rest is drained unsent.
      bool peerLost = false;
      while (!command->IsFinished() && !m_channel->stopping) {
        if (command->HasMessages()) {
          const std::string text = command->PopMessage();
          if (!peerLost) peerLost = !Send(text.c_str(), text.size() + 1);
        }
        std::this_thread::sleep_for(kReplyPoll);
      }
      if (m_channel->stopping) {
        // What the command queued before the engine began to stop still goes out.
        while (!peerLost && command->HasMessages()) {
          const std::string text = command->PopMessage();
          peerLost = !Send(text.c_str(), text.size() + 1);
        }
        if (command->IsFinished() && !peerLost) Send(kClosingReply, sizeof(kClosingReply));
        break;
      }
    }
    Send(kClosingReply, sizeof(kClosingReply));
    SetServing(false);
  }
}

void NNGListener::SetServing(bool serving) {
  std::lock_guard<std::mutex> lock(m_pipesMutex);
  m_serving = serving;
  m_peerActive = std::chrono::steady_clock::now();
}
