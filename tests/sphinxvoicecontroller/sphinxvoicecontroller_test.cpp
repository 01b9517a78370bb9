// The speech recogniser over real pocketsphinx: spoken phrases made with espeak-ng and sox,
// played through the WAV source with push-to-talk held, reach receivers as voice-command
// events; grammar replacement keeps the active search; without audio it stays uninitialised.
#include "sphinxvoicecontroller/sphinxvoicecontroller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "configsettings/configmanager.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

using namespace VoiceCmd;

namespace {

class SphinxEventLog : public QF::EventReceiver<VoiceCommandEvent> {
 public:
  void EventReceiver_OnEvent(const VoiceCommandEvent& event) override { events.push_back(event); }
  std::vector<VoiceCommandEvent> events;
};

class SphinxFailingSource final : public IAudioSource {
 public:
  bool Open(int32_t) override { return false; }
  int32_t Read(int16_t*, int32_t) override { return -1; }
  void Close() override {}
};

class SphinxVoiceControllerTest : public ::testing::Test {
 protected:
  // The shipped grammar and word list, read from the data folder (the shipped resources stay
  // off the resource path); the model and dictionary are Debian's.
  void SetUp() override {
    ConfigManager::m_variables.SetStringVariable(
        "speechDataFolder", std::string(OV_RESOURCES_DIR) + "/Sphinx_Language");
  }
  // A 16 kHz mono WAV of `text` spoken by espeak-ng, converted by sox.
  std::string Speak(const std::string& name, const std::string& text) {
    const std::string raw = (dir / (name + "-22k.wav")).string();
    const std::string wav = (dir / (name + ".wav")).string();
    EXPECT_EQ(OvTest::RunCommand("espeak-ng -w '" + raw + "' '" + text + "'"), 0);
    EXPECT_EQ(OvTest::RunCommand("sox '" + raw + "' -r 16000 -c 1 -b 16 '" + wav + "'"), 0);
    return wav;
  }
  // Holds push-to-talk past half a second and runs frames until an event arrives (at most
  // five seconds).
  std::vector<VoiceCommandEvent> Hear(VoiceCommandManager& manager) {
    QF::EventManager events;
    SphinxEventLog receiver;
    events.Subscribe<VoiceCommandEvent>(&receiver, QF::BasicEvents::kAllReceivers);
    manager.SetPushToTalk(true);
    manager.Update(0.6f, &events);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (receiver.events.empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(21));
      manager.Update(0.021f, &events);
    }
    manager.SetPushToTalk(false);
    manager.Update(0.021f, &events);
    return receiver.events;
  }

  OvTest::TempDir dir;
  OvTest::LogCapture log;
};

}  // namespace

TEST_F(SphinxVoiceControllerTest, SpokenPhrasesBecomeEventsOfTheirState) {
  const struct {
    const char* text;
    int state;
    int id;
    std::vector<std::string> groups;
  } cases[] = {
      {"red", 2, 2, {"red", "red"}},
      {"show C T", 1, 1, {"show CT", "show", "CT"}},
  };
  for (const auto& c : cases) {
    VoiceCommandManager manager;
    manager.Init(std::make_unique<SphinxVoiceController>(
        std::make_unique<WavFileAudioSource>(Speak("phrase", c.text))));
    auto* recogniser = static_cast<SphinxVoiceController*>(manager.GetVoiceController());
    ASSERT_TRUE(recogniser->IsInitialised()) << log.Text();
    ASSERT_TRUE(recogniser->IsWorkerRunning());
    manager.PushState(c.state);
    EXPECT_EQ(recogniser->GetCurrentState(), c.state);
    EXPECT_TRUE(recogniser->IsWorkerRunning()) << "a switch restarts the worker";
    const std::vector<VoiceCommandEvent> heard = Hear(manager);
    ASSERT_EQ(heard.size(), 1u) << c.text << "\n" << log.Text();
    EXPECT_EQ(heard[0].m_id, c.id);
    EXPECT_EQ(heard[0].m_groups, c.groups);
  }
  EXPECT_TRUE(log.Contains("I: TurnOnVoiceRecog!\n"));
  EXPECT_TRUE(log.Contains("I: TurnOffVoiceRecog!\n"));
  EXPECT_TRUE(log.Contains("Sphinx(ON): red, score"));
}

// A state-2 rule while state 0 is active replaces the "DenseVoxelViewer" search and selects
// "DefaultCommands" again.
TEST_F(SphinxVoiceControllerTest, AGrammarRuleReplacesItsSearchAndKeepsTheActiveOne) {
  SphinxVoiceController recogniser(std::make_unique<WavFileAudioSource>(Speak("phrase", "red")));
  ASSERT_TRUE(recogniser.IsInitialised()) << log.Text();
  auto root = std::make_shared<GrammarRule>(GrammarRule::Alternatives, true);
  root->AddWord("annotation").AddWord("room");
  ASSERT_TRUE(
      recogniser.SetGrammarRule(std::make_shared<NamedGrammarRule>("DenseVoxelViewer", root)));
  EXPECT_EQ(recogniser.GetActiveSearchName(), "DefaultCommands");
  EXPECT_TRUE(recogniser.SearchHasWord("DenseVoxelViewer", "annotation"));
  EXPECT_FALSE(recogniser.SearchHasWord("DenseVoxelViewer", "red"));
  EXPECT_TRUE(recogniser.SearchHasWord("DefaultCommands", "slicer"));

  EXPECT_FALSE(recogniser.SetGrammarRule(std::make_shared<NamedGrammarRule>(
      "DenseVoxelViewer", std::make_shared<GrammarRule>(GrammarRule::Alternatives, true))));
  EXPECT_TRUE(log.Contains("Tried to set a empty grammar rule!"));
  recogniser.Stop();
}

TEST_F(SphinxVoiceControllerTest, WithoutAudioItStaysUninitialisedAndRefuses) {
  SphinxVoiceController recogniser(std::make_unique<SphinxFailingSource>());
  EXPECT_TRUE(log.Contains("W: Failed to prepare all JSGF rules.")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/sphinxvoicecontroller/sphinxvoicecontroller\nline:"));
  EXPECT_FALSE(recogniser.IsInitialised());
  recogniser.Start();
  EXPECT_FALSE(recogniser.IsWorkerRunning());
  EXPECT_FALSE(recogniser.SwitchState(1));
  EXPECT_TRUE(log.Contains("@Sphinx.SwitchState: Sphinx had not been initialized!"));
  auto root = std::make_shared<GrammarRule>(GrammarRule::Alternatives, true);
  root->AddWord("room");
  EXPECT_FALSE(
      recogniser.SetGrammarRule(std::make_shared<NamedGrammarRule>("DefaultCommands", root)));
}

// The shipped grammar's three public rules compile with sphinxbase's own tool.
TEST_F(SphinxVoiceControllerTest, TheShippedGrammarCompilesWithSphinxTools) {
  for (const char* rule : {"DefaultCommands", "MainMenuFilter", "DenseVoxelViewer"}) {
    const std::string fsg = (dir / (std::string(rule) + ".fsg")).string();
    std::string output;
    EXPECT_EQ(OvTest::RunCommand(std::string("sphinx_jsgf2fsg -jsgf '") + OV_RESOURCES_DIR +
                                     "/Sphinx_Language/Pavlet_Grammar.JSGF.gram' -toprule "
                                     "Pavlet_Grammar." +
                                     rule + " -fsg '" + fsg + "' 2>&1",
                                 &output),
              0)
        << output;
    EXPECT_TRUE(std::filesystem::file_size(fsg) > 0) << rule;
  }
}
