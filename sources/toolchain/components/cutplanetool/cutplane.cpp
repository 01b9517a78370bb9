/*
 * Turns the controller's pose into cuts of the current project. The trigger only sets or clears
 * m_cutting; Update does the work each frame: it reads the pose, stores the tip and normal in
 * world space, then calls ApplyPlaneCut or ApplySlab, which convert those two members to object
 * space. The radial commands change stored settings or cut slots, and Update reads the hand's
 * settings afresh, so a toggle takes effect on the next frame of cutting.
 */
#include "toolchain/components/cutplanetool/cutplane.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/components/cutplanetool/cutplanegeometry.h"
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"
#include "toolchain/components/cutplanetool/cutplanetoolscene.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// Degrees to radians as the tool has always turned its plane (single precision).
constexpr float kCutPlaneDegree = 0.017453292f;

// Callers multiply this on the right of the controller's orientation, so the turn is about the
// controller's own x axis. At 90 degrees the downward axis (0,-1,0) becomes (0,0,-1).
glm::mat4 CutPlaneTurn(float degrees) {
  return glm::rotate(glm::mat4(1.0f), degrees * kCutPlaneDegree, glm::vec3(1.0f, 0.0f, 0.0f));
}

}  // namespace

CutPlane::~CutPlane() = default;

std::string CutPlane::HandVariable(const char* stem, bool right) {
  return std::string(stem) + (right ? "R" : "L");
}

bool CutPlane::ToolIsRight() const {
  return m_tool && m_tool->GetIsPrimary();
}

// Null without a tool or when the tool's handler is of another type, so callers test the result;
// Scene() works the same way.
CutPlaneToolMenuHandler* CutPlane::MenuHandler() const {
  return m_tool ? dynamic_cast<CutPlaneToolMenuHandler*>(m_tool->GetMenuHandler()) : nullptr;
}

CutPlaneToolScene* CutPlane::Scene() const {
  return m_tool ? dynamic_cast<CutPlaneToolScene*>(m_tool->GetScene()) : nullptr;
}

// Runs twice when started by LoadParameters: first with false, which leaves m_settingsPending set,
// then with true from the first Update. The second run loads the icons and binds the buttons
// again, replacing the provisional "off" look with the stored state.
void CutPlane::Initialize(bool settings) {
  m_settingsPending = !settings;
  m_lockIcon = LoadToolIcon("Cutplane_LockCut.pvr", true);
  m_resetIcon = LoadToolIcon("Cutplane_ResetCut.pvr", true);
  m_slabIcons = {LoadToolIcon("Cutplane_SlabON.pvr", true),
                 LoadToolIcon("Cutplane_SlabOFF.pvr", true)};
  m_patchIcons = {LoadToolIcon("Cutplane_PatchON.pvr", true),
                  LoadToolIcon("Cutplane_PatchOFF.pvr", true)};
  const bool right = ToolIsRight();
  if (RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr) {
    radial->SetButtonLabel(RadialDirection::Center, "Cancel");
    radial->SetButtonIcon(RadialDirection::Up, m_lockIcon);
    // The callbacks capture this, so the component must outlive any call the radial menu makes to
    // them.
    radial->SetButtonCallback(RadialDirection::Up, RadialButtonEvent::Activate,
                              [this] { NextCut(); });
    radial->SetButtonLabel(RadialDirection::Up, "Next Cutplane");
    // Testing `settings` first keeps ConfigManager from being read on the early run; the button
    // then shows the look for a hidden patch.
    const bool patch =
        settings && ConfigManager::GetBoolVariable(HandVariable("showPatch", right).c_str());
    radial->SetButtonIcon(RadialDirection::Down, m_patchIcons[patch ? 1 : 0]);
    radial->SetButtonCallback(RadialDirection::Down, RadialButtonEvent::Activate,
                              [this] { TogglePatch(); });
    radial->SetButtonLabel(RadialDirection::Down,
                           patch ? "Hide Raw Data Patch" : "Show Raw Data Patch");
    radial->SetButtonIcon(RadialDirection::Left, m_resetIcon);
    radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate,
                              [this] { ResetCuts(); });
    radial->SetButtonLabel(RadialDirection::Left, "Reset Cuts");
    SetSlabButtonState(
        settings && ConfigManager::GetBoolVariable(HandVariable("useSlabClipping", right).c_str()));
    radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate,
                              [this] { ToggleSlabClipping(); });
  }
  if (settings) m_showAllPlanes = ConfigManager::GetBoolVariable("showAllPlanes");
}

bool CutPlane::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  if (button != QF::VR::IController::Trigger) return false;
  m_cutting = true;
  return true;
}

