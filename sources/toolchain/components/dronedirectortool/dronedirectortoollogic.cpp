/*
 * Turns controller input into a virtual stick whose far end positions the studio camera or, with
 * the grip held, the teleprompter. Initialize ties the radial menu's sections to member functions
 * and to flags that Update reads each frame. A trigger press starts a placement, Update moves the
 * target along with the hand, and the release sets the final position. Placement goes through
 * StickEnd, which uses the current length, and Update changes the length first, so stick and
 * target follow a change in the same frame.
 */
#include "toolchain/components/dronedirectortool/dronedirectortoollogic.h"

#include "capture/dronecamera.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "presentations/teleprompter.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// The tool tip lies this far ahead of the controller; the stick starts there.
constexpr float kDroneTipOffset = 0.07f;
// What is placed floats this far above the stick's end.
constexpr float kDronePlacementLift = 0.05f;
// Speed and limits are in controller space, before the world transform. Going from 0.1 to 10 takes
// 9.9 / 0.5 = 19.8 seconds, and one tick period covers about 0.125 * 0.5 = 0.0625 of length.
constexpr float kStickSpeed = 0.5f;
constexpr float kStickShortest = 0.1f;
constexpr float kStickLongest = 10.0f;
constexpr float kStickTickPeriod = 0.125f;
constexpr float kStickPulseMs = 2.0f;

// Reads the controller's current state instead of waiting for press events. A null controller, or
// one that reports fewer buttons than the index asked for, counts as not pressed.
bool DronePressed(const QF::VR::IControllerPtr& controller, QF::VR::IController::Button button) {
  if (!controller) return false;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return size_t(button) < states.size() && (states[size_t(button)] & 2) != 0;
}

}  // namespace

DroneDirectorToolLogic::~DroneDirectorToolLogic() = default;

void DroneDirectorToolLogic::Initialize() {
  m_cameraOnIcon = LoadToolIcon("Drone_CameraON.pvr", true);
  m_cameraOffIcon = LoadToolIcon("Drone_CameraOFF.pvr", true);
  m_focusUserIcon = LoadToolIcon("Drone_FocusUSER.pvr", true);
  m_focusDataIcon = LoadToolIcon("Drone_FocusDATA.pvr", true);
  m_stickUpIcon = LoadToolIcon("Drone_SelfieStickUP.pvr", true);
  m_stickDownIcon = LoadToolIcon("Drone_SelfieStickDOWN.pvr", true);
  // The icons are loaded before this check, so they are held even when the tool has no radial menu
  // yet.
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  // One handler ends the movement both when the section is left and when it is activated. Like the
  // other callbacks it captures a plain this, so the component must outlive the callbacks it hands
  // to the menu.
  const auto stop = [this] { StopStick(); };
  radial->SetButtonIcon(RadialDirection::Up, m_stickUpIcon);
  radial->SetButtonLabel(RadialDirection::Up, "Extend Selfie Stick");
  // Hover only raises a flag. The length itself changes in Update, which knows the frame time.
  radial->SetButtonCallback(RadialDirection::Up, RadialButtonEvent::Hover,
                            [this] { m_extending = true; });
  radial->SetButtonCallback(RadialDirection::Up, RadialButtonEvent::Leave, stop);
  radial->SetButtonCallback(RadialDirection::Up, RadialButtonEvent::Activate, stop);

  radial->SetButtonIcon(RadialDirection::Down, m_stickDownIcon);
  radial->SetButtonLabel(RadialDirection::Down, "Shorten Selfie Stick");
  radial->SetButtonCallback(RadialDirection::Down, RadialButtonEvent::Hover,
                            [this] { m_shortening = true; });
  radial->SetButtonCallback(RadialDirection::Down, RadialButtonEvent::Leave, stop);
  radial->SetButtonCallback(RadialDirection::Down, RadialButtonEvent::Activate, stop);

  // The left and right sections name what a press will do, not the present state. SwapFocus and
  // ToggleStudioCamera replace icon and label after each change.
  radial->SetButtonIcon(RadialDirection::Left, m_focusDataIcon);
  radial->SetButtonLabel(RadialDirection::Left, "Focus On Data");
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate,
                            [this] { SwapFocus(); });

  radial->SetButtonIcon(RadialDirection::Right, m_cameraOffIcon);
  radial->SetButtonLabel(RadialDirection::Right, "Turn Studio Camera Off");
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate,
                            [this] { ToggleStudioCamera(); });
}

