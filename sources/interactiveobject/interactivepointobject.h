// Point-shaped interactive objects: a sphere of `radius` around the position.
//
// `InteractivePointObject` can be grabbed and moved; `InteractiveFixedPointObject` can be
// pointed at and grabbed but stays where its owner puts it. Neither scales.
// Thread safety: as InteractiveObject.
#pragma once

#include "interactiveobject/interactiveobject.h"

class InteractivePointObject : public InteractiveObject {
 public:
  InteractivePointObject() = default;
  virtual ~InteractivePointObject() = default;
  InteractivePointObject(const InteractivePointObject&) = default;
  InteractivePointObject& operator=(const InteractivePointObject&) = default;

  // translate(position) x rotation.
  glm::mat4 GetTransform() const override;
  // Columns 0-2 become the rotation as they are, column 3 the position.
  void SetTransform(const glm::mat4& transform) override;
  // Enabled and strictly nearer than `radius` plus the object's own radius.
  bool IsInReach(const glm::vec3& point, float radius) const override;
  bool IsScalable() const override { return false; }
  bool IsMovable() const override { return true; }

  void SetRadius(float radius) { m_radius = radius; }
  float GetRadius() const { return m_radius; }

 protected:
  float m_radius = 0.1f;
};

class InteractiveFixedPointObject : public InteractivePointObject {
 public:
  bool IsMovable() const override { return false; }
};
