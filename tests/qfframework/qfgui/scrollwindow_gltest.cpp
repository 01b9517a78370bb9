#include "qfframework/qfgui/scrollwindow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "widgettesting.h"

namespace {

using namespace GUITest;

// A frame of 1000 x 1000 pixels at one point per pixel: 1 pt = 0.002 GUI units. The window
// is 300 pt tall (0.6 units, h = 0.3) and 200 pt wide, centred.
class ScrollWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    screen.widthPixels = screen.heightPixels = 1000;
    window.AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Pt, 200);
    window.AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Pt, 300);
    window.AddLayoutConstraint(LayoutConstraint::CenterLeft, LayoutConstraint::Rel, 50);
    window.AddLayoutConstraint(LayoutConstraint::CenterTop, LayoutConstraint::Rel, 50);
    auto item = std::make_unique<Button>();
    item->AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Pt, 100);
    item->AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, 100);
    button = item.get();
    window.AddChild(std::move(item));
    window.SetInternalLength(1000);
    window.RegisterEvents(&events, 1);
    Frame(0.016f);
  }
  void Frame(float dt) { window.Layout(screen, dt, true); }
  void Wheel(float amount, int pointer = 0) {
    events.Emit(QF::BasicEvents::OnScrollEvent{amount, true, pointer}, 1);
  }
  GUIScreenInfo screen;
  QF::EventManager events;
  ScrollWindow window;
  Button* button = nullptr;
};

TEST_F(ScrollWindowTest, ShortContentNeverScrolls) {
  window.SetInternalLength(200);
  window.SetScrollOffset(0.3f);
  Frame(0.016f);
  EXPECT_EQ(window.GetScrollOffset(), 0.0f);
}

TEST_F(ScrollWindowTest, ASmallMoveKeepsChildrenClickable) {
  Recorder log(events);
  button->SetAction("item");
  const glm::vec2 c = button->m_center;
  Move(events, c.x, c.y);
  Press(events);
  Frame(0.016f);
  Move(events, c.x, c.y + 0.02f);  // below 0.1 x h = 0.03
  Frame(0.016f);
  Release(events);
  EXPECT_TRUE(button->m_enabled);
  ASSERT_EQ(log.actions.size(), 1u);
  EXPECT_EQ(log.actions[0].action, "item");
  // A longer drag disables the children and scrolls with the pointer.
  Press(events);
  Frame(0.016f);
  Move(events, c.x, c.y + 0.1f);
  EXPECT_FALSE(button->m_enabled);
  EXPECT_NEAR(window.GetScrollOffset(), 0.08f, 1e-5f);  // the step since the last move
}

TEST_F(ScrollWindowTest, WheelStepsAreClampedAndTwoInOneFrameStayFinite) {
  Move(events, 0.0f, 0.0f);
  struct Case {
    float amount, step;
  };
  for (const Case& c : {Case{-1, 0.15f}, Case{-4, 0.2f}, Case{1, -0.15f}}) {
    window.SetScrollOffset(0.5f);
    Frame(0.016f);
    const float before = window.GetScrollOffset();
    Wheel(c.amount);
    EXPECT_NEAR(window.GetScrollOffset() - before, c.step, 1e-5f) << c.amount;
  }
  // At the start a step towards it is ignored; at exactly 0 it still moves.
  window.SetScrollOffset(-0.01f);
  Wheel(1);
  EXPECT_EQ(window.GetScrollOffset(), -0.01f);
  Wheel(-1);
  Wheel(-1);  // same frame: the velocity is kept, nothing divides by zero
  EXPECT_TRUE(std::isfinite(window.GetScrollOffset()));
  for (int i = 0; i < 200; ++i) Frame(0.016f);
  EXPECT_TRUE(std::isfinite(window.GetScrollOffset()));
  // A wheel event of a pointer outside the window is ignored.
  Move(events, 5.0f, 5.0f, 1);
  const float offset = window.GetScrollOffset();
  Wheel(-1, 1);
  EXPECT_EQ(window.GetScrollOffset(), offset);
}

TEST_F(ScrollWindowTest, TheOffsetSettlesOnMultiplesOfTheSnap) {
  window.SetSnapSize(100);  // 0.2 units
  window.SetScrollOffset(0.27f);
  for (int i = 0; i < 600; ++i) Frame(0.016f);
  EXPECT_NEAR(window.GetScrollOffset(), 0.2f, 2e-3f);
  // Past the end the spring pulls it back inside.
  window.SetScrollOffset(5.0f);
  for (int i = 0; i < 600; ++i) Frame(0.016f);
  EXPECT_LT(window.GetScrollOffset(), 2.0f);
  EXPECT_GE(window.GetScrollOffset(), 0.0f);
}

TEST_F(ScrollWindowTest, ThePhysicsStepIsAtMostATenthOfASecond) {
  window.SetScrollOffset(-0.1f);
  std::unique_ptr<GUIElement> copy = window.Clone();
  auto* twin = dynamic_cast<ScrollWindow*>(copy.get());
  ASSERT_NE(twin, nullptr);  // a clone keeps its class
  Frame(1.0f);
  twin->Layout(screen, 0.1f, true);
  EXPECT_EQ(window.GetScrollOffset(), twin->GetScrollOffset());
  EXPECT_EQ(twin->GetChild(0)->m_clipRect, window.GetChild(0)->m_clipRect);
}

TEST_F(ScrollWindowTest, ChildrenSitInTheShiftedContentAndAreClipped) {
  window.SetScrollOffset(0.1f);
  window.m_velocity = 0;
  window.m_dragContent = true;  // hold the offset
  Frame(0.0f);
  const float top = window.m_center.y + window.m_halfSize.y;
  EXPECT_NEAR(button->m_center.y + button->m_halfSize.y, top + 0.1f, 1e-5f);
  EXPECT_NEAR(button->m_clipRect.y, top, 1e-6f);
  // The button's top part is outside the window: a point there is not over it.
  EXPECT_FALSE(button->IsPointOver(glm::vec2(button->m_center.x, top + 0.05f)));
}

}  // namespace
