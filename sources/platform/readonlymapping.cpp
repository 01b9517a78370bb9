/*
 * Maps a regular file for reading and keeps pointer, size and mapped flag in step, so that Release
 * may be repeated and unmaps only what was mapped. Open drops the earlier mapping first, so a
 * failed Open leaves the object empty.
 */
#include "platform/readonlymapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Platform {

ReadOnlyMapping::~ReadOnlyMapping() {
  Release();
}

ReadOnlyMapping::ReadOnlyMapping(ReadOnlyMapping&& other) noexcept {
  *this = std::move(other);
}

ReadOnlyMapping& ReadOnlyMapping::operator=(ReadOnlyMapping&& other) noexcept {
  if (this != &other) {
    Release();
    // This object is empty after Release, so the swaps leave the source empty and its destructor
    // unmaps nothing.
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_mapped, other.m_mapped);
  }
  return *this;
}

void ReadOnlyMapping::Release() {
  if (m_mapped) munmap(const_cast<char*>(m_data), m_size);
  m_data = nullptr;
  m_size = 0;
  m_mapped = false;
}

bool ReadOnlyMapping::Open(const std::string& path, std::string* error) {
  Release();
  auto fail = [&](const char* step) {
    if (error) *error = std::string(step) + ": " + std::strerror(errno);
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("opening file for reading");
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    // close may change errno, which fail reads for its message.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return fail("getting file size");
  }
  // A directory can be opened read-only, so it is turned away here; no call has failed, hence the
  // errno set by hand.
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return fail("opening file for reading");
  }
  // mmap rejects a length of 0, so an empty file succeeds without a mapping.
  if (info.st_size == 0) {
    ::close(fd);
    return true;
  }
  void* p = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  const int saved = errno;
  ::close(fd);
  if (p == MAP_FAILED) {
    errno = saved;
    return fail("creating file mapping");
  }
  madvise(p, size_t(info.st_size), MADV_SEQUENTIAL);
  m_data = static_cast<const char*>(p);
  m_size = size_t(info.st_size);
  m_mapped = true;
  return true;
}

}  // namespace Platform
