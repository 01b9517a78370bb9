// Fbx::Scene: a narrow reader of binary FBX 7.x files, giving what the mesh import uses:
// the scene's mesh models in file order, each with its geometry (positions as doubles, the
// polygons cut into triangle fans with each triangle's last corner stored as -(m + 1), and
// the first UV set per vertex) and its materials in connection order, each with its diffuse
// texture's relative name, file name and embedded content.
//
// The file is outside input: every offset and length is checked against the file, arrays
// inflate (zlib) to exactly their declared size, at most 1 GiB of arrays per file, and
// nesting is bounded. ASCII FBX and other versions give no scene with one warning.
// Thread safety: no shared state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Fbx {

struct Texture {
  std::string relativeFileName;
  std::string fileName;
  // The embedded image as stored: a 4-byte length, then the bytes; empty when none.
  std::string content;
  bool present = false;
};

struct Material {
  Texture diffuse;  // `present` false when the material has no diffuse texture
};

struct Geometry {
  std::vector<double> vertices;  // x, y, z per vertex
  std::vector<int32_t> indices;  // 3 per triangle, the third as -(m + 1)
  std::vector<double> uvs;       // u, v per vertex, or empty without a UV set
  int VertexCount() const { return int(vertices.size() / 3); }
  int IndexCount() const { return int(indices.size()); }
};

struct Mesh {
  Geometry geometry;
  std::vector<Material> materials;
};

struct Scene {
  std::vector<Mesh> meshes;
};

// False (with the reason) when the bytes hold no readable binary FBX 7.x scene.
bool Load(std::string_view bytes, Scene& scene, std::string& why);

}  // namespace Fbx
