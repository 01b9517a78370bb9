#include "projectfileio/record.h"

#include <algorithm>
#include <cstring>

#include "platform/largepages.h"
#include "printfunc.h"

namespace ProjectIO {

namespace {

// The header from the first `count` (up to 20) bytes of a record that starts at `start`, with
// ReadHeader's checks and reports.
bool ParseHeader(const uint8_t* bytes, uint64_t count, uint64_t start, RecordHeader& header) {
  uint32_t marker = 0;
  if (count >= 4) std::memcpy(&marker, bytes, 4);
  if (count < 4 || marker != BlockStart) {
    PrintFunc(2,
              "Attempt to read header from file at position %llu, but BlockStart marker not "
              "found.",
              (unsigned long long)(start + std::min<uint64_t>(count, 4)));
    return false;
  }
  RecordHeader h;
  if (count >= RECORD_HEADER_SIZE) {
    std::memcpy(&h.size, bytes + 4, 4);
    std::memcpy(&h.timepoint, bytes + 8, 4);
    std::memcpy(&h.pyramidPath, bytes + 12, 4);
    std::memcpy(&h.flags, bytes + 16, 4);
  }
  header = h;
  if (header.size < 1 || header.size > MAX_RECORD_SIZE) {
    PrintFunc(2, "Attempt to read header from file at position %llu, but bad block size %d found.",
              (unsigned long long)(start + std::min<uint64_t>(count, RECORD_HEADER_SIZE)),
              header.size);
    return false;
  }
  return true;
}

}  // namespace

bool Record::ReadHeader(const QF::FileHandle& file) {
  uint8_t bytes[RECORD_HEADER_SIZE];
  uint64_t count = 0;
  const uint64_t start = file.Tell();
  file.Read(bytes, RECORD_HEADER_SIZE, &count);
  return ParseHeader(bytes, count, start, header);
}

bool Record::ReadPayload(const QF::FileHandle& file) {
  if (header.size < 1 || header.size > MAX_RECORD_SIZE) return false;
  data = std::shared_ptr<uint8_t[]>(new uint8_t[size_t(header.size)]);
  Platform::AdviseLargePages(data.get(), uint64_t(header.size));
  uint32_t marker = 0;
  return file.Read(data.get(), uint64_t(header.size)) && file.ReadUInt(marker) &&
         marker == BlockEnd;
}

bool Record::ReadAt(const QF::FileHandle& file, uint64_t offset, uint64_t extent, uint64_t limit,
                    uint64_t capacity, const std::function<BufferPool::Buffer(uint64_t)>& acquire) {
  // No buffer larger than the file can still hold for this record: a short file whose
  // headers describe huge blocks must not cost a block's bound for every read.
  const uint64_t end = limit != UINT64_MAX ? limit : file.GetSize();
  const uint64_t room = end > offset ? end - offset : 0;
  capacity = std::max(std::min(capacity, room), RECORD_HEADER_SIZE);
  const bool whole = extent > RECORD_OVERHEAD && extent <= capacity;
  BufferPool::Buffer storage = acquire(capacity);
  uint64_t count = 0;
  file.ReadAt(storage.get(), whole ? extent : RECORD_HEADER_SIZE, offset, &count);
  if (!ParseHeader(storage.get(), count, offset, header)) return false;
  const uint64_t length = RECORD_OVERHEAD + uint64_t(header.size);
  if (offset > limit || length > limit - offset) return false;
  uint32_t marker = 0;
  if (length > capacity) {
    // Larger than a block's record can be: the end marker must be in the file before a
    // buffer of the declared size is taken.
    if (!file.ReadAt(&marker, 4, offset + length - 4) || marker != BlockEnd) return false;
    storage = acquire(length);
    count = 0;
  }
  if (count < length) {
    uint64_t more = 0;
    file.ReadAt(storage.get() + count, length - count, offset + count, &more);
    if (count + more < length) return false;
  }
  std::memcpy(&marker, storage.get() + length - 4, 4);
  if (marker != BlockEnd) return false;
  data = std::shared_ptr<uint8_t[]>(storage, storage.get() + RECORD_HEADER_SIZE);
  return true;
}

bool Record::Write(QF::FileHandle& file, const void* payload, const RecordHeader& header) {
  return Write(file, payload, uint64_t(std::max(header.size, 0)), nullptr, header);
}

bool Record::Write(QF::FileHandle& file, const void* head, uint64_t headBytes, const void* rest,
                   const RecordHeader& header) {
  const uint64_t size = uint64_t(std::max(header.size, 0));
  if (headBytes > size || (headBytes < size && !rest)) return false;
  bool ok = file.WriteUInt(BlockStart) && file.WriteInt(header.size) &&
            file.WriteInt(header.timepoint) && file.WriteInt(header.pyramidPath) &&
            file.WriteInt(header.flags);
  ok = ok && file.Write(head, headBytes);
  if (headBytes < size) ok = ok && file.Write(rest, size - headBytes);
  ok = ok && file.WriteUInt(BlockEnd);
  file.Flush();
  return ok;
}

}  // namespace ProjectIO
