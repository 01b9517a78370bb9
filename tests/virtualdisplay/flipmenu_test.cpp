// The flip menu over a full Core and the shipped button models: the palm test and the
// buttons' growth, the headset-only handles, and the four switches with their guards (mirror
// mode, demo mode) and the mute colour that follows the client.
#include "virtualdisplay/flipmenu.h"

#include <gtest/gtest.h>

#include <cmath>

#include "configsettings/configmanager.h"
#include "core.h"
#include "interactiveobject/interactivepointdualtransformation.h"
#include "multiplayer/multiplayerclient.h"
#include "presentations/podium.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/worldstate.h"
#include "support/tempdir.h"

namespace {

class FlipMenuTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    ConfigManager::LoadConfig();
    for (const char* name : {"grabMove", "cutMesh", "demoMode"})
      ConfigManager::SetBoolVariable(name, false);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  }
  void TearDown() override {
    ConfigManager::SetVariableChangedCallback(nullptr);
    m_core.reset();
    OvTest::TempHomeTest::TearDown();
  }
  FlipMenu& Menu() { return *m_core->GetFlipMenu(); }
  FlipMenuButton& Button(const char* name) { return *Menu().GetButton(name); }
  // With the wrist at the identity the palm normal is -x; the view's third column is turned so
  // that its dot product with it is `facing`.
  void Face(float facing) {
    glm::mat4 view(1.0f);
    view[2] = glm::vec4(-facing, std::sqrt(1.0f - facing * facing), 0.0f, 0.0f);
    m_core->GetVRWorldTransform()->SetViewMatrix(view);
    Menu().SetTransform(glm::mat4(1.0f));
    Menu().Update(0.016f);
  }
  void Grab(const char* name) { Button(name).GetHandle()->m_grabStartCallback(); }
  bool Visible(const char* button, const char* child) {
    QF::Mesh* node = Button(button).GetModel()->FindByName(child);
    EXPECT_NE(node, nullptr) << child;
    return node && node->GetVisible();
  }

  std::unique_ptr<Core> m_core;
};

TEST_F(FlipMenuTest, ShowsOnlyInTheHeadsetWhileThePalmFacesTheHead) {
  Face(0.95f);
  EXPECT_FALSE(Menu().IsShown()) << "outside the headset";
  Menu().Update(0.016f);
  EXPECT_FALSE(Button("Podium").GetHandle()->m_enabled);
  m_core->GetVRSelector()->SetCurrentState(3);
  const struct {
    float facing;
    bool shown;
    float scale;
  } cases[] = {{0.8f, false, 0.0f}, {0.85f, true, 0.5f}, {0.95f, true, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.facing);
    Face(c.facing);
    EXPECT_EQ(Menu().IsShown(), c.shown);
    if (c.shown) {
      EXPECT_NEAR(glm::length(glm::vec3(Button("Mute").GetWorld()[0])), c.scale, 1e-4);
    }
  }
  // The handles follow the previous frame's test; a disabled menu hides at once.
  Menu().Update(0.016f);
  EXPECT_TRUE(Button("Podium").GetHandle()->m_enabled);
  Menu().SetEnabled(false);
  Menu().Update(0.016f);
  EXPECT_FALSE(Menu().IsShown());
  EXPECT_FALSE(Button("Podium").GetHandle()->m_enabled);
}

TEST_F(FlipMenuTest, GrabMoveTogglesTheSettingUnlessMirrored) {
  int changed = 0;
  ConfigManager::SetVariableChangedCallback([&] { ++changed; });
  Grab("GrabMove");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("grabMove"));
  EXPECT_TRUE(Button("GrabMove").IsActive());
  EXPECT_EQ(Button("GrabMove").GetColor(), FlipMenuButton::kActiveColor);
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(Visible("GrabMove", "Closed"));
  EXPECT_FALSE(Visible("GrabMove", "Open"));
  EXPECT_TRUE(std::filesystem::exists(Home() / ".local/share/Orvanta/config.xml"));

  m_core->GetMultiplayerClient()->UpdateIsMirrorModeEnabled(true);
  Menu().RefreshGrabMove();
  EXPECT_FALSE(Button("GrabMove").IsActive());
  Grab("GrabMove");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("grabMove")) << "mirror mode changes nothing";
  EXPECT_EQ(changed, 1);
}

TEST_F(FlipMenuTest, PodiumCutAndMuteSwitches) {
  Grab("Podium");
  EXPECT_TRUE(m_core->GetPodium()->IsShown());
  EXPECT_TRUE(Button("Podium").IsActive());
  Grab("CutSurfaces");
  EXPECT_TRUE(ConfigManager::GetBoolVariable("cutMesh"));
  EXPECT_TRUE(Button("CutSurfaces").IsActive());

  MultiplayerClient& client = *m_core->GetMultiplayerClient();
  ConfigManager::SetBoolVariable("demoMode", true);
  Grab("Mute");
  EXPECT_FALSE(client.GetIsMuted()) << "demo mode";
  ConfigManager::SetBoolVariable("demoMode", false);
  Grab("Mute");
  EXPECT_TRUE(client.GetIsMuted());
  EXPECT_EQ(Button("Mute").GetColor(), FlipMenuButton::kMutedColor);
  // Unmuted elsewhere: the colour follows at the next update, the active flag stays.
  client.SetIsMuted(false);
  Menu().Update(0.016f);
  EXPECT_EQ(Button("Mute").GetColor(), FlipMenuButton::kInactiveColor);
  client.SetIsMuted(true);
  Menu().Update(0.016f);
  EXPECT_EQ(Button("Mute").GetColor(), FlipMenuButton::kMutedColor);

  Menu().SetButtonActive("Nope", true);
  EXPECT_EQ(Menu().GetButton("Nope"), nullptr);
}

}  // namespace
