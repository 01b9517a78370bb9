// The configuration menu's Audio tab over OpenAL Soft's null back end (one output device,
// "No Output", and no microphone): the device lists the first poll builds, selecting devices,
// the level meter, how often the devices are polled, spatial audio and the test tone.
#include <gtest/gtest.h>

#include <string>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "menustates/configmenutabtest.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfscene/qfrenderproxy.h"

namespace {

constexpr float kAudioFrame = 1.0f / 60.0f;

class ConfigMenuAudioTest : public OvMenuTest::ConfigMenuTabTest {
 protected:
  void SetUp() override {
    // OpenAL Soft reads its back end once per process, at the first call.
    m_audioEnv.Set("ALSOFT_DRIVERS", "null");
    ConfigMenuTabTest::SetUp();
    // ... so after a test of another back end in the same process (the program run whole)
    // the lists are another's: the suite needs a process of its own, as CTest runs it.
    if (Devices().GetAvailableOutputDeviceNames() != std::vector<std::string>{"No Output"})
      GTEST_SKIP() << "OpenAL Soft has the back end of an earlier test of this process; run "
                      "the suite alone (--gtest_filter=ConfigMenuAudioTest.*)";
  }
  AudioDeviceSelector& Devices() { return *TheCore().GetAudioScene()->GetDeviceSelector(); }
  ScrollWindow* List(const char* name) {
    auto* list = m_menu->FindAs<ScrollWindow>(name);
    EXPECT_NE(list, nullptr) << name;
    return list;
  }
  // The height constraint of a meter bar (percent); -1 when it has none.
  static float BarHeight(GUIElement* bar) {
    if (!bar) return -1.0f;
    for (const LayoutConstraint& c : bar->GetLayoutConstraints())
      if (c.kind == LayoutConstraint::Height)
        return c.unit == LayoutConstraint::Rel ? c.value : -1.0f;
    return -1.0f;
  }
  // Marks the bar so that the next meter refresh shows: the polls are what refresh it.
  static void MarkBar(GUIElement* bar) {
    bar->SetLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Rel, -7.0f);
  }

  OvTest::ScopedEnv m_audioEnv;
};

TEST_F(ConfigMenuAudioTest, TheFirstPollBuildsBothLists) {
  Act("button_audioTab");
  EXPECT_EQ(Text("AudioLabel"), "<b>Audio</b>");
  ScrollWindow* outputs = List("audio_output_list_container");
  ScrollWindow* inputs = List("audio_input_list_container");
  ASSERT_TRUE(outputs && inputs);
  EXPECT_EQ(outputs->GetChildCount(), 0u);
  Frames(11, kAudioFrame);
  EXPECT_EQ(outputs->GetChildCount(), 0u);
  Frames(2, kAudioFrame);
  ASSERT_EQ(outputs->GetChildCount(), 1u);
  GUIElement* item = outputs->FindElement("item_root_No Output");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(MenuElements::GetArgument(item), "No Output");
  EXPECT_EQ(dynamic_cast<Label*>(outputs->FindElement("item_name"))->GetText(), "");
  EXPECT_FLOAT_EQ(outputs->GetInternalLength(), 90.0f);
  EXPECT_FLOAT_EQ(outputs->m_snapSize, 90.0f);
  EXPECT_FLOAT_EQ(outputs->m_increment, 0.2f);
  // No microphone on the null back end: an empty list.
  EXPECT_EQ(inputs->GetChildCount(), Devices().GetAvailableInputDeviceNames().size());
  EXPECT_FLOAT_EQ(inputs->GetInternalLength(),
                  90.0f * float(Devices().GetAvailableInputDeviceNames().size()));
  // Nothing was opened by looking.
  EXPECT_FALSE(Devices().IsOpen());
}

