/*
 * Lets a hand grab a project, or its surfaces, and drag, turn or scale it with one or both
 * controllers. A press runs StartGrab, which stores the object's matrix and the hand's pose. Each
 * Update then rebuilds the object's matrix from those start values, so errors don't pile up from
 * frame to frame. The start matrices and grab flags are static and shared by both hands' tools,
 * while poses and grab targets belong to one tool; a press or release must therefore renew both
 * sets together. Radial menu callbacks switch between whole projects and surfaces, reset surfaces,
 * and toggle the pointer and data rotation.
 */
#include "toolchain/components/transformationtool/transformationtool.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/pdbmanager/pdbmanager.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "screensaver/screensaver.h"
#include "statesync/worldstate.h"
#include "toolchain/components/transformationtool/transformationtoolscene.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/defaulttoolobjectmover.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/toolchain.h"

// Shared by the tools of both hands. They are set when a grab begins with the tip inside a
// project's box or touching an attached surface, and while one alone is set it overrides the
// hand's own grab target in Update.
bool TransformationTool::s_isMainGrabbed = false;
bool TransformationTool::s_isAttachedGrabbed = false;
// Matrix of each object at the moment of the last Take, with its inverse kept beside it. Held
// movement is computed from these, so whoever rewrites them must also recapture the poses of a
// hand that still holds the object.
glm::mat4 TransformationTool::s_mainStart{1.0f};
glm::mat4 TransformationTool::s_mainStartInverse{1.0f};
glm::mat4 TransformationTool::s_attachedStart{1.0f};
glm::mat4 TransformationTool::s_attachedStartInverse{1.0f};
// The vector between the two controller tips and their midpoint at the start of a grab, in the
// object's start coordinates. TwoHandedMove compares the present handle and midpoint with them.
glm::vec3 TransformationTool::s_mainHandleStart{0.0f};
glm::vec3 TransformationTool::s_mainMidStart{0.0f};
glm::vec3 TransformationTool::s_attachedHandleStart{0.0f};
glm::vec3 TransformationTool::s_attachedMidStart{0.0f};

namespace {

// The values index m_icons, so their order must match the file names in Initialize.
enum TransformationIcon {
  kTeleportIcon,
  kResetIcon,
  kPointerIcon,
  kSurfacesOnIcon,
  kSurfacesOffIcon,
  kRotateIcon
};

// Tests the bit of value 2 in the trigger's state: 2 and 3 count as pressed, 0 and 1 do not. A
// null controller or a state list too short to hold the trigger counts as not pressed.
bool TransformationTriggerPressed(const QF::VR::IControllerPtr& controller) {
  if (!controller) return false;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return states.size() > size_t(QF::VR::IController::Trigger) &&
         (states[size_t(QF::VR::IController::Trigger)] & 2) != 0;
}

// A GUI colour variable (0-255), white when the variables are not loaded.
glm::vec3 TransformationColour(const char* name) {
  // The stored components are scaled by 255 here, so 0.5 becomes 127.5; callers that convert to
  // integers cut it to 127.
  const auto& variables = GUILoader::GetInstance().GetColorVariables();
  const auto found = variables.find(name);
  return found == variables.end() ? glm::vec3(255.0f) : glm::vec3(found->second) * 255.0f;
}

// The counterpart for polling a release: a state below 2 is up, and so is a missing controller or
// trigger entry. This way a grab is let go when the controller disappears.
bool TransformationTriggerUp(const QF::VR::IControllerPtr& controller) {
  if (!controller) return true;
  const std::vector<int32_t>& states = controller->GetButtonStates();
  return states.size() <= size_t(QF::VR::IController::Trigger) ||
         states[size_t(QF::VR::IController::Trigger)] < 2;
}

}  // namespace

// The grab flags are static, so constructing the tool for one hand also clears what the other
// hand's tool has set.
TransformationTool::TransformationTool(Tool* tool) : ToolComponent(tool) {
  ClearPointPairs();
  s_isProjectLocked = false;
  s_isMainGrabbed = s_isAttachedGrabbed = false;
}

TransformationTool::~TransformationTool() = default;

Core* TransformationTool::GetCoreOrNull() const {
  return m_tool ? m_tool->GetCore() : nullptr;
}

// Yields null unless the core's project is a voxel project with a transformation. Callers rely on
// this and use GetTransformation() and the core without further checks once they have a project
// from here or from Attached.
VoxelProject* TransformationTool::Main() const {
  Core* core = GetCoreOrNull();
  VoxelProject* project = core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
  return project && project->GetTransformation() ? project : nullptr;
}

VoxelProject* TransformationTool::Attached() const {
  Core* core = GetCoreOrNull();
  VoxelProject* project = core ? core->GetAttachedProject() : nullptr;
  return project && project->GetTransformation() ? project : nullptr;
}

// Finds the transformation tool in the opposite hand. `otherController` is filled in even when
// that hand holds a different kind of tool and the result is null; StartGrab uses this to measure
// the handle anyway. Without a toolchain it is left as it was.
TransformationTool* TransformationTool::OtherHandTool(ControllerPtr* otherController) const {
  std::shared_ptr<Toolchain> toolchain = m_tool ? m_tool->GetToolchain() : nullptr;
  if (!toolchain) return nullptr;
  const ControllerPtr& mine = m_tool->GetController();
  ControllerPtr other = mine && mine == toolchain->GetPrimaryController()
                            ? toolchain->GetSecondaryController()
                            : toolchain->GetPrimaryController();
  // Both slots may hold the same controller, or both may be empty; neither case is a second hand.
  if (other == mine) other = nullptr;
  if (otherController) *otherController = other;
  const std::shared_ptr<Tool> tool = other ? toolchain->GetActiveTool(other) : nullptr;
  TransformationTool* found = tool ? tool->Find<TransformationTool>() : nullptr;
  return found == this ? nullptr : found;
}

