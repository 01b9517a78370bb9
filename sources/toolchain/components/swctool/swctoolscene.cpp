/*
 * Handles the touchpad dial that sets the node radius, together with the radius label and the
 * moving parts of the controller model. A touch stores the controller, updates count how long it
 * is held and then engage the dial, and lifting the finger clears all of this. The dial has two
 * axes, and axis 1 holds the radius as an angle plus a detent index that have to agree. A detent
 * change is passed on to the tool's swipe control. While the radius is locked for the hand, new
 * touches are not taken up and the dial is not advanced.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/gl/glloader.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/components/swctool/swctool.h"

namespace {

constexpr float kSwcDialPi = 3.14159265f;
// A touch engages the dial only after this long, so a press through the pad turns nothing.
constexpr float kSwcTouchDelay = 0.3f;

}  // namespace

SWCToolScene::SWCToolScene(Tool* tool) : ToolScene(tool) {
  Init();
}

SWCToolScene::~SWCToolScene() {
  // The callback captures this, so it is removed before the scene's members are destroyed.
  m_dial.onDetent = nullptr;
  m_dialController.reset();
}

void SWCToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  // The dial is set up again after the parameters are read, so any radius step chosen before falls
  // back to step 1.
  Init();
}

void SWCToolScene::Init() {
  m_dial.detents = {4, kRadiusSteps};
  m_dial.coast = {true, false};
  m_dial.wrap = false;
  m_dial.velocity = {0.0f, 0.0f};
  m_dial.index = {0, 0};
  // Radius step 1, the dial's angle in the middle of its detent: the dial's first update,
  // whenever the pad is touched (as it is to open the radial menu), keeps the step. At pi/4
  // it went to step 7 there, so that a trace's later nodes had seven times the radius of its
  // first ones.
  m_dial.value[1] = 2.0f * kSwcDialPi / float(kRadiusSteps) * 0.5f;
  // The target is the axis that is not active: 1 if the active one is 0, and the other way round.
  m_dial.targetAxis = (m_dial.activeAxis + 1) % 2;
  m_dial.onDetent = [this] {
    if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
  };
  m_touchTime = 0.0f;
  m_dialController.reset();
  m_dialing = false;
}

void SWCToolScene::SetRadiusStep(int step) {
  step = std::clamp(step, 1, kRadiusSteps);
  // Steps count from 1 and detents from 0, and the added half puts the angle in the middle of its
  // detent. Step 3 gives 2.5 detent widths and index 2, so a small movement of the finger does not
  // change the step at once.
  m_dial.value[1] = 2.0f * kSwcDialPi / float(kRadiusSteps) * (float(step) - 1.0f + 0.5f);
  // The step holds at once: the next node has it, not only once the pad is touched again.
  m_dial.index[1] = step - 1;
  if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
}

bool SWCToolScene::RadiusLocked() const {
  const ControllerPtr& controller = m_tool->GetController();
  const bool right = controller ? controller->GetIsRightHand() : m_tool->GetIsPrimary();
  return ConfigManager::GetBoolVariable(right ? "lockRadiusR" : "lockRadiusL");
}

bool SWCToolScene::OnButtonTouch(ControllerPtr controller, ControllerPtr, Button button) {
  // The lock is tested at the moment of touch, so with a locked radius no controller is stored,
  // and neither the delay nor the label starts.
  if (button == QF::VR::IController::Pad && !RadiusLocked()) {
    m_dialController = std::move(controller);
    m_touchTime = 0.0f;
    m_dialing = false;
  }
  return false;
}

bool SWCToolScene::OnButtonUntouch(ControllerPtr, ControllerPtr, Button button) {
  if (button == QF::VR::IController::Pad) {
    m_dialController.reset();
    m_dialing = false;
    m_touchTime = 0.0f;
    m_dial.engaged = false;
  }
  return false;
}

void SWCToolScene::Update(float seconds) {
  const float dt = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  // Time is counted only until the dial engages. With updates of 0.125 s the sum is 0.125, 0.25,
  // then 0.375, so the third one passes the delay.
  if (!m_dialing && m_dialController) m_touchTime += dt;
  if (m_touchTime > kSwcTouchDelay && m_dialController) {
    m_dial.engaged = true;
    // The finger's present direction becomes the reference for turning. Without it, the first
    // movement would be measured from wherever an earlier touch had ended.
    m_dial.lastDirection = TouchpadDirection(m_dialController);
    // Stops the count above, so this block runs once per touch and the reference is not taken
    // again while the finger turns.
    m_dialing = true;
    m_touchTime = 0.0f;
  }
  Core* core = m_tool->GetCore();
  if (m_dialController && core->GetProject()) DrawRadiusLabel(m_dialController);
  const ControllerPtr& controller = m_tool->GetController();
  bool touched = false;
  if (controller) {
    const std::vector<int32_t>& states = controller->GetButtonStates();
    // The state list may be shorter than the pad's index, so the size is tested before the entry
    // is read. Bit 0 is taken as the touch.
    const size_t pad = size_t(QF::VR::IController::Pad);
    touched = pad < states.size() && (states[pad] & 1) != 0;
  }
  if (touched && !RadiusLocked()) UpdateTouchpadDial(m_dial, controller, seconds);
}

void SWCToolScene::DrawRadiusLabel(const ControllerPtr& controller) {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  if (!project || !project->GetTransformation() || !renderer || !labels || !QF::GL::IsLoaded())
    return;
  const float s = project->GetTransformation()->GetScale();
  float b = 1.0f;
  if (SWCManager* swc = project->GetSWCManager()) {
    // The vector (k, k, k) has length 1, and the zero in w leaves out translation, so b is the
    // length the transform gives to a unit diagonal. A uniform scale of 2 gives b = 2.
    const float k = 1.0f / std::sqrt(3.0f);
    b = glm::length(glm::vec3(swc->GetTransform() * glm::vec4(k, k, k, 0.0f)));
  }
  // Turns the step into the project's unit by dividing out the project's scale and the SWC
  // transform's. With b = 2 the number shown is half of what it would be with b = 1.
  const float value = float(GetRadiusStep()) * kRadiusStep / s / b;
  char text[160];
  std::snprintf(text, sizeof text, "<c#555555ff><b>Radius:</b></c> %.2f <b>%s</b>", double(value),
                project->GetProjectUnit().c_str());
  TextEngine& engine = TextEngine::GetInstance();
  const int style = engine.GetFontStyleIndex("Large");
  // Measured with the same text and style that the texture is made with, so that the size fits. It
  // is kept at 1 or more in each direction to avoid an empty texture.
  const glm::ivec2 size = glm::max(engine.MeasureString(text, glm::ivec4(255), style), glm::ivec2(1));
  const std::shared_ptr<QF::Texture> texture = labels->GetLabelTexture(
      text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f), style, size);
  const QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::mat4 pose = world ? world->TransformMatrixToWorld(controller->GetOrientation())
                               : controller->GetOrientation();
  // The tip position is shifted along the second and third axes of the controller's pose, so the
  // label keeps its place beside the controller as the hand turns.
  const glm::vec3 at = GetControllerTipPosition(controller) + 0.075f * glm::vec3(pose[1]) +
                       0.01f * glm::vec3(pose[2]);
  renderer->SetBillboardTexture(texture, glm::ivec4(size.x, size.y, size.x / 2, size.y / 2));
  renderer->AddVertex(at, 0.00025f, 0, 0, 0, 255);
  renderer->EndBillboards();
}

void SWCToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  // The parts are looked up again for each loaded model. Either may be null, and
  // PlaceNodeAtController() then leaves it alone.
  m_trackpadPart = model ? model->FindByName("trackpad") : nullptr;
  m_arrowPart = model ? model->FindByName("arrow") : nullptr;
}

void SWCToolScene::PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                         const ControllerPtr& controller) {
  const int active = m_dial.activeAxis % 2 != 0 ? 1 : 0;
  // The arrow shows the angle of the active axis, and axis 1 is turned the opposite way from axis
  // 0.
  const float angle = active ? -m_dial.value[1] : m_dial.value[0];
  if (m_trackpadPart) {
    m_trackpadPart->SetLocalMatrix(
        glm::rotate(glm::mat4(1.0f), m_dial.switchAngle, glm::vec3(1.0f, 0.0f, 0.0f)));
    m_trackpadPart->SetDirty();
  }
  if (m_arrowPart) {
    m_arrowPart->SetLocalMatrix(glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 1.0f, 0.0f)));
    m_arrowPart->SetDirty();
  }
  // The local matrices are set first, so the base class places the model with this frame's part
  // positions.
  ToolScene::PlaceNodeAtController(model, scene, controller);
}
