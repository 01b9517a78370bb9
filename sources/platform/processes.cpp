/*
 * Walks the numeric folders of a proc tree and signals the processes that pass the owner and name
 * checks; one that vanishes midway fails the stat, the read or the kill and is left out.
 */
#include "platform/processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace Platform {

std::vector<pid_t> TerminateOwnProcessesNamed(const std::string& name,
                                              const std::string& procRoot) {
  std::vector<pid_t> ended;
  DIR* folder = ::opendir(procRoot.c_str());
  if (!folder) return ended;
  const uid_t self = ::geteuid();
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    // Names such as "self" or "12ab" stop strtol before the terminator and are skipped, as is the
    // calling process itself.
    if (!end || *end != '\0' || pid <= 0 || pid == long(::getpid())) continue;
    const std::string base = procRoot + "/" + entry->d_name;
    struct stat info {};
    if (::stat(base.c_str(), &info) != 0 || info.st_uid != self) continue;
    std::ifstream comm(base + "/comm");
    std::string command;
    if (!std::getline(comm, command) || command != name) continue;
    if (::kill(pid_t(pid), SIGTERM) == 0) ended.push_back(pid_t(pid));
  }
  ::closedir(folder);
  return ended;
}

}  // namespace Platform
