// A menu state's GUI tree on the stack: bound with group 1 after its Enter, silent while
// covered, bound again when uncovered, deleted with its state; and the key-frame refresh.
#include "menustates/menustate.h"

#include <gtest/gtest.h>

#include <memory>

#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/guielement.h"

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
