#include "sphinxvoicecontroller/voicecommandmanager.h"

#include <gtest/gtest.h>

#include "inputmanager/inputmanager.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"
#include "support/logcapture.h"

using namespace VoiceCmd;

namespace {

// Records the recogniser calls the manager makes.
class RecordingController : public NullVoiceController {
 public:
  // The vector is borrowed and must outlive the controller, which the manager owns; the test
  // declares it before the manager for that reason.
  explicit RecordingController(std::vector<int>* switches) : m_switches(switches) {}
  bool SwitchState(int state) override {
    m_switches->push_back(state);
    return NullVoiceController::SwitchState(state);
  }

 private:
  std::vector<int>* m_switches;
};

// Hears what the test says: each phrase queued is recognised; like the recogniser, phrases
// still queued when listening is off are dropped.
class ScriptedController : public NullVoiceController {
 public:
  // Hands out one phrase per call, oldest first. An empty result means that nothing was heard, so
  // the string is cleared before anything else.
  void GetNextCommand(std::string& out) override {
    out.clear();
    if (!IsListening()) phrases.clear();
    if (phrases.empty()) return;
    out = phrases.front();
    phrases.erase(phrases.begin());
  }
  std::vector<std::string> phrases;
};

class VoiceEvents : public QF::EventReceiver<VoiceCommandEvent> {
 public:
  void EventReceiver_OnEvent(const VoiceCommandEvent& event) override {
    received.emplace_back(event.m_id, event.m_groups);
  }
  std::vector<std::pair<int, std::vector<std::string>>> received;
};

}  // namespace

// Checks both sides of the holding time and then that a phrase still queued at release does not
// come through.
TEST(VoiceCommandManagerTest, PushToTalkListensAfterHalfASecondAndReleaseDropsThePhrase) {
  OvTest::LogCapture log;
  VoiceCommandManager manager;
  auto owned = std::make_unique<ScriptedController>();
  // Ownership moves to the manager on the next line, so this pointer is good only as long as the
  // manager keeps the recogniser.
  ScriptedController* recogniser = owned.get();
  manager.Init(std::move(owned));
  InputManager input;
  manager.RegisterInputActions(&input);
  EXPECT_EQ(input.GetHandlerCount(QF::BasicEvents::Key_U), 2u);

  manager.PressPushToTalk();
  // Two steps of 0.25 add up to 0.5 without rounding, so the limit itself is tested: listening
  // needs more than 500 ms, and the extra 0.001 below provides it.
  manager.Update(0.25f, nullptr);
  manager.Update(0.25f, nullptr);  // exactly 500 ms
  EXPECT_FALSE(recogniser->IsListening());
  manager.Update(0.001f, nullptr);
  EXPECT_TRUE(recogniser->IsListening());
  EXPECT_TRUE(log.Contains("I: TurnOnVoiceRecog!")) << log.Text();

  // The phrase is queued while listening is still on. The next Update switches listening off
  // before it asks for a phrase, so the recogniser drops "red".
  recogniser->phrases = {"red"};
  manager.ReleasePushToTalk();
  manager.Update(0.016f, nullptr);
  EXPECT_FALSE(recogniser->IsListening());
  EXPECT_TRUE(log.Contains("I: TurnOffVoiceRecog!"));
  EXPECT_EQ(manager.GetLastCommand(), "") << "the phrase went with the listening";
  EXPECT_EQ(manager.GetHeldTime(), 0.0f);
}

TEST(VoiceCommandManagerTest, PhrasesBecomeOneEventPerMatchingCommandInIdOrder) {
  VoiceCommandManager manager;
  auto owned = std::make_unique<ScriptedController>();
  ScriptedController* recogniser = owned.get();
  manager.Init(std::move(owned));
  // Overlaps the pattern of state 2 on "red", so one phrase matches two commands.
  manager.SetStateRegex(5, "(red|room)");
  QF::EventManager events;
  VoiceEvents voice;
  events.Subscribe<VoiceCommandEvent>(&voice, QF::BasicEvents::kAllReceivers);
  manager.PressPushToTalk();
  // Listening has to be on before the phrases are queued, or the scripted recogniser would throw
  // them away.
  manager.Update(0.6f, &events);
  recogniser->phrases = {"red", "show CT", "show the CT", "reddish"};
  for (int i = 0; i < 4; ++i) manager.Update(0.016f, &events);
  using Groups = std::vector<std::string>;
  // "red" gives ids 2 and 5, then "show CT" gives 1. "show the CT" and "reddish" give nothing,
  // since a pattern must match the whole phrase. No state was pushed, so matching is not limited
  // to the current one.
  const std::vector<std::pair<int, Groups>> expected = {
      {2, {"red", "red"}}, {5, {"red", "red"}}, {1, {"show CT", "show", "CT"}}};
  EXPECT_EQ(voice.received, expected);
}

