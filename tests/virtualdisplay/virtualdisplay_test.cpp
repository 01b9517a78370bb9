// The virtual display over a full Core, without GL: its views' sizes and masks, which views
// count as visible, picking rays against the placed display, the cursor events the menus get,
// the radial scale-in, the tool menus' transitions and the grab handle.
#include "virtualdisplay/virtualdisplay.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "interactiveobject/interactivepointobject.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/guielement.h"
#include "support/fakevr.h"
#include "support/menuaim.h"
#include "support/tempdir.h"
#include "virtualdisplay/displayclock.h"

namespace {

// What one group of views received: "down", "up", "move x y".
class ViewEvents : public QF::EventReceiver<GUIPointerEvent>,
                   public QF::EventReceiver<GUIButtonEvent> {
 public:
  // The log is shared by reference between receivers, so the order of events across views can be
  // read from one list. It must outlive them.
  ViewEvents(std::vector<std::string>& log, std::string name) : m_log(log), m_name(name) {}
  void EventReceiver_OnEvent(const GUIPointerEvent& e) override {
    // An x of FLT_MAX is the event that tells a view the pointer has left it. The log keeps the
    // kind of event, and the position's x goes to lastX.
    m_log.push_back(m_name + (e.x == FLT_MAX ? " away" : " move"));
    lastX = e.x;
  }
  void EventReceiver_OnEvent(const GUIButtonEvent& e) override {
    m_log.push_back(m_name + (e.pressed ? " down" : " up"));
  }
  float lastX = 0.0f;

 private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

// Runs the display on a clock the tests move by hand, so fades and scale-ins can be checked at
// exact times without waiting.
class VirtualDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    // The source captures the fixture, so TearDown has to take it away before the fixture is
    // destroyed.
    DisplayClock::SetSource(nullptr, [this] { return m_now; });
  }
  void TearDown() override { DisplayClock::SetSource(nullptr, nullptr); }
  VirtualDisplay& Display() { return *m_core->GetVirtualDisplay(); }
  // The display placed at the origin with its front (+Z) towards a viewer at (0, -1, 0):
  // local x along world x, local y along world z.
  void PlaceUpright() {
    // The columns are the display's axes in the world: x stays, y becomes world z, and the front
    // becomes world -y. They form a right-handed frame, so nothing is mirrored.
    glm::mat4 placement(1.0f);
    placement[1] = glm::vec4(0, 0, 1, 0);
    placement[2] = glm::vec4(0, -1, 0, 0);
    // The transform being set is the handle's and not the display's, so the handle's offset is
    // applied to the wanted placement.
    Display().SetHandleObjectTransform(placement * Display().GetHandleOffset());
  }
  // A ray from the viewer at (0, -1, 0) through the point `local` of view 0.
  OvTest::Ray Through(const glm::vec2& local) {
    // With PlaceUpright in force, the local point (x, y) of view 0 is the world point (x, 0, y).
    const glm::vec3 target(local.x, 0.0f, local.y);
    const glm::vec3 eye(0.0f, -1.0f, 0.0f);
    return {eye, glm::normalize(target - eye)};
  }
  void Subscribe(ViewEvents& receiver, uint64_t mask) {
    m_core->GetEventManager()->Subscribe<GUIPointerEvent>(&receiver, mask);
    m_core->GetEventManager()->Subscribe<GUIButtonEvent>(&receiver, mask);
  }

  std::unique_ptr<Core> m_core;
  int64_t m_now = 10000;
};

}  // namespace

