/*
 * Drives the touchpad dial frame by frame with a fake controller and checks its value, detent
 * index, clicks and velocity. Most tests set up a rig, put the thumb on the pad, sweep it round in
 * small steps and then read the dial and the recorded pulses; the rest set the dial's fields
 * directly and call the update themselves. The dial carries its state from one update to the next,
 * so the order of touch, sweep and release matters. The cases cover wrapping and clamped ends,
 * settling and coasting without a thumb, a missing controller, and input or frame times that could
 * yield infinity or NaN.
 */
#include "toolchain/components/touchpaddial/touchpaddial.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "support/fakevr.h"

namespace {

constexpr float kDialPi = 3.14159265f;

// One single-axis dial with its own controller. The thumb angle is kept between calls, so
// consecutive sweeps continue from where the last one ended.
struct DialRig {
  std::shared_ptr<OvTest::FakeController> controller = std::make_shared<OvTest::FakeController>();
  TouchpadDial<1> dial;
  float thumbAngle = 0.0f;

  DialRig(int detents, bool wrap) {
    dial.detents[0] = detents;
    dial.wrap = wrap;
    dial.coast[0] = false;
  }
  // Engages the dial by hand, without an update. The axis is set first because the start direction
  // is taken from the controller; call this before Sweep, or the first step is measured from a
  // stale direction.
  void Touch(float radius) {
    controller->SetAxis(radius * glm::vec2(std::cos(thumbAngle), std::sin(thumbAngle)));
    dial.engaged = true;
    dial.lastDirection = TouchpadDirection(controller);
  }
  // Sweeps the thumb by `angle` in steps of at most 0.1 rad at `radius`, one frame a step.
  void Sweep(float angle, float radius) {
    // Rounding up keeps a step within 0.1 rad: a sweep of -0.5 becomes 5 steps of -0.1. A sweep of
    // 0 gives no step and so no update.
    const int steps = int(std::ceil(std::fabs(angle) / 0.1f));
    for (int i = 0; i < steps; ++i) {
      thumbAngle += angle / float(steps);
      controller->SetAxis(radius * glm::vec2(std::cos(thumbAngle), std::sin(thumbAngle)));
      UpdateTouchpadDial(dial, controller, 1.0f / 90.0f);
    }
  }
  int Pulses() const { return int(controller->GetPulses().size()); }
};

TEST(TouchpadDial, TurnsFourTenthsOfTheSweptAngleOutsideTheCentre) {
  struct Case {
    float radius;
    float sweep;
    float expected;
  };
  // The centre ends between 0.299 and 0.31: at radius 0.31 a sweep of -0.5 turns the dial by -0.2,
  // at 0.299 a whole radian turns nothing.
  const Case cases[] = {{0.8f, 1.0f, 0.4f},
                        {0.31f, -0.5f, -0.2f},
                        {0.299f, 1.0f, 0.0f},
                        {0.1f, 2.0f, 0.0f},
                        {0.005f, 2.0f, 0.0f}};
  for (const Case& c : cases) {
    DialRig rig(1000, true);
    // Starting at 3.0, the results from 2.8 to 3.4 stay inside one turn of about 6.28, so wrapping
    // can't disturb the difference.
    rig.dial.value[0] = 3.0f;
    rig.Touch(c.radius);
    rig.Sweep(c.sweep, c.radius);
    EXPECT_NEAR(rig.dial.value[0] - 3.0f, c.expected, 1e-4f) << c.radius << " " << c.sweep;
  }
}

TEST(TouchpadDial, WrapsAfterTheLastDetentAndClicksOncePerDetent) {
  DialRig rig(25, true);
  // A sweep of 2.5 detents turns the dial by one, so it goes from 0.5 to -0.5, which wraps to
  // 24.5. Ending mid-detent keeps rounding from adding or losing a click.
  rig.dial.value[0] = 0.5f * 2.0f * kDialPi / 25.0f;  // middle of detent 0
  rig.Touch(0.9f);
  // Clockwise: from detent 0 the next is 24.
  rig.Sweep(-2.5f * 2.0f * kDialPi / 25.0f, 0.9f);
  EXPECT_EQ(rig.dial.index[0], 24);
  EXPECT_EQ(rig.Pulses(), 1);
  // Back counter-clockwise: 24 then 0.
  rig.Sweep(2.5f * 2.0f * kDialPi / 25.0f, 0.9f);
  EXPECT_EQ(rig.dial.index[0], 0);
  EXPECT_EQ(rig.Pulses(), 2);
  for (const auto& pulse : rig.controller->GetPulses()) {
    EXPECT_FLOAT_EQ(pulse.milliseconds, 0.5f);
    EXPECT_EQ(pulse.axis, 0);
  }
  // 2.5 thumb circles are one full dial turn: 25 detent changes, back at 0.
  rig.controller->ClearPulses();
  rig.Sweep(2.5f * 2.0f * kDialPi, 0.9f);
  EXPECT_EQ(rig.dial.index[0], 0);
  EXPECT_EQ(rig.Pulses(), 25);
}

TEST(TouchpadDial, StopsAtTheEndsWithoutWrap) {
  DialRig rig(25, false);
  rig.Touch(0.9f);
  // Turns by -1.2 rad from 0, which has to be held at the lower end.
  rig.Sweep(-3.0f, 0.9f);
  EXPECT_EQ(rig.dial.index[0], 0);
  rig.Sweep(30.0f, 0.9f);
  EXPECT_EQ(rig.dial.index[0], 24);
  rig.Sweep(4.0f, 0.9f);
  EXPECT_EQ(rig.dial.index[0], 24);
  // The value itself is capped at the start of the last detent, not just the index derived from
  // it.
  EXPECT_LE(rig.dial.value[0], 24.0f * 2.0f * kDialPi / 25.0f + 1e-5f);
}

TEST(TouchpadDial, LiftedThumbSettlesMidDetentWithoutAClick) {
  DialRig rig(25, true);
  const float step = 2.0f * kDialPi / 25.0f;
  rig.dial.value[0] = 7.2f * step;
  // The index has to match the value beforehand, or the first update would see a change of detent
  // and click.
  rig.dial.index[0] = 7;
  for (int i = 0; i < 200; ++i) UpdateTouchpadDial(rig.dial, rig.controller, 0.01f);
  EXPECT_EQ(rig.dial.index[0], 7);
  EXPECT_EQ(rig.Pulses(), 0);
  EXPECT_NEAR(rig.dial.value[0] / step, 7.5f, 0.02f);
  // The same distance from the other side, so the drift has to run downwards too.
  rig.dial.value[0] = 7.8f * step;
  for (int i = 0; i < 200; ++i) UpdateTouchpadDial(rig.dial, rig.controller, 0.01f);
  EXPECT_NEAR(rig.dial.value[0] / step, 7.5f, 0.02f);
  EXPECT_EQ(rig.Pulses(), 0);
  // Frames of a fifth of a second (two radians a second is 1.6 detents a frame here): the
  // drift stops in the middle, not beyond.
  for (const float start : {7.2f, 7.8f}) {
    rig.dial.value[0] = start * step;
    for (int i = 0; i < 10; ++i) {
      UpdateTouchpadDial(rig.dial, rig.controller, 0.2f);
      // Checked after each frame, since a jump into a neighbouring detent and back would not show
      // in the final value.
      EXPECT_EQ(rig.dial.index[0], 7) << start << " after " << i;
    }
    EXPECT_NEAR(rig.dial.value[0] / step, 7.5f, 1e-4f) << start;
  }
  EXPECT_EQ(rig.Pulses(), 0);
}

TEST(TouchpadDial, StaysFiniteOnRoundingAndZeroFrameTime) {
  DialRig rig(25, true);
  rig.dial.coast[0] = true;
  rig.controller->SetAxis({0.0f, 1.0f});
  rig.dial.engaged = true;
  // A last direction slightly longer than a unit vector gives a cross term of 1.0000001.
  rig.dial.lastDirection = {1.0000001f, 0.0f};
  // The thumb has moved while no time has passed, so a speed computed as turn over time would
  // divide by zero.
  UpdateTouchpadDial(rig.dial, rig.controller, 0.0f);
  EXPECT_TRUE(std::isfinite(rig.dial.value[0]));
  EXPECT_TRUE(std::isfinite(rig.dial.velocity[0]));
  // A quarter circle from (1, 0) to (0, 1) still counts in full: 0.4 times pi/2, about 0.628.
  EXPECT_NEAR(rig.dial.delta, 0.4f * kDialPi / 2.0f, 1e-5f);
  rig.dial.engaged = false;
  // With the thumb lifted, coasting has to cope with zero and negative frame times as well.
  UpdateTouchpadDial(rig.dial, rig.controller, 0.0f);
  UpdateTouchpadDial(rig.dial, rig.controller, -1.0f);
  EXPECT_TRUE(std::isfinite(rig.dial.value[0]));
  EXPECT_TRUE(std::isfinite(rig.dial.velocity[0]));
}

TEST(TouchpadDial, WithoutAControllerKeepsIndicesAndRunsNoCallback) {
  TouchpadDial<1> dial;
  dial.detents[0] = 8;
  int calls = 0;
  dial.onDetent = [&] { ++calls; };
  dial.value[0] = 3.0f;
  UpdateTouchpadDial(dial, nullptr, 0.01f);
  EXPECT_EQ(dial.index[0], 0);
  EXPECT_EQ(calls, 0);
  auto controller = std::make_shared<OvTest::FakeController>();
  UpdateTouchpadDial(dial, controller, 0.01f);
  // A detent is 2 pi / 8, about 0.785 wide, so 3.0 lies in detent 3. The jump from 0 to 3 runs the
  // callback once, not once per detent passed.
  EXPECT_EQ(dial.index[0], 3);
  EXPECT_EQ(calls, 1);
}

TEST(TouchpadDial, TwoAxesSwitchOnTheSixteenthUpdate) {
  TouchpadDial<2> dial;
  dial.detents = {8, 8};
  dial.targetAxis = 1;
  auto controller = std::make_shared<OvTest::FakeController>();
  for (int i = 1; i <= 15; ++i) {
    UpdateTouchpadDial(dial, controller, 0.01f);
    EXPECT_EQ(dial.activeAxis, 0) << i;
  }
  UpdateTouchpadDial(dial, controller, 0.01f);
  EXPECT_EQ(dial.activeAxis, 1);
}

TEST(TouchpadDial, OneDialTurnStepsEveryDetentOrStopsAtTheEnds) {
  // Eight wrapping detents: 2.5 thumb circles make one dial turn, eight steps back to the start.
  DialRig wrapping(8, true);
  wrapping.dial.value[0] = 0.5f * 2.0f * kDialPi / 8.0f;
  // Just outside the centre, where the sweep already counts in full.
  wrapping.Touch(0.3001f);
  wrapping.Sweep(2.5f * 2.0f * kDialPi, 0.3001f);
  EXPECT_EQ(wrapping.dial.index[0], 0);
  EXPECT_EQ(wrapping.Pulses(), 8);

  // Fifty detents without wrap: the index stops at 49 and at 0.
  DialRig clamped(50, false);
  clamped.Touch(0.5f);
  // 7.5 thumb circles are three dial turns, far beyond the last detent.
  clamped.Sweep(3.0f * 2.5f * 2.0f * kDialPi, 0.5f);
  EXPECT_EQ(clamped.dial.index[0], 49);
  clamped.Sweep(-3.0f * 2.5f * 2.0f * kDialPi, 0.5f);
  EXPECT_EQ(clamped.dial.index[0], 0);
}

TEST(TouchpadDial, CoastingLosesOnePercentAnUpdateThenSettlesAtTwoRadiansASecond) {
  DialRig rig(8, true);
  rig.dial.coast[0] = true;
  rig.dial.value[0] = 1.0f;
  rig.dial.velocity[0] = 1.0f;
  const float dt = 0.01f;
  UpdateTouchpadDial(rig.dial, rig.controller, dt);
  EXPECT_NEAR(rig.dial.velocity[0], 0.99f, 1e-6f);
  UpdateTouchpadDial(rig.dial, rig.controller, dt);
  EXPECT_NEAR(rig.dial.velocity[0], 0.99f * 0.99f, 1e-6f);

  // Without coasting nothing moves the value but the drift to the middle of the detent.
  DialRig still(8, true);
  const float step = 2.0f * kDialPi / 8.0f;
  still.dial.value[0] = 2.1f * step;
  still.dial.velocity[0] = 5.0f;
  const float before = still.dial.value[0];
  UpdateTouchpadDial(still.dial, still.controller, dt);
  // The middle, 2.5, is about 0.31 rad away, so one frame moves the full 0.02 rad. Using the
  // velocity of 5 would add 0.05.
  EXPECT_NEAR(still.dial.value[0] - before, 2.0f * dt, 1e-5f);
  EXPECT_FLOAT_EQ(still.dial.velocity[0], 5.0f);
}

TEST(TouchpadDial, KeepsTheLastFiniteValueWhenTheThumbReadsGarbage) {
  DialRig rig(8, true);
  rig.dial.coast[0] = true;
  rig.dial.value[0] = 1.0f;
  rig.Touch(0.9f);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const glm::vec2& thumb :
       {glm::vec2(inf, 0.5f), glm::vec2(nan, nan), glm::vec2(0.5f, -inf)}) {
    rig.controller->SetAxis(thumb);
    UpdateTouchpadDial(rig.dial, rig.controller, 0.01f);
    EXPECT_TRUE(std::isfinite(rig.dial.value[0]));
    EXPECT_TRUE(std::isfinite(rig.dial.velocity[0]));
  }
  // A huge velocity that overflows the value is dropped as well.
  rig.dial.engaged = false;
  // The largest float times 1e30 seconds is infinite, so adding it can't give a usable value.
  rig.dial.velocity[0] = std::numeric_limits<float>::max();
  UpdateTouchpadDial(rig.dial, rig.controller, 1e30f);
  EXPECT_TRUE(std::isfinite(rig.dial.value[0]));
}

TEST(TouchpadDial, TouchpadPositionIsAxisZeroOrTheCentre) {
  QF::VR::IController bare;
  EXPECT_EQ(bare.GetTouchpadPosition(), glm::vec2(0.0f));
  OvTest::FakeController fake;
  fake.SetAxis({0.25f, -0.5f});
  EXPECT_EQ(fake.GetTouchpadPosition(), glm::vec2(0.25f, -0.5f));
}

}  // namespace
