// The application's input handlers: every event goes to the event manager's channel of its
// type, where the receivers (input actions, camera controllers, menus, tools) take it.
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "ovapplication.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfprofiler.h"
#include "qfframework/qfvr/vrselector.h"

namespace {

// The global hot key of the profiler window (Alt+P).
constexpr int kProfilerHotKey = 100;

template <typename T>
void Dispatch(Core* core, const T& event) {
  if (core && core->GetEventManager())
    core->GetEventManager()->Emit(event, QF::BasicEvents::kAllReceivers);
}

}  // namespace

void ovApplication::OnKeyPressed(const QF::BasicEvents::OnKeyEvent& event) {
  Dispatch(m_core, event);
}

void ovApplication::OnCharEvent(const QF::BasicEvents::OnCharEvent& event) {
  Dispatch(m_core, event);
}

void ovApplication::OnMouseMove(const QF::BasicEvents::OnMouseMoveEvent& event) {
  Dispatch(m_core, event);
}

void ovApplication::OnMousePressed(const QF::BasicEvents::OnMouseButtonEvent& event) {
  Dispatch(m_core, event);
}

void ovApplication::OnScrollEvent(const QF::BasicEvents::OnScrollEvent& event) {
  Dispatch(m_core, event);
}

void ovApplication::OnJoystickMove(const QF::BasicEvents::OnJoystickMoveEvent& event) {
  Dispatch(m_core, event);
}

void ovApplication::OnHotKey(int id) {
  if (id == kProfilerHotKey) Profiler::GetInstance().OpenWindow();
}

void ovApplication::OnShow() {
  if (!m_core || !m_core->GetEventManager()) return;
  VRSelector* selector = m_core->GetVRSelector();
  if (selector && !selector->ShouldUseVirtualDisplay() && m_core->GetProject())
    m_core->GetKeyFrameManager()->SetPlayIntroSequence(true);
}
