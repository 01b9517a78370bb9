/* `Raster`, the engine's block of voxels: a value whose copies share the voxel buffer.
 *
 * Results are copies that share the engine's buffer; no voxels are copied at the boundary.
 * Sizes are declared `size_t` so they cross as the boundary's 32-bit sizes. For the managed
 * host `Export` answers nothing (a failure is logged by the raster); Python hears of a failed
 * export. `GetScanLinePtr`, the address of a row for callers that read and write voxels in
 * place, refuses a row or slice outside the raster: Python with IndexError, the managed host
 * with its out-of-range exception (parameter "y" or "z").
 */

%{
#include "foundation/voxels/raster.h"
%}

%include <stdint.i>

// Only handled by address here: a buffer the caller obtained elsewhere.
namespace std {
template <class T> class shared_ptr;
}

class Raster {
 public:
  enum DataType {
    R8, R16, R32, RG8, RG16, RG32, RGB8, RGB16, RGB32, RGBA8, RGBA16, RGBA32,
    RF, RGF, RGBF, RGBAF, RHF, RGHF, RGBHF, RGBAHF
  };

  Raster();

  void AssignMemoryReservation(MemoryReservation reservation);
  void Clear(glm::ivec3 pos, glm::ivec3 size);
  static Raster Combine(Raster a, Raster b);
  static Raster Combine(Raster a, Raster b, Raster c);
  static Raster Combine(Raster a, Raster b, Raster c, Raster d);
  static Raster ConstructEmpty(Raster::DataType type, glm::ivec3 size);
  static Raster ConstructEmpty(Raster const& like);
  static Raster ConstructEmptyFileMapped(Raster::DataType type, glm::ivec3 size,
                                         std::string const& path);
  static Raster ConstructFromData(Raster::DataType type, glm::ivec3 size,
                                  std::shared_ptr< uint8_t > data);
  Raster ConvertTo16Bit() const;
  Raster ConvertTo8Bit() const;
  Raster ConvertToFloat() const;
  Raster ConvertToR16Bit(int channel) const;
  Raster Crop(glm::ivec3 pos, glm::ivec3 size) const;
  Raster DownSample2X(glm::ivec3 const& border = glm::ivec3(0), bool mode = false) const;
#ifdef SWIGPYTHON
  bool Export(std::string path) const;
#else
  void Export(std::string path) const;
#endif
  Raster ExtractChannel(int channel) const;
  size_t GetBytesPerVoxel() const;
  static size_t GetBytesPerVoxel(Raster::DataType type);
  size_t GetDataSize() const;
  Raster::DataType GetDataType() const;
  static glm::ivec3 GetMask(int octant);
  size_t GetScanLineSize() const;
  size_t GetScanLineSizeAligned() const;
  glm::ivec3 GetSize() const;
  void Import(std::string path);
  Raster Inverse() const;
  Raster LinearTransform(float a, float b) const;
  Raster MirrorY() const;
  void Place(Raster const source, glm::ivec3 pos);
  void PlaceResized(Raster const source, glm::ivec3 pos, glm::ivec3 size);
  void PlaceUpSampled(Raster const source, glm::ivec3 factor, glm::ivec3 pos);
  Raster Resize(glm::ivec3 const& size, bool aligned = true) const;
  void SetDataType(Raster::DataType type);
  bool Valid() const;
  size_t size() const;
};

#ifdef SWIGPYTHON
%catches(std::out_of_range) Raster::GetScanLinePtr;
#endif

// A caller turns the address into a view of the voxels that it reads and writes (a numpy
// array, a span over the host's pointer): an address past the buffer would let it reach
// memory the raster does not own.
%extend Raster {
  // The start of row (y, z): the buffer's start plus (z * height + y) rows of the packed or
  // the 4-byte aligned row size.
  void *GetScanLinePtr(int y, int z, bool aligned = true) {
    uint8_t *const start = $self->GetScanLinePtr(0, 0);
    // Without a buffer only the first row has an address, and that address is null.
    if (!(start == nullptr && y == 0 && z == 0)) {
      const glm::ivec3 size = $self->GetSize();
      const bool rowOutside = y < 0 || y >= size.y;
      if (start == nullptr || rowOutside || z < 0 || z >= size.z) {
#ifdef SWIGPYTHON
        throw std::out_of_range("scan line out of range");
#else
        SWIG_CSharpSetPendingExceptionArgument(SWIG_CSharpArgumentOutOfRangeException,
                                               "scan line out of range", rowOutside ? "y" : "z");
        return nullptr;
#endif
      }
    }
    const uint64_t row = aligned ? $self->GetScanLineSizeAligned() : $self->GetScanLineSize();
    const int64_t rows = (int64_t)z * $self->GetSize().y + y;
    return start + (int64_t)row * rows;
  }
}
