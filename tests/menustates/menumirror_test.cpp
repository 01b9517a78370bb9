// The shared menu mirror: which presenter is followed, the first frame's shrunk display, the
// pointer rays of old and new world states, and the other users' radial menus.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "geometryrenderer/geometryrenderer.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "statesync/worldstate.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// Drives the menu manager by hand: a test names a menu to mirror, writes the users' poses and
// flags straight into the world state, runs a draw or update call, and reads the result from the
// shared display or the line renderer. The client is connected with user id 0, so users 1 to 3 in
// the tests are remote. Fields keep their values between calls, so the order of writes and draws
// is part of each test.
class MenuMirrorTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    testing::internal::GetCapturedStdout();
    Menus().LoadToolLayouts(&Events());
    Client().Connect(ServerInfo{}, "");
    Client().SetUserId(0);
  }
  void TearDown() override {
    Client().Disconnect();
    MenuCoreTest::TearDown();
  }
  MultiplayerClient& Client() { return *TheCore().GetMultiplayerClient(); }
  StateSync::WorldState& World() { return *TheCore().GetWorldState(); }
  VirtualDisplay& Shared() { return *Menus().GetSharedDisplay(); }
  // The offset is that of user 0's matrix. A matrix is 16 floats, 64 bytes, so user 2's starts at
  // offset + 128. NarrationMenuTransform is written with user 0 whoever presents, which leaves its
  // offset as it is.
  void SetPose(uint32_t offset, int user, const glm::mat4& pose) {
    std::array<float, 16> elements;
    std::memcpy(elements.data(), &pose[0][0], sizeof pose);
    World().SetField(offset + uint32_t(user) * 64u, elements);
  }
};

}  // namespace

TEST_F(MenuMirrorTest, FollowsAnotherPresentersHelpMenu) {
  // The number packs user times 256 plus menu type: 518 is user 2 showing type 6.
  Menus().MirrorMenuState(2 * 256 + 6);
  ASSERT_NE(Menus().GetMirroredState(), nullptr);
  EXPECT_EQ(Menus().GetMirroredState()->GetType(), 6);
  EXPECT_TRUE(Menus().GetMirroredState()->IsPaused()) << "the copy takes no input";
  EXPECT_TRUE(Menus().GetIsMirroringActive());
  EXPECT_EQ(Menus().GetMirroredUser(), 2);
  // First frame: the display is shrunk out of sight; then it follows the presenter.
  Menus().PreDrawMirroredMenus();
  // The scalar multiplies all sixteen elements, w included, so the expected matrix is not the same
  // as a glm::scale by 0.001.
  EXPECT_EQ(Shared().GetHandleObjectTransform(), glm::mat4(1.0f) * 0.001f);
  const glm::mat4 presenter = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  SetPose(Offset::NarrationMenuTransform, 0, presenter);
  Menus().PreDrawMirroredMenus();
  EXPECT_EQ(Shared().GetHandleObjectTransform(), presenter);

  // Types without a mirror, and slots a session cannot have, leave it as it is or empty.
  Menus().MirrorMenuState(40 * 256 + 1);
  // 10241 stands for slot 40 with type 1. It is dropped whole, so user and state from 518 both
  // stay.
  EXPECT_EQ(Menus().GetMirroredUser(), 2);
  EXPECT_EQ(Menus().GetMirroredState()->GetType(), 6);
  // 520 is again user 2, but type 8 has no mirror, so the old copy goes and nothing takes its
  // place.
  Menus().MirrorMenuState(2 * 256 + 8);
  EXPECT_EQ(Menus().GetMirroredState(), nullptr);
  Menus().MirrorMenuState(0);
  EXPECT_FALSE(Menus().GetIsMirroringActive());
}

TEST_F(MenuMirrorTest, ThePresenterDrawsNoMirror) {
  Menus().MirrorMenuState(0 * 256 + 6);
  // A marker that neither the shrunk first frame nor an identity pose would leave behind. User 0
  // is this client, so the draw must not touch it.
  Shared().SetHandleObjectTransform(glm::mat4(2.0f));
  Menus().PreDrawMirroredMenus();
  EXPECT_EQ(Shared().GetHandleObjectTransform(), glm::mat4(2.0f));
}