TEST_F(VirtualDisplayTest, ViewSizesMasksAndVisibility) {
  const struct {
    int view, width, height;
  } sizes[] = {{0, 1503, 1024}, {4, 760, 1295}, {5, 760, 1295}, {8, 989, 1295},
               {9, 175, 50},    {10, 400, 400}, {11, 400, 400}};
  for (const auto& c : sizes) {
    const VirtualDisplay::Surface surface = Display().GetSurface(c.view);
    EXPECT_EQ(glm::ivec2(surface.width, surface.height), glm::ivec2(c.width, c.height)) << c.view;
  }
  // The bits do not follow the order of the views (view 2 has 256, view 4 has 8), so a mask has to
  // be looked up and not shifted from the index. No two views share a bit, and views 10 to 14 and
  // an index of -1 get 0, which addresses no view.
  const uint64_t masks[] = {1, 2, 256, 512, 8, 16, 2048, 128, 1024, 32, 0, 0, 0, 0, 0};
  for (int v = 0; v < 15; ++v) EXPECT_EQ(VirtualDisplay::GetMask(v), masks[v]) << v;
  EXPECT_EQ(VirtualDisplay::GetMask(-1), 0u);

  EXPECT_FALSE(Display().IsViewVisible(6)) << "shown, but the podium draws it";
  Display().SetViewVisible(9, true);
  auto right = std::make_shared<OvTest::FakeController>();
  auto left = std::make_shared<OvTest::FakeController>();
  Display().SetControllers(right, nullptr);
  // View 9 was set visible but does not count as such until both controllers are there, while view
  // 11 needs just the right one.
  EXPECT_FALSE(Display().IsViewVisible(9));
  Display().SetViewVisible(11, true);
  EXPECT_TRUE(Display().IsViewVisible(11));
  Display().SetControllers(right, left);
  EXPECT_TRUE(Display().IsViewVisible(9));

  // The wrist menu widens; the prompt grows taller.
  Display().ChangeWristMenuWidthHeight(2.0f);
  // The surface follows the factor: 175 * 2 = 350.
  EXPECT_EQ(Display().GetSurface(9).width, 350);
  Display().SetPromptHeight(0.2625f);
  EXPECT_TRUE(Display().IsPromptPlacementPending());
  EXPECT_LT(Display().GetSurface(7).height, 1024);
}

TEST_F(VirtualDisplayTest, ALockedLocationStaysAndTheFadeRunsFiveHundredMilliseconds) {
  Display().SetIsLocationLocked(true);
  Display().SetHandleObjectTransform(Display().GetHandleObjectTransform());
  // While locked, a reset is refused and leaves no placement pending.
  EXPECT_FALSE(Display().ResetPosition(true));
  EXPECT_FALSE(Display().IsPlacementPending());
  Display().SetIsLocationLocked(false);
  EXPECT_TRUE(Display().ResetPosition());
  // An accepted reset just marks the placement as pending. Nothing is drawn here, so it stays
  // pending.
  EXPECT_TRUE(Display().IsPlacementPending());

  Display().TrigerFadeOut();
  EXPECT_FLOAT_EQ(Display().GetFade(), 0.0f);
  m_now += 250;
  // The fade is linear in the elapsed time: 250 / 500 = 0.5. At 501 ms it is held at 1.
  EXPECT_FLOAT_EQ(Display().GetFade(), 0.5f);
  m_now += 251;
  EXPECT_FLOAT_EQ(Display().GetFade(), 1.0f);
}

TEST_F(VirtualDisplayTest, PicksTheNearerViewAndReportsTheEdge) {
  PlaceUpright();
  VirtualDisplay& d = Display();
  // About 0.5633, so from the viewer one unit away the edge is sqrt(0.5633 * 0.5633 + 1), about
  // 1.148, from the eye.
  const float halfWidth = 1.175f * std::sin(0.5f);
  // The right edge of view 0 (a hair inside, against rounding).
  const OvTest::Ray edge = Through({halfWidth * 0.999999f, 0.0f});
  const MenuViewIntersection hit = d.GetIntersection(edge.origin, edge.direction, 0, true);
  ASSERT_EQ(hit.view, 0);
  EXPECT_NEAR(hit.normalizedPosition.x, 1.0f, 1e-5f);
  EXPECT_NEAR(hit.distance, glm::length(glm::vec3(halfWidth, 1.0f, 0.0f)), 1e-5f);
  std::vector<std::string> log;
  ViewEvents main(log, "0");
  Subscribe(main, VirtualDisplay::GetMask(0));
  d.CursorMove(hit);
  // The normalised x is stretched on its way to the menu: 1 at the edge arrives as about 1.46875.
  EXPECT_NEAR(main.lastX, 1.4687499f, 1e-5f);

  // Beyond the edge: a miss, the cursor hidden.
  const OvTest::Ray beyond = Through({halfWidth + 0.01f, 0.0f});
  EXPECT_EQ(d.GetIntersection(beyond.origin, beyond.direction, 0).distance, VirtualDisplay::kMiss);
  EXPECT_TRUE(d.GetCursor(0, 0).hidden);
  // From behind the panel: a miss.
  EXPECT_EQ(d.GetIntersection(glm::vec3(0, 1, 0), glm::vec3(0, -1, 0), 0).distance,
            VirtualDisplay::kMiss);

  // The wrist menu laid over view 0: at the same distance view 0 stays, nearer it wins and
  // hides controller 1's cursors on the other views.
  auto right = std::make_shared<OvTest::FakeController>();
  auto left = std::make_shared<OvTest::FakeController>();
  d.SetControllers(right, left);
  const glm::mat4 view0 = d.GetViewWorldMatrix(0);
  // Solves for the controller pose that puts view 9 on view 0, moved towards the viewer by
  // `nearer`: the inverse of the view's layout cancels the layout that the display applies to the
  // pose.
  const auto wristAt = [&](float nearer) {
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -nearer, 0.0f)) * view0 *
                           glm::inverse(d.GetLayout(9));
    right->SetOrientation(glm::mat4(glm::mat3(pose)));
    right->SetPosition(glm::vec3(pose[3]));
  };
  const OvTest::Ray centre = Through({0.0f, 0.0f});
  wristAt(0.0f);
  // A tie goes to view 0, so the wrist menu has to be strictly nearer to win.
  EXPECT_EQ(d.GetIntersection(centre.origin, centre.direction, 0).view, 0);
  d.GetIntersection(centre.origin, centre.direction, 1);  // controller 1 on view 0
  // Controller 1's cursor must be showing first, or the check that it gets hidden would prove
  // nothing for view 0.
  ASSERT_FALSE(d.GetCursor(0, 1).hidden);
  wristAt(0.1f);
  const MenuViewIntersection wrist = d.GetIntersection(centre.origin, centre.direction, 0);
  EXPECT_EQ(wrist.view, 9);
  // The viewer is 1 away from view 0 and the menu stands 0.1 before it, which leaves 0.9.
  EXPECT_NEAR(wrist.distance, 0.9f, 1e-4f);
  for (int v : {0, 1, 2, 3, 4, 5, 6, 10, 11}) EXPECT_TRUE(d.GetCursor(v, 1).hidden) << v;
}

