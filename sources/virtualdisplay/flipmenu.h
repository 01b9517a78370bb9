// FlipMenu: the small menu on the back of the hand.
//
// So far it is created, initialised and advanced in the application's order; its buttons come
// with the in-world displays.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

class Core;

class FlipMenu {
 public:
  explicit FlipMenu(Core*) {}
  FlipMenu(const FlipMenu&) = delete;
  FlipMenu& operator=(const FlipMenu&) = delete;
  void Init() {}
  void Update() {}
  void SetTransform(const glm::mat4& transform) { m_transform = transform; }
  const glm::mat4& GetTransform() const { return m_transform; }
  // The menu works only while enabled.
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool GetEnabled() const { return m_enabled; }

 private:
  glm::mat4 m_transform{1.0f};
  bool m_enabled = false;
};
