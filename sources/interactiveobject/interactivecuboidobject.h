// InteractiveCuboidObject: a box spanning [0, extents] on each axis of its own frame, placed
// by translate(position) x rotation x uniform scale; it can be moved, turned and scaled.
// Reach is measured by the signed distance to the box in its scaled frame, with 0.05 of
// slack, so a tip touching the surface counts.
// Thread safety: as InteractiveObject.
#pragma once

#include "interactiveobject/interactiveobject.h"

class InteractiveCuboidObject : public InteractiveObject {
 public:
  InteractiveCuboidObject() = default;
  virtual ~InteractiveCuboidObject() = default;
  InteractiveCuboidObject(const InteractiveCuboidObject&) = default;
  InteractiveCuboidObject& operator=(const InteractiveCuboidObject&) = default;

  glm::mat4 GetTransform() const override;
  // The scale is the mean length of columns 0-2; the rotation takes those columns divided by
  // it, the position column 3.
  void SetTransform(const glm::mat4& transform) override;
  // Ignores the enabled flag (the scene checks it).
  bool IsInReach(const glm::vec3& point, float radius) const override;
  bool IsScalable() const override { return true; }
  bool IsMovable() const override { return true; }

  float GetScale() const { return m_scale; }
  void SetScale(float scale) { m_scale = scale; }
  void SetExtents(const glm::vec3& extents) { m_extents = extents; }
  const glm::vec3& GetExtents() const { return m_extents; }

 protected:
  glm::vec3 m_extents{0.0f};
  float m_scale = 1.0f;
};