TEST_F(VirtualDisplayTest, ToolListTakesEveryRayAndClosesOnAPressAndReleaseOutside) {
  PlaceUpright();
  VirtualDisplay& d = Display();
  d.SetToolListPrimary(true);
  EXPECT_TRUE(d.GetIsToolListPrimary());
  d.SetViewVisible(8, true);
  const OvTest::Ray centre = Through({0.0f, 0.0f});
  // This ray would otherwise hit view 0. With the list primary it is reported as view 8 with a
  // negative distance, so that a press outside still goes to the list.
  const MenuViewIntersection miss = d.GetIntersection(centre.origin, centre.direction, 0, true);
  EXPECT_EQ(miss.view, 8);
  EXPECT_LT(miss.distance, 0.0f);

  // Pressed outside, released inside: the list stays.
  const glm::mat4 list = d.GetViewWorldMatrix(8);
  const glm::vec3 onList(list[3]);
  // Half a unit in front of the list along its own normal, looking back at its centre, so the ray
  // hits whatever the list's tilt.
  const glm::vec3 eye = onList + 0.5f * glm::vec3(list[2]);
  const MenuViewIntersection inside = d.GetIntersection(eye, glm::normalize(onList - eye), 0, true);
  ASSERT_EQ(inside.view, 8);
  ASSERT_GT(inside.distance, 0.0f);
  // Both the press and the release have to be outside for the list to close; one of them alone
  // must not do it.
  d.CursorDown(miss);
  d.CursorUp(inside);
  EXPECT_TRUE(d.IsViewVisible(8));
  // Pressed and released outside: it closes.
  d.CursorDown(miss);
  d.CursorUp(miss);
  EXPECT_FALSE(d.IsViewVisible(8));
}

TEST_F(VirtualDisplayTest, MovingToAnotherViewWithTheButtonHeldReleasesFirst) {
  PlaceUpright();
  VirtualDisplay& d = Display();
  std::vector<std::string> log;
  // Both receivers write to one log, because the order between the two views is what is tested.
  ViewEvents main(log, "0"), bar(log, "1");
  Subscribe(main, VirtualDisplay::GetMask(0));
  Subscribe(bar, VirtualDisplay::GetMask(1));
  const OvTest::Ray onMain = Through({0.0f, 0.0f});
  const MenuViewIntersection first = d.GetIntersection(onMain.origin, onMain.direction, 0, true);
  ASSERT_EQ(first.view, 0);
  d.CursorMove(first);
  d.CursorDown(first);
  // Drops the events of the first move and press, leaving the change of view alone in the log.
  log.clear();
  // View 1 hangs below view 0, tilted towards the viewer: aim at its centre.
  const glm::mat4 navigation = d.GetViewWorldMatrix(1);
  const glm::vec3 target(navigation[3]);
  const glm::vec3 eye = target + 0.8f * glm::vec3(navigation[2]);
  const MenuViewIntersection second = d.GetIntersection(eye, glm::normalize(target - eye), 0, true);
  ASSERT_EQ(second.view, 1);
  d.CursorMove(second);
  // View 0 gets its release before view 1 hears of the pointer, or it would be left with a button
  // held down. The press is not carried over: view 1 gets a move and no down.
  EXPECT_EQ(log, (std::vector<std::string>{"0 up", "1 move", "0 away"}));
  EXPECT_EQ(d.GetPrevIntersection(0), 1);
  // Pressed again, since changing views released the button.
  d.CursorDown(second);
  log.clear();
  // Works without an intersection: the release goes to the view last pointed at, which is then
  // forgotten, so the previous view reads -1.
  d.ReleaseCursor(0);
  EXPECT_EQ(log, std::vector<std::string>{"1 up"});
  EXPECT_EQ(d.GetPrevIntersection(0), -1);
}