// Zeroing the timer gives the next hover a full tick period before its first pulse.
void DroneDirectorToolLogic::StopStick() {
  m_extending = false;
  m_shortening = false;
  m_stickTimer = 0.0f;
}

bool DroneDirectorToolLogic::GripHeld(const ControllerPtr& controller) {
  return DronePressed(controller, QF::VR::IController::Grip);
}

bool DroneDirectorToolLogic::RadialShown(const ControllerPtr& controller) const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  const VirtualDisplay* display = core ? core->GetVirtualDisplay() : nullptr;
  // The hand comes from the controller when there is one, otherwise from the tool.
  const bool right = controller ? controller->GetIsRightHand() : m_tool->GetIsPrimary();
  return display && display->IsViewVisible(right ? 11 : 10);
}

// Without a controller the local origin is used, still passed through the world transform when
// there is one.
glm::vec3 DroneDirectorToolLogic::StickStart(const ControllerPtr& controller) const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  const QF::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
  const glm::vec3 p = controller ? controller->GetPosition() : glm::vec3(0.0f);
  return world ? world->TransformPointToWorld(p) : p;
}

glm::vec3 DroneDirectorToolLogic::StickEnd(const ControllerPtr& controller) const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  const QF::VRWorldTransform* world = core ? core->GetVRWorldTransform() : nullptr;
  if (!controller) return glm::vec3(0.0f);
  // The fourth component is 0, so the orientation only turns the offset and adds no translation.
  // At the default length of 1 the end lies 1.0 + 0.07 = 1.07 along the controller's negative z
  // axis, and only then is the sum taken to world space.
  const glm::vec3 p =
      controller->GetPosition() +
      glm::vec3(controller->GetOrientation() *
                glm::vec4(0.0f, 0.0f, -(m_stickLength + kDroneTipOffset), 0.0f));
  return world ? world->TransformPointToWorld(p) : p;
}

// The lift is added after the world transform, so it stays 0.05 in world units whatever the
// transform's scale. Update adds the same lift to the end it has already computed, so a change
// here must be made there too.
glm::vec3 DroneDirectorToolLogic::PlacementPoint(const ControllerPtr& controller) const {
  return StickEnd(controller) + glm::vec3(0.0f, 0.0f, kDronePlacementLift);
}

bool DroneDirectorToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  if (button != QF::VR::IController::Trigger) return false;
  m_placing = true;
  // With the radial menu up, the press is consumed without showing the teleprompter or requesting
  // the camera.
  if (RadialShown(controller)) return true;
  Core* core = m_tool->GetCore();
  DroneCamera* drone = core ? core->GetDroneCamera() : nullptr;
  if (GripHeld(controller)) {
    if (Teleprompter* teleprompter = core ? core->GetTeleprompter() : nullptr)
      teleprompter->SetVisible(true);
  } else if (drone) {
    drone->SetShouldEnableDrone();
  }
  // Both flags are raised because the menu of either hand may show the camera's state. Each menu
  // handler clears its own in its Update.
  if (drone) drone->SetAreMenusDirty({true, true});
  return true;
}

bool DroneDirectorToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr,
                                             Button button) {
  const glm::vec3 q = PlacementPoint(controller);
  if (button != QF::VR::IController::Trigger) return false;
  Core* core = m_tool->GetCore();
  DroneCamera* drone = core ? core->GetDroneCamera() : nullptr;
  // The grip is read again here, so the target is chosen by the grip's state at the release, not
  // at the press.
  if (GripHeld(controller)) {
    if (Teleprompter* teleprompter = core ? core->GetTeleprompter() : nullptr)
      teleprompter->SetPosition(q);
  } else if (drone) {
    drone->SetDronePosition(q);
    // Update moves the camera locally every frame, while the network gets the pose just here, once
    // the position is final. A non-null drone implies a non-null core, so core needs no check of
    // its own.
    if (MultiplayerClient* client = core->GetMultiplayerClient())
      client->UpdateDroneCameraTransform(drone->GetTransform());
  }
  if (drone) drone->SetAreMenusDirty({true, true});
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu())
    radial->SetButtonIcon(RadialDirection::Right, m_cameraOffIcon);
  m_placing = false;
  return true;
}

