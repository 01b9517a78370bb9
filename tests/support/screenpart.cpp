/*
 * Builds a one-triangle mesh and hangs it as a hidden child under a shifted parent model.
 */
#include "support/screenpart.h"

#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "qfframework/qfscene/qfmesh.h"

namespace OvTest {

std::shared_ptr<QF::MeshGeometry> ScreenPartGeometry() {
  auto geometry = std::make_shared<QF::MeshGeometry>();
  // The triangle overshoots the view, whose x and y run from -1 to 1, and so covers it whole.
  // Moved by 1 along x, its left edge lies at x = 0 and only the right half is covered.
  const float positions[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
  geometry->m_verticesCount = 3;
  geometry->m_indicesCount = 3;
  // Three 4-byte floats per vertex, with no other attributes.
  geometry->m_stride = 12;
  geometry->m_positionOffset = 0;
  geometry->m_rawVertices = std::make_unique<uint8_t[]>(sizeof positions);
  std::memcpy(geometry->m_rawVertices.get(), positions, sizeof positions);
  geometry->m_rawShortIndices = std::make_unique<uint16_t[]>(3);
  for (uint16_t i = 0; i < 3; ++i) geometry->m_rawShortIndices[i] = i;
  return geometry;
}

QF::Mesh* ScreenPartModel() {
  auto* model = new QF::Mesh("controller", false);
  auto* display = new QF::Mesh("display");
  QF::RenderProxy proxy;
  proxy.SetMeshGeometry(ScreenPartGeometry());
  display->AddProxy(proxy);
  model->AddChild(display);
  model->UpdateProxies(true);
  model->SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
  model->SetDirty();
  display->SetVisible(false);
  return model;
}

}  // namespace OvTest
