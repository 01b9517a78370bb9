// The meeting room without a GL context: chair layouts, brightness fades, the TV text, the
// rasters the TVs are given and the progress bar's callbacks.
#include "roommanager/roommanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfrenderproxy.h"
#include "support/defaultsettings.h"
#include "support/progressrecorder.h"
#include "support/tempdir.h"

namespace {

glm::vec3 Position(const glm::mat4& m) {
  return glm::vec3(m[3]);
}

TEST(MeetingRoom, ChairLayouts) {
  OvTest::DefaultSettings settings;
  RoomManager room;
  room.SetTableSeating(1);
  room.SetChairCount(5);
  room.Update(0.0f);
  std::vector<glm::mat4> chairs = room.GetChairTransforms();
  const std::vector<glm::vec3> expected = {
      {-2, -1, 0}, {-1, -1, 0}, {0, -1, 0}, {-2, 1, 0}, {-1, 1, 0}};
  ASSERT_EQ(chairs.size(), expected.size());
  for (size_t i = 0; i < chairs.size(); ++i) EXPECT_EQ(Position(chairs[i]), expected[i]) << i;

  // Round table: 0, 30 and 60 degrees on the circle of radius 1.3, each facing the centre.
  room.SetTableSeating(2);
  room.SetChairCount(3);
  room.Update(0.0f);
  chairs = room.GetChairTransforms();
  ASSERT_EQ(chairs.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const float a = float(i) * float(M_PI) / 6.0f;
    const glm::vec3 p = Position(chairs[size_t(i)]);
    EXPECT_NEAR(p.x, 1.3f * std::sin(a), 1e-5) << i;
    EXPECT_NEAR(p.y, -1.3f * std::cos(a), 1e-5) << i;
    EXPECT_NEAR(glm::length(p), 1.3f, 1e-5);
  }
  // Two chairs whatever the count; mode 0 keeps the last layout.
  room.SetTableSeating(3);
  room.SetChairCount(9);
  room.Update(0.0f);
  EXPECT_EQ(room.GetChairTransforms().size(), 2u);
  room.SetTableSeating(0);
  room.SetChairCount(7);
  room.Update(0.0f);
  EXPECT_EQ(room.GetChairTransforms().size(), 2u);
  // A session's byte of 255 lays out 32.
  room.SetTableSeating(1);
  room.SetChairCount(255);
  room.Update(0.0f);
  EXPECT_EQ(room.GetChairTransforms().size(), 32u);
}

TEST(MeetingRoom, AutomaticBrightnessFollowsTheProject) {
  OvTest::DefaultSettings settings;
  ConfigManager::m_variables.SetBoolVariable("useAutoRoomBrightness", true);
  RoomManager room;
  bool open = false;
  room.SetProjectOpenQuery([&open] { return open; });
  room.SetFollowsSessionQuery([] { return false; });
  room.Update(5.0f);
  EXPECT_FLOAT_EQ(room.GetBrightness(), 1.0f);
  // Opened: 1.0 to 0.4 over 3 s.
  open = true;
  room.Update(0.0f);
  room.Update(1.5f);
  EXPECT_NEAR(room.GetBrightness(), 0.7f, 1e-5);
  room.Update(1.6f);
  EXPECT_FLOAT_EQ(room.GetBrightness(), 0.4f);
  EXPECT_EQ(room.GetBrightnessState(), 2);
  // Closed after 1 s of dimming: from 0.8 back to 1.0 within the next second.
  RoomManager other;
  other.SetProjectOpenQuery([&open] { return open; });
  other.SetFollowsSessionQuery([] { return false; });
  open = false;
  other.Update(5.0f);
  open = true;
  other.Update(0.0f);
  other.Update(1.0f);
  EXPECT_NEAR(other.GetBrightness(), 0.8f, 1e-5);
  open = false;
  other.Update(0.0f);
  EXPECT_NEAR(other.GetBrightness(), 0.8f, 1e-5);
  other.Update(0.5f);
  EXPECT_NEAR(other.GetBrightness(), 0.9f, 1e-5);
  other.Update(0.51f);
  EXPECT_FLOAT_EQ(other.GetBrightness(), 1.0f);
  // Manual: the setting's value.
  ConfigManager::m_variables.SetBoolVariable("useAutoRoomBrightness", false);
  ConfigManager::m_variables.SetFloatVariable("roomBrightness", 0.25f);
  other.Update(0.1f);
  EXPECT_EQ(other.GetBrightnessState(), 4);
  EXPECT_FLOAT_EQ(other.GetBrightness(), 0.25f);
}

TEST(MeetingRoom, TvTextRastersAndState) {
  OvTest::DefaultSettings settings;
  RoomManager room;
  room.PushTextline("%s", "a");
  room.PushTextline("%s", "b");
  room.Update(0.0f);
  EXPECT_EQ(room.GetShownText(), "\na\nb");
  room.Update(0.0f);
  EXPECT_EQ(room.GetShownText(), "");

  // A one-channel raster shows as grey; the display state becomes 1.
  Raster grey = Raster::ConstructEmpty(Raster::R8, glm::ivec3(100, 50, 1));
  grey.GetScanLinePtr(3, 0)[7] = 200;
  const Raster shown = RoomManager::ToDisplayRaster(grey);
  ASSERT_EQ(shown.GetDataType(), Raster::RGB8);
  EXPECT_EQ(shown.GetSize(), glm::ivec3(100, 50, 1));
  const uint8_t* pixel = shown.GetScanLinePtr(3, 0) + 7 * 3;
  EXPECT_EQ(pixel[0], 200);
  EXPECT_EQ(pixel[1], 200);
  EXPECT_EQ(pixel[2], 200);
  room.DisplayRaster(grey, true);
  EXPECT_EQ(room.GetDisplayState(), 1);
  room.SetDisplayState(0);
  room.DisplaySlideRaster();
  EXPECT_EQ(room.GetDisplayState(), 0);

  // Other types become 8-bit RGB without reading past their rows: 16-bit keeps the high
  // byte, floats are clamped, two channels give (a, b, 0).
  Raster deep = Raster::ConstructEmpty(Raster::RG16, glm::ivec3(3, 2, 1));
  uint16_t* samples = reinterpret_cast<uint16_t*>(deep.GetScanLinePtr(1, 0));
  samples[2] = 0xAB12;
  samples[3] = 0x0134;
  Raster rgb = RoomManager::ToDisplayRaster(deep);
  ASSERT_EQ(rgb.GetDataType(), Raster::RGB8);
  EXPECT_EQ(rgb.GetScanLinePtr(1, 0)[3], 0xAB);
  EXPECT_EQ(rgb.GetScanLinePtr(1, 0)[4], 0x01);
  EXPECT_EQ(rgb.GetScanLinePtr(1, 0)[5], 0);
  Raster floats = Raster::ConstructEmpty(Raster::RGBF, glm::ivec3(1, 1, 1));
  float* f = reinterpret_cast<float*>(floats.GetScanLinePtr(0, 0));
  f[0] = 2.0f;
  f[1] = 0.5f;
  f[2] = std::numeric_limits<float>::quiet_NaN();
  rgb = RoomManager::ToDisplayRaster(floats);
  EXPECT_EQ(rgb.GetScanLinePtr(0, 0)[0], 255);
  EXPECT_EQ(rgb.GetScanLinePtr(0, 0)[1], 127);
  EXPECT_EQ(rgb.GetScanLinePtr(0, 0)[2], 0);

  // A frame of a video during text display keeps the text.
  room.DisplayOffscreenCapture(grey, 0.5f);
  EXPECT_EQ(room.GetDisplayState(), 0);
}

TEST(MeetingRoom, ProgressBarCallsTheHostOnlyWithItsCallbacks) {
  OvTest::DefaultSettings settings;
  RoomManager room;
  room.OpenProgressBar("nobody listens");
  room.UpdateProgressBar(0.5f);
  EXPECT_FALSE(room.HasProgressBar());
  OvTest::ProgressRecorder host(room);
  room.OpenProgressBar("Exporting");
  room.UpdateProgressBar(0.5f);
  room.UpdateProgressBar(1.0f);
  room.UpdateProgressBar(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(room.HasProgressBar());
  room.CloseProgressBar();
  EXPECT_FALSE(room.HasProgressBar());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"open Exporting", "update 50.000000", "close"}));
}