void DroneDirectorToolLogic::Update(float seconds) {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  if (!core) return;
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  // This return and the next one leave the flags, the timer and the length untouched, so a
  // movement or placement in progress resumes once the condition ends.
  if (keyFrames && keyFrames->GetIsCapturing()) return;
  const ControllerPtr& controller = m_tool->GetController();
  const MenuStateMachine* menus = core->GetMenuStateMachine();
  VirtualDisplay* display = core->GetVirtualDisplay();
  // A distance above 0 means the controller's ray hits a menu.
  if (menus && menus->GetAreMenusOpen() && display && controller &&
      display->GetIntersection(controller, true).distance > 0.0f)
    return;

  // The limit is tested before the step, so the last step may pass it by one frame's worth: at
  // exactly 0.1 a frame of 0.01 s still shortens to 0.095, and the next frame stops. Only the
  // limit in the direction of travel counts, so the stick can always be moved back. Shortening
  // wins if both flags are set.
  const bool atLimit = m_shortening ? m_stickLength < kStickShortest
                       : m_extending ? m_stickLength > kStickLongest
                                     : false;
  if (m_shortening || m_extending) {
    m_stickTimer += seconds;
    // At a limit the pulse repeats every frame; while the stick moves it comes only when the tick
    // period has run out.
    bool pulse = atLimit;
    if (!atLimit) {
      m_stickLength += (m_shortening ? -kStickSpeed : kStickSpeed) * seconds;
      if (m_stickTimer > kStickTickPeriod) {
        pulse = true;
        m_stickTimer = 0.0f;
      }
    }
    if (pulse && controller) controller->TriggerHapticPulse(kStickPulseMs, 0);
  }

  const glm::vec3 s0 = StickStart(controller);
  const glm::vec3 s1 = StickEnd(controller);
  const bool visible = RadialShown(controller);
  // Ends the placement even if no release event reached this component, or the target would go on
  // following the hand. A null controller reads as not pressed, so past the placing check below
  // the controller is known to exist.
  if (m_placing && !DronePressed(controller, QF::VR::IController::Trigger)) m_placing = false;
  // The stick is also drawn while just the radial menu is shown, so the user sees the length
  // change without placing anything.
  if (!m_placing && !visible) return;
  if (GeometryRenderer* renderer = core->GetGeometryRenderer()) {
    renderer->AddVertex(s0, 0.005f, 5, 5, 5, 255);
    renderer->AddVertex(s1, 0.005f, 5, 5, 5, 255);
    if (UserGeometrySync* sync = core->GetUserGeometrySync()) sync->EndCylinders();
    renderer->EndCylinders();
  }
  if (!m_placing) return;
  const glm::vec3 q = s1 + glm::vec3(0.0f, 0.0f, kDronePlacementLift);
  // Because the grip is read every frame, squeezing it during a placement switches from the camera
  // to the teleprompter and leaves the camera where it last was.
  if (GripHeld(controller)) {
    if (Teleprompter* teleprompter = core->GetTeleprompter()) teleprompter->SetPosition(q);
  } else if (DroneCamera* drone = core->GetDroneCamera()) {
    drone->SetDronePosition(q);
  }
}

void DroneDirectorToolLogic::SwapFocus() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  DroneCamera* drone = core ? core->GetDroneCamera() : nullptr;
  if (!drone) return;
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  // Mode 1 is the data focus. Any other mode goes to 1, and 1 goes to 0; the section then offers
  // the opposite of the mode just set.
  const bool toData = drone->GetFocusMode() != 1;
  drone->SetFocusMode(toData ? 1 : 0);
  if (radial) {
    radial->SetButtonIcon(RadialDirection::Left, toData ? m_focusUserIcon : m_focusDataIcon);
    radial->SetButtonLabel(RadialDirection::Left, toData ? "Focus On User" : "Focus On Data");
  }
  drone->SetAreMenusDirty({true, true});
}

void DroneDirectorToolLogic::ToggleStudioCamera() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  DroneCamera* drone = core ? core->GetDroneCamera() : nullptr;
  if (!drone) return;
  const bool on = !drone->GetIsDroneEnabled();
  drone->SetDroneEnabled(on);
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    // A running camera gets the icon and label for turning it off, and a stopped one those for
    // turning it on.
    radial->SetButtonIcon(RadialDirection::Right, on ? m_cameraOffIcon : m_cameraOnIcon);
    radial->SetButtonLabel(RadialDirection::Right,
                           on ? "Turn Studio Camera Off" : "Turn Studio Camera On");
  }
}
