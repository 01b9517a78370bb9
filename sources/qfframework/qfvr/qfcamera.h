// QF::Camera: the render camera: a position, an orientation (a back axis and an up hint) and
// a perspective frustum, with the matrices the renderers read.
//
// OpenGL conventions: right-handed, the camera looks along its negative z axis, column-major
// matrices. The frustum is given by its four half-extents at distance 1 (tangents of the
// half-angles, positive when the frustum contains the view axis) and the clip distances.
// Setters change only the stored values; the matrices change only in `Update` (projection
// and view) and `UpdateView` (view side only).
//
// A new camera has up (0, 0, 0), back axis (0, -1, 0) (it looks along +y), position 0, target
// (0, 1, 0), identity matrices, look-at mode off, extents 1, near 0.07, far 100 and one pixel
// per radian; owners set what they need before the first `Update`.
// Degenerate input never makes the matrices non-finite: a zero direction or a target at the
// position keeps the back axis; an up hint parallel to the back axis (or zero) keeps the last
// orientation; a frustum without extent or depth keeps the last projection.
//
// A plain value: copy it freely. Thread safety: none; one thread at a time.
#pragma once

#include <glm/glm.hpp>

namespace QF {

class Camera {
 public:
  Camera() = default;

  // top = bottom = tan(fovY / 2), left = right = aspect * top.
  void SetPerspective(float fovYDegrees, float aspect);
  // The four extents; aspect = (left + right) / (top + bottom).
  void SetFrustum(float left, float right, float top, float bottom);
  void SetNearFar(float nearDistance, float farDistance);
  void SetPixelsPerRadian(float pixelsPerRadian) { m_pixelsPerRadian = pixelsPerRadian; }
  // Vertical viewport pixels per radian of the vertical field of view.
  float GetPixelsPerRadian() const { return m_pixelsPerRadian; }

  // In look-at mode the camera also turns toward its target.
  void SetPosition(const glm::vec3& position);
  // back axis = -normalize(direction); target = position + direction.
  void SetViewDirection(const glm::vec3& direction);
  // Stores the target; back axis = normalize(position - target).
  void LookAt(const glm::vec3& target);
  void SetUpVector(const glm::vec3& up) { m_up = up; }
  void SetLookAtMode(bool lookAt) { m_lookAtMode = lookAt; }

  glm::vec3 GetPosition() const { return m_position; }
  glm::vec3 GetUpVector() const { return m_up; }
  glm::vec3 GetViewDirection() const { return -m_backAxis; }
  glm::vec3 GetTarget() const { return m_target; }
  float GetAspect() const { return m_aspect; }
  float GetNear() const { return m_near; }

  // Valid until the next Update or UpdateView.
  const glm::mat4& GetViewMatrix() const { return m_view; }
  const glm::mat4& GetProjectionMatrix() const { return m_projection; }
  // Camera to world: translation by the position times the camera's axes.
  const glm::mat4& GetInverseViewMatrix() const { return m_worldPose; }

  // Takes the view and projection as given (the pose becomes the inverse view), for a camera
  // that renders with matrices of its own; the next Update or UpdateView replaces them.
  void SetMatrices(const glm::mat4& view, const glm::mat4& projection) {
    m_view = view;
    m_worldPose = glm::inverse(view);
    m_projection = projection;
  }
  // Rebuilds the projection, then the view side.
  void Update();
  // Rebuilds the orientation and the view, translation, rotation and pose matrices.
  void UpdateView();

 private:
  void SetBackAxisTowards(const glm::vec3& direction);

  float m_aspect = 1.0f;
  float m_left = 1.0f;
  float m_right = 1.0f;
  float m_top = 1.0f;
  float m_bottom = 1.0f;
  float m_near = 0.07f;
  float m_far = 100.0f;
  glm::vec3 m_up{0.0f, 0.0f, 0.0f};
  glm::vec3 m_backAxis{0.0f, -1.0f, 0.0f};
  glm::vec3 m_position{0.0f, 0.0f, 0.0f};
  glm::vec3 m_target{0.0f, 1.0f, 0.0f};
  glm::mat4 m_projection{1.0f};
  glm::mat4 m_worldPose{1.0f};
  glm::mat4 m_view{1.0f};
  glm::mat4 m_translation{1.0f};
  glm::mat4 m_rotation{1.0f};
  bool m_lookAtMode = false;
  float m_pixelsPerRadian = 1.0f;
};

}  // namespace QF
