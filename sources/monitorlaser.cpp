/*
 * Turns the pointer position into a ray in the scene and draws it as a laser. The eye setters
 * store a position and projection per eye, UpdateRay picks one eye and computes the ray from it,
 * and Update draws the ray stored last. For a ray that fits the current frame, the eyes must be
 * set before UpdateRay, and UpdateRay called before Update.
 */
#include "monitorlaser.h"

#include <cmath>

#include "capture/dronecamera.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/vrselector.h"

void MonitorLaser::SetLeftEye(const glm::vec3& position, const glm::mat4& projection) {
  m_leftPosition = position;
  m_leftProjection = projection;
}

void MonitorLaser::SetRightEye(const glm::vec3& position, const glm::mat4& projection) {
  m_rightPosition = position;
  m_rightProjection = projection;
}

glm::vec2 MonitorLaser::CorrectLens(const glm::vec2& point, bool rightEye) {
  const glm::vec2 centre = rightEye ? glm::vec2(-0.33f, 0.37f) : glm::vec2(0.33f, 0.37f);
  const glm::vec2 d = point - centre;
  const float r2 = glm::dot(d, d);
  // At the lens centre there is no direction to push along: the point stays.
  if (!(r2 > 0.0f)) return point;
  // The two square roots cancel, leaving the offset divided by the polynomial: an offset of length
  // 1 is divided by 1.3 and shrinks to about 0.77.
  return centre + d / std::sqrt(r2) * std::sqrt(r2) / (1.0f + 0.55f * r2 - 0.25f * r2 * r2);
}

void MonitorLaser::UpdateRay(const glm::vec2& pointer, const QF::ScreenBufferSizes& viewport) {
  const float wf = float(viewport.m_framebufferWidth), hf = float(viewport.m_framebufferHeight);
  const float h = float(viewport.m_windowHeight);
  if (!(wf > 0.0f) || !(hf > 0.0f) || !(h > 0.0f)) return;
  glm::vec2 p(h * pointer.x / wf, (pointer.y * h - 1.0f) / hf);

  VRSelector* selector = m_core ? m_core->GetVRSelector() : nullptr;
  std::shared_ptr<QF::VR::IVR> vr = selector ? selector->GetVR() : nullptr;
  bool right = false;
  if (vr && vr->GetSplitEyeDisplay()) {
    right = p.x >= 0.0f;
    // Stretches the half under the pointer to that eye's full -1 to 1 range: x = 0.5 becomes 0 in
    // the right eye, x = -0.5 becomes 0 in the left.
    p.x = right ? 2.0f * p.x - 1.0f : 2.0f * p.x + 1.0f;
  } else if (vr && vr->GetEyeCount() > 1) {
    p.y *= 0.5f;
  }
  // Must follow the split above, as the lens centres are given in one eye's coordinates.
  if (selector && selector->GetCurrentState() == 2) p = CorrectLens(p, right);

  const glm::mat4 view =
      m_core && m_core->GetCamera() ? m_core->GetCamera()->GetViewMatrix() : glm::mat4(1.0f);
  const glm::mat4 inverse = glm::inverse((right ? m_rightProjection : m_leftProjection) * view);
  // Clip space back to the scene, with the divide by w; the points at z = -1 and z = 1 span the
  // ray's direction.
  const auto unproject = [&](float z) {
    const glm::vec4 q = inverse * glm::vec4(p, z, 1.0f);
    return glm::vec3(q) / q.w;
  };
  const glm::vec3 direction = unproject(1.0f) - unproject(-1.0f);
  const float length = glm::length(direction);
  // A matrix that cannot be inverted ends here; origin and direction are both still untouched, so
  // the last ray stays whole.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  m_rayDirection = direction / length;
  m_rayOrigin = right ? m_rightPosition : m_leftPosition;
}

void MonitorLaser::Update() {
  if (!m_core) return;
  VRSelector* selector = m_core->GetVRSelector();
  const int state = selector ? selector->GetCurrentState() : 0;
  const bool hmd = state != 0 && state != 1;
  const glm::vec3 start =
      m_rayOrigin + glm::vec3(0.0f, 0.0f, hmd ? -0.1f : 0.0f) + 0.25f * m_rayDirection;
  const glm::vec3 end = start + 100.0f * m_rayDirection;
  const bool menus =
      m_core->GetMenuStateMachine() && m_core->GetMenuStateMachine()->GetAreMenusOpen();
  const bool drone = m_core->GetDroneCamera() && m_core->GetDroneCamera()->GetIsDroneEnabled();
  GeometryRenderer* renderer = m_core->GetGeometryRenderer();
  if (!m_buttonHeld || !hmd || menus || drone || !renderer) return;
  renderer->AddVertex(start, 2.0f * m_width, m_colour.r, m_colour.g, m_colour.b, 255);
  // Closes the point before the tube's two vertices are added.
  renderer->EndPoints();
  renderer->AddVertex(start, m_width, m_colour.r, m_colour.g, m_colour.b, 255);
  renderer->AddVertex(end, m_width, m_colour.r, m_colour.g, m_colour.b, 255);
  renderer->EndCylinders();
}