void TransformationTool::Pulse(const ControllerPtr& controller, float milliseconds) const {
  if (controller) controller->TriggerHapticPulse(milliseconds, 0);
}

bool TransformationTool::NarrationPlaying() const {
  Core* core = GetCoreOrNull();
  NarrationPlayer* narration = core ? core->GetNarrationPlayer() : nullptr;
  return narration && narration->GetState() == 2;
}

// While narration plays the matrix is still written by the caller, but the project is not flagged
// as changed.
void TransformationTool::MarkDirty(VoxelProject* project) const {
  if (project && !NarrationPlaying()) project->SetIsTransformationDirty(true);
}

bool TransformationTool::AnySurfacesOnly() const {
  VoxelProject* main = Main();
  VoxelProject* attached = Attached();
  return (main && main->GetMoveMeshOnly()) || (attached && attached->GetMoveMeshOnly());
}

namespace {

// Both the manager's selected mesh and the set's highlighted mesh must exist. ObjectMatrix and
// WriteObjectMatrix depend on the second half when they dereference GetHighlightedMesh().
bool TransformationHasSelection(VoxelProject& project) {
  MeshManager* meshes = project.GetMeshManager();
  return meshes && meshes->GetSelectedMesh() && project.GetMeshSetPtr() &&
         project.GetMeshSetPtr()->GetHighlightedMesh();
}

}  // namespace

// Reads the matrix that a grab moves: the project's local transform normally, or in surfaces-only
// mode the selected surface's combined matrix, or the whole set's if nothing is selected.
// WriteObjectMatrix must choose by the same cases, or a drag would read from one object and write
// to another. A project without a mesh set gives identity.
glm::mat4 TransformationTool::ObjectMatrix(VoxelProject& project) const {
  if (!project.GetMoveMeshOnly()) return project.GetTransformation()->GetLocalTransform();
  const std::shared_ptr<MeshSet> set = project.GetMeshSetPtr();
  if (!set) return glm::mat4(1.0f);
  if (TransformationHasSelection(project))
    return set->GetTransform() * set->GetHighlightedMesh()->GetTransform();
  return set->GetTransform();
}

void TransformationTool::WriteObjectMatrix(VoxelProject& project, const glm::mat4& matrix) {
  if (!project.GetMoveMeshOnly()) {
    project.GetTransformation()->SetTransform(matrix);
    MarkDirty(&project);
    return;
  }
  const std::shared_ptr<MeshSet> set = project.GetMeshSetPtr();
  if (!set) return;
  if (TransformationHasSelection(project)) {
    const std::shared_ptr<SurfaceMesh> surface = set->GetHighlightedMesh();
    // The incoming matrix is set times surface, so the set's part is divided out. With the set
    // moved 2 along x and a target at 5, the surface's own matrix gets a shift of 3. The
    // multiplayer client is sent this relative matrix too.
    const glm::mat4 own = glm::inverse(set->GetTransform()) * matrix;
    surface->SetTransform(own);
    if (MultiplayerClient* client = GetCoreOrNull()->GetMultiplayerClient())
      client->UpdateMeshTransforms(surface->GetName(), own);
    return;
  }
  set->SetTransform(matrix);
  set->SetIsTransformationDirty(true);
}

