#include "foundation/voxels/readers/dicomstream.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets and sizes in DICOM records are 32-bit: larger files cannot be described.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 32;

}  // namespace

bool DICOMStream::Open(const std::string& path) {
  m_file.emplace();
  m_memory = nullptr;
  m_size = 0;
  m_pos = 0;
  m_bufferLength = 0;
  if (!m_file->Open(path) || m_file->Size() >= kMaxFileSize) {
    m_file.reset();
    return false;
  }
  m_size = m_file->Size();
  m_pos = 0;
  m_bufferStart = 0;
  m_bufferLength = 0;
  return true;
}

void DICOMStream::Attach(const uint8_t* data, uint64_t size) {
  m_file.reset();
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
  if (pos > m_size || count > m_size - pos) return false;
  if (count == 0) return true;
  if (m_memory) {
    std::memcpy(out, m_memory + pos, count);
    return true;
  }
  return m_file && m_file->ReadAt(pos, out, count);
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
      m_bufferLength = 0;
      m_pos = m_size;
      return false;
    }
    m_bufferStart = m_pos;
    m_bufferLength = want;
  }
  return true;
}
