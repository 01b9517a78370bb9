// Test helpers that put the in-world menu surfaces on a controller's pointer ray: the virtual
// display's main view and the tablet's screen, each centred on the ray at a chosen distance and
// facing the controller.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "core.h"
#include "qfframework/qfvr/qficontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"

namespace OvTest {

struct Ray {
  glm::vec3 origin;
  glm::vec3 direction;
};

// The controller's pointer ray in the world, as the displays build it.
inline Ray PointerRay(Core& core, QF::VR::IController& controller) {
  glm::vec3 origin = controller.GetPointerOrigin();
  glm::mat4 pointer = controller.GetPointerMatrix();
  if (const QF::VRWorldTransform* world = core.GetVRWorldTransform()) {
    origin = world->TransformPointToWorld(origin);
    pointer = world->TransformMatrixToWorld(pointer);
  }
  return {origin, -glm::normalize(glm::vec3(pointer[2]))};
}

// A rotation whose column `axis` is `along` (unit length).
inline glm::mat4 FrameAlong(int axis, const glm::vec3& along) {
  const glm::vec3 helper = std::abs(along.z) < 0.9f ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0);
  const glm::vec3 a = glm::normalize(glm::cross(helper, along));
  const glm::vec3 b = glm::cross(along, a);
  glm::mat4 frame(1.0f);
  frame[size_t(axis)] = glm::vec4(along, 0.0f);
  frame[size_t((axis + 1) % 3)] = glm::vec4(a, 0.0f);
  frame[size_t((axis + 2) % 3)] = glm::vec4(b, 0.0f);
  return frame;
}

// View `view` (0-5 or 8) of `display` centred on the ray at `distance`, facing back along it.
// The display's placement follows its handle at once.
inline void PlaceDisplayOnRay(VirtualDisplay& display, const Ray& ray, float distance,
                              int view = 0) {
  glm::mat4 world = FrameAlong(2, -ray.direction);
  world[3] = glm::vec4(ray.origin + distance * ray.direction, 1.0f);
  const glm::mat4 placement = world * glm::inverse(display.GetLayout(view));
  display.SetHandleObjectTransform(placement * display.GetHandleOffset());
}

// The tablet's screen centred on the ray at `distance` (its normal along the ray).
inline void PlaceTabletOnRay(Tablet& tablet, const Ray& ray, float distance) {
  glm::mat4 frame = FrameAlong(1, ray.direction);
  const glm::vec3 centre = ray.origin + distance * ray.direction;
  const glm::vec3 corner =
      centre - glm::vec3(frame[0]) * (0.0225f + 0.2075f) - glm::vec3(frame[2]) * (0.01f + 0.15f);
  frame[3] = glm::vec4(corner, 1.0f);
  tablet.SetTransform(frame);
}

}  // namespace OvTest
