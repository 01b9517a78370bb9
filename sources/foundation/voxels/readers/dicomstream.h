// DICOMStream: the byte source the DICOM parser walks, over a file or over a file image in
// memory (a decompressed data set).
//
// Reads go through a small buffer of its own, so walking a header costs one or two system
// reads; skips are seeks and never read. Positions never pass the end: a read or seek that
// would is refused (false) and leaves the position at the end, so every loop over a stream
// ends.
// Ownership: a file stream owns its file; a memory stream borrows the bytes, which
// must outlive it. Not synchronised: one stream per parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/voxels/readers/readersupport.h"

class DICOMStream {
 public:
  DICOMStream() = default;
  ~DICOMStream() = default;
  DICOMStream(const DICOMStream&) = delete;
  DICOMStream& operator=(const DICOMStream&) = delete;

  // Opens a regular file shorter than 4 GiB for reading. False otherwise (nothing open).
  bool Open(const std::string& path);
  // Reads from `size` bytes at `data` instead of a file.
  void Attach(const uint8_t* data, uint64_t size);
  bool IsOpen() const { return m_file.has_value() || m_memory != nullptr; }

  uint64_t Size() const { return m_size; }
  uint64_t Tell() const { return m_pos; }
  uint64_t Remaining() const { return m_size - m_pos; }
  // Moves to `pos`; false (position at the end) when it lies past the end.
  bool Seek(uint64_t pos);
  bool Skip(uint64_t count) { return Seek(m_pos + count); }
  // Reads `count` bytes and advances; false (position at the end) when fewer remain.
  bool Read(void* out, size_t count);
  // Reads `count` bytes at `pos` without moving; false when they are not all there.
  bool ReadAt(uint64_t pos, void* out, size_t count) const;

 private:
  std::optional<ReadOnlyFile> m_file;
  const uint8_t* m_memory = nullptr;
  uint64_t m_size = 0;
  uint64_t m_pos = 0;
  // The buffered window [m_bufferStart, m_bufferStart + m_bufferLength) of a file.
  uint64_t m_bufferStart = 0;
  size_t m_bufferLength = 0;
  uint8_t m_buffer[8192];
};