TEST_F(ConfigMenuAudioTest, SelectingTheOutputStoresItAndMovesTheHighlight) {
  Act("button_audioTab");
  Frames(13, kAudioFrame);
  ScrollWindow* outputs = List("audio_output_list_container");
  ASSERT_NE(outputs, nullptr);
  // The highlight as a proxy stores it (linear).
  QF::RenderProxy painted;
  painted.SetColor(GUILoader::GetInstance().GetColorVariable("Button"));
  const glm::vec4 button = painted.GetColor();
  ASSERT_NE(outputs->FindElement("item_root_No Output"), nullptr);
  EXPECT_NE(outputs->FindElement("item_root_No Output")->GetRenderProxy().GetColor(), button);
  m_announced = 0;
  Act("select_audio_output", 0, 0.0f, true, "No Output");
  EXPECT_EQ(ConfigManager::GetStringVariable("defaultAudioOutput"), "No Output");
  EXPECT_EQ(m_announced, 1);
  EXPECT_EQ(Devices().GetCurrentOutputDeviceName(), "No Output");
  Frames(13, kAudioFrame);
  ASSERT_EQ(outputs->GetChildCount(), 1u);
  EXPECT_EQ(outputs->FindElement("item_root_No Output")->GetRenderProxy().GetColor(), button);
}

TEST_F(ConfigMenuAudioTest, ADeviceThatDoesNotOpenStoresNothing) {
  Act("button_audioTab");
  ConfigManager::m_variables.SetStringVariable("defaultAudioInput", "before");
  ConfigManager::m_variables.SetStringVariable("defaultAudioOutput", "before");
  m_announced = 0;
  Act("select_audio_input", 0, 0.0f, true, "No Such Microphone");
  Act("select_audio_output", 0, 0.0f, true, "No Such Speakers");
  EXPECT_EQ(ConfigManager::GetStringVariable("defaultAudioInput"), "before");
  EXPECT_EQ(ConfigManager::GetStringVariable("defaultAudioOutput"), "before");
  EXPECT_EQ(m_announced, 0);
  EXPECT_EQ(Devices().GetCurrentInputDeviceName(), "");
}

TEST_F(ConfigMenuAudioTest, DevicesArePolledFiveTimesASecondOnlyOnTheAudioTab) {
  // Other tabs: the Audio layout's meter is never touched.
  GUIElement* hiddenBar = m_menu->GetTabLayout(ConfigMenuState::kAudioTab)->FindElement("input3");
  ASSERT_NE(hiddenBar, nullptr);
  MarkBar(hiddenBar);
  for (const char* tab : {"button_generalTab", "button_captureTab", "button_controllerTab"}) {
    Act(tab);
    Frames(60, kAudioFrame);
    EXPECT_FLOAT_EQ(BarHeight(hiddenBar), -7.0f) << tab;
  }
  Act("button_audioTab");
  GUIElement* bar = m_menu->Find("input3");
  ASSERT_EQ(bar, hiddenBar);
  int polls = 0;
  MarkBar(bar);
  for (int frame = 0; frame < 60; ++frame) {
    Frames(1, kAudioFrame);
    if (BarHeight(bar) != -7.0f) {
      ++polls;
      MarkBar(bar);
    }
  }
  EXPECT_GE(polls, 4);
  EXPECT_LE(polls, 5);
}

TEST_F(ConfigMenuAudioTest, TheMeterRestsNearFivePercentWithoutASignal) {
  Act("button_audioTab");
  Frames(13, kAudioFrame);
  ASSERT_EQ(TheCore().GetAudioScene()->GetCaptureAmplitude(), 0);
  const float expected[] = {5.03f, 5.06f, 5.09f, 5.06f, 5.03f};
  for (int k = 0; k < 5; ++k) {
    const std::string name = "input" + std::to_string(k + 1);
    EXPECT_NEAR(BarHeight(m_menu->Find(name.c_str())), expected[k], 1e-3) << name;
  }
}

TEST_F(ConfigMenuAudioTest, SpatialAudioAndTheTestTone) {
  ConfigManager::m_variables.SetBoolVariable("useSpatialAudio", true);
  Act("button_audioTab");
  EXPECT_TRUE(Checked("check_useSpatialAudio"));
  m_announced = 0;
  Act("useSpatialAudio", 0);
  EXPECT_FALSE(ConfigManager::GetBoolVariable("useSpatialAudio"));
  EXPECT_EQ(m_announced, 1);
  // The tone opens the devices and queues half a second on the tone source.
  Act("button_audioOutputTest");
  EXPECT_TRUE(Devices().IsOpen());
  const AudioScene::StreamingSource* tone = TheCore().GetAudioScene()->GetToneSource();
  ASSERT_NE(tone, nullptr);
  ASSERT_TRUE(tone->IsValid());
  EXPECT_EQ(tone->GetQueuedBufferCount(), 1);
  // The Audio tab has no reset.
  EXPECT_FALSE(m_menu->HasHandler("audio_resetDefaults"));
}

}  // namespace
