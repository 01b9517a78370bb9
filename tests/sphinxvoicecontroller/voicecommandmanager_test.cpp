#include "sphinxvoicecontroller/voicecommandmanager.h"

#include <gtest/gtest.h>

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

}  // namespace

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
  manager.Init();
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
