#include "toolchain/defaulttoolobjectmover.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/imagearc.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/objectscene.h"
#include "presentations/podium.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolscene.h"
#include "tutorial/tutorial.h"
#include "virtualdisplay/flipmenu.h"

namespace {
// Below this start distance of the two hands the scale is not recomputed.
constexpr float kMinimumHandDistance = 1e-6f;
}  // namespace

bool DefaultToolObjectMover::ObjectMoverBlocked() const {
  const Tutorial& tutorial = Tutorial::GetInstance();
  return tutorial.IsActive() && tutorial.GetVariable("NoObjectMover");
}

glm::mat4 DefaultToolObjectMover::ControllerWorldMatrix(const ControllerPtr& controller) const {
  const QF::VRWorldTransform* world = m_tool->GetCore()->GetVRWorldTransform();
  return glm::translate(glm::mat4(1.0f), world->TransformPointToWorld(controller->GetPosition())) *
         world->TransformMatrixToWorld(controller->GetOrientation());
}

void DefaultToolObjectMover::SetControllerAtGrab(GrabState& state,
                                                 const ControllerPtr& controller) const {
  if (controller) state.controllerAtGrab = ControllerWorldMatrix(controller);
}

DefaultToolObjectMover::ControllerPtr DefaultToolObjectMover::OtherController() const {
  DefaultToolDevices* devices = m_tool->GetDevices();
  return devices ? devices->GetOtherHandDevice(m_tool->GetController()) : nullptr;
}

DefaultToolObjectMover* DefaultToolObjectMover::OtherMover() const {
  const std::shared_ptr<Toolchain> toolchain = m_tool->GetToolchain();
  const ControllerPtr other = OtherController();
  if (!toolchain || !other) return nullptr;
  const std::shared_ptr<Tool> tool = toolchain->GetActiveTool(other);
  return tool ? tool->GetObjectMover() : nullptr;
}

std::pair<glm::vec3, glm::vec3> DefaultToolObjectMover::GetTipPositions() const {
  const glm::vec3 own = GetControllerTipPosition(m_tool->GetController());
  const ControllerPtr other = OtherController();
  return {own, other ? GetControllerTipPosition(other) : own};
}

bool DefaultToolObjectMover::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  if (button != QF::VR::IController::Trigger || ObjectMoverBlocked()) return false;
  Core* core = m_tool->GetCore();
  if (controller) {
    const std::vector<int32_t>& buttons = controller->GetButtonStates();
    if (buttons.size() > size_t(QF::VR::IController::Trigger) &&
        buttons[size_t(QF::VR::IController::Trigger)] == 3) {
      core->GetImageArc()->SetActiveController(controller->GetIsRightHand() ? 1 : 2);
      core->GetImageArc()->SetSwipeStart(
          core->GetVRWorldTransform()->TransformPointToWorld(controller->GetPosition()));
    }
  }
  const std::shared_ptr<InteractiveObject> object = m_state.currentObject.lock();
  if (!object || m_state.grabbing || !controller) {
    if (controller &&
        controller->GetIsRightHand() != ConfigManager::GetBoolVariable("isPrimaryWristHand"))
      core->GetFlipMenu()->SetEnabled(false);
    return false;
  }
  Tutorial& tutorial = Tutorial::GetInstance();
  if (tutorial.IsActive()) tutorial.OnEvent("MenuMoveStep");
  if (object->m_hapticOnHover) controller->TriggerHapticPulse(0.25f, 0);
  SetControllerAtGrab(m_state, controller);
  const auto [ownTip, otherTip] = GetTipPositions();
  m_state.objectAtGrab = object->GetTransform();

  DefaultToolObjectMover* other = OtherMover();
  if (other && other->m_state.currentObject.lock() == object && object->IsScalable()) {
    SetControllerAtGrab(other->m_state, OtherController());
    const bool right = controller->GetIsRightHand();
    const glm::mat4 inverse = glm::inverse(m_state.objectAtGrab);
    const glm::vec3 leftTip = right ? otherTip : ownTip;
    const glm::vec3 rightTip = right ? ownTip : otherTip;
    const glm::vec3 l(inverse * glm::vec4(leftTip, 1.0f));
    const glm::vec3 r(inverse * glm::vec4(rightTip, 1.0f));
    DefaultToolObjectMover* rightMover = right ? this : other;
    rightMover->m_grabVector = r - l;
    rightMover->m_grabMidpoint = (r + l) * 0.5f;
    if (!right) other->m_state.objectAtGrab = m_state.objectAtGrab;
  }
  m_state.grabbing = true;
  if (object->m_grabStartCallback && !object->m_grabbed) object->m_grabStartCallback();
  object->m_grabbed = true;
  object->m_moved = true;
  m_state.objectAtGrab = object->GetTransform();
  return true;
}

bool DefaultToolObjectMover::OnButtonUnpress(ControllerPtr controller, ControllerPtr,
                                             Button button) {
  if (button != QF::VR::IController::Trigger || ObjectMoverBlocked()) return false;
  if (controller &&
      controller->GetIsRightHand() != ConfigManager::GetBoolVariable("isPrimaryWristHand"))
    m_tool->GetCore()->GetFlipMenu()->SetEnabled(true);
  const std::shared_ptr<InteractiveObject> object = m_state.currentObject.lock();
  const std::shared_ptr<InteractiveObject> released = m_state.lastReleased.lock();
  if (released && released != object && released->m_grabLostCallback)
    released->m_grabLostCallback();
  if (!m_state.grabbing || !object) return false;

  m_state.objectAtGrab = object->GetTransform();
  DefaultToolObjectMover* other = OtherMover();
  if (other && other->m_state.currentObject.lock() == object) {
    // The remaining hand carries on one-handed from the present pose.
    SetControllerAtGrab(other->m_state, OtherController());
    other->m_state.objectAtGrab = m_state.objectAtGrab;
  }
  Tutorial& tutorial = Tutorial::GetInstance();
  if (tutorial.IsActive()) tutorial.OnEvent("MenuMoveStep");
  if (object->m_grabEndCallback && object->m_grabbed) object->m_grabEndCallback();
  object->m_grabbed = false;
  m_state.objectAtGrab = glm::mat4(1.0f);
  m_state.lastReleased = object;
  m_state.grabbing = false;
  return true;
}

