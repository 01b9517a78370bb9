/*
 * Builds a lettered list of answers under a question and passes the chosen answer's text to a
 * callback. Enter loads the tree that SetQuestion searches, so it has to run first. SetQuestion
 * clones the templates into evenly spaced items, and Update fills in the wrapped texts and
 * restacks the items once the list has a new, non-zero size. A click comes back as an action whose
 * argument is the answer, found through the m_actions table.
 */
#include "menustates/multiplechoicemenustate/multiplechoicemenustate.h"

#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qftextengine/textengine.h"

namespace {
constexpr const char* kMultipleChoiceLayout = "MultipleChoiceMenu.xml";
constexpr const char* kAnswerLayout = "MultipleChoiceItemTemplate.xml";
constexpr const char* kQuestionLayout = "MultipleChoiceQuestionItemTemplate.xml";

void PlaceItem(GUIElement& item, float top) {
  item.ClearLayoutConstraints();
  item.AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs, 0.0f);
  item.AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, top);
  item.AddLayoutConstraint(LayoutConstraint::Right, LayoutConstraint::Abs, 0.0f);
}

// Stepping 3 characters on skips the tag just found. "a<n>b<n>c" gives 2, meaning three lines of
// text.
size_t CountBreaks(const std::string& text) {
  size_t count = 0;
  for (size_t at = text.find("<n>"); at != std::string::npos; at = text.find("<n>", at + 3))
    ++count;
  return count;
}
}  // namespace

glm::vec2 MultipleChoiceMenuState::s_lastSize{0.0f};

MultipleChoiceMenuState::MultipleChoiceMenuState(MenuStateMachine* machine)
    : MenuState(machine),
      m_answerTemplate(GUILoader::GetInstance().LoadDOC(kAnswerLayout)),
      m_questionTemplate(GUILoader::GetInstance().LoadDOC(kQuestionLayout)) {}

MultipleChoiceMenuState::~MultipleChoiceMenuState() = default;

void MultipleChoiceMenuState::Enter() {
  if (QF::EventManager* events = GetEventManager())
    events->Subscribe<QF::BasicEvents::GUIAction>(this, kEveryGroup);
  m_root = GUILoader::GetInstance().LoadDOC(kMultipleChoiceLayout);
  m_actions["multiple_choice_action"] = [this](const QF::BasicEvents::GUIAction& action) {
    // Without a callback nobody asked yet: the answer goes nowhere.
    if (m_callback) m_callback(std::string(action.argument));
  };
}

void MultipleChoiceMenuState::SetQuestion(std::vector<std::string> answers, std::string question) {
  m_answers = std::move(answers);
  m_question = std::move(question);
  auto* list =
      MenuElements::FindAs<ScrollWindow>(m_root.get(), "ScrollList", kMultipleChoiceLayout);
  if (!list) return;
  list->DeleteChildren();
  if (m_questionTemplate) {
    std::unique_ptr<GUIElement> item = m_questionTemplate->Clone();
    PlaceItem(*item, 0.0f);
    list->AddChild(std::move(item));
  }
  if (m_answerTemplate) {
    for (size_t i = 0; i < m_answers.size(); ++i) {
      std::unique_ptr<GUIElement> item = m_answerTemplate->Clone();
      // The + 1 leaves the first slot to the question: answer 0 starts at 85 points, answer 2 at
      // 255.
      PlaceItem(*item, kItemPitch * float(i + 1));
      // The argument holds the answer as it was given. Update wraps only the label's text, so the
      // callback's text never contains inserted breaks.
      MenuElements::SetArgument(MenuElements::Find(item.get(), "MultipleChoiceItem", kAnswerLayout),
                                m_answers[i]);
      // The letters repeat after 26 answers: index 25 is Z, index 26 is A again.
      MenuElements::SetText(MenuElements::Find(item.get(), "ThumbnailText", kAnswerLayout),
                            "<b>" + std::string(1, char('A' + i % 26)) + "</b>");
      list->AddChild(std::move(item));
    }
  }
  list->SetInternalLength(kItemPitch * float(m_answers.size() + 1));
  list->SetSnapSize(kItemPitch);
  if (QF::EventManager* events = GetEventManager()) m_root->RegisterEvents(events, 1);
}

void MultipleChoiceMenuState::Update(float) {
  auto* list =
      MenuElements::FindAs<ScrollWindow>(m_root.get(), "ScrollList", kMultipleChoiceLayout);
  if (!list) return;
  const glm::vec2 size = list->m_halfSize * 2.0f;
  // A new menu's first frame has size zero, which differs from the size an earlier menu left
  // behind and is stored. The first sized frame then differs from zero and gets the full layout.
  if (size == s_lastSize) return;
  s_lastSize = size;
  // A list not laid out yet has no width to wrap to (the text engine refuses and reports
  // it); remembering its zero size is enough for the next, sized frame to lay it out.
  if (size.x <= 0.0f || size.y <= 0.0f) return;
  TextEngine& text = TextEngine::GetInstance();
  // At 72 DPI one pixel is one point, so the width in points below can serve as the wrap width.
  text.SetDPI(72, 72);
  const int32_t style = text.GetFontStyleIndex("Medium");
  float offset = 10.0f;
  size_t index = 0;
  const size_t children = list->GetChildCount();
  for (const std::unique_ptr<GUIElement>& child : list->GetChildren()) {
    const bool question = index == 0;
    const char* layout = question ? kQuestionLayout : kAnswerLayout;
    // Children are matched to texts by position: child 0 is the question, child k is answer k - 1.
    // The range check keeps an extra child from reading past m_answers.
    const std::string& content =
        question ? m_question : (index - 1 < m_answers.size() ? m_answers[index - 1] : m_question);
    GUIElement* item =
        MenuElements::Find(child.get(), question ? "QuestionItem" : "MultipleChoiceItem", layout);
    auto* label = MenuElements::FindAs<Label>(child.get(),
                                              question ? "QuestionLabel" : "ButtonLabel", layout);
    GUIElement* gray = MenuElements::Find(child.get(), "Gray", layout);
    const float wrapWidth = (gray ? gray->GetWidthInPoints() : 0.0f) - (question ? 0.0f : 50.0f);
    const std::string wrapped = text.GetWordWrappedString(content, int32_t(wrapWidth), style);
    if (label) label->SetTextAndStyle(wrapped, style);
    // Two breaks mean three lines and 125 points.
    const float height = 65.0f + 30.0f * float(CountBreaks(wrapped));
    for (GUIElement* element :
         {item, gray,
          question ? nullptr : MenuElements::Find(child.get(), "ThumbnailContainer", layout)})
      if (element)
        element->SetLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Pt, height);
    // Each item starts where the previous one ended plus the gap. A one-line question (65 points)
    // sits at 10, the first answer at 95, and if that has one break (95 points) the next item sits
    // at 210.
    child->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, offset);
    offset += height + 20.0f;
    // Set on every pass, but the last pass decides: the length covers all items and the snap size
    // is their average step. Two children ending at offset 210 give a snap size of 105. The
    // division is never by zero, as the loop runs only when there are children.
    list->SetInternalLength(offset);
    list->SetSnapSize(offset / float(children));
    ++index;
  }
}

void MultipleChoiceMenuState::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const auto found = m_actions.find(action.action);
  if (found == m_actions.end()) {
    PrintFunc(1, "Unknown event: %s", action.action.c_str());
    PrintFuncNoLevel("File:%s\nline:%d\n", "sources/menustates/multiplechoicemenustate", 60);
    return;
  }
  // The handler is called from within m_actions, so it must not remove its own entry.
  found->second(action);
}
