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
#include "toolchain/toolchain.h"

namespace {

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
  Button* Widget() const { return static_cast<Button*>(m_root->FindElement("Press")); }
};

class MenuStateRootTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    g_rootsDeleted = 0;
    Menus().PushState<EmptyMenuState>();
  }
  // The mask the widget listens to pointer events with; 0 when it does not listen.
  uint64_t PointerMask(Button* widget) {
    const auto& masks = Events().GetChannel<GUIPointerEvent>().m_masks;
    const auto found = masks.find(widget);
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
  EXPECT_EQ(PointerMask(widget), 0u) << "popped: unbound until deleted";
  testing::internal::GetCapturedStdout();
}

TEST_F(MenuStateRootTest, PausedTwiceResumedOnceIsActive) {
  testing::internal::CaptureStdout();
  auto* state = Menus().PushState<RootState>();
  testing::internal::GetCapturedStdout();
  state->Pause();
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
  EXPECT_EQ(g_rootsDeleted, 3) << "pop-all deletes at once";
  Menus().PushState<EmptyMenuState>();
  testing::internal::GetCapturedStdout();
}

TEST_F(MenuStateRootTest, RefreshKeyFrameRecordsTrackOneOnlyWithAKey) {
  KeyFrameManager& keyFrames = *TheCore().GetKeyFrameManager();
  testing::internal::CaptureStdout();
  auto* state = Menus().PushState<RootState>();
  testing::internal::GetCapturedStdout();
  struct Case {
    bool active;
    std::pair<int, int> time;
    int updates;
  } cases[] = {{false, {100, 0}, 0}, {true, {-1, -1}, 0}, {true, {100, 2}, 1}, {true, {-1, 5}, 2}};
  auto track = std::static_pointer_cast<KeyFrameTrack>(keyFrames.GetKeyFrameTrack(1));
  for (const Case& c : cases) {
    keyFrames.SetAreKeyFramesActive(c.active);
    keyFrames.SetKeyFrameTime(1, c.time);
    state->RefreshKeyFrame();
    EXPECT_EQ(track->GetUpdateCount(), c.updates) << c.active << " " << c.time.first;
  }
  EXPECT_EQ(track->GetLastUpdated(), glm::ivec2(-1, 5));
  EXPECT_EQ(
      std::static_pointer_cast<KeyFrameTrack>(keyFrames.GetKeyFrameTrack(0))->GetUpdateCount(), 0);
}

namespace {

// A rootless state with a key handler, like the volume viewer.
class KeyState : public MenuState {
 public:
  explicit KeyState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {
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
  release();
  EXPECT_EQ(state->presses, 1);
  EXPECT_EQ(others, 2);
  state->Resume();
  release();
  EXPECT_EQ(state->presses, 2);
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
  EXPECT_EQ(state->heard, 2) << "popped, not yet deleted";
}

TEST_F(MenuStateRootTest, ARootlessStateReleasesOnlyItsToolchain) {
  auto toolchain = std::make_shared<Toolchain>(&TheCore());
  {
    KeyState state(&Menus());
    state.SetContext(toolchain);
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
