/*
 * Turns pointer moves and button events into hover, press and action events for the three widgets.
 * A pointer event sets the hover flag of its pointer, and the button handlers act only when that
 * flag is set, so a press counts only after a move over the widget. Registering stores the manager
 * and mask that later emits use. Cloning copies state and the manager pointer but subscribes
 * nothing, so a clone has to be registered itself before it receives events.
 */
#include "qfframework/qfgui/button.h"

namespace GUIWidget {

QF::BasicEvents::GUIAction MakeAction(const std::string& action, const std::string& argument,
                                      float value, float value2, bool inProgress, int32_t pointer) {
  QF::BasicEvents::GUIAction event;
  event.action = action;
  event.argument = argument;
  event.value = value;
  event.value2 = value2;
  event.inProgress = inProgress;
  event.pointer = pointer;
  return event;
}

}  // namespace GUIWidget

using GUIWidget::MakeAction;
using GUIWidget::ValidPointer;

// ---- Button -------------------------------------------------------------------------------

void Button::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  // The children subscribe before the widget does; RadioButton relies on the same order to see its
  // items already updated.
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent>(this, manager, mask);
  m_eventMask = mask;
  m_registeredManager = manager;
}

void Button::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  // Unsubscribe returns at once on a null manager, so this also works on a widget that was never
  // registered.
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent>(this, m_registeredManager);
}

void Button::SetEnabled(bool enabled) {
  GUIElement::SetEnabled(enabled);
  m_enabled = enabled;
}

std::unique_ptr<GUIElement> Button::CloneSelf() const {
  auto copy = std::make_unique<Button>();
  CopyBaseTo(*copy);
  copy->m_enabled = m_enabled;
  copy->m_action = m_action;
  copy->m_argument = m_argument;
  copy->m_registeredManager = m_registeredManager;
  return copy;
}

void Button::OnPointer(const GUIPointerEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int i = event.pointer;
  // Being disabled counts as not being over, so a hovered button that gets disabled reports
  // leaving on the next pointer event.
  const bool over = m_enabled && IsPointOver(glm::vec2(event.x, event.y));
  // Emits on a change only: the first move onto the button sends entered = true, further moves
  // over it send nothing, and the move off sends entered = false.
  if (over != m_hovered[i] && m_registeredManager)
    m_registeredManager->Emit(GUIHoverEvent{m_argument, i, over}, m_eventMask);
  m_hovered[i] = over;
}

void Button::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int i = event.pointer;
  // A button event from a pointer that is not over the button drops the pending press, so
  // pressing, sliding off and releasing is no click.
  if (!(m_hovered[i] && m_enabled)) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    if (m_registeredManager)
      m_registeredManager->Emit(GUIPressEvent{m_action, m_argument, i}, m_eventMask);
    return;
  }
  // The press has already sent GUIPressEvent; the release completes the click and sends the
  // GUIAction.
  if (m_pressed && m_registeredManager)
    m_registeredManager->Emit(MakeAction(m_action, m_argument, 0, 0, true, i), m_eventMask);
  m_pressed = false;
}

// ---- Draggable ----------------------------------------------------------------------------

void Draggable::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent>(this, manager, mask);
  m_eventMask = mask;
  m_registeredManager = manager;
}

void Draggable::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent>(this, m_registeredManager);
}

void Draggable::Layout(const GUIScreenInfo& screen, float dt, bool) {
  // The base sets m_center from the constraints, so the drag position has to be written after it
  // or the element would jump back on each layout.
  GUIElement::Layout(screen, dt, false);
  m_center = m_dragPosition;
}

void Draggable::SetEnabled(bool enabled) {
  GUIElement::SetEnabled(enabled);
  m_enabled = enabled;
}

std::unique_ptr<GUIElement> Draggable::CloneSelf() const {
  auto copy = std::make_unique<Draggable>();
  CopyBaseTo(*copy);
  copy->m_enabled = m_enabled;
  copy->m_dragging = m_dragging;
  copy->m_action = m_action;
  copy->m_argument = m_argument;
  copy->m_dragPosition = m_dragPosition;
  copy->m_lastPointer = m_lastPointer;
  copy->m_registeredManager = m_registeredManager;
  return copy;
}

