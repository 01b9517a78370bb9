// CZIReader: the volume source over a CZI file (the segment-structured "ZISRAWFILE"
// container), one whole plane at a time.
//
// Layout (little-endian): every segment starts with a 32-byte header (16-byte id, allocated
// and used size). The file header segment at offset 0 gives the positions of the sub-block
// directory and of the XML metadata; the directory lists every sub-block with its file
// position, compression and dimension entries (X, Y, Z, C, T and others, found by the
// first character of their names; a dimension not listed starts at 0 with size 1). X and Y
// count from the smallest start of all sub-blocks, so mosaics that start below 0 fit.
//
// The directory is read once at opening. A block read walks it and copies every
// uncompressed sub-block of the frame and the selected channels that overlaps the box; a
// sub-block's stored rows come bottom-up, so each is mirrored within its own rows. Sub-blocks
// that are compressed, scaled (stored size other than size) or of an unexpected data size
// are skipped with one warning per reader.
//
// Ownership: readers live in a `DataProvider`; the file stays open for the reader's life.
// Thread safety: after `OpenFile`, reads may run on many threads at once (positioned reads,
// scratch buffers kept per thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/readersupport.h"

class CZIReader : public DescribedReader {
 public:
  // An unopened reader: size 0, no frames or channels, 8-bit.
  CZIReader() = default;
  ~CZIReader() override = default;
  CZIReader(const CZIReader&) = delete;
  CZIReader& operator=(const CZIReader&) = delete;

  // Opens the file and reads its header, metadata and directory (voxel sizes in
  // micrometres); true when the reader can
  // serve it. False with a warning for a file that does not start with a file segment, lacks
  // the directory or metadata position, or has a pixel type other than Gray8, Gray16 or
  // Gray32; the reader is then unopened. Replaces a file opened before.
  bool OpenFile(const std::string& path);
  // True when the metadata describe a tile acquisition.
  bool IsTiled() const { return m_tiled; }
  // Sub-blocks that a read skips whatever the box: compressed or stored scaled.
  int GetUndecodedSubBlockCount() const;
  int GetSubBlockCount() const { return int(m_subBlocks.size()); }

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  bool HasSupportOfArbitraryReads() const override { return false; }
  std::vector<std::string> GetChannelNames() override { return m_channelNames; }
  // Micrometres (as the Latin-1 "\xB5m") when the metadata give a scaling: the distances are
  // stored in metres and read in micrometres.
  std::string GetVoxelUnit() const override { return m_voxelSize.x > 0.0f ? "\xB5m" : ""; }

 private:
  // One directory entry, with its dimensions resolved.
  struct SubBlock {
    int64_t position = 0;  // of its segment
    int32_t compression = 0;
    glm::i64vec3 start{0};  // X and Y from the smallest start
    glm::ivec3 size{1};
    glm::ivec3 storedSize{1};
    int32_t channel = 0;
    int32_t frame = 0;
    // From the segment's start to its metadata.
    uint64_t dataOffset = 0;
  };
  bool ReadDirectory(uint64_t position);
  void Reset();

  ReadOnlyFile m_file;
  std::string m_path;
  std::vector<SubBlock> m_subBlocks;
  std::vector<std::string> m_channelNames;
  bool m_tiled = false;
  WarnOnce m_skipWarning;
};

// A provider over a new reader opened on `path`, whatever the opening gave.
DataProvider OpenCZI(std::string path);
