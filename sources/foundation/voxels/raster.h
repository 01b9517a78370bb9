// Raster: the engine's block of voxels.
//
// A small value type over a shared byte buffer: copies share the voxels (and the memory
// reservation that counts them), every operation that produces voxels returns a raster with
// a buffer of its own. Voxels are stored x fastest, then y, then z; every row starts on a
// multiple of 4 bytes (the stride is bytes-per-voxel * size.x rounded up to 4), row (y, z)
// starts at stride * (z * size.y + y), channels follow each other within a voxel, samples
// little-endian. The constructors make buffers of exactly stride * size.y * size.z bytes
// (the padded length); a negative size component gives length 0 and no buffer. Their
// buffers come from the engine's shared buffer pool and go back to it with the last copy.
//
// Operations never read or write outside a buffer: an input whose byte length does not
// cover its rows is reported and gives an empty `Raster()` (or writes nothing).
//
// Thread safety: not synchronised. Copies on different threads may be destroyed
// concurrently; writing through one copy while another thread reads is the callers' affair.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "foundation/memorymanagement/memoryreserver.h"

class Raster {
 public:
  enum DataType : int32_t {
    R8 = 0,
    R16 = 1,
    R32 = 2,
    RG8 = 3,
    RG16 = 4,
    RG32 = 5,
    RGB8 = 6,
    RGB16 = 7,
    RGB32 = 8,
    RGBA8 = 9,
    RGBA16 = 10,
    RGBA32 = 11,
    RF = 12,
    RGF = 13,
    RGBF = 14,
    RGBAF = 15,
    RHF = 16,
    RGHF = 17,
    RGBHF = 18,
    RGBAHF = 19,
  };

  // No buffer, length 0, a fresh empty reservation, size (0, 0, 0), type R8.
  Raster();
  Raster(const Raster& other) = default;
  Raster& operator=(const Raster& other) = default;
  Raster(Raster&& other) noexcept;
  Raster& operator=(Raster&& other) noexcept;
  ~Raster() = default;

  // A zero-filled raster of the padded length.
  static Raster ConstructEmpty(DataType type, const glm::ivec3& size);
  // A copy of `like` (its reservation, file-mapped flag, size and type) with a new
  // zero-filled buffer of its padded length.
  static Raster ConstructEmpty(const Raster& like);
  // A raster of the padded length whose voxel bytes are left unset; only the row padding
  // is zeroed. For operations and readers that write every voxel.
  static Raster ConstructForOverwrite(DataType type, const glm::ivec3& size);
  // Adopts `data` (shared, not copied) and records the padded length.
  // REQUIRES: `data` holds at least the padded length of `type` and `size`.
  static Raster ConstructFromData(DataType type, const glm::ivec3& size,
                                  std::shared_ptr<uint8_t> data);
  // Scratch storage mapped from the file at `path`, which is removed when the last copy
  // goes. A path another live raster maps, or one that cannot be opened, gets anonymous
  // shared memory. A failed mapping is reported and gives `Raster()`.
  static Raster ConstructEmptyFileMapped(DataType type, const glm::ivec3& size,
                                         const std::string& path);

  // Holds exactly this raster's byte length out of `reservation`.
  void AssignMemoryReservation(MemoryReservation reservation);

  glm::ivec3 GetSize() const { return m_size; }
  DataType GetDataType() const { return m_dataType; }
  // Changes only the type tag.
  void SetDataType(DataType type) { m_dataType = type; }
  uint64_t GetDataSize() const { return m_dataSize; }
  // The serialised size: the byte length plus the 16-byte header.
  uint64_t size() const { return m_dataSize + 16; }
  bool IsFileMapped() const { return m_fileMapped; }
  const MemoryReservation& GetMemoryReservation() const { return m_reservation; }

  // 0 for a value outside 0..19.
  static uint32_t GetBytesPerVoxel(DataType type);
  uint32_t GetBytesPerVoxel() const { return GetBytesPerVoxel(m_dataType); }
  uint64_t GetScanLineSize() const;
  uint64_t GetScanLineSizeAligned() const;
  // The start of row (y, z) with the padded (aligned) or packed stride.
  // REQUIRES: the row lies inside the buffer (not checked).
  uint8_t* GetScanLinePtr(int y, int z, bool aligned = true);
  const uint8_t* GetScanLinePtr(int y, int z, bool aligned = true) const;

  // True when the byte length is non-zero and equals the padded length.
  bool Valid() const;
  // The corner offset of child `child` (0..7) of an octree node; (-1000, -1000, -1000)
  // for any other value.
  static glm::ivec3 GetMask(int child);
  // The padded length of a raster of that type and size, in 64 bits; 0 when a size
  // component is negative or the type unknown.
  static uint64_t GetPaddedLength(DataType type, const glm::ivec3& size);

  // The raster file: type, size x, y, z (int32), byte length (uint32), then the voxels as
  // one compressed block. Export writes "<path>.tmp" and renames it over `path` only after
  // every write succeeded; it refuses rasters of 4 GiB or more. Import changes the raster
  // only when the whole file is consistent. Both report success.
  bool Export(const std::string& path) const;
  bool Import(const std::string& path);

  // A copy flipped along y.
  Raster MirrorY() const;

  // Value operations: each returns a raster with a buffer of its own.
  static Raster Combine(Raster a, Raster b);
  static Raster Combine(Raster a, Raster b, Raster c);
  static Raster Combine(Raster a, Raster b, Raster c, Raster d);
  Raster ExtractChannel(int channel) const;
  Raster ConvertTo8Bit() const;
  Raster ConvertTo16Bit() const;
  Raster ConvertToFloat() const;
  Raster ConvertToR16Bit(int channel) const;
  Raster Inverse() const;
  Raster LinearTransform(float a, float b) const;

  // Geometry operations. A box is a position (lowest corner) and a size; it fits when
  // pos + size <= GetSize() on every axis and pos is not negative.
  void Clear(const glm::ivec3& pos, const glm::ivec3& size);
  Raster Crop(const glm::ivec3& pos, const glm::ivec3& size) const;
  void Place(Raster r, const glm::ivec3& pos);
  void PlaceResized(Raster r, const glm::ivec3& pos, const glm::ivec3& size);
  void PlaceUpSampled(Raster r, const glm::ivec3& factor, const glm::ivec3& pos);
  // Mean (mode false) or majority (mode true) of each 2x2x2 group; on an axis where the
  // result coordinate is not below size/2 - border only the even sample is used.
  Raster DownSample2X(const glm::ivec3& border = glm::ivec3(0), bool mode = false) const;
  Raster Resize(const glm::ivec3& size, bool aligned = true) const;

 private:
  // The same for a copy of `like` (its reservation and file-mapped flag) with `type`.
  static Raster ConstructForOverwrite(const Raster& like, DataType type);
  // True when the buffer covers every padded row; reports a non-empty raster that does not.
  bool CoversRows() const;
  // The same for rows `stride` bytes apart (packed rows are accepted by some operations).
  bool CoversRowsWithStride(uint64_t stride) const;
  // True when the buffer is a shared mapping, whose pages read back unchanged after they are
  // released from the working set. A raster made from a file-mapped one carries the flag over
  // an ordinary buffer, which releasing would zero.
  bool BufferIsMapped() const;

  std::shared_ptr<uint8_t> m_data;
  uint64_t m_dataSize = 0;
  MemoryReservation m_reservation;
  bool m_fileMapped = false;
  glm::ivec3 m_size{0, 0, 0};
  DataType m_dataType = R8;
};