// Builds the controller's position and rotation in the space the object's matrix lives in: model
// space for surfaces, placement space for a whole project. Controller and core must not be null.
glm::mat4 TransformationTool::PoseIn(const ControllerPtr& controller, VoxelProject& project,
                                     bool surfaces) const {
  QF::VRWorldTransform* world = GetCoreOrNull()->GetVRWorldTransform();
  ITransformation* t = project.GetTransformation();
  const glm::vec3 p = world->TransformPointToWorld(controller->GetPosition());
  glm::mat4 rotation = world->TransformMatrixToWorld(controller->GetOrientation());
  // Clearing the translation leaves rotation alone, as the position is brought in separately
  // through `local`. It is cleared on `frame` as well, because its transpose stands in for the
  // inverse, which holds for a pure rotation but not for a matrix with a translation.
  rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  glm::mat4 frame = surfaces ? t->GetWorldRotation() : t->GetPlacementRotationMatrix();
  frame[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  const glm::vec3 local = surfaces ? t->WorldToModel(p) : t->WorldToPlacement(p);
  return glm::translate(glm::mat4(1.0f), local) * glm::transpose(frame) * rotation;
}

// The tip in the same space as PoseIn uses, chosen by the same flag, so handle and pose can be
// applied to the same object.
glm::vec3 TransformationTool::TipIn(const ControllerPtr& controller, VoxelProject& project,
                                    bool surfaces) const {
  const glm::vec3 tip = GetControllerTipPosition(controller);
  ITransformation* t = project.GetTransformation();
  return surfaces ? t->WorldToModel(tip) : t->WorldToPlacement(tip);
}

// Writes into `hand`, which may be the other hand's tool, so one tool can restart a drag for both.
// Without a main project or a controller the old poses stay.
void TransformationTool::CaptureControllerPoses(const ControllerPtr& controller,
                                                TransformationTool& hand) const {
  VoxelProject* main = Main();
  if (!main || !controller) return;
  hand.m_startPoseMain = PoseIn(controller, *main, main->GetMoveMeshOnly());
  VoxelProject* attached = Attached();
  // With no attached project the main pose is copied, so the attached start pose is still a matrix
  // that UpdateOneHandedMove can invert.
  hand.m_startPoseAttached =
      attached ? PoseIn(controller, *attached, attached->GetMoveMeshOnly()) : hand.m_startPoseMain;
}

// Records the object's present matrix as the new start and adds it to this hand's target. Taking
// main and then attached ends in GrabBoth; taking main twice stays GrabMain. A caller that begins
// a fresh grab must therefore set the target to GrabNone first.
void TransformationTool::Take(bool attached) {
  VoxelProject* project = attached ? Attached() : Main();
  if (!project) return;
  const glm::mat4 start = ObjectMatrix(*project);
  (attached ? s_attachedStart : s_mainStart) = start;
  (attached ? s_attachedStartInverse : s_mainStartInverse) = glm::inverse(start);
  const GrabTarget mine = attached ? GrabAttached : GrabMain;
  m_grabTarget = (m_grabTarget != GrabNone && m_grabTarget != mine) ? GrabBoth : mine;
}

// Tests the tip against each surface in turn and stops at the first one touched. What gets grabbed
// is the whole set, since its transform becomes the start matrix. A miss returns false and leaves
// target and flags alone.
bool TransformationTool::GrabTouchedSurface(bool attached, const ControllerPtr& controller) {
  VoxelProject* project = attached ? Attached() : Main();
  const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
  if (!set) return false;
  const glm::vec3 tip =
      project->GetTransformation()->WorldToModel(GetControllerTipPosition(controller));
  for (const std::shared_ptr<SurfaceMesh>& surface : set->GetMeshes()) {
    if (!surface) continue;
    // The collision data is in the surface's own coordinates, so the tip is carried there with the
    // inverse of the mesh matrix.
    const glm::vec3 local(glm::inverse(set->GetMeshMatrix(*surface)) * glm::vec4(tip, 1.0f));
    const QF::CollisionMesh* collision = surface->GetCollisionMesh();
    if (!collision) continue;
    float distance = 0.0f;
    int crossings = 0;
    collision->RayCast(local, glm::vec3(1.0f, 0.0f, 0.0f), distance, crossings);
    // Near the surface the sphere of 0.05 decides. Deeper inside, the ray along x does: from
    // within a closed mesh it crosses the wall an odd number of times, from outside an even
    // number, such as 2 when it passes right through.
    const bool touches = collision->SphereQuery(local, 0.05f) || crossings % 2 == 1;
    if (!touches) continue;
    (attached ? s_attachedStart : s_mainStart) = set->GetTransform();
    (attached ? s_attachedStartInverse : s_mainStartInverse) = glm::inverse(set->GetTransform());
    m_grabTarget = attached ? GrabAttached : GrabMain;
    (attached ? s_isAttachedGrabbed : s_isMainGrabbed) = true;
    return true;
  }
  return false;
}

void TransformationTool::Initialize() {
  // One name for each slot of m_icons, in the order of TransformationIcon, as the loop below pairs
  // them by index.
  const char* const names[6] = {
      "Transformation_Teleport.pvr",        "Transformation_ResetMesh.pvr",
      "Transformation_LaserPointer.pvr",    "Transformation_SurfaceOnly_ON.pvr",
      "Transformation_SurfaceOnly_OFF.pvr", "RotateData.pvr"};
  for (size_t i = 0; i < m_icons.size(); ++i) m_icons[i] = LoadToolIcon(names[i], true);
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  radial->SetButtonIcon(RadialDirection::Left, m_icons[kResetIcon]);
  radial->SetButtonLabel(RadialDirection::Left, "Reset Surfaces");
  // This and the other callbacks capture `this`, so the tool must be alive whenever the menu runs
  // one of them.
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate,
                            [this] { ResetSurfaces(); });
  SetSurfacesButton(true);
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate,
                            [this] { ToggleSurfacesOnly(); });
  radial->SetButtonIcon(RadialDirection::Down, m_icons[kPointerIcon]);
  radial->SetButtonLabel(RadialDirection::Down,
                         m_isPointerOn ? "Turn Off Pointer" : "Turn On Pointer");
  radial->SetButtonCallback(RadialDirection::Down, RadialButtonEvent::Activate,
                            [this] { TogglePointer(); });
  radial->SetButtonIcon(RadialDirection::Up, m_icons[kRotateIcon]);
  radial->SetButtonLabel(RadialDirection::Up, "Rotate Data");
  radial->SetButtonCallback(RadialDirection::Up, RadialButtonEvent::Activate,
                            [this] { ToggleDataRotation(); });
}

// The button offers what a press will switch to, not the current mode: true shows "Transform
// Surfaces Only", which belongs to the state where whole projects move. That is why
// ToggleSurfacesOnly passes `!on`.
void TransformationTool::SetSurfacesButton(bool surfacesOnlyOn) {
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  radial->SetButtonIcon(RadialDirection::Right,
                        m_icons[surfacesOnlyOn ? kSurfacesOnIcon : kSurfacesOffIcon]);
  radial->SetButtonLabel(RadialDirection::Right,
                         surfacesOnlyOn ? "Transform Surfaces Only" : "Transform All Objects");
}

