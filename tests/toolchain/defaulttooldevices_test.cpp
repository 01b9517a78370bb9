// The menu pointer over a full Core: substitute hand devices, the nearer surface, presses
// with nothing hit, the ray, touchpad scrolling and flicks, and the controller label.
#include "toolchain/defaulttooldevices.h"

#include <gtest/gtest.h>

#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "support/fakevr.h"
#include "support/menuaim.h"
#include "support/tempdir.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/tool.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// A swipe control whose touchpad-position handler is active.
class PositionSwipe : public SwipeControlComponent {
 public:
  explicit PositionSwipe(Tool* tool) : SwipeControlComponent(tool) {}
  bool IsPositionMode() override { return true; }
};

// Keeps scroll events in arrival order, so a test can count how many Update calls sent one as well
// as check the values.
class ScrollListener : public QF::EventReceiver<QF::BasicEvents::OnScrollEvent> {
 public:
  void EventReceiver_OnEvent(const QF::BasicEvents::OnScrollEvent& e) override {
    amounts.push_back(e.delta);
    pointers.push_back(e.pointer);
  }
  // Entry i of both vectors comes from the same event. Clearing amounts alone, as the touchpad
  // test does, ends that pairing, so pointers is read before the first clear.
  std::vector<float> amounts;
  std::vector<int> pointers;
};

// Drives the tool's menu action by hand: a test calls Aim to set the scene, then button handlers
// or Update on m_action, and reads the outcome from the tablet, the cursor, the renderer or a
// listener. No frame loop runs, so nothing moves between those calls.
class MenuPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // m_core is a member and so is already constructed here; these paths serve only what is loaded
    // afterwards.
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_action = m_tool->AddComponent<DefaultToolMenuAction>();
    m_pointer = m_tool->AddComponent<LinePointerComponent>();
    m_tool->SortComponents();
    m_tool->SetController(m_controller);
  }
  // The menus open, the display held by this controller as its controller 1 (the left hand, as
  // the tablet sees it too), view 0 `display` and the tablet `tablet` along the ray; a distance
  // of 0 puts the surface behind the controller.
  void Aim(float tablet, float display, int view = 0) {
    m_core.GetMenuStateMachine()->SetAreMenusOpen(true);
    VirtualDisplay& d = *m_core.GetVirtualDisplay();
    // The second slot is controller 1, the index that Cursor() and the tests' expected pointer and
    // drawing controller use.
    d.SetControllers(nullptr, m_controller);
    // Both surfaces are placed along this one ray, so their distances compare directly. Aim(0.5f,
    // 0.0f) puts the tablet at 0.5 and the display at -1.
    const OvTest::Ray ray = OvTest::PointerRay(m_core, *m_controller);
    OvTest::PlaceDisplayOnRay(d, ray, display > 0.0f ? display : -1.0f, view);
    OvTest::PlaceTabletOnRay(*m_core.GetTablet(), ray, tablet > 0.0f ? tablet : -1.0f);
  }
  const VirtualDisplay::Cursor& Cursor(int view) {
    return m_core.GetVirtualDisplay()->GetCursor(view, 1);
  }

  // Declared before m_tool, which holds its address: members are destroyed in reverse order, so
  // the core outlives the fixture's own reference to the tool.
  Core m_core{glm::ivec2(72, 72), true};
  std::shared_ptr<Tool> m_tool = std::make_shared<Tool>(&m_core, "t");
  std::shared_ptr<OvTest::FakeController> m_controller = std::make_shared<OvTest::FakeController>();
  DefaultToolMenuAction* m_action = nullptr;
  LinePointerComponent* m_pointer = nullptr;
};

}  // namespace

TEST(DefaultToolDevices, MissingHandTakesAnotherHandController) {
  Tool tool(nullptr, "t");
  auto* devices = tool.AddComponent<DefaultToolDevices>();
  auto left = std::make_shared<OvTest::FakeController>();
  auto spare = std::make_shared<OvTest::FakeController>();
  auto tracker = std::make_shared<QF::VR::IDevice>();
  // The right hand is given as null. Of the listed devices the tracker is a plain IDevice and
  // `left` is already in use, which leaves `spare` for the right hand.
  devices->SetControllers({tracker, left, spare}, left, nullptr);
  EXPECT_EQ(devices->GetLeftController(), left);
  EXPECT_EQ(devices->GetRightHandDevice(), spare);
  EXPECT_EQ(devices->GetRightController(), spare);
  EXPECT_EQ(devices->GetOtherHandDevice(spare), left);
  EXPECT_TRUE(devices->HasLeftHandDevice());
}

