/*
 * Drives the slider widgets with pointer and wheel events and checks their values, the actions
 * they emit and the constraints they write into their knobs. A test sets up the track, the knobs
 * and the range, registers for events and runs a layout before it sends any, because the pointer
 * is compared with laid-out positions. With the shared geometry, a knob centre c along the track
 * stands for the fraction (c - 0.05) / 0.9 of the range. A recorder on the same event manager
 * collects the actions.
 */
#include "qfframework/qfgui/slider.h"

#include <gtest/gtest.h>

#include <cmath>

#include "widgettesting.h"

namespace {

using namespace GUITest;
using K = LayoutConstraint;

// The track runs from x = -0.5 to 0.5 and y = -0.05 to 0.05; knobs are 0.1 wide, so a knob
// centre moves from 0.05 to 0.95 along the track.
void Track(GUIElement& slider) {
  // Left and Top count from the frame's edges at x = -1 and y = 1, so 0.5 puts the left edge at
  // -0.5 and 0.95 puts the top at 0.05.
  slider.AddLayoutConstraint(K::Left, K::Abs, 0.5f);
  slider.AddLayoutConstraint(K::Width, K::Abs, 1.0f);
  slider.AddLayoutConstraint(K::Top, K::Abs, 0.95f);
  slider.AddLayoutConstraint(K::Height, K::Abs, 0.1f);
}

// The order of the constraints matters. The slider moves the knob by writing constraint 0, and the
// scrubbing slider writes its factor into constraint 2; the tests read both by index.
std::unique_ptr<GUIElement> Knob() {
  auto knob = std::make_unique<GUIElement>();
  knob->AddLayoutConstraint(K::Left, K::Abs, 0.0f);
  knob->AddLayoutConstraint(K::Height, K::Rel, 100);
  // The height is that of the track, 0.1, so an aspect of 1 makes the knob 0.1 wide as well.
  knob->AddLayoutConstraint(K::ConstAspect, K::Abs, 1.0f);
  return knob;
}

// Square, so that equal lengths in x and y are equal in pixels too and the knob's aspect gives the
// width the tests count on.
GUIScreenInfo Screen() {
  GUIScreenInfo screen;
  screen.widthPixels = screen.heightPixels = 1000;
  return screen;
}

// The x of a knob centre c along the track.
float X(float c) {
  return -0.5f + c;
}

// A step is one hundredth of the range, here 0.5, so one up and two down take 10 to 9.5. The wheel
// event of 2.0 still moves a single step, to 10, and is reported as finished. A step past the
// maximum leaves the value at 50.
TEST(SliderTest, StepsOfOnePercentAndTheWheel) {
  QF::EventManager events;
  Recorder log(events);
  Slider slider;
  Track(slider);
  slider.AddChild(Knob());
  slider.SetRange(0, 50);
  EXPECT_EQ(slider.GetValue(), 0.0f);  // starts at the minimum
  slider.SetValue(10);
  slider.Increment();
  EXPECT_FLOAT_EQ(slider.GetValue(), 10.5f);
  slider.Decrement();
  slider.Decrement();
  EXPECT_FLOAT_EQ(slider.GetValue(), 9.5f);
  slider.RegisterEvents(&events, 4);
  slider.Layout(Screen(), 0, true);
  Move(events, X(0.5f), 0.0f);
  events.Emit(QF::BasicEvents::OnScrollEvent{2.0f, true, 0}, 4);
  ASSERT_EQ(log.actions.size(), 1u);
  EXPECT_FLOAT_EQ(log.actions[0].value, 10.0f);
  EXPECT_FALSE(log.actions[0].inProgress);
  slider.SetValue(50);
  slider.Increment();
  EXPECT_EQ(slider.GetValue(), 50.0f);
}

// The knob's centre follows the pointer: at 0.35 the value is (0.35 - 0.05) / 0.9 x 90 = 30. Moves
// during the drag are reported as in progress and the release as final.
TEST(SliderTest, DraggingTheKnobAndReleasingWithoutPress) {
  QF::EventManager events;
  Recorder log(events);
  Slider slider;
  Track(slider);
  slider.AddChild(Knob());
  slider.SetRange(0, 90);
  slider.SetAction("level");
  slider.RegisterEvents(&events, 4);
  slider.Layout(Screen(), 0, true);
  // A release inside without a press still reports the value.
  Move(events, X(0.5f), 0.0f);
  Release(events);
  ASSERT_EQ(log.actions.size(), 1u);
  EXPECT_FALSE(log.actions[0].inProgress);
  EXPECT_EQ(log.actions[0].action, "level");
  Press(events);
  Move(events, X(0.35f), 0.0f);
  ASSERT_EQ(log.actions.size(), 2u);
  EXPECT_TRUE(log.actions[1].inProgress);
  EXPECT_NEAR(log.actions[1].value, 30.0f, 1e-3f);
  Move(events, X(0.99f), 0.3f);  // dragging: counts as inside anywhere; clamped to the end
  EXPECT_NEAR(slider.GetValue(), 90.0f, 1e-3f);
  // The constraint holds the knob's left edge, not its centre: 0.95 - 0.05 = 0.9.
  EXPECT_NEAR(slider.GetChild(0)->GetLayoutConstraints()[0].value, 0.9f, 1e-5f);
  Release(events);
  EXPECT_FALSE(log.actions.back().inProgress);
  EXPECT_FALSE(slider.IsDragging());
}

// With equal ends the range has length zero, and dividing by it to place a knob would give NaN.
// Each slider type has to lay out with such a range, the double one even without knobs, and a drag
// has to leave the value alone.
TEST(SliderTest, AnEmptyRangeGivesNoNaN) {
  Slider slider;
  Track(slider);
  slider.AddChild(Knob());
  slider.SetRange(5, 5);
  slider.SetValue(5);
  slider.Layout(Screen(), 0, true);
  EXPECT_TRUE(std::isfinite(slider.GetChild(0)->m_center.x));
  QF::EventManager events;
  slider.RegisterEvents(&events, 1);
  Move(events, X(0.5f), 0.0f);
  Press(events);
  Move(events, X(0.7f), 0.0f);
  EXPECT_EQ(slider.GetValue(), 5.0f);
  DoubleSlider pair;
  pair.SetRange(1, 1);
  pair.SetValueA(1);
  pair.Layout(Screen(), 0, true);
  MultiSlider multi;
  multi.SetRange(2, 2);
  multi.AddHandle(Knob(), 2);
  multi.Layout(Screen(), 0, true);
  EXPECT_TRUE(std::isfinite(multi.GetChild(0)->m_center.x));
  multi.RemoveHandle(4);  // a bad index is ignored
  multi.RemoveHandle(-1);
  EXPECT_EQ(multi.m_handleCount, 1);
}

// The factor is 1 - b / 16, held at 0.1 from below, where b is the distance beyond the track's
// edge in track heights: 10 gives 0.375 and 14.4 reaches the floor. The function takes the
// distance from the track's centre line, hence the added h. Inside the track the factor is 1.
TEST(SliderTest, TheScrubFactorFallsWithDistanceFromTheTrack) {
  const float h = 0.05f;  // half height; one track height is 0.1
  struct Case {
    float b, factor;
  };
  for (const Case& c :
       {Case{0, 1}, Case{1, 0.9375f}, Case{10, 0.375f}, Case{14.4f, 0.1f}, Case{30, 0.1f}})
    EXPECT_NEAR(SliderMath::ScrubFactor(h + c.b * 2 * h, h), c.factor, 1e-4f) << c.b;
  EXPECT_EQ(SliderMath::ScrubFactor(0.01f, h), 1.0f);
}

TEST(SliderTest, ScrubbingFarFromTheTrackMovesTheKnobSlowly) {
  QF::EventManager events;
  ScrubbingSlider slider;
  Track(slider);
  slider.AddChild(Knob());
  slider.SetRange(0, 90);
  slider.RegisterEvents(&events, 1);
  slider.Layout(Screen(), 0, true);
  Move(events, X(0.5f), 0.0f);
  Press(events);
  Move(events, X(0.5f), 0.05f + 10 * 0.1f);  // ten track heights above: factor 0.375
  // Read after the vertical move, so the difference below covers the sideways move alone: 0.375 x
  // 0.1 / 0.9 x 90 = 3.75.
  const float before = slider.GetValue();
  Move(events, X(0.6f), 0.05f + 10 * 0.1f);
  EXPECT_NEAR(slider.GetValue() - before, 0.375f * 0.1f / 0.9f * 90.0f, 1e-2f);
  // The factor doubles as the knob's aspect, so the knob gets narrower as scrubbing gets finer.
  EXPECT_NEAR(slider.GetChild(0)->GetLayoutConstraints()[2].value, 0.375f, 1e-5f);
  Move(events, X(0.6f), 0.0f);
  Release(events);
  EXPECT_EQ(slider.GetChild(0)->GetLayoutConstraints()[2].value, 1.0f);
}

// Values 20 and 80 put the knob centres at 0.23 and 0.77. The pointer at 0.5 is between them and
// moves neither, at 0.2 it is on the lower knob, and at 0.9, beyond the upper knob, it moves the
// upper one.
TEST(SliderTest, TheDoubleSlidersMiddleWheelChangesNothingButReportsBoth) {
  QF::EventManager events;
  Recorder log(events);
  DoubleSlider slider;
  Track(slider);
  slider.AddChild(Knob());
  slider.AddChild(Knob());
  slider.SetRange(0, 100);
  slider.SetValueA(20);
  slider.SetValueB(80);
  slider.SetMinIncrement(5);
  slider.RegisterEvents(&events, 1);
  slider.Layout(Screen(), 0, true);
  struct Case {
    float x, amount, a, b;
  };
  // The rows run on one slider and build on each other: the second raises the lower value to 25
  // and the third takes it back to 20.
  const Case cases[] = {{0.5f, 1, 20, 80},
                        {0.2f, 1, 25, 80},
                        {0.2f, -1, 20, 80},
                        {0.9f, 1, 20, 85}};  // the upper value falls back to minIncrement too
  for (const Case& c : cases) {
    Move(events, X(c.x), 0.0f);
    events.Emit(QF::BasicEvents::OnScrollEvent{c.amount, true, 0}, 1);
    EXPECT_FLOAT_EQ(slider.GetValueA(), c.a) << c.x;
    EXPECT_FLOAT_EQ(slider.GetValueB(), c.b) << c.x;
    EXPECT_EQ(log.actions.back().value, c.a);
    EXPECT_EQ(log.actions.back().value2, c.b);
    EXPECT_FALSE(log.actions.back().inProgress);
  }
  // One action per wheel event, the one without effect included.
  EXPECT_EQ(log.actions.size(), std::size(cases));
}

// The handle's index replaces the argument that was set. The value 80 puts the second handle at
// 0.05 + 0.9 x 80 / 90 = 0.85, and dragging it to 0.75 gives 70 while the first handle keeps its
// 10.
TEST(SliderTest, TheMultiScrubbingSliderReportsTheHandleIndex) {
  QF::EventManager events;
  Recorder log(events);
  MultiScrubbingSlider slider;
  Track(slider);
  slider.SetRange(0, 90);
  slider.SetArgument("unused");
  for (float value : {10.0f, 80.0f}) slider.AddHandle(Knob(), value);
  slider.RegisterEvents(&events, 1);
  slider.Layout(Screen(), 0, true);
  Move(events, X(0.85f), 0.0f);  // nearest the second handle (centre 0.85)
  Press(events);
  Move(events, X(0.75f), 0.0f);
  ASSERT_FALSE(log.actions.empty());
  EXPECT_EQ(log.actions.back().argument, "1");
  EXPECT_TRUE(log.actions.back().inProgress);
  Release(events);
  EXPECT_EQ(log.actions.back().argument, "1");
  EXPECT_FALSE(log.actions.back().inProgress);
  EXPECT_NEAR(log.actions.back().value, 70.0f, 1e-2f);
  EXPECT_NEAR(slider.GetHandleValue(0), 10.0f, 1e-4f);
}

}  // namespace