void DefaultToolObjectMover::UpdateHoverAndGrab(const ControllerPtr& controller) {
  ToolScene* scene = m_tool->GetScene();
  if (!controller) {
    if (scene && scene->IsHighlighted()) scene->SetHighlighted(false);
    return;
  }
  const glm::vec3 tip = GetControllerTipPosition(controller);
  const std::shared_ptr<InteractiveObject> current = m_state.currentObject.lock();
  const bool right = controller->GetIsRightHand();
  if (!m_state.grabbing) {
    if (scene) scene->SetHighlighted(false);
    const std::shared_ptr<InteractiveObject> nearest =
        m_tool->GetCore()->GetObjectScene()->FindNearest(tip, 0.0f);
    if (current && current != nearest) {
      bool& hovered = right ? current->m_hoveredA : current->m_hoveredB;
      if (hovered) {
        if (current->m_hoverExitCallback) current->m_hoverExitCallback(right);
        hovered = false;
      }
    }
    if (nearest && nearest->m_enabled) {
      if (scene) scene->SetHighlighted(true);
      if (nearest != current && nearest->m_hapticOnHover) controller->TriggerHapticPulse(1.0f, 0);
      bool& hovered = right ? nearest->m_hoveredA : nearest->m_hoveredB;
      if (!hovered) {
        if (nearest->m_hoverEnterCallback) nearest->m_hoverEnterCallback(right);
        hovered = true;
      }
    }
    m_state.currentObject = nearest;
  } else if (current && current->m_enabled) {
    if (scene) scene->SetHighlighted(true);
    m_state.objectNow = ControllerWorldMatrix(controller) * glm::inverse(m_state.controllerAtGrab) *
                        m_state.objectAtGrab;
  }
}

glm::mat4 DefaultToolObjectMover::TwoHandedTransform(const GrabState& other,
                                                     const ControllerPtr& otherController) {
  const ControllerPtr& own = m_tool->GetController();
  const float d0 =
      glm::distance(glm::vec3(m_state.controllerAtGrab[3]), glm::vec3(other.controllerAtGrab[3]));
  const float d1 = glm::distance(glm::vec3(ControllerWorldMatrix(own)[3]),
                                 glm::vec3(ControllerWorldMatrix(otherController)[3]));
  // Hands that started at the same point give no ratio: the last scale stays.
  if (d0 >= kMinimumHandDistance) m_lastScale = d1 / d0;

  const glm::mat4 inverse = glm::inverse(m_state.objectAtGrab);
  const glm::vec3 a(inverse * glm::vec4(GetControllerTipPosition(otherController), 1.0f));
  const glm::vec3 b(inverse * glm::vec4(GetControllerTipPosition(own), 1.0f));
  const glm::vec3 m = (a + b) * 0.5f;
  const glm::vec3 v = b - a;
  const glm::vec3 axis = glm::cross(m_grabVector, v);
  glm::quat q(glm::dot(m_grabVector, v) + 1.0f, axis.x, axis.y, axis.z);
  if (glm::length(q) > 0.0f) {
    q = glm::slerp(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::normalize(q), 0.5f);
  } else {
    q = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  }
  return m_state.objectAtGrab * glm::translate(glm::mat4(1.0f), m) * glm::mat4_cast(q) *
         glm::scale(glm::mat4(1.0f), glm::vec3(m_lastScale)) *
         glm::translate(glm::mat4(1.0f), -m_grabMidpoint);
}

void DefaultToolObjectMover::Update(float) {
  const ControllerPtr& controller = m_tool->GetController();
  if (!ObjectMoverBlocked()) UpdateHoverAndGrab(controller);
  if (!controller) return;

  Core* core = m_tool->GetCore();
  const QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 p = world->TransformPointToWorld(controller->GetPosition());
  const glm::mat4 w = world->TransformMatrixToWorld(controller->GetOrientation());
  const bool right = controller->GetIsRightHand();
  if (right)
    core->GetImageArc()->SetControllerPosition1(p);
  else
    core->GetImageArc()->SetControllerPosition2(p);
  if (m_tool->GetIsPrimary()) {
    core->GetPodium()->SetPrimaryHandPosition(p);
    core->GetPodium()->SetPrimaryHandMatrix(w);
  } else {
    core->GetPodium()->SetSecondaryHandPosition(p);
    core->GetPodium()->SetSecondaryHandMatrix(w);
  }

  const std::shared_ptr<InteractiveObject> object = m_state.currentObject.lock();
  if (!m_tool->GetToolchain() || !object || !m_state.grabbing) return;
  DefaultToolObjectMover* otherMover = OtherMover();
  bool twoHanded = false;
  GrabState other;
  if (otherMover) {
    other = otherMover->m_state;
    twoHanded = object->IsScalable() && other.grabbing && other.currentObject.lock() == object;
  }
  if (twoHanded && right) m_state.objectNow = TwoHandedTransform(other, OtherController());
  if (object->IsMovable() && (!twoHanded || right)) object->SetTransform(m_state.objectNow);
}
