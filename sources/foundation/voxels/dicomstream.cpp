/*
 * Serves bytes from one source at a time, an open file or memory held by the caller, through a
 * shared read position. Sequential file reads go through a buffer, while positional reads bypass
 * it and leave the position alone. A failed seek or sequential read moves the position to the end.
 */
#include "foundation/voxels/dicomstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Offsets and sizes in DICOM records are 32-bit: larger files cannot be described.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 32;

}  // namespace

DICOMStream::~DICOMStream() {
  if (m_fd >= 0) close(m_fd);
}

bool DICOMStream::Open(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) >= kMaxFileSize) {
    close(fd);
    return false;
  }
  // The old source is dropped only after the new file passes every check, so a failed call leaves
  // it readable at its old position.
  if (m_fd >= 0) close(m_fd);
  m_fd = fd;
  m_memory = nullptr;
  m_size = uint64_t(st.st_size);
  m_pos = 0;
  m_bufferStart = 0;
  m_bufferLength = 0;
  return true;
}

void DICOMStream::Attach(const uint8_t* data, uint64_t size) {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  // Only the pointer is kept, so the bytes must outlive their use here.
  m_memory = data;
  m_size = data ? size : 0;
  m_pos = 0;
  m_bufferLength = 0;
}

bool DICOMStream::Seek(uint64_t pos) {
  if (pos > m_size) {
    m_pos = m_size;
    return false;
  }
  m_pos = pos;
  return true;
}

bool DICOMStream::ReadAt(uint64_t pos, void* out, size_t count) const {
  // Subtracting avoids the wrap that pos + count could have: at size 100 and pos 90, a count of 11
  // fails.
  if (pos > m_size || count > m_size - pos) return false;
  if (count == 0) return true;
  if (m_memory) {
    std::memcpy(out, m_memory + pos, count);
    return true;
  }
  if (m_fd < 0) return false;
  auto* dst = static_cast<uint8_t*>(out);
  while (count > 0) {
    const ssize_t n = pread(m_fd, dst, count, off_t(pos));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file now ends before the size recorded on opening.
    if (n <= 0) return false;
    dst += n;
    pos += uint64_t(n);
    count -= size_t(n);
  }
  return true;
}

bool DICOMStream::Read(void* out, size_t count) {
  if (count > Remaining()) {
    m_pos = m_size;
    return false;
  }
  if (m_memory) {
    std::memcpy(out, m_memory + m_pos, count);
    m_pos += count;
    return true;
  }
  auto* dst = static_cast<uint8_t*>(out);
  while (count > 0) {
    // With 100 bytes buffered from 1000 and the position at 1090, a read of 30 copies 10 here and
    // fetches the other 20 from 1100.
    if (m_pos >= m_bufferStart && m_pos < m_bufferStart + m_bufferLength) {
      const size_t at = size_t(m_pos - m_bufferStart);
      const size_t n = std::min(count, m_bufferLength - at);
      std::memcpy(dst, m_buffer + at, n);
      dst += n;
      m_pos += n;
      count -= n;
      continue;
    }
    if (count >= sizeof m_buffer) {
      // A large value goes straight to the caller.
      if (!ReadAt(m_pos, dst, count)) {
        m_pos = m_size;
        return false;
      }
      m_pos += count;
      return true;
    }
    const size_t want = size_t(std::min<uint64_t>(sizeof m_buffer, Remaining()));
    if (!ReadAt(m_pos, m_buffer, want)) {
      // A failed read may have overwritten part of the buffer, so its old range no longer holds.
      m_bufferLength = 0;
      m_pos = m_size;
      return false;
    }
    m_bufferStart = m_pos;
    m_bufferLength = want;
  }
  return true;
}