bool TransformationTool::OnButtonPress(ControllerPtr controller, ControllerPtr other,
                                       Button button) {
  Core* core = GetCoreOrNull();
  if (!Main()) return false;
  switch (button) {
    case QF::VR::IController::Trigger:
      // While point pairs are being set, the trigger places a point instead of grabbing, unless a
      // point is already hovered. The grip is turned down in that mode.
      if (m_pointSetMode != None) {
        if (!m_isPointHovered) PlacePointAtTip(controller);
        return true;
      }
      StartGrab(controller, other, button);
      return true;
    case QF::VR::IController::Grip:
      if (m_pointSetMode != None) return false;
      StartGrab(controller, other, button);
      return true;
    // Nothing is moved here; the result alone answers the press. It is true when teleport is
    // switched off for this hand, in exhibit mode, or when key frames are being captured while
    // narration plays. A null controller is looked up as the secondary hand.
    case QF::VR::IController::Pad: {
      const bool primary = controller && controller->GetIsRightHand();
      if (!ConfigManager::GetBoolVariable(primary ? "primaryTeleport" : "secondaryTeleport"))
        return true;
      ScreenSaver* saver = core->GetScreenSaver();
      if (saver && saver->GetIsExhibitMode()) return true;
      KeyFrameManager* keyFrames = core->GetKeyFrameManager();
      return keyFrames && keyFrames->GetIsCapturing() && NarrationPlaying();
    }
    default:
      return false;
  }
}

// Begins a grab in a fixed order: capture this hand's pose, choose the target and store start
// matrices through Take, renew the other hand's pose if it shares an object, and last measure the
// handle, which needs the new start inverses.
void TransformationTool::StartGrab(const ControllerPtr& controller, const ControllerPtr& other,
                                   Button button) {
  VoxelProject* main = Main();
  VoxelProject* attached = Attached();
  if (!main || !controller) return;
  const bool sM = main->GetMoveMeshOnly();
  const bool sA = attached && attached->GetMoveMeshOnly();
  const bool selM = sM && TransformationHasSelection(*main);
  const bool selA = sA && TransformationHasSelection(*attached);
  CaptureControllerPoses(controller, *this);
  // Take merges with an existing target, so a leftover one would turn a new grab of a single
  // object into GrabBoth.
  m_grabTarget = GrabNone;
  if (!attached) {
    Take(false);
  } else if (sA) {
    // With the attached project in surfaces-only mode, its selected surface comes first. If
    // neither project has a selection and both move surfaces, touch decides. If main moves as a
    // whole, attached is taken; if just main has a selection, main is.
    if (selA) {
      Take(true);
    } else if (sM && !selM) {
      // The return value is not needed: the shared flags are read instead, as they also tell what
      // the other hand has grabbed. If neither is set, both sets move together.
      GrabTouchedSurface(true, controller);
      if (!s_isAttachedGrabbed && !s_isMainGrabbed) {
        m_grabTarget = GrabNone;
        Take(false);
        Take(true);
      } else if (s_isAttachedGrabbed && !s_isMainGrabbed) {
        Take(true);
      } else if (!s_isAttachedGrabbed && s_isMainGrabbed) {
        Take(false);
      }
    } else if (!sM) {
      Take(true);
    } else {
      Take(false);
    }
  } else if (sM) {
    Take(false);
  } else {
    // The tip is brought into model space, where the bounding box is aligned with the axes. The
    // comparison is strict, so a tip exactly on a face is outside.
    const auto inside = [&](VoxelProject& project) {
      ITransformation* t = project.GetTransformation();
      const glm::vec3 p = t->WorldToModel(GetControllerTipPosition(controller));
      const Box box = t->GetBoundingBox();
      return glm::all(glm::lessThan(box.min, p)) && glm::all(glm::greaterThan(box.max, p));
    };
    // Main is tested first and wins where the boxes overlap. A locked pair, or a tip outside both
    // boxes, takes both projects, so they keep their relative placement.
    if (!s_isProjectLocked && inside(*main)) {
      Take(false);
      s_isMainGrabbed = true;
    } else if (!s_isProjectLocked && inside(*attached)) {
      Take(true);
      s_isAttachedGrabbed = true;
    } else {
      Take(false);
      Take(true);
    }
  }
  // Reached without a target when both shared flags were already set and the tip touched no
  // attached surface; main is then the default.
  if (m_grabTarget == GrabNone) Take(false);

  ControllerPtr otherController;
  if (TransformationTool* otherTool = OtherHandTool(&otherController)) {
    const GrabTarget l = otherTool->m_grabTarget;
    // True unless each hand holds a different single object. Take has just replaced shared start
    // matrices, so a partner on the same object needs a pose of the same moment, or the object
    // would jump. With main in one hand and attached in the other, the partner's drag is left
    // undisturbed.
    if (l == GrabNone || l == m_grabTarget || l == GrabBoth || m_grabTarget == GrabBoth)
      CaptureControllerPoses(otherController, *otherTool);
  }
  (void)other;
  // The handle between both hands' tips, in each object's start coordinates.
  // The handle runs from the primary (right) hand's tip to the secondary's.
  const ControllerPtr partner = otherController ? otherController : controller;
  // Without a second controller the partner is this one, both tips coincide and the handle has
  // zero length.
  const bool mineFirst = controller->GetIsRightHand() || partner == controller;
  const ControllerPtr& first = mineFirst ? controller : partner;
  const ControllerPtr& second = mineFirst ? partner : controller;
  const bool attachedFrame = attached && sA && (!sM || selA);
  VoxelProject& frameProject = attachedFrame ? *attached : *main;
  const bool surfaces = frameProject.GetMoveMeshOnly();
  const glm::vec3 tipA = TipIn(first, frameProject, surfaces);
  const glm::vec3 tipB = TipIn(second, frameProject, surfaces);
  // The w of 0 makes this a direction, which ignores the object's translation; the midpoint is a
  // position and takes w = 1.
  s_mainHandleStart = glm::vec3(s_mainStartInverse * glm::vec4(tipA - tipB, 0.0f));
  s_mainMidStart = glm::vec3(s_mainStartInverse * glm::vec4((tipA + tipB) * 0.5f, 1.0f));
  s_attachedHandleStart = glm::vec3(s_attachedStartInverse * glm::vec4(tipA - tipB, 0.0f));
  s_attachedMidStart = glm::vec3(s_attachedStartInverse * glm::vec4((tipA + tipB) * 0.5f, 1.0f));
  if (button == QF::VR::IController::Trigger && NarrationPlaying())
    if (NarrationPlayer* narration = GetCoreOrNull()->GetNarrationPlayer())
      narration->PausePlaying();
}

