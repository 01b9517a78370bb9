#include "toolchain/components/touchpaddial/touchpaddial.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "qfframework/qfscene/qfmesh.h"

namespace {

constexpr float kTouchpadDialTwoPi = 6.2831855f;
constexpr float kTouchpadDialHalfPi = 1.5707964f;
constexpr float kTouchpadDialPi = 3.1415927f;

glm::vec2 TouchpadDialThumb(const QF::VR::IControllerPtr& controller) {
  return controller ? controller->GetTouchpadPosition() : glm::vec2(0.0f);
}

}  // namespace

glm::vec2 TouchpadDirection(const QF::VR::IControllerPtr& controller, float minimum) {
  const glm::vec2 thumb = TouchpadDialThumb(controller);
  const float length = glm::length(thumb);
  return length > minimum ? thumb / length : thumb;
}

template <int N>
void UpdateTouchpadDial(TouchpadDial<N>& dial, const QF::VR::IControllerPtr& controller, float dt) {
  const int active = std::clamp(int(dial.activeAxis), 0, N - 1);
  // A runtime that reports a broken axis must not poison the dial: a value or velocity that
  // stops being finite falls back to the last finite one.
  const std::array<float, N> lastValue = dial.value;
  const std::array<float, N> lastVelocity = dial.velocity;
  dial.delta = 0.0f;
  dial.turned = false;
  if (dial.engaged) {
    const glm::vec2 thumb = TouchpadDialThumb(controller);
    const float r = glm::length(thumb);
    if (r > 0.3f) {
      const glm::vec2 u = thumb / r;
      // Rounding can push the cross term just past 1: asin would answer NaN.
      const float cross =
          std::clamp(u.y * dial.lastDirection.x - u.x * dial.lastDirection.y, -1.0f, 1.0f);
      dial.delta += 0.4f * std::asin(cross);
      dial.lastDirection = u;
      dial.turned = true;
    } else if (r > 0.01f) {
      dial.lastDirection = thumb / r;
      dial.velocity[active] *= 0.9f;
    }
  }
  dial.value[active] += dial.delta;
  const bool timed = dt > 0.0f && std::isfinite(dt);
  if (dial.turned) {
    if (timed) dial.velocity[active] = dial.delta * 0.3f / dt + dial.velocity[active] * 0.7f;
  } else if (dial.coast[active]) {
    dial.velocity[active] *= 0.99f;
    if (timed) dial.value[active] += dt * dial.velocity[active];
  }

  for (int i = 0; i < N; ++i) {
    if (!std::isfinite(dial.value[i])) dial.value[i] = std::isfinite(lastValue[i]) ? lastValue[i] : 0.0f;
    if (!std::isfinite(dial.velocity[i]))
      dial.velocity[i] = std::isfinite(lastVelocity[i]) ? lastVelocity[i] : 0.0f;
  }

  for (int i = 0; i < N; ++i) {
    const int32_t n = dial.detents[i];
    if (n <= 0) continue;
    const float step = kTouchpadDialTwoPi / float(n);
    float x = dial.value[i] / step;
    if (dial.wrap) {
      x += float(n);
      x -= float(n) * std::floor(x / float(n));
      if (x >= float(n)) x = 0.0f;
    } else {
      x = std::clamp(x, 0.0f, float(n - 1));
    }
    dial.value[i] = x * step;
    const float k = std::floor(x);
    const float f = x - k;
    if (!dial.engaged && timed && (f < 0.49f || f > 0.51f)) {
      // Towards the middle of the detent at two radians a second, and no further: a slow
      // frame (a tenth of a second is 1.6 of 50 detents) swung it past into the next
      // detents, so that a touch of the pad for the radial menu turned the dial.
      const float middle = (k + 0.5f) * step;
      const float drift = 2.0f * dt;
      dial.value[i] = std::clamp(middle, dial.value[i] - drift, dial.value[i] + drift);
    }
    if (controller && int32_t(k) != dial.index[i]) {
      dial.index[i] = int32_t(k);
      controller->TriggerHapticPulse(0.5f, 0);
      if (dial.onDetent) dial.onDetent();
    }
  }

  const float before = dial.switchAngle;
  if (dial.targetAxis % 2 != 0)
    dial.switchAngle = std::min(dial.switchAngle + 0.1f, kTouchpadDialPi);
  else
    dial.switchAngle = std::max(dial.switchAngle - 0.1f, 0.0f);
  if ((before - kTouchpadDialHalfPi) * (dial.switchAngle - kTouchpadDialHalfPi) < 0.0f)
    dial.activeAxis = std::clamp(int(dial.targetAxis), 0, N - 1);
}

void PlaceTouchpadDialNodes(const TouchpadDial<2>& dial, QF::Mesh* trackpad, QF::Mesh* arrow) {
  const glm::mat4 tilt = glm::rotate(glm::mat4(1.0f), dial.switchAngle, glm::vec3(1, 0, 0));
  const bool second = dial.activeAxis % 2 != 0;
  const float a = second ? -dial.value[1] : dial.value[0];
  const glm::mat4 turn = glm::rotate(glm::mat4(1.0f), a, glm::vec3(0, 0, 1));
  if (trackpad) {
    trackpad->SetLocalMatrix(tilt * turn);
    trackpad->SetDirty();
  }
  if (arrow) {
    arrow->SetLocalMatrix(tilt);
    arrow->SetDirty();
  }
}

template void UpdateTouchpadDial<1>(TouchpadDial<1>&, const QF::VR::IControllerPtr&, float);
template void UpdateTouchpadDial<2>(TouchpadDial<2>&, const QF::VR::IControllerPtr&, float);
