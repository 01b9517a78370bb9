#include "ipc/ddehandler.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/audiorecorder.h"
#include "core.h"
#include "ipc/ipcaddress.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/localroomfinder.h"
#include "multiplayer/serversecretaryrelay.h"
#include "narration/narrationplayer.h"
#include "platform/csharpcallback.h"
#include "platform/messagebox.h"
#include "printfunc.h"
#include "statesync/istateprocessor.h"

namespace {

constexpr size_t kMaxExecuteBytes = 255;
// How long one peer may take to send its text before it is dropped unheard.
constexpr int kPeerTimeoutMs = 2000;

// The requests received and not yet carried out: one copy for the program.
struct Pending {
  std::mutex mutex;
  std::string accessCode;
  bool roomLaunch = false;
  std::string link;
  bool dataSharingLaunch = false;
};

Pending& PendingRequests() {
  static Pending pending;
  return pending;
}

// The running service: the listening socket, the descriptor that wakes its thread, the thread.
struct Service {
  int listenFd = -1;
  int wakeFd = -1;
  std::string path;
  std::thread thread;

  // Wakes the listener and waits for it (also when the program ends without `Free`).
  void Stop() {
    if (!thread.joinable()) return;
    const uint64_t one = 1;
    if (write(wakeFd, &one, sizeof one) != ssize_t(sizeof one))
      PrintFunc(2, "DDE service: cannot wake the listener: %s", std::strerror(errno));
    thread.join();
  }
  ~Service() {
    Stop();
    if (wakeFd >= 0) close(wakeFd);
    if (listenFd >= 0) close(listenFd);
    if (!path.empty()) unlink(path.c_str());
  }
};

std::mutex g_serviceMutex;
std::unique_ptr<Service> g_service;

int ShowBox(QF::MessageBoxKind kind, const std::string& caption, const std::string& text) {
  return QF::ShowMessageBox(kind, caption, text, {});
}

int RegistrationFailed() {
  return ShowBox(QF::MessageBoxKind::Notification, "DdeNameService failed",
                 "DDE Failed to initalize name service for Orvanta");
}

// Our own folder: a directory owned by us that nobody else may enter (made so when missing).
bool MakePrivateFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return false;
  return (st.st_mode & 0777) == 0700 || chmod(folder.c_str(), 0700) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when a live service already answers at `address` (another engine of this user).
bool SomeoneListens(const sockaddr_un& address) {
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  const bool live = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return live;
}

// The peer's uid through its credentials; false when they cannot be read.
bool PeerIsOurUser(int fd) {
  ucred credentials {};
  socklen_t length = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == geteuid();
}

// Reads the peer's text: at most 255 bytes, until the stream ends, or the peer's time is up
// (one deadline for the whole text: a byte now and then does not hold the service).
std::string ReadExecuteText(int fd) {
  char buffer[kMaxExecuteBytes + 1] = {};
  size_t filled = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerTimeoutMs);
  while (filled < kMaxExecuteBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, int(left)) <= 0) break;
    const ssize_t got = read(fd, buffer + filled, kMaxExecuteBytes - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += size_t(got);
    if (std::memchr(buffer, '\0', filled)) break;
  }
  return std::string(buffer, strnlen(buffer, filled));
}

