// The application's input handlers: a few built-in keys act on release; every event goes to
// the event manager's channel of its type, where the receivers (input actions, camera
// controllers, menus, tools) take it; and the pointer drives the monitor laser, whose ray
// works the virtual display like a controller.
#include <string>

#include "capture/capturemanager.h"
#include "capture/keyframecapturereceiver.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "inputmanager/inputmanager.h"
#include "capture/keyframecapturereceiver.h"
#include "capture/keyframevideo.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "monitorlaser.h"
#include "multiplayer/multiplayerclient.h"
#include "ovapplication.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfprofiler.h"
#include "qfframework/qfvr/vrselector.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int kRelease = 2;
constexpr int kPress = 1;

// These numbers are compared directly with the `key` of a key event, so they must stay in step
// with whatever fills that event in.
enum Key : int {
  kKeyR = 9,
  kKeyO = 14,
  kKeyV = 25,
  kBackspace = 29,
  kEscape = 38,
  kF6 = 49,
  kF7 = 50,
  kF8 = 51,
  kF9 = 52,
};

// The event is emitted under its static type `T`, so pass the concrete event type. Without a core
// or an event manager the event is dropped silently.
template <typename T>
void Dispatch(Core* core, const T& event) {
  if (core && core->GetEventManager())
    core->GetEventManager()->Emit(event, QF::BasicEvents::kAllReceivers);
}

// The monitor laser's ray against the virtual display, as controller 0.
VirtualDisplay::Intersection PointerHit(Core* core) {
  // The laser and the virtual display are used unchecked, so callers test both first. The menu
  // state machine may be null, which counts as no menus open.
  MonitorLaser* laser = core->GetMonitorLaser();
  MenuStateMachine* menus = core->GetMenuStateMachine();
  return core->GetVirtualDisplay()->GetIntersection(laser->GetRayOrigin(), laser->GetRayDirection(),
                                                    0, menus && menus->GetAreMenusOpen());
}

}  // namespace

void ovApplication::StartKeyFrameCapture() {
  m_core->GetKeyFrameManager()->SetAreKeyFramesActive(true);
  StartPersonsKeyFrameVideo(m_core);
}

// Built-in keys, on release only. True when the key was consumed (not dispatched).
bool ovApplication::HandleBuiltInKey(int key) {
  // The project, the client and the selector may each be null here, so each case checks what it
  // uses. Returning false lets the event go on to the receivers even when the key has already
  // acted.
  BaseProject* project = m_core->GetProject();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  VRSelector* selector = m_core->GetVRSelector();
  // With an active multiplayer client the spin goes to the client, and the project itself turns
  // only while that client is recording. Otherwise the project turns directly. The project is not
  // checked here, so F8 and F9 do that before calling.
  const auto spinZ = [&](bool spin) {
    if (client && client->IsActiveState()) {
      client->UpdateSpinData(spin);
      if (client->GetState() == MultiplayerClient::State::Recording) project->SetRotateZ(spin);
    } else {
      project->SetRotateZ(spin);
    }
  };
  switch (key) {
    case kBackspace:
      // The cast gives both list elements the same pointer type, which the braced list needs.
      // Either may be null and is then skipped.
      for (BaseProject* p : {project, static_cast<BaseProject*>(m_core->GetAttachedProject())})
        if (p) p->ResetPositionInRoom();
      m_core->GetKeyFrameManager()->ResetCameraTransformation();
      return false;
    case kEscape:
      if (selector && selector->GetFullscreen()) selector->SetFullscreen(false);
      return false;
    case kKeyV:
      if (selector) selector->SetIsHidden(!selector->GetIsHidden());
      return false;
    case kKeyO: {
      const bool on = !ConfigManager::GetBoolVariable("demoMode");
      // The setter saves the configuration and calls the change callback.
      ConfigManager::SetBoolVariable("demoMode", on);
      if (on && m_core->GetHUD())
        m_core->GetHUD()->ShowMessage_Scaled(
            "Demo mode activated. Press the O key on your keyboard to exit.", 3000, 0.0003f);
      return false;
    }
    case kF6:
    case kF7:
      // With no project to turn, the key is not consumed and the receivers get it.
      if (!project) return false;
      (key == kF6 ? project->SetRotateX(true) : project->SetRotateY(true));
      return true;
    case kF8:
      if (!project) return false;
      spinZ(true);
      return true;
    case kF9:
      if (!project) return false;
      // F6, F7 and F8 each start one axis and leave the others running, so this key stops all
      // three.
      project->SetRotateX(false);
      project->SetRotateY(false);
      spinZ(false);
      return true;
    case kKeyR:
      StartKeyFrameCapture();
      return true;
    default:
      return false;
  }
}

