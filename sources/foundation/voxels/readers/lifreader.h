// LIFReader: the volume source over a LIF file, whole planes of every channel.
//
// Layout (little-endian): int32 0x70, int32 L, one byte, int32 character count, then the
// XML description in UTF-16 up to offset 8 + L; memory blocks follow back to back, each
// with a header (int32 0x70, int32 length, byte, memory size as int32 in version 1 or int64
// in version 2, byte, int32 M, an id of M UTF-16 characters) and then its image data. Every
// memory block with data is one frame, in file order.
//
// The XML gives the sizes ("Dimensions": X, Y, Z with "NumberOfElements", "Length" and
// "BytesInc"), the channels ("Channels": "Resolution" bits and "BytesInc" of each) and the
// frame count ("TimeStampList"). Channel i, slice z starts at the block's data + the
// channel's BytesInc + z * the Z dimension's BytesInc; a file without those attributes
// interleaves the planes (channel after channel, slice after slice).
//
// Reads: up to four channel slots (readersupport.h). Boxes are clipped to the image; planes
// that lie outside their memory block, and frames without a block, are zero.
//
// Ownership: readers live in a `DataProvider`; the file stays open for the reader's life.
// Thread safety: after `OpenFile`, reads may run on many threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/readersupport.h"

class LIFReader : public DescribedReader {
 public:
  // An unopened reader: size 0, no frames or channels, 8-bit.
  LIFReader() = default;
  ~LIFReader() override = default;
  LIFReader(const LIFReader&) = delete;
  LIFReader& operator=(const LIFReader&) = delete;

  // Opens the file and reads its description (voxel sizes in the unit of its lengths) and
  // memory-block map. A file that cannot be
  // opened, or whose description has no channel or a zero size, leaves the reader unopened
  // with an error in the log. Replaces a file opened before.
  void OpenFile(const std::string& path);

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  // The "Unit" of the X dimension as the file writes it ("m" in Leica's files: the voxel
  // size is in that unit); "" when it names none.
  std::string GetVoxelUnit() const override { return m_voxelUnit; }

 private:
  struct MemoryBlock {
    uint64_t position = 0;  // of its data
    uint64_t size = 0;
  };
  // Builds the block map from `position` to the end of the file.
  void MapImageBlocks(uint64_t position);
  void Reset();

  ReadOnlyFile m_file;
  std::vector<MemoryBlock> m_blocks;
  // Where channel i's plane 0 starts in a block, and the distance between slices.
  std::vector<uint64_t> m_channelOffsets;
  uint64_t m_sliceStride = 0;
  int m_version = 0;
  std::string m_voxelUnit;
};

// A provider over a new reader opened on `path`.
DataProvider OpenLIF(std::string path);
