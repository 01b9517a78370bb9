#include "platform/filereplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace Platform {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The process umask, read without changing it (umask(2) can only set it, which would race
// with other threads creating files). /proc/self/status has carried it since Linux 4.7.
unsigned ProcessUmask() {
  FILE* status = std::fopen("/proc/self/status", "r");
  unsigned mask = 022;
  if (!status) return mask;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
  }
  std::fclose(status);
  return mask;
}

// Writers hold a write lock on their temporary file for its whole life: open file description
// locks (F_OFD_SETLK), so that they belong to this descriptor and not to the process, go with
// it when the process dies, and conflict with the cleaner's lock even within one process. The
// cleaner holds its lock only for a check and an unlink, so a writer waits at most ~100 ms. A
// file system without such locks leaves the file unlocked, and the cleaner never removes it.
bool LockWhileWriting(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  for (int tries = 0; tries < 100; ++tries) {
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    usleep(1000);
  }
  return false;
}

// True when `path` (not followed if a link) is the file open as `fd`.
bool NamesFile(const char* path, int fd, int folder = AT_FDCWD) {
  struct stat named {};
  struct stat opened {};
  return fstatat(folder, path, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// What mkstemp puts in place of "XXXXXX".
bool IsTemporarySuffix(const std::string& text) {
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

}  // namespace

unsigned ReplacementMode(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) return unsigned(st.st_mode) & 07777;
  return 0666u & ~ProcessUmask();
}

ReplacementFile::ReplacementFile(const std::string& target, const std::string& tag, unsigned mode)
    : m_target(target) {
  // A cleaner (RemoveAbandonedReplacements) may take the new name between its creation and
  // the writer's lock: then the name is gone or another file's, and a fresh one is made.
  for (int attempt = 0; attempt < 20 && m_fd < 0; ++attempt) {
    std::string pattern = target + tag + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return;
    const bool locked = LockWhileWriting(fd);
    if (locked && !NamesFile(name.data(), fd)) {
      close(fd);
      continue;
    }
    // mkstemp creates 0600; the replacement takes the mode of what it replaces.
    if (fchmod(fd, mode & 07777) != 0) {
      close(fd);
      unlink(name.data());
      return;
    }
    m_fd = fd;
    m_path = name.data();
  }
}

ReplacementFile::~ReplacementFile() {
  if (m_fd >= 0) close(m_fd);
  if (!m_committed && !m_path.empty()) unlink(m_path.c_str());
}

bool ReplacementFile::WriteAll(const void* data, size_t length) {
  if (m_fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = write(m_fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= size_t(n);
  }
  return true;
}

bool ReplacementFile::Commit(bool toDisk) {
  if (m_fd < 0) return false;
  if (!toDisk) {
    // Renamed while still open and locked, as below, so that no cleaner takes it in between.
    const bool renamed = std::rename(m_path.c_str(), m_target.c_str()) == 0;
    const bool closed = close(m_fd) == 0;
    m_fd = -1;
    if (!renamed) return false;
    m_committed = true;
    return closed;
  }
  // Once on disk, the file is renamed while still open and locked, so that no cleaner takes
  // it for abandoned between its close and its rename; a close error cannot cost data that
  // fsync has written.
  const bool renamed = fsync(m_fd) == 0 && std::rename(m_path.c_str(), m_target.c_str()) == 0;
  close(m_fd);
  m_fd = -1;
  if (!renamed) return false;
  m_committed = true;
  // The rename is done; flushing the folder makes it survive a power cut. A folder that
  // cannot be flushed does not undo the replacement.
  const int folder = open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

bool ReplaceFileContent(const std::string& target, const std::string& bytes, unsigned mode) {
  ReplacementFile file(target, kContentTag, mode);
  return file.Valid() && file.WriteAll(bytes.data(), bytes.size()) && file.Commit();
}

size_t RemoveAbandonedReplacements(const std::string& target, const std::string& tag,
                                   std::vector<std::string>* removedPaths) {
  const size_t slash = target.find_last_of('/');
  const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + tag;
  DIR* listing = opendir(FolderOf(target).c_str());
  if (!listing) return 0;
  const int folder = dirfd(listing);
  size_t removed = 0;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0 ||
        !IsTemporarySuffix(name.substr(prefix.size())))
      continue;
    const int fd = openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // Only this account's regular files that no writer holds, and only while the name
    // still is the file that was checked.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        fcntl(fd, F_OFD_SETLK, &lock) == 0 && NamesFile(name.c_str(), fd, folder) &&
        unlinkat(folder, name.c_str(), 0) == 0) {
      ++removed;
      if (removedPaths) removedPaths->push_back(FolderOf(target) + "/" + name);
    }
    close(fd);
  }
  closedir(listing);
  return removed;
}

bool ReadRegularFile(const std::string& path, uint64_t bound, std::string& bytes, bool& tooLarge) {
  tooLarge = false;
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  if (uint64_t(info.st_size) > bound) {
    tooLarge = true;
    close(fd);
    return false;
  }
  bytes.resize(size_t(info.st_size));
  size_t got = 0;
  bool failed = false;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  bytes.resize(got);
  return !failed;
}

bool MakeOwnerOnlyFolder(const std::string& folder) {
  if (folder.empty()) return false;
  for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
    if (::mkdir(folder.substr(0, at).c_str(), 0777) != 0 && errno != EEXIST) return false;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return false;
  DIR* entries = ::opendir(folder.c_str());
  if (!entries) return false;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string path = folder + "/" + entry->d_name;
    struct stat file {};
    if (::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode) && (file.st_mode & 0777) != 0600)
      ::chmod(path.c_str(), 0600);
  }
  ::closedir(entries);
  return true;
}

}  // namespace Platform
