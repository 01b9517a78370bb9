// Binary FBX scenes: any bytes are read by the narrow FBX reader, which must refuse or read
// them within the file's bounds; a scene it gives must have indices inside its vertices.
#include <cstdint>
#include <string_view>

#include "fuzzsupport.h"
#include "platform/fbx/fbxreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  Fbx::Scene scene;
  std::string why;
  if (!Fbx::Load(std::string_view(reinterpret_cast<const char*>(data), size), scene, why)) return 0;
  for (const Fbx::Mesh& mesh : scene.meshes) {
    const int vertices = mesh.geometry.VertexCount();
    for (int32_t index : mesh.geometry.indices) {
      const int32_t v = index < 0 ? -index - 1 : index;
      if (v < 0 || v >= vertices) __builtin_trap();
    }
    if (!mesh.geometry.uvs.empty() && mesh.geometry.uvs.size() != 2 * size_t(vertices))
      __builtin_trap();
  }
  return 0;
}
