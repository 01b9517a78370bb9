// Box: an axis-aligned box (minimum and maximum corner), in whatever space its user states:
// the octree driver's boxes are in the project's object space.
#pragma once

#include <glm/vec3.hpp>

struct Box {
  glm::vec3 min{0.0f};
  glm::vec3 max{0.0f};
};
