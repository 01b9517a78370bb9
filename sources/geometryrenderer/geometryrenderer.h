// GeometryRenderer: the immediate-mode overlay of lines, points, boxes and billboards that
// tools, managers and debug views add to every frame.
//
// So far it records what it is given, in order, until the owner clears it: the wire boxes
// added to it, the vertices, the line groups and the billboards made from pending vertices
// with the current billboard texture and rect, and the alpha applied to all of it. Cleared
// lists keep their storage, so a renderer refilled every frame stops allocating once warm. The
// index lists, the programs and the drawing come with the rendering framework's overlay, which
// turns each box record into its twelve edges. Thread safety: none; the frame thread.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

class UserGeometrySync;

namespace QF {
class Camera;
class Texture;
}  // namespace QF

class GeometryRenderer {
 public:
  // One AddBox call.
  struct BoxStroke {
    glm::vec3 cornerA{0.0f};
    glm::vec3 cornerB{0.0f};
    glm::mat4 transform{1.0f};
    float dashLength = 0.0f;
    float size = 0.0f;
    glm::ivec4 colour{0};
  };
  struct Vertex {
    glm::vec3 position{0.0f};
    float size = 0.0f;
    glm::ivec4 colour{0};
  };
  // Vertices turned into points, spheres (radius from the vertex size) or cylinder segments
  // (consecutive pairs, radii from the two vertex sizes) by one End call.
  enum class Primitive { Points, Spheres, Cylinders };
  struct PrimitiveGroup {
    Primitive kind = Primitive::Points;
    int32_t first = 0;
    int32_t count = 0;
  };
  // A billboard at a vertex, with the texture and rect current when it was made.
  struct BillboardEntry {
    glm::ivec4 rect{0};
    std::shared_ptr<QF::Texture> texture;
    int32_t vertex = 0;
  };

  // `planeCapacity`: the clip planes the renderer can hold (0 for the core's, 10 for a
  // project's).
  explicit GeometryRenderer(int planeCapacity = 0) : m_planeCapacity(planeCapacity) {}
  GeometryRenderer(const GeometryRenderer&) = delete;
  GeometryRenderer& operator=(const GeometryRenderer&) = delete;

  // Fetches the overlay's programs (with a current GL context).
  void InitShaders() {}
  void LoadShaders() {}
  // The alpha every stroke is drawn with (0-1).
  void SetAlpha(float alpha) { m_alpha = alpha; }
  float GetAlpha() const { return m_alpha; }

  // The twelve edges of the box spanned by `cornerA` and `cornerB`, transformed by
  // `transform`; dashed with `dashLength` > 0, else solid; colour as R, G, B, A (0-255).
  // `sync` (may be null) also receives the strokes for other users.
  void AddBox(UserGeometrySync* sync, const glm::vec3& cornerA, const glm::vec3& cornerB,
              const glm::mat4& transform, float dashLength, float size, int r, int g, int b, int a);
  // Appends one vertex; colour as R, G, B, A (0-255).
  void AddVertex(const glm::vec3& position, float size, int r, int g, int b, int a);
  // The vertices added since the last group end become one polyline.
  void EndLines();
  // The vertices added since the last group end become points, spheres or cylinders.
  void EndPoints() { EndPrimitives(Primitive::Points); }
  void EndSpheres() { EndPrimitives(Primitive::Spheres); }
  void EndCylinders() { EndPrimitives(Primitive::Cylinders); }
  // The texture and rect of the following billboards.
  void SetBillboardTexture(std::shared_ptr<QF::Texture> texture, const glm::ivec4& rect);
  // Each pending vertex becomes a billboard.
  void EndBillboards();

  const std::vector<BoxStroke>& GetBoxStrokes() const { return m_boxStrokes; }
  const std::vector<Vertex>& GetVertices() const { return m_vertices; }
  const std::vector<BillboardEntry>& GetBillboards() const { return m_billboards; }
  // Each polyline as (first vertex, vertex count).
  const std::vector<std::pair<int32_t, int32_t>>& GetLineGroups() const { return m_lineGroups; }
  const std::vector<PrimitiveGroup>& GetPrimitiveGroups() const { return m_primitiveGroups; }
  // Drops the frame's geometry.
  void Clear(bool keepPersistent);
  // Draws what it holds for `camera`, placed by `model`. So far the call is recorded: the
  // number of draws and the last model matrix.
  void Draw(QF::Camera* /*camera*/, const glm::mat4& model) {
    ++m_drawCount;
    m_lastModel = model;
  }
  int GetDrawCount() const { return m_drawCount; }
  const glm::mat4& GetLastDrawModel() const { return m_lastModel; }

 private:
  void EndPrimitives(Primitive kind);

  int m_planeCapacity;
  std::vector<BoxStroke> m_boxStrokes;
  std::vector<Vertex> m_vertices;
  std::vector<BillboardEntry> m_billboards;
  std::vector<std::pair<int32_t, int32_t>> m_lineGroups;
  std::vector<PrimitiveGroup> m_primitiveGroups;
  size_t m_flushedVertex = 0;
  size_t m_lineStart = 0;
  size_t m_primitiveStart = 0;
  float m_alpha = 1.0f;
  std::shared_ptr<QF::Texture> m_billboardTexture;
  glm::ivec4 m_billboardRect{0};
  int m_drawCount = 0;
  glm::mat4 m_lastModel{1.0f};
};