// The shipped room, tables and chair through a full Core (no GL context): the parts the room
// looks up, the walls of the windows, the parts kept with a hidden room, the brightness of
// every part but the TVs, and the furniture and chair instances the seating shows.
class ShippedMeetingRoom : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    m_skybox = ConfigManager::GetIntVariable("skyboxID");
    ConfigManager::SetIntVariable("skyboxID", 0);
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    m_room = m_core->GetRoom();
    m_room->SetFollowsSessionQuery([] { return false; });
  }
  void TearDown() override { ConfigManager::SetIntVariable("skyboxID", m_skybox); }
  QF::Mesh* Part(const char* name) { return m_room->GetNode()->FindByName(name); }
  std::vector<std::string> VisibleChildren() {
    std::vector<std::string> names;
    for (const auto& child : m_room->GetNode()->GetChildren())
      if (child->GetVisible()) names.push_back(child->GetName());
    return names;
  }

  int m_skybox = 0;
  std::unique_ptr<Core> m_core;
  RoomManager* m_room = nullptr;
};

TEST_F(ShippedMeetingRoom, LoadsEveryNamedPartOfTheRoom) {
  ASSERT_NE(m_room->GetNode(), nullptr);
  std::vector<std::string> screens;
  for (QF::Mesh* tv : m_room->GetTVNodes()) screens.push_back(tv->GetName());
  EXPECT_EQ(screens, (std::vector<std::string>{"TV", "TV001", "TV002"}));
  EXPECT_EQ(m_room->GetMinWalkingArea(), glm::vec3(-4.5f, -3.5f, 0.0f));
  EXPECT_EQ(m_room->GetMaxWalkingArea(), glm::vec3(4.5f, 3.5f, 0.0f));
  for (const char* light : {"Object004", "Object006", "Object011"}) {
    ASSERT_NE(Part(light), nullptr) << light;
    EXPECT_TRUE(Part(light)->GetProxies().front().GetFullyLit()) << light;
  }
  EXPECT_FALSE(Part("Plane014")->GetProxies().front().GetFullyLit());
  // Both tables at their scales, hidden with the chair until a seating shows them.
  ASSERT_NE(m_room->GetTable(), nullptr);
  ASSERT_NE(m_room->GetRoundTable(), nullptr);
  ASSERT_NE(m_room->GetChair(), nullptr);
  EXPECT_FLOAT_EQ(m_room->GetTable()->GetLocalMatrix()[0][0], 0.8f);
  EXPECT_FLOAT_EQ(m_room->GetRoundTable()->GetLocalMatrix()[2][2], 1.1f);
  for (QF::Mesh* furniture : {m_room->GetTable(), m_room->GetRoundTable(), m_room->GetChair()})
    EXPECT_FALSE(furniture->GetVisible());
  // Every node of the chair has 13 instance slots, every part 13 white instance colours.
  QF::Mesh* seat = m_room->GetChair()->FindByName("Seat");
  ASSERT_NE(seat, nullptr);
  EXPECT_EQ(seat->m_localTransforms.size(), 13u);
  EXPECT_EQ(seat->GetProxies().front().GetColors(),
            std::vector<glm::vec4>(13, glm::vec4(1.0f)));
}

