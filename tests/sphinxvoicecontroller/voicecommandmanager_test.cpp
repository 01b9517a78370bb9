#include "sphinxvoicecontroller/voicecommandmanager.h"

#include <gtest/gtest.h>

#include "inputmanager/inputmanager.h"
#include "qfframework/qfeventmanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "support/logcapture.h"

using namespace VoiceCmd;

namespace {

// Records the recogniser calls the manager makes.
class RecordingController : public NullVoiceController {
 public:
  explicit RecordingController(std::vector<int>* switches) : m_switches(switches) {}
  bool SwitchState(int state) override {
    m_switches->push_back(state);
    return NullVoiceController::SwitchState(state);
  }

 private:
  std::vector<int>* m_switches;
};

// Hands out scripted phrases, one per fetch.
class ScriptedController : public NullVoiceController {
 public:
  void GetNextCommand(std::string& out) override {
    out.clear();
    if (phrases.empty()) return;
    out = phrases.front();
    phrases.erase(phrases.begin());
  }
  std::vector<std::string> phrases;
};

class CommandEventLog : public QF::EventReceiver<VoiceCommandEvent> {
 public:
  void EventReceiver_OnEvent(const VoiceCommandEvent& event) override { events.push_back(event); }
  std::vector<VoiceCommandEvent> events;
};

}  // namespace

// Key U held exactly 500 ms does not listen; the first update past it does; the first update
// after the release stops listening and resets the held time.
TEST(VoiceCommandManagerTest, PushToTalkListensAfterHalfASecond) {
  InputManager input;
  VoiceCommandManager manager;
  manager.Init(std::make_unique<NullVoiceController>());
  manager.RegisterInputActions(&input);
  EXPECT_EQ(input.GetHandlerCount(QF::BasicEvents::Key_U), 2u);
  IVoiceController* recogniser = manager.GetVoiceController();
  OvTest::LogCapture log;

  input.Dispatch(QF::BasicEvents::Key_U, QF::BasicEvents::Press);
  manager.Update(0.25f, nullptr);
  manager.Update(0.25f, nullptr);
  EXPECT_FLOAT_EQ(manager.GetHeldTimeMs(), 500.0f);
  EXPECT_FALSE(recogniser->IsListening());
  EXPECT_FALSE(log.Contains("TurnOnVoiceRecog"));
  manager.Update(0.001f, nullptr);
  EXPECT_TRUE(recogniser->IsListening());
  EXPECT_TRUE(log.Contains("I: TurnOnVoiceRecog!\n"));

  input.Dispatch(QF::BasicEvents::Key_U, QF::BasicEvents::Release);
  EXPECT_TRUE(recogniser->IsListening()) << "until the next update";
  manager.Update(0.016f, nullptr);
  EXPECT_FALSE(recogniser->IsListening());
  EXPECT_TRUE(log.Contains("I: TurnOffVoiceRecog!\n"));
  EXPECT_EQ(manager.GetHeldTimeMs(), 0.0f);

  // A new press starts counting from zero.
  input.Dispatch(QF::BasicEvents::Key_U, QF::BasicEvents::Press);
  manager.Update(0.4f, nullptr);
  EXPECT_FALSE(recogniser->IsListening());
}

// A phrase is matched whole against every command id, ascending; each match is one event with
// the phrase and its groups. Partial matches send nothing.
TEST(VoiceCommandManagerTest, PhrasesMatchingWholeBecomeEventsPerId) {
  VoiceCommandManager manager;
  auto scripted = std::make_unique<ScriptedController>();
  ScriptedController* recogniser = scripted.get();
  manager.Init(std::move(scripted));
  manager.SetStateRegex(4, "(red|green|blue)( points)?");
  QF::EventManager events;
  CommandEventLog receiver;
  events.Subscribe<VoiceCommandEvent>(&receiver, QF::BasicEvents::kAllReceivers);

  const struct {
    const char* phrase;
    std::vector<std::pair<int, std::vector<std::string>>> expected;
  } cases[] = {
      {"red", {{2, {"red", "red"}}, {4, {"red", "red", ""}}}},
      {"show CT", {{1, {"show CT", "show", "CT"}}}},
      {"slicer", {{0, {"slicer", "slicer"}}}},
      {"slicer now", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    receiver.events.clear();
    recogniser->phrases = {c.phrase};
    manager.Update(0.016f, &events);
    EXPECT_EQ(manager.GetLastCommand(), c.phrase);
    ASSERT_EQ(receiver.events.size(), c.expected.size()) << c.phrase;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(receiver.events[i].m_id, c.expected[i].first) << c.phrase;
      EXPECT_EQ(receiver.events[i].m_groups, c.expected[i].second) << c.phrase;
    }
  }
}

TEST(VoiceCommandManagerTest, StateStackSwitchesTheRecogniser) {
  std::vector<int> switches;
  VoiceCommandManager manager;
  manager.Init(std::make_unique<RecordingController>(&switches));
  EXPECT_EQ(switches, std::vector<int>({0}));
  manager.PopState();  // one state: nothing, no switch
  EXPECT_EQ(switches.size(), 1u);
  manager.PushState(1);
  manager.PushState(2);
  EXPECT_EQ(manager.GetStates(), std::vector<int>({0, 1, 2}));
  switches.clear();
  manager.ClearStates();
  EXPECT_EQ(switches, std::vector<int>({1, 0}));
  EXPECT_EQ(manager.GetStates(), std::vector<int>({0}));
}

TEST(VoiceCommandManagerTest, RegexesKeepTheOldPatternOnError) {
  VoiceCommandManager manager;
  ASSERT_NE(manager.GetStateRegex(0), nullptr);
  EXPECT_TRUE(std::regex_match("slicer", *manager.GetStateRegex(0)));
  EXPECT_TRUE(std::regex_match("show light sheet", *manager.GetStateRegex(1)));
  EXPECT_TRUE(std::regex_match("green", *manager.GetStateRegex(2)));
  EXPECT_EQ(manager.GetStateRegex(5), nullptr);

  OvTest::LogCapture log;
  manager.SetStateRegex(2, "(cyan|magenta)");
  manager.SetStateRegex(2, "(unclosed");
  EXPECT_TRUE(log.Contains("W: "));
  EXPECT_TRUE(std::regex_match("cyan", *manager.GetStateRegex(2)));
}

TEST(VoiceCommandManagerTest, StateGrammarGoesToTheRecogniser) {
  VoiceCommandManager manager;
  EXPECT_FALSE(manager.SetStateGrammarRule(2));  // before Init
  manager.Init(std::make_unique<NullVoiceController>());
  auto* recogniser = static_cast<NullVoiceController*>(manager.GetVoiceController());

  OvTest::LogCapture log;
  EXPECT_FALSE(manager.SetStateGrammarRule(2));  // no live contributor: an empty rule
  EXPECT_TRUE(log.Contains("Tried to set a empty grammar rule!"));
  EXPECT_EQ(recogniser->GetGrammarText(), "");

  auto root = std::make_shared<GrammarRule>(GrammarRule::Sequence, false);
  root->AddChild(std::make_shared<GrammarRule>(GrammarRule::Alternatives, true));
  static_cast<GrammarRule&>(*root->GetChildren()[0]).AddWord("annotation").AddWord("room");
  manager.GetGrammarRuleRegistry()->AddRule(2, root);
  EXPECT_TRUE(manager.SetStateGrammarRule(2));
  EXPECT_NE(recogniser->GetGrammarText().find("public <DenseVoxelViewer> = ((annotation|room));\n"),
            std::string::npos);
}
