/*
 * Turns a stored point into three crossing strokes for the frame, fetching the project, its
 * placement and the renderer anew in each call and drawing nothing when one is absent.
 */
#include "crosshair.h"

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"

namespace {
// Half the length of each arm, in room units.
constexpr float kHalfArm = 0.025f;
constexpr float kVertexSize = 0.003f;
constexpr int kColour[4] = {100, 10, 10, 255};
}  // namespace

void Crosshair::Draw() {
  if (!m_visible || !m_core) return;
  BaseProject* project = m_core->GetProject();
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (!transformation || !renderer) return;
  // Only the centre is mapped; the arms are added afterwards in room space, so the volume's scale
  // and rotation leave their length (0.05 from end to end) and direction alone.
  const glm::vec3 world = transformation->ModelToWorld(m_position);
  for (int axis = 0; axis < 3; ++axis) {
    glm::vec3 arm(0.0f);
    arm[axis] = kHalfArm;
    renderer->AddVertex(world + arm, kVertexSize, kColour[0], kColour[1], kColour[2], kColour[3]);
    renderer->AddVertex(world - arm, kVertexSize, kColour[0], kColour[1], kColour[2], kColour[3]);
    renderer->EndLines();
  }
}
