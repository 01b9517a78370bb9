#include "geometryrenderer/geometryrenderer.h"

#include <algorithm>

void GeometryRenderer::AddBox(UserGeometrySync*, const glm::vec3& cornerA, const glm::vec3& cornerB,
                              const glm::mat4& transform, float dashLength, float size, int r,
                              int g, int b, int a) {
  m_boxStrokes.push_back({cornerA, cornerB, transform, dashLength, size, glm::ivec4(r, g, b, a)});
}

void GeometryRenderer::AddVertex(const glm::vec3& position, float size, int r, int g, int b,
                                 int a) {
  m_vertices.push_back({position, size, glm::ivec4(r, g, b, a)});
}

void GeometryRenderer::SetBillboardTexture(std::shared_ptr<QF::Texture> texture,
                                           const glm::ivec4& rect) {
  m_billboardTexture = std::move(texture);
  m_billboardRect = rect;
}

void GeometryRenderer::EndBillboards() {
  for (size_t v = m_flushedVertex; v < m_vertices.size(); ++v)
    m_billboards.push_back({m_billboardRect, m_billboardTexture, static_cast<int32_t>(v)});
  m_flushedVertex = m_vertices.size();
  m_primitiveStart = m_vertices.size();
}

void GeometryRenderer::EndLines() {
  if (m_vertices.size() > m_lineStart)
    m_lineGroups.emplace_back(int32_t(m_lineStart), int32_t(m_vertices.size() - m_lineStart));
  m_lineStart = m_vertices.size();
  m_primitiveStart = m_vertices.size();
}

void GeometryRenderer::EndPrimitives(Primitive kind) {
  const size_t start = std::max({m_primitiveStart, m_lineStart, m_flushedVertex});
  if (m_vertices.size() > start)
    m_primitiveGroups.push_back({kind, int32_t(start), int32_t(m_vertices.size() - start)});
  m_primitiveStart = m_lineStart = m_flushedVertex = m_vertices.size();
}

void GeometryRenderer::Clear(bool) {
  m_boxStrokes.clear();
  m_vertices.clear();
  m_billboards.clear();
  m_lineGroups.clear();
  m_primitiveGroups.clear();
  m_flushedVertex = 0;
  m_lineStart = 0;
  m_primitiveStart = 0;
}
