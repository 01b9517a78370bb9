/*
 * Works out the folder and path of the local socket afresh on every call and caches nothing: the
 * address is built from the path, and the path from the folder. A failure travels up that chain as
 * an empty string, so a name is never appended to a missing folder.
 */
#include "ipc/ipcaddress.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/knownfolders.h"

namespace IPC {

namespace {

constexpr const char* kSocketName = "Orvanta.ipc";

// An absolute folder of this user that nobody else may write into.
bool IsPrivateFolder(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  struct stat info {};
  // lstat does not follow a symbolic link, so a link fails the S_ISDIR test below even when it
  // points to a good folder.
  if (lstat(path.c_str(), &info) != 0) return false;
  // The mask 022 covers the write bits of group and others: 0755 passes, 0775 does not.
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 022) == 0;
}

// Makes `path` and its missing parents, each new one 0700.
bool MakePrivateFolders(const std::string& path) {
  if (path.empty()) return false;
  // For "/a/b" this makes "/a", then "/a/b"; the search starts at 1 so that the root is not taken
  // for a part.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = at == std::string::npos ? path : path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  return true;
}

}  // namespace

std::string GetPrivateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && IsPrivateFolder(runtime)) return runtime;
  const std::string state = Platform::GetKnownFolder(Platform::KnownFolder::ProgramData);
  // mkdir leaves the mode of an existing folder alone, so the result is still tested.
  if (!MakePrivateFolders(state) || !IsPrivateFolder(state)) return "";
  return state;
}

std::string GetSocketPath() {
  const std::string folder = GetPrivateFolder();
  return folder.empty() ? "" : folder + "/" + kSocketName;
}

std::string GetAddress() {
  const std::string path = GetSocketPath();
  return path.empty() ? "" : "ipc://" + path;
}

}  // namespace IPC
