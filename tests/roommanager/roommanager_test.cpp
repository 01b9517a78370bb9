// The meeting room without a GL context: chair layouts, brightness fades, the TV text, the
// rasters the TVs are given and the progress bar's callbacks.
#include "roommanager/roommanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "configsettings/configmanager.h"
#include "support/defaultsettings.h"
#include "support/progressrecorder.h"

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

}  // namespace
