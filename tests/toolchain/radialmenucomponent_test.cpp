// The radial menu over a full Core and a fake controller: opening, the first selection,
// clicks by touchpad and trigger, picking spheres in pointer mode, closing by distance, the
// session report, the picture it owns, and the dashed guide lines.
#include "toolchain/radialmenucomponent.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "interactiveobject/interactivepointobject.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "support/fakevr.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using QFButton = QF::VR::IController::Button;

class RadialMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    for (const char* name : {"demoMode", "primaryRadialMenuTouchpadMode", "primaryTeleport"})
      ConfigManager::SetBoolVariable(name, false);
    m_tool = std::make_shared<Tool>(&m_core, "t");
    m_tool->SetIsPrimary(true);
    m_radial = m_tool->AddComponent<RadialMenuComponent>();
    m_tool->SortComponents();
    m_controller->SetIsRightHand(true);
    m_controller->SetPosition(glm::vec3(0.0f, 1.0f, 0.0f));
    m_tool->SetController(m_controller);
    m_core.GetVirtualDisplay()->SetControllers(m_controller, nullptr);
  }
  void TearDown() override { DashedLinePhase() = 0.0f; }

  // Registers Enter, Leave and Activate of `button` into the log as "E0", "L0", "A0".
  void Watch(int button) {
    for (auto [kind, letter] : {std::pair{RadialButtonEvent::Enter, 'E'},
                                {RadialButtonEvent::Leave, 'L'},
                                {RadialButtonEvent::Activate, 'A'}}) {
      m_radial->SetButtonCallback(
          button, kind, [this, letter = letter, button] { m_log << letter << button << ' '; });
    }
  }
  std::string Log() {
    std::string text = m_log.str();
    m_log.str("");
    return text;
  }
  bool Press(QFButton button) { return m_radial->OnButtonPress(m_controller, nullptr, button); }
  bool Release(QFButton button) { return m_radial->OnButtonUnpress(m_controller, nullptr, button); }
  bool Shown() { return m_core.GetVirtualDisplay()->IsViewVisible(11); }
  // Opens the menu and runs the first update.
  void Open() {
    Press(QFButton::Pad);
    ASSERT_TRUE(Shown());
    m_radial->Update(1.0f);
  }

  Core m_core{glm::ivec2(72, 72), true};
  std::shared_ptr<OvTest::FakeController> m_controller = std::make_shared<OvTest::FakeController>();
  std::shared_ptr<Tool> m_tool;
  RadialMenuComponent* m_radial = nullptr;
  std::ostringstream m_log;
};

// One update of the client's current packet: kind, user slot and the byte.
struct SlotByte {
  int32_t kind;
  int32_t slot;
  int value;
};

std::vector<SlotByte> SlotBytes(const MultiplayerClient& client) {
  const QF::FileHandle& packet = client.GetCurrentUpdatePacket();
  const uint8_t* bytes = packet.GetPointerConst();
  std::string hex;
  char pair[3];
  for (uint64_t i = UDPPacketHeader::kPacketStart; i < packet.Tell(); ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  // Python's struct reads the layout the peers read: int32 kind, int32 slot, one byte.
  std::string output;
  EXPECT_EQ(OvTest::RunPython("import struct\n"
                              "b = bytes.fromhex('" +
                                  hex +
                                  "')\n"
                                  "for i in range(0, len(b), 9):\n"
                                  "    print(*struct.unpack_from('<iiB', b, i))\n",
                              &output),
            0)
      << output;
  std::vector<SlotByte> updates;
  std::istringstream lines(output);
  SlotByte u{};
  while (lines >> u.kind >> u.slot >> u.value) updates.push_back(u);
  return updates;
}

}  // namespace