bool CutPlane::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  if (button != QF::VR::IController::Trigger) return false;
  m_cutting = false;
  return true;
}

void CutPlane::SetSlabButtonState(bool on) {
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  radial->SetButtonIcon(RadialDirection::Right, m_slabIcons[on ? 1 : 0]);
  radial->SetButtonLabel(RadialDirection::Right, on ? "Use Plane Cuts" : "Use Slab Clipping");
}

// For dimensions (3, 4, 12) the length is 13; with a smallest voxel side of 0.1 the step is (2.6 -
// 0.1) * 0.01 = 0.025. Without a project or with an empty project file the step is 0, so turning
// the dial leaves the width as it is.
float CutPlane::GetSlabWidthStep() const {
  VoxelProject* project = m_tool ? m_tool->GetCore()->GetCurrentProject() : nullptr;
  if (!project) return 0.0f;
  ProjectIO::Project file = project->GetProjectFile();
  if (file.IsEmpty()) return 0.0f;
  const glm::vec3 dimensions = file.GetProjectDimensions();
  const glm::vec3 voxel = file.GetVoxelSize();
  return (0.2f * glm::length(dimensions) - std::min({voxel.x, voxel.y, voxel.z})) * 0.01f;
}

void CutPlane::Pulse() const {
  if (const ControllerPtr& controller = m_tool ? m_tool->GetController() : nullptr)
    controller->TriggerHapticPulse(2.0f, 0);
}

// Uses the tool and the controller without testing them, so both must exist; Update calls it only
// inside its controller check.
void CutPlane::ReadPose(const ControllerPtr& controller, glm::mat4& orientation,
                        glm::vec3& position) const {
  bool raw = false;
  VRSelector* selector = m_tool->GetCore()->GetVRSelector();
  if (const auto vr = selector ? selector->GetVR() : nullptr) {
    // These headsets report the model's own pose (as the other users' blades are read).
    const int family = vr->GetHardwareType();
    raw = family == 1 || family == 6;
  }
  orientation = raw ? controller->GetOrientation() : controller->GetPointerMatrix();
  position = raw ? controller->GetPosition() : controller->GetPointerOrigin();
  // Clears the translation column, leaving a pure rotation. The position is returned separately
  // and would otherwise be mixed into matrices built from the orientation.
  orientation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
}

// The zero w drops the translation, as a direction must not be shifted. The voxel aspect is
// applied before normalising, so the result has unit length. m_normal must not be zero here, since
// normalising it would divide by zero.
glm::vec3 CutPlane::ObjectNormal(VoxelProject& project) const {
  ITransformation* transformation = project.GetTransformation();
  const glm::vec3 n =
      glm::normalize(transformation->GetVoxelAspect() *
                     glm::vec3(transformation->GetInverseTransform() * glm::vec4(m_normal, 0.0f)));
  return m_snapToAxis ? SnapToAxis(n) : n;
}

