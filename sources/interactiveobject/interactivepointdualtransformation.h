// InteractivePointDualTransformation: a movable point that also keeps a second placement of
// the same thing for its owner (the measuring tools keep an anchor in a second frame), and
// tells the owner after every `SetTransform` through its change callback (skipped while none
// is installed).
// Thread safety: as InteractiveObject.
#pragma once

#include <functional>

#include "interactiveobject/interactivepointobject.h"

class InteractivePointDualTransformation : public InteractivePointObject {
 public:
  explicit InteractivePointDualTransformation(int32_t id) : m_id(id) {}

  void SetTransform(const glm::mat4& transform) override;
  // Copies both; reports (and keeps) a rotation whose [3][3] is not 1.
  void SetSecondTransform(const glm::vec3& position, const glm::mat4& rotation);
  void SetChangeCallback(std::function<void()> callback) { m_changeCallback = std::move(callback); }

  const glm::mat4& GetSecondRotation() const { return m_secondRotation; }
  const glm::vec3& GetSecondPosition() const { return m_secondPosition; }
  int32_t GetId() const { return m_id; }
  // Owners that number their objects renumber them when one goes.
  void SetId(int32_t id) { m_id = id; }

 private:
  std::function<void()> m_changeCallback;
  glm::mat4 m_secondRotation{1.0f};
  glm::vec3 m_secondPosition{0.0f};
  int32_t m_id;
};