TEST_F(MenuPointerTest, NearerSurfaceWins) {
  m_core.GetTablet()->SetVisible(true);
  // The first two rows swap which surface is nearer (0.5 against 0.8, then 0.9 against 0.8); the
  // last two put one surface behind the controller, so the other wins alone.
  const struct {
    float tablet, display;
    bool tabletWins;
  } cases[] = {{0.5f, 0.8f, true}, {0.9f, 0.8f, false}, {0.5f, 0.0f, true}, {0.0f, 0.3f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tablet << " " << c.display);
    Aim(c.tablet, c.display);
    EXPECT_TRUE(m_action->OnButtonPress(m_controller, nullptr, QF::VR::IController::Trigger));
    // 1 is the controller's index and -1 means that no controller is drawing.
    EXPECT_EQ(m_core.GetTablet()->GetDrawingController(), c.tabletWins ? 1 : -1);
    EXPECT_EQ(Cursor(0).buttonDown, !c.tabletWins);
    // The release also resets both surfaces, so the next row starts with nothing held.
    EXPECT_TRUE(m_action->OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Trigger));
    EXPECT_EQ(m_core.GetTablet()->GetDrawingController(), -1);
    EXPECT_FALSE(Cursor(0).buttonDown);
  }
}

TEST_F(MenuPointerTest, TriggerWithViewEightShownPressesWithoutAHit) {
  VirtualDisplay* display = m_core.GetVirtualDisplay();
  // Both surfaces lie behind the controller, so the first press hits nothing and is not taken;
  // showing view 8 is the only change before the second press.
  Aim(0.0f, 0.0f);
  EXPECT_FALSE(m_action->OnButtonPress(m_controller, nullptr, QF::VR::IController::Trigger));
  display->SetViewVisible(8, true);
  // Pressed and released off the open tool list: the list closes.
  EXPECT_TRUE(m_action->OnButtonPress(m_controller, nullptr, QF::VR::IController::Trigger));
  // The press alone leaves the list open; it is the release that closes it.
  EXPECT_TRUE(display->IsViewVisible(8));
  EXPECT_TRUE(m_action->OnButtonUnpress(m_controller, nullptr, QF::VR::IController::Trigger));
  EXPECT_FALSE(display->IsViewVisible(8));
  // Counted over the refused press, the accepted press and the release together: just one of them
  // pulses.
  ASSERT_EQ(m_controller->GetPulses().size(), 1u);
  EXPECT_FLOAT_EQ(m_controller->GetPulses()[0].milliseconds, 2.0f);
  EXPECT_TRUE(m_action->OnButtonPress(m_controller, nullptr, QF::VR::IController::Menu));
  EXPECT_FALSE(m_action->OnButtonPress(m_controller, nullptr, QF::VR::IController::Grip));
}

TEST_F(MenuPointerTest, RayToTheHitOrRedWhileListsAreShown) {
  GeometryRenderer* renderer = m_core.GetGeometryRenderer();
  VirtualDisplay* display = m_core.GetVirtualDisplay();
  Aim(0.0f, 0.7f);
  m_action->Update(0.01f);
  ASSERT_EQ(renderer->GetVertices().size(), 2u);
  const auto& start = renderer->GetVertices()[0];
  const auto& end = renderer->GetVertices()[1];
  EXPECT_FLOAT_EQ(start.size, 0.001f);
  EXPECT_EQ(glm::ivec4(start.colour), glm::ivec4(38, 166, 154, 255));
  const glm::vec3 origin = m_controller->GetPointerOrigin();
  // The line starts 0.05 in front of the pointer's origin and ends at the hit, 0.7 away.
  EXPECT_NEAR(glm::distance(start.position, origin), 0.05f, 1e-5f);
  EXPECT_NEAR(glm::distance(end.position, origin), 0.7f, 1e-5f);

  // Emptied so that the two vertices counted below come from the next Update alone.
  renderer->Clear(false);
  Aim(0.0f, 0.0f);
  display->SetViewVisible(8, true);
  m_action->Update(0.01f);
  ASSERT_EQ(renderer->GetVertices().size(), 2u);
  EXPECT_FLOAT_EQ(renderer->GetVertices()[0].size, 0.0002f);
  EXPECT_EQ(glm::ivec4(renderer->GetVertices()[0].colour), glm::ivec4(211, 47, 47, 255));
  // The tolerance is wider than above because neighbouring floats near 1000 are about 6e-5 apart,
  // more than 1e-5.
  EXPECT_NEAR(glm::distance(renderer->GetVertices()[1].position, origin), 1000.0f, 1e-2f);

  // Never while a video capture runs; the cursor still moves.
  renderer->Clear(false);
  display->SetViewVisible(8, false);
  // Takes the hover away first, so that the hover seen at the end can only come from the Update
  // made during the capture.
  MenuViewIntersection away;
  away.distance = VirtualDisplay::kMiss;
  away.id = 1;
  display->CursorMove(away);
  ASSERT_FALSE(Cursor(0).hovering);
  Aim(0.0f, 0.7f);
  m_core.GetKeyFrameManager()->SetIsCapturing(true);
  m_action->Update(0.01f);
  m_core.GetKeyFrameManager()->SetIsCapturing(false);
  EXPECT_TRUE(renderer->GetVertices().empty());
  EXPECT_TRUE(Cursor(0).hovering);
}