void CutPlane::Update(float) {
  if (m_settingsPending) Initialize(true);
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  if (!project || !project->GetTransformation()) return;
  const ControllerPtr controller = m_tool->GetController();
  VRSelector* selector = core->GetVRSelector();
  // With a virtual display the trigger is also polled: a state below 2 ends cutting without
  // waiting for OnButtonUnpress. The size test guards the index, as the state list may be shorter.
  if (selector && selector->ShouldUseVirtualDisplay() && controller && m_cutting) {
    const std::vector<int32_t>& states = controller->GetButtonStates();
    if (states.size() > size_t(QF::VR::IController::Trigger) &&
        states[size_t(QF::VR::IController::Trigger)] < 2)
      m_cutting = false;
  }
  const bool right = controller ? controller->GetIsRightHand() : ToolIsRight();

  // The slab-width dial: a step forward (or 24 -> 0) thins the slab.
  if (CutPlaneToolScene* scene = Scene()) {
    const int a = scene->GetCurrentStep();
    const int b = scene->GetPreviousStep();
    const float width = ConfigManager::GetFloatVariable(HandVariable("slabWidth", right).c_str());
    // Passing between the last detent and the first counts as one step across the wrap.
    const bool wrapForward = b == 24 && a == 0;
    const bool wrapBack = b == 0 && a == 24;
    // The wrap cases are excluded because a plain comparison reads them backwards: from 0 to 24, a
    // > b holds although the dial went back one step. A move from 3 to 5 within one frame still
    // counts as a single step.
    const bool forward = wrapForward || (a > b && !wrapBack);
    const bool back = wrapBack || (a < b && !wrapForward);
    const bool step = forward || back;
    const float changed = width + (forward ? -GetSlabWidthStep() : GetSlabWidthStep());
    if (step) {
      // The new width goes to the menu handler, not to ApplySlab, which reads the stored
      // "slabWidth" itself. The handler must therefore be told first.
      if (CutPlaneToolMenuHandler* menu = MenuHandler()) menu->SetSlabWidth(changed);
      if (m_cutting) ApplySlab();
      if (SwipeControlComponent* swipe = m_tool->GetSwipeControl()) swipe->NotifyHandler();
    }
  }

  if (controller) {
    glm::mat4 c;
    glm::vec3 p;
    ReadPose(controller, c, p);
    const float angle = ConfigManager::GetFloatVariable("cutplaneAngleOffset");
    DrawBlades(angle, c, p, controller->GetIsRightHand());
    if (m_cutting) {
      ITransformation* transformation = project->GetTransformation();
      QF::VRWorldTransform* world = core->GetVRWorldTransform();
      // The cut point lies 0.07 ahead of the controller, along its negative z axis. The angle
      // offset is applied only afterwards, so it tilts the plane without moving this point.
      glm::vec3 t = p - 0.07f * glm::vec3(c[2]);
      const glm::mat4 turned = c * CutPlaneTurn(angle);
      const glm::vec3 x(turned[0]), z(turned[2]);
      const bool orthogonal = project->GetOctree()->GetIsOrthogonalPatchesEnabled();
      const bool patch = ConfigManager::GetBoolVariable(HandVariable("showPatch", right).c_str());
      float h = 0.0f;
      if (orthogonal || patch) {
        // Side length of the square patch. With scale 2, stored size 0.1 and fit scale 0.5, h is
        // 0.4; m is then -0.22, and o is -0.22 for the right hand or 0.22 for the left.
        h = transformation->GetScale() *
            ConfigManager::GetFloatVariable(HandVariable("slicePatchSize", right).c_str()) /
            transformation->GetFitScale();
        const float m = -0.02f - h / 2.0f;
        const float o = right ? m : h / 2.0f + 0.02f;
        // Moves the point to the patch's centre, half a side plus 0.02 away along each axis. Both
        // axes lie in the cutting plane, whose normal is the y axis, so the patch shifts but the
        // plane stays the same.
        t += m * z + o * x;
      }
      // The tip and normal must be stored before the cut is applied, since ApplySlab and
      // ApplyPlaneCut take no arguments and read these members. The zero w keeps the world
      // transform's translation out of the normal.
      m_tip = world->TransformPointToWorld(t);
      m_normal = glm::vec3(world->TransformMatrixToWorld(turned) * glm::vec4(0, -1, 0, 0));
      if (ConfigManager::GetBoolVariable(HandVariable("useSlabClipping", right).c_str()))
        ApplySlab();
      else
        ApplyPlaneCut();
      if (orthogonal || patch) {
        const glm::vec3 centre = transformation->WorldToModel(m_tip);
        const glm::mat4 frame = ComputePatchFrame(turned);
        // Orthogonal patches take precedence: with both enabled, the octree gets the centre and
        // frame and the raw-data patch is not rendered.
        if (patch && !orthogonal) {
          if (CutPlaneToolScene* scene = Scene()) scene->RenderRawDataPatch(centre, frame, h);
        }
        if (orthogonal) project->GetOctree()->SetOrthogonalPatches(centre, frame, h);
      }
      if (m_snapToAxis) DrawSliceLabel(controller);
    }
  }

  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  // While key frames are being captured, the cut outlines are left out. Blades, cuts and patches
  // were handled above, so anything added below this line is skipped during capture.
  if (keyFrames && keyFrames->GetIsCapturing()) return;
  if (m_showAllPlanes) {
    for (int i = 0; i < OctreeDriver::kMaxCutPlanes; ++i) DrawCutOutline(i);
  } else {
    DrawCutOutline(project->GetOctree()->GetCutplaneIndex());
  }
}

void CutPlane::ApplyPlaneCut() {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  if (!project || !project->GetTransformation()) return;
  // Runs once per project, because each has its own transformation and the same world point has
  // different object coordinates. A plane is stored as (n, -n.c): for n = (0,0,1) and c = (5,5,10)
  // it is (0,0,1,-10), which gives 0 at c.
  const auto planeIn = [&](VoxelProject& target) {
    const glm::vec3 n = ObjectNormal(target);
    const glm::vec3 c(target.GetTransformation()->GetInverseCorrectedTransform() *
                      glm::vec4(m_tip, 1.0f));
    return glm::vec4(n, -glm::dot(n, c));
  };
  project->SetCutPlaneObject(planeIn(*project), true);
  VoxelProject* bound = core->HasBoundProject() ? core->GetAttachedProject() : nullptr;
  if (bound && bound->GetTransformation()) bound->SetCutPlaneObject(planeIn(*bound), true);
  // Must follow SetCutPlaneObject, so that the list sent to the other participants already holds
  // the new plane.
  if (MultiplayerClient* client = core->GetMultiplayerClient())
    client->UpdateCutplanes(project->GetOctree()->GetCutPlaneList());
  UpdateWorldStateKeyFrame();
  if (CutPlaneToolMenuHandler* menu = MenuHandler()) menu->SetCutListChanged(true);
}

