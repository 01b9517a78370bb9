// Helpers of the widget tests: an event manager with a log of every GUI event the widgets
// emit, and pointer and button events.
#pragma once

#include <cfloat>
#include <string>
#include <vector>

#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/button.h"

namespace GUITest {

struct Recorder : QF::EventReceiver<QF::BasicEvents::GUIAction>,
                  QF::EventReceiver<GUIPressEvent>,
                  QF::EventReceiver<GUIHoverEvent> {
  explicit Recorder(QF::EventManager& events) {
    events.Subscribe<QF::BasicEvents::GUIAction>(this, ~uint64_t(0));
    events.Subscribe<GUIPressEvent>(this, ~uint64_t(0));
    events.Subscribe<GUIHoverEvent>(this, ~uint64_t(0));
  }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& e) override { actions.push_back(e); }
  void EventReceiver_OnEvent(const GUIPressEvent& e) override { presses.push_back(e); }
  void EventReceiver_OnEvent(const GUIHoverEvent& e) override { hovers.push_back(e); }
  std::vector<QF::BasicEvents::GUIAction> actions;
  std::vector<GUIPressEvent> presses;
  std::vector<GUIHoverEvent> hovers;
};

// Places an element at `centre` with half size `half`, clipped by the frame (-2..2).
inline void Place(GUIElement& e, glm::vec2 centre, glm::vec2 half) {
  e.m_center = centre;
  e.m_halfSize = half;
  e.m_clipRect = glm::vec4(-2, 2, 2, -2);
}

inline void Move(QF::EventManager& events, float x, float y, int pointer = 0) {
  events.Emit(GUIPointerEvent{x, y, pointer}, ~uint64_t(0));
}
inline void Leave(QF::EventManager& events, int pointer = 0) {
  Move(events, FLT_MAX, FLT_MAX, pointer);
}
inline void Press(QF::EventManager& events, int pointer = 0) {
  events.Emit(GUIButtonEvent{true, false, pointer}, ~uint64_t(0));
}
inline void Release(QF::EventManager& events, int pointer = 0) {
  events.Emit(GUIButtonEvent{false, false, pointer}, ~uint64_t(0));
}

}  // namespace GUITest
