/*
 * Smoothing, normals and the transform work in place on an indexed triangle mesh, while the split
 * builds new meshes and leaves its input alone. SmoothMesh moves positions without touching
 * normals, so ComputeVertexNormals has to run after it for the two to agree. TransformMesh carries
 * existing normals along and can take the matrix LevelToPhysical builds. SplitMeshComponents
 * copies whole vertices, so the parts get the positions and normals present at that moment.
 */
#include "foundation/voxels/marchingcubes/meshpostprocessing.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

void SmoothMesh(MarchingCubesMesh& mesh, int iterations) {
  if (iterations <= 0 || mesh.vertexCount == 0) return;
  const uint64_t n = mesh.vertexCount;
  // Neighbour lists in one array (sorted, without repeats per vertex).
  std::vector<uint64_t> start(n + 1, 0);
  // Each triangle corner gains two entries, one per edge it touches. Counting into slot v + 1 lets
  // the running sum below turn counts into offsets: counts 4 and 2 become starts 0, 4, 6.
  for (uint64_t i = 0; i < mesh.indices.size(); ++i) start[mesh.indices[i] + 1] += 2;
  for (uint64_t v = 0; v < n; ++v) start[v + 1] += start[v];
  std::vector<uint64_t> fill(start.begin(), start.end() - 1);
  std::vector<uint64_t> neighbours(start[n]);
  for (uint64_t t = 0; t < mesh.triangleCount; ++t) {
    const uint64_t* c = &mesh.indices[3 * t];
    for (int j = 0; j < 3; ++j) {
      const uint64_t a = c[j], b = c[(j + 1) % 3];
      neighbours[fill[a]++] = b;
      neighbours[fill[b]++] = a;
    }
  }
  std::vector<uint64_t> end(n);
  for (uint64_t v = 0; v < n; ++v) {
    auto first = neighbours.begin() + int64_t(start[v]);
    auto last = neighbours.begin() + int64_t(start[v + 1]);
    std::sort(first, last);
    // An edge shared by two triangles was entered twice, which would weigh that neighbour double
    // in the mean. After the cut, end[v] and not start[v + 1] closes the list.
    end[v] = uint64_t(std::unique(first, last) - neighbours.begin());
  }

  std::vector<glm::vec3> current(n), next(n);
  for (uint64_t v = 0; v < n; ++v) current[v] = mesh.vertices[v].position;
  for (int it = 0; it < iterations; ++it) {
    for (uint64_t v = 0; v < n; ++v) {
      glm::vec3 sum = current[v];
      for (uint64_t k = start[v]; k < end[v]; ++k) sum += current[neighbours[k]];
      next[v] = sum / float(end[v] - start[v] + 1);
    }
    std::swap(current, next);
  }
  for (uint64_t v = 0; v < n; ++v) mesh.vertices[v].position = current[v];
}

void ComputeVertexNormals(MarchingCubesMesh& mesh) {
  std::vector<glm::vec3> sums(mesh.vertexCount, glm::vec3(0.0f));
  for (uint64_t t = 0; t < mesh.triangleCount; ++t) {
    const uint64_t* c = &mesh.indices[3 * t];
    const glm::vec3 a = mesh.vertices[c[0]].position, b = mesh.vertices[c[1]].position,
                    d = mesh.vertices[c[2]].position;
    // The length of this vector is twice the triangle's area, so large triangles pull harder on a
    // shared corner and degenerate ones add nothing.
    const glm::vec3 n = glm::cross(a - d, b - d);
    for (int j = 0; j < 3; ++j) sums[c[j]] += n;
  }
  for (uint64_t v = 0; v < mesh.vertexCount; ++v) {
    const float length = glm::length(sums[v]);
    const glm::vec3 n = length > 0.0f ? sums[v] / length : glm::vec3(0.0f);
    auto& packed = mesh.vertices[v].normal;
    // Rounding down is not symmetric: 0.5 packs to 63 and -0.5 to -64.
    for (int j = 0; j < 3; ++j) packed[j] = int8_t(std::floor(n[j] * 127.0f));
    packed[3] = 0;
  }
}