TEST_F(VirtualDisplayTest, AnUnknownControllerMissesAndTouchesNoCursor) {
  // This controller was not handed to SetControllers, so it matches neither side.
  auto stranger = std::make_shared<OvTest::FakeController>();
  testing::internal::CaptureStdout();
  const MenuViewIntersection hit = Display().GetIntersection(stranger, true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(hit.distance, VirtualDisplay::kMiss);
  // The text has to match the printed message letter for letter, spelling included.
  EXPECT_NE(out.find("[VirtualDisplay] Uknown controller"), std::string::npos) << out;
  for (int v = 0; v < VirtualDisplay::kViewCount; ++v)
    EXPECT_TRUE(Display().GetCursor(v, 0).hidden && Display().GetCursor(v, 1).hidden) << v;
}

TEST_F(VirtualDisplayTest, RadialScaleToolMenusAndTheHandle) {
  VirtualDisplay& d = Display();
  d.StartScaleTimer(true);
  EXPECT_FLOAT_EQ(d.GetRadialScale(true), 0.0f);
  m_now += 100;
  // Half the size after 100 ms fits a scale-in of 200 ms; at 250 ms it is held at 1.
  EXPECT_FLOAT_EQ(d.GetRadialScale(true), 0.5f);
  m_now += 150;
  EXPECT_FLOAT_EQ(d.GetRadialScale(true), 1.0f);

  d.SetViewVisible(5, false);
  // A first argument of 0 closes the menu and 1 opens it; the second is the slot of the button it
  // belongs to.
  d.TransitionLeftToolMenu(0, 1);
  d.Update(0.1f);
  EXPECT_FALSE(d.IsViewVisible(5)) << "closing a hidden menu shows nothing";
  d.TransitionLeftToolMenu(1, 2);
  // Visible from the start of the transition, while the progress is still 0.
  EXPECT_TRUE(d.IsViewVisible(5));
  EXPECT_FLOAT_EQ(d.GetToolMenuProgress(false), 0.0f);
  d.Update(0.1f);
  // The tool menus advance by the seconds given to Update and not by the display clock: 0.1 is
  // half of the transition.
  EXPECT_FLOAT_EQ(d.GetToolMenuProgress(false), 0.5f);
  d.Update(0.1f);
  EXPECT_FLOAT_EQ(d.GetToolMenuProgress(false), 1.0f);
  // Closing shrinks it into the button's corner and hides it.
  d.TransitionLeftToolMenu(0, 2);
  d.Update(0.1f);
  // The length of the layout's first column is the menu's scale, 0.5 halfway through closing. The
  // view is hidden once the transition has run out.
  EXPECT_NEAR(glm::length(glm::vec3(d.GetLayout(5)[0])), 0.5f, 1e-5f);
  d.Update(0.1f);
  EXPECT_FALSE(d.IsViewVisible(5));
  d.TransitionLeftToolMenu(7, 0);
  // The slot changes from 2 to the second argument, 0, and the state reads 0 after a first
  // argument of 7.
  EXPECT_EQ(d.GetToolMenuSlot(false), 0);
  EXPECT_EQ(d.GetToolMenuState(false), 0);

  int grabs = 0, ends = 0;
  d.GetHandleObject()->SetGrabStartCallback([&] { ++grabs; });
  d.GetHandleObject()->SetGrabEndCallback([&] { ++ends; });
  d.SetIsHandleObjectDragged(true);
  // Repeating the same state is no new grab: the start callback runs on the change from free to
  // dragged.
  d.SetIsHandleObjectDragged(true);
  EXPECT_EQ(grabs, 1);
  d.SetIsHandleObjectDragged(false);
  EXPECT_EQ(ends, 1);
  // Ending the drag leaves the handle marked as moved, even though its transform was not changed
  // here.
  EXPECT_TRUE(d.GetHandleObject()->m_moved);
}
