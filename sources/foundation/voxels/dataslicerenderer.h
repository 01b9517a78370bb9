// DataSliceRenderer: flat textured planes of volume data in the scene (the orthogonal
// patches, the cut-plane tool's raw-data patch, the tracing tool's patches).
//
// Each plane is one triangle of three corners A, B, C (A to B along its first side, A to C
// along its second); the geometry stage completes it to the parallelogram with the fourth
// corner B + C - A and textures it with A at (0, 0), B at (1, 0) and C at (0, 1). Callers add
// three corners, render the plane's content into a frame buffer, set that buffer's colour
// texture and commit: every committed vertex records the texture current at commit time, and
// plane k (vertices 3k .. 3k + 2) is drawn with the texture of vertex 3k. Planes accumulate
// until `Reset`, which keeps the current texture.
//
// `Render` draws only complete triples: vertices committed beyond a multiple of three are
// not drawn. Vertices and indices stream through buffers of the renderer's own, which grow
// to the largest frame and are then reused.
// Layering: it reads the project's current render and colour matrix, so it names the volume
// project (projects/), which sits above it.
// Ownership: the program belongs to the program cache; textures are shared with the callers.
// Not copyable.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

namespace QF {
class Camera;
class Shader;
class Texture;
}  // namespace QF
class VoxelProject;

class DataSliceRenderer {
 public:
  // 20 bytes: a corner, a weight and a colour.
  struct SliceVertex {
    glm::vec3 position{0.0f};
    float value = 0.0f;
    uint8_t color[4] = {0, 0, 0, 0};
  };
  struct Slice {
    int32_t vertexIndex = 0;
    std::shared_ptr<QF::Texture> texture;
  };

  DataSliceRenderer() = default;
  ~DataSliceRenderer();
  DataSliceRenderer(const DataSliceRenderer&) = delete;
  DataSliceRenderer& operator=(const DataSliceRenderer&) = delete;

  // Takes the program "Slice.fs" / "GlowGeometry.vs" / "GeometryPlane.gs" from the cache.
  void Init();
  // The colour bytes are the low eight bits of each component.
  void AddVertex(const glm::vec3& position, float value, const glm::ivec4& color);
  void SetTexture(std::shared_ptr<QF::Texture> texture) { m_texture = std::move(texture); }
  // Enters every vertex added since the last commit with the current texture.
  void CommitSlices();
  void Reset();
  // Draws the committed planes (identity world matrix); `project` null keeps the colour
  // uniforms at their defaults.
  void Render(const QF::Camera& camera, VoxelProject* project);
  void Render(const QF::Camera& camera, const glm::mat4& world, VoxelProject* project);

  const std::vector<SliceVertex>& GetVertices() const { return m_vertices; }
  const std::vector<Slice>& GetSlices() const { return m_slices; }
  int GetCommitted() const { return m_committed; }
  const std::shared_ptr<QF::Texture>& GetTexture() const { return m_texture; }

 private:
  std::vector<SliceVertex> m_vertices;
  std::vector<Slice> m_slices;
  std::shared_ptr<QF::Texture> m_texture;
  int32_t m_committed = 0;
  QF::Shader* m_program = nullptr;
  // The stream buffers of the vertices and of the planes' indices (0 until the first draw),
  // their capacities in bytes, and the index list rebuilt each draw.
  uint32_t m_vertexBuffer = 0;
  uint32_t m_indexBuffer = 0;
  size_t m_vertexBufferBytes = 0;
  size_t m_indexBufferBytes = 0;
  std::vector<uint32_t> m_indices;
};
