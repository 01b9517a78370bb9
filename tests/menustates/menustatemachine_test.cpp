// The menu stack on its own (no Core): pushes and pops with their log lines, deferred
// deletion, the base state, the menu toggle and which state draws in the scene.
#include "menustates/menustatemachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menustates/configmenustate/emptymenustate.h"
#include "virtualdisplay/displayclock.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// What the states did, in order: "<type>:<call>".
std::vector<std::string> g_events;

// Logs each call the stack makes on a state as a string in g_events, so a test can compare the
// full order of calls with one expected list. The template number is both the reported type and
// the prefix of the log entries. Pause and Resume still run the MenuState versions before logging,
// so the base behaviour stays in play. The tests run these states on a machine with just a
// display, clear the log after their preparations and then check one step. A popped state is
// deleted during a later stage of Update, which the delete entry makes visible.
template <uint8_t Type, bool Draws = false>
class TestState : public MenuState {
 public:
  explicit TestState(MenuStateMachine* machine) : MenuState(machine) {}
  ~TestState() override { g_events.push_back(Name() + ":delete"); }
  void Enter() override { g_events.push_back(Name() + ":enter"); }
  void Exit() override { g_events.push_back(Name() + ":exit"); }
  void Pause() override {
    MenuState::Pause();
    g_events.push_back(Name() + ":pause");
  }
  void Resume() override {
    MenuState::Resume();
    g_events.push_back(Name() + ":resume");
  }
  void Update(float) override {
    g_events.push_back(Name() + ":update");
    // Runs last because the callback may pop this very state. The function object is a member, so
    // the state must stay alive until the call has returned.
    if (onUpdate) onUpdate();
  }
  void NonGUIDraw(QF::Camera*) override { g_events.push_back(Name() + ":draw"); }
  bool DrawsInScene() const override { return Draws; }
  uint8_t GetType() const override { return Type; }
  std::function<void()> onUpdate;

 private:
  // The suffix tells drawing states apart: TestState<7, true> logs as "7d" and TestState<7> as
  // "7".
  static std::string Name() { return std::to_string(int(Type)) + (Draws ? "d" : ""); }
};

using Viewer = TestState<7>;
using Config = TestState<2>;
using Base = TestState<0>;

class MenuStateMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events.clear(); }
  VirtualDisplay m_display;
  // Declared after the display it points to, so it is destroyed first and its pointer stays valid
  // throughout.
  MenuStateMachine m_machine{&m_display};
};

}  // namespace

TEST_F(MenuStateMachineTest, PushAndPopLogTheSizeBefore) {
  testing::internal::CaptureStdout();
  m_machine.PushState<Base>();
  m_machine.PushState<Config>();
  m_machine.PopState();
  const std::string out = testing::internal::GetCapturedStdout();
  // The number is the stack size before the change: 0 and 1 for the pushes, then 2 for the pop.
  EXPECT_EQ(out, "PushState: 0\nPushState: 1\nPopState: 2\n");
  // No pause on an empty stack; the popped state lives until the next update.
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"0:enter", "0:pause", "2:enter", "2:exit", "0:resume"}));
  g_events.clear();
  m_machine.Update(0.1f);
  // The new top state updates first and the popped state is freed afterwards, within the same
  // Update.
  EXPECT_EQ(g_events, (std::vector<std::string>{"0:update", "2:delete"}));
}

TEST_F(MenuStateMachineTest, StateThatPopsItselfIsDeletedAfterTheNewTopUpdates) {
  m_machine.PushState<Base>();
  auto* top = m_machine.PushState<Config>();
  top->onUpdate = [this] { m_machine.PopState(); };
  // Drops the entries of the two pushes, so the expected list starts with the update.
  g_events.clear();
  testing::internal::CaptureStdout();
  m_machine.Update(0.1f);  // pops itself: still alive after its handler returns
  m_machine.Update(0.1f);
  testing::internal::GetCapturedStdout();
  // The first Update yields the entries up to "2:delete", since freeing comes after the top
  // state's own update. The second yields "0:update" from the state now on top.
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"2:update", "2:exit", "0:resume", "2:delete", "0:update"}));
  EXPECT_EQ(m_machine.GetStateTypes(), std::vector<uint8_t>({0}));
}