TEST_F(RadialMenuTest, CallbacksDecideWhetherItOpens) {
  // Nothing registered, an unknown kind, an erased callback, or only the centre: no opening,
  // yet the picture goes to the menu manager and the press stays available.
  m_radial->SetButtonCallback(0, 7, [] {});
  m_radial->SetButtonCallback(1, RadialButtonEvent::Hover, [] {});
  m_radial->SetButtonCallback(1, RadialButtonEvent::Hover, nullptr);
  m_radial->SetButtonCallback(RadialDirection::Center, RadialButtonEvent::Activate, [] {});
  EXPECT_FALSE(Press(QFButton::Pad));
  EXPECT_FALSE(Shown());
  ASSERT_NE(m_radial->GetMenuElement(), nullptr);
  EXPECT_EQ(m_core.GetMenuStateMachine()->GetRadialMenuRoot(true), m_radial->GetMenuElement());

  m_radial->SetButtonCallback(2, RadialButtonEvent::Hover, [] {});
  EXPECT_FALSE(Press(QFButton::Pad));
  EXPECT_TRUE(Shown());
  EXPECT_EQ(m_radial->GetActiveMask(true), 0b100);
  EXPECT_EQ(m_core.GetVirtualDisplay()->GetActiveRadialSections(true), 0b100);
  // The scale-in starts over: nothing shown yet.
  EXPECT_LT(m_core.GetVirtualDisplay()->GetRadialScale(true), 0.5f);
}

TEST_F(RadialMenuTest, LabelsAndSuffixes) {
  m_radial->SetButtonLabel(4, "Cancel");
  EXPECT_EQ(m_radial->GetButtonLabel(4), "Cancel");
  EXPECT_EQ(m_radial->GetButtonLabel(2), "");
  const std::pair<const char*, int> cases[] = {{"_up", 0},    {"_down", 1},   {"_left", 2},
                                               {"_right", 3}, {"_center", 4}, {"_UP", 5},
                                               {"up", 5},     {"", 5}};
  for (const auto& [suffix, direction] : cases)
    EXPECT_EQ(RadialMenuComponent::DirectionFromSuffix(suffix), direction) << suffix;
}

TEST_F(RadialMenuTest, FirstUpdateSelectsTheCentreAndAReleaseKeepsItOpen) {
  Watch(0);
  Watch(RadialDirection::Center);
  Open();
  EXPECT_EQ(m_radial->GetSelectedButton(), RadialDirection::Center);
  ASSERT_EQ(m_controller->GetPulses().size(), 1u);
  EXPECT_FLOAT_EQ(m_controller->GetPulses()[0].milliseconds, 1.0f);
  EXPECT_EQ(Log(), "E4 ");
  EXPECT_EQ(m_core.GetVirtualDisplay()->GetSelectedRadial(true), 4);

  // The release of the opening press keeps the menu; the next click runs the centre.
  EXPECT_TRUE(Release(QFButton::Pad));
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(Press(QFButton::Pad));
  EXPECT_TRUE(Release(QFButton::Pad));
  EXPECT_FALSE(Shown());
  EXPECT_EQ(Log(), "A4 ");
  EXPECT_EQ(m_radial->GetSelectedButton(), RadialDirection::None);

  // A tap whose press and release come before the menu's first frame (a quick key in a window
  // drawing a frame a second) opens it all the same, and runs nothing.
  EXPECT_FALSE(Press(QFButton::Pad));
  EXPECT_TRUE(Release(QFButton::Pad));
  EXPECT_TRUE(Shown()) << "the tap shut the menu it opened";
  EXPECT_EQ(Log(), "");
}

