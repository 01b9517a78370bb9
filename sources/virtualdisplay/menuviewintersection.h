// MenuViewIntersection: where a controller's pointing ray meets a surface of an in-world display
// (a view of the virtual display or the tablet's screen). A distance that is not positive means
// no hit: the virtual display reports a negative value, the tablet 0.
#pragma once

#include <glm/glm.hpp>

struct MenuViewIntersection {
  // Along the ray.
  float distance = 0.0f;
  // The hit across the surface, each coordinate -1 to 1, +x right and +y up.
  glm::vec2 normalizedPosition{0.0f};
  // The virtual display's views 0-13; the tablet is 15.
  int view = -1;
  // The controller the query was made for, 0 or 1.
  int id = 0;
};
