// One block record of an octree project file.
//
//   uint32 BlockStart 0x75677666 ("fvgu"), int32 size, timepoint, pyramidPath, flags,
//   `size` payload bytes, uint32 BlockEnd 0x46687869 ("ixhF").
//
// A project payload is int32 compSize (-1 for raw voxel bytes), int32 uncompressedSize and
// the LZ4 block or raw bytes; a mask payload (flags 2) is the raw bytes alone.
// Thread safety: a `Record` is used by one thread; the file is the caller's to guard.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/memorymanagement/bufferpool.h"
#include "qfframework/qffilesystem/qffilehandle.h"

namespace ProjectIO {

constexpr uint32_t BlockStart = 0x75677666u;
constexpr uint32_t BlockEnd = 0x46687869u;
// The largest payload a record may declare.
constexpr int32_t MAX_RECORD_SIZE = 1 << 30;
// Bytes of a record around its payload.
constexpr uint64_t RECORD_OVERHEAD = 24;
constexpr uint64_t RECORD_HEADER_SIZE = 20;

struct RecordHeader {
  int32_t size = 0;
  int32_t timepoint = 0;
  int32_t pyramidPath = 0;
  int32_t flags = 0;
};

class Record {
 public:
  // Reads the start marker and the header; false (logged) on a wrong marker or a size
  // outside 1..2^30. True leaves the file at the payload.
  bool ReadHeader(const QF::FileHandle& file);
  // Reads `header.size` bytes into a new buffer and the end marker; true when both were
  // read and the marker matches.
  bool ReadPayload(const QF::FileHandle& file);
  // Reads the whole record at `offset` with positioned reads (the file's position is neither
  // used nor moved, so several threads may read one file at once) into one buffer from
  // `acquire`, of `capacity` bytes (no more than the file holds from `offset` up to `limit`)
  // unless the record needs more; `data` then points at the
  // payload inside it. When `extent`, the bytes from `offset` to the next record (0 when
  // unknown), fits the capacity, header and payload come in one read. The header is checked
  // as ReadHeader does; a record that would end past `limit` or past the end of the file, or
  // whose end marker is wrong, is refused before anything of its size is acquired.
  bool ReadAt(const QF::FileHandle& file, uint64_t offset, uint64_t extent, uint64_t limit,
              uint64_t capacity, const std::function<BufferPool::Buffer(uint64_t)>& acquire);
  // Writes the whole record and flushes; false when a part was not written.
  static bool Write(QF::FileHandle& file, const void* payload, const RecordHeader& header);
  // The same with the payload in two pieces: `headBytes` from `head`, then the rest of
  // `header.size` from `rest` (a block stored raw is written from its own voxels). False,
  // nothing written, when `head` is longer than the payload or the rest is missing.
  static bool Write(QF::FileHandle& file, const void* head, uint64_t headBytes, const void* rest,
                    const RecordHeader& header);

  std::shared_ptr<uint8_t[]> data;
  RecordHeader header;
};

}  // namespace ProjectIO