void Draggable::OnPointer(const GUIPointerEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int i = event.pointer;
  // Disabling clears the hover but leaves m_dragging and the position as they are.
  if (!m_enabled) {
    m_hovered[i] = false;
    return;
  }
  m_lastPointer = glm::vec2(event.x, event.y);
  // Tests against the drag position, not m_center, which lags until the next Layout. With a half
  // width of 10 at x = 0, a move to x = 4 while dragging puts the element at 4; a jump to x = 20
  // is then 16 away, misses, and leaves it at 4. The drag goes on once a pointer is over it again.
  if (IsPointOver(m_lastPointer, m_dragPosition)) {
    m_hovered[i] = true;
    if (m_dragging) m_dragPosition = m_lastPointer;
  } else {
    m_hovered[i] = false;
  }
}

void Draggable::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int i = event.pointer;
  // An event already marked handled is refused, so of several overlapping draggables only the
  // first to receive the press starts a drag.
  if (!(m_hovered[i] && m_enabled && !event.handled)) {
    // A release away does not end the drag; the owner ends it.
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    m_dragging = true;
    // The flag is written through a const reference, which marks the shared event object for the
    // receivers that come later.
    event.handled = true;
    return;
  }
  if (m_pressed && m_registeredManager)
    m_registeredManager->Emit(MakeAction(m_action, "", 0, 0, true, i), m_eventMask);
  m_pressed = false;
  m_dragging = false;
}

// ---- DraggableWindow ----------------------------------------------------------------------

void DraggableWindow::RegisterEvents(QF::EventManager* manager, uint64_t mask) {
  GUIElement::RegisterEvents(manager, mask);
  GUIWidget::Subscribe<GUIPointerEvent, GUIButtonEvent>(this, manager, mask);
  m_eventMask = mask;
  m_registeredManager = manager;
}

void DraggableWindow::UnregisterEvents() {
  GUIElement::UnregisterEvents();
  GUIWidget::Unsubscribe<GUIPointerEvent, GUIButtonEvent>(this, m_registeredManager);
}

void DraggableWindow::SetEnabled(bool enabled) {
  GUIElement::SetEnabled(enabled);
  m_enabled = enabled;
}

std::unique_ptr<GUIElement> DraggableWindow::CloneSelf() const {
  auto copy = std::make_unique<DraggableWindow>();
  CopyBaseTo(*copy);
  copy->m_enabled = m_enabled;
  copy->m_dragging[0] = m_dragging[0];
  copy->m_dragging[1] = m_dragging[1];
  copy->m_action = m_action;
  copy->m_argument = m_argument;
  copy->m_registeredManager = m_registeredManager;
  for (int i = 0; i < 2; ++i) {
    copy->m_lastPointerX[i] = m_lastPointerX[i];
    copy->m_lastPointerY[i] = m_lastPointerY[i];
  }
  return copy;
}

void DraggableWindow::OnPointer(const GUIPointerEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int i = event.pointer;
  if (!m_enabled) {
    m_hovered[i] = false;
    return;
  }
  if (IsPointOver(glm::vec2(event.x, event.y))) {
    // Stored only while the pointer is over the window, since both ways of ending a drag report
    // this position. After a move to (1, 2) and one outside at (9, 9), the final event carries (1,
    // 2).
    m_lastPointerX[i] = event.x;
    m_lastPointerY[i] = event.y;
    m_hovered[i] = true;
    if (m_dragging[i] && m_registeredManager)
      m_registeredManager->Emit(MakeAction(m_action, m_argument, event.x, event.y, true, i),
                                m_eventMask);
    return;
  }
  if (m_dragging[i]) {
    // The drag ends at the last position over the window.
    m_dragging[i] = false;
    if (m_registeredManager)
      m_registeredManager->Emit(
          MakeAction(m_action, m_argument, m_lastPointerX[i], m_lastPointerY[i], false, i),
          m_eventMask);
  }
  m_hovered[i] = false;
}

void DraggableWindow::OnButton(const GUIButtonEvent& event) {
  if (!ValidPointer(event.pointer)) return;
  const int i = event.pointer;
  if (!(m_hovered[i] && m_enabled)) {
    m_pressed = false;
    return;
  }
  if (event.pressed) {
    m_pressed = true;
    m_dragging[i] = true;
    // Set here but not tested: a window takes a press even when another receiver has handled it,
    // while a Draggable called later will ignore it.
    event.handled = true;
    return;
  }
  // inProgress false marks the end of the drag; the moves during it were sent with true.
  if (m_pressed && m_registeredManager)
    m_registeredManager->Emit(
        MakeAction(m_action, m_argument, m_lastPointerX[i], m_lastPointerY[i], false, i),
        m_eventMask);
  m_pressed = false;
  m_dragging[i] = false;
}
