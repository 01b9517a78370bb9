// The multiple-choice menu: the items of a question before the first layout, the heights and
// places after the list was sized, the letters, the answer handed to the callback, and
// answers without a callback.
#include "menustates/multiplechoicemenustate/multiplechoicemenustate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qftextengine/textengine.h"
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

float ConstraintOf(const GUIElement* item, int32_t kind) {
  if (!item) return -2.0f;
  for (const LayoutConstraint& c : item->GetLayoutConstraints())
    if (c.kind == kind) return c.unit == LayoutConstraint::Pt ? c.value : -3.0f;
  return -1.0f;
}
float TopOf(const GUIElement* item) {
  return ConstraintOf(item, LayoutConstraint::Top);
}
float HeightOf(GUIElement* item, const char* name) {
  return ConstraintOf(item->FindElement(name), LayoutConstraint::Height);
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

TEST_F(MultipleChoiceTest, AQuestionOfThreeLinesPushesTheAnswersDown) {
  // A first question sizes the list (the first frame lays the menu out, the second wraps the
  // texts to the width found) and tells how wide a question line is.
  Display().SetViewVisible(0, true);
  m_menu->SetQuestion({"a"}, "?");
  Menus().Update(0.01f);
  Menus().Update(0.01f);
  GUIElement* gray = List()->GetChild(0)->FindElement("Gray");
  ASSERT_NE(gray, nullptr);
  const float lineWidth = gray->GetWidthInPoints();
  ASSERT_GT(lineWidth, 100.0f);

  // Three words, each wider than half a line and narrower than one, wrap to three lines.
  TextEngine& text = TextEngine::GetInstance();
  const int32_t style = text.GetFontStyleIndex("Medium");
  std::string word = "m";
  while (text.MeasureString(word, glm::ivec4(255), style).x < 0.6f * lineWidth) word += "m";
  ASSERT_LT(text.MeasureString(word, glm::ivec4(255), style).x, 0.8f * lineWidth);
  const std::string question = word + " " + word + " " + word;

  // The exercise's next question comes in a new menu, whose list is sized afresh.
  testing::internal::CaptureStdout();
  Menus().PopState();
  m_menu = Menus().PushState<MultipleChoiceMenuState>();
  testing::internal::GetCapturedStdout();
  m_menu->SetQuestion({"Yes", "No"}, question);
  {
    // Its first frame, before the list has a size, wraps nothing (at no width the text
    // engine would refuse with an error) and leaves the items where the question put them.
    OvTest::LogCapture log;
    Menus().Update(0.01f);
    EXPECT_EQ(log.Text(), "");
    EXPECT_EQ(TopOf(List()->GetChild(1)), 85.0f);
    Menus().Update(0.01f);
    EXPECT_EQ(log.Text(), "");
  }

  ScrollWindow* list = List();
  ASSERT_EQ(list->GetChildCount(), 3u);
  GUIElement* first = list->GetChild(0);
  auto* label = dynamic_cast<Label*>(first->FindElement("QuestionLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetText(), word + "<n>" + word + "<n>" + word + " ");
  EXPECT_EQ(TopOf(first), 10.0f);
  EXPECT_EQ(HeightOf(first, "QuestionItem"), 125.0f);
  EXPECT_EQ(HeightOf(first, "Gray"), 125.0f);
  // Each answer holds one line: 65 points, 20 apart, the first right under the question.
  const float tops[] = {155.0f, 240.0f};
  for (size_t i = 0; i < 2; ++i) {
    GUIElement* answer = list->GetChild(i + 1);
    EXPECT_EQ(TopOf(answer), tops[i]) << i;
    for (const char* name : {"MultipleChoiceItem", "Gray", "ThumbnailContainer"})
      EXPECT_EQ(HeightOf(answer, name), 65.0f) << i << " " << name;
  }
  EXPECT_EQ(list->GetInternalLength(), 325.0f);
  EXPECT_FLOAT_EQ(list->m_snapSize, 325.0f / 3.0f);

  // A frame with the list's size unchanged wraps nothing again.
  label->SetText("kept");
  Menus().Update(0.01f);
  EXPECT_EQ(label->GetText(), "kept");
}