void CutPlane::ApplySlab() {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  if (!project || !project->GetTransformation()) return;
  ITransformation* transformation = project->GetTransformation();
  const bool right =
      m_tool->GetController() ? m_tool->GetController()->GetIsRightHand() : ToolIsRight();
  const glm::vec3 n = ObjectNormal(*project);
  // The stored width is multiplied by the project's scale because it is added to m_tip, which is
  // in world space.
  const float width = transformation->GetScale() *
                      ConfigManager::GetFloatVariable(HandVariable("slabWidth", right).c_str());
  const glm::mat4 toObject = transformation->GetInverseCorrectedTransform();
  const glm::vec3 c1(toObject * glm::vec4(m_tip, 1.0f));
  const glm::vec3 c2(toObject * glm::vec4(m_tip + width * m_normal, 1.0f));
  // The two planes face each other. With n = (0,0,1), c1 at z = 10 and c2 at z = 14 they are
  // (0,0,1,-10) and (0,0,-1,14); both are non-negative only for z from 10 to 14.
  const glm::vec4 first(n, -glm::dot(n, c1));
  const glm::vec4 second(-n, glm::dot(n, c2));
  project->SetSlab(first, second, true);
  // The bound project takes the same two planes, as they are.
  if (core->HasBoundProject())
    if (VoxelProject* bound = core->GetAttachedProject()) bound->SetSlab(first, second, false);
  UpdateWorldStateKeyFrame();
}

// The bound project advances as well, so that later plane cuts, which go to both projects, keep
// using matching slots.
void CutPlane::NextCut() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  if (!project) return;
  project->NextCutplaneObject();
  Pulse();
  if (core->HasBoundProject())
    if (VoxelProject* bound = core->GetAttachedProject()) bound->NextCutplaneObject();
}

void CutPlane::ResetCuts() {
  Core* core = m_tool->GetCore();
  if (VoxelProject* project = core->GetCurrentProject()) {
    project->ResetCutPlaneObject();
    project->SetHasOnScreenCutPlaneConfig(false);
    if (core->HasBoundProject()) {
      if (VoxelProject* bound = core->GetAttachedProject()) {
        bound->ResetCutPlaneObject();
        bound->SetHasOnScreenCutPlaneConfig(false);
      }
    }
  }
  if (MultiplayerClient* client = core->GetMultiplayerClient())
    client->UpdateCutplanes(std::vector<glm::vec4>(OctreeDriver::kMaxCutPlanes, glm::vec4(0.0f)));
  UpdateWorldStateKeyFrame();
  if (CutPlaneToolMenuHandler* menu = MenuHandler()) menu->SetCutListChanged(true);
  Pulse();
}

// Only the setting, the menu and the button change here; existing cuts stay until the next frame
// with the trigger held.
void CutPlane::ToggleSlabClipping() {
  const bool on =
      !ConfigManager::GetBoolVariable(HandVariable("useSlabClipping", ToolIsRight()).c_str());
  ConfigManager::SetBoolVariable(HandVariable("useSlabClipping", ToolIsRight()).c_str(), on);
  if (CutPlaneToolMenuHandler* menu = MenuHandler()) menu->SetSlabClippingCheckBox(on);
  SetSlabButtonState(on);
}

void CutPlane::TogglePatch() {
  const bool on = !ConfigManager::GetBoolVariable(HandVariable("showPatch", ToolIsRight()).c_str());
  ConfigManager::SetBoolVariable(HandVariable("showPatch", ToolIsRight()).c_str(), on);
  if (CutPlaneToolMenuHandler* menu = MenuHandler()) menu->SetPatchCheckBox(on);
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    // Icon and label must change together and match the pairing in Initialize: both show what the
    // next press would do, so with the patch on, the label reads "Hide Raw Data Patch".
    radial->SetButtonIcon(RadialDirection::Down, m_patchIcons[on ? 1 : 0]);
    radial->SetButtonLabel(RadialDirection::Down,
                           on ? "Hide Raw Data Patch" : "Show Raw Data Patch");
  }
}
