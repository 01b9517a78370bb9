#include "support/peerprocess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "support/childprocess.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace OvTest {

// The program runs in a process group of its own, which Stop ends as a whole (SIGTERM, then
// SIGKILL to what is left of it after 5 s, stretched for a busy machine), and the kernel kills
// it when the test program ends, however it ends.
PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::string& outputFile)
    : m_outputFile(outputFile) {
  // Everything the child needs is made before the fork: the child of a threaded process may
  // only call async-signal-safe functions.
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (input >= 0 && output >= 0 && !argv.empty()) {
    const ChildOrigin origin = ThisOrigin();
    const pid_t pid = ::fork();
    if (pid == 0) {
      PrepareChild(origin, SIGKILL);
      ::dup2(input, STDIN_FILENO);
      ::dup2(output, STDOUT_FILENO);
      ::dup2(output, STDERR_FILENO);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (pid > 0) {
      // Also here, so that a Stop right after the start finds the group.
      ::setpgid(pid, pid);
      m_pid = pid;
    }
  }
  if (input >= 0) ::close(input);
  if (output >= 0) ::close(output);
}

PeerProcess::~PeerProcess() {
  Stop();
}

bool PeerProcess::Running() {
  if (m_pid <= 0) return false;
  if (GroupLeaderEnded(m_pid, &m_status)) {
    m_pid = -1;
    return false;
  }
  return true;
}

void PeerProcess::Stop() {
  if (m_pid <= 0) return;
  EndGroup(m_pid, std::chrono::seconds(5), &m_status);
  m_pid = -1;
}

std::string PeerProcess::Output() const {
  return ReadFile(m_outputFile);
}

bool PeerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + Scaled(bound);
  while (std::chrono::steady_clock::now() < end) {
    if (Output().find(text) != std::string::npos) return true;
    if (!Running()) return Output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

namespace {
// Binds a TCP socket on loopback `port` (0: one the kernel picks); the bound port, or -1.
int BindOnce(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(uint16_t(port));
  socklen_t length = sizeof address;
  int bound = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    bound = ntohs(address.sin_port);
  ::close(fd);
  return bound;
}

// The first port the kernel hands out to outgoing connections.
int FirstEphemeralPort() {
  int low = 32768, high = 60999;
  if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(range, "%d %d", &low, &high) != 2) low = 32768;
    std::fclose(range);
  }
  return low;
}

// Claims `port` for this process until it ends: an advisory lock on a file named by the
// port in a folder every test program shares. Two test programs drawing ports at once
// (CTest runs suites side by side) could otherwise both be handed the same free port
// before either binds it; one then fails with "Address already in use". A port handed
// out earlier in this process is not handed out again either.
bool ClaimPort(int port) {
  static std::mutex mutex;
  static std::set<int> claimed;
  static std::deque<int> locks;
  std::lock_guard<std::mutex> lock(mutex);
  if (claimed.count(port)) return false;
  const char* folder = "/tmp/orvanta-port-claims";
  ::mkdir(folder, 01777);
  const std::string name = std::string(folder) + "/" + std::to_string(port);
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // The descriptor stays open (and the lock held) for the life of the process, but for
  // the oldest claims of a process that draws very many ports; without the shared folder
  // the port is still checked by binding it.
  claimed.insert(port);
  if (fd >= 0) locks.push_back(fd);
  if (locks.size() > 256) {
    ::close(locks.front());
    locks.pop_front();
  }
  return true;
}
}  // namespace

int FreePort() {
  // A port from the kernel's outgoing range can be taken by any other test's client
  // connection between this check and the caller's own bind (seen as "Address already in
  // use" under a parallel run), so the port is drawn below that range.
  constexpr int kLowest = 10000;
  const int limit = FirstEphemeralPort();
  if (limit > kLowest + 100) {
    std::mt19937 random(std::random_device{}() ^ unsigned(::getpid()));
    std::uniform_int_distribution<int> pick(kLowest, limit - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int candidate = pick(random);
      if (!ClaimPort(candidate)) continue;
      const int port = BindOnce(candidate);
      if (port > 0) return port;
    }
  }
  return BindOnce(0);
}

bool WaitForPort(int port, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + Scaled(bound);
  while (std::chrono::steady_clock::now() < end) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (open) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace OvTest