TEST(VoiceCommandManagerTest, TheRecogniserIsMadeAtTheFirstPressWithTheRulesSetBefore) {
  VoiceCommandManager manager;
  // Stays null until the factory runs, which lets the test tell when the recogniser is made.
  NullVoiceController* made = nullptr;
  manager.Init([&made] {
    auto recogniser = std::make_unique<NullVoiceController>();
    made = recogniser.get();
    return recogniser;
  });
  manager.PushState(2);
  auto root = std::make_shared<GrammarRule>(GrammarRule::Sequence, false);
  root->AddChild(std::make_shared<GrammarRule>(GrammarRule::Alternatives, true));
  static_cast<GrammarRule&>(*root->GetChildren()[0]).AddWord("annotation");
  manager.GetGrammarRuleRegistry()->AddRule(2, root);
  // Succeeds although no recogniser exists yet: the rule is kept and handed over when one is made.
  EXPECT_TRUE(manager.SetStateGrammarRule(2));
  {
    OvTest::LogCapture log;
    EXPECT_FALSE(manager.SetStateGrammarRule(1));  // nothing under state 1
    EXPECT_TRUE(log.Contains("Tried to set a empty grammar rule!"));
  }
  // Passing time alone must not create the recogniser; only the press does.
  manager.Update(1.0f, nullptr);
  EXPECT_EQ(made, nullptr);

  manager.PressPushToTalk();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(manager.GetVoiceController(), made);
  EXPECT_EQ(made->GetState(), 2);
  // A single word still gets both pairs of brackets, one from the sequence and one from the
  // alternatives.
  EXPECT_NE(made->GetGrammarText().find("public <DenseVoxelViewer> = ((annotation));"),
            std::string::npos)
      << made->GetGrammarText();
}

TEST(VoiceCommandManagerTest, StateStackSwitchesTheRecogniser) {
  std::vector<int> switches;
  VoiceCommandManager manager;
  manager.Init(std::make_unique<RecordingController>(&switches));
  // Init itself switches the recogniser to state 0, which is the one entry the next check counts.
  EXPECT_EQ(switches, std::vector<int>({0}));
  manager.PopState();  // one state: nothing, no switch
  EXPECT_EQ(switches.size(), 1u);
  manager.PushState(1);
  manager.PushState(2);
  EXPECT_EQ(manager.GetStates(), std::vector<int>({0, 1, 2}));
  switches.clear();
  manager.ClearStates();
  // The stack is taken down one state at a time, and each step switches to the state now on top:
  // dropping 2 gives 1, dropping 1 gives 0.
  EXPECT_EQ(switches, std::vector<int>({1, 0}));
  EXPECT_EQ(manager.GetStates(), std::vector<int>({0}));
}

TEST(VoiceCommandManagerTest, RegexesKeepTheOldPatternOnError) {
  VoiceCommandManager manager;
  ASSERT_NE(manager.GetStateRegex(0), nullptr);
  EXPECT_TRUE(std::regex_match("slicer", *manager.GetStateRegex(0)));
  EXPECT_TRUE(std::regex_match("show light sheet", *manager.GetStateRegex(1)));
  EXPECT_TRUE(std::regex_match("green", *manager.GetStateRegex(2)));
  // A state without a pattern gives null, so callers have to check before they dereference.
  EXPECT_EQ(manager.GetStateRegex(5), nullptr);

  OvTest::LogCapture log;
  manager.SetStateRegex(2, "(cyan|magenta)");
  // The missing bracket makes the pattern invalid. What stays in force is the last valid one,
  // (cyan|magenta), and not the pattern the manager started with.
  manager.SetStateRegex(2, "(unclosed");
  EXPECT_TRUE(log.Contains("W: "));
  EXPECT_TRUE(std::regex_match("cyan", *manager.GetStateRegex(2)));
}

TEST(VoiceCommandManagerTest, StateGrammarGoesToTheRecogniser) {
  VoiceCommandManager manager;
  EXPECT_FALSE(manager.SetStateGrammarRule(2));  // before Init
  manager.Init(std::make_unique<NullVoiceController>());
  // Init was given an object and not a factory, so the recogniser is there without a press.
  auto* recogniser = static_cast<NullVoiceController*>(manager.GetVoiceController());

  OvTest::LogCapture log;
  EXPECT_FALSE(manager.SetStateGrammarRule(2));  // no live contributor: an empty rule
  EXPECT_TRUE(log.Contains("Tried to set a empty grammar rule!"));
  // The refused rule must not reach the recogniser, whose grammar text is still empty.
  EXPECT_EQ(recogniser->GetGrammarText(), "");

  auto root = std::make_shared<GrammarRule>(GrammarRule::Sequence, false);
  root->AddChild(std::make_shared<GrammarRule>(GrammarRule::Alternatives, true));
  static_cast<GrammarRule&>(*root->GetChildren()[0]).AddWord("annotation").AddWord("room");
  manager.GetGrammarRuleRegistry()->AddRule(2, root);
  EXPECT_TRUE(manager.SetStateGrammarRule(2));
  EXPECT_NE(recogniser->GetGrammarText().find("public <DenseVoxelViewer> = ((annotation|room));\n"),
            std::string::npos);
}
