// The colour-switch menu: rows per channel, dropping an end point on the colour bar, the
// colour-blind palette, and end points dragged out of the area.
#include "menustates/colorswitchmenustate/colorswitchmenustate.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "configsettings/configmanager.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "support/memoryproject.h"

namespace {

class ColorSwitchTest : public OvMenuTest::MenuCoreTest {
 protected:
  // A current project of `channels` channels and the menu over the empty base state.
  void Open(int channels) {
    OvTest::MemoryProject::Options options;
    options.channels = ProjectIO::Channels(channels);
    auto* project = new VoxelProject(&TheCore());
    project->SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    TheCore().SetProject(project);
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    m_menu = Menus().PushState<ColorSwitchMenuState>();
    testing::internal::GetCapturedStdout();
    // The panel's geometry as a layout would leave it: bar and rows centred at y = 0,
    // the bar 2 high (H = 2) at the right, the rows at the left.
    Place("ColorsBlock", {1.0f, 0.0f}, {0.05f, 1.0f});
    Place("ChannelBlock", {-1.0f, 0.0f}, {0.3f, 1.0f});
    Place("wire1", {0.0f, 0.0f}, {0.7f, 1.0f});
    for (int n = 1; n <= 4; ++n)
      Place("EndPoint" + std::to_string(n), {0.9f, 0.0f}, {0.03f, 0.03f});
  }
  void TearDown() override {
    ConfigManager::SetBoolVariable("useColorBlindMode", false);
    MenuCoreTest::TearDown();
  }
  GUIElement* Element(const std::string& name) { return m_menu->GetRoot()->FindElement(name); }
  void Place(const std::string& name, glm::vec2 centre, glm::vec2 half) {
    GUIElement* e = Element(name);
    ASSERT_NE(e, nullptr) << name;
    e->m_center = centre;
    e->m_halfSize = half;
  }
  Draggable* End(int channel) {
    return static_cast<Draggable*>(Element("EndPoint" + std::to_string(channel + 1)));
  }
  // Drags channel's end point to y beside the bar and lets it go.
  void Drop(int channel, float y) {
    End(channel)->m_dragging = true;
    End(channel)->m_dragPosition = glm::vec2(0.9f, y);
    m_menu->Update(0.016f);
    End(channel)->m_dragging = false;
    m_menu->Update(0.016f);
  }
  ColorSwitchMenuState* m_menu = nullptr;
};

}  // namespace

TEST_F(ColorSwitchTest, RowsShowForTheProjectsChannels) {
  Open(3);
  EXPECT_EQ(m_menu->GetChannelCount(), 3);
  for (int n = 1; n <= 4; ++n) {
    const bool shown = n <= 3;
    for (const std::string name : {"wire", "Channel#", "EndPoint"})
      EXPECT_EQ(Element(name + std::to_string(n))->m_visible, shown) << name << n;
    EXPECT_EQ(Element("Channel#" + std::to_string(n) + "Background")->m_visible, shown);
  }
  const std::array<int, 3> ids{0, 3, 5};
  for (int c = 0; c < 3; ++c) EXPECT_EQ(m_menu->GetColorId(c), ids[size_t(c)]);
}

TEST_F(ColorSwitchTest, ADropPicksTheNearestColourAndEndsColourBlindMode) {
  Open(2);
  ConfigManager::SetBoolVariable("useColorBlindMode", true);
  static_cast<CheckBox*>(Element("colorblind_checkbox"))->SetChecked(true);
  struct Case {
    float y;
    int id;
  } cases[] = {{1.0f, 0}, {-1.0f, 9}, {0.0f, 5}, {0.66f, 1}, {0.64f, 2}, {2.5f, 9}};
  for (const Case& c : cases) {
    const int before = m_menu->GetColorId(1);
    Drop(1, c.y);
    if (c.y > 1.5f) {
      // Dragged out of the area: released, and back at its colour.
      EXPECT_EQ(m_menu->GetColorId(1), before);
      EXPECT_FALSE(End(1)->IsDragging());
      continue;
    }
    EXPECT_EQ(m_menu->GetColorId(1), c.id) << c.y;
    // The end point snaps to its cell: 2 s id below the bar's top (s = H / 20).
    EXPECT_NEAR(End(1)->GetPosition().y, 1.0f - 0.05f - 0.2f * float(c.id), 1e-5f);
    EXPECT_NEAR(End(1)->GetPosition().x, 0.95f - 0.03f, 1e-5f);
    EXPECT_FALSE(ConfigManager::GetBoolVariable("useColorBlindMode"));
    EXPECT_FALSE(static_cast<CheckBox*>(Element("colorblind_checkbox"))->IsChecked());
  }
  // The wire parameters follow the end point (normalised against wire1).
  const glm::vec3 wire = m_menu->GetWireParameters(1);
  EXPECT_NEAR(wire.y, 1.0f - ((End(1)->GetPosition().y + 1.0f) / 1.0f) * 0.5f, 1e-5f);
  EXPECT_NEAR(wire.z, ((End(1)->GetPosition().x + 0.7f) / 0.7f) * 0.5f, 1e-5f);
}

TEST_F(ColorSwitchTest, ColourBlindPalette) {
  struct Case {
    int channels;
    bool on;
    std::array<int, 4> ids;
  } cases[] = {{2, true, {6, 2, 4, 5}},
               {2, false, {0, 3, 5, 6}},
               {4, true, {6, 2, 4, 5}},
               {1, true, {7, 3, 5, 6}},
               {1, false, {7, 3, 5, 6}}};
  int opened = 0;
  for (const Case& c : cases) {
    if (c.channels != opened) {
      testing::internal::CaptureStdout();
      Menus().PopAllStates();
      testing::internal::GetCapturedStdout();
      ConfigManager::SetBoolVariable("useColorBlindMode", false);
      Open(c.channels);
      opened = c.channels;
    }
    ConfigManager::SetBoolVariable("useColorBlindMode", !c.on);
    Send("color_blind", 1);
    EXPECT_EQ(ConfigManager::GetBoolVariable("useColorBlindMode"), c.on);
    for (int i = 0; i < std::min(c.channels, 4); ++i)
      EXPECT_EQ(m_menu->GetColorId(i), c.ids[size_t(i)]) << c.channels << " " << c.on << " " << i;
  }
}

TEST_F(ColorSwitchTest, WithoutAProjectOnlyExitWorks) {
  testing::internal::CaptureStdout();
  Menus().PushState<EmptyMenuState>();
  auto* menu = Menus().PushState<ColorSwitchMenuState>();
  EXPECT_EQ(menu->GetRoot(), nullptr);
  menu->Update(0.016f);
  menu->Back();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>{0});
}