TEST_F(ShippedMeetingRoom, WindowsAndTheKeptFloorFollowTheSkybox) {
  // A skybox of the room's own shows the wall with windows; a negative one the closed wall.
  EXPECT_TRUE(Part("wall_px002")->GetVisible());
  EXPECT_FALSE(Part("wall_px001")->GetVisible());
  m_room->HideWindows(true);
  EXPECT_TRUE(Part("wall_px001")->GetVisible());
  EXPECT_FALSE(Part("wall_px002")->GetVisible());

  // Skybox -2 hides the room, unless its floor and TVs are kept: then only those show.
  ConfigManager::SetIntVariable("skyboxID", -2);
  m_room->KeepFloorAndTV(false);
  EXPECT_EQ(m_room->GetNode(), nullptr);
  m_room->KeepFloorAndTV(true);
  ASSERT_NE(m_room->GetNode(), nullptr);
  EXPECT_EQ(VisibleChildren(),
            (std::vector<std::string>{"Plane014", "Plane007", "Box001", "Box002", "Box003"}));
  EXPECT_TRUE(Part("TV")->GetVisible());
  // Back to a skybox of its own: the whole room, with the windows.
  ConfigManager::SetIntVariable("skyboxID", 1);
  m_room->KeepFloorAndTV(false);
  EXPECT_EQ(VisibleChildren().size(), m_room->GetNode()->GetChildren().size() - 1);
  EXPECT_TRUE(Part("wall_px002")->GetVisible());
  EXPECT_FALSE(Part("wall_px001")->GetVisible());
}

TEST_F(ShippedMeetingRoom, BrightnessColoursEveryPartButTheTVs) {
  m_room->SetBrightness(0.4f);
  const float linear = std::pow(0.4f, 2.2f);
  for (const char* name : {"Plane014", "wall_px001", "Box001", "Object004", "wall_px002_low"})
    EXPECT_NEAR(Part(name)->GetProxies().front().GetColor().r, linear, 1e-6) << name;
  for (QF::Mesh* tv : m_room->GetTVNodes())
    EXPECT_EQ(tv->GetProxies().front().GetColor(), glm::vec4(1.0f)) << tv->GetName();
}

TEST_F(ShippedMeetingRoom, SeatingShowsItsTableAndPlacesTheChairInstances) {
  QF::Mesh* chair = m_room->GetChair();
  m_room->SetTableSeating(1);
  m_room->SetChairCount(0);
  m_room->Update(0.0f);
  EXPECT_TRUE(m_room->GetTable()->GetVisible());
  EXPECT_FALSE(m_room->GetRoundTable()->GetVisible());
  EXPECT_FALSE(chair->GetVisible());
  m_room->SetChairCount(5);
  m_room->Update(0.0f);
  EXPECT_TRUE(chair->GetVisible());
  EXPECT_EQ(chair->m_localTransforms, m_room->GetChairTransforms());
  EXPECT_EQ(chair->m_localTransforms.size(), 5u);
  m_room->SetTableSeating(2);
  m_room->Update(0.0f);
  EXPECT_FALSE(m_room->GetTable()->GetVisible());
  EXPECT_TRUE(m_room->GetRoundTable()->GetVisible());
  m_room->SetTableSeating(3);
  m_room->SetChairCount(0);
  m_room->Update(0.0f);
  EXPECT_FALSE(m_room->GetRoundTable()->GetVisible());
  EXPECT_TRUE(chair->GetVisible());
  EXPECT_EQ(chair->m_localTransforms.size(), 2u);
  // Mode 0 keeps the furniture as it was.
  m_room->SetTableSeating(0);
  m_room->Update(0.0f);
  EXPECT_TRUE(chair->GetVisible());
  EXPECT_EQ(chair->m_localTransforms.size(), 2u);
}

}  // namespace
