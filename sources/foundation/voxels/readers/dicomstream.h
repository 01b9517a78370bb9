// DICOMStream: the byte source the DICOM parser walks, over a file or over a file image in
// memory (a decompressed data set).
//
// Reads go through a small buffer of its own, so walking a header costs one or two system
// reads; skips are seeks and never read. Positions never pass the end: a read or seek that
// would is refused (false) and leaves the position at the end, so every loop over a stream
// ends.
// A deflated data set is inflated into memory the stream owns (`Inflate`), so the parser and
// the pixel reads see it as an uncompressed one.
// Ownership: a file stream owns its file and an inflated image; a memory stream borrows the
// bytes, which must outlive it. Not synchronised: one stream per parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // Replaces the bytes from `from` on by their inflation (raw deflate, as a deflated transfer
  // syntax stores its data set): the bytes before `from` stay as they are, and the stream
  // reads from memory it owns, positioned at `from`. False (the stream unchanged) when the
  // data does not inflate whole or would inflate to more than `limit` bytes.
  bool Inflate(uint64_t from, uint64_t limit);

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
  // The inflated image m_memory points into, when the stream owns it.
  std::vector<uint8_t> m_owned;
  uint64_t m_size = 0;
  uint64_t m_pos = 0;
  // The buffered window [m_bufferStart, m_bufferStart + m_bufferLength) of a file.
  uint64_t m_bufferStart = 0;
  size_t m_bufferLength = 0;
  uint8_t m_buffer[8192];
};
