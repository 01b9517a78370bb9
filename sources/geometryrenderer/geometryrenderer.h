// GeometryRenderer: the immediate-mode overlay of lines, points and boxes that tools,
// managers and debug views add to every frame.
//
// So far it records the wire boxes added to it, in order, until the owner clears them; the
// vertex lists, the programs and the drawing come with the rendering framework's overlay,
// which turns each record into its twelve edges.
// Thread safety: none; the frame thread.
#pragma once

#include <vector>

#include <glm/glm.hpp>

class UserGeometrySync;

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

  // `planeCapacity`: the clip planes the renderer can hold (0 for the core's, 10 for a
  // project's).
  explicit GeometryRenderer(int planeCapacity = 0) : m_planeCapacity(planeCapacity) {}
  GeometryRenderer(const GeometryRenderer&) = delete;
  GeometryRenderer& operator=(const GeometryRenderer&) = delete;

  // The twelve edges of the box spanned by `cornerA` and `cornerB`, transformed by
  // `transform`; dashed with `dashLength` > 0, else solid; colour as R, G, B, A (0-255).
  // `sync` (may be null) also receives the strokes for other users.
  void AddBox(UserGeometrySync* sync, const glm::vec3& cornerA, const glm::vec3& cornerB,
              const glm::mat4& transform, float dashLength, float size, int r, int g, int b, int a);

  const std::vector<BoxStroke>& GetBoxStrokes() const { return m_boxStrokes; }
  // Drops the frame's geometry.
  void Clear(bool keepPersistent);

 private:
  int m_planeCapacity;
  std::vector<BoxStroke> m_boxStrokes;
};
