// MultipleChoiceMenuState: one question of a learning module with its answers, lettered A, B,
// C and so on; the answer the user picks goes to the answer callback as its exact text. It
// has no navigation of its own: the exercise pushes it, installs the callback, sets the
// question and pops it. Its type is the base's 0.
//
// The list ("ScrollList" of "MultipleChoiceMenu.xml") holds the question item first, then one
// item per answer, 85 points apart until the list is laid out; every change of the list's
// size wraps the texts again and stacks the items by their height (65 points plus 30 per
// extra line, 20 points apart). The last size is shared by every instance of the menu; a
// list that has no size yet (a new menu's first frame) is only remembered, not wrapped.
// An answer that arrives while no callback is installed is ignored.
// Ownership: the machine owns the state; the state owns its tree and the two templates.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class MultipleChoiceMenuState : public MenuState,
                                public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  static constexpr float kItemPitch = 85.0f;

  // Loads the answer and question templates.
  explicit MultipleChoiceMenuState(MenuStateMachine* machine);
  ~MultipleChoiceMenuState() override;

  void Enter() override;
  void Update(float seconds) override;
  bool HasMenuPanel() const override { return true; }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;

  void SetAnswerCallback(std::function<void(std::string)> callback) {
    m_callback = std::move(callback);
  }
  // Stores the question and answers and builds the list.
  void SetQuestion(std::vector<std::string> answers, std::string question);
  const std::vector<std::string>& GetAnswers() const { return m_answers; }
  // The list's size at the last re-layout, shared by every instance.
  static glm::vec2 GetLastListSize() { return s_lastSize; }
  static void SetLastListSize(const glm::vec2& size) { s_lastSize = size; }

 private:
  std::unique_ptr<GUIElement> m_answerTemplate;
  std::unique_ptr<GUIElement> m_questionTemplate;
  std::map<std::string, std::function<void(const QF::BasicEvents::GUIAction&)>> m_actions;
  std::vector<std::string> m_answers;
  std::string m_question;
  std::function<void(std::string)> m_callback;
  static glm::vec2 s_lastSize;
};