TEST_F(MenuStateMachineTest, BaseAndToggle) {
  struct Case {
    const char* name;
    std::function<void(MenuStateMachine&)> build;
    std::vector<uint8_t> afterToggle;
  };
  // The expected types are listed from the bottom of the stack to the top, so {7, 3} is a viewer
  // with a menu of type 3 pushed over it.
  const std::vector<Case> cases = {
      {"empty base gets the main menu",
       [](MenuStateMachine& m) { m.PushState<EmptyMenuState>(); },
       {0, 1}},
      {"viewer gets the volume action menu",
       [](MenuStateMachine& m) { m.PushState<Viewer>(); },
       {7, 3}},
      {"a menu on top only flips",
       [](MenuStateMachine& m) {
         m.PushState<Viewer>();
         m.PushState<Config>();
       },
       {7, 2}},
      {"empty stack only flips", [](MenuStateMachine&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new display and machine for each case, so that the first toggle always opens and no states
    // carry over.
    VirtualDisplay display;
    MenuStateMachine machine(&display);
    testing::internal::CaptureStdout();
    c.build(machine);
    machine.ToggleMenus();
    EXPECT_TRUE(machine.GetAreMenusOpen());
    EXPECT_EQ(machine.GetStateTypes(), c.afterToggle);
    machine.ToggleMenus();  // closing pushes over a base too
    EXPECT_FALSE(machine.GetAreMenusOpen());
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(display.IsViewVisible(8));
    EXPECT_TRUE(display.IsPlacementPending());
  }
}

TEST_F(MenuStateMachineTest, PopToBaseAndProjectClosedElsewhere) {
  testing::internal::CaptureStdout();
  // Without a project the base is type 0: the viewer goes too.
  m_machine.PushState<EmptyMenuState>();
  m_machine.PushState<Viewer>();
  m_machine.PushState<Config>();
  m_machine.PopToBaseState();
  EXPECT_EQ(m_machine.GetStateTypes(), std::vector<uint8_t>({0}));
  m_machine.PopAllStates();
  EXPECT_EQ(m_machine.GetCurrentState(), nullptr);
  EXPECT_FALSE(m_machine.IsCurrentStateOfType(0));
  m_machine.PopToBaseState();  // an empty stack stays empty
  // Popping an empty stack has to be harmless; the viewer pushed next must find the stack empty to
  // stand alone.
  m_machine.PopState();

  // A viewer alone whose project is gone: the next update leaves the base and the main menu.
  m_machine.PushState<Viewer>();
  m_machine.Update(0.1f);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(m_machine.GetStateTypes(), std::vector<uint8_t>({0, 1}));
  EXPECT_TRUE(m_machine.IsCurrentStateOfType(1));
  // The base is there but the main menu lies over it, so it does not count as alone.
  EXPECT_FALSE(m_machine.IsOnlyBaseState());
}

TEST_F(MenuStateMachineTest, NonGUIDrawSkipsTheBottomState) {
  testing::internal::CaptureStdout();
  m_machine.PushState<TestState<7, true>>();
  m_machine.NonGUIDraw(nullptr);
  // The push has logged "7d:enter", so back() has an entry to read. The state is willing to draw,
  // yet as the bottom one it must not be asked to.
  EXPECT_TRUE(g_events.back() != "7d:draw");
  m_machine.PushState<TestState<2, true>>();
  m_machine.PushState<TestState<3, false>>();
  g_events.clear();
  m_machine.NonGUIDraw(nullptr);
  testing::internal::GetCapturedStdout();
  // Of the three states, type 7 is skipped as the bottom one and type 3 declines to draw, which
  // leaves type 2.
  EXPECT_EQ(g_events, std::vector<std::string>({"2d:draw"}));
}

TEST_F(MenuStateMachineTest, OpeningTheMenusFadesThePanelsInOnce) {
  int64_t now = 1000;
  // The clock reads now by reference, so the test moves time by assigning to it. The source has to
  // be reset before now goes out of scope.
  DisplayClock::SetSource(nullptr, [&now] { return now; });
  testing::internal::CaptureStdout();
  m_machine.PushState<Base>();
  m_machine.DrawGUI(nullptr);  // no camera: nothing drawn, nothing broken
  m_machine.SetAreMenusOpen(true);
  m_machine.PreDrawGUI();
  now = 1100;
  m_machine.PreDrawGUI();  // the fade runs once per opening
  // The zero step adds no time, so the fade of 0.2 below comes from the 100 by which the clock
  // advanced. A fade restarted by the second PreDrawGUI would have had no time to progress.
  m_machine.Update(0.0f);
  testing::internal::GetCapturedStdout();
  EXPECT_FLOAT_EQ(m_display.GetFade(), 0.2f);
  EXPECT_TRUE(m_display.GetEnabled());
  DisplayClock::SetSource(nullptr, nullptr);

  // Two steps of 0.25 use up 0.5 exactly, as these values have exact binary forms: view 7 survives
  // the first step and is hidden by the second.
  m_machine.SetNotificationTimer(0.5f);
  m_display.SetViewVisible(7, true);
  m_machine.Update(0.25f);
  EXPECT_TRUE(m_display.IsViewVisible(7));
  m_machine.Update(0.25f);
  EXPECT_FALSE(m_display.IsViewVisible(7));
}