// A consumed key holds back only its release; its press has already gone to the receivers.
void ovApplication::OnKeyPressed(const QF::BasicEvents::OnKeyEvent& event) {
  if (m_core && event.action == kRelease && HandleBuiltInKey(event.key)) return;
  Dispatch(m_core, event);
}

void ovApplication::OnCharEvent(const QF::BasicEvents::OnCharEvent& event) {
  // Typed text is the typist's alone.
  if (m_core && m_core->GetInputManager() &&
      m_core->GetInputManager()->TypeCharacter(event.codepoint))
    return;
  Dispatch(m_core, event);
}

// False also covers having no core or no input manager, so the caller can treat the key as not
// typed.
bool ovApplication::OnTypingKey(TypingKey key, int32_t action) {
  return m_core && m_core->GetInputManager() && m_core->GetInputManager()->TypeKey(key, action);
}

void ovApplication::OnMouseMove(const QF::BasicEvents::OnMouseMoveEvent& event) {
  Dispatch(m_core, event);
  const float w = float(m_screenViewport.m_windowWidth), h = float(m_screenViewport.m_windowHeight);
  if (!(h > 0.0f) || !(w > 0.0f)) return;  // no window yet: the last pointer and ray stay
  // Both axes are scaled by half the window height, with y pointing up. In a 1920x1080 window the
  // centre gives (0, 0) and the top right corner (1.78, 1). Multiplying x by h / w below brings
  // 1.78 back to 1 for the reading view.
  m_pointerPosition = glm::vec2((2.0f * event.x - w) / h, 1.0f - 2.0f * event.y / h);
  if (!m_core || !m_core->GetMonitorLaser()) return;
  // At the monitor the menus' display follows the pointer up and down (VirtualDisplay's
  // reading view) before the ray meets it.
  if (m_core->GetVirtualDisplay())
    m_core->GetVirtualDisplay()->SetReadingPointer(
        glm::vec2(m_pointerPosition.x * h / w, m_pointerPosition.y));
  // The ray must be updated before `PointerHit` reads it, or the cursor would trail one move
  // behind.
  m_core->GetMonitorLaser()->UpdateRay(m_pointerPosition, m_screenViewport);
  if (m_core->GetVirtualDisplay()) m_core->GetVirtualDisplay()->CursorMove(PointerHit(m_core));
}

// The receivers get every button, but only button 0 works the display. The hit uses the ray left
// by the last `OnMouseMove`, as a button event does not update it.
void ovApplication::OnMousePressed(const QF::BasicEvents::OnMouseButtonEvent& event) {
  Dispatch(m_core, event);
  if (event.button != 0 || !m_core || !m_core->GetMonitorLaser() || !m_core->GetVirtualDisplay())
    return;
  if (event.action == kPress) {
    m_core->GetVirtualDisplay()->CursorDown(PointerHit(m_core));
    m_core->GetMonitorLaser()->SetButtonHeld(true);
  } else if (event.action == kRelease) {
    m_core->GetVirtualDisplay()->CursorUp(PointerHit(m_core));
    m_core->GetMonitorLaser()->SetButtonHeld(false);
  }
}

void ovApplication::OnScrollEvent(const QF::BasicEvents::OnScrollEvent& event) {
  Dispatch(m_core, event);
}

void ovApplication::OnJoystickMove(const QF::BasicEvents::OnJoystickMoveEvent& event) {
  Dispatch(m_core, event);
}

void ovApplication::OnHotKey(int id) {
  if (id == Profiler::kHotKeyId) Profiler::GetInstance().OpenWindow();
}

// The intro is armed only when a selector exists, it does not use the virtual display, and a
// project is open.
void ovApplication::OnShow() {
  if (!m_core || !m_core->GetEventManager()) return;
  VRSelector* selector = m_core->GetVRSelector();
  if (selector && !selector->ShouldUseVirtualDisplay() && m_core->GetProject())
    m_core->GetKeyFrameManager()->SetPlayIntroSequence(true);
}
