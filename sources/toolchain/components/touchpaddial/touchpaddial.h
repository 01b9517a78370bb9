// TouchpadDial: a click wheel on a controller's touchpad. A thumb circling the pad turns an
// angle (gain 0.4); the angle snaps to detents, each new detent gives a 0.5 ms haptic tick
// and runs the owner's callback, and a lifted thumb lets the dial settle in the middle of its
// detent. A dial has one or two axes; only the active axis follows the thumb, and an odd
// target axis switches to axis 1 with a short animation (0.1 rad per update).
//
// Plain data plus one update function. The owner sets `engaged` and `lastDirection` when the
// pad is touched and clears `engaged` when it is released, then calls UpdateTouchpadDial once
// per frame and reads `index`.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include <glm/glm.hpp>

#include "qfframework/qfvr/qficontroller.h"

namespace QF {
class Mesh;
}

template <int N>
struct TouchpadDial {
  static_assert(N == 1 || N == 2, "a dial has one or two axes");
  // Angle of each axis in radians: in [0, full turn) with wrap, else at most the last detent.
  std::array<float, N> value{};
  // Radians per second, for coasting.
  std::array<float, N> velocity{};
  // Detents per full turn.
  std::array<int32_t, N> detents{};
  // The current detent of each axis: what owners read.
  std::array<int32_t, N> index{};
  // The axis keeps turning with its velocity after the thumb stops.
  std::array<bool, N> coast{};
  // Indices run around (after the last detent comes 0) instead of stopping at the ends.
  bool wrap = true;
  // A turn was measured in the last update.
  bool turned = false;
  // The angle turned in the last update.
  float delta = 0.0f;
  // The thumb is on the pad; set and cleared by the owner.
  bool engaged = false;
  // The thumb's last unit direction from the pad's centre.
  glm::vec2 lastDirection{0.0f};
  int32_t activeAxis = 0;
  // The axis to switch to; odd means axis 1.
  int32_t targetAxis = 0;
  // The switch animation, 0 to pi.
  float switchAngle = 0.0f;
  // Runs after every index change; may be empty.
  std::function<void()> onDetent;
};

// One frame of `dial` with the thumb read from `controller`'s axis 0 and `dt` seconds of
// frame time. Without a controller indices are kept and no tick or callback happens. A frame
// with `dt` <= 0 (or not finite) leaves the velocity as it was.
template <int N>
void UpdateTouchpadDial(TouchpadDial<N>& dial, const QF::VR::IControllerPtr& controller, float dt);

// The unit direction of the thumb on `controller`'s pad when it is more than `minimum` from
// the centre, else the raw position (zero without a controller or axis).
glm::vec2 TouchpadDirection(const QF::VR::IControllerPtr& controller, float minimum = 0.001f);

// A touch on the pad that must rest before the dial follows the thumb, so that a press
// through the pad turns nothing: `Touch` and `Untouch` from the scene's touch handlers,
// `Advance` once per frame before the dial's update.
struct TouchpadDialHold {
  QF::VR::IControllerPtr controller;
  // Seconds the touch has rested, until it is reached.
  float time = 0.0f;
  bool reached = false;

  void Touch(QF::VR::IControllerPtr touching) {
    controller = std::move(touching);
    time = 0.0f;
    reached = false;
  }
  // Also disengages the dial.
  template <int N>
  void Untouch(TouchpadDial<N>& dial) {
    controller.reset();
    reached = false;
    time = 0.0f;
    dial.engaged = false;
  }
  // Once the touch has rested more than `delay` seconds the dial engages at the thumb's
  // direction.
  template <int N>
  void Advance(TouchpadDial<N>& dial, float dt, float delay) {
    if (!reached && controller) time += dt;
    if (time > delay && controller) {
      dial.engaged = true;
      const glm::vec2 pad = controller->GetTouchpadPosition();
      const float length = glm::length(pad);
      if (length > 0.001f) dial.lastDirection = pad / length;
      reached = true;
      time = 0.0f;
    }
  }
};

// A controller model's dial parts for a two-axis dial: `trackpad` turns with the active axis
// (axis 1 the other way round), and both tilt about x by the switch animation. A null node
// is skipped.
void PlaceTouchpadDialNodes(const TouchpadDial<2>& dial, QF::Mesh* trackpad, QF::Mesh* arrow);

extern template void UpdateTouchpadDial<1>(TouchpadDial<1>&, const QF::VR::IControllerPtr&, float);
extern template void UpdateTouchpadDial<2>(TouchpadDial<2>&, const QF::VR::IControllerPtr&, float);
