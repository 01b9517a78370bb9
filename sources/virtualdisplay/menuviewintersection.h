// MenuViewIntersection: where a controller's pointing ray meets a view of an in-world display
// (the virtual display or the tablet). A distance that is not positive means no hit.
#pragma once

#include <glm/glm.hpp>

struct MenuViewIntersection {
  float distance = 0.0f;
  glm::vec2 coordinates{0.0f};
  int view = -1;
  // 0 the display's first controller, 1 its second.
  int hand = 0;
  // The ray that was tested, and whether the menus were open.
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0.0f};
  bool menusOpen = false;
};