TEST_F(RadialMenuTest, TheTipPicksSpheresWithinTheirRadius) {
  Watch(0);
  Watch(RadialDirection::Center);
  Open();
  Log();
  // Sphere 0 sits 0.1 above the centre; button 1 has no callback, its sphere stays off.
  const glm::vec3 up = glm::vec3(m_radial->GetBasis()[1]);
  EXPECT_TRUE(m_radial->GetButtonSphere(0)->m_enabled);
  EXPECT_FALSE(m_radial->GetButtonSphere(1)->m_enabled);
  const struct {
    float offset;
    int selected;
  } cases[] = {{0.1f + 0.08f, 4}, {0.1f + 0.07f, 0}, {-0.1f, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    m_controller->SetPosition(glm::vec3(0.0f, 1.0f, 0.0f) + c.offset * up);
    m_radial->Update(1.0f);
    EXPECT_EQ(m_radial->GetSelectedButton(), c.selected);
  }
  EXPECT_EQ(Log(), "L4 E0 L0 E4 ");
  // The guide line and the one spoke of button 0 were drawn.
  EXPECT_FALSE(m_core.GetGeometryRenderer()->GetLineIndices().empty());
}

TEST_F(RadialMenuTest, MovingAwayClosesWithoutLeaveUntilTheNextOpening) {
  Watch(0);
  Open();
  m_controller->SetPosition(glm::vec3(0.0f, 1.0f, 0.0f) +
                            0.1f * glm::vec3(m_radial->GetBasis()[1]));
  m_radial->Update(1.0f);
  ASSERT_EQ(m_radial->GetSelectedButton(), 0);
  Log();
  m_controller->SetPosition(glm::vec3(0.0f, 2.0f, 0.0f));
  m_radial->Update(1.0f);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(m_radial->GetSelectedButton(), 0);
  Press(QFButton::Pad);
  EXPECT_EQ(Log(), "L0 ");
}

TEST_F(RadialMenuTest, TriggerClicksOnlyAfterAnArmedPress) {
  Watch(0);
  EXPECT_FALSE(Press(QFButton::Trigger));
  EXPECT_FALSE(m_radial->GetTriggerArmed());
  // A release re-anchors the hidden menu at the tip.
  m_controller->SetPosition(glm::vec3(0.5f, 1.0f, 0.0f));
  EXPECT_FALSE(Release(QFButton::Trigger));
  EXPECT_FLOAT_EQ(m_radial->GetAnchor().x, 0.5f);

  Open();
  Log();
  EXPECT_TRUE(Press(QFButton::Trigger));
  EXPECT_TRUE(Release(QFButton::Trigger));
  EXPECT_FALSE(Shown());
  EXPECT_EQ(Log(), "");  // the centre has no callbacks here
  EXPECT_FALSE(m_radial->GetTriggerArmed());
}

TEST_F(RadialMenuTest, AMenuOpenedWhereTheTriggerWasReleasedPicksItsButtons) {
  Watch(0);
  // A click of the trigger, then the menu opened without moving the hand: both anchor the
  // menu at the same tip, and its buttons must stand around that centre.
  m_controller->SetPosition(glm::vec3(0.5f, 1.0f, 0.0f));
  EXPECT_FALSE(Press(QFButton::Trigger));
  EXPECT_FALSE(Release(QFButton::Trigger));
  Open();
  Log();
  const glm::vec3 up = glm::vec3(m_radial->GetBasis()[1]);
  EXPECT_LT(
      glm::distance(m_radial->GetButtonSphere(0)->GetPosition(), m_radial->GetAnchor() + 0.1f * up),
      1e-5f);
  m_controller->SetPosition(glm::vec3(0.5f, 1.0f, 0.0f) + 0.1f * up);
  m_radial->Update(1.0f);
  EXPECT_EQ(m_radial->GetSelectedButton(), 0);
  EXPECT_EQ(Log(), "E0 ");
}

TEST_F(RadialMenuTest, DemoModeIgnoresPressesButNotReleases) {
  Watch(RadialDirection::Center);
  Watch(0);
  Open();
  Press(QFButton::Pad);
  ConfigManager::SetBoolVariable("demoMode", true);
  EXPECT_FALSE(Press(QFButton::Trigger));
  EXPECT_TRUE(Release(QFButton::Pad));
  EXPECT_FALSE(Shown());
  ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(RadialMenuTest, TouchpadModeRidesOnTheControllerAndSelectsTheCentre) {
  ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", true);
  Watch(0);
  Open();
  // No swipe control: the thumb reads as the centre.
  EXPECT_EQ(m_radial->GetSelectedButton(), RadialDirection::Center);
  const glm::mat4 placed = m_core.GetVirtualDisplay()->GetRadialTransform(true);
  EXPECT_NEAR(glm::length(glm::vec3(placed[0])), 0.5f, 1e-5f);
  EXPECT_FLOAT_EQ(placed[3].w, 1.0f);
  ConfigManager::SetBoolVariable("primaryRadialMenuTouchpadMode", false);
}

TEST_F(RadialMenuTest, ReportsOpenAndSelectionEveryFrameWhileRecording) {
  MultiplayerClient* client = m_core.GetMultiplayerClient();
  m_radial->Update(1.0f);  // not live: nothing
  client->Record(QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), ""));
  Watch(0);
  m_radial->Update(1.0f);
  Open();
  const std::vector<SlotByte> updates = SlotBytes(*client);
  ASSERT_EQ(updates.size(), 4u);
  const int expected[4][3] = {{240, 0, 0}, {260, 0, 5}, {240, 0, 1}, {260, 0, 4}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(updates[i].kind, expected[i][0]);
    EXPECT_EQ(updates[i].slot, expected[i][1]);
    EXPECT_EQ(updates[i].value, expected[i][2]);
  }
}

