// Wristwatch: the watch on the user's wrist.
//
// So far it is created, initialised and advanced in the application's order; its model and
// digits come with the in-world displays.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

class Core;

class Wristwatch {
 public:
  explicit Wristwatch(Core*) {}
  Wristwatch(const Wristwatch&) = delete;
  Wristwatch& operator=(const Wristwatch&) = delete;
  void Init(const glm::ivec2& /*targetSize*/, const glm::ivec2& /*dpi*/) {}
  void Update() {}
  // Places the display at the wrist; so far its own offsets are not applied, the display's
  // model matrix is the wrist matrix.
  void SetWristTransform(const glm::mat4& wrist) { m_transform = wrist; }
  const glm::mat4& GetTransform() const { return m_transform; }
  // The headset family whose controller model the watch sits on (the VR back end's hardware
  // type); kept so far.
  void SetHardwareType(int type) { m_hardwareType = type; }
  int GetHardwareType() const { return m_hardwareType; }

 private:
  glm::mat4 m_transform{1.0f};
  int m_hardwareType = 5;
};
