#include "virtualdisplay/confirmationprompt.h"

#include "core.h"
#include "menustates/menustatemachine.h"
#include "virtualdisplay/virtualdisplay.h"

void ConfirmationPrompt::Wrap(size_t index, std::function<void()> callback) {
  m_actions[index] = [callback = std::move(callback), prompt = this] {
    // The reset empties the slot this action may be stored in: keep what is needed on the
    // stack first.
    const std::function<void()> run = callback;
    ConfirmationPrompt* const self = prompt;
    if (run) run();
    self->Reset();
  };
}

void ConfirmationPrompt::Reset() {
  m_shown = false;
  m_actions = {};
  m_icon.reset();
  m_message.clear();
  m_labels = {};
}

void ConfirmationPrompt::SetShown(bool shown) {
  m_shown = shown;
  if (VirtualDisplay* display = m_core ? m_core->GetVirtualDisplay() : nullptr)
    display->SetViewVisible(7, shown);
}

void ConfirmationPrompt::Answer(size_t index) {
  if (index >= m_actions.size() || !m_actions[index]) return;
  const std::function<void()> action = m_actions[index];
  action();
}

void ConfirmationPrompt::Show(int) {
  if (m_shown) return;
  MenuStateMachine* menus = m_core ? m_core->GetMenuStateMachine() : nullptr;
  if (!menus) return;
  // Shown only once the menus took it: a refused prompt would otherwise block every later
  // Show until someone reset it.
  m_shown = menus->ShowPrompt(m_message, m_title, m_labels[0], m_labels[1], m_labels[2],
                              m_actions[0], m_actions[1], m_actions[2], m_icon);
}
