#include "platform/filereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

unsigned ReplacementMode(const std::string& target) {
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) return unsigned(st.st_mode) & 07777;
  return 0666u & ~ProcessUmask();
}

ReplacementFile::ReplacementFile(const std::string& target, const std::string& tag, unsigned mode)
    : m_target(target) {
  std::string pattern = target + tag + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  m_fd = mkstemp(name.data());
  if (m_fd < 0) return;
  m_path = name.data();
  // mkstemp creates 0600; the replacement takes the mode of what it replaces.
  if (fchmod(m_fd, mode & 07777) != 0) {
    close(m_fd);
    m_fd = -1;
    unlink(m_path.c_str());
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
  const bool synced = !toDisk || fsync(m_fd) == 0;
  const bool closed = close(m_fd) == 0;
  m_fd = -1;
  if (!synced || !closed || std::rename(m_path.c_str(), m_target.c_str()) != 0) return false;
  m_committed = true;
  if (!toDisk) return true;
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
  ReplacementFile file(target, ".tmp", mode);
  return file.Valid() && file.WriteAll(bytes.data(), bytes.size()) && file.Commit();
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

}  // namespace Platform
