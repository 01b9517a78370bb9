/*
 * Mouse and key events drive one shared state: which buttons are held, the last arcball point, the
 * wheel sum and the cut plane. A press starts a drag, the first move after it only stores a point,
 * and each later move applies the rotation between the stored point and the new one, to the
 * project or, with Shift, to the plane's normal. Wheel steps change the plane's fraction at once
 * but leave scaling to Update, which has to run each frame for scaling and the plane to take
 * effect.
 */
#include "qfframework/qfvr/desktopmousecontroller.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "foundation/meshset/meshset.h"
#include "geometryrenderer/geometryrenderer.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

namespace {

// Not sqrt(3): the plane's range reaches a little past the box's corners.
constexpr float kHalfRangeFactor = 1.733f;
constexpr float kFractionStep = 0.02f;
constexpr float kScaleUp = 1.02f;
constexpr float kScaleDown = 0.98f;

// A direction straight up or down has no heading; the function then returns false and leaves
// `heading` untouched, so callers must test the result.
bool Heading(const glm::vec3& direction, float& heading) {
  if (direction.x == 0.0f && direction.y == 0.0f) return false;
  heading = std::atan2(direction.y, direction.x);
  return true;
}

// The arcball point of a cursor position: the unit square of the shorter window side, lifted
// onto the unit sphere (towards -z), or onto its rim outside the circle.
glm::vec4 ArcballPoint(float px, float py, int width, int height) {
  // Example: in a 1600 x 800 window the cursor (1000, 400) gives x = 0.25 and y = 0; the aspect
  // factor 2 makes x = 0.5, so the lifted point is (0.5, 0, -0.866).
  float x = 2.0f * px / float(width) - 1.0f;
  float y = (float(height) - py) * 2.0f / float(height) - 1.0f;
  if (width < height)
    y *= float(height) / float(width);
  else
    x *= float(width) / float(height);
  x = std::clamp(x, -1.0f, 1.0f);
  y = std::clamp(y, -1.0f, 1.0f);
  const float r2 = x * x + y * y;
  if (r2 > 1.0f) {
    const float r = std::sqrt(r2);
    return glm::vec4(x / r, y / r, 0.0f, 1.0f);
  }
  return glm::vec4(x, y, -std::sqrt(1.0f - r2), 1.0f);
}

}  // namespace

VoxelProject* DesktopMouseController::CurrentProject() const {
  return m_core ? m_core->GetCurrentProject() : nullptr;
}

void DesktopMouseController::SetDisabled(bool disabled) {
  m_disabled = disabled;
  if (disabled) m_shiftHeld = false;
}

void DesktopMouseController::EventReceiver_OnEvent(const QF::BasicEvents::OnKeyEvent& event) {
  if (!CurrentProject()) {
    m_shiftHeld = false;
    return;
  }
  // Key releases are missed while disabled; SetDisabled has already cleared Shift, so it can't
  // stay stuck when control returns.
  if (m_disabled) return;
  if (event.action != QF::BasicEvents::Press && event.action != QF::BasicEvents::Release) return;
  const bool press = event.action == QF::BasicEvents::Press;
  if (event.key == QF::BasicEvents::Key_LeftShift) {
    m_shiftHeld = press;
  } else if (event.key == QF::BasicEvents::Key_Space && m_shiftHeld && press) {
    // The same plane, keeping the other side.
    m_cutPlaneNormal = -m_cutPlaneNormal;
    m_cutPlaneFraction = -m_cutPlaneFraction;
  }
}

void DesktopMouseController::EventReceiver_OnEvent(const QF::BasicEvents::OnScrollEvent& event) {
  if (m_disabled || (m_menusOpen && !m_buttonHeld)) return;
  m_scrollAccumulator += event.delta;
  // Offsets of 0.4, 0.4 and 0.4 reach 1.2 and make one step; the surplus 0.2 is dropped. The
  // direction comes from the last offset, not from the sum.
  if (std::fabs(m_scrollAccumulator) < 1.0f) return;
  m_scrollAccumulator = 0.0f;
  if (m_shiftHeld) {
    m_cutPlaneFraction += event.delta > 0.0f ? kFractionStep : -kFractionStep;
    m_cutPlaneFraction = std::clamp(m_cutPlaneFraction, -1.0f, 1.0f);
  } else {
    m_scaleStepPending = true;
    m_scaleStepUp = event.delta > 0.0f;
  }
}

void DesktopMouseController::EventReceiver_OnEvent(
    const QF::BasicEvents::OnMouseButtonEvent& event) {
  if (event.button != 2) return;
  VoxelProject* project = CurrentProject();
  if (m_disabled || !project) {
    m_buttonHeld = false;
    return;
  }
  if (event.action == QF::BasicEvents::Press) {
    m_buttonHeld = true;
    float h0 = 0.0f;
    // The heading has to be read before LookAt turns the camera, since the world angle is
    // corrected by the difference between the two.
    const bool hasH0 = Heading(m_camera->GetViewDirection(), h0);
    m_camera->SetLookAtMode(true);
    const glm::vec4 origin =
        project->GetTransformation()->GetCorrectedTransform() * glm::vec4(0, 0, 0, 1);
    m_camera->LookAt(glm::vec3(origin));
    float h1 = 0.0f;
    if (hasH0 && Heading(m_camera->GetViewDirection(), h1)) {
      QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
      world->SetRotationAngle(world->GetRotationAngle() + (h1 - h0));
    }
  } else if (event.action == QF::BasicEvents::Release) {
    m_buttonHeld = false;
    m_hasPreviousPoint = false;
    m_camera->SetLookAtMode(false);
  }
}

