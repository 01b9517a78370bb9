// The simplest widgets of the in-world GUI: `Button` (hover, press, click), `Draggable` (an
// element that follows the pointer while held) and `DraggableWindow` (reports where the
// pointer drags it; its owner moves it). A plain element with a render proxy is the static
// element; one without is an invisible container.
//
// Each widget receives GUIPointerEvent and GUIButtonEvent from the event manager it
// registered with, under the mask given to `RegisterEvents`, and emits its events on that
// manager under `m_eventMask`. `m_enabled` gates all event handling. The `pressed` flag of
// the element is shared by both pointers, so a press with one pointer and a release with
// the other over the same button is a click.
//
// Ownership: as GUIElement; the receivers unsubscribe themselves when destroyed.
// Thread safety: the frame thread.
#pragma once

#include <string>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/guielement.h"

// A pointer button went down over a button.
struct GUIPressEvent {
  std::string action;
  std::string argument;
  int32_t pointer = 0;
};

// A pointer started (entered) or stopped being over a button; pointer 0 is the primary
// controller.
struct GUIHoverEvent {
  std::string argument;
  int32_t pointer = 0;
  bool entered = false;
};

class Button : public GUIElement,
               public QF::EventReceiver<GUIPointerEvent>,
               public QF::EventReceiver<GUIButtonEvent> {
 public:
  Button() = default;

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  void SetEnabled(bool enabled) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }

  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }
  const std::string& GetAction() const { return m_action; }
  const std::string& GetArgument() const { return m_argument; }
  bool IsEnabled() const { return m_enabled; }

  bool m_enabled = true;
  std::string m_action;
  std::string m_argument;
  QF::EventManager* m_registeredManager = nullptr;
};

class Draggable : public GUIElement,
                  public QF::EventReceiver<GUIPointerEvent>,
                  public QF::EventReceiver<GUIButtonEvent> {
 public:
  Draggable() = default;

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  // The element alone (children are not laid out); the centre is the drag position.
  void Layout(const GUIScreenInfo& screen, float dt, bool recursive) override;
  void SetEnabled(bool enabled) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }

  glm::vec2 GetPosition() const { return m_dragPosition; }
  bool IsDragging() const { return m_dragging; }
  void StopDragging() { m_dragging = false; }
  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }

  bool m_enabled = true;
  bool m_dragging = false;
  std::string m_action;
  std::string m_argument;
  glm::vec2 m_dragPosition{0.0f};
  glm::vec2 m_lastPointer{0.0f};
  QF::EventManager* m_registeredManager = nullptr;
};

class DraggableWindow : public GUIElement,
                        public QF::EventReceiver<GUIPointerEvent>,
                        public QF::EventReceiver<GUIButtonEvent> {
 public:
  DraggableWindow() = default;

  void RegisterEvents(QF::EventManager* manager, uint64_t mask) override;
  void UnregisterEvents() override;
  void SetEnabled(bool enabled) override;
  std::unique_ptr<GUIElement> CloneSelf() const override;

  void OnPointer(const GUIPointerEvent& event);
  void OnButton(const GUIButtonEvent& event);
  void EventReceiver_OnEvent(const GUIPointerEvent& event) override { OnPointer(event); }
  void EventReceiver_OnEvent(const GUIButtonEvent& event) override { OnButton(event); }

  void SetAction(const std::string& action) { m_action = action; }
  void SetArgument(const std::string& argument) { m_argument = argument; }

  bool m_enabled = true;
  bool m_dragging[2] = {false, false};
  std::string m_action;
  std::string m_argument;
  QF::EventManager* m_registeredManager = nullptr;
  float m_lastPointerX[2] = {0.0f, 0.0f};
  float m_lastPointerY[2] = {0.0f, 0.0f};
};

namespace GUIWidget {
// Subscribes the receivers of `widget` to the manager under `mask`, in the order given.
template <typename... Events, typename W>
void Subscribe(W* widget, QF::EventManager* manager, uint64_t mask) {
  (manager->Subscribe<Events>(static_cast<QF::EventReceiver<Events>*>(widget), mask), ...);
}
template <typename... Events, typename W>
void Unsubscribe(W* widget, QF::EventManager* manager) {
  if (!manager) return;
  (manager->Unsubscribe<Events>(static_cast<QF::EventReceiver<Events>*>(widget)), ...);
}
// Events name pointer 0 or 1; widgets ignore any other index.
inline bool ValidPointer(int32_t pointer) {
  return pointer == 0 || pointer == 1;
}
// A GUI action with the given fields (checked 0, pointer as given).
QF::BasicEvents::GUIAction MakeAction(const std::string& action, const std::string& argument,
                                      float value, float value2, bool inProgress, int32_t pointer);
}  // namespace GUIWidget
