// InteractiveCuboidDualTransformation: a movable, scalable box that also keeps a second
// placement of the same thing for its owner and tells the owner after every `SetTransform`
// through its change callback (skipped while none is installed).
// Thread safety: as InteractiveObject.
#pragma once

#include <functional>

#include "interactiveobject/interactivecuboidobject.h"

class InteractiveCuboidDualTransformation : public InteractiveCuboidObject {
 public:
  void SetTransform(const glm::mat4& transform) override;
  // Copies the three; reports (and keeps) a rotation whose [3][3] is not 1.
  void SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation, float scale);
  void SetChangeCallback(std::function<void()> callback) { m_changeCallback = std::move(callback); }

  const glm::mat4& GetSecondRotation() const { return m_secondRotation; }
  const glm::vec3& GetSecondPosition() const { return m_secondPosition; }
  float GetSecondScale() const { return m_secondScale; }

 private:
  std::function<void()> m_changeCallback;
  glm::mat4 m_secondRotation{1.0f};
  glm::vec3 m_secondPosition{0.0f};
  float m_secondScale = 1.0f;
};
