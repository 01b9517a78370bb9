// The speech recogniser over Debian's pocketsphinx: the shipped grammar (checked with
// sphinx_jsgf2fsg), phrases spoken by espeak-ng (made 16 kHz mono by sox) and fed through
// the WAV source with push-to-talk held, rule replacement, and a recogniser without audio.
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

namespace {

using VoiceCmd::VoiceCommandEvent;

// A 16 kHz mono WAV of `text` spoken by espeak-ng, with silence before and after.
std::string SpokenWav(const OvTest::TempDir& dir, const std::string& text) {
  // Each call overwrites raw.wav, while the converted file is named after the text, so "show CT"
  // ends up in show_CT.wav and earlier results stay.
  const std::string raw = (dir / "raw.wav").string();
  std::string name = text;
  for (char& c : name)
    if (c == ' ') c = '_';
  const std::string wav = (dir / (name + ".wav")).string();
  // sox runs only if espeak-ng succeeded. It converts to 16-bit mono at 16000 Hz, then adds 0.3
  // seconds of silence in front and 1.2 seconds behind.
  const std::string command = "espeak-ng -w " + OvTest::ShellQuote(raw) + " " +
                              OvTest::ShellQuote(text) + " && sox " + OvTest::ShellQuote(raw) +
                              " -r 16000 -c 1 -b 16 " + OvTest::ShellQuote(wav) +
                              " pad 0.3 1.2 2>&1";
  std::string out;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. The path is therefore returned even when the command failed.
  EXPECT_EQ(OvTest::RunCommand(command, &out), 0) << out;
  return wav;
}

// Copies the id and groups out of each event, so the test can look at them after the event itself
// is gone.
class SphinxEvents : public QF::EventReceiver<VoiceCommandEvent> {
 public:
  void EventReceiver_OnEvent(const VoiceCommandEvent& event) override {
    received.emplace_back(event.m_id, event.m_groups);
  }
  std::vector<std::pair<int, std::vector<std::string>>> received;
};

class SphinxVoiceControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    // The variables are shared by the whole process, so each test sets its own path again. Nothing
    // in these tests creates the folder named none.
    ConfigManager::m_variables.SetStringVariable("speechDataFolder", (dir / "none").string());
  }
  OvTest::TempDir dir;
};

TEST_F(SphinxVoiceControllerTest, TheShippedGrammarsRulesCompileWithSphinxTools) {
  const std::string text = SphinxVoiceController::LoadGrammarText();
  ASSERT_FALSE(text.empty());
  const std::string gram = (dir / "grammar.gram").string();
  OvTest::WriteFile(gram, text);
  // These are the rules behind states 0, 1 and 2. Each is compiled as a top rule of its own, so an
  // error in one is reported under its name.
  for (const char* rule : {"DefaultCommands", "MainMenuFilter", "DenseVoxelViewer"}) {
    const std::string fsg = (dir / (std::string(rule) + ".fsg")).string();
    std::string out;
    EXPECT_EQ(OvTest::RunCommand("sphinx_jsgf2fsg -jsgf " + OvTest::ShellQuote(gram) +
                                     " -toprule Pavlet_Grammar." + rule + " -fsg " +
                                     OvTest::ShellQuote(fsg) + " 2>&1",
                                 &out),
              0)
        << out;
    // FSG_END closes a grammar file in this format, so finding it shows that the output was
    // written to its end and not just started.
    EXPECT_NE(OvTest::ReadFile(fsg).find("FSG_END"), std::string::npos) << rule << out;
  }
}

