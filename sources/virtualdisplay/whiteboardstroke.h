// One pen segment of the tablet's whiteboard as it travels to other users. Record only;
// 36 bytes wherever it is stored (layout in statesync/statepayloads.h).
#pragma once

#include <glm/glm.hpp>

struct WhiteboardStroke {
  glm::ivec2 point1{0};  // pixels
  glm::ivec2 point2{0};  // pixels
  glm::ivec4 color{0};   // red, green, blue, alpha, each 0..255
  float radius = 0.0f;   // pixels
};