TEST_F(RadialMenuTest, ThePictureIsOwnedAndTakenBackWhenTheMenuGoes) {
  GUIElement* picture = m_radial->GetMenuElement();
  ASSERT_NE(picture, nullptr);
  ASSERT_EQ(picture->GetChildren().size(), 5u);
  // Every button starts with an icon material; selection tints one button.
  for (size_t i = 0; i < 4; ++i) {
    for (const auto& icon : picture->GetChildren()[i]->GetChildren())
      EXPECT_NE(icon->GetRenderProxy().GetMaterial(), nullptr);
  }
  m_radial->SetSelection(2, true);
  const glm::vec4 grey = picture->GetChildren()[0]->GetRenderProxy().GetColor();
  EXPECT_NE(picture->GetChildren()[2]->GetRenderProxy().GetColor(), grey);
  EXPECT_EQ(picture->GetChildren()[4]->GetRenderProxy().GetColor(), grey);

  m_radial->MakeCurrent(false);
  m_tool.reset();
  EXPECT_EQ(m_core.GetMenuStateMachine()->GetRadialMenuRoot(true), nullptr);
  EXPECT_EQ(m_core.GetMenuStateMachine()->GetRadialMenuRoot(false), nullptr);
}

TEST(DashedLine, DashesAreBoundedAndFade) {
  GeometryRenderer renderer;
  const int32_t colour[4] = {10, 20, 30, 200};
  DashedLinePhase() = 0.0f;
  const struct {
    glm::vec3 to;
    bool fade;
    size_t dashes;
  } cases[] = {
      {{0.3f, 0.0f, 0.0f}, false, 5},  // 0.01 in: dashes at 0.01, 0.07, ..., 0.25
      {{10.0f, 0.0f, 0.0f}, true, 50},
      {{0.0f, 0.0f, 0.0f}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to.x);
    DashedLinePhase() = 0.0f;
    const size_t before = renderer.GetVertices().size();
    DrawDashedLine(renderer, glm::vec3(0.0f), c.to, 0.002f, colour, 1.0f, c.fade);
    const auto& vertices = renderer.GetVertices();
    EXPECT_EQ(vertices.size() - before, 2 * c.dashes);
    for (size_t i = before; i < vertices.size(); ++i) {
      EXPECT_LE(vertices[i].position.x, c.to.x + 1e-5f);
      if (!c.fade) {
        EXPECT_EQ(vertices[i].colour.a, 200);
      }
    }
    if (c.fade && vertices.size() > before) {
      EXPECT_GT(vertices[before].colour.a, vertices.back().colour.a);
    }
  }
  // Past 0.03 a leading part-dash starts at `from`; past 0.06 the phase starts over.
  DashedLinePhase() = 0.035f;
  const size_t before = renderer.GetVertices().size();
  DrawDashedLine(renderer, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), 0.002f, colour, 1.0f,
                 false);
  EXPECT_FLOAT_EQ(renderer.GetVertices()[before].position.x, 0.0f);
  EXPECT_NEAR(renderer.GetVertices()[before + 1].position.x, 0.015f, 1e-6f);
  DashedLinePhase() = 0.055f;
  DrawDashedLine(renderer, glm::vec3(0.0f), glm::vec3(1.0f, 0.0f, 0.0f), 0.002f, colour, 1.0f,
                 false);
  EXPECT_FLOAT_EQ(DashedLinePhase(), 0.0f);
  DashedLinePhase() = 0.0f;
}
