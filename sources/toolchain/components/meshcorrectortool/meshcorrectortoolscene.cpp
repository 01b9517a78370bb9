/*
 * Turns thumb movement on the controller's touchpad into steps of a two-axis dial and shows the
 * turn on the controller model. Touch events start and end a hold, each update advances that hold
 * and then the dial, and the dial's callback notifies the tool's swipe control. Placing the model
 * first turns the two nodes found when it was loaded.
 */
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"

#include <memory>
#include <vector>

#include "core.h"
#include "qfframework/qfscene/qfmesh.h"
#include "toolchain/components/navigation/navigationcomponents.h"

namespace {

constexpr float kTouchDelay = 0.3f;
// The middle of detent 25 of 50: 25.5 detents of 2 pi / 50.
constexpr float kStartAngle = 160.22124f / 50.0f;

bool PadPressed(const QF::VR::IControllerPtr& controller) {
  if (!controller) return false;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  const size_t pad = size_t(QF::VR::IController::Pad);
  return pad < states.size() && (states[pad] & 2) != 0;
}

}  // namespace

MeshCorrectorToolScene::MeshCorrectorToolScene(Tool* tool) : ToolScene(tool) {
  m_dial.coast = {true, true};
  m_dial.wrap = true;
}

MeshCorrectorToolScene::~MeshCorrectorToolScene() {
  // The callback captures this object, so it is cleared before the members go.
  m_touch.controller.reset();
  m_dial.onDetent = nullptr;
}

void MeshCorrectorToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  SetUpDial();
}

void MeshCorrectorToolScene::SetUpDial() {
  m_dial.value = {0.0f, kStartAngle};
  m_dial.velocity = {0.0f, 0.0f};
  m_dial.detents = {4, 50};
  m_dial.coast = {true, false};
  m_dial.wrap = true;
  // The other of the two axes becomes the target: active axis 0 gives 1.
  m_dial.targetAxis = (m_dial.activeAxis + 1) % 2;
  m_dial.onDetent = [this] {
    if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
  };
}

void MeshCorrectorToolScene::Update(float seconds) {
  Core* core = m_tool->GetCore();
  if (!core || !core->GetCurrentProject()) return;
  // The hold advances before the pad check, so its time keeps counting while the pad is clicked;
  // only the dial waits.
  m_touch.Advance(m_dial, seconds, kTouchDelay);
  const ControllerPtr& controller = m_tool->GetController();
  if (PadPressed(controller)) return;
  UpdateTouchpadDial(m_dial, controller, seconds);
}

bool MeshCorrectorToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr, Button button) {
  if (button == Button::Pad) m_touch.Touch(std::move(controller));
  return false;
}

bool MeshCorrectorToolScene::OnButtonUntouch(ControllerPtr, ControllerPtr, Button button) {
  if (button == Button::Pad) m_touch.Untouch(m_dial);
  return false;
}

void MeshCorrectorToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  // Plain pointers into the model, so they are looked up again with each load.
  m_trackpadNode = model ? model->FindByName("trackpad") : nullptr;
  m_arrowNode = model ? model->FindByName("arrow") : nullptr;
}

void MeshCorrectorToolScene::PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                                   const ControllerPtr& controller) {
  PlaceTouchpadDialNodes(m_dial, m_trackpadNode, m_arrowNode);
  ToolScene::PlaceNodeAtController(model, scene, controller);
}
