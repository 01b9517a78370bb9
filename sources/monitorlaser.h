// MonitorLaser: the pointer ray from the monitor view into the scene.
//
// The application hands it the pointer position in normalised window units with the screen
// viewport (`UpdateRay`); it picks the eye under the pointer (the right half of a side-by-side
// picture is the right eye), corrects for the lens in the headset view, and unprojects the
// point through that eye's projection and the camera's view into a ray from the eye's camera
// position. While the left button is held in a headset view, with no menus open and the drone
// camera off, `Update` draws the ray into Core's geometry renderer: a point at its start and a
// tube 100 units along it. The eye cameras come from every drawn frame; before the first one
// they are identity projections at the origin.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

#include "qfframework/qfscreenbuffersizes.h"

class Core;

class MonitorLaser {
 public:
  explicit MonitorLaser(Core* core) : m_core(core) {}
  MonitorLaser(const MonitorLaser&) = delete;
  MonitorLaser& operator=(const MonitorLaser&) = delete;

  // The camera position and projection of the left (even) or right (odd) eye.
  void SetLeftEye(const glm::vec3& position, const glm::mat4& projection);
  void SetRightEye(const glm::vec3& position, const glm::mat4& projection);
  // The ray through the pointer (x', y'); a viewport of size 0 keeps the last ray.
  void UpdateRay(const glm::vec2& pointer, const QF::ScreenBufferSizes& viewport);
  const glm::vec3& GetRayOrigin() const { return m_rayOrigin; }
  const glm::vec3& GetRayDirection() const { return m_rayDirection; }
  void SetButtonHeld(bool held) { m_buttonHeld = held; }
  bool GetButtonHeld() const { return m_buttonHeld; }
  // Draws the laser while it is held (see above).
  void Update();

  // The lens correction of the headset view around the eye's lens centre.
  static glm::vec2 CorrectLens(const glm::vec2& point, bool rightEye);

 private:
  glm::vec3 m_rayOrigin{0.0f};
  glm::vec3 m_rayDirection{0.0f, 0.0f, -1.0f};
  glm::ivec3 m_colour{0, 225, 255};
  glm::vec3 m_leftPosition{0.0f};
  glm::vec3 m_rightPosition{0.0f};
  glm::mat4 m_leftProjection{1.0f};
  glm::mat4 m_rightProjection{1.0f};
  float m_width = 0.002f;
  bool m_buttonHeld = false;
  Core* m_core;
};
