/*
 * Turns trigger and touchpad clicks into steps of a walk over the project's skeleton, and drives a
 * touchpad dial on the controller model. A press starts a hold timer, Update advances it, and the
 * release reads it to tell a click from a hold. Update also picks the hovered node that the next
 * trigger release acts on, so a release uses the node found in the last update. The visits
 * themselves live in the skeleton manager, which is fetched anew from the current project on each
 * use. The scene part keeps its own dial state and shares nothing with the logic.
 */
#include "toolchain/components/proofreadtool/proofreadtoolcomponents.h"

#include "core.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfvr/qfvrworldtransform.h"

namespace {

const glm::ivec4 kHoverColour(90, 20, 255, 255);
// The hover sphere's size over the node's radius.
constexpr float kHoverScale = 2.5f;
// A touch engages the dial only after this long.
constexpr float kProofTouchDelay = 0.3f;

// A missing project and a project without a skeleton both come out as null, so callers need one
// test for the two cases.
SWCManager* ProjectSkeleton(BaseProject* project) {
  return project ? project->GetSWCManager() : nullptr;
}

}  // namespace

// ---- ProofreadToolLogic -------------------------------------------------------------------

bool ProofreadToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  if (button == Button::Trigger) {
    // The timer restarts at the press, so time left from an earlier hold can't turn this click
    // into a long one.
    m_triggerDown = true;
    m_triggerHoldTime = 0.0f;
    return true;
  }
  if (button == Button::Pad) {
    m_touchpadDown = true;
    m_touchpadHoldTime = 0.0f;
    return true;
  }
  return false;
}

void ProofreadToolLogic::TeleportToNextNode() {
  Core* core = m_tool->GetCore();
  BaseProject* project = core->GetProject();
  SWCManager* skeleton = ProjectSkeleton(project);
  if (!skeleton) return;
  // Without a world transform the head counts as being at the origin, and the jump still takes
  // place.
  const QF::VRWorldTransform* world = core->GetVRWorldTransform();
  skeleton->TeleportToNextNode(project, core->GetCamera(),
                               world ? world->GetHeadWorldPosition() : glm::vec3(0.0f));
}

bool ProofreadToolLogic::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  BaseProject* project = m_tool->GetCore()->GetProject();
  SWCManager* skeleton = ProjectSkeleton(project);
  if (!skeleton) return false;
  if (button == Button::Trigger) {
    // A short click visits the hovered node; from a leaf the walk moves on.
    if (m_triggerHoldTime < kClickSeconds && m_hoveredNode != -1) {
      // The visit is recorded before the list is written, so the saved list holds it, and both
      // come before the jump that may pick another node.
      skeleton->SetVisited(m_hoveredNode);
      skeleton->WriteJSON(project);
      if (skeleton->IsLeaf(m_hoveredNode)) TeleportToNextNode();
    }
    m_triggerDown = false;
    m_triggerHoldTime = 0.0f;
    return true;
  }
  if (button == Button::Pad) {
    // A short click jumps to the next node; a hold that undid a visit does not.
    if (m_touchpadHoldTime < kClickSeconds && !m_undoDone) TeleportToNextNode();
    m_undoDone = false;
    m_touchpadDown = false;
    m_touchpadHoldTime = 0.0f;
    return true;
  }
  return false;
}

void ProofreadToolLogic::Update(float seconds) {
  if (m_triggerDown) m_triggerHoldTime += seconds;
  if (m_touchpadDown) m_touchpadHoldTime += seconds;
  BaseProject* project = m_tool->GetCore()->GetProject();
  SWCManager* skeleton = ProjectSkeleton(project);
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  const ControllerPtr& controller = m_tool->GetController();
  if (!skeleton || !placement) {
    m_hoveredNode = -1;
    return;
  }
  const glm::vec3 tip = controller ? GetControllerTipProjectPosition(controller) : glm::vec3(0.0f);
  const SWCManager::NearestResult nearest = skeleton->GetNearestNode(tip);
  // From the tip to the node's surface, in world units.
  const float distance =
      (glm::distance(nearest.position, tip) - nearest.radius) * placement->GetScale();
  // The distance is negative when the tip is inside the node, which also counts as within reach.
  // With radius 0.004 and the tip 0.012 from the centre, scale 1 gives 0.008 and the node is
  // hovered, while scale 2 gives 0.016 and it is not. A node that isn't ready yields -1 however
  // close it is.
  m_hoveredNode = distance < kReach && skeleton->IsReady(nearest.id) ? nearest.id : -1;
  DrawHoveredNode();
  if (m_touchpadHoldTime >= kUndoSeconds) {
    // Restarting the timer lets a continued hold undo again after another 0.75 s. The pulse is
    // given only when a visit was in fact undone.
    m_undoDone = true;
    m_touchpadHoldTime = 0.0f;
    if (skeleton->UndoLastVisit(project) && controller) controller->TriggerHapticPulse(2.0f, 0);
  }
}

void ProofreadToolLogic::DrawHoveredNode() {
  if (m_hoveredNode == -1) return;
  Core* core = m_tool->GetCore();
  BaseProject* project = core->GetProject();
  SWCManager* skeleton = ProjectSkeleton(project);
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!skeleton || !placement || !renderer) return;
  const auto [radius, position] = skeleton->GetVertex(m_hoveredNode);
  // The skeleton's scale along the diagonal.
  const float k = glm::length(skeleton->GetTransform() *
                              glm::vec4(0.57735026f, 0.57735026f, 0.57735026f, 0.0f));
  renderer->AddVertex(placement->ModelToWorld(position),
                      placement->GetScale() * radius * kHoverScale * k, kHoverColour.r,
                      kHoverColour.g, kHoverColour.b, kHoverColour.a);
  renderer->EndSpheres();
}

// ---- ProofreadToolScene -------------------------------------------------------------------

ProofreadToolScene::ProofreadToolScene(Tool* tool) : ToolScene(tool) {
  m_dial.coast = {true, true};
  m_dial.wrap = true;
}

ProofreadToolScene::~ProofreadToolScene() = default;

void ProofreadToolScene::LoadParameters(const pugi::xml_node& component) {
  ToolScene::LoadParameters(component);
  Start();
}

void ProofreadToolScene::Start() {
  // The coasting set in the constructor is replaced here: axis 1 stops coasting once the
  // parameters are loaded, while wrapping stays on.
  m_dial.detents = {4, 50};
  m_dial.value[1] = 0.7853982f;
  m_dial.coast = {true, false};
}

void ProofreadToolScene::LoadControllerModel(bool primary) {
  ToolScene::LoadControllerModel(primary);
  const std::shared_ptr<QF::Mesh> model = GetControllerModel();
  // Both pointers are borrowed from the model, so they are looked up again after each load and
  // become null when there is no model.
  m_trackpadNode = model ? model->FindByName("trackpad") : nullptr;
  m_arrowNode = model ? model->FindByName("arrow") : nullptr;
}

void ProofreadToolScene::Update(float seconds) {
  m_touch.Advance(m_dial, seconds, kProofTouchDelay);
  UpdateTouchpadDial(m_dial, m_tool->GetController(), seconds);
}

void ProofreadToolScene::PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                                               const ControllerPtr& controller) {
  PlaceTouchpadDialNodes(m_dial, m_trackpadNode, m_arrowNode);
  ToolScene::PlaceNodeAtController(model, scene, controller);
}