// Computes where this hand would carry both objects but writes nothing; Update decides which
// result to apply once it knows what the other hand is doing. Returns false when nothing is held.
bool TransformationTool::UpdateOneHandedMove(const ControllerPtr& controller) {
  VoxelProject* main = Main();
  if (m_grabTarget == GrabNone || !main || !controller) return false;
  const glm::vec3 p =
      GetCoreOrNull()->GetVRWorldTransform()->TransformPointToWorld(controller->GetPosition());
  // A tick for each stretch of more than 0.05 travelled since the last tick, not per frame. Moving
  // in steps of 0.03 from the last tick, it fires at 0.06 and again at 0.12.
  if (glm::length(p - m_lastHapticPosition) > 0.05f) {
    m_lastHapticPosition = p;
    Pulse(controller, 0.5f);
  }
  VoxelProject* attached = Attached();
  const glm::mat4 currentMain = PoseIn(controller, *main, main->GetMoveMeshOnly());
  const glm::mat4 currentAttached =
      attached ? PoseIn(controller, *attached, attached->GetMoveMeshOnly()) : currentMain;
  // The first two factors are the hand's movement since the grab, applied in front of the start
  // matrix. An unmoved hand gives identity and so the start matrix; a hand shifted by 0.1 along x
  // without turning shifts the object by 0.1.
  m_newMainMatrix = currentMain * glm::inverse(m_startPoseMain) * s_mainStart;
  m_newAttachedMatrix = currentAttached * glm::inverse(m_startPoseAttached) * s_attachedStart;
  return true;
}

void TransformationTool::ApplyHeldMatrix(bool attached, const glm::mat4& matrix) {
  VoxelProject* project = attached ? Attached() : Main();
  if (project) WriteObjectMatrix(*project, matrix);
}

// Moves, turns and scales an object held by both hands, from the start values that StartGrab
// stored. For GrabBoth the tips are measured in main's frame.
void TransformationTool::TwoHandedMove(GrabTarget target, const ControllerPtr& controller,
                                       const ControllerPtr& other, TransformationTool& otherTool) {
  VoxelProject* main = Main();
  VoxelProject* attached = Attached();
  if (!main || !controller || !other) return;
  const bool useAttached = target == GrabAttached && attached;
  VoxelProject& frame = useAttached ? *attached : *main;
  const bool surfaces = AnySurfacesOnly();
  // The right hand's tip comes first, as in StartGrab. If the order differed, the handle would
  // point the opposite way and the object would turn without the hands moving.
  const bool mineFirst = controller->GetIsRightHand();
  const glm::vec3 tipA = TipIn(mineFirst ? controller : other, frame, frame.GetMoveMeshOnly());
  const glm::vec3 tipB = TipIn(mineFirst ? other : controller, frame, frame.GetMoveMeshOnly());
  const glm::mat4& mine = useAttached ? m_startPoseAttached : m_startPoseMain;
  const glm::mat4& theirs = useAttached ? otherTool.m_startPoseAttached : otherTool.m_startPoseMain;
  const float r = glm::length(glm::vec3(mine[3]) - glm::vec3(theirs[3]));
  glm::vec3 a = controller->GetPosition(), b = other->GetPosition();
  if (surfaces) {
    a = frame.GetTransformation()->WorldToModel(a);
    b = frame.GetTransformation()->WorldToModel(b);
  }
  const float t = glm::length(a - b);
  // Scale is the hands' present distance over that of their start poses: 0.6 over 0.4 enlarges to
  // 1.5 times. Coinciding start poses would divide by zero, so the size is kept.
  const float s = r > 0.0f ? t / r : 1.0f;
  const auto moved = [&](const glm::mat4& start, const glm::mat4& startInverse,
                         const glm::vec3& handleStart, const glm::vec3& midStart) {
    const glm::vec3 h(startInverse * glm::vec4(tipA - tipB, 0.0f));
    const glm::vec3 m(startInverse * glm::vec4((tipA + tipB) * 0.5f, 1.0f));
    glm::quat q(glm::dot(handleStart, h) + 1.0f, glm::cross(handleStart, h));
    const float length = glm::length(q);
    // A zero quaternion cannot be normalised; it falls back to no rotation.
    q = length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::quat half = glm::slerp(q, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 0.5f);
    // Read from the right: the old midpoint goes to the origin, scaling and turning happen around
    // it, then it moves to the present midpoint, all in start coordinates. The spot between the
    // hands thus stays between them. With handle, midpoint and distance unchanged the result is
    // `start`.
    return start * glm::translate(glm::mat4(1.0f), m) * glm::mat4_cast(half) *
           glm::scale(glm::mat4(1.0f), glm::vec3(s)) * glm::translate(glm::mat4(1.0f), -midStart);
  };
  if (target == GrabMain || target == GrabBoth)
    ApplyHeldMatrix(false,
                    moved(s_mainStart, s_mainStartInverse, s_mainHandleStart, s_mainMidStart));
  if ((target == GrabAttached || target == GrabBoth) && attached)
    ApplyHeldMatrix(true, moved(s_attachedStart, s_attachedStartInverse, s_attachedHandleStart,
                                s_attachedMidStart));
}

