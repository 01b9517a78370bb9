// ConfirmationPrompt: the one question box tools share ("Save the photo?"): a title, a
// message, two or three labelled answers with their actions and an optional icon. `Show`
// hands it to the menu-state machine, which lays it out in view 7 of the local virtual
// display; the pressed button hides the view and posts its action as a main-thread task, and
// every action, once set, ends by resetting the prompt.
//
// A `Show` the menus refuse (view 7 already holds a prompt or a notification) leaves the
// prompt not shown, so a later `Show` can still present it.
// Thread safety: the frame thread; actions run from the main-thread task list.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

class Core;
namespace QF {
class Texture;
}

class ConfirmationPrompt {
 public:
  explicit ConfirmationPrompt(Core* core) : m_core(core) {}
  ConfirmationPrompt(const ConfirmationPrompt&) = delete;
  ConfirmationPrompt& operator=(const ConfirmationPrompt&) = delete;

  void SetText(const std::string& message, const std::string& title) {
    m_message = message;
    m_title = title;
  }
  void SetOption1Label(const std::string& label) { m_labels[0] = label; }
  void SetOption2Label(const std::string& label) { m_labels[1] = label; }
  void SetOption3Label(const std::string& label) { m_labels[2] = label; }
  // Each stores an action that runs `callback` (when not empty) and then `Reset`. A prompt
  // without an option-3 action shows two buttons.
  void SetOption1Callback(std::function<void()> callback) { Wrap(0, std::move(callback)); }
  void SetOption2Callback(std::function<void()> callback) { Wrap(1, std::move(callback)); }
  void SetOption3Callback(std::function<void()> callback) { Wrap(2, std::move(callback)); }
  // A picture offered for the option just configured; buttons show no icons, so nothing is
  // kept.
  void SetOptionIcon(std::shared_ptr<QF::Texture>) {}
  // The picture beside the question; empty shows none.
  void SetIcon(std::shared_ptr<QF::Texture> icon) { m_icon = std::move(icon); }

  // Presents the prompt; nothing while it is shown. The argument has no effect.
  void Show(int = 0);
  bool IsShown() const { return m_shown; }
  // Shows or hides view 7 as it last was laid out; false withdraws the question.
  void SetShown(bool shown);
  // Not shown, no actions, no icon, empty message and labels; the title stays until the next
  // `SetText`.
  void Reset();

  const std::string& GetTitle() const { return m_title; }
  const std::string& GetMessage() const { return m_message; }
  const std::array<std::string, 3>& GetLabels() const { return m_labels; }
  const std::shared_ptr<QF::Texture>& GetIcon() const { return m_icon; }
  bool HasAction(size_t index) const { return index < m_actions.size() && m_actions[index]; }
  // Runs option `index` (0-2) as its button's main-thread task does; an unset one does
  // nothing.
  void Answer(size_t index);

 private:
  void Wrap(size_t index, std::function<void()> callback);

  Core* m_core;
  bool m_shown = false;
  std::array<std::function<void()>, 3> m_actions;
  std::shared_ptr<QF::Texture> m_icon;
  std::string m_message;
  std::string m_title;
  std::array<std::string, 3> m_labels;
};
