#include "qfframework/qfgui/button.h"

#include <gtest/gtest.h>

#include "widgettesting.h"

namespace {

using namespace GUITest;

class ButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Place(button, glm::vec2(0), glm::vec2(0.5f));
    button.SetAction("click");
    button.SetArgument("arg");
    button.RegisterEvents(&events, 8);
  }
  QF::EventManager events;
  Recorder log{events};
  Button button;
};

TEST_F(ButtonTest, APressAndAReleaseOverItClick) {
  Move(events, 0.1f, 0.1f, 0);
  Move(events, 0.1f, 0.1f, 1);
  Press(events, 0);
  ASSERT_EQ(log.presses.size(), 1u);
  EXPECT_EQ(log.presses[0].action, "click");
  EXPECT_EQ(log.presses[0].pointer, 0);
  Release(events, 1);  // the pressed flag is shared by both pointers
  ASSERT_EQ(log.actions.size(), 1u);
  const QF::BasicEvents::GUIAction& a = log.actions[0];
  EXPECT_EQ(a.action, "click");
  EXPECT_EQ(a.argument, "arg");
  EXPECT_EQ(a.value, 0);
  EXPECT_TRUE(a.inProgress);
  EXPECT_EQ(a.pointer, 1);
  EXPECT_EQ(a.checked, 0);
  ASSERT_EQ(log.hovers.size(), 2u);
  EXPECT_TRUE(log.hovers[0].entered);
  EXPECT_EQ(log.hovers[0].argument, "arg");
}

TEST_F(ButtonTest, AReleaseAwayForgetsThePress) {
  Move(events, 0.1f, 0.1f);
  Press(events);
  Move(events, 1.0f, 0.1f);
  Release(events);
  EXPECT_TRUE(log.actions.empty());
  Move(events, 0.1f, 0.1f);
  Release(events);
  EXPECT_TRUE(log.actions.empty());
  ASSERT_EQ(log.hovers.size(), 3u);
  EXPECT_FALSE(log.hovers[1].entered);
}

TEST_F(ButtonTest, DisablingWhileHoveredLeavesAtTheNextPointerEvent) {
  Move(events, 0.1f, 0.1f);
  button.SetEnabled(false);
  EXPECT_EQ(log.hovers.size(), 1u);
  Move(events, 0.1f, 0.1f);
  ASSERT_EQ(log.hovers.size(), 2u);
  EXPECT_FALSE(log.hovers[1].entered);
  Press(events);
  Release(events);
  EXPECT_TRUE(log.actions.empty());
}

TEST_F(ButtonTest, ACloneReactsOnlyAfterRegistering) {
  std::unique_ptr<GUIElement> copy = button.Clone();
  auto* twin = dynamic_cast<Button*>(copy.get());
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->GetAction(), "click");
  Move(events, 0.1f, 0.1f);
  EXPECT_FALSE(twin->m_hovered[0]);
  twin->RegisterEvents(&events, 8);
  Move(events, 0.2f, 0.1f);
  EXPECT_TRUE(twin->m_hovered[0]);
}

TEST(DraggableTest, AnEarlierDraggableTakesThePressFromLaterOnesButNotFromButtons) {
  QF::EventManager events;
  Recorder log(events);
  Draggable first, second;
  Button button;
  for (GUIElement* e : std::initializer_list<GUIElement*>{&first, &second, &button})
    Place(*e, glm::vec2(0), glm::vec2(0.5f));
  first.SetAction("first");
  second.SetAction("second");
  button.SetAction("button");
  first.RegisterEvents(&events, 1);
  second.RegisterEvents(&events, 1);
  button.RegisterEvents(&events, 1);
  Move(events, 0.1f, 0.1f);
  Press(events);
  EXPECT_TRUE(first.IsDragging());
  EXPECT_FALSE(second.IsDragging());
  ASSERT_EQ(log.presses.size(), 1u);
  EXPECT_EQ(log.presses[0].action, "button");
  Move(events, 0.3f, 0.2f);
  EXPECT_EQ(first.GetPosition(), glm::vec2(0.3f, 0.2f));
  Release(events);
  ASSERT_EQ(log.actions.size(), 3u - 1u);  // first and the button; second never pressed
  EXPECT_EQ(log.actions[0].action, "first");
  EXPECT_EQ(log.actions[0].argument, "");
  EXPECT_FALSE(first.IsDragging());
}

TEST(DraggableTest, LayoutKeepsTheDragPositionAndSkipsChildren) {
  Draggable handle;
  handle.AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Abs, 0.2f);
  auto child = std::make_unique<GUIElement>();
  child->AddLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Abs, 0.1f);
  GUIElement* raw = child.get();
  handle.AddChild(std::move(child));
  handle.m_dragPosition = glm::vec2(0.4f, -0.3f);
  GUIScreenInfo screen;
  screen.widthPixels = screen.heightPixels = 100;
  handle.Layout(screen, 0.1f, true);
  EXPECT_EQ(handle.m_center, glm::vec2(0.4f, -0.3f));
  EXPECT_NEAR(handle.m_halfSize.x, 0.1f, 1e-6f);
  EXPECT_EQ(raw->m_halfSize, glm::vec2(0.0f));  // not laid out
}

TEST(DraggableWindowTest, DragsReportMovesAndLeavingEndsTheDrag) {
  QF::EventManager events;
  Recorder log(events);
  DraggableWindow window;
  Place(window, glm::vec2(0), glm::vec2(0.5f));
  window.SetAction("move");
  window.RegisterEvents(&events, 2);
  Move(events, 0.1f, 0.1f, 1);
  Press(events, 1);
  Move(events, 0.2f, 0.3f, 1);
  Leave(events, 1);
  ASSERT_EQ(log.actions.size(), 2u);
  EXPECT_TRUE(log.actions[0].inProgress);
  EXPECT_EQ(log.actions[0].value2, 0.3f);
  EXPECT_FALSE(log.actions[1].inProgress);
  EXPECT_EQ(log.actions[1].value, 0.2f);
  EXPECT_EQ(log.actions[1].value2, 0.3f);
  EXPECT_EQ(log.actions[1].pointer, 1);
  Release(events, 1);
  EXPECT_EQ(log.actions.size(), 2u);
}

}  // namespace