void Serve(Service* service) {
  for (;;) {
    pollfd fds[2] = {{service->listenFd, POLLIN, 0}, {service->wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      PrintFunc(2, "DDE service stopped: %s", std::strerror(errno));
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int peer = accept4(service->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    if (PeerIsOurUser(peer)) {
      PrintFunc(0, "connecting to DDE");
      DDEHandler::HandleExecute(ReadExecuteText(peer));
    }
    close(peer);
  }
}

std::vector<std::string> SplitAtColons(const std::string& text) {
  std::vector<std::string> fields(1);
  for (char c : text) {
    if (c == ':')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

}  // namespace

std::string DDEHandler::GetSocketPath() {
  const std::string folder = IPC::GetPrivateFolder();
  return folder.empty() ? "" : folder + "/Orvanta/dde.sock";
}

bool DDEHandler::AnotherEngineRuns() {
  {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    if (g_service) return false;  // this process serves it
  }
  const std::string path = GetSocketPath();
  sockaddr_un address;
  return !path.empty() && FillAddress(path, address) && SomeoneListens(address);
}

bool DDEHandler::IsServing() {
  std::lock_guard<std::mutex> lock(g_serviceMutex);
  return g_service != nullptr;
}

int DDEHandler::Init() {
  std::lock_guard<std::mutex> lock(g_serviceMutex);
  if (g_service) return 1;
  const std::string path = GetSocketPath();
  if (path.empty()) {
    ShowBox(QF::MessageBoxKind::Notification, "DdeInitialize failed",
            "DDE Failed to establish connection");
    return 0;
  }
  // What is made so far goes with `service` on a failure.
  auto service = std::make_unique<Service>();
  sockaddr_un address;
  if (!MakePrivateFolder(path.substr(0, path.rfind('/'))) || !FillAddress(path, address))
    return RegistrationFailed();
  service->listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (service->listenFd < 0) return RegistrationFailed();
  auto bindSocket = [&] {
    return bind(service->listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  bool bound = bindSocket();
  // A socket left by an engine that ended without `Free` is taken over; a live one is not.
  if (!bound && errno == EADDRINUSE && !SomeoneListens(address) && unlink(path.c_str()) == 0)
    bound = bindSocket();
  if (!bound) return RegistrationFailed();
  service->path = path;
  service->wakeFd = eventfd(0, EFD_CLOEXEC);
  if (chmod(path.c_str(), 0600) != 0 || listen(service->listenFd, 8) != 0 || service->wakeFd < 0)
    return RegistrationFailed();
  service->thread = std::thread(Serve, service.get());
  g_service = std::move(service);
  return 1;
}

int DDEHandler::Free() {
  std::unique_ptr<Service> service;
  {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    service = std::move(g_service);
  }
  if (!service) return 0;
  service.reset();
  return 1;
}

void DDEHandler::HandleExecute(const std::string& received) {
  const std::string text = received.substr(0, std::min(received.find('\0'), kMaxExecuteBytes));
  const std::vector<std::string> fields = SplitAtColons(text);
  Pending& pending = PendingRequests();
  std::lock_guard<std::mutex> lock(pending.mutex);
  if (fields.size() == 3) {
    pending.accessCode = fields[2];
    pending.roomLaunch = true;
  } else if (fields.size() >= 4 && fields[2] == "quillora" && !pending.dataSharingLaunch) {
    pending.link = text;
    pending.dataSharingLaunch = true;
  }
}

std::string DDEHandler::GetPendingAccessCode() {
  Pending& pending = PendingRequests();
  std::lock_guard<std::mutex> lock(pending.mutex);
  return pending.roomLaunch ? pending.accessCode : std::string();
}

std::string DDEHandler::GetPendingDataSharingLink() {
  Pending& pending = PendingRequests();
  std::lock_guard<std::mutex> lock(pending.mutex);
  return pending.dataSharingLaunch ? pending.link : std::string();
}

void DDEHandler::CheckForQuilloraLaunch() {
  if (!m_checkEnabled) return;
  std::string link;
  {
    Pending& pending = PendingRequests();
    std::lock_guard<std::mutex> lock(pending.mutex);
    if (!pending.dataSharingLaunch || pending.link.size() < 2) return;
    pending.dataSharingLaunch = false;
    link = std::move(pending.link);
    pending.link.clear();
  }
  // Outside the lock: the host's callback may call back into the checks.
  if (m_linkCallback) m_linkCallback->PerformVoidCallbackStringArg(link);
}

void DDEHandler::CheckForPrivateServerLaunch() {
  std::string code;
  {
    Pending& pending = PendingRequests();
    std::lock_guard<std::mutex> lock(pending.mutex);
    if (!pending.roomLaunch || pending.accessCode.empty()) return;
    // Cleared whatever the outcome: a code that cannot be used is not tried again.
    code = std::move(pending.accessCode);
    pending.accessCode.clear();
    pending.roomLaunch = false;
  }
  const ServerInfo info = LocalRooms::FindRoom(code);
  if (info.name == "DNE") {
    ShowBox(QF::MessageBoxKind::Error, "Invalid Access Code",
            "Could not find a server with access code: " + code);
    return;
  }
  if (info.procHash != StateProcessorRegister::GetProcessorHash()) {
    ShowBox(QF::MessageBoxKind::Error, "Incompatible Server Version",
            "This version of Orvanta is not compatible with the selected server.");
    return;
  }
  if (!m_core) return;
  if (NarrationPlayer* narration = m_core->GetNarrationPlayer()) {
    if (narration->GetState() == 2) narration->StopPlaying();
    if (narration->GetState() == 1) narration->StopRecording();
  }
  if (AudioRecorder* recorder = m_core->GetAudioRecorder())
    if (recorder->GetState() == 1) recorder->StopRecording();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  if (!client) return;
  switch (client->GetState()) {
    case MultiplayerClient::State::NotInitialised:
      client->Init();
      client->Connect(info, "");
      break;
    case MultiplayerClient::State::Connected:
      client->Disconnect();
      client->Deinit();
      client->Init();
      client->Connect(info, "");
      break;
    default:
      break;
  }
}
