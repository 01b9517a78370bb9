// ZarrReader: the volume source over an OME-Zarr image (a Zarr version 2 group on disk).
//
// Opened with the path of the group's ".zattrs": the OME attributes give the axes, the
// channel labels, the voxel scale and unit; "0/.zarray" describes the full-resolution array,
// whose chunk files are read (and Blosc-decoded) for every block. Only level "0" is read.
//
// Axes: at least three, the last three spatial (z, y, x). An axis of type "time" counts the
// frames, one of type "channel" the stored channels; any other leading axis is read at
// index 0. Chunks must be one deep along every leading axis, C order, without filters, raw
// or Blosc-compressed, of 1-, 2- or 4-byte integers or 4-byte floats in either byte order
// (big-endian samples are swapped). A chunk key holds one index per axis joined by the
// array's dimension separator ("/" when it names none).
//
// Reads: up to four channel slots (readersupport.h). A missing chunk reads as the array's
// fill value (Zarr's rule); a chunk that does not decode to exactly its bytes also takes the
// fill value, with one warning per reader; a short raw chunk is filled at its end. Parts of
// a box outside the array are zero.
//
// Ownership: readers live in a `DataProvider`; no file stays open between calls.
// Thread safety: after `OpenFile`, reads may run on many threads at once (each thread
// decodes into scratch buffers of its own, reused from block to block).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/readers/readersupport.h"

class ZarrReader : public DescribedReader {
 public:
  // An unopened reader: size 0, no frames or channels, 8-bit.
  ZarrReader() = default;
  ~ZarrReader() override = default;
  ZarrReader(const ZarrReader&) = delete;
  ZarrReader& operator=(const ZarrReader&) = delete;

  // Reads ".zattrs" at `path` and "0/.zarray" beside it. False, with the warning
  // "Not an OME-Zarr image: <path> (<reason>)", for anything the reader cannot serve; the
  // reader then stays unopened. Never throws.
  bool OpenFile(const std::string& path);
  // Why the last OpenFile failed ("Not an OME-Zarr image: <path> (<reason>)"); empty after
  // a success.
  const std::string& GetOpenFailure() const { return m_openFailure; }

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  // True when chunks are more than one plane deep.
  bool HasSupportOfArbitraryReads() const override { return m_chunk.z > 1; }
  // The "omero" channel labels.
  std::vector<std::string> GetChannelNames() override { return m_channelNames; }
  std::string GetVoxelUnit() const override { return m_voxelUnit; }

 private:
  enum AxisKind { kTime, kChannel, kSpace, kOther };
  struct Description;
  // False with the reason when the attributes or the array description cannot be served.
  bool Describe(const std::string& path, std::string& reason);
  // The key of one chunk, joined with `separator`.
  std::string ChunkKey(int frame, int channel, glm::ivec3 chunk, char separator) const;
  // Reads the chunk into `decoded` (chunk bytes, native byte order); false when it is
  // missing, which the caller fills with the fill value.
  bool LoadChunk(int frame, int channel, glm::ivec3 chunk, std::vector<uint8_t>& file,
                 std::vector<uint8_t>& decoded);

  std::string m_openFailure;
  std::string m_arrayDir;
  std::vector<AxisKind> m_axes;
  std::vector<std::string> m_channelNames;
  std::string m_voxelUnit;
  uint32_t m_sampleBytes = 1;
  bool m_swapBytes = false;
  bool m_blosc = false;
  char m_separator = '/';
  glm::ivec3 m_chunk{0};
  uint64_t m_chunkBytes = 0;
  // One sample of the fill value, native byte order.
  uint8_t m_fill[4] = {0, 0, 0, 0};
  WarnOnce m_decodeWarning;
};

// A provider over a new reader opened on `path`, whatever the opening gave.
DataProvider OpenZarr(std::string path);
