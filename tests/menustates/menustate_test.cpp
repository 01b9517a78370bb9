// A menu state's GUI tree on the stack: bound with group 1 after its Enter, silent while
// covered, bound again when uncovered, deleted with its state; and the key-frame refresh.
#include "menustates/menustate.h"

#include <gtest/gtest.h>

#include <memory>

#include "inputmanager/inputmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate/configmenustate.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/densevoxelviewerstate.h"
#include "menustates/menutestcore.h"
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/guielement.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"

namespace {

// Pushes, covers and pops menu states on a Core and reads back whether their widgets, key handlers
// and receivers still respond. The fixture first puts an EmptyMenuState on the stack, so a state
// pushed by a test lands on top of another one. Whether a button listens is read from the event
// channel's mask table, and when a root dies is read from this counter. The counter is shared by
// the fixture's tests and outlives their states, so SetUp zeroes it. States without a root then
// cover pausing of keys and events, and the last test queries states that were never pushed.
int g_rootsDeleted = 0;

// A root that counts its deletion, with one button.
class CountingRoot : public GUIElement {
 public:
  CountingRoot() {
    auto button = std::make_unique<Button>();
    button->SetName("Press");
    AddChild(std::move(button));
  }
  ~CountingRoot() override { ++g_rootsDeleted; }
};

class RootState : public MenuState {
 public:
  explicit RootState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override { m_root = std::make_unique<CountingRoot>(); }
  uint8_t GetType() const override { return 2; }
  // Needs the root that Enter builds, so call it on a state that has been pushed. The cast holds
  // because CountingRoot gives the name "Press" to a Button.
  Button* Widget() const { return static_cast<Button*>(m_root->FindElement("Press")); }
};

class MenuStateRootTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    // The Core has to exist first, because Menus() reaches the stack through it.
    MenuCoreTest::SetUp();
    g_rootsDeleted = 0;
    Menus().PushState<EmptyMenuState>();
  }
  // The mask the widget listens to pointer events with; 0 when it does not listen.
  uint64_t PointerMask(Button* widget) {
    const auto& masks = Events().GetChannel<GUIPointerEvent>().m_masks;
    const auto found = masks.find(widget);
    // The pointer is just a lookup key and is not followed. Using find also leaves the table as it
    // was, so asking about an unsubscribed widget adds no entry.
    return found == masks.end() ? 0 : found->second;
  }
};

}  // namespace

TEST_F(MenuStateRootTest, TreeListensOnlyWhileOnTop) {
  testing::internal::CaptureStdout();
  auto* state = Menus().PushState<RootState>();
  Button* widget = state->Widget();
  EXPECT_EQ(PointerMask(widget), 1u) << "bound with group 1 after Enter";
  Menus().PushState<RootState>();
  EXPECT_EQ(PointerMask(widget), 0u) << "covered";
  EXPECT_TRUE(state->IsPaused());
  Menus().PopState();
  EXPECT_EQ(PointerMask(widget), 1u) << "uncovered";
  EXPECT_FALSE(state->IsPaused());
  Menus().PopState();
  // The popped state waits for the next Update to be deleted, and none has run here, so this 0
  // comes from the pop unbinding the tree and not from the button's destructor.
  EXPECT_EQ(PointerMask(widget), 0u) << "popped: unbound until deleted";
  testing::internal::GetCapturedStdout();
}

TEST_F(MenuStateRootTest, PausedTwiceResumedOnceIsActive) {
  testing::internal::CaptureStdout();
  auto* state = Menus().PushState<RootState>();
  testing::internal::GetCapturedStdout();
  state->Pause();
  // Pausing sets a state rather than counting: after two calls, a single Resume must clear the
  // flag and bind the tree again.
  state->Pause();
  state->Resume();
  EXPECT_FALSE(state->IsPaused());
  EXPECT_EQ(PointerMask(state->Widget()), 1u);
}

