// ZarrReader: the volume source over an OME-Zarr image (a Zarr version 2 group on disk).
//
// Opened with the path of the group's ".zattrs": the OME attributes give the axes, the
// channel labels, the voxel scale and unit and, in "multiscales", the path of the
// full-resolution array, whose ".zarray" describes it and whose chunk files are read for
// every block. Only that level is read.
//
// Axes: at least three, the last three spatial (z, y, x). An axis of type "time" counts the
// frames, one of type "channel" the stored channels; any other leading axis is read at
// index 0. Chunks may span several frames or channels; they are in C order, without filters,
// raw or compressed with Blosc, zlib or gzip. A chunk key holds one index per axis joined by
// the array's dimension separator ("/" when it names none).
//
// Samples (dtype, either byte order): u1, u2, u4, f2 and f4 as stored; i1 and i2 shifted into
// the unsigned type of their width (by 128 or 32768, which GetSampleMapping reports); i4 as
// floats of their value. 64-bit samples and other types are refused at opening, as are
// codecs, filters and layouts the reader lacks, each named as the limit it is.
//
// Reads: up to four channel slots (readersupport.h). A missing chunk reads as the array's
// fill value (Zarr's rule). A chunk that does not decode to exactly its bytes (cut short,
// damaged) is not delivered: the read gives an empty raster and one warning per reader names
// the chunk, so that nothing is converted as zeros; `FindUnreadableChunk` finds such chunks
// before anything is built. Parts of a box outside the array are zero.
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

  // Reads ".zattrs" at `path` and the ".zarray" of the array its "multiscales" names. False,
  // with a warning, for anything the reader cannot serve: "Not an OME-Zarr image: <path>
  // (<reason>)" for a group that is no OME-Zarr image, the limit alone ("the codec 'lz4' is
  // not available") for one that is; the reader then stays unopened. Never throws.
  bool OpenFile(const std::string& path);
  // Why the last OpenFile failed, as above; empty after a success.
  const std::string& GetOpenFailure() const { return m_openFailure; }
  // The ".zattrs" path OpenFile was given.
  const std::string& GetPath() const { return m_path; }

  // What keeps the selected channels from being read whole: the array stores no chunk at all
  // (every voxel would be its fill value), or a chunk of it does not decode (cut short,
  // damaged), as the reason naming the chunk; "" when every chunk decodes. Decodes every
  // stored chunk once, on several threads.
  std::string FindUnreadableChunk() const;

  using IReader::ReadBlock;
  Raster ReadBlock(glm::ivec3 offset, glm::ivec3 size, int frame) override;
  // True when chunks are more than one plane deep.
  bool HasSupportOfArbitraryReads() const override { return m_chunk.z > 1; }
  // The "omero" channel labels.
  std::vector<std::string> GetChannelNames() override { return m_channelNames; }
  std::string GetVoxelUnit() const override { return m_voxelUnit; }
  // Shifted signed samples: the shift.
  SampleMapping GetSampleMapping() const override;

 private:
  enum AxisKind { kTime, kChannel, kSpace, kOther };
  enum class Codec { kRaw, kBlosc, kInflate };
  enum class Samples { kAsStored, kShiftedSigned, kSignedAsFloat };
  enum class Chunk { kPresent, kMissing, kDamaged };
  // False with the reason when the attributes or the array description cannot be served;
  // `limit` tells a group that is an OME-Zarr image the reader cannot serve.
  bool Describe(const std::string& path, std::string& reason, bool& limit);
  // The chunk index along leading axis `axis` of a frame and channel.
  int LeadingIndex(size_t axis, int frame, int channel) const;
  // The key of one chunk, joined with `separator`.
  std::string ChunkKey(int frame, int channel, glm::ivec3 chunk, char separator) const;
  // The samples of one frame and channel within its chunk: the offset of their slab.
  uint64_t SlabOffset(int frame, int channel) const;
  // Reads the chunk into `decoded` (all its samples, delivered form); kMissing when it is not
  // stored (the caller takes the fill value), kDamaged with the reason when it does not decode.
  Chunk LoadChunk(const std::string& key, std::vector<uint8_t>& file, std::vector<uint8_t>& decoded,
                  std::string& reason) const;
  // The key of the chunk at (frame, channel, chunk), as stored: nested or flat.
  Chunk FindAndLoadChunk(int frame, int channel, glm::ivec3 chunk, std::vector<uint8_t>& file,
                         std::vector<uint8_t>& decoded, std::string& key,
                         std::string& reason) const;
  // Decoded stored samples into the delivered form, in place.
  void Deliver(uint8_t* samples, uint64_t count) const;

  std::string m_openFailure;
  std::string m_path;
  std::string m_arrayDir;
  // The array's path within the group ("0", "s0"), for messages.
  std::string m_level;
  std::vector<AxisKind> m_axes;
  // Chunk lengths of the leading axes (before z, y, x), and the array's lengths along them.
  std::vector<int> m_leadingChunks;
  std::vector<int> m_leadingShape;
  std::vector<std::string> m_channelNames;
  std::string m_voxelUnit;
  uint32_t m_sampleBytes = 1;
  bool m_swapBytes = false;
  Samples m_samples = Samples::kAsStored;
  Codec m_codec = Codec::kRaw;
  char m_separator = '/';
  glm::ivec3 m_chunk{0};
  // Samples of one (frame, channel) slab of a chunk, and the bytes of a whole chunk.
  uint64_t m_slabSamples = 0;
  uint64_t m_chunkBytes = 0;
  // One sample of the fill value, delivered form.
  uint8_t m_fill[4] = {0, 0, 0, 0};
  WarnOnce m_decodeWarning;
};

// A provider over a new reader opened on `path`, whatever the opening gave.
DataProvider OpenZarr(std::string path);
