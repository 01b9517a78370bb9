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
};