TEST_F(MenuStateRootTest, RootIsDeletedWithItsState) {
  testing::internal::CaptureStdout();
  Menus().PushState<RootState>();
  Menus().PopState();
  EXPECT_EQ(g_rootsDeleted, 0) << "deletion waits for the next update";
  Menus().Update(0.016f);
  EXPECT_EQ(g_rootsDeleted, 1);
  Menus().PushState<RootState>();
  Menus().PushState<RootState>();
  Menus().PopAllStates();
  // One root from the first half plus the two pushed just above gives 3 with no Update in between.
  // The EmptyMenuState at the bottom goes too but has no CountingRoot to add to the count.
  EXPECT_EQ(g_rootsDeleted, 3) << "pop-all deletes at once";
  Menus().PushState<EmptyMenuState>();
  testing::internal::GetCapturedStdout();
}

TEST_F(MenuStateRootTest, RefreshKeyFrameRecordsTrackOneOnlyWithAKey) {
  KeyFrameManager& keyFrames = *TheCore().GetKeyFrameManager();
  testing::internal::CaptureStdout();
  auto* state = Menus().PushState<RootState>();
  testing::internal::GetCapturedStdout();
  // The key frame at 100 (hold 20) records the live state's opacity when it is refreshed.
  StateSync::WorldState* live = TheCore().GetWorldState();
  const uint32_t opacity = StateSync::RecordOffset::SurfaceGlobalOpacity;
  auto track = std::static_pointer_cast<WorldStateTrack>(keyFrames.GetKeyFrameTrack(1));
  live->SetField(opacity, 0.25f);
  // Stores opacity 0.25 in a key that covers times 100 to 120, the span the cases below probe from
  // before, inside and after.
  track->AddKeyFrame(100, 20, true);
  struct Case {
    bool active;
    int time;
    bool recorded;
  } cases[] = {{false, 100, false}, {true, 50, false}, {true, 110, true}, {true, 125, false}};
  float value = 0.5f;
  for (const Case& c : cases) {
    // The live value differs from the stored one in each case, so an unwanted recording would
    // show. The values run 0.5, 0.6, 0.7, 0.8; only the third case, active at 110, is recorded,
    // and the fourth, at 125, must still read 0.7.
    live->SetField(opacity, value);
    keyFrames.SetAreKeyFramesActive(c.active);
    keyFrames.SetTime(c.time, false);
    // Read after the time has moved and just before the refresh, so that a difference can only
    // come from RefreshKeyFrame.
    const float before = track->Evaluate(100).GetField<float>(opacity);
    state->RefreshKeyFrame();
    EXPECT_EQ(track->Evaluate(100).GetField<float>(opacity), c.recorded ? value : before)
        << c.active << " " << c.time;
    value += 0.1f;
  }
  // A refresh overwrites the key it falls in: recording at time 110 must not add a key at 110 or
  // change the hold of 20.
  EXPECT_EQ(track->GetKeyFrameTimes(), (std::map<int, int>{{100, 20}}));
  EXPECT_TRUE(keyFrames.GetKeyFrameTrack(0)->GetKeyFrameTimes().empty());
  track->DeleteAllKeyFrames();
  keyFrames.SetAreKeyFramesActive(false);
  keyFrames.SetTime(0, false);
}

namespace {

// A rootless state with a key handler, like the volume viewer.
class KeyState : public MenuState {
 public:
  explicit KeyState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {
    // Passing this as the owner is what ties the handler to the state, so that pausing the state
    // can silence it and leave other handlers of the same key alone.
    GetInputManager()->AddActionHandler(kKey, 2,
                                        new FunctionActionHandler(2, [this] { ++presses; }), this);
  }
  uint8_t GetType() const override { return 7; }
  static constexpr int kKey = 39;
  int presses = 0;
};

// A state that hears GUI actions of every group.
class ListeningState : public MenuState, public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  explicit ListeningState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {
    // Bits 0 to 62 are set, so both masks the test sends on, 0x80 and 1, overlap it.
    GetEventManager()->Subscribe<QF::BasicEvents::GUIAction>(this, 0x7FFFFFFFFFFFFFFFull);
  }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override { ++heard; }
  int heard = 0;
};

}  // namespace

