/*
 * Turns trigger, grip and pad events into edits of the project's SWCManager and draws the matching
 * cursor. Button handlers do what a single click or release decides; Update does what needs the
 * trigger kept down or time to pass. Within a frame the order is fixed: the dial's radius, the
 * hover test, Draw, then the state's own work, so Draw leaves the snapped position and radius that
 * the next press uses. Points are handled in project coordinates and turned into world coordinates
 * for the core's renderer, while stored radii are free of both the project's and the tracing's
 * scale. The helper-graph thread and the path previews report through atomics that Draw reads.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "configsettings/configmanager.h"
#include "core.h"
#include "desktopaim.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/swcmanager/swcmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffbo.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/swctool/swcpatchanalysis.h"
#include "toolchain/components/swctool/swctool.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// The radial event on which the actions set in LayOutRadial run.
constexpr int kSwcRadialChosen = RadialButtonEvent::Activate;
// Seconds of trigger hold that end a segment or start moving a node.
constexpr float kSwcHoldSeconds = 1.0f;
// World distance within which a node counts as under the cursor.
constexpr float kSwcHoverReach = 0.01f;
// How long the tool's word on a click stays on the HUD.
constexpr int kSwcSayMs = 3000;
// The line that names the node under the cursor: renewed each frame while it is there, below
// the middle of the view.
constexpr int kSwcHoverLineMs = 250;
const glm::vec3 kSwcHoverLineOffset(0.0f, -0.27f, 0.0f);
constexpr const char* kSwcNothingUnderCursor =
    "Nothing of the volume under the cursor: no node placed (point at what to trace)";

// Indices into m_icons. The order has to match kNames in Init, entry for entry, or buttons show
// the wrong picture.
enum SwcIcon : size_t {
  kShowIcon,
  kHideIcon,
  kCheckIcon,
  kNextIcon,
  kPreviousIcon,
  kCrossIcon,
  kSpinIcon,
  kBlankIcon,
  kArrowIcon,
  kArrowXIcon,
};

// Tests bit 1 of the button's state word: a state of 3 (binary 11) is down, a state of 1 is not.
// No controller, or a state list too short to hold the button, reads as not pressed.
bool SwcButtonDown(const QF::VR::IControllerPtr& controller, QF::VR::IController::Button button) {
  if (!controller) return false;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return size_t(button) < states.size() && (states[size_t(button)] & 2) != 0;
}

// The 1 in the fourth component makes the matrix's translation count, so this is for points and
// not for directions.
glm::vec3 SwcToWorld(const glm::mat4& model, const glm::vec3& p) {
  return glm::vec3(model * glm::vec4(p, 1.0f));
}

}  // namespace

// ---- Set-up ------------------------------------------------------------------------------

SWCToolLogic::SWCToolLogic(Tool* tool)
    : ToolComponent(tool), m_self(std::make_shared<SWCToolLogic*>(this)) {
  const std::vector<SWCTypeEntry> types = ReadSWCTypes();
  m_currentType = types.empty() ? 0 : types.front().number;
}

// The order matters. Letting go of m_self first turns functions already posted to the frame thread
// into no-ops. The job and the previews use this object's members, so both must have ended before
// those are destroyed. The cancel flag is read only before a calculation begins; one already under
// way is waited for to its end.
SWCToolLogic::~SWCToolLogic() {
  m_self.reset();
  m_cancel.store(true);
  if (m_job.joinable()) m_job.join();
  WaitForPathPreviews();
}

void SWCToolLogic::Init() {
  // Made once, and only when GL is there. Without the target Draw skips the patch analysis, and a
  // repeated Init keeps the existing one.
  if (QF::GL::IsLoaded() && !m_patchTarget) {
    m_patchTarget = std::make_unique<QF::FBO>();
    m_patchTarget->Init(SWCPatchAnalysis::kSize, SWCPatchAnalysis::kSize, false, true, true, false);
  }
  // Same order as SwcIcon, which indexes the loaded textures.
  static const char* const kNames[10] = {
      "show.pvr", "hide.pvr", "checkMark.pvr", "next_icon.pvr",       "previous_icon.pvr",
      "x.pvr",    "spin.pvr", "blank.pvr",     "Decorator_Arrow.pvr", "Decorator_ArrowX.pvr"};
  for (size_t i = 0; i < m_icons.size(); ++i) m_icons[i] = LoadToolIcon(kNames[i], true);
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu())
    radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  // The state is 0 already; the call is needed for the radial layout and the menu's check boxes.
  SetState(NewSegment);
}

// ---- Common quantities ------------------------------------------------------------------------

VoxelProject* SWCToolLogic::Project() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  // A project counts only with both a tracing manager and a transformation. Callers rely on this
  // and use the two without testing them again.
  return project && project->GetSWCManager() && project->GetTransformation() ? project : nullptr;
}

SWCManager* SWCToolLogic::Manager() const {
  VoxelProject* project = Project();
  return project ? project->GetSWCManager() : nullptr;
}

bool SWCToolLogic::IsRightHand() const {
  const ControllerPtr& controller = m_tool->GetController();
  // Before a controller is assigned, the primary tool counts as the right hand, so the per-hand
  // settings can still be looked up.
  return controller ? controller->GetIsRightHand() : m_tool->GetIsPrimary();
}

const char* SWCToolLogic::HandVariable(const char* right, const char* left) const {
  return IsRightHand() ? right : left;
}

bool SWCToolLogic::IsAssisted() const {
  // Channel 0 means that assistance is off for this hand.
  return ConfigManager::GetIntVariable(
             HandVariable("assistedTracingCh.R", "assistedTracingCh.L")) != 0;
}

float SWCToolLogic::WorldScale() const {
  VoxelProject* project = Project();
  return project ? project->GetTransformation()->GetScale() : 1.0f;
}

float SWCToolLogic::TransformScale() const {
  SWCManager* swc = Manager();
  if (!swc) return 1.0f;
  // (k, k, k) has length 1 and the fourth component 0 drops the translation, so the length after
  // the transform is the scale itself when it is uniform. Unequal axis scales give their root mean
  // square: 1, 2 and 3 give sqrt(14 / 3), about 2.16.
  const float k = 1.0f / std::sqrt(3.0f);
  return glm::length(glm::vec3(swc->GetTransform() * glm::vec4(k, k, k, 0.0f)));
}

glm::mat4 SWCToolLogic::ControllerPoseInProject(const ControllerPtr& controller) const {
  VoxelProject* project = Project();
  if (!project || !controller) return glm::mat4(1.0f);
  const QF::VRWorldTransform* world = m_tool->GetCore()->GetVRWorldTransform();
  // Without a world transform the controller's orientation matrix serves as the pose as it is.
  const glm::mat4 pose =
      world ? world->TransformPoseToWorld(controller->GetOrientation(), controller->GetPosition())
            : controller->GetOrientation();
  return project->GetTransformation()->GetInverseCorrectedTransform() * pose;
}

void SWCToolLogic::Pulse() const {
  if (const ControllerPtr& controller = m_tool->GetController())
    controller->TriggerHapticPulse(1.0f, 0);
}

bool SWCToolLogic::TriggerPressed(const ControllerPtr& controller) const {
  return SwcButtonDown(controller, QF::VR::IController::Trigger);
}

// Sets the dial to the size of m_activeNode, so that nodes placed next continue with its radius.
// Callers must set m_activeNode first. A locked radius leaves the dial alone.
void SWCToolLogic::DialSync() {
  SWCManager* swc = Manager();
  auto* scene = dynamic_cast<SWCToolScene*>(m_tool->GetScene());
  if (!swc || !scene || ConfigManager::GetBoolVariable(HandVariable("lockRadiusR", "lockRadiusL")))
    return;
  const float nodeRadius = swc->GetVertex(m_activeNode, true).first;
  // The reverse of the division in OnButtonPress: the stored radius times both scales is the world
  // radius, and 333.33334 is one over the dial's step of 0.003. A stored radius of 0.0105 at a
  // world scale of 2 and a transform scale of 1 gives 0.021, which is step 7.
  const double step =
      double(WorldScale()) * double(nodeRadius) * double(TransformScale()) * 333.33334;
  // The dial keeps its detent within its 50 steps: so does the step handed to it. The nearest
  // step: a node placed at step 7 came back as 6.9999 in floats, and its integer part
  // shrank the next nodes by a step.
  scene->SetRadiusStep(std::isfinite(step) ? int(std::lround(std::clamp(step, 0.0, 51.0))) : 1);
}

// Update has just set m_radius from the dial when Draw calls this, so the measured radius replaces
// the dial's until the next frame.
void SWCToolLogic::TakeAssistedResult(const glm::vec3& position, float radius) {
  m_assistedPosition = position;
  m_radius = radius;
}

// ---- States and the radial menu ---------------------------------------------------------------

void SWCToolLogic::SetState(int newState) {
  // Trying instead of waiting keeps the frame from standing still for the length of the job.
  // Callers can't assume that the change took place.
  std::unique_lock<std::mutex> lock(m_stateMutex, std::try_to_lock);
  // The helper-graph job holds the lock for its whole run: the change is dropped.
  if (!lock.owns_lock()) return;
  // Entering the delete mode first closes what is being traced. Both functions write m_state
  // directly, because this thread already holds the mutex that a nested SetState would try to
  // take. Their result is what is stored as the previous state below: gripping in Extend returns
  // to NodeHovered on release, gripping in LinkingPath returns to Linking.
  if (newState == Delete) {
    if (m_state == LinkingPath)
      AcceptCurrentTrace();
    else
      FinishCurrentSegment();
  }
  LayOutRadial(newState);
  if (newState == Linking) {
    // Delete and Hidden leave the flag as it is, so showing the tracing again can return to the
    // linking mode it was hidden from.
    m_linkingMode = true;
    // The new thread needs the mutex held here, so it cannot begin computing before this state
    // change is complete.
    StartHelperGraphJob();
  } else if (newState == LinkingPath) {
    m_linkingMode = true;
  } else if (newState != Delete && newState != Hidden) {
    m_linkingMode = false;
  }
  // Every change forgets the path's start, so the press that begins a path has to set it after its
  // SetState call.
  m_pathStartNode = -1;
  m_previousState = m_state;
  m_state = newState;
  // Comes last because the check boxes are read from the state just stored.
  if (auto* menu = dynamic_cast<SWCToolMenuHandler*>(m_tool->GetMenuHandler()))
    menu->SyncModeCheckBoxes();
}

// Works from the state passed in, since m_state still holds the old one when SetState calls this.
void SWCToolLogic::LayOutRadial(int newState) {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  SWCManager* swc = Manager();
  const auto set = [&](int button, size_t icon, std::function<void()> action, const char* label) {
    radial->SetButtonIcon(button, m_icons[icon]);
    radial->SetButtonCallback(button, kSwcRadialChosen, std::move(action));
    radial->SetButtonLabel(button, label);
  };
  // The empty callback matters as much as the blank icon: it replaces the action that an earlier
  // state put on the button.
  const auto blank = [&](int button) { set(button, kBlankIcon, nullptr, ""); };
  switch (newState) {
    case Linking: {
      // Icon and label name what choosing the button will do, so they are the opposite of the
      // present setting.
      const bool all = swc && swc->GetVisualizeAllHelperGraphEdges();
      set(
          0, all ? kHideIcon : kShowIcon, [this] { ToggleGraph(); },
          all ? "Hide Graph" : "Show Graph");
      set(
          2, kNextIcon, [this] { ToggleLinkingMode(); }, "Disable Linking Mode");
      blank(3);
      break;
    }
    case LinkingPath: {
      const bool direct = swc && swc->GetIsDirectLinkingEnabled();
      set(
          0, direct ? kArrowXIcon : kArrowIcon, [this] { ToggleDirectLinking(); },
          direct ? "Disable Direct Linking" : "Enable Direct Linking");
      set(
          1, kSpinIcon, [this] { UndoTraceStep(); }, "Undo Trace Step");
      set(
          2, kCrossIcon, [this] { DeleteCurrentTrace(); }, "Delete Current Trace ");
      set(
          3, kCheckIcon, [this] { AcceptCurrentTrace(); }, "Accept Current Trace");
      break;
    }
    case Hidden:
      set(
          0, kShowIcon, [this] { ToggleSWCs(); }, "Show SWCs");
      blank(1);
      blank(2);
      blank(3);
      break;
    case Delete:
      blank(0);
      blank(2);
      blank(3);
      break;
    default:
      set(
          0, kHideIcon, [this] { ToggleSWCs(); }, "Hide SWCs");
      set(
          2, kNextIcon, [this] { ToggleLinkingMode(); }, "Enable Linking Mode");
      set(
          3, kCheckIcon, [this] { FinishCurrentSegment(); }, "Finish Current Segment");
      break;
  }
}

void SWCToolLogic::ToggleLinkingMode() {
  SetState(m_state == Linking ? NewSegment : Linking);
}

// Ends the segment without touching its nodes: with no active node the next click starts a tree or
// picks a node. The linking, type and Sholl modes stay on; other states become NodeHovered, from
// which Update goes on to NewSegment if nothing is under the cursor.
void SWCToolLogic::FinishCurrentSegment() {
  if (SWCManager* swc = Manager()) swc->SetShollRadius(0.0f);
  m_activeNode = -1;
  if (m_state != EditType && m_state != Sholl && m_state != Linking) m_state = NodeHovered;
}

void SWCToolLogic::AcceptCurrentTrace() {
  SWCManager* swc = Manager();
  if (!swc) return;
  // Turns the temporary path into skeleton nodes of the current type.
  swc->TempTracingToSWC(m_currentType);
  m_state = Linking;
}

void SWCToolLogic::DeleteCurrentTrace() {
  SWCManager* swc = Manager();
  if (!swc) return;
  swc->ClearTempTrace();
  SetState(Linking);
}

void SWCToolLogic::UndoTraceStep() {
  SWCManager* swc = Manager();
  if (!swc) return;
  swc->UndoTempTrace();
  // The list of chosen nodes is shortened along with the manager's trace, so the next path is
  // computed from the right end. With A and B chosen, one undo leaves only A.
  if (!m_pathNodes.empty()) m_pathNodes.pop_back();
  // With nothing left to extend, the tool goes back to choosing a start node.
  if (swc->IsTempTraceEmpty()) SetState(Linking);
}

void SWCToolLogic::ToggleDirectLinking() {
  SWCManager* swc = Manager();
  if (!swc) return;
  const bool enabled = !swc->GetIsDirectLinkingEnabled();
  swc->SetIsDirectLinkingEnabled(enabled);
  // Only the button is redrawn. Going through SetState(LinkingPath) for a fresh layout would clear
  // m_pathStartNode and with it the highlight of the path's start.
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    radial->SetButtonIcon(0, m_icons[enabled ? kArrowXIcon : kArrowIcon]);
    radial->SetButtonLabel(0, enabled ? "Disable Direct Linking" : "Enable Direct Linking");
  }
}

void SWCToolLogic::ToggleGraph() {
  // Without a project this stays false and the button offers to show the graph.
  bool shown = false;
  if (SWCManager* swc = Manager()) {
    shown = !swc->GetVisualizeAllHelperGraphEdges();
    swc->SetVisualizeAllHelperGraphEdges(shown);
  }
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    radial->SetButtonIcon(0, m_icons[shown ? kHideIcon : kShowIcon]);
    radial->SetButtonLabel(0, shown ? "Hide Graph" : "Show Graph");
  }
}

void SWCToolLogic::ToggleSWCs() {
  VoxelProject* project = Project();
  if (!project) return;
  SWCManager* swc = project->GetSWCManager();
  // The value before the switch: true here means that this call hides the tracing.
  const bool shown = swc->GetShowSWC();
  swc->SetShowSWC(!shown);
  Core* core = m_tool->GetCore();
  // A bound project is shown and hidden together with the current one.
  if (core->HasBoundProject())
    if (VoxelProject* attached = core->GetAttachedProject())
      if (SWCManager* other = attached->GetSWCManager()) other->SetShowSWC(!shown);
  if (shown) {
    // An unfinished path is kept as skeleton nodes before hiding, because the Hidden state has no
    // way to accept or extend it.
    if (m_state == LinkingPath) swc->TempTracingToSWC(m_currentType);
    SetState(Hidden);
  } else {
    SetState(m_linkingMode ? Linking : NewSegment);
  }
  // The next click after hiding or showing must not link to the node traced last.
  m_activeNode = -1;
}

// ---- Controller events ------------------------------------------------------------------------

bool SWCToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  VoxelProject* project = Project();
  if (!project) return true;
  if (button != QF::VR::IController::Trigger) return false;
  // An event may come without its controller; the tool's own then gives the pose.
  if (!controller) controller = m_tool->GetController();
  SWCManager* swc = project->GetSWCManager();
  // Each press starts a hold of its own, so time from an earlier one can't end a segment.
  m_triggerHeld = true;
  m_triggerHoldTime = 0.0f;
  m_triggerFrameSeconds = 0.0f;
  // The hover test and the state it leads to, for the press's own pose. A press comes with
  // the pose of the reading that saw it, which may be a frame newer than the last update's:
  // the cursor jumped to the next object and clicked before a frame was drawn. Read from
  // that frame, a click on a new object linked to the node clicked before (nothing placed)
  // or went on from a node no longer under the cursor.
  if (controller) {
    FindHoveredNode(controller);
    if (m_state == NewSegment && m_hoveredNode != -1)
      SetState(NodeHovered);
    else if (m_state == NodeHovered && m_hoveredNode == -1)
      SetState(NewSegment);
  }
  const glm::vec3 tip = controller ? GetControllerTipProjectPosition(controller) : glm::vec3(0.0f);
  const glm::vec3 p = IsAssisted() ? m_assistedPosition : tip;
  // The dial's radius is a world length and is stored without the scales: step 7 is 0.021, which
  // at a world scale of 2 and a transform scale of 1 is stored as 0.0105. Drawing multiplies the
  // scales back in.
  const float r = m_radius / (WorldScale() * TransformScale());
  // An assisted frame that measured no radius leaves a value that is not finite, and such a size
  // must not reach the tracing.
  const bool finite = std::isfinite(m_radius);
  // At the monitor the tip sits in the air when the cursor shows nothing of the volume: a
  // node there would lie beside what is traced, so none is made and the person is told.
  const auto inAir = [&] {
    // This test also shows the message, so it stands after the radius test in the conditions below
    // and speaks only when the cursor's position is what prevents the node.
    if (!DesktopTipOnNothing()) return false;
    Say(kSwcNothingUnderCursor);
    return true;
  };
  switch (m_state) {
    case NewSegment:
      if (finite && !inAir()) {
        m_activeNode = swc->InsertPoint(p, r, m_currentType);
        SetState(Extend);
        Say("New tree started at node " + std::to_string(m_activeNode));
      }
      break;
    case NodeHovered:
      if (m_hoveredNode != -1) {
        m_activeNode = m_hoveredNode;
        SetState(Extend);
        // New nodes take over the thickness of the node the tracing goes on from.
        DialSync();
        Say("Going on from node " + std::to_string(m_activeNode));
      }
      break;
    case Extend:
      // The three cases in order: the active node itself, another node, and free space. The last
      // two move m_activeNode on, so clicks in a row build a chain.
      if (m_hoveredNode == m_activeNode) {
        // The node the segment is at: a link to itself would be no link.
      } else if (m_hoveredNode != -1) {
        // The hovered node becomes the child of the one the segment came from.
        swc->InsertEdge(m_hoveredNode, m_activeNode);
        Say("Linked to node " + std::to_string(m_hoveredNode) + ", going on from it");
        m_activeNode = m_hoveredNode;
        DialSync();
      } else if (finite && !inAir()) {
        // The node has to exist before the edge, which needs its number. The new node is the
        // child, the active one its parent, as for a link to a hovered node.
        const int64_t n = swc->InsertPoint(p, r, m_currentType);
        swc->InsertEdge(n, m_activeNode);
        m_activeNode = n;
      }
      break;
    case MoveNode:
      SetState(NodeHovered);
      break;
    case Hidden:
      swc->SetShowSWC(true);
      m_activeNode = -1;
      SetState(m_linkingMode ? Linking : NewSegment);
      break;
    case Sholl:
      // The origin is chosen at the press; dragging with the trigger still down then sets the
      // shell step.
      if (m_hoveredNode != -1) swc->SetShollOrigin(m_hoveredNode);
      break;
    case Linking:
      if (finite && m_hoveredNode != -1) {
        Pulse();
        m_activeNode = m_hoveredNode;
        // A new list with only the start node drops what an earlier path left behind.
        m_pathNodes = {m_activeNode};
        SetState(LinkingPath);
        // Has to follow SetState, which clears this field.
        m_pathStartNode = m_activeNode;
      }
      break;
    // Delete and EditType act in Update for as long as the trigger is down, and LinkingPath acts
    // when it is released.
    default:
      break;
  }
  return false;
}

bool SWCToolLogic::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  VoxelProject* project = Project();
  if (!project || button != QF::VR::IController::Trigger) return false;
  SWCManager* swc = project->GetSWCManager();
  m_triggerHeld = false;
  m_triggerHoldTime = 0.0f;
  m_triggerFrameSeconds = 0.0f;
  if (m_state == MoveNode) {
    // NewSegment even if the moved node is still under the cursor: with the trigger up, the next
    // Update turns that into NodeHovered.
    SetState(NewSegment);
  } else if (m_state == Sholl) {
    // The analysis runs once, when the drag ends, and not at each step of the radius.
    swc->ComputeShollAnalysis(project->GetProjectUnit(), m_tool->GetCore()->GetCaptureManager());
  } else if (m_state == LinkingPath) {
    // A release decides how the path goes on. Over nothing, it is accepted. Over a node not yet in
    // it, the path is extended. Over a node already in it, it is accepted once there are two
    // nodes. Pressing and releasing on A leaves the list at A and the path open; releasing on B
    // makes it A, B; clicking B again accepts it.
    if (m_hoveredNode == -1) {
      swc->TempTracingToSWC(m_currentType);
      SetState(Linking);
    } else if (std::find(m_pathNodes.begin(), m_pathNodes.end(), m_hoveredNode) ==
               m_pathNodes.end()) {
      Pulse();
      m_activeNode = m_hoveredNode;
      m_pathNodes.push_back(m_hoveredNode);
      // False asks for the lasting trace; the previews pass true.
      if (m_pathNodes.size() >= 2) swc->ComputeShortestPath(m_pathNodes, false);
    } else {
      Pulse();
      m_activeNode = m_hoveredNode;
      if (m_pathNodes.size() > 1) {
        swc->TempTracingToSWC(m_currentType);
        SetState(Linking);
      }
    }
  }
  return true;
}

bool SWCToolLogic::OnButtonTouch(ControllerPtr, ControllerPtr, Button button) {
  // While the pad is touched for dialling, the hover test finds no node and the cursor turns dark
  // red.
  if (button == QF::VR::IController::Pad) m_touchpadTouched = true;
  return false;
}

bool SWCToolLogic::OnButtonUntouch(ControllerPtr, ControllerPtr, Button button) {
  if (button == QF::VR::IController::Pad) m_touchpadTouched = false;
  return false;
}

// ---- Per frame --------------------------------------------------------------------------------

void SWCToolLogic::Update(float seconds) {
  // A negative or non-finite frame time counts as 0 and cannot spoil the hold time.
  const float dt = std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
  const ControllerPtr controller = m_tool->GetController();
  // Holding the grip is a temporary delete mode.
  const bool grip = SwcButtonDown(controller, QF::VR::IController::Grip);
  // The grip is compared with the state every frame and not only when it changes, so a change that
  // SetState dropped is tried again in the next frame.
  if (grip && m_state != Delete)
    SetState(Delete);
  else if (!grip && m_state == Delete)
    SetState(m_previousState);
  // The trigger is read once a frame, after this update: a frame's time counts towards the
  // hold only once the next reading found the trigger still down. A click comes as a press
  // and, a reading later, its release; counted at once, one slow frame between them (a
  // second of a busy machine) read as a held trigger and ended the segment at every click.
  if (m_triggerHeld) {
    // The previous frame's time is added and this frame's is kept back. With frames of 0.4 s after
    // a press, the total after each update is 0, 0.4, 0.8 and 1.2, so the hold of one second is
    // reached in the fourth.
    m_triggerHoldTime += m_triggerFrameSeconds;
    m_triggerFrameSeconds = dt;
  }

  VoxelProject* project = Project();
  if (!project || !controller) return;
  SWCManager* swc = project->GetSWCManager();
  if (auto* scene = dynamic_cast<SWCToolScene*>(m_tool->GetScene()))
    m_radius = float(scene->GetRadiusStep()) * SWCToolScene::kRadiusStep;

  const glm::vec3 tip = GetControllerTipProjectPosition(controller);
  // Must come before Draw and the switch, which both act on m_hoveredNode.
  FindHoveredNode(controller);

  Draw(controller);

  switch (m_state) {
    case NewSegment:
      // Waits for the trigger to be up, so that a press that began in free space is not taken over
      // by a node the hand passes.
      if (!m_triggerHeld && m_hoveredNode != -1) SetState(NodeHovered);
      break;
    case NodeHovered:
      if (m_triggerHeld) {
        // A press on a node goes to Extend at once, so a held trigger is found here after Extend
        // has timed out. The hold time is still over the limit, and the move begins one frame
        // later.
        if (m_triggerHoldTime >= kSwcHoldSeconds) SetState(MoveNode);
      } else if (m_hoveredNode == -1) {
        SetState(NewSegment);
      }
      break;
    case Delete:
      // Runs each frame, so sweeping with the trigger down deletes one node after another. Delete
      // is not a linking state, so the hover test looks at skeleton nodes.
      if (m_triggerHeld && m_hoveredNode != -1) swc->DeletePoint(m_hoveredNode);
      break;
    case Extend:
      // Holding ends the segment, and it is also the way to move a node: NodeHovered sees the same
      // hold in the next frame and starts MoveNode.
      if (m_triggerHoldTime >= kSwcHoldSeconds) {
        m_activeNode = -1;
        SetState(NodeHovered);
      }
      break;
    case MoveNode:
      // The node under the cursor is moved, since the hold that led here has cleared m_activeNode.
      // It follows the tip itself, also with assistance on.
      if (m_triggerHeld && m_hoveredNode != -1) swc->UpdatePosition(m_hoveredNode, tip);
      break;
    case EditType:
      // Like deleting, this can be swept over several nodes while the trigger is down.
      if (m_triggerHeld && m_hoveredNode != -1) swc->UpdateType(m_hoveredNode, m_currentType);
      break;
    case Sholl:
      DrawShollRadius(controller);
      break;
    case LinkingPath:
      // Started only when the node changes; otherwise each frame spent over a node would start
      // another path search.
      if (m_hoveredNode != m_lastHoveredNode && std::isfinite(m_radius)) StartPathPreview();
      break;
    default:
      break;
  }
  // Stored at the end of the frame, after its last use. A press tests the hover as well but leaves
  // this alone, so a node found by the press still counts as a change in the next Update.
  m_lastHoveredNode = m_hoveredNode;
  ApplyCutPlane(controller);
}

void SWCToolLogic::FindHoveredNode(const ControllerPtr& controller) {
  SWCManager* swc = Manager();
  if (!swc || !controller) return;
  // Decides which list is searched: helper nodes while linking, skeleton nodes otherwise.
  const bool linking = m_state == Linking || m_state == LinkingPath;
  glm::vec3 q = GetControllerTipProjectPosition(controller);
  if (IsAssisted()) {
    const float patchSize =
        ConfigManager::GetFloatVariable(HandVariable("patchSizeR", "patchSizeL"));
    // Assisted tracing looks at a patch ahead of the tip, so the test point moves there, against
    // the pose's Z axis.
    q -= 0.25f * patchSize * glm::vec3(ControllerPoseInProject(controller)[2]);
  }
  // An empty tracing (or helper list) has nothing to hover.
  const bool any = linking ? swc->GetHelperNodeCount() > 0 : swc->GetVertexCount() > 0;
  // The answer means something only if the list has entries, which the test below checks first.
  const SWCManager::NearestResult nearest = swc->GetNearestPoint(q, !linking);
  // The node's radius is a length of the tracing: shown, it is scaled as the tracing is.
  const float d =
      (glm::distance(nearest.position, q) - nearest.radius * TransformScale()) * WorldScale();
  // Written as "not less than" so that a distance that is not a number also counts as out of
  // reach.
  if (!any || !(d < kSwcHoverReach) || m_touchpadTouched) {
    // Only on leaving a node, so that the preview is not cleared anew in every empty frame.
    if (m_hoveredNode != -1) swc->ClearOnTheFlyTrace();
    m_hoveredNode = -1;
    swc->SetHoveredNode(false, glm::vec3(0.0f));
    m_pathNotFound.store(false);
  } else {
    // One pulse for each node entered. Comparing with the last frame's node too avoids a second
    // pulse when a press has repeated the test in between.
    if (m_state == Linking && nearest.id != m_hoveredNode && nearest.id != m_lastHoveredNode)
      Pulse();
    m_hoveredNode = nearest.id;
    swc->SetHoveredNode(true, nearest.position);
  }
}

void SWCToolLogic::Say(const std::string& text) const {
  if (HUD* hud = m_tool->GetCore()->GetHUD()) hud->ShowMessage(text, kSwcSayMs);
}

void SWCToolLogic::DrawShollRadius(const ControllerPtr& controller) {
  // Not tested here: Update calls this only once it has a project and a controller.
  VoxelProject* project = Project();
  SWCManager* swc = project->GetSWCManager();
  const SWCP::Vertex origin = swc->GetShollOrigin();
  // No origin reads as a vertex of zeros.
  const bool hasOrigin = origin.id != 0 || origin.x != 0.0 || origin.y != 0.0 || origin.z != 0.0 ||
                         origin.radius != 0.0f || origin.type != 0;
  if (!hasOrigin || !TriggerPressed(controller) || !m_triggerHeld) return;
  const int interval = ConfigManager::GetIntVariable("shollRadiusInterval");
  const glm::vec3 tip = GetControllerTipProjectPosition(controller);
  // The shells are measured in the tracing's own units, where the origin is.
  const glm::vec3 tipInTracing(glm::inverse(swc->GetTransform()) * glm::vec4(tip, 1.0f));
  const float dist =
      glm::distance(glm::vec3(float(origin.x), float(origin.y), float(origin.z)), tipInTracing);
  // A step of 0 or less has no shells to snap to.
  int radius = 0;
  if (interval > 0) {
    // Rounds to the nearest whole shell: at an interval of 10 a distance of 27 becomes 30, and one
    // of 4 becomes 0. The upper limit keeps the conversion to int in range.
    const float snapped = float(interval) * std::round(dist / float(interval));
    radius = std::isfinite(snapped) ? int(std::clamp(snapped, 0.0f, 1e9f)) : 0;
  }
  // A radius of 0 is shown on the label but not stored, so the last radius set stays in force.
  if (radius > 0) swc->SetShollRadius(float(radius));

  Core* core = m_tool->GetCore();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  GeometryRenderer* front = project->GetGrFront();
  if (!labels || !front || !QF::GL::IsLoaded()) return;
  const std::string unit = project->GetProjectUnit().empty() ? "units" : project->GetProjectUnit();
  char text[96];
  std::snprintf(text, sizeof text, "%d %s", radius, unit.c_str());
  TextEngine& engine = TextEngine::GetInstance();
  engine.SetDPI(92, 92);
  const int style = engine.GetFontStyleIndex("Large");
  const glm::ivec2 size =
      glm::max(engine.MeasureString(text, glm::ivec4(255), style), glm::ivec2(1));
  const std::shared_ptr<QF::Texture> texture =
      labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, size);
  front->SetBillboardTexture(texture, glm::ivec4(size.x, size.y, size.x / 2, size.y / 2));
  // This renderer belongs to the project and takes the tip in project coordinates, unlike the
  // core's renderer in Draw, which is given world positions.
  front->AddVertex(tip, 0.00025f, 0, 0, 0, 255);
  front->EndBillboards();
}

void SWCToolLogic::StartPathPreview() {
  SWCManager* swc = Manager();
  // The old preview and its "not found" mark belong to the node just left, so they go even if no
  // new path is started.
  swc->ClearOnTheFlyTrace();
  m_pathNotFound.store(false);
  if (m_hoveredNode == -1) return;
  m_activeNode = m_hoveredNode;
  // A node already in the path adds nothing to preview; releasing there accepts the path.
  if (m_pathNodes.empty() ||
      std::find(m_pathNodes.begin(), m_pathNodes.end(), m_hoveredNode) != m_pathNodes.end())
    return;
  // Destroying the future of an asynchronous task waits for that task. Only finished ones are
  // dropped here, so the frame never stops for a search still running.
  m_pathTasks.remove_if([](std::future<void>& task) {
    return task.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  // A copy for the task, because the frame thread may change m_pathNodes while the search runs.
  std::vector<int64_t> nodes = m_pathNodes;
  nodes.push_back(m_hoveredNode);
  // The task keeps the project's tracing alive on its own: the project may close first.
  std::shared_ptr<SWCManager> handle = Project()->GetSWCManagerHandle();
  m_pathTasks.push_back(std::async(std::launch::async, [this, handle, nodes] {
    if (m_cancel.load() || !handle) return;
    const bool found = handle->ComputeShortestPath(nodes, true);
    // With direct linking on, a missing path is not reported as a failure.
    m_pathNotFound.store(!(found || handle->GetIsDirectLinkingEnabled()));
  }));
}

void SWCToolLogic::WaitForPathPreviews() {
  for (std::future<void>& task : m_pathTasks)
    if (task.valid()) task.wait();
  m_pathTasks.clear();
}

// Called every frame, so the cut follows the hand while its setting is on. The plane goes through
// the controller, with its normal against the controller's Y axis.
void SWCToolLogic::ApplyCutPlane(const ControllerPtr& controller) {
  if (!ConfigManager::GetBoolVariable(HandVariable("swcCutR", "swcCutL"))) return;
  VoxelProject* project = Project();
  Core* core = m_tool->GetCore();
  const QF::VRWorldTransform* world = core->GetVRWorldTransform();
  if (!project || !world) return;
  ITransformation* placement = project->GetTransformation();
  const glm::mat4 pose = world->TransformMatrixToWorld(controller->GetOrientation());
  const glm::vec3 c = world->TransformPointToWorld(controller->GetPosition());
  // The pure rotation of the placement: its scale and voxel aspect act on the columns.
  glm::mat3 rotation(placement->GetCorrectedTransform());
  for (int i = 0; i < 3; ++i) {
    // A column of length 0 is left as it is, to avoid dividing by zero.
    const float length = glm::length(rotation[i]);
    if (length > 0.0f) rotation[i] /= length;
  }
  // For a pure rotation the transpose is the inverse, so this brings the normal from world into
  // model directions.
  glm::vec3 n = glm::transpose(rotation) * -glm::vec3(pose[1]);
  // A normal goes back to model space by the transpose and not by the inverse, so the aspect
  // multiplies it. An aspect of (1, 1, 2) turns (0, 0.6, 0.8) into (0, 0.6, 1.6), which normalised
  // is about (0, 0.35, 0.94).
  n *= placement->GetVoxelAspect();
  // Also catches a length that is not a number, which normalising would spread into the plane.
  if (!(glm::length(n) > 0.0f)) return;
  n = glm::normalize(n);
  const glm::vec3 local = placement->WorldToModel(c);
  // Points x on the plane satisfy dot(n, x) + w = 0. With n = (0, 1, 0) and the controller at
  // (0.2, 0.3, 0), w is -0.3.
  const glm::vec4 plane(n, -glm::dot(n, local));
  project->SetCutPlaneObject(plane, false);
  if (core->HasBoundProject())
    if (VoxelProject* attached = core->GetAttachedProject())
      attached->SetCutPlaneObject(plane, false);
}

void SWCToolLogic::Draw(const ControllerPtr& controller) {
  Core* core = m_tool->GetCore();
  // The tool's markers stay out of captured frames. The patch analysis is skipped with them, so
  // the snapped position keeps its last value meanwhile.
  if (KeyFrameManager* keys = core->GetKeyFrameManager(); keys && keys->GetIsCapturing()) return;
  VoxelProject* project = Project();
  GeometryRenderer* g = core->GetGeometryRenderer();
  if (!project || !g) return;
  UserGeometrySync* sync = core->GetUserGeometrySync();
  SWCManager* swc = project->GetSWCManager();
  ITransformation* placement = project->GetTransformation();
  const glm::mat4 model = placement->GetCorrectedTransform();
  const float s = WorldScale(), b = TransformScale();
  const bool linking = m_state == Linking || m_state == LinkingPath;
  const QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const glm::vec3 tipW = GetControllerTipPosition(controller);
  const glm::vec3 axisY =
      world ? glm::vec3(world->TransformMatrixToWorld(controller->GetOrientation())[1])
            : glm::vec3(controller->GetOrientation()[1]);

  // 1. The hovered node and the start of a linking path.
  for (const int64_t id : {m_hoveredNode, m_pathStartNode}) {
    if (id == -1) continue;
    const auto [r, p] = swc->GetVertex(id, !linking);
    // A helper node comes as the tracing keeps it, a skeleton node where it is shown.
    const glm::vec3 shown = linking ? glm::vec3(swc->GetTransform() * glm::vec4(p, 1.0f)) : p;
    // Twice the node's shown radius, so that the highlight encloses it, and at least 0.002 so that
    // a tiny node can still be seen. At a world scale of 0.5 a radius of 0.0005 would give 0.0005
    // and is raised to 0.002.
    g->AddVertex(SwcToWorld(model, shown), std::max(s * 2.0f * r * b, 0.002f), 9, 255, 0, 200);
    g->EndSpheres();
  }
  // What a click would do with the node under the cursor, in words: its highlight may stand
  // inside the object it marks (the volume is drawn over it) or behind the wand at the
  // monitor. The node the segment is at needs none.
  if (m_hoveredNode != -1 && m_hoveredNode != m_activeNode &&
      (m_state == NewSegment || m_state == NodeHovered || m_state == Extend))
    if (HUD* hud = core->GetHUD()) {
      const std::string node = "Node " + std::to_string(m_hoveredNode) + " under the cursor: ";
      hud->ShowMessageAt(
          node + (m_state == Extend ? "a click links to it" : "a click goes on from it"),
          kSwcHoverLineMs, HUD::Message{}.scale, kSwcHoverLineOffset);
    }
  // 2. The cursor's colour.
  const glm::ivec4 c = m_touchpadTouched ? glm::ivec4(100, 0, 0, 200) : glm::ivec4(0, 0, 255, 200);
  const bool assisted = IsAssisted();
  // 3. The segment being traced.
  if (m_state == Extend) {
    const glm::vec3 from = SwcToWorld(model, swc->GetVertex(m_activeNode, true).second);
    // When assisted, the line ends at the position of the last analysis, since this frame's runs
    // in the next step.
    const glm::vec3 to = assisted ? SwcToWorld(model, m_assistedPosition) : tipW;
    g->AddVertex(from, 0.001f, c.r, c.g, c.b, c.a);
    g->AddVertex(to, 0.001f, c.r, c.g, c.b, c.a);
    g->EndLines();
  }
  // 4. The node cursor, snapped when assisted.
  if (m_state == NewSegment || m_state == Extend) {
    if (!assisted) {
      // The cursor has the world size of the node that a click would place.
      g->AddVertex(tipW, m_radius, c.r, c.g, c.b, c.a);
      if (ConfigManager::GetBoolVariable("cylinderPreviewSWC")) {
        g->AddVertex(tipW + 0.01f * axisY, m_radius, c.r, c.g, c.b, c.a);
        if (sync) sync->EndCylinders();
        g->EndCylinders();
      } else {
        if (sync) sync->EndSpheres();
        g->EndSpheres();
      }
    } else {
      if (m_patchTarget && QF::GL::IsLoaded()) {
        // Created on first use, here where the frame's GL context is current.
        if (!m_patchAnalysis) m_patchAnalysis = std::make_unique<SWCPatchAnalysis>();
        SWCPatchAnalysis::Inputs in;
        in.tip = GetControllerTipProjectPosition(controller);
        in.pose = ControllerPoseInProject(controller);
        in.model = model;
        in.channel = ConfigManager::GetIntVariable(
            HandVariable("assistedTracingCh.R", "assistedTracingCh.L"));
        in.patchSize = ConfigManager::GetFloatVariable(HandVariable("patchSizeR", "patchSizeL"));
        const SWCPatchAnalysis::Outputs out = m_patchAnalysis->Run(*project, *m_patchTarget, in);
        TakeAssistedResult(out.position, out.radius);
      }
      // No snapped cursor without a usable radius, which matches the press that then refuses to
      // place a node.
      if (std::isfinite(m_radius)) {
        g->AddVertex(SwcToWorld(model, m_assistedPosition), m_radius, 255, 0, 0, 200);
        g->EndSpheres();
      }
    }
  }
  // 5.-7. The other states' cursors.
  if (m_state == EditType) {
    const glm::vec4 colour = GetPaletteColorRGBA(m_currentType);
    g->AddVertex(tipW, 0.01f, int(colour.r), int(colour.g), int(colour.b), int(colour.a));
    g->EndSpheres();
  } else if (m_state == Sholl) {
    // While the trigger is down, the label with the radius takes the cursor's place at the tip.
    if (!TriggerPressed(controller)) {
      g->AddVertex(tipW, 0.0025f, 50, 50, 120, 127);
      g->EndSpheres();
    }
  } else if (m_state == Delete) {
    g->AddCross(nullptr, tipW, 0.01f, 0.001f, 255, 0, 0, 127);
  } else if (m_state == Linking) {
    g->AddCross(nullptr, tipW, 0.01f, 0.001f, 0, 0, 255, 127);
  } else if (m_state == LinkingPath) {
    if (m_pathNotFound.load())
      if (HUD* hud = core->GetHUD()) hud->ShowMessage_Scaled("Path not found", 200, 0.0001f);
    g->AddCross(nullptr, tipW, 0.01f, 0.001f, 0, 255, 0, 127);
  }
  // 8. The helper-graph job's progress and result.
  HUD* hud = core->GetHUD();
  if (!hud) return;
  if (m_computing.load()) {
    hud->ShowProgressBar();
    const int64_t total = swc->GetHelperNodeCount();
    // Before any helper node exists the bar shows 0 and nothing is divided by zero.
    hud->SetProgressValue(total > 0 ? float(swc->GetNumberOfNodesCalculated()) / float(total)
                                    : 0.0f);
  } else if (const int64_t found = m_connectionsFound.load(); found != 0) {
    hud->HideProgressBar();
    hud->ShowMessage_Scaled("Calculation complete. Found " + std::to_string(found) +
                                " connections between " +
                                std::to_string(swc->GetHelperNodeCount()) + " nodes.",
                            5000, 0.00016f);
    Pulse();
    m_connectionsFound.store(0);
  }
}

// ---- The helper-graph job ---------------------------------------------------------------------

bool SWCToolLogic::IsJobRunning() const {
  return !m_jobDone.load();
}

void SWCToolLogic::SetMenuControlsEnabled(bool enabled) {
  if (auto* menu = dynamic_cast<SWCToolMenuHandler*>(m_tool->GetMenuHandler()))
    menu->SetControlsEnabled(enabled);
}

void SWCToolLogic::StartHelperGraphJob() {
  VoxelProject* project = Project();
  // The flag keeps the graph across leaving and entering the linking mode; only ResetHelperGraph
  // allows a new calculation.
  if (m_helperGraphStarted || !project) return;
  // One job at a time: an earlier one that has not ended keeps the graph to itself.
  if (m_job.joinable()) {
    // Returns without setting the started flag, so entering the linking mode later tries again.
    if (!m_jobDone.load()) return;
    // A finished thread still has to be joined: assigning a new one to a joinable std::thread ends
    // the program.
    m_job.join();
  }
  std::shared_ptr<SWCManager> swc = project->GetSWCManagerHandle();
  // The counting points are read here, on the frame thread that edits them.
  // They lie where the project shows them; the helper nodes are kept where the tracing keeps
  // its nodes.
  const glm::mat4 toTracing = glm::inverse(swc->GetTransform());
  pointVec nodes;
  if (CountingPointManager* points = project->GetCountingPointManager())
    for (const CountingPointManager::ColorPoint& point : points->GetCountPointList()) {
      const glm::vec3 p(toTracing * glm::vec4(point.position, 1.0f));
      nodes.push_back({double(p.x), double(p.y), double(p.z)});
    }
  swc->SetHelperNodes(nodes);

  // Set before the thread exists, so the job counts as running from the moment it is asked for.
  m_jobDone.store(false);
  // The posted functions may run after the tool is gone. The weak handle then fails to lock and
  // they do nothing.
  std::weak_ptr<SWCToolLogic*> self = m_self;
  const auto post = [self](bool enabled) {
    TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([self, enabled] {
      if (const auto logic = self.lock()) (*logic)->SetMenuControlsEnabled(enabled);
    }));
  };
  m_job = std::thread([this, swc, post] {
    {
      // Held until the block ends. The block closes before m_jobDone is set, so once the job is
      // reported as ended it no longer causes state changes to be dropped.
      std::lock_guard<std::mutex> lock(m_stateMutex);
      post(false);
      m_computing.store(true);
      m_connectionsFound.store(0);
      // An exception that leaves a thread's function ends the program. Caught here, it leaves the
      // count at 0, and the lines below still clear the flag and enable the menu again.
      try {
        if (!m_cancel.load()) m_connectionsFound.store(swc->RecalculateHelperGraph());
      } catch (const std::exception& e) {
        PrintFunc(2, "The helper graph could not be computed: %s", e.what());
      }
      m_computing.store(false);
      post(true);
    }
    m_jobDone.store(true);
  });
  swc->SetVisualizeHelperGraph(true);
  swc->SetVisualizeAllHelperGraphEdges(true);
  m_helperGraphStarted = true;
}

int SWCToolLogic::ResetHelperGraph() {
  // Cleared first and even without a project, so the next entry into the linking mode reads the
  // counting points afresh.
  m_helperGraphStarted = false;
  SetState(NewSegment);
  SWCManager* swc = Manager();
  if (!swc) return 0;
  swc->ClearHelperGraph();
  swc->SetVisualizeAllHelperGraphEdges(false);
  return 0;
}
