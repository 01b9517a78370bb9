// QF::AimAtBox: where a camera stands to show a box whole, as a project's thumbnail looks at
// its volume: along the axis in which the box is thinnest in the world (or the one asked
// for), with z up, towards the box's centre, from far enough for every corner to lie inside
// the picture's smaller field of view with a tenth of it to spare. The picture of a volume
// (`orvanta render`) and the monitor's view of a newly placed project share it.
//
// A pure function; any thread.
#pragma once

#include <glm/glm.hpp>

namespace QF {

struct CameraAim {
  glm::vec3 eye{0.0f};
  glm::vec3 target{0.0f};
};

// `view` is 'a' (the thinnest axis; ties go to the earlier one), 'x', 'y' or 'z': x and y are
// looked along from their negative side, z from above, a thousandth off the vertical so that
// z can stay up. `toWorld` maps the box (model space) into the world; `tanHalfHeight` is the
// tangent of half the vertical field of view and `aspect` the picture's width over its
// height. The eye stands at least `minDistance` from the box's centre.
// REQUIRES: tanHalfHeight > 0, aspect > 0.
CameraAim AimAtBox(char view, const glm::mat4& toWorld, const glm::vec3& boxMin,
                   const glm::vec3& boxMax, float tanHalfHeight, float aspect, float minDistance);

}  // namespace QF
