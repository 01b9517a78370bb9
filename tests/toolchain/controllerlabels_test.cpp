// Controller labels from a constants file of the test's own: the texts by label state, the
// offset keys per controller model and hand, the Teleport gate, the radial direction labels
// and the switches that hide everything.
#include "toolchain/toolfactory/controllerlabels.h"

#include <gtest/gtest.h>

#include <set>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/vrselector.h"
#include "screensaver/screensaver.h"
#include "support/fakevr.h"
#include "support/tempdir.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Offsets: x names the model and hand (1 vive, 2 oculus right, 3 oculus left, 4 radial),
// y the button.
const char* kConstants = R"(<constants>
  <colors><vec4 name="font_color" value="1 2 3 4"/><vec4 name="font_color" value="200 200 200 255"/></colors>
  <offsets>
    <device name="vive"><vec4 name="_menu_offset" value="1 1 0 0"/><vec4 name="_trigger_offset" value="1 3 0 0"/></device>
    <device name="oculus_r"><vec4 name="_menu_offset" value="2 1 0 0"/></device>
    <device name="oculus_l"><vec4 name="_menu_offset" value="3 1 0 0"/></device>
    <component name="radialMenu"><vec4 name="_up_offset" value="4 5 0 0"/></component>
  </offsets>
  <strings>
    <tool name="T">
      <string name="_menu_str" value="Menu"/>
      <string state="0" name="_grip_str" value="Grip"/>
      <string state="0" name="_trigger_str" value="Trigger 0"/>
      <string state="2" name="_trigger_str" value="Trigger 2"/>
      <string state="2" name="_dial_str" value="Teleport here"/>
      <string state="0" name="_face_str" value="Face"/>
      <string state="2" name="_grip_str" value="never"/>
    </tool>
  </strings>
</constants>)";

// Loads the constants above into the labels of a tool named "T" and draws them on a fake headset
// and controller. Tests change one condition at a time and look at the billboard positions, whose
// x and y tell which offset was used, or at the texts requested from the label factory.
class ControllerLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file must exist and its folder must be on the search path before Load, which is given
    // the bare file name.
    OvTest::WriteFile(m_dir.Path() / "LabelConstants.xml", kConstants);
    QF::FileSystem::AddResourcesSearchPath(m_dir.Path().string());
    m_labels.Load("LabelConstants.xml");
    m_core.GetVRSelector()->SetVR(m_vr);
    m_controller->SetIsRightHand(true);
    // These settings are reached through static calls and not through the core, so a value can
    // carry over from one test to the next. Each test therefore starts from the same three.
    ConfigManager::SetBoolVariable("showButtonLabels", true);
    ConfigManager::SetBoolVariable("primaryTeleport", true);
    ConfigManager::SetBoolVariable("demoMode", false);
  }
  // The texts drawn this time, in order, and where.
  std::vector<std::string> Draw() {
    GeometryRenderer* renderer = m_core.GetGeometryRenderer();
    // Billboards of an earlier call are dropped, so the positions collected below belong to this
    // update alone.
    renderer->Clear(false);
    m_core.GetLabelTextureFactory();
    const auto before = m_core.GetLabelTextureFactory()->GetRequests();
    m_labels.Update(m_controller, &m_tool);
    m_positions.clear();
    for (const auto& b : renderer->GetBillboards())
      m_positions.push_back(renderer->GetVertices()[size_t(b.vertex)].position);
    // A text is returned the first time this fixture sees it. One that was already requested by an
    // earlier Draw is left out, even if it is drawn again, so repeated draws are better compared
    // by m_positions.
    std::vector<std::string> texts;
    // Each billboard's text: the request made for it (requests are keyed by text).
    for (const auto& [text, request] : m_core.GetLabelTextureFactory()->GetRequests())
      if (m_seen.insert(text).second) texts.push_back(text);
    return texts;
  }

  // Declaration order matters: the labels and the tool take the address of m_core, so it has to be
  // built before them and destroyed after them.
  OvTest::TempDir m_dir;
  Core m_core{glm::ivec2(72, 72), true};
  ControllerLabels m_labels{&m_core};
  std::shared_ptr<OvTest::FakeVR> m_vr = std::make_shared<OvTest::FakeVR>();
  std::shared_ptr<OvTest::FakeController> m_controller = std::make_shared<OvTest::FakeController>();
  Tool m_tool{&m_core, "T"};
  std::vector<glm::vec3> m_positions;
  std::set<std::string> m_seen;
};

}  // namespace

// Keys are the tool or component name, the entry's name and, for strings, the state. An entry
// without a state is found under 0, as "T_menu_str0" shows. An unknown key gives an empty string.
TEST_F(ControllerLabelsTest, LoadKeepsTheLaterColourAndMeasuresEveryText) {
  EXPECT_EQ(m_labels.GetVector("font_color"), glm::vec4(200, 200, 200, 255));
  EXPECT_EQ(m_labels.GetString("T_menu_str0"), "Menu");
  EXPECT_EQ(m_labels.GetString("T_trigger_str2"), "Trigger 2");
  EXPECT_EQ(m_labels.GetVector("radialMenu_up_offset"), glm::vec4(4, 5, 0, 0));
  EXPECT_GT(m_labels.GetLabelSize("T_trigger_str2").x, 0);
  EXPECT_EQ(m_labels.GetString("absent"), "");
}

