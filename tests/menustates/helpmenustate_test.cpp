// The help menu: its topic list, playing a topic, unknown actions, and the online tutorials
// prompt with the address from the settings.
#include "menustates/helpmenustate/helpmenustate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "hud/hud.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "narration/narrationplayer.h"
#include "platform/webpage.h"
#include "presentations/presentationmanager.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "support/logcapture.h"
#include "support/presentationfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

// Runs the help menu over the empty base in a core without a window. The tests send actions and
// then look at the list, the presentation and narration players, the log, or the addresses handed
// to a replaced web page opener.
class HelpMenuTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    m_help = Menus().PushState<HelpMenuState>();
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    // The opener installed by a test captures that test's locals by reference, so it must not stay
    // behind once the test has ended.
    Platform::SetWebPageOpener(nullptr);
    MenuCoreTest::TearDown();
  }
  ScrollWindow* List() {
    // The static_cast lets null through, so an absent list is caught by the caller's check, but
    // the element's type is not verified.
    return static_cast<ScrollWindow*>(m_help->GetRoot()->FindElement("ScrollList"));
  }
  // Borrowed from the state machine, so it must not be used after the menu has been popped.
  HelpMenuState* m_help = nullptr;
};

}  // namespace

TEST_F(HelpMenuTest, ListsTheSixTopics85PointsApart) {
  ScrollWindow* list = List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetChildCount(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    GUIElement* item = list->GetChild(i);
    // The second of the three constraints is the offset from the top. It grows by 85 points a row,
    // so the sixth topic lies at 425.
    const std::vector<LayoutConstraint>& c = item->GetLayoutConstraints();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[1].kind, LayoutConstraint::Top);
    EXPECT_EQ(c[1].unit, LayoutConstraint::Pt);
    EXPECT_EQ(c[1].value, 85.0f * float(i));
    // The first column of kTopics is both the button's name and its label; the second is the file
    // name, which the button carries as its argument behind "training/".
    auto* button = dynamic_cast<Button*>(item->FindElement(HelpMenuState::kTopics[i][0]));
    ASSERT_NE(button, nullptr) << i;
    EXPECT_EQ(button->GetArgument(), std::string("training/") + HelpMenuState::kTopics[i][1]);
    auto* label = dynamic_cast<Label*>(item->FindElement("ButtonLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), HelpMenuState::kTopics[i][0]);
  }
  // The loop compares the buttons with the table itself, so a wrong entry in the table would pass
  // there. This check pins one topic to literal text.
  EXPECT_EQ(
      dynamic_cast<Button*>(list->GetChild(3)->FindElement("Visualization Menu"))->GetArgument(),
      "training/Visualization Menu.ovp");
  // Six rows of 85 points give 510, and scrolling snaps to the height of one row.
  EXPECT_EQ(list->GetInternalLength(), 510.0f);
  EXPECT_EQ(list->m_snapSize, 85.0f);
}

TEST_F(HelpMenuTest, PlaysATopicAndReportsUnknownActions) {
  PresentationManager& presentations = *TheCore().GetPresentationManager();
  NarrationPlayer& narration = *TheCore().GetNarrationPlayer();
  // A topic replaces the presentation that plays: it is stopped (pending), then the topic's
  // file plays from its first narration.
  OvTest::StartLongPresentation(TheCore(), Home());
  PresentationFile topic;
  topic.narrations.push_back(
      OvTest::TestNarration("delete mode", 5, OvTest::NarrationFrames().Frame(5.0)));
  const std::filesystem::path path = Home() / "Delete Mode.ovp";
  OvTest::WritePresentation(path, topic);
  // Recording starts after the long presentation was started, so the list holds just the calls
  // made by the topic action.
  OvTest::PresentationCalls calls(presentations);
  Send("help_menu_action", 1, path.string());
  EXPECT_EQ(calls.calls, std::vector<std::string>({"stop", "play", "overview"}));
  EXPECT_EQ(presentations.GetState(), PresentationManager::Playing);
  EXPECT_EQ(presentations.GetCurrentPresentationFilePath(), path.string());
  // The topic starts at once: no play is left waiting, although another presentation was running
  // when it was chosen.
  EXPECT_FALSE(presentations.GetIsPendingPlay());
  EXPECT_EQ(narration.GetState(), NarrationPlayer::Playing);
  EXPECT_EQ(narration.GetPlayingNarrationName(), "delete mode");
  // Both players are stopped so that nothing is still playing when the core is torn down.
  narration.StopPlaying();
  presentations.StopPlaying();

  OvTest::LogCapture log;
  Send("no_such_help_action", 1);
  EXPECT_TRUE(log.Contains("W: Unknown event: no_such_help_action")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/menustates/helpmenustate\nline:74")) << log.Text();
}

TEST_F(HelpMenuTest, ExitPopsAndCloseOnlyHidesTheView) {
  // Shown first, so that finding the view hidden afterwards proves the action did it. The state
  // count stays at 2, the base and the help menu.
  Display().SetViewVisible(0, true);
  Send("close_menu", 1);
  EXPECT_FALSE(Display().IsViewVisible(0));
  EXPECT_EQ(Menus().GetStateCount(), 2u);
  testing::internal::CaptureStdout();
  Send("help_exit", 1);
  testing::internal::GetCapturedStdout();
  // With braces this is a list of one element with the value 0, the type of the empty base, and
  // not an empty vector.
  EXPECT_EQ(Menus().GetStateTypes(), std::vector<uint8_t>{0});
}

TEST_F(HelpMenuTest, OnlineTutorialsAskFirstAndOpenTheConfiguredAddress) {
  Menus().LoadToolLayouts(&Events());
  std::vector<std::string> opened;
  // A browser that does not start: no heads-up message follows (that needs a GL context).
  Platform::SetWebPageOpener([&](const std::string& url) {
    opened.push_back(url);
    return false;
  });
  // Option 1 declines and option 2 asks for the page. Only the last case has both the consent and
  // a web address, so it alone reaches the opener; the two refused addresses leave a warning
  // instead.
  struct Case {
    std::string url;
    const char* option;
    std::vector<std::string> opened;
    const char* logged;
  } cases[] = {
      {"https://example.org/tutorials", "promptOption1", {}, nullptr},
      {"", "promptOption2", {}, "W: No online tutorials address set"},
      {"file:///etc/passwd", "promptOption2", {}, "W: Not a web address"},
      {"https://example.org/tutorials",
       "promptOption2",
       {"https://example.org/tutorials"},
       nullptr},
  };
  for (const Case& c : cases) {
    // The opener appends to one vector shared by the cases, so each case has to start with it
    // empty.
    opened.clear();
    ConfigManager::SetStringVariable("onlineTutorialsUrl", c.url);
    // The prompt appears even when the address is unusable, because the address is checked only
    // after the answer.
    Send("online_tutorials", 1);
    ASSERT_TRUE(Display().IsViewVisible(7));
    // The question has two answers, so the prompt's third button must be hidden.
    EXPECT_FALSE(
        Menus().GetPanel(MenuStateMachine::kPrompt)->FindElement("Option3Button")->m_visible);
    OvTest::LogCapture log;
    Send(c.option, 0x80);
    EXPECT_FALSE(Display().IsViewVisible(7));
    EXPECT_TRUE(opened.empty()) << "the answer runs in a later frame";
    // Runs the queued answer, and with it the address check and the opener.
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(opened, c.opened) << c.url;
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
  }
  EXPECT_EQ(TheCore().GetHUD()->GetLastMessage().text, "");
}
