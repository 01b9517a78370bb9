#include "support/childprocess.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/wait.h"

namespace OvTest {

ChildOrigin ThisOrigin() {
  ChildOrigin origin;
  origin.parent = ::getpid();
  origin.mainThread = pid_t(::syscall(SYS_gettid)) == origin.parent;
  return origin;
}

void PrepareChild(const ChildOrigin& origin, int signal) {
  ::setpgid(0, 0);
  if (origin.mainThread) {
    ::prctl(PR_SET_PDEATHSIG, signal);
    // The test program may have ended between the fork and the line above.
    if (::getppid() != origin.parent) ::_exit(127);
  }
}

std::vector<pid_t> GroupMembers(pid_t group, pid_t except) {
  std::vector<pid_t> members;
  DIR* proc = ::opendir("/proc");
  if (!proc) return members;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0 || pid == except) continue;
    const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) continue;
    char line[1024];
    const size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses.
    const char* close = std::strrchr(line, ')');
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') members.push_back(pid_t(pid));
  }
  ::closedir(proc);
  return members;
}

bool GroupLeaderEnded(pid_t leader, int* status) {
  if (leader <= 0) return true;
  siginfo_t info{};
  // Looked at, not reaped: the leader's number keeps its group's from being reused while
  // what is left of the group is killed.
  if (::waitid(P_PID, id_t(leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  if (info.si_pid != leader) return false;
  for (pid_t member : GroupMembers(leader, leader)) ::kill(member, SIGKILL);
  int ended = 0;
  ::waitpid(leader, &ended, 0);
  if (status) *status = ended;
  return true;
}

void EndGroup(pid_t leader, std::chrono::milliseconds grace, int* status) {
  if (leader <= 0) return;
  ::kill(-leader, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + Scaled(grace);
  while (std::chrono::steady_clock::now() < end) {
    siginfo_t info{};
    if (::waitid(P_PID, id_t(leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
    // The leader has ended: the rest of its group (an engine or X server it started) gets
    // what is left of the grace to end by itself.
    if (info.si_pid == leader && GroupMembers(leader, leader).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(-leader, SIGKILL);
  for (pid_t member : GroupMembers(leader, leader)) ::kill(member, SIGKILL);
  int ended = 0;
  ::waitpid(leader, &ended, 0);
  if (status) *status = ended;
}

}  // namespace OvTest
