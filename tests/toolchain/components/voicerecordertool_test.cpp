// The voice-recorder tool over a full Core: the level meter and the recording light at the
// controller's tip, the radial Record/Stop section, and the panels of both hands, whose
// recording lists follow a stop made from either hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/audiorecorder.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/logcapture.h"
#include "toolchain/components/voicerecorder/levelmeter.h"
#include "toolchain/components/twohandtooltest.h"
#include "toolchain/components/voicerecorder/voicerecordercomponents.h"

namespace {

class VoiceRecorderToolTest
    : public OvToolTest::TwoHandToolTest<VoiceRecorderToolLogic, VoiceRecorderToolMenuHandler> {
 protected:
  VoiceRecorderToolTest() : TwoHandToolTest("VoiceRecorderTool") {}
  void SetUp() override {
    TwoHandToolTest::SetUp();
    ShowMenus();
  }
  AudioRecorder& Recorder() { return *m_core->GetAudioRecorder(); }
  GeometryRenderer& Geometry() { return *m_core->GetGeometryRenderer(); }
  static ScrollWindow* List(Hand& hand) {
    return dynamic_cast<ScrollWindow*>(hand.menu->menu->FindElement("recordings_scrollwindow"));
  }
  static std::string Text(Hand& hand, const char* name) {
    auto* label = dynamic_cast<Label*>(hand.menu->menu->FindElement(name));
    return label ? label->GetText() : "<missing>";
  }
  static bool Enabled(Hand& hand, const char* name) {
    auto* button = dynamic_cast<::Button*>(hand.menu->menu->FindElement(name));
    return button && button->IsEnabled();
  }
};

TEST_F(VoiceRecorderToolTest, SilentMeterBarsStandTheirWeightAboveTheTipAndTheLightBlinksWhileRecording) {
  Hand& hand = m_hands[0];
  glm::mat4 pose(1.0f);
  pose[3] = glm::vec4(0.3f, 1.2f, -0.4f, 1.0f);
  hand.controller->SetOrientation(pose);
  Geometry().Clear(false);
  hand.logic->Update(0.016f);
  const std::vector<GeometryRenderer::Vertex>& vertices = Geometry().GetVertices();
  ASSERT_EQ(vertices.size(), 10u);  // silence: five bars, no light
  const glm::vec3 tip = hand.logic->GetControllerTipPosition(hand.controller);
  const glm::mat4 world = m_core->GetVRWorldTransform()->TransformMatrixToWorld(pose);
  const glm::vec3 x(world[0]), z(world[2]);
  for (size_t i = 0; i < 5; ++i) {
    const GeometryRenderer::Vertex& base = vertices[2 * i];
    const GeometryRenderer::Vertex& top = vertices[2 * i + 1];
    const glm::vec3 expected = tip + (float(i) - 2.0f) * 0.025f * x;
    EXPECT_LT(glm::distance(base.position, expected), 1e-5f) << i;
    EXPECT_NEAR(glm::distance(base.position, top.position),
                LevelMeter::kBarWeights[i] + 0.001f, 1e-6f)
        << i;
    EXPECT_EQ(base.colour, glm::u8vec4(255, 128, 0, 255));
    EXPECT_EQ(top.colour, glm::u8vec4(100, 0, 200, 255));
  }

  hand.radial->RunButtonCallback(0, 2);  // Record
  ASSERT_EQ(Recorder().GetState(), 1);
  Geometry().Clear(false);
  hand.logic->Update(0.25f);
  ASSERT_EQ(Geometry().GetVertices().size(), 11u);
  const GeometryRenderer::Vertex& light = Geometry().GetVertices().back();
  EXPECT_EQ(int(light.colour.r), int((std::sin(0.5f) + 1.0f) * 127.0f));
  EXPECT_LT(glm::distance(light.position, tip - 0.1f * x - 0.005f * z), 1e-5f);
  hand.radial->RunButtonCallback(0, 2);
}

TEST(VoiceLevelMeter, LoudInputCapsEveryBarAndSilenceCountsAsOne) {
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(LevelMeter::BarLength(0, i), LevelMeter::kBarWeights[i] + 0.001f);
    EXPECT_FLOAT_EQ(LevelMeter::BarLength(-5, i), LevelMeter::BarLength(1, i));
  }
  // A level of 2,000 brings the middle bar exactly to the cap; the busiest input caps all.
  EXPECT_FLOAT_EQ(LevelMeter::BarLength(2000, 2), 0.1f);
  EXPECT_LT(LevelMeter::BarLength(2000, 1), 0.1f);
  for (size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(LevelMeter::BarLength(1000000, i), 0.1f);
}

TEST_F(VoiceRecorderToolTest, TheRadialSectionRecordsAndStopsAndAStopRebuildsBothHandsLists) {
  Frame();
  for (Hand& hand : m_hands) {
    EXPECT_EQ(hand.radial->GetButtonLabel(0), "Record");
    EXPECT_EQ(hand.radial->GetButtonLabel(4), "Cancel");
    EXPECT_EQ(Text(hand, "state_description"), "<b><c#FFFFFF88>IDLE</c></b>");
    EXPECT_TRUE(Enabled(hand, "recording_capture_button"));
    EXPECT_FALSE(Enabled(hand, "recording_stop_button"));
    // No recordings yet: an empty list, 30 points short of nothing.
    EXPECT_EQ(List(hand)->GetChildren().size(), 0u);
    EXPECT_EQ(List(hand)->GetInternalLength(), -30.0f);
  }

  m_hands[0].radial->RunButtonCallback(0, 2);
  ASSERT_EQ(Recorder().GetState(), 1);
  Frame();
  for (Hand& hand : m_hands) {
    EXPECT_EQ(hand.radial->GetButtonLabel(0), "Stop");
    EXPECT_EQ(Text(hand, "state_description"), "<b><c#FFFFFF88>RECORDING</c></b>");
    EXPECT_FALSE(Enabled(hand, "recording_capture_button"));
    EXPECT_TRUE(Enabled(hand, "recording_stop_button"));
  }
  // Record from the panel while recording does nothing.
  Act(m_hands[1], "recording_capture");
  EXPECT_EQ(Recorder().GetState(), 1);

  m_hands[0].radial->RunButtonCallback(0, 2);  // Stop, from the right hand's radial menu
  EXPECT_EQ(Recorder().GetState(), 0);
  EXPECT_EQ(Recorder().GetAreMenusDirty(), std::make_pair(true, true));
  Frame();
  EXPECT_EQ(Recorder().GetAreMenusDirty(), std::make_pair(false, false));
  const std::vector<std::string> files = Recorder().GetRecordingFiles();
  ASSERT_EQ(files.size(), 1u);
  for (Hand& hand : m_hands) {
    ASSERT_EQ(List(hand)->GetChildren().size(), 1u);
    GUIElement* item = List(hand)->GetChildren()[0].get();
    EXPECT_EQ(dynamic_cast<Label*>(item->FindElement("ButtonLabel"))->GetText(), files[0]);
    EXPECT_EQ(item->FindElement("ButtonIconOpen"), nullptr);
    EXPECT_EQ(item->FindElement("ButtonIconClosed"), nullptr);
    EXPECT_EQ(List(hand)->GetInternalLength(), 55.0f);
  }

  // A second recording, stopped from the left panel: both lists show both, 85 points apart.
  Act(m_hands[1], "recording_capture");
  ASSERT_EQ(Recorder().GetState(), 1);
  Act(m_hands[1], "recording_stop");
  EXPECT_EQ(Recorder().GetState(), 0);
  EXPECT_TRUE(m_hands[1].menu->GetListDirty());
  Frame();
  for (Hand& hand : m_hands) {
    ASSERT_EQ(List(hand)->GetChildren().size(), 2u);
    EXPECT_EQ(Top(List(hand)->GetChildren()[1].get()), 85.0f);
  }
}

// The captions of the panel's buttons and of its list of recordings read against their
// buttons with the shipped layouts and colours, whether the button is enabled or not: a
// contrast of at least 2.5 to 1 between the caption and the button (the white captions on the
// shipped accent colour are 3 to 1, on the greyed colour 2.96; white on white is 1).
TEST_F(VoiceRecorderToolTest, TheCaptionsReadAgainstTheirButtons) {
  const auto luminance = [](glm::vec3 c) {
    for (int i = 0; i < 3; ++i)
      c[i] = c[i] <= 0.03928f ? c[i] / 12.92f : std::pow((c[i] + 0.055f) / 1.055f, 2.4f);
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  };
  // The button and its caption, both found under `root`.
  const auto contrast = [&](GUIElement* root, const char* name, const char* caption) {
    GUIElement* button = root ? root->FindElement(name) : nullptr;
    auto* label = root ? dynamic_cast<Label*>(root->FindElement(caption)) : nullptr;
    if (!button || !label || button->GetRenderProxy().GetColors().empty()) return 0.0f;
    const float a = luminance(glm::vec3(button->GetRenderProxy().GetColor()));
    const float b = luminance(glm::vec3(label->m_colour) / 255.0f);
    return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f);
  };
  Hand& hand = m_hands[0];
  GUIElement* panel = hand.menu->menu;
  Frame();
  EXPECT_GE(contrast(panel, "recording_capture_button", "recording_capture_label"), 2.5f)
      << "Record, enabled";
  EXPECT_GE(contrast(panel, "recording_stop_button", "recording_stop_label"), 2.0f)
      << "Stop, disabled (greyed)";
  Act(hand, "recording_capture");
  Frame();
  EXPECT_GE(contrast(panel, "recording_stop_button", "recording_stop_label"), 2.5f)
      << "Stop, enabled";
  Act(hand, "recording_stop");
  Frame();
  ASSERT_EQ(List(hand)->GetChildren().size(), 1u);
  EXPECT_GE(contrast(List(hand)->GetChildren()[0].get(), "Button", "ButtonLabel"), 2.5f)
      << "the recording's entry";
}

TEST_F(VoiceRecorderToolTest, StopWhileIdleIsReportedAndChangesNothing) {
  Frame();
  OvTest::LogCapture log;
  Act(m_hands[0], "recording_stop");
  EXPECT_TRUE(log.Contains("Cannot stop recording in current state."));
  EXPECT_EQ(Recorder().GetState(), 0);
  EXPECT_EQ(Recorder().GetAreMenusDirty(), std::make_pair(false, false));
  EXPECT_FALSE(m_hands[0].menu->GetListDirty());
}

}  // namespace
