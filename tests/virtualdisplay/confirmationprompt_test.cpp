// The shared question box over a full Core and the shipped prompt layout: shown once, the
// answer that resets it (keeping the title), two or three buttons, and a refused Show that
// does not block the next one.
#include "virtualdisplay/confirmationprompt.h"

#include <gtest/gtest.h>

#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "taskmanager/taskmanager.h"

namespace {

class ConfirmationPromptTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    Menus().LoadToolLayouts(&Events());
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    testing::internal::GetCapturedStdout();
  }
  ConfirmationPrompt& Prompt() { return *TheCore().GetConfirmationPrompt(); }
  bool ButtonShown(const char* name) {
    return Menus().GetPanel(MenuStateMachine::kPrompt)->FindElement(name)->m_visible;
  }
  // Presses option `n` (1-3) as the prompt's button does and runs the posted action.
  void Press(int n) {
    Send("promptOption" + std::to_string(n), VirtualDisplay::GetMask(7));
    TaskManager::GetInstance()->Update();
  }
  void Fill(bool third) {
    Prompt().SetText("Indicate what to do.", "Save the results?");
    Prompt().SetOption1Label("Cancel");
    Prompt().SetOption2Label("Save");
    Prompt().SetOption3Label("Later");
    Prompt().SetOption1Callback([this] { m_log += "1"; });
    Prompt().SetOption2Callback([this] { m_log += "2"; });
    if (third) Prompt().SetOption3Callback(nullptr);
  }
  std::string m_log;
};

TEST_F(ConfirmationPromptTest, AnAnswerRunsItsActionAndResetsAllButTheTitle) {
  Fill(true);
  Prompt().Show();
  Prompt().Show();
  EXPECT_TRUE(Prompt().IsShown());
  EXPECT_TRUE(Display().IsViewVisible(7));
  EXPECT_TRUE(ButtonShown("Option3Button")) << "an empty function is still an action";
  Press(2);
  EXPECT_EQ(m_log, "2");
  EXPECT_FALSE(Prompt().IsShown());
  EXPECT_FALSE(Display().IsViewVisible(7));
  for (size_t k = 0; k < 3; ++k) EXPECT_FALSE(Prompt().HasAction(k)) << k;
  EXPECT_EQ(Prompt().GetLabels(), (std::array<std::string, 3>{}));
  EXPECT_EQ(Prompt().GetMessage(), "");
  EXPECT_EQ(Prompt().GetTitle(), "Save the results?");
  // The action is gone from the prompt.
  Prompt().Answer(1);
  EXPECT_EQ(m_log, "2");
}

TEST_F(ConfirmationPromptTest, NoThirdActionGivesTwoButtons) {
  Fill(false);
  Prompt().Show();
  ASSERT_TRUE(Prompt().IsShown());
  EXPECT_TRUE(ButtonShown("Option2Button"));
  EXPECT_FALSE(ButtonShown("Option3Button"));
  // Withdrawn by the tool: the view goes with it.
  Prompt().SetShown(false);
  EXPECT_FALSE(Display().IsViewVisible(7));
}

TEST_F(ConfirmationPromptTest, RefusedShowCanBeShownLater) {
  ASSERT_TRUE(Menus().ShowNotification("Saved", 5.0f));
  Fill(false);
  Prompt().Show();
  EXPECT_FALSE(Prompt().IsShown()) << "the notification holds view 7";
  Display().SetViewVisible(7, false);
  Prompt().Show();
  EXPECT_TRUE(Prompt().IsShown());
  Press(1);
  EXPECT_EQ(m_log, "1");
}

}  // namespace
