/*
 * Serves bytes by position from an open file, read through an 8 KiB window, or from a memory
 * block, copied directly. Open and Attach choose the backing and reset position and window. Read
 * advances the position; ReadAt leaves it alone and does the file access for Read and Inflate.
 * Inflate turns either backing into an owned memory image.
 */
#include "foundation/voxels/readers/dicomstream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Offsets and sizes in DICOM records are 32-bit: larger files cannot be described.
constexpr uint64_t kMaxFileSize = uint64_t(1) << 32;

}  // namespace

bool DICOMStream::Open(const std::string& path) {
  m_file.emplace();
  m_memory = nullptr;
  m_owned.clear();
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
  m_owned.clear();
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
  // Subtracting avoids a sum that could wrap: with size 100 and pos 90, a count of 11 exceeds the
  // 10 left.
  if (pos > m_size || count > m_size - pos) return false;
  // Inflate from offset 0 passes the data pointer of an empty vector, which may be null, so return
  // before copying.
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
    // A read may straddle windows: with bytes 0 to 8191 buffered, position 8190 and count 4, two
    // bytes come from here and the refill below starts at 8192 for the rest.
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
      // The failed read may have overwritten part of the buffer, so the window no longer describes
      // it.
      m_bufferLength = 0;
      m_pos = m_size;
      return false;
    }
    m_bufferStart = m_pos;
    m_bufferLength = want;
  }
  return true;
}

bool DICOMStream::Inflate(uint64_t from, uint64_t limit) {
  if (from > m_size) return false;
  std::vector<uint8_t> packed(size_t(m_size - from));
  std::vector<uint8_t> image(static_cast<size_t>(from));
  if (!ReadAt(0, image.data(), image.size()) || !ReadAt(from, packed.data(), packed.size()))
    return false;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = packed.data();
  z.avail_in = uInt(packed.size());
  int status = Z_OK;
  uint8_t chunk[65536];
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - z.avail_out;
    // Bytes before `from` do not count towards the limit, and testing before the append keeps the
    // image within it.
    if (image.size() + produced - from > limit) status = Z_MEM_ERROR;
    if (status == Z_OK || status == Z_STREAM_END)
      image.insert(image.end(), chunk, chunk + produced);
    // Input used up without the stream's end: the data set was cut short.
    if (status == Z_OK && z.avail_in == 0 && produced == 0) status = Z_DATA_ERROR;
    if (status == Z_BUF_ERROR) status = Z_DATA_ERROR;
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END || image.size() >= kMaxFileSize) return false;
  // The stream's state is untouched up to here, so each failure above leaves the old backing
  // readable.
  m_file.reset();
  m_owned = std::move(image);
  m_memory = m_owned.data();
  m_size = m_owned.size();
  m_pos = from;
  m_bufferLength = 0;
  return true;
}