TEST_F(MenuMirrorTest, PointerRaysOfOldWorldStatesHaveNoTilt) {
  Menus().MirrorMenuState(1 * 256 + 6);
  Menus().PreDrawMirroredMenus();  // the shrunk first frame
  const glm::mat4 right = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f));
  // Both hands get the same pose, so the expected end points hold whichever ray comes first in the
  // vertex list.
  SetPose(Offset::SecondHandTransform, 1, right);
  SetPose(Offset::FirstHandTransform, 1, right);
  // The presenter's display stands so that the rays (straight down from z = 3) meet its tool
  // list, which takes every ray while shown, at z = 2.7 (near enough that the tilted rays meet it
  // too).
  {
    Shared().SetToolListPrimary(true);
    Shared().SetViewVisible(8, true);
    glm::mat4 list(1.0f);
    list[3] = glm::vec4(1.0f, 2.0f, 2.7f, 1.0f);
    // Solves placement * layout = list for the placement, so that view 8 ends up exactly at the
    // list matrix whatever its own layout is. The handle offset is then multiplied on because the
    // field holds the pose of the handle.
    const glm::mat4 placement = list * glm::inverse(Shared().GetLayout(8));
    SetPose(Offset::NarrationMenuTransform, 0, placement * Shared().GetHandleOffset());
  }
  GeometryRenderer& lines = *TheCore().GetGeometryRenderer();
  struct Case {
    int32_t version;
    bool tilted;
  } cases[] = {{23, false}, {29, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    World().SetField(Offset::FormatVersion, c.version);
    // Drops the lines of the previous case, so the four vertices counted below belong to this
    // draw: two per ray.
    lines.Clear(false);
    Menus().PreDrawMirroredMenus();
    ASSERT_EQ(lines.GetVertices().size(), 4u) << "two rays";
    const glm::vec3 from = lines.GetVertices()[0].position;
    const glm::vec3 to = lines.GetVertices()[1].position;
    if (!c.tilted) {
      // The hand is at z = 3 and points down z: the ray starts 0.05 in front of it, at 2.95, and
      // is cut off at the list, at 2.7.
      EXPECT_NEAR(glm::distance(from, glm::vec3(1.0f, 2.0f, 2.95f)), 0.0f, 1e-5f);
      EXPECT_NEAR(glm::distance(to, glm::vec3(1.0f, 2.0f, 2.7f)), 0.0f, 1e-5f);
    } else {
      EXPECT_GT(glm::distance(from, glm::vec3(1.0f, 2.0f, 2.95f)), 0.01f);
    }
  }
  lines.Clear(false);
}

TEST_F(MenuMirrorTest, RadialMenusStayWhereTheirUsersOpenedThem) {
  Client().SetClientSlots(0b1110);  // users 1, 2 and 3; this user is 0
  const glm::mat4 first = glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f));
  const glm::mat4 second = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 2.0f, 0.0f));
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(5.0f, 5.0f, 5.0f));
  SetPose(Offset::FirstHandTransform, 1, first);
  World().SetField<uint32_t>(Offset::AreLeftRadialMenusOpen, 0b0010);
  // This draw sees user 1's menu open for the first time and fixes its place. The hand moves only
  // afterwards, which is what tells a kept placement from a followed one.
  Menus().DrawRemoteRadialMenus(nullptr);
  SetPose(Offset::FirstHandTransform, 1, moved);
  SetPose(Offset::FirstHandTransform, 2, second);
  World().SetField<uint32_t>(Offset::AreLeftRadialMenusOpen, 0b0110);
  Menus().DrawRemoteRadialMenus(nullptr);
  SetPose(Offset::FirstHandTransform, 2, moved);
  Menus().DrawRemoteRadialMenus(nullptr);
  EXPECT_EQ(Menus().GetRemoteRadialPlacement(1, false), first);
  EXPECT_EQ(Menus().GetRemoteRadialPlacement(2, false), second);
  // The display has one radial transform per side, overwritten for each user in turn, so it ends
  // with user 2's.
  EXPECT_EQ(Shared().GetRadialTransform(false), second) << "the last user drawn";
  EXPECT_EQ(Shared().GetActiveRadialSections(false), 31);
  // Closed and opened again: placed anew.
  World().SetField<uint32_t>(Offset::AreLeftRadialMenusOpen, 0);
  // The draw with no bit set is needed: it is where the closing is noticed. Without it user 1's
  // bit would look set throughout and the old placement would stay.
  Menus().DrawRemoteRadialMenus(nullptr);
  World().SetField<uint32_t>(Offset::AreLeftRadialMenusOpen, 0b0010);
  Menus().DrawRemoteRadialMenus(nullptr);
  EXPECT_EQ(Menus().GetRemoteRadialPlacement(1, false), moved);
}

TEST_F(MenuMirrorTest, PresenterPanelsShowOnTheSharedDisplay) {
  // Bits are not simply view numbers: views 5 and 8 are expected to show although bits 5 and 8 are
  // clear, and view 4 stays hidden although bit 4 is set.
  World().SetField<uint32_t>(Offset::MenuPanelVisibility,
                             (1u << 0) | (1u << 3) | (1u << 4) | (1u << 10) | (1u << 30));
  Menus().Update(0.016f);
  EXPECT_TRUE(Shared().IsViewVisible(0));
  EXPECT_FALSE(Shared().IsViewVisible(1));
  EXPECT_FALSE(Shared().IsViewVisible(4)) << "the tool list replaces the right tool menu";
  EXPECT_TRUE(Shared().IsViewVisible(5));
  EXPECT_TRUE(Shared().IsViewVisible(8));
  EXPECT_TRUE(Shared().GetIsToolListPrimary());
}