// State 2 switches the trigger and dial texts. The grip has a text for state 2 as well, "never",
// which must not be requested, because the grip does not follow the state.
TEST_F(ControllerLabelsTest, LabelStateSelectsTriggerAndDialTexts) {
  m_tool.SetLabelState(2);
  m_vr->SetHardwareType(0);
  Draw();
  const auto& requests = m_core.GetLabelTextureFactory()->GetRequests();
  EXPECT_EQ(requests.count("Trigger 2"), 1u);
  EXPECT_EQ(requests.count("Teleport here"), 1u);
  EXPECT_EQ(requests.count("never"), 0u);
  EXPECT_EQ(requests.count("Face"), 0u);
  // menu, grip, trigger, dial.
  EXPECT_EQ(m_positions.size(), 4u);
  // The offset (1, 1) is the vive menu entry and (1, 3) the vive trigger entry, so hardware type 0
  // reads the vive section.
  EXPECT_EQ(m_positions[0], glm::vec3(1, 1, 0));
  EXPECT_EQ(m_positions[2], glm::vec3(1, 3, 0));

  m_vr->SetHardwareType(1);  // adds the face label
  Draw();
  EXPECT_EQ(m_positions.size(), 5u);
  EXPECT_EQ(m_core.GetLabelTextureFactory()->GetRequests().count("Face"), 1u);
}

// With hardware type 1 the section depends on the hand. The menu label, drawn first, moves from x
// = 2 (oculus_r) to x = 3 (oculus_l) when the controller changes sides.
TEST_F(ControllerLabelsTest, OculusOffsetsNameTheHand) {
  m_vr->SetHardwareType(1);
  Draw();
  EXPECT_EQ(m_positions.at(0), glm::vec3(2, 1, 0));
  m_controller->SetIsRightHand(false);
  Draw();
  EXPECT_EQ(m_positions.at(0), glm::vec3(3, 1, 0));
}

TEST_F(ControllerLabelsTest, TeleportTextsHideInDemoExhibitOrWithTeleportOff) {
  m_tool.SetLabelState(2);
  // Draws again and counts the labels. Four are menu, grip, trigger and dial, and three means that
  // the dial's "Teleport here" was left out.
  const auto count = [this] {
    Draw();
    return m_positions.size();
  };
  EXPECT_EQ(count(), 4u);
  ConfigManager::SetBoolVariable("demoMode", true);
  EXPECT_EQ(count(), 3u);
  // Each switch is put back before the next one is tried, so a count of three can be traced to a
  // single cause.
  ConfigManager::SetBoolVariable("demoMode", false);
  ConfigManager::SetBoolVariable("primaryTeleport", false);
  EXPECT_EQ(count(), 3u);
  ConfigManager::SetBoolVariable("primaryTeleport", true);
  m_core.GetScreenSaver()->SetIsExhibitMode(true);
  EXPECT_EQ(count(), 3u);
  m_core.GetScreenSaver()->SetIsExhibitMode(false);
}

TEST_F(ControllerLabelsTest, OpenRadialMenuShowsItsDirectionLabels) {
  auto* radial = m_tool.AddComponent<RadialMenuComponent>();
  radial->SetButtonLabel(0, "Undo");
  VirtualDisplay* display = m_core.GetVirtualDisplay();
  // The controller that is passed to Draw is registered with the display before its view is shown.
  display->SetControllers(m_controller, nullptr);
  display->SetViewVisible(11, true);
  Draw();
  // With view 11 visible the tool's own labels give way to the radial menu's. Just direction 0 was
  // given a text, and it lands on the "_up_offset" entry, (4, 5).
  ASSERT_EQ(m_positions.size(), 1u);
  EXPECT_EQ(m_positions[0], glm::vec3(4, 5, 0));
  display->SetViewVisible(11, false);
  // A suffix that matches no direction gives 5, which is also the result for an empty one. "_UP"
  // shows that the match is case-sensitive.
  EXPECT_EQ(RadialMenuComponent::DirectionFromSuffix("_center"), 4);
  EXPECT_EQ(RadialMenuComponent::DirectionFromSuffix("_UP"), 5);
  EXPECT_EQ(RadialMenuComponent::DirectionFromSuffix(""), 5);
}

TEST_F(ControllerLabelsTest, NothingWhileCapturingOrSwitchedOff) {
  // Capturing is tested while the labels are still switched on, and ended before they are switched
  // off, so each condition has to hide them by itself.
  m_core.GetKeyFrameManager()->SetIsCapturing(true);
  Draw();
  EXPECT_TRUE(m_positions.empty());
  m_core.GetKeyFrameManager()->SetIsCapturing(false);
  ConfigManager::SetBoolVariable("showButtonLabels", false);
  Draw();
  EXPECT_TRUE(m_positions.empty());
  ConfigManager::SetBoolVariable("showButtonLabels", true);
}