TEST_F(MenuPointerTest, TouchpadScrollsAndFlicksTheHitView) {
  m_tool->AddComponent<PositionSwipe>();
  ScrollListener listener;
  m_core.GetEventManager()->Subscribe<QF::BasicEvents::OnScrollEvent>(&listener,
                                                                      VirtualDisplay::GetMask(4));
  // With views 0 and 1 hidden, view 4 is the one under test, and the listener's mask matches it.
  m_core.GetVirtualDisplay()->SetViewVisible(0, false);
  m_core.GetVirtualDisplay()->SetViewVisible(1, false);
  Aim(0.0f, 0.5f, 4);
  m_controller->SetButton(QF::VR::IController::Pad, 1);
  m_controller->SetAxis({0.0f, 0.8f});
  // A vertical position scrolls on each Update, by a fifth of the axis here: 0.8 gives 0.16,
  // twice.
  m_action->Update(0.01f);
  m_action->Update(0.01f);
  ASSERT_EQ(listener.amounts.size(), 2u);
  EXPECT_FLOAT_EQ(listener.amounts[0], 0.16f);
  EXPECT_EQ(listener.pointers[0], 1);

  listener.amounts.clear();
  m_controller->SetAxis({0.0f, 0.0f});
  m_action->Update(0.01f);  // arms
  m_controller->SetAxis({0.9f, 0.0f});
  m_action->Update(0.01f);
  // Held at 0.9, the flick is not repeated: a sideways move sends its full axis value once, then
  // waits for the pad to come back near the centre.
  m_action->Update(0.01f);
  EXPECT_EQ(listener.amounts, std::vector<float>{0.9f});
  m_controller->SetAxis({0.1f, 0.0f});
  m_action->Update(0.01f);  // back within 0.2: armed again
  m_controller->SetAxis({-0.9f, 0.0f});
  m_action->Update(0.01f);
  EXPECT_EQ(listener.amounts, (std::vector<float>{0.9f, -0.9f}));

  listener.amounts.clear();
  // Same axis as the first scroll, but with button state 3 in place of 1 nothing is sent.
  m_controller->SetButton(QF::VR::IController::Pad, 3);
  m_controller->SetAxis({0.0f, 0.8f});
  m_action->Update(0.01f);
  EXPECT_TRUE(listener.amounts.empty());
}

TEST_F(MenuPointerTest, ControllerLabelHasALeaderLineAndABillboard) {
  GeometryRenderer* renderer = m_core.GetGeometryRenderer();
  DrawControllerLabel(&m_core, m_controller, glm::vec3(0.0f, -0.045f, 0.05f), glm::ivec2(350, 70),
                      "Trigger button", glm::ivec4(80, 80, 80, 255));
  // Two indices make one line, so at least one of the three vertices is not part of it.
  ASSERT_EQ(renderer->GetVertices().size(), 3u);
  EXPECT_EQ(renderer->GetLineIndices().size(), 2u);
  ASSERT_EQ(renderer->GetBillboards().size(), 1u);
  EXPECT_EQ(renderer->GetBillboards()[0].rect, glm::ivec4(350, 70, 0, 0));
  // Checked explicitly because a direction normalised from zero length would give NaN without any
  // error.
  for (const auto& v : renderer->GetVertices()) EXPECT_FALSE(glm::any(glm::isnan(v.position)));
  const auto& requests = m_core.GetLabelTextureFactory()->GetRequests();
  // Asserted first, since at() throws when the text is not there.
  ASSERT_EQ(requests.count("Trigger button"), 1u);
  EXPECT_EQ(requests.at("Trigger button").size, glm::ivec2(350, 70));
}
