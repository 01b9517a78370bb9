#include "menustates/menustatemachine.h"

#include "toolchain/toolchain.h"

MenuStateMachine::~MenuStateMachine() {
  while (!m_states.empty()) {
    m_states.back()->Exit();
    m_states.pop_back();
  }
}

void MenuStateMachine::PopState() {
  if (m_states.empty()) return;
  m_states.back()->Exit();
  m_states.pop_back();
  if (!m_states.empty()) m_states.back()->Resume();
}
