#include "projectfileio/index.h"

#include <xxhash.h>

#include <cstring>

#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfcommon.h"
#include "qfframework/qffixedconstants.h"

namespace ProjectIO {

namespace {

template <typename T>
void ReadField(const QF::FileHandle& file, T& value, const char* what) {
  if (!file.Read(&value, sizeof value)) throw HeaderIOError(std::string("Failed to read ") + what);
}

template <typename T>
void WriteField(QF::FileHandle& file, const T& value, const char* what) {
  if (!file.Write(&value, sizeof value))
    throw HeaderIOError(std::string("Failed to write ") + what);
}

}  // namespace

void FirstHeader::Read(const QF::FileHandle& file) {
  ReadField(file, magicInt, "the project file's magic");
  ReadField(file, version, "the project file's version");
}

void FirstHeader::Write(QF::FileHandle& file) const {
  WriteField(file, magicInt, "the project file's magic");
  WriteField(file, version, "the project file's version");
}

void MainHeader::Read(const QF::FileHandle& file) {
  ReadField(file, blockSize.x, "the main header");
  ReadField(file, blockSize.y, "the main header");
  ReadField(file, blockSize.z, "the main header");
  ReadField(file, frameCount, "the main header");
  ReadField(file, pyramidHeight, "the main header");
  ReadField(file, channels, "the main header");
  ReadField(file, dataType, "the main header");
}

void MainHeader::Write(QF::FileHandle& file) const {
  WriteField(file, blockSize.x, "the main header");
  WriteField(file, blockSize.y, "the main header");
  WriteField(file, blockSize.z, "the main header");
  WriteField(file, frameCount, "the main header");
  WriteField(file, pyramidHeight, "the main header");
  WriteField(file, channels, "the main header");
  WriteField(file, dataType, "the main header");
}

int32_t BlocksPerFrame(int K, int pyramidHeight) {
  return (ipow(K, pyramidHeight + 1) - 1) / (K - 1);
}

void Index::Allocate(int K, int frameCount, int pyramidHeight) {
  blocksPerFrame = BlocksPerFrame(K, pyramidHeight);
  uint64_t v = uint64_t(int64_t(frameCount) * blocksPerFrame);
  if (v == 0) return;
  v--;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  v |= v >> 32;
  v++;
  if (v <= uint64_t(size)) return;
  OVASSERT(v < (1 << 30), "Something went wrong, index is too big.");
  // Growing past the format's bound would allocate without limit; the table stays.
  if (v > uint64_t(MAX_INDEX_ENTRIES)) return;
  PrintFunc(0, "Creating index table sized for %llu blocks.", (unsigned long long)v);
  offsets.resize(v, 0);
  slots.resize(v);
  stamps.resize(v, STAMP_NOT_LOADED);
  size = int32_t(v);
}

bool Index::CheckEntry(int64_t entry) const {
  // A negative entry is as far outside the table as one past its end.
  const int64_t i = entry < 0 ? INT64_MAX : entry;
  OVASSERT(i < size, "Out of index.");
  return i < size;
}

bool Index::Contains(int timepoint, int path) const {
  const int64_t i = GetEntry(timepoint, path);
  return timepoint >= 0 && path >= 0 && path < blocksPerFrame && i < size;
}

uint64_t Index::GetOffset(int timepoint, int path) {
  const int64_t i = GetEntry(timepoint, path);
  if (!CheckEntry(i)) return 0;
  const uint64_t offset = offsets[size_t(i)];
  if (offset == 0)
    PrintFunc(2,
              "Out of order block processing: tried to get offset of block at path %d, but it "
              "was zero.",
              path);
  return offset;
}

void Index::SetOffset(int timepoint, int path, uint64_t offset) {
  const int64_t i = GetEntry(timepoint, path);
  if (!CheckEntry(i)) return;
  PrintFunc(0, "Offset for block %d set to %llu.", int(i), (unsigned long long)offset);
  offsets[size_t(i)] = offset;
}

int64_t& Index::GetStamp(int timepoint, int path) {
  const int64_t i = GetEntry(timepoint, path);
  if (!CheckEntry(i) || size_t(i) >= stamps.size()) {
    m_scratchStamp = STAMP_NOT_LOADED;
    return m_scratchStamp;
  }
  return stamps[size_t(i)];
}

Raster& Index::GetSlot(int timepoint, int path) {
  const int64_t i = GetEntry(timepoint, path);
  if (!CheckEntry(i) || size_t(i) >= slots.size()) {
    m_scratchSlot = Raster();
    return m_scratchSlot;
  }
  return slots[size_t(i)];
}

void Index::ResetCache() {
  slots.assign(size_t(size), Raster());
  stamps.assign(size_t(size), STAMP_NOT_LOADED);
}

bool Index::Write(QF::FileHandle& file) const {
  const int32_t count = int32_t(offsets.size());
  bool ok = file.WriteInt(size) && file.WriteInt(blocksPerFrame) && file.WriteInt(count);
  if (ok && count > 0) ok = file.Write(offsets.data(), uint64_t(count) * 8);
  return ok && file.WriteUInt64(indexOffset) && file.WriteInt(index_magicword);
}

bool Index::Read(const QF::FileHandle& file) {
  int32_t newSize = 0, newBlocksPerFrame = 0, count = 0;
  if (!file.ReadInt(newSize) || !file.ReadInt(newBlocksPerFrame) || !file.ReadInt(count))
    return false;
  const uint64_t left = file.GetSize() - std::min(file.GetSize(), file.Tell());
  if (count < 0 || count != newSize || uint64_t(count) * 8 + 12 > left) return false;
  std::vector<uint64_t> table(size_t(count), 0);
  if (count > 0 && !file.Read(table.data(), uint64_t(count) * 8)) return false;
  uint64_t newIndexOffset = 0;
  int32_t marker = 0;
  if (!file.ReadUInt64(newIndexOffset) || !file.ReadInt(marker)) return false;
  size = newSize;
  blocksPerFrame = newBlocksPerFrame;
  offsets = std::move(table);
  indexOffset = newIndexOffset;
  index_magicword = marker;
  return true;
}

bool ReadWholeIndex(const QF::FileHandle& file, uint64_t at, uint64_t end, uint64_t expectedOffset,
                    Index& index) {
  if (end < at || end - at < INDEX_FIXED_SIZE || end > file.GetSize()) return false;
  int32_t tableSize = 0, blocksPerFrame = 0, count = 0;
  file.Seek(at);
  if (!file.ReadInt(tableSize) || !file.ReadInt(blocksPerFrame) || !file.ReadInt(count))
    return false;
  if (count != tableSize || count <= 0 || (count & (count - 1)) != 0 || count > MAX_INDEX_ENTRIES)
    return false;
  if (INDEX_FIXED_SIZE + 8 * uint64_t(count) != end - at) return false;
  file.Seek(at);
  Index read;
  if (!read.Read(file)) return false;
  if (read.indexOffset != expectedOffset || uint32_t(read.index_magicword) != IO_INDEX_TABLE_DONE)
    return false;
  index.offsets = std::move(read.offsets);
  index.size = read.size;
  index.blocksPerFrame = read.blocksPerFrame;
  index.indexOffset = read.indexOffset;
  index.index_magicword = read.index_magicword;
  return true;
}

std::array<uint8_t, 32> ComputeProjectHash(const FirstHeader& first, const MainHeader& main,
                                           const uint8_t* indexRegion, size_t indexLength,
                                           const uint8_t* rootPayload, size_t rootLength) {
  uint8_t firstBytes[FIRST_HEADER_SIZE];
  const uint32_t version = first.version & ~(IO_SIGNED | HAS_EMBEDDED_OVM | HAS_FULL_HASH);
  std::memcpy(firstBytes, &first.magicInt, 4);
  std::memcpy(firstBytes + 4, &version, 4);
  const int32_t mainFields[7] = {main.blockSize.x, main.blockSize.y,   main.blockSize.z,
                                 main.frameCount,  main.pyramidHeight, main.channels,
                                 main.dataType};
  const uint64_t digests[4] = {
      XXH64(firstBytes, sizeof firstBytes, QF::kProjectHashSeeds[0]),
      XXH64(mainFields, sizeof mainFields, QF::kProjectHashSeeds[1]),
      XXH64(indexRegion, indexLength, QF::kProjectHashSeeds[2]),
      XXH64(rootPayload, rootLength, QF::kProjectHashSeeds[3]),
  };
  std::array<uint8_t, 32> hash{};
  std::memcpy(hash.data(), digests, 32);
  return hash;
}

}  // namespace ProjectIO
