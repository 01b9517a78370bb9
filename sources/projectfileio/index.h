// The octree project file: its constants, the two headers, the block index and the project
// hash.
//
// A file (".ovg" for projects, ".ovk" for masks) is, in order: the first header (magic,
// version and flags: 8 bytes), the main header (seven int32: 28 bytes), block records from
// offset 36 in the order they were written (record.h), the block index, and an optional
// trailer (signature block, embedded database archive, full hash). Every number is
// little-endian, written field by field. Readers find the index from the end of the file.
//
// Blocks are numbered per time point by their pyramid path: the root is 0, the children of
// n are K*n + 1 + d (d = 0..K-1; bit 0 of d the upper half along x, bit 1 along y, bit 2
// along z). The index entry of a block is timepoint * blocksPerFrame + path.
//
// Thread safety: none of its own. The owner guards an `Index` with its cache lock.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster.h"
#include "qfframework/qffilesystem/qffilehandle.h"

namespace ProjectIO {

// "ovrn" in file order.
constexpr uint32_t IO_MAGIC_INT = 0x6E72766Fu;
constexpr uint32_t IO_MAGIC_INT_MASK = 0x5EDA8A6Du;
constexpr uint32_t IO_VERSION = 2;
constexpr uint32_t IO_VERSION_MASK = 0xFFFF;
constexpr uint32_t IO_FLAGS_MASK = 0x7FFF0000;
constexpr uint32_t IO_SIGNED = 0x10000;
constexpr uint32_t HAS_EMBEDDED_OVM = 0x20000;
constexpr uint32_t HAS_FULL_HASH = 0x40000;
constexpr uint32_t IO_SELF_SIGNED = 0x80000;
constexpr uint32_t IO_SIGNED_CUSTOM_KEY = 0x100000;
// Any of these makes a file signed: its index body and payloads are scrambled.
constexpr uint32_t IO_ANY_SIGNATURE = IO_SIGNED | IO_SELF_SIGNED | IO_SIGNED_CUSTOM_KEY;
// "INDX" in file order.
constexpr uint32_t IO_INDEX_TABLE_DONE = 0x58444E49u;

// Stamps of the block cache: not in memory, and a load queued or running. Any other value
// is the age at which the block was stored.
constexpr int64_t STAMP_NOT_LOADED = INT64_MAX;
constexpr int64_t STAMP_LOADING = INT64_MAX - 1;

// The index never holds more entries than this (the format's bound).
constexpr int64_t MAX_INDEX_ENTRIES = int64_t(1) << 29;

// Byte sizes of the fixed parts.
constexpr uint64_t FIRST_HEADER_SIZE = 8;
constexpr uint64_t MAIN_HEADER_SIZE = 28;
constexpr uint64_t HEADERS_SIZE = FIRST_HEADER_SIZE + MAIN_HEADER_SIZE;
// size, blocksPerFrame, count before the offsets; indexOffset and the marker after them.
constexpr uint64_t INDEX_FIXED_SIZE = 24;

// Thrown when a header cannot be read or written completely.
struct HeaderIOError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct FirstHeader {
  uint32_t magicInt = IO_MAGIC_INT;
  uint32_t version = IO_VERSION;

  uint32_t Flags() const { return version & IO_FLAGS_MASK; }
  // Both throw HeaderIOError when the bytes do not move.
  void Read(const QF::FileHandle& file);
  void Write(QF::FileHandle& file) const;
};

struct MainHeader {
  glm::ivec3 blockSize = glm::ivec3(0);
  int32_t frameCount = 0;
  int32_t pyramidHeight = 0;
  int32_t channels = 0;
  int32_t dataType = 0;

  void Read(const QF::FileHandle& file);
  void Write(QF::FileHandle& file) const;
};

// (K^(height+1) - 1) / (K - 1): the blocks of one time point.
int32_t BlocksPerFrame(int K, int pyramidHeight);

// The block index with the per-entry cache slots and stamps of the block cache.
class Index {
 public:
  // Sizes the table to the next power of two at or above frameCount * blocksPerFrame; the
  // table never shrinks and keeps every entry. Sets blocksPerFrame. New stamps are
  // STAMP_NOT_LOADED, new slots empty.
  void Allocate(int K, int frameCount, int pyramidHeight);

  // Every accessor reports an entry past the table ("Out of index."). Such an access reads
  // offset 0, stores nothing and gets a scratch slot and stamp that nothing keeps.
  uint64_t GetOffset(int timepoint, int path);
  void SetOffset(int timepoint, int path, uint64_t offset);
  int64_t& GetStamp(int timepoint, int path);
  Raster& GetSlot(int timepoint, int path);
  int64_t GetEntry(int timepoint, int path) const {
    return int64_t(timepoint) * blocksPerFrame + path;
  }
  bool Contains(int timepoint, int path) const;

  // Empties the slots and sets every stamp to STAMP_NOT_LOADED, both sized to `size`.
  void ResetCache();

  // size, blocksPerFrame, the count, the offsets, indexOffset and the marker. False when a
  // write failed.
  bool Write(QF::FileHandle& file) const;
  // Reads the same fields. A count that is negative, differs from `size` or reaches past the
  // bytes left is refused before anything is allocated. Slots and stamps are not touched.
  bool Read(const QF::FileHandle& file);

  std::vector<uint64_t> offsets;
  std::vector<Raster> slots;
  std::vector<int64_t> stamps;
  int32_t blocksPerFrame = 0;
  int32_t size = 0;
  uint64_t indexOffset = 0;
  int32_t index_magicword = int32_t(IO_INDEX_TABLE_DONE);

 private:
  bool CheckEntry(int64_t entry) const;

  int64_t m_scratchStamp = STAMP_NOT_LOADED;
  Raster m_scratchSlot;
};

// Reads the index stored from `at` to exactly `end` (a file's last bytes, or a backup's):
// its count equals its size, a power of two of at most MAX_INDEX_ENTRIES, its serialised
// length is end - at, its offset field is `expectedOffset` and its marker "INDX". False, with
// `index` unchanged, otherwise; nothing is allocated before the lengths agree.
bool ReadWholeIndex(const QF::FileHandle& file, uint64_t at, uint64_t end, uint64_t expectedOffset,
                    Index& index);

// The project hash: four XXH64 digests, 8 bytes each in memory order, of the first header
// (flags 0x70000 cleared), the main header, the index region (unscrambled) and the root
// payload (unscrambled).
std::array<uint8_t, 32> ComputeProjectHash(const FirstHeader& first, const MainHeader& main,
                                           const uint8_t* indexRegion, size_t indexLength,
                                           const uint8_t* rootPayload, size_t rootLength);

}  // namespace ProjectIO
