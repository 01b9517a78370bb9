#include "toolchain/movementcomponent.h"

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// The one world grab of the process.
struct WorldGrab {
  bool enabled = false;
  bool active = false;
  bool grabbingHand = false;
  float angleAtGrab = 0.0f;
  glm::vec3 worldPositionAtGrab{0.0f};
  // The tool whose component recorded the grab start; another tool on the grabbing hand
  // records it again.
  const Tool* recordedBy = nullptr;
} g_grab;

bool TriggerPressed(const QF::VR::IControllerPtr& controller) {
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  return buttons.size() > size_t(QF::VR::IController::Trigger) &&
         (buttons[size_t(QF::VR::IController::Trigger)] & 2) != 0;
}

}  // namespace

bool MovementComponent::IsGrabActive() {
  return g_grab.active;
}
bool MovementComponent::GetGrabbingHand() {
  return g_grab.grabbingHand;
}
void MovementComponent::ResetGrab() {
  g_grab = WorldGrab();
}

void MovementComponent::StartGrab(const ControllerPtr& controller) {
  if (const std::shared_ptr<Toolchain> toolchain = m_tool->GetToolchain()) {
    if (const std::shared_ptr<Tool> tool = toolchain->GetActiveTool(controller)) {
      if (MovementComponent* movement = tool->Find<MovementComponent>()) {
        movement->m_grabStart = controller->GetPosition();
        g_grab.recordedBy = tool.get();
      }
    }
  }
  g_grab.worldPositionAtGrab = m_tool->GetCore()->GetVRWorldTransform()->GetPosition();
}

bool MovementComponent::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  if (!g_grab.enabled || button != QF::VR::IController::Trigger || !controller) return false;
  StartGrab(controller);
  g_grab.angleAtGrab = m_tool->GetCore()->GetVRWorldTransform()->GetRotationAngle();
  g_grab.grabbingHand = controller->GetIsRightHand();
  g_grab.active = true;
  return true;
}

bool MovementComponent::OnButtonUnpress(ControllerPtr controller, ControllerPtr other,
                                        Button button) {
  if (!g_grab.enabled || !controller) return false;
  if (button != QF::VR::IController::Grip && button != QF::VR::IController::Trigger) return false;
  if (controller->GetIsRightHand() != g_grab.grabbingHand) return false;
  if (other && TriggerPressed(other)) {
    g_grab.grabbingHand = other->GetIsRightHand();
    StartGrab(other);
  } else {
    g_grab.active = false;
  }
  return true;
}

void MovementComponent::Update(float) {
  const ControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  Core* core = m_tool->GetCore();
  g_grab.enabled = ConfigManager::GetBoolVariable("grabMove") && !IsMovementLocked();
  DefaultToolDevices* devices = m_tool->GetDevices();
  const ControllerPtr other = devices ? devices->GetOtherHandDevice(controller) : nullptr;
  const bool pressed = TriggerPressed(controller);
  if (g_grab.enabled && !pressed) OnButtonUnpress(controller, other, QF::VR::IController::Trigger);

  const bool right = controller->GetIsRightHand();
  if (!g_grab.enabled || !pressed || !g_grab.active || right != g_grab.grabbingHand) return;
  if (core->GetVirtualDisplay()->IsViewVisible(right ? 11 : 10) || IsMovementLocked()) return;
  // The hand now holds another tool than the one that recorded the start: record it here.
  if (g_grab.recordedBy != m_tool) StartGrab(controller);

  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 p = controller->GetPosition();
  m_lastOffset = m_grabStart - p + g_grab.worldPositionAtGrab;
  const glm::vec3 d = m_lastOffset - g_grab.worldPositionAtGrab;
  const glm::mat4 r = glm::rotate(glm::mat4(1.0f), g_grab.angleAtGrab, glm::vec3(0.0f, 0.0f, 1.0f));
  world->SetPosition(glm::vec3(r * glm::vec4(d, 0.0f)) + g_grab.worldPositionAtGrab);
}
