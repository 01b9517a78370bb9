// Surface-mesh records of the project database: the key families, the byte layout of a
// mesh's geometry record ("meshes::") and of its material texture ("meshMaterials::"),
// and the checks a stored record passes before anything is sized from it.
//
// A value is the plain concatenation of little-endian int32 and float32 fields; a byte
// array is an int32 count then its bytes. Geometry is kept as LZ4 blocks without a size
// header, the uncompressed size stored beside each block. Stored records are outside
// input: `ParseMeshRecord` and `ParseMeshMaterialRecord` refuse a value that is cut short,
// a count that runs past the value, an unknown layout or a non-finite box, with a reason.
//
// Keys are "<experiment>::<family><name>". Names are refused when they could not be read
// back as one key: longer than 236 bytes or holding ':' (the loader keeps the last ':'
// piece of a key).
// Thread safety: free functions without shared state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace ProjectIO {
class DBAccessor;
}

// "meshes::": the compressed interleaved vertex words and indices of one mesh.
struct MeshRecord {
  std::string vertexData;       // LZ4 block
  int32_t vertexBytes = 0;      // uncompressed: vertex count × words per vertex × 4
  int32_t floatsPerVertex = 0;  // 4..7
  std::string indexData;        // LZ4 block
  int32_t indexBytes = 0;       // uncompressed: index count × index size
  int32_t indexSize = -1;       // 2 or 4; -1 when no record was found
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
};

// "meshMaterials::": one 3-D texture, a layer per material. The blob is int32 stored size
// (-1: raw), int32 raw size, then the stored bytes.
struct MeshMaterialRecord {
  int32_t rasterType = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t layers = 0;
  std::string blob;
  std::vector<glm::vec3> entries;
};

namespace MeshRecords {

// Family keys.
inline constexpr const char* kMeshes = "meshes::";
inline constexpr const char* kMeta = "meshMeta::";
inline constexpr const char* kBoxes = "meshBoundingBoxes::";
inline constexpr const char* kColors = "meshColors::";
inline constexpr const char* kMaterials = "meshMaterials::";
inline constexpr const char* kTransform = "meshTransform";
inline constexpr const char* kMeshTransform = "meshTransform::";
inline constexpr const char* kSpecificTags = "meshSpecificTags::";

// The longest name whose family keys all fit the stored key layout.
inline constexpr size_t kMaxNameLength = 236;

// True when the name can be stored and read back under its own keys.
bool IsStorableName(const std::string& name);
// The name a key ends in: its last ':' piece (the whole key when it has none).
std::string NameOfKey(const std::string& key);

// The record's bytes.
std::string Serialise(const MeshRecord& record);
std::string Serialise(const MeshMaterialRecord& record);

// False, with the reason in `why` and `record` unspecified, when the value is damaged
// (see the header comment). A geometry record must also have an index byte count that is a
// whole number of triangles and a vertex byte count that is a positive whole number of
// vertices.
bool Parse(const std::string& value, MeshRecord& record, std::string& why);
bool Parse(const std::string& value, MeshMaterialRecord& record, std::string& why);

// The layout checks of a geometry record whatever its source: words per vertex, index size,
// whole vertices and triangles, a finite box, and stated sizes the compressed blocks can
// hold. False with the reason in `why`.
bool Check(const MeshRecord& record, std::string& why);

// Reads "meshes::" + name of the current experiment. Absent: true with index size -1.
// Damaged: false with the reason.
bool Read(const ProjectIO::DBAccessor& db, const std::string& name, MeshRecord& record,
          std::string& why);
// Reads "meshMaterials::" + name. Absent or damaged: false (damage is logged).
bool Read(const ProjectIO::DBAccessor& db, const std::string& name, MeshMaterialRecord& record);

// Box and meta values.
std::string SerialiseBox(const glm::vec3& min, const glm::vec3& max);
bool ParseBox(const std::string& value, glm::vec3& min, glm::vec3& max);
std::string SerialiseMeta(int32_t vertexCount, int32_t triangleCount);
std::string SerialiseColor(const glm::vec3& color);
std::string SerialiseMatrix(const glm::mat4& matrix);
// False (matrix unchanged) when the value is not sixteen finite floats.
bool ParseMatrix(const std::string& value, glm::mat4& matrix);

// Compresses `bytes` in the high-compression mode at level 9 into `out` (replaced). The
// encoder's destination is a per-thread scratch buffer kept between calls.
void CompressGeometry(const void* bytes, size_t size, std::string& out);
// Decompresses exactly `size` bytes into `out`. False when the block is damaged or decodes
// to another size.
bool DecompressGeometry(const std::string& block, void* out, int32_t size);

}  // namespace MeshRecords