TEST_F(SphinxVoiceControllerTest, SpokenPhrasesArriveAsVoiceCommandEvents) {
  struct Case {
    const char* text;
    int state;
    int id;
    std::vector<std::string> groups;
  };
  // The first group is the whole phrase and the rest are the captures of the state's pattern, so
  // "show CT" gives three strings and "red" gives itself twice.
  const Case cases[] = {
      {"red", 2, 2, {"red", "red"}},
      {"show CT", 1, 1, {"show CT", "show", "CT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string wav = SpokenWav(dir, c.text);
    VoiceCmd::VoiceCommandManager manager;
    // The factory runs only at the first press and holds wav by reference, so wav has to outlive
    // that press.
    manager.Init([&wav] {
      return std::make_unique<SphinxVoiceController>(
          std::make_unique<VoiceCmd::WavFileAudioSource>(wav, 2.0));
    });
    manager.PushState(c.state);
    QF::EventManager events;
    SphinxEvents voice;
    events.Subscribe<VoiceCommandEvent>(&voice, QF::BasicEvents::kAllReceivers);
    // The press creates the recogniser, in the state pushed above. The cast below is right only
    // after it.
    manager.PressPushToTalk();
    auto* recogniser = static_cast<SphinxVoiceController*>(manager.GetVoiceController());
    ASSERT_TRUE(recogniser->IsInitialised());
    EXPECT_EQ(recogniser->GetActiveSearch(), c.state == 1 ? "MainMenuFilter" : "DenseVoxelViewer");
    // One step of 0.6 seconds passes the half second the button must be held before listening
    // starts.
    manager.Update(0.6f, &events);
    // Recognition takes real time, so the loop polls until an event arrives and gives up after ten
    // seconds. The steady clock keeps that limit independent of changes to the system time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (voice.received.empty() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(21));
      manager.Update(0.021f, &events);
    }
    ASSERT_EQ(voice.received.size(), 1u);
    EXPECT_EQ(voice.received[0].first, c.id);
    EXPECT_EQ(voice.received[0].second, c.groups);
  }
}

TEST_F(SphinxVoiceControllerTest, AStateRuleSetElsewhereReplacesItsSearchAndKeepsTheCurrentOne) {
  // The recording is opened twice: samples is decoded directly further down, and the recogniser
  // gets a source of its own, which it needs to initialise.
  const std::string wav = SpokenWav(dir, "room");
  VoiceCmd::WavFileAudioSource samples(wav, 0.0);
  ASSERT_TRUE(samples.Open(16000));
  SphinxVoiceController recogniser(std::make_unique<VoiceCmd::WavFileAudioSource>(wav));
  ASSERT_TRUE(recogniser.IsInitialised());
  EXPECT_EQ(recogniser.GetActiveSearch(), "DefaultCommands");

  auto words = std::make_shared<VoiceCmd::GrammarRule>(VoiceCmd::GrammarRule::Alternatives, true);
  words->AddWord("annotation").AddWord("room");
  auto root = std::make_shared<VoiceCmd::GrammarRule>(VoiceCmd::GrammarRule::Sequence, false);
  root->AddChild(words);
  EXPECT_TRUE(recogniser.SetGrammarRule(
      std::make_shared<VoiceCmd::NamedGrammarRule>("DenseVoxelViewer", root)));
  // Replacing the rule of state 2 must not switch to it; the recogniser is still in state 0 with
  // its search.
  EXPECT_EQ(recogniser.GetActiveSearch(), "DefaultCommands");
  EXPECT_EQ(recogniser.GetCurrentState(), 0);
  ASSERT_TRUE(recogniser.SwitchState(2));
  EXPECT_EQ(recogniser.GetActiveSearch(), "DenseVoxelViewer");
  // Decodes the whole recording in one call, without push-to-talk or Start. Getting "room" shows
  // that the search of state 2 uses the new rule.
  EXPECT_EQ(recogniser.DecodeUtterance(samples.GetSamples().data(), samples.GetSampleCount()),
            "room");

  OvTest::LogCapture log;
  // Alternatives without a single word count as an empty rule, which is refused with a warning.
  auto empty = std::make_shared<VoiceCmd::GrammarRule>(VoiceCmd::GrammarRule::Alternatives, false);
  EXPECT_FALSE(recogniser.SetGrammarRule(
      std::make_shared<VoiceCmd::NamedGrammarRule>("DenseVoxelViewer", empty)));
  EXPECT_TRUE(log.Contains("W: @Sphinx.SetGrammarRule: Tried to set a empty grammar rule!"));
}

TEST_F(SphinxVoiceControllerTest, WithoutAudioTheRecogniserStaysUninitialisedAndRefuses) {
  // The capture has to exist before the recogniser, whose constructor already logs the first
  // warning.
  OvTest::LogCapture log;
  SphinxVoiceController recogniser(
      std::make_unique<VoiceCmd::WavFileAudioSource>((dir / "missing.wav").string()));
  EXPECT_FALSE(recogniser.IsInitialised());
  EXPECT_TRUE(log.Contains("W: Failed to prepare all JSGF rules.")) << log.Text();
  recogniser.Start();
  EXPECT_FALSE(recogniser.IsWorkerRunning());
  EXPECT_FALSE(recogniser.SwitchState(1));
  EXPECT_TRUE(log.Contains("W: @Sphinx.SwitchState: Sphinx had not been initialized!"));
  // Starts non-empty so that the check can tell a cleared string from one left untouched.
  std::string phrase = "x";
  recogniser.GetNextCommand(phrase);
  EXPECT_EQ(phrase, "");
}

}  // namespace
