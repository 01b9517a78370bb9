#include "geometryrenderer/geometryrenderer.h"

void GeometryRenderer::AddBox(UserGeometrySync*, const glm::vec3& cornerA, const glm::vec3& cornerB,
                              const glm::mat4& transform, float dashLength, float size, int r,
                              int g, int b, int a) {
  m_boxStrokes.push_back({cornerA, cornerB, transform, dashLength, size, glm::ivec4(r, g, b, a)});
}

void GeometryRenderer::Clear(bool) {
  m_boxStrokes.clear();
}
