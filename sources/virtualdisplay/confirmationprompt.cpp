#include "virtualdisplay/confirmationprompt.h"

#include "core.h"
#include "menustates/menustatemachine.h"

void ConfirmationPrompt::Clear() {
  m_title.clear();
  m_text.clear();
  m_labels = {};
  m_callbacks = {};
  m_icon.reset();
  m_secondaryIcon.reset();
}

void ConfirmationPrompt::Answer(size_t index) {
  if (index >= m_callbacks.size()) return;
  m_shown = false;
  const std::function<void()> callback = m_callbacks[index];
  if (callback) callback();
  Clear();
}

void ConfirmationPrompt::Show() {
  if (m_shown) return;
  MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
  if (!menus) return;
  const auto answer = [this](size_t index) -> std::function<void()> {
    if (!m_callbacks[index])
      return index == 2 ? nullptr : std::function<void()>([this] {
        m_shown = false;
        Clear();
      });
    return [this, index] { Answer(index); };
  };
  m_shown = menus->ShowPrompt(m_text, m_title, m_labels[0], m_labels[1], m_labels[2], answer(0),
                              answer(1), answer(2), m_icon);
}
