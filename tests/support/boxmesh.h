// Test helper: a closed box surface mesh (eight corners, twelve triangles, 4 words a vertex,
// 16-bit indices) with its collision mesh, opaque and saved.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/meshset/surfacemesh.h"

namespace OvTest {

// A closed box mesh from `lo` to `hi` (mesh space) with a collision mesh.
inline std::shared_ptr<SurfaceMesh> BoxMesh(const std::string& name, const glm::vec3& lo,
                                            const glm::vec3& hi) {
  auto mesh = std::make_shared<SurfaceMesh>(name);
  std::vector<float> words;
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 p((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    words.insert(words.end(), {p.x, p.y, p.z, 0.0f});
  }
  mesh->SetVertices(words, 4);
  std::vector<uint16_t> indices = {0, 1, 3, 0, 3, 2, 4, 7, 5, 4, 6, 7, 0, 4, 5, 0, 5, 1,
                                   2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  mesh->SetIndices16(indices);
  mesh->SetLocalBounds(lo, hi);
  mesh->BuildCollisionMesh(false);
  mesh->SetOpacity(1.0f);
  mesh->SetUnsaved(false);
  return mesh;
}

}  // namespace OvTest
