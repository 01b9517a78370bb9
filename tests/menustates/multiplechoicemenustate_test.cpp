// The multiple-choice menu: the items of a question before the first layout, the letters,
// the answer handed to the callback, and answers without a callback.
#include "menustates/multiplechoicemenustate/multiplechoicemenustate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "support/logcapture.h"

namespace {

class MultipleChoiceTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    m_menu = Menus().PushState<MultipleChoiceMenuState>();
    testing::internal::GetCapturedStdout();
  }
  ScrollWindow* List() {
    return static_cast<ScrollWindow*>(m_menu->GetRoot()->FindElement("ScrollList"));
  }
  MultipleChoiceMenuState* m_menu = nullptr;
};

float TopOf(const GUIElement* item) {
  for (const LayoutConstraint& c : item->GetLayoutConstraints())
    if (c.kind == LayoutConstraint::Top) return c.value;
  return -1.0f;
}

}  // namespace

TEST_F(MultipleChoiceTest, ThreeAnswersMakeFourItems85PointsApart) {
  m_menu->SetQuestion({"Red", "Green", "Blue"}, "Which colour?");
  ScrollWindow* list = List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetChildCount(), 4u);
  const float tops[] = {0.0f, 85.0f, 170.0f, 255.0f};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(TopOf(list->GetChild(i)), tops[i]) << i;
  EXPECT_EQ(list->GetInternalLength(), 340.0f);
  EXPECT_EQ(list->m_snapSize, 85.0f);
  EXPECT_NE(list->GetChild(0)->FindElement("QuestionItem"), nullptr);
  auto* second = dynamic_cast<Button*>(list->GetChild(2)->FindElement("MultipleChoiceItem"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetArgument(), "Green");
}

TEST_F(MultipleChoiceTest, ThumbnailsCarryTheLetters) {
  m_menu->SetQuestion({"a", "b", "c", "d", "e"}, "?");
  ScrollWindow* list = List();
  ASSERT_EQ(list->GetChildCount(), 6u);
  const char* letters[] = {"<b>A</b>", "<b>B</b>", "<b>C</b>", "<b>D</b>", "<b>E</b>"};
  for (size_t i = 0; i < 5; ++i) {
    auto* thumbnail = dynamic_cast<Label*>(list->GetChild(i + 1)->FindElement("ThumbnailText"));
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->GetText(), letters[i]);
  }
}

TEST_F(MultipleChoiceTest, TheCallbackGetsTheExactAnswer) {
  std::vector<std::string> answers;
  // No callback yet: the answer is dropped.
  Send("multiple_choice_action", 1, "  Mixed Case answer ");
  m_menu->SetAnswerCallback([&](std::string answer) { answers.push_back(answer); });
  Send("multiple_choice_action", 1, "  Mixed Case answer ");
  EXPECT_EQ(answers, std::vector<std::string>{"  Mixed Case answer "});

  OvTest::LogCapture log;
  Send("other_action", 1);
  EXPECT_TRUE(log.Contains("W: Unknown event: other_action")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/menustates/multiplechoicemenustate\nline:60"));
  EXPECT_EQ(m_menu->GetType(), 0);
}