// Runs one frame: pointer, this hand's candidate matrices, the agreement with the other hand, then
// feedback and drawing. Without a main project just the pointer and tip cursor are drawn.
void TransformationTool::Update(float) {
  Core* core = GetCoreOrNull();
  if (!core) return;
  const ControllerPtr& controller = m_tool->GetController();
  MultiplayerClient* client = core->GetMultiplayerClient();
  const auto state = client ? client->GetState() : MultiplayerClient::State::NotInitialised;
  if (m_isPointerOn && controller) {
    glm::ivec3 colour(TransformationColour("Accent"));
    if (state == MultiplayerClient::State::Connected ||
        state == MultiplayerClient::State::Recording || state == MultiplayerClient::State::Paused) {
      // Alpha sits in the top byte and is dropped: 0xFF336699 gives 51, 102, 153.
      const uint32_t argb = uint32_t(ConfigManager::GetIntVariable("avatarColorARGB"));
      colour = glm::ivec3((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    }
    if (LinePointerComponent* pointer = m_tool->GetLinePointer())
      pointer->DrawRay(controller, 0.5f, 0.002f, colour, true);
  }
  const int user = state == MultiplayerClient::State::Connected ? client->GetUserId() : -1;
  auto* scene = dynamic_cast<TransformationToolScene*>(m_tool->GetScene());
  VoxelProject* main = Main();
  if (!main) {
    DrawTipCursor(user);
    if (scene) scene->SetSurfacesOnly(false);
    return;
  }
  VoxelProject* attached = Attached();
  const bool surfacesOnly = AnySurfacesOnly();
  if (scene) scene->SetSurfacesOnly(surfacesOnly);
  // Must come before the two-hand cases, as they read this hand's new matrices. Those of the other
  // hand are from its own latest Update.
  const bool moved = UpdateOneHandedMove(controller);

  bool oneHanded = true;
  ControllerPtr otherController;
  if (m_tool->GetToolchain()) {
    if (TransformationTool* other = OtherHandTool(&otherController)) {
      const GrabTarget k = m_grabTarget, l = other->m_grabTarget;
      // The same target in both hands means a two-handed drag. `oneHanded` is cleared so that the
      // one-handed result doesn't overwrite it below.
      if (k == l && k != GrabNone) {
        TwoHandedMove(k, controller, otherController, *other);
        oneHanded = false;
      } else if (k == GrabNone && l == GrabNone) {
        oneHanded = false;
      } else if ((k == GrabMain && l == GrabAttached) || (k == GrabAttached && l == GrabMain)) {
        const glm::mat4& mainMatrix = k == GrabMain ? m_newMainMatrix : other->m_newMainMatrix;
        const glm::mat4& attachedMatrix =
            k == GrabAttached ? m_newAttachedMatrix : other->m_newAttachedMatrix;
        // Each hand has its own project. For whole projects this update writes both; in
        // surfaces-only mode it writes just the object in this hand and leaves the other to that
        // hand's Update.
        if (!surfacesOnly) {
          ApplyHeldMatrix(false, mainMatrix);
          if (attached) ApplyHeldMatrix(true, attachedMatrix);
        } else {
          ApplyHeldMatrix(k == GrabAttached,
                          k == GrabAttached ? m_newAttachedMatrix : m_newMainMatrix);
        }
        oneHanded = false;
      } else if (k != GrabNone && l != GrabNone) {
        // One hand holds both projects and the other a single one. The hand with both narrows its
        // target to the single one, so the next frame is a two-handed drag of it. If the other
        // hand is the one with both, this one waits for that tool's Update. Nothing moves here
        // meanwhile.
        if (l != GrabBoth) m_grabTarget = l;
        oneHanded = false;
      }
    }
  }
  if (moved && oneHanded) {
    if (!attached) {
      // With no attached project the target doesn't matter. Otherwise a single shared grab flag
      // chooses the project, and this hand's target decides when both flags or neither are set.
      ApplyHeldMatrix(false, m_newMainMatrix);
    } else if (s_isMainGrabbed && !s_isAttachedGrabbed) {
      ApplyHeldMatrix(false, m_newMainMatrix);
    } else if (s_isAttachedGrabbed && !s_isMainGrabbed) {
      ApplyHeldMatrix(true, m_newAttachedMatrix);
    } else {
      if (m_grabTarget == GrabMain || m_grabTarget == GrabBoth)
        ApplyHeldMatrix(false, m_newMainMatrix);
      if (m_grabTarget == GrabAttached || m_grabTarget == GrabBoth)
        ApplyHeldMatrix(true, m_newAttachedMatrix);
    }
  }
  UpdateBoxesOrGrabFlag(controller);
  VRSelector* selector = core->GetVRSelector();
  // On a virtual display the release is also found by polling: a trigger that is up while
  // something is still held ends the grab as an unpress would.
  if (selector && selector->ShouldUseVirtualDisplay() && controller &&
      TransformationTriggerUp(controller) && m_grabTarget != GrabNone)
    OnButtonUnpress(controller, otherController, QF::VR::IController::Trigger);
  if (m_pointSetMode != None && (m_pointSetMode != Projects || attached))
    DrawPointPairs(controller);
  DrawTipCursor(user);
}

// Shows the grab in one of two ways: by box colours when bounding boxes are configured, otherwise
// through the grab flag passed to the scene and the object mover. In the first case the flag is
// left untouched.
void TransformationTool::UpdateBoxesOrGrabFlag(const ControllerPtr& controller) {
  VoxelProject* main = Main();
  VoxelProject* attached = Attached();
  if (!main) return;
  if (ConfigManager::GetBoolVariable("showBoundingBox")) {
    const bool shown = !AnySurfacesOnly() && m_pointSetMode != Projects;
    const glm::ivec4 grabbed(222, 180, 87, 255), idle(76, 157, 189, 100);
    main->SetBoundingBoxEnabled(shown, s_isMainGrabbed ? grabbed : idle);
    if (attached) attached->SetBoundingBoxEnabled(shown, s_isAttachedGrabbed ? grabbed : idle);
    return;
  }
  // The flag latches: once set it stays while the trigger is down, even if the shared grab flags
  // drop, and clears on release.
  const bool pressed = TransformationTriggerPressed(controller);
  if (pressed && (s_isMainGrabbed || (attached && s_isAttachedGrabbed)))
    m_grabFlag = true;
  else if (!pressed)
    m_grabFlag = false;
  if (auto* scene = dynamic_cast<TransformationToolScene*>(m_tool->GetScene()))
    scene->SetGrabFlag(m_grabFlag);
  if (DefaultToolObjectMover* mover = m_tool->GetObjectMover()) mover->SetBusy(m_grabFlag);
}

// Ends this hand's grab and hands the object over to the other hand if that one still holds
// something. In point mode a release just clears the hover state.
bool TransformationTool::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button button) {
  if (!Main()) return false;
  if (m_pointSetMode != None) {
    m_isPointHovered = false;
    return true;
  }
  if (button != QF::VR::IController::Grip && button != QF::VR::IController::Trigger) return false;
  // The other hand carries on from the matrices of this moment: its start matrices and poses
  // are taken again.
  ControllerPtr otherController;
  TransformationTool* other = OtherHandTool(&otherController);
  const GrabTarget held = other ? other->m_grabTarget : GrabNone;
  const bool otherPressed = TransformationTriggerPressed(otherController);
  if (held != GrabNone) {
    // Take is called on this tool for the sake of the shared start matrices. It also changes this
    // tool's own target, which is why that is set to GrabNone afterwards. The other hand's pose is
    // captured later, so matrix and pose match.
    if (held == GrabMain || held == GrabBoth) Take(false);
    if ((held == GrabAttached || held == GrabBoth) && Attached()) Take(true);
    // A remaining hand that holds both projects sets neither flag, so Update goes by its target
    // and keeps moving both.
    s_isMainGrabbed = held == GrabMain && otherPressed;
    s_isAttachedGrabbed = held == GrabAttached && otherPressed;
    CaptureControllerPoses(otherController, *other);
  } else {
    s_isMainGrabbed = s_isAttachedGrabbed = false;
  }
  m_startPoseMain = glm::mat4(1.0f);
  m_grabTarget = GrabNone;
  UpdateWorldStateKeyFrame();
  UpdateBoxesOrGrabFlag(controller);
  return true;
}

// Returns the mesh sets and their surfaces to identity in both projects, and sends each surface's
// reset to the multiplayer client. The projects' own transformations stay as they are. Null
// entries in the list have no set and are skipped.
void TransformationTool::ResetSurfaces() {
  VoxelProject* main = Main();
  for (VoxelProject* project : {main, main ? Attached() : nullptr}) {
    const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
    if (!set) continue;
    set->SetTransform(glm::mat4(1.0f));
    if (MeshManager* meshes = project->GetMeshManager())
      if (const std::shared_ptr<SurfaceMesh> selected = meshes->GetSelectedMesh())
        selected->SetTransform(glm::mat4(1.0f));
    set->SetTransform(glm::mat4(1.0f));
    set->SetIsTransformationDirty(true);
    MultiplayerClient* client = GetCoreOrNull()->GetMultiplayerClient();
    for (const std::shared_ptr<SurfaceMesh>& surface : set->GetMeshes()) {
      if (!surface) continue;
      surface->SetTransform(glm::mat4(1.0f));
      if (client) client->UpdateMeshTransforms(surface->GetName(), glm::mat4(1.0f));
    }
  }
}

void TransformationTool::ToggleSurfacesOnly() {
  VoxelProject* main = Main();
  if (!main) return;
  const auto hasSurfaces = [](VoxelProject& project) {
    const std::shared_ptr<MeshSet> set = project.GetMeshSetPtr();
    return set && set->HasMeshes();
  };
  const auto hasStructures = [](VoxelProject& project) {
    PDBManager* pdb = project.GetPDBManager();
    return pdb && pdb->HasPDBs();
  };
  const bool hasMain = hasSurfaces(*main);
  // Switching on needs meshes or structures; switching off is possible without them.
  const bool on = (hasMain || hasStructures(*main)) && !main->GetMoveMeshOnly();
  main->SetMoveMeshOnly(on);
  if (hasMain) {
    if (VoxelProject* attached = Attached())
      attached->SetMoveMeshOnly((hasSurfaces(*attached) || hasStructures(*attached)) &&
                                !attached->GetMoveMeshOnly());
    if (TransformationTool* other = OtherHandTool()) {
      // Grabs in both hands are dropped because the mode decides which matrix is moved. A start
      // matrix read from the project would otherwise be written to the mesh set, or the reverse.
      other->m_grabTarget = GrabNone;
      other->SetSurfacesButton(!on);
    }
    m_grabTarget = GrabNone;
    SetSurfacesButton(!on);
  } else if (!on) {
    if (HUD* hud = GetCoreOrNull()->GetHUD())
      hud->ShowMessage("Project doesn't contain Meshes", 1000);
  }
}

void TransformationTool::TogglePointer() {
  m_isPointerOn = !m_isPointerOn;
  if (RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr)
    radial->SetButtonLabel(RadialDirection::Down,
                           m_isPointerOn ? "Turn Off Pointer" : "Turn On Pointer");
}

// Outside an active session the project's flag is flipped directly. While recording, the new value
// is sent and also set locally. In the other active states it is just sent, and the value to
// invert comes from the shared world state, not from the project; without a world state the data
// counts as not spinning.
void TransformationTool::ToggleDataRotation() {
  VoxelProject* main = Main();
  if (!main) return;
  Core* core = GetCoreOrNull();
  MultiplayerClient* client = core->GetMultiplayerClient();
  if (!client || !client->IsActiveState()) {
    main->SetRotateZ(!main->GetRotateZ());
  } else if (client->GetState() == MultiplayerClient::State::Recording) {
    const bool spin = !main->GetRotateZ();
    client->UpdateSpinData(spin);
    main->SetRotateZ(spin);
  } else {
    StateSync::WorldState* state = core->GetWorldState();
    const bool spinning = state && state->GetField<uint8_t>(StateSync::RecordOffset::SpinData) != 0;
    client->UpdateSpinData(!spinning);
  }
}

void TransformationTool::OnWristSelection(const std::string& selection) {
  const ControllerPtr& controller = m_tool ? m_tool->GetController() : nullptr;
  // A selection ends a running grab first, even when the text turns out to be empty or no number.
  OnButtonUnpress(controller, nullptr, QF::VR::IController::Trigger);
  if (selection.empty()) return;
  // strtol sets errno on overflow but does not clear it, so an old error would reject a valid
  // number. The end pointer must reach the end of the text: "1" passes, "1a" does not. The int
  // limits matter where long is wider.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(selection.c_str(), &end, 10);
  if (errno != 0 || end != selection.c_str() + selection.size() || value < INT_MIN ||
      value > INT_MAX)
    return;
  if (value < 2) SetSurfacesButton(true);
}

// Draws a three-axis cross at the controller tip. It is hidden while points are being set, and for
// the local user (-1) while key frames are captured.
void TransformationTool::DrawTipCursor(int user) {
  Core* core = GetCoreOrNull();
  const ControllerPtr& controller = m_tool ? m_tool->GetController() : nullptr;
  GeometryRenderer* renderer = core ? core->GetGeometryRenderer() : nullptr;
  if (!controller || !renderer || m_pointSetMode != None) return;
  KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  if (keyFrames && keyFrames->GetIsCapturing() && user == -1) return;
  const glm::vec3 centre = GetControllerTipPosition(controller);
  const glm::mat4 pose =
      core->GetVRWorldTransform()->TransformMatrixToWorld(controller->GetOrientation());
  const glm::vec3 c0(pose[0]), c1(pose[1]), c2(pose[2]);
  const float root = 0.70710677f;
  // The controller's x axis plus its y and z axes turned by 45 degrees. The factor is 1/√2, which
  // keeps the diagonals at unit length if the columns are.
  const glm::vec3 axes[3] = {-(c1 + c2) * root, c0, (c1 - c2) * root};
  const bool holding = m_grabTarget != GrabNone;
  const float width = holding ? 0.002f : 0.001f;
  const float factor = holding ? 1.25f : 1.0f;
  glm::ivec3 colour(TransformationColour("AccentSolid") * factor);
  NarrationPlayer* narration = core->GetNarrationPlayer();
  const int narrationState = narration ? narration->GetState() : 0;
  MultiplayerClient* client = core->GetMultiplayerClient();
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  // The theme colour is replaced by the local avatar colour in narration state 1, or by the colour
  // of the participant's slot in a connected session or in states 2 and 3.
  if (narrationState == 1) {
    const uint32_t argb = uint32_t(ConfigManager::GetIntVariable("avatarColorARGB"));
    colour = glm::ivec3((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
  } else if ((connected || ((narrationState == 2 || narrationState == 3) && user != -1)) &&
             user >= 0 && user < 32) {
    // Slot colours are 4 bytes apart, so slot 3 is read 12 bytes in. The check for 0 to 31 above
    // keeps the offset at 124 or less; -1 would wrap to a huge one.
    if (StateSync::WorldState* state = core->GetWorldState()) {
      const uint32_t argb =
          state->GetField<uint32_t>(StateSync::RecordOffset::UserColors + uint32_t(user) * 4);
      colour = glm::ivec3((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    }
  }
  // Each axis is a line of 0.04 through the centre, continued on both sides by a cone that narrows
  // from 0.005 at 0.02 to a point at 0.05.
  for (const glm::vec3& d : axes) {
    renderer->AddVertex(centre - 0.02f * d, width, colour.r, colour.g, colour.b, 255);
    renderer->AddVertex(centre + 0.02f * d, width, colour.r, colour.g, colour.b, 255);
    renderer->EndLines();
    for (float side : {1.0f, -1.0f}) {
      renderer->AddVertex(centre + side * 0.05f * d, 0.0f, colour.r, colour.g, colour.b, 255);
      renderer->AddVertex(centre + side * 0.02f * d, 0.005f, colour.r, colour.g, colour.b, 255);
      renderer->EndCylinders();
    }
  }
}