TEST_F(MenuStateRootTest, PauseStopsOnlyTheStatesOwnKeyHandlers) {
  testing::internal::CaptureStdout();
  auto* state = Menus().PushState<KeyState>();
  testing::internal::GetCapturedStdout();
  int others = 0;
  InputManager& input = *TheCore().GetInputManager();
  // Its value is never used; its address is a distinct owner that is neither the state nor another
  // handler's owner.
  int owner = 0;
  input.AddActionHandler(KeyState::kKey, 2, new FunctionActionHandler(2, [&] { ++others; }),
                         &owner);
  auto release = [&] { input.Dispatch(KeyState::kKey, 2); };
  release();
  EXPECT_EQ(state->presses, 1);
  EXPECT_EQ(others, 1);
  state->Pause();
  EXPECT_TRUE(state->IsPaused());
  EXPECT_EQ(state->GetRoot(), nullptr) << "a rootless state pauses only its flag and keys";
  // Both handlers sit on the same key and action, so this one dispatch must raise others to 2
  // while presses stays at 1.
  release();
  EXPECT_EQ(state->presses, 1);
  EXPECT_EQ(others, 2);
  state->Resume();
  release();
  EXPECT_EQ(state->presses, 2);
  // The handler's lambda refers to the local others, so it has to be removed before the test
  // returns and that variable is gone.
  input.RemoveHandlersOf(&owner);
}

TEST_F(MenuStateRootTest, ReceiversFollowPauseAndPop) {
  testing::internal::CaptureStdout();
  auto* state = Menus().PushState<ListeningState>();
  testing::internal::GetCapturedStdout();
  Send("anything", 0x80);
  EXPECT_EQ(state->heard, 1);
  state->Pause();
  Send("anything", 0x80);
  EXPECT_EQ(state->heard, 1) << "paused, whatever the mask";
  state->Resume();
  Send("anything", 1);
  EXPECT_EQ(state->heard, 2) << "resumed with its mask";
  testing::internal::CaptureStdout();
  Menus().PopState();
  testing::internal::GetCapturedStdout();
  Send("anything", 1);
  // Reading heard through state is valid because no Update has run since the pop, so the state
  // still exists and is merely unsubscribed.
  EXPECT_EQ(state->heard, 2) << "popped, not yet deleted";
}

TEST_F(MenuStateRootTest, ARootlessStateReleasesOnlyItsToolchain) {
  auto toolchain = std::make_shared<Toolchain>(&TheCore());
  {
    // Built on the stack and never pushed, so Enter does not run and no key handler is registered.
    // The inner scope ends its life before the counts are checked again.
    KeyState state(&Menus());
    state.SetContext(toolchain);
    // One reference is the local variable and the other is held by the state; the second must be
    // gone after the scope.
    EXPECT_EQ(toolchain.use_count(), 2);
    EXPECT_EQ(state.GetRoot(), nullptr);
  }
  EXPECT_EQ(toolchain.use_count(), 1);
  EXPECT_EQ(g_rootsDeleted, 0);
}

TEST(MenuStatePanels, WhichStatesShowAMenuPanel) {
  struct Case {
    const char* name;
    bool panel;
    bool scene;
    uint8_t type;
  };
  // Declared before the states that keep a pointer to it, so it is destroyed after them. It gets
  // no display, which suffices because the states are only constructed and asked, not entered.
  MenuStateMachine machine(nullptr);
  EmptyMenuState empty(&machine);
  DenseVoxelViewerState viewer(&machine);
  ConfigMenuState config(&machine);
  DenseVoxelActionMenuState action(&machine);
  TransferFunctionMenuState transfer(&machine);
  const std::pair<const MenuState*, Case> cases[] = {
      {&empty, {"empty", false, false, 0}},      {&viewer, {"viewer", false, true, 7}},
      {&config, {"config", true, false, 2}},     {&action, {"action", true, false, 3}},
      {&transfer, {"transfer", true, false, 5}},
  };
  for (const auto& [state, c] : cases) {
    EXPECT_EQ(state->HasMenuPanel(), c.panel) << c.name;
    EXPECT_EQ(state->DrawsInScene(), c.scene) << c.name;
    EXPECT_EQ(state->GetType(), c.type) << c.name;
  }
}