void TransformMesh(MarchingCubesMesh& mesh, const glm::mat4& matrix, bool updateBounds) {
  // Normals are covectors: under a non-uniform scale they follow the inverse transpose, and
  // are renormalised and packed again as ComputeVertexNormals packs them.
  const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(matrix)));
  for (auto& v : mesh.vertices) {
    v.position = glm::vec3(matrix * glm::vec4(v.position, 1.0f));
    glm::vec3 n(float(v.normal[0]), float(v.normal[1]), float(v.normal[2]));
    if (n != glm::vec3(0.0f)) {
      n = normalMatrix * n;
      const float length = glm::length(n);
      if (length > 0.0f) n /= length;
      for (int j = 0; j < 3; ++j) v.normal[j] = int8_t(std::floor(n[j] * 127.0f));
    }
    // The box is only widened, so the bounds held before the transform stay inside it unless the
    // caller resets them first.
    if (updateBounds) {
      mesh.bbMin = glm::min(mesh.bbMin, v.position);
      mesh.bbMax = glm::max(mesh.bbMax, v.position);
    }
  }
}

glm::mat4 LevelToPhysical(const glm::vec3& voxelSize, int pyramidHeight, int level, int treeK) {
  // Height 5 and level 3 give 2 steps and a scale of 4. A level below the pyramid's height counts
  // as 0 steps, and the cap of 30 keeps the shift within an int.
  const int steps = std::max(0, pyramidHeight - level);
  const float s = float(1 << std::min(steps, 30));
  const float sz = treeK == 8 ? s : 1.0f;
  glm::mat4 m(1.0f);
  m[0][0] = s * voxelSize.x;
  m[1][1] = s * voxelSize.y;
  m[2][2] = sz * voxelSize.z;
  return m;
}

std::vector<std::shared_ptr<MarchingCubesMesh>> SplitMeshComponents(const MarchingCubesMesh& mesh) {
  std::vector<std::shared_ptr<MarchingCubesMesh>> out;
  std::unordered_map<uint64_t, size_t> slot;
  for (uint64_t c = 0; c < mesh.componentCount; ++c) {
    auto part = std::make_shared<MarchingCubesMesh>();
    part->vertices.reserve(mesh.componentVertexCounts[c]);
    part->indices.reserve(3 * mesh.componentTriangleCounts[c]);
    slot[mesh.componentRoots[c]] = out.size();
    out.push_back(std::move(part));
  }
  // Without a component number for every triangle nothing can be assigned, so the parts go back
  // without geometry.
  if (out.empty() || mesh.triangleComponents.size() != mesh.triangleCount) return out;
  // Old vertex number -> new number within its component (each vertex is in one component).
  std::vector<uint64_t> renumber(mesh.vertexCount, UINT64_MAX);
  for (uint64_t t = 0; t < mesh.triangleCount; ++t) {
    auto it = slot.find(mesh.triangleComponents[t]);
    if (it == slot.end()) continue;
    MarchingCubesMesh& part = *out[it->second];
    for (int j = 0; j < 3; ++j) {
      const uint64_t v = mesh.indices[3 * t + j];
      // The maximum value marks a vertex not met yet. Its first use copies it and fixes its
      // number, so corners 7, 3, 7 become 0, 1, 0.
      if (renumber[v] == UINT64_MAX) {
        renumber[v] = part.vertices.size();
        part.vertices.push_back(mesh.vertices[v]);
        part.bbMin = glm::min(part.bbMin, mesh.vertices[v].position);
        part.bbMax = glm::max(part.bbMax, mesh.vertices[v].position);
      }
      part.indices.push_back(renumber[v]);
    }
  }
  for (auto& part : out) {
    part->vertexCount = part->vertices.size();
    part->triangleCount = part->indices.size() / 3;
  }
  return out;
}