void DesktopMouseController::EventReceiver_OnEvent(const QF::BasicEvents::OnMouseMoveEvent& event) {
  VoxelProject* project = CurrentProject();
  if (m_disabled || !m_buttonHeld || !project) return;
  if (event.windowWidth <= 0 || event.windowHeight <= 0) return;
  const glm::vec4 point = ArcballPoint(event.x, event.y, event.windowWidth, event.windowHeight);
  // Without a stored point there is nothing to rotate from. Release clears the flag, so a new drag
  // doesn't jump from where the last one ended.
  if (!m_hasPreviousPoint) {
    m_previousPoint = point;
    m_hasPreviousPoint = true;
    return;
  }
  ITransformation* transformation = project->GetTransformation();
  const glm::mat4 inverseProjection = glm::inverse(m_camera->GetProjectionMatrix());
  const glm::mat4 toModel =
      glm::inverse(m_camera->GetViewMatrix() * transformation->GetCorrectedTransform());
  // Unprojects the point into view space, then uses it as a direction: w = 0 keeps the translation
  // of the view and project transforms out of the result.
  const auto toModelDirection = [&](const glm::vec4& p) {
    glm::vec4 view = inverseProjection * p;
    view /= view.w;
    return glm::normalize(glm::vec3(toModel * glm::vec4(glm::vec3(view), 0.0f)));
  };
  const glm::vec3 a = toModelDirection(m_previousPoint);
  const glm::vec3 b = toModelDirection(point);
  glm::mat4 rotation(1.0f);
  const glm::vec3 axis = glm::cross(b, a);
  // Equal or opposite directions give a zero cross product, which glm::rotate can't normalise; the
  // rotation then stays the identity.
  if (a != b && glm::length(axis) > 0.0f && std::isfinite(glm::length(axis))) {
    // Rounding can lift the dot product of two unit vectors just above 1, where acos returns NaN.
    const float angle = std::acos(std::min(1.0f, glm::dot(a, b)));
    rotation = glm::rotate(glm::mat4(1.0f), angle, axis);
  }
  if (m_shiftHeld) {
    m_cutPlaneNormal = glm::vec3(rotation * glm::vec4(m_cutPlaneNormal, 0.0f));
  } else {
    transformation->ApplyRotation(rotation);
    project->SetIsTransformationDirty(true);
  }
  m_previousPoint = point;
}

void DesktopMouseController::Update() {
  VoxelProject* project = CurrentProject();
  if (!project) return;
  if (m_shiftHeld) UpdateOnScreenCutPlane(*project);
  if (m_scaleStepPending) {
    ITransformation* transformation = project->GetTransformation();
    // The steps multiply and are not exact inverses: from 1.0, one step up and one down give 1.02
    // x 0.98 = 0.9996.
    transformation->SetScale(transformation->GetScale() * (m_scaleStepUp ? kScaleUp : kScaleDown));
    m_scaleStepPending = false;
    project->SetIsTransformationDirty(true);
  }
}

void DesktopMouseController::UpdateOnScreenCutPlane(VoxelProject& project) {
  ITransformation* transformation = project.GetTransformation();
  if (!project.HasOnScreenCutPlaneConfig()) {
    glm::vec3 corner = transformation->GetBoundingBox().max;
    if (corner == glm::vec3(0.0f)) {
      // A project of meshes only: the longer corner of the meshes' box.
      if (std::shared_ptr<MeshSet> meshes = project.GetMeshSetPtr()) {
        const Box box = meshes->GetBoundingBox();
        corner = glm::length(box.min) > glm::length(box.max) ? box.min : box.max;
      }
    }
    // Example: a corner of (100, 50, 80) gives a half range of 173.3. With the normal (-1, 0, 0)
    // and the fraction 0.6 set below, the plane lies at x = 103.98.
    m_cutPlaneHalfRange = std::max(corner.x, std::max(corner.y, corner.z)) * kHalfRangeFactor;
    m_cutPlaneNormal = glm::vec3(-1.0f, 0.0f, 0.0f);
    m_cutPlaneFraction = 0.6f;
    project.SetHasOnScreenCutPlaneConfig(true);
  }

  // This point satisfies the plane equation: with a unit normal, normal . p is -fraction x half
  // range. The handle runs from there to h, on the side the normal points away from.
  const glm::vec3 p = m_cutPlaneNormal * (-m_cutPlaneFraction * m_cutPlaneHalfRange);
  const glm::vec3 w = glm::vec3(transformation->GetCorrectedTransform() * glm::vec4(p, 1.0f));
  const glm::vec3 h =
      w - 0.15f * glm::vec3(transformation->GetWorldRotation() * glm::vec4(m_cutPlaneNormal, 1.0f));
  if (GeometryRenderer* renderer = m_core->GetGeometryRenderer()) {
    renderer->AddVertex(w, 0.001f, 38, 77, 94, 255);
    renderer->AddVertex(h, 0.05f, 38, 77, 94, 255);
    renderer->EndCylinders();
    renderer->AddVertex(h, 0.05f, 76, 157, 189, 255);
    renderer->EndSpheres();
  }

  project.SetCutPlaneObject(glm::vec4(m_cutPlaneNormal, m_cutPlaneFraction * m_cutPlaneHalfRange),
                            true);
  if (MultiplayerClient* client = m_core->GetMultiplayerClient())
    client->UpdateCutplanes(project.GetOctree()->GetCutPlaneList());
}
