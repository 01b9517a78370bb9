// ConfirmationPrompt: the in-world prompt a tool fills and shows: a title, a text, up to three
// labelled options with their callbacks, an icon and a secondary icon. `Show` puts it up on
// the menu manager's prompt panel (nothing while it is up); an answer hides it, runs the
// chosen callback on the frame thread in a later update, and then clears the prompt.
// Drawing it as a panel of its own comes with the in-world displays.
// Thread safety: the frame thread.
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

  void SetTexts(const std::string& text, const std::string& title) {
    m_text = text;
    m_title = title;
  }
  void SetOption1Label(const std::string& label) { m_labels[0] = label; }
  void SetOption2Label(const std::string& label) { m_labels[1] = label; }
  void SetOption3Label(const std::string& label) { m_labels[2] = label; }
  void SetOption1Callback(std::function<void()> callback) { m_callbacks[0] = std::move(callback); }
  void SetOption2Callback(std::function<void()> callback) { m_callbacks[1] = std::move(callback); }
  void SetOption3Callback(std::function<void()> callback) { m_callbacks[2] = std::move(callback); }
  void SetIcon(std::shared_ptr<QF::Texture> icon) { m_icon = std::move(icon); }
  void SetSecondaryIcon(std::shared_ptr<QF::Texture> icon) { m_secondaryIcon = std::move(icon); }

  // Puts the prompt up; nothing while it is shown or when the panel is taken.
  void Show();
  bool IsShown() const { return m_shown; }
  // False takes the prompt down without an answer.
  void SetShown(bool shown) { m_shown = shown; }
  // Forgets texts, labels, callbacks and icons.
  void Clear();

  const std::string& GetTitle() const { return m_title; }
  const std::string& GetText() const { return m_text; }
  const std::array<std::string, 3>& GetLabels() const { return m_labels; }
  const std::shared_ptr<QF::Texture>& GetIcon() const { return m_icon; }
  // Answers option `index` (0-2) as the panel does.
  void Answer(size_t index);

 private:
  Core* m_core;
  std::string m_title;
  std::string m_text;
  std::array<std::string, 3> m_labels;
  std::array<std::function<void()>, 3> m_callbacks;
  std::shared_ptr<QF::Texture> m_icon;
  std::shared_ptr<QF::Texture> m_secondaryIcon;
  bool m_shown = false;
};
