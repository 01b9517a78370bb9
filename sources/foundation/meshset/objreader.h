// ObjReader: the engine's reader of Wavefront OBJ text with its MTL material files.
//
// What it takes of the formats: "v x y z [r g b]" (a colour after the coordinates: three
// integers 0-255, or three numbers 0-1 when the rest of the line holds a '.'), "vt", "vn"
// (counted: normals only tell vertices apart), "f" with corners p, p/t, p//n, p/t/n (negative
// numbers count back from the last read), "usemtl", "mtllib", "g", "o"; of MTL only "newmtl"
// and "map_Kd". Faces become triangle fans; vertices are shared within one run of faces
// between material, group and object changes. Numbers are read by `ParseNumber`.
//
// Outside input: lines are read into 8,192 characters; a longer line is cut to its first
// 8,191, handled, and ends the reading with one warning. A corner naming a position or a
// texture coordinate not read yet makes the file unreadable (no shapes). Material files must
// be regular files (a FIFO or device counts as missing and is never opened for a blocking
// read).
// Thread safety: one reader per thread; no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct ObjShape {
  std::string name;
  std::vector<float> positions;    // 3 per vertex
  std::vector<uint8_t> colors;     // 3 per vertex, or empty
  std::vector<float> uvs;          // 2 per vertex, or empty
  std::vector<uint32_t> indices;   // 3 per triangle, the shape's own vertices
  std::vector<int32_t> materials;  // 1 per triangle, -1 for none
};

struct ObjMaterial {
  std::string name;
  std::string diffuseTexture;
};

// One face corner: zero-based position, texture-coordinate and normal numbers, -1 for none.
struct ObjVertexRef {
  int32_t p = -1;
  int32_t t = -1;
  int32_t n = -1;
};

// Reads the material file `name` (relative to its base folder) into the list and the map.
using ObjMaterialFileReader =
    std::function<void(const std::string& name, std::vector<ObjMaterial>& materials,
                       std::map<std::string, int>& nameMap)>;

class ObjReader {
 public:
  // Empties `shapes`. False with `error` = "Cannot open file [path]\n" when the file cannot be
  // opened or is not a regular file, and with the reason when a corner names a vertex not
  // read (then no shapes). `baseFolder` ends in '/' or is empty.
  bool ReadFile(std::vector<ObjShape>& shapes, std::vector<ObjMaterial>& materials,
                std::string& error, const std::string& path, const std::string& baseFolder);
  // Reads the whole text. False (shapes emptied, `error` set) for a corner naming a vertex
  // not read yet.
  bool ReadStream(std::vector<ObjShape>& shapes, std::vector<ObjMaterial>& materials,
                  std::string_view text, const ObjMaterialFileReader& materialReader,
                  std::string& error);
  // Appends the text's materials (always at least one) and enters their names.
  static void ReadMaterials(std::map<std::string, int>& nameMap,
                            std::vector<ObjMaterial>& materials, std::string_view text);
  // A material-file reader over `baseFolder` + name; a missing file adds one default material.
  static ObjMaterialFileReader FolderMaterialReader(const std::string& baseFolder);
  // The value of the token at the start of `token` (see the header comment); false when it
  // does not start with a number.
  static bool ParseNumber(std::string_view token, double& value);
  // Reads a whole regular file; false for anything else (a FIFO is not waited on).
  static bool ReadRegularFile(const std::string& path, std::string& bytes);

 private:
  bool ExportFaceGroup(ObjShape& shape, int32_t material, const std::string& name);
  uint32_t AddVertex(ObjShape& shape, const ObjVertexRef& corner);

  std::vector<float> m_positions;
  std::vector<uint8_t> m_colors;
  std::vector<float> m_uvs;
  int32_t m_normalCount = 0;
  // The face group: every face's corners back to back, and where each face ends.
  std::vector<ObjVertexRef> m_corners;
  std::vector<size_t> m_faceEnds;
  // The identity map of one export: per position its first vertex, chained through m_next.
  std::vector<int32_t> m_firstByPosition;
  std::vector<int32_t> m_touched;
  std::vector<int32_t> m_next;
  std::vector<ObjVertexRef> m_vertexKeys;
  bool m_badCorner = false;
};
