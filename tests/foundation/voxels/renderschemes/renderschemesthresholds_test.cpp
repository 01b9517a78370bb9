// A render's native thresholds, saved slider values and channel toggles, on renders built
// from linear sliders so that the uploaded values are the stored ones.
#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/writer.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "statesync/worldstate.h"
#include "support/freshprocess.h"
#include "support/logcapture.h"
#include "support/octreedriverpeer.h"
#include "support/tempdir.h"

namespace {

using Render = RenderSchemes::Render;

template <typename T>
RenderSlider<T> Slider(const char* name, const char* uniform, T value) {
  RenderSlider<T> slider;
  slider.name = name;
  slider.uniform = uniform;
  slider.value = value;
  // A single scalar fills every component of a glm vector, so the same expression gives the
  // maximum for float, vec2, vec3 and vec4 sliders.
  slider.max = T(1.0f);
  return slider;
}

// Every slider the thresholds read, at its neutral value.
Render NeutralRender() {
  Render render("test", "Raycast", "Raycast", "");
  // Sliders are looked up by type and name: "Brightness" exists as a float and as a vec3,
  // "Contrast" as a float and as a vec4, and they are separate values.
  render.GetFloatVect()->push_back(Slider("Brightness", "u_intensity", 1.0f));
  render.GetFloatVect()->push_back(Slider("Contrast", "u_contrast", 1.0f));
  // The name has two spaces before "Ch."; the lookups in these tests repeat it exactly.
  render.GetFloatVect()->push_back(Slider("Brightness  Ch. 4", "u_intensity_alpha", 1.0f));
  render.GetVect2()->push_back(Slider("Threshold", "u_threshold", glm::vec2(0, 1)));
  render.GetVect2()->push_back(Slider("Window", "u_select", glm::vec2(0, 1)));
  render.GetVect3()->push_back(Slider("Brightness", "u_intensity_rgb", glm::vec3(1)));
  render.GetVect4()->push_back(Slider("Contrast", "u_channelContrasts", glm::vec4(1)));
  render.GetVect4()->push_back(
      Slider("RGBA Threshold Low", "u_channelThresholdsLow", glm::vec4(0)));
  render.GetVect4()->push_back(
      Slider("RGBA Threshold High", "u_channelThresholdsHigh", glm::vec4(1)));
  render.GetVect4()->push_back(Slider("RGBA Window Low", "u_channelWindowsLow", glm::vec4(0)));
  render.GetVect4()->push_back(Slider("RGBA Window High", "u_channelWindowsHigh", glm::vec4(1)));
  return render;
}

TEST(RenderSchemesThresholdsTest, NativeThresholdOfOneChannel) {
  // The low end is where brightness * v^contrast reaches one display step, 1.5259022e-05, unless
  // the threshold is higher; contrast 2 gives its square root, about 0.0039. A channel limit of
  // 0.5 under a lower threshold of 0.6 pulls both ends to 0.5, so low never passes high. With
  // zero, negative or NaN parameters the curve can't be inverted, and both ends become the upper
  // threshold, 0.9.
  const struct {
    const char* what;
    float brightness, contrast;
    glm::vec2 threshold;
    float rgbaHigh;
    bool perChannel;
    glm::vec2 expected;
  } cases[] = {
      {"neutral", 1, 1, {0, 1}, 1, false, {1.5259022e-05f, 1}},
      {"threshold above the curve", 1, 1, {0.3f, 1}, 1, false, {0.3f, 1}},
      {"channel limit below the upper threshold", 1, 1, {0.6f, 0.8f}, 0.5f, true, {0.5f, 0.5f}},
      {"channel limit ignored overall", 1, 1, {0.6f, 0.8f}, 0.5f, false, {0.6f, 0.8f}},
      {"contrast 2", 1, 2, {0, 1}, 1, false, {std::sqrt(1.5259022e-05f), 1}},
      {"zero brightness", 0, 1, {0.2f, 0.9f}, 1, false, {0.9f, 0.9f}},
      {"negative contrast", 1, -1, {0.2f, 0.9f}, 1, false, {0.9f, 0.9f}},
      {"brightness not a number", NAN, 1, {0.2f, 0.9f}, 1, false, {0.9f, 0.9f}},
  };
  for (const auto& c : cases) {
    Render render = NeutralRender();
    render.GetFloatSlider("Brightness")->value = c.brightness;
    render.GetFloatSlider("Contrast")->value = c.contrast;
    render.GetVec2Slider("Threshold")->value = c.threshold;
    // Component 1 matches the channel asked for below. It counts only with perChannel set, as the
    // two cases with the same limit 0.5 show.
    render.GetVec4Slider("RGBA Threshold High")->value[1] = c.rgbaHigh;
    const glm::vec2 t = render.GetNativeThreshold(1, c.perChannel);
    EXPECT_NEAR(t.x, c.expected.x, 1e-7f) << c.what;
    EXPECT_NEAR(t.y, c.expected.y, 1e-7f) << c.what;
  }
}

TEST(RenderSchemesThresholdsTest, NativeThresholdsOfAllChannels) {
  Render render = NeutralRender();
  render.GetVec4Slider("RGBA Threshold Low")->value = glm::vec4(0.1f, 0.2f, 0.3f, 0.4f);
  render.GetVec4Slider("RGBA Window Low")->value = glm::vec4(0.5f);
  // Channels past the count of 2 get zero for both ends, although their low thresholds 0.3 and 0.4
  // are set. In channel 0 the window from 0.5 to 1 outweighs the threshold 0.1: the curve reaches
  // a display step at 0.5 + 0.5 * 1.5259022e-05.
  const auto [lows, highs] = render.GetNativeThresholds(2);
  // The low end follows the threshold and the curve, not the window's low end itself.
  EXPECT_NEAR(lows.x, 0.5f + 0.5f * 1.5259022e-05f, 1e-6f);
  EXPECT_EQ(highs, glm::vec4(1, 1, 0, 0));
  EXPECT_EQ(lows.z, 0.0f);
  EXPECT_EQ(lows.w, 0.0f);
  // One channel: the overall threshold in every component, clamped.
  render.GetVec2Slider("Threshold")->value = glm::vec2(-0.5f, 1.5f);
  // With one channel the per-channel window low of 0.5 and the low thresholds set above play no
  // part: the clamped low end 0 gives way to the display step alone.
  const auto [lows1, highs1] = render.GetNativeThresholds(1);
  EXPECT_EQ(highs1, glm::vec4(1.0f));
  EXPECT_EQ(lows1, glm::vec4(1.5259022e-05f));
}

TEST(RenderSchemesThresholdsTest, MissingSlidersAndChannelsAreReportedNotFatal) {
  // A missing slider is reported once per process: checked in a process of its own, as other
  // tests of the program meet missing sliders too.
  const auto checks = [] {
    OvTest::LogCapture log;
    Render bare("bare", "Raycast", "Raycast", "");
    // Without sliders the neutral values apply, giving the same result as the "neutral" case of
    // the table.
    const glm::vec2 t = bare.GetNativeThreshold(0, true);
    EXPECT_NEAR(t.x, 1.5259022e-05f, 1e-9f);
    EXPECT_EQ(t.y, 1.0f);
    EXPECT_TRUE(log.Contains("no slider \"Threshold\"")) << log.Text();

    Render render = NeutralRender();
    const glm::vec4 saved = render.GetSliderValues();
    // Drops the reports about missing sliders, so that the count at the end covers the bad
    // channels alone.
    log.Clear();
    render.SaveSliderValue(4);
    render.ToggleIntensityByChannel(-1, false, nullptr);
    render.ToggleThresholdByChannel(7u, false);
    render.SetSliderValue(9, 2.0f);
    // A channel outside 0 to 3 gets the full range from exactly 0, not from the display step: the
    // curve isn't consulted.
    EXPECT_EQ(render.GetNativeThreshold(5, false), glm::vec2(0, 1));
    EXPECT_EQ(render.GetSliderValues(), saved);
    EXPECT_EQ(render.GetVec4Slider("RGBA Threshold High")->value, glm::vec4(1.0f));
    // One line for each of the five calls with a bad channel (4, -1, 7, 9 and 5), none of which
    // changed a slider or a saved value.
    EXPECT_EQ(log.Lines().size(), 5u) << log.Text();
  };
  OV_EXPECT_IN_FRESH_PROCESS(checks());
}

TEST(RenderSchemesThresholdsTest, ThresholdsOfAChannelGoOffAndComeBack) {
  Render render = NeutralRender();
  render.GetVec4Slider("RGBA Threshold High")->value[2] = 0.7f;
  render.GetVec4Slider("RGBA Threshold Low")->value[2] = 0.2f;
  render.SaveSliderValue(2);
  // Switching off overwrites both limits of channel 2 with -4, below the neutral range of 0 to 1,
  // and leaves the other channels as they were. The 0.7 and 0.2 are gone from the sliders, so
  // switching on has to bring them back from what the render kept.
  render.ToggleThresholdByChannel(2, false);
  EXPECT_EQ(render.GetVec4Slider("RGBA Threshold High")->value, glm::vec4(1, 1, -4, 1));
  EXPECT_EQ(render.GetVec4Slider("RGBA Threshold Low")->value, glm::vec4(0, 0, -4, 0));
  render.ToggleThresholdByChannel(2, true);
  EXPECT_EQ(render.GetVec4Slider("RGBA Threshold High")->value[2], 0.7f);
  EXPECT_EQ(render.GetVec4Slider("RGBA Threshold Low")->value[2], 0.2f);
}

// What the session holds in shared section `index`.
std::string Section(const StateSync::WorldState& state, int index) {
  std::string text;
  state.ReadSection(index, text);
  return text;
}

TEST(RenderSchemesThresholdsTest, ToggledBrightnessIsSharedUnlessANarrationPlays) {
  const struct {
    const char* what;
    bool attached;
    int narration;
    int section;  // -1: nothing is sent
  } cases[] = {
      {"current project", false, 0, 2},
      {"attached project", true, 0, 3},
      {"narration paused", false, 3, 2},
      {"narration playing", false, 2, -1},
  };
  for (const auto& c : cases) {
    OvTest::FakeOctreeCore core;
    // Which project is current decides the section: 2 for the core's own project, 3 for the
    // attached one.
    core.current = c.attached ? &core.attached : &core.project;
    core.narration.SetState(c.narration);
    // Both sections get a marker, so a write to the wrong one is noticed as well as a missing
    // write.
    core.shared.WriteSection(2, std::string("untouched"));
    core.shared.WriteSection(3, std::string("untouched"));
    Render render = NeutralRender();
    render.GetVec3Slider("Brightness")->value.y = 0.75f;
    render.SaveSliderValue(1);
    // Changed after the save on purpose: switching on again must restore the saved 0.75 and not
    // the 0.25 in force when the channel went off.
    render.GetVec3Slider("Brightness")->value.y = 0.25f;

    render.ToggleIntensityByChannel(1, false, &core);
    // The slider itself changes in all four cases; a playing narration only stops the sending.
    EXPECT_EQ(render.GetVec3Slider("Brightness")->value.y, -19.0f) << c.what;
    for (int section : {2, 3}) {
      const std::string text = Section(core.shared, section);
      if (section != c.section) {
        EXPECT_EQ(text, "untouched") << c.what;
        continue;
      }
      // The default stream writer's layout, and the same JSON as the render's sliders.
      EXPECT_NE(text.find("{\n\t\""), std::string::npos) << c.what << "\n" << text;
      OvTest::TempDir folder;
      OvTest::WriteFile(folder / "sent.json", text);
      OvTest::WriteFile(folder / "sliders.json",
                        Json::writeString(Json::StreamWriterBuilder(), render.Serialize()));
      std::string sent, sliders;
      // jq -S sorts the keys and normalises the layout, so the two texts are compared as JSON
      // values and not by their formatting.
      ASSERT_EQ(OvTest::RunCommand("jq -S . " + (folder / "sent.json").string(), &sent), 0);
      ASSERT_EQ(OvTest::RunCommand("jq -S . " + (folder / "sliders.json").string(), &sliders), 0);
      EXPECT_EQ(sent, sliders) << c.what;
      // Sliders are keyed by uniform name, with the components as one text separated by spaces.
      // The -19 shows that the state was sent after the slider had changed.
      EXPECT_NE(sent.find("\"u_intensity_rgb\": \"1 -19 1\""), std::string::npos) << sent;
    }
    render.ToggleIntensityByChannel(1, true, &core);
    EXPECT_EQ(render.GetVec3Slider("Brightness")->value.y, 0.75f) << c.what;
  }
}

TEST(RenderSchemesThresholdsTest, SingleChannelBrightnessIsTheFloatSlider) {
  Render render = NeutralRender();
  render.GetFloatSlider("Brightness")->value = 0.4f;
  render.GetFloatSlider("Brightness  Ch. 4")->value = 0.6f;
  render.SaveSliderValue(0);
  render.SaveSliderValue(3);
  // Only channels 0 and 3 were saved; the entries of the others are still 0.
  EXPECT_EQ(render.GetSliderValues(), glm::vec4(0.4f, 0, 0, 0.6f));
  // A null core means there is no session to share with, and the slider is still changed.
  render.ToggleIntensityByChannel(0, false, nullptr);
  render.ToggleIntensityByChannel(3, false, nullptr);
  EXPECT_EQ(render.GetFloatSlider("Brightness")->value, -19.0f);
  EXPECT_EQ(render.GetFloatSlider("Brightness  Ch. 4")->value, -19.0f);
  // The vec3 slider of the same name must stay at ones, although it has a component for channel 0
  // too.
  EXPECT_EQ(render.GetVec3Slider("Brightness")->value, glm::vec3(1.0f));
  // Only channel 0 is switched on again, and it gets the 0.4 saved before.
  render.ToggleIntensityByChannel(0, true, nullptr);
  EXPECT_EQ(render.GetFloatSlider("Brightness")->value, 0.4f);
}

}  // namespace
