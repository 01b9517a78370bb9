// The ROI tool's logic: box editing, painting, probes, the block snap and the cursors.
#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/roimanager/maskstroke.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/usergeometrysync.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/components/roitool/roitoolcomponents.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// A handle in reach fades from blue to red as the tip comes closer and turns green once it can be
// grabbed; DrawHandle does the mixing.
const glm::ivec4 kFarHandle(15, 15, 255, 235);
const glm::ivec4 kNearHandle(255, 15, 15, 235);
const glm::ivec4 kGrabbedHandle(25, 235, 15, 255);
const glm::ivec4 kResizeCursor(200, 100, 0, 255);
const glm::ivec4 kTipMarker(255, 0, 0, 127);
// The same 0.004 that ProbeAtTip uses for its world radius, so the two should change together.
constexpr float kProbeCursorSize = 0.004f;
constexpr float kHandleSize = 0.0075f;
constexpr float kTipMarkerSize = 0.003f;
constexpr float kBrushStep = 0.004f;

// The cursor colour of the proofreading and dilate modes.
glm::ivec4 ModeCursorColour(int mode, uint16_t selected) {
  switch (mode) {
    case 1: return {200, 200, 200, 255};
    // Bright yellow means a mask is already picked and the trigger will merge; dark yellow means
    // the trigger will pick first. OnButtonPress makes the same test.
    case 2: return selected != 0 ? glm::ivec4(255, 255, 0, 255) : glm::ivec4(51, 51, 0, 255);
    case 3: return {255, 0, 0, 255};
    case 4: return {0, 0, 255, 255};
    default: return {0, 0, 0, 0};
  }
}

// Each call closes its own batch, so no vertices of another shape may be pending in the renderer
// when it runs.
void AddSphere(GeometryRenderer& renderer, const glm::vec3& at, float size, const glm::ivec4& c) {
  renderer.AddVertex(at, size, c.r, c.g, c.b, c.a);
  renderer.EndSpheres();
}

}  // namespace

// m_self is a shared holder of the raw pointer, not an owner of the component; callbacks watch the
// holder to learn whether the component still exists.
RoiToolLogic::RoiToolLogic(Tool* tool)
    : ToolComponent(tool), m_self(std::make_shared<RoiToolLogic*>(this)) {
  // A new tool starts outside any surfaces cycle.
  s_surfacesPending = false;
}

RoiToolLogic::~RoiToolLogic() {
  // Dropping the holder turns callbacks still held elsewhere into no-ops, since their weak
  // pointers no longer lock.
  m_self.reset();
  m_selectAction = m_mergeAction = m_clearSelectionAction = m_deleteAction = nullptr;
}

void RoiToolLogic::LoadParameters(const pugi::xml_node&) {
  Start();
}

void RoiToolLogic::Start() {
  m_maskIcon = LoadToolIcon("mask.pvr", true);
  m_showIcon = LoadToolIcon("show.pvr", true);
  m_maximizeIcon = LoadToolIcon("maximize.pvr", true);
  m_newIcon = LoadToolIcon("new.pvr", true);
  m_nextIcon = LoadToolIcon("next_icon.pvr", true);
  m_previousIcon = LoadToolIcon("previous_icon.pvr", true);
  m_resetMeshIcon = LoadToolIcon("Transformation_ResetMesh.pvr", true);
  m_checkIcon = LoadToolIcon("checkMark.pvr", true);
  m_xIcon = LoadToolIcon("x.pvr", true);
  m_arrowIcon = LoadToolIcon("Decorator_Arrow.pvr", true);
  m_mergeIcon = LoadToolIcon("mergeMesh.pvr", true);
  m_statusIcon = 0;
  // The actions are guarded because copies of them can outlive this component on radial menu
  // buttons.
  m_selectAction = Guarded([](RoiToolLogic& logic) { logic.SelectMaskAtTip(); });
  m_mergeAction = Guarded([](RoiToolLogic& logic) { logic.MergeMaskAtTip(); });
  m_deleteAction = Guarded([](RoiToolLogic& logic) { logic.DeleteMaskAtTip(); });
  m_clearSelectionAction = Guarded([](RoiToolLogic& logic) { logic.ClearMaskSelection(); });
}

std::function<void()> RoiToolLogic::Guarded(std::function<void(RoiToolLogic&)> run) {
  std::weak_ptr<RoiToolLogic*> self = m_self;
  // The lambda captures the weak holder and not `this`, so a call after destruction does nothing.
  // Locking keeps just the holder alive, not the component, so `run` must not destroy the
  // component and then go on using it.
  return [self, run = std::move(run)] {
    if (const std::shared_ptr<RoiToolLogic*> alive = self.lock()) run(**alive);
  };
}

RoiToolLogic::Target RoiToolLogic::Current() const {
  Target target;
  target.project = m_tool->GetCore()->GetCurrentProject();
  if (!target.project) return target;
  target.roi = target.project->GetROIManager();
  target.renderer = target.project->GetDVR().lock();
  // A project without an ROI manager is reported as no project, so testing `project` also vouches
  // for `roi`. The renderer may still be null and needs its own test.
  if (!target.roi) target.project = nullptr;
  return target;
}

bool RoiToolLogic::UsesMaskOctree(const Target& target) const {
  return target.renderer && target.renderer->UsesMaskOctree();
}

RoiToolScene* RoiToolLogic::Scene() const {
  return dynamic_cast<RoiToolScene*>(m_tool->GetScene());
}

void RoiToolLogic::Pulse(const ControllerPtr& controller, float milliseconds) const {
  if (controller) controller->TriggerHapticPulse(milliseconds, 0);
}

std::shared_ptr<Tool> RoiOtherHandTool(const Tool& tool, QF::VR::IControllerPtr* otherController) {
  const std::shared_ptr<Toolchain> toolchain = tool.GetToolchain();
  QF::VR::IControllerPtr other;
  // The devices component's pair, else the toolchain's own (a tool handed out after the
  // controllers were reported has not heard of them).
  if (DefaultToolDevices* devices = tool.GetDevices()) {
    const QF::VR::IControllerPtr right = devices->GetRightController();
    // A tool that holds the right controller gets the left one, and any other tool gets the right
    // one.
    other = tool.GetController() == right ? devices->GetLeftController() : right;
  }
  if (!other && toolchain) {
    const QF::VR::IControllerPtr right = toolchain->GetPrimaryController();
    other = tool.GetController() == right ? toolchain->GetSecondaryController() : right;
  }
  // The controller is handed out before the early returns below, so OtherController gets it even
  // when that hand holds no usable tool.
  if (otherController) *otherController = other;
  if (!toolchain || !other || other == tool.GetController()) return nullptr;
  std::shared_ptr<Tool> found = toolchain->GetActiveTool(other);
  // The same tool can be the one found for the other controller; returning it would make a hand
  // wait for itself in the box editing checks.
  return found.get() == &tool ? nullptr : found;
}

RoiToolLogic::ControllerPtr RoiToolLogic::OtherController() const {
  ControllerPtr other;
  RoiOtherHandTool(*m_tool, &other);
  return other;
}

RoiToolLogic* RoiToolLogic::OtherHandLogic() const {
  const std::shared_ptr<Tool> tool = RoiOtherHandTool(*m_tool);
  return tool ? tool->Find<RoiToolLogic>() : nullptr;
}

void RoiToolLogic::SetBrushSize(int steps) {
  // For example, 5 steps give 0.02, the size a new tool starts with.
  m_brushSize = float(steps) * kBrushStep;
}

// Ids 1 to 24 map to themselves and 25 starts again at 1. For id 0 the remainder of -1 is -1,
// which gives 0.
int RoiToolLogic::CursorPaletteIndex(int id) {
  // The remainder as C takes it: mask 0 gives index 0.
  return ((id - 1) % 24) + 1;
}

int RoiToolLogic::FindNearestPoint(const glm::vec3& position, const std::vector<glm::vec3>& points) {
  int best = -1;
  float bestDistance = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    const float d = glm::distance(position, points[i]);
    // The first point is taken whatever its distance, and the strict comparison then keeps the
    // earlier of two equally near points.
    if (best < 0 || d < bestDistance) {
      best = int(i);
      bestDistance = d;
    }
  }
  return best;
}

void RoiToolLogic::FindOctreeCell(const glm::vec3& point, glm::vec3& min, glm::vec3& max,
                                  int levels) {
  for (int level = 0; level < levels; ++level) {
    // On one axis, a range of 0 to 8 with the point at 5 and two levels goes to 4..8 and then to
    // 4..6. Zero levels leave the box unchanged.
    const glm::vec3 mid = (min + max) * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
      if (point[axis] <= mid[axis])
        max[axis] = mid[axis];
      else
        min[axis] = mid[axis];
    }
  }
}

// ---- Buttons --------------------------------------------------------------------------------

bool RoiToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  // The press just starts an action: painting, merging, deleting and dragging go on in Update
  // while m_triggerHeld or a drag flag stays set, and OnButtonUnpress ends them.
  const Target t = Current();
  if (!t.project) return false;
  ROIManager& roi = *t.roi;
  switch (button) {
    case Button::Trigger: {
      m_triggerHeld = true;
      const bool locked = roi.GetLocked();
      const bool resizing = roi.GetEnableResizingForMaskOctree();
      // Locked without resizing means the trigger works on masks; in any other state it works on
      // the box.
      if (locked && !resizing) {
        switch (roi.GetMaskEditMode()) {
          case 0:
            // Painting itself happens in Update, frame by frame while the trigger is held; the
            // press only gives the pulse.
            Pulse(m_tool->GetController(), 1.0f);
            break;
          case 1:
            if (m_selectAction) m_selectAction();
            // Picking is a single probe per press, so the trigger no longer counts as held.
            m_triggerHeld = false;
            break;
          case 2:
            // The first press picks a mask and later ones merge into it. Update also calls the
            // merge action in each frame while the trigger stays down.
            if (t.renderer && t.renderer->GetProbedMaskID() != 0) {
              if (m_mergeAction) m_mergeAction();
            } else if (m_selectAction) {
              m_selectAction();
            }
            break;
          case 3:
            if (m_deleteAction) m_deleteAction();
            break;
          case 4:
            // Dilation is switched on here and off again in OnButtonUnpress, so the two calls must
            // stay paired.
            t.project->DilateMasks(true);
            break;
          default:
            break;
        }
        return true;
      }
      // Resizing, or an open region over a mask octree, edits the box with handles. An open region
      // without the octree is instead snapped onto a block, unless the mask preview is on.
      const bool boxMode = resizing || (!locked && UsesMaskOctree(t));
      if (boxMode) {
        // One hand edits the box at a time.
        if (const RoiToolLogic* otherLogic = OtherHandLogic(); otherLogic && otherLogic->IsEditingBox())
          return true;
        // This is the fixed corner of a new box; for a handle drag, EditBox overwrites it with the
        // current tip position.
        m_dragPoint = GetControllerTipProjectPosition(controller);
        // The highlighted indices were set by DrawHandle in an earlier Update, and only for a
        // handle within kHandleGrab. The corner is tested first, so it wins over an edge.
        if (roi.GetHighlightedCornerIndex() >= 0) {
          m_draggingCorner = true;
          Pulse(controller, 2.0f);
        } else if (roi.GetHighlightedEdgeIndex() >= 0) {
          m_draggingEdge = true;
          Pulse(controller, 2.0f);
        } else if (!locked && !roi.GetIsRoiDrawn()) {
          m_drawingBox = true;
          m_boxFinished = false;
          // The box starts with no extent, both corners at the tip, and EditBox stretches it in
          // the following frames.
          roi.SetRoiBB(m_dragPoint, m_dragPoint, true);
        }
      } else if (!t.project->GetOctree()->GetIsMaskPreviewEnabled()) {
        FocusRoiOnBlock(GetControllerTipProjectPosition(controller));
      }
      return true;
    }
    case Button::Pad:
      // While a surface build is waiting for its answer, the radial buttons are left as they are.
      if (!GetSurfacesPending()) RefreshRadialMenu();
      return true;
    case Button::Grip:
      // The grip erases only in paint mode; the proofreading modes consume the press without an
      // effect.
      if (roi.GetMaskEditMode() == 0) {
        m_eraseHeld = true;
        Pulse(m_tool->GetController(), 2.0f);
      }
      return true;
    default:
      return false;
  }
}

bool RoiToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) {
  const Target t = Current();
  if (!t.project) return false;
  ROIManager& roi = *t.roi;
  if (button == Button::Grip) {
    if (m_hoveringHandle) {
      roi.HighlightCorner(-1);
      roi.HighlightEdge(-1);
    }
    // Releasing the grip abandons any box edit of this hand. In paint mode with a locked region it
    // then calls this method once more as a trigger release, which cannot recurse further because
    // the trigger path makes no such call.
    m_draggingEdge = m_hoveringHandle = m_draggingCorner = m_drawingBox = false;
    if (roi.GetMaskEditMode() == 0) {
      m_eraseHeld = false;
      // A grip release also ends a stroke.
      if (roi.GetLocked()) OnButtonUnpress(controller, other, Button::Trigger);
    }
    return true;
  }
  if (button != Button::Trigger) return false;

  m_triggerHeld = false;
  // The histogram and colocalisation are recomputed on each trigger release, before the mode is
  // looked at.
  t.project->CreateHistogram();
  t.project->CalculateColoc();
  const bool locked = roi.GetLocked();
  const bool resizing = roi.GetEnableResizingForMaskOctree();
  OctreeDriver& octree = *t.project->GetOctree();
  if (locked && !resizing) {
    Pulse(m_tool->GetController(), 1.0f);
    const int mode = roi.GetMaskEditMode();
    // Mode 1 only picks a mask, so its release pauses the voxel count while the screen still
    // redraws.
    UpdateMaskCounting(true, mode == 1);
    if (mode == 4) {
      t.project->DilateMasks(false);
    } else if (mode >= 1 && mode <= 3 && t.renderer) {
      // The picked mask becomes the current mask.
      const uint16_t selected = t.renderer->GetProbedMaskID();
      // Id 0 means nothing was picked. Skipping it, and an unchanged id, avoids rebuilding both
      // hands' menus for nothing.
      if (selected != 0 && selected != roi.GetMaskID()) {
        t.project->SetMaskID(selected, false);
        roi.SetAreMenusDirty({true, true});
      }
    }
    return true;
  }
  m_draggingCorner = m_draggingEdge = false;
  if (locked && resizing) {
    UpdateMaskCounting(true, false);
  } else if (!locked && !resizing && !octree.GetIsMaskPreviewEnabled()) {
    // The box is taken for mask editing.
    if (UsesMaskOctree(t)) octree.SetCountVolume(true);
    roi.SetAreMenusDirty({true, true});
    // From here on the region is locked without resizing, so the next trigger press works on masks
    // instead of the box.
    roi.SetLocked(true);
    if (t.renderer) t.renderer->SetMaskID(roi.GetMaskID());
    if (!GetSurfacesPending()) RefreshRadialMenu();
    return true;
  }
  // Without a box being drawn, the release only ended a handle drag, whose last position EditBox
  // has already applied.
  if (!m_drawingBox) return false;
  m_drawingBox = false;
  // The flag lasts until the next EditBox, which copies the finished box to an attached project
  // and then clears it.
  m_boxFinished = true;
  roi.SetIsRoiDrawn(true);
  roi.SetPerformRoi(true);
  m_boxEndPoint = GetControllerTipProjectPosition(controller);
  roi.SetRoiBB(m_dragPoint, m_boxEndPoint, true);
  return true;
}

// ---- Mask actions ---------------------------------------------------------------------------

void RoiToolLogic::ProbeAtTip(const Target& t, int kind) {
  const ControllerPtr& controller = m_tool->GetController();
  ITransformation* placement = t.project->GetTransformation();
  if (!controller || !placement || !t.renderer) return;
  // The probe works in model space while its radius is fixed in the world. At scale 0.001 the
  // radius is 0.004 / 0.001 = 4 units; at scale 0.1 it would be 0.04 and is raised to 0.5.
  const glm::vec3 position = placement->WorldToModel(GetControllerTipPosition(controller));
  // Never under half a project unit, however large the project is shown.
  const float radius = std::max(0.004f / placement->GetScale(), 0.5f);
  t.renderer->BeginProbe(position, radius, kind);
  if (UsesMaskOctree(t)) t.project->GetOctree()->ResetMaskRasterUpdated(false);
}

void RoiToolLogic::SelectMaskAtTip() {
  const Target t = Current();
  // Mask actions need a locked region and are ignored while a surface build is unanswered. This
  // holds for calls from the radial menu as well as from the trigger.
  if (GetSurfacesPending() || !t.project || !t.roi->GetLocked()) return;
  ProbeAtTip(t, 0);
}

void RoiToolLogic::MergeMaskAtTip() {
  const Target t = Current();
  if (GetSurfacesPending() || !t.project || !t.roi->GetLocked() || !t.renderer) return;
  int second = 0, selected = 0;
  // The ids come from the previous probe, so they must be read and pushed for undo before
  // ProbeAtTip starts a new one.
  t.renderer->GetProbeResult(second, selected);
  t.roi->PushUndoIdPair(glm::uvec2(unsigned(second), unsigned(selected)));
  ProbeAtTip(t, 1);
}

void RoiToolLogic::DeleteMaskAtTip() {
  const Target t = Current();
  if (GetSurfacesPending() || !t.project || !t.roi->GetLocked() || !t.renderer) return;
  int second = 0, selected = 0;
  t.renderer->GetProbeResult(second, selected);
  // A deletion is recorded with 0 as its second id, where a merge records the selected mask.
  t.roi->PushUndoIdPair(glm::uvec2(unsigned(second), 0u));
  ProbeAtTip(t, 2);
}

void RoiToolLogic::ClearMaskSelection() {
  const Target t = Current();
  if (GetSurfacesPending() || !t.project || !t.roi->GetLocked() || !t.renderer) return;
  t.renderer->ClearProbe();
}

// ---- Block snap and counting ----------------------------------------------------------------

void RoiToolLogic::FocusRoiOnBlock(const glm::vec3& point) {
  const Target t = Current();
  if (!t.project) return;
  ROIManager& roi = *t.roi;
  // The snap moves the renderer to octree masks, so afterwards an open region is edited with
  // handles and no longer snapped again.
  if (t.renderer) t.renderer->SetUsesMaskOctree(true);
  m_drawingBox = false;
  // Setting the flag without a drawn box lets the next EditBox pass the snapped box to an attached
  // project. EditBox still runs on this locked region because resizing is enabled below.
  m_boxFinished = true;
  roi.SetIsRoiDrawn(true);
  roi.SetLocked(true);
  roi.SetEnableResizingForMaskOctree(true);
  ITransformation* placement = t.project->GetTransformation();
  const Box bounds = placement ? placement->GetBoundingBox() : Box{glm::vec3(-1.0f), glm::vec3(1.0f)};
  const int height = t.project->GetProjectFile().GetPyramidHeight();
  glm::vec3 min = bounds.min, max = bounds.max;
  // Clamping changes the point if any one axis lies outside; a point exactly on the bounds counts
  // as inside.
  if (glm::clamp(point, bounds.min, bounds.max) != point) {
    // Outside the project: one finest-level block about the origin.
    const glm::vec3 size = (bounds.max - bounds.min) * std::pow(0.5f, float(height));
    // With bounds from -512 to 512 and a pyramid height of 3, the size is 1024 / 8 = 128 and the
    // box runs from -64 to 64 on each axis.
    min = -size * 0.5f;
    max = size * 0.5f;
  } else {
    // As many halvings as the pyramid height give a block of the same size as the one about the
    // origin, but placed on the octree grid.
    FindOctreeCell(point, min, max, height);
  }
  roi.SetRoiBB(min, max, true);
  OctreeDriver& octree = *t.project->GetOctree();
  octree.SetResolutionMode(1);
  octree.UpdateFixedLevel(0, true);
  roi.SetAreMenusDirty({true, true});
  // Paint mode is restored so that the trigger paints, whatever proofreading mode was set, once
  // resizing is turned off.
  roi.SetMaskEditMode(0);
  if (t.renderer) t.renderer->SetMaskDirty(true);
}

void RoiToolLogic::UpdateMaskCounting(bool propagate, bool pauseCounting) {
  const Target t = Current();
  if (!t.project || !t.renderer) return;
  OctreeDriver& octree = *t.project->GetOctree();
  const bool show = t.roi->GetLocked() && octree.GetMaskRenderingMode() != 0;
  // A pause stops only the count; the screen is still told to show the mask line, because `show`
  // leaves the pause out.
  octree.SetCountVolume(show && !pauseCounting);
  if (RoiToolScene* scene = Scene()) scene->MarkScreenDirty(show, propagate);
}

// ---- Update ---------------------------------------------------------------------------------

glm::mat4 RoiToolLogic::BrushOrientation(const ControllerPtr& controller, VoxelProject& project) const {
  const glm::mat4 hand =
      m_tool->GetCore()->GetVRWorldTransform()->TransformMatrixToWorld(controller->GetOrientation());
  // Read from right to left, this takes a model direction into the world and then into the hand's
  // frame, so the brush shape can be tested along its own axes.
  return glm::inverse(hand) * project.GetTransformation()->GetWorldRotation();
}

void RoiToolLogic::Paint(const Target& t, const ControllerPtr& controller) {
  ITransformation* placement = t.project->GetTransformation();
  if (!placement) return;
  const glm::vec3 position = placement->WorldToModel(GetControllerTipPosition(controller));
  // Dividing by the scale keeps the brush at the size of the cursor in the world: 0.02 at scale
  // 0.01 covers 2 model units.
  const float radius = m_brushSize / placement->GetScale();
  const int brushType = ConfigManager::GetIntVariable("ROIBrushType");
  const glm::mat4 orientation = BrushOrientation(controller, *t.project);
  if (t.renderer) {
    // Only the cube has a direction. A flat stroke uses the identity, which keeps the cube aligned
    // with the project's axes instead of the hand.
    if (brushType == 1)
      t.renderer->SetCubeRotation(t.renderer->GetFlatStroke() ? glm::mat4(1.0f) : orientation);
    t.renderer->PaintStroke(position, radius, m_eraseHeld, brushType);
    if (t.renderer->UsesMaskOctree()) t.project->GetOctree()->ResetMaskRasterUpdated(false);
  }
  // The stroke is also sent to an active multiplayer session, with position and radius in model
  // space so that they don't depend on where this user has placed the project.
  MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient();
  if (!client || !client->IsActiveState()) return;
  MaskStroke stroke;
  stroke.position = position;
  stroke.radius = radius;
  // The mask id and the switches are added into one number: id 5 while erasing gives 5 + 512 =
  // 517. They can be told apart only while the id stays below 256.
  stroke.flags = uint32_t(t.roi->GetMaskID()) + (m_eraseHeld ? 512u : 0u) +
                 (ConfigManager::GetBoolVariable("eraseCurrentMask") ? 256u : 0u) +
                 (ConfigManager::GetBoolVariable("maskBlank") ? 4096u : 0u);
  stroke.brushOrientation = orientation;
  // The last matrix element carries the brush type, so the matrix as sent is not a plain rotation.
  // The local `orientation` is left untouched.
  stroke.brushOrientation[3][3] = float(brushType);
  client->UpdateRoiMask(stroke);
}

void RoiToolLogic::DrawCursor(const Target& t, const ControllerPtr& controller, const glm::ivec4& colour) {
  GeometryRenderer* renderer = m_tool->GetCore()->GetGeometryRenderer();
  ITransformation* placement = t.project->GetTransformation();
  if (!renderer || !placement) return;
  const glm::vec3 tip = GetControllerTipPosition(controller);
  const int mode = t.roi->GetMaskEditMode();
  // The proofreading and dilate modes show a small sphere coloured by mode; the brush colour
  // passed in is used in paint mode only.
  if (mode != 0) {
    const uint16_t selected = t.renderer ? t.renderer->GetProbedMaskID() : 0;
    AddSphere(*renderer, tip, kProbeCursorSize, ModeCursorColour(mode, selected));
    return;
  }
  const bool flat = t.renderer && t.renderer->GetFlatStroke();
  const glm::mat4 rotation = placement->GetWorldRotation();
  switch (ConfigManager::GetIntVariable("ROIBrushType")) {
    case 0:
      // This vertex is shared by both shapes: alone it closes as a sphere, and with a second one
      // 0.001 further along the project's z axis it closes as a short cylinder for a flat stroke.
      renderer->AddVertex(tip, m_brushSize, colour.r, colour.g, colour.b, colour.a);
      if (flat) {
        renderer->AddVertex(tip + 0.001f * glm::vec3(rotation[2]), 0.001f, colour.r, colour.g,
                            colour.b, colour.a);
        renderer->EndCylinders();
      } else {
        renderer->EndSpheres();
      }
      break;
    case 1: {
      const glm::mat4 turn =
          flat ? rotation
               : m_tool->GetCore()->GetVRWorldTransform()->TransformMatrixToWorld(controller->GetOrientation());
      const glm::vec3 scale(m_brushSize, m_brushSize, flat ? 0.0005f : m_brushSize);
      // The order matters: the box is scaled along its own axes, then turned, then moved to the
      // tip.
      renderer->AddBoxInstanceRGBA(glm::translate(glm::mat4(1.0f), tip) * turn *
                                       glm::scale(glm::mat4(1.0f), scale),
                                   colour.r, colour.g, colour.b, colour.a);
      renderer->EndBoxes();
      break;
    }
    default:
      break;
  }
}

void RoiToolLogic::Update(float) {
  Core* core = m_tool->GetCore();
  const Target t = Current();
  RoiToolScene* scene = Scene();
  // With the project gone, a prompt still on display could no longer be answered, so its views are
  // hidden and the trigger counts as released.
  if (!t.project) {
    if (scene) scene->SetShowIndicator(false);
    if (m_surfacePromptShown) {
      m_surfacePromptShown = false;
      if (VirtualDisplay* display = core->GetVirtualDisplay()) {
        display->SetViewVisible(11, false);
        display->SetViewVisible(10, false);
      }
    }
    m_triggerHeld = false;
    return;
  }
  ROIManager& roi = *t.roi;
  const ControllerPtr& controller = m_tool->GetController();

  // The surfaces cycle: wait while the mesh manager builds, then ask once.
  MeshManager* meshes = t.project->GetMeshManager();
  const bool busy = meshes && (meshes->GetState() || meshes->IsBuildRequested());
  // A pending build is in one of two phases: the indicator shows while the mesh manager is busy,
  // and the prompt shows once it is idle. Nothing shows when no build is pending.
  const bool building = GetSurfacesPending() && busy;
  const bool promptWanted = GetSurfacesPending() && !busy;
  // The icon lasts one frame; the handle and drag code below sets it again where it still applies.
  m_statusIcon = 0;
  // Before the prompt is taken away, the radial menu gets a pad release as if the user had let go.
  if (controller && m_surfacePromptShown && !promptWanted)
    if (RadialMenuComponent* radial = m_tool->GetRadialMenu())
      radial->OnButtonUnpress(controller, nullptr, Button::Pad);
  // The method is called only when the wanted state changes, not in each frame; the assignment
  // after it keeps the flag in step.
  if (promptWanted != m_surfacePromptShown) SetSurfacePromptShown(promptWanted);
  m_surfacePromptShown = promptWanted;
  if (scene) scene->SetShowIndicator(building);

  const bool locked = roi.GetLocked();
  const bool resizing = roi.GetEnableResizingForMaskOctree();
  m_tool->SetEraseMode(locked);
  // The surfaces cycle above runs without a controller too; everything below needs the tip
  // position.
  if (!controller) return;

  if (locked && !m_surfacePromptShown) {
    GeometryRenderer* renderer = core->GetGeometryRenderer();
    const glm::vec3 tip = GetControllerTipPosition(controller);
    const int mode = roi.GetMaskEditMode();
    // White stands for erasing; otherwise the cursor has the palette colour of the current mask.
    glm::ivec4 colour(255);
    if (!m_eraseHeld) colour = glm::ivec4(glm::ivec3(GetPaletteColor(CursorPaletteIndex(roi.GetMaskID()))), 255);
    if (m_triggerHeld && !resizing) {
      if (mode == 0) {
        // The cursor darkens to three quarters while painting, so a held trigger can be seen;
        // alpha is kept.
        colour = glm::ivec4(glm::ivec3(glm::vec3(colour) * 0.75f), colour.a);
        Paint(t, controller);
      } else if (mode == 2) {
        if (m_mergeAction) m_mergeAction();
      } else if (mode == 3) {
        if (m_deleteAction) m_deleteAction();
      }
    }
    OctreeDriver& octree = *t.project->GetOctree();
    // The rendering mode is tested first, so ResetNeedRunCountShader is not called while masks are
    // not drawn.
    if (octree.GetMaskRenderingMode() != 0 && roi.ResetNeedRunCountShader()) {
      octree.SetCountVolume(true);
      if (scene) scene->MarkScreenDirty(true, true);
    }
    // A locked region without resizing ends here, so EditBox offers no handles while masks are
    // edited.
    if (!resizing) {
      DrawCursor(t, controller, colour);
      if (mode != 0) return;
      // In paint mode the changed blocks are handed on in each frame, also after the trigger is
      // released.
      if (UsesMaskOctree(t)) octree.SaveUpdatedMaskBlocks(true);
      DrawStatusIcon(controller);
      return;
    }
    // With resizing enabled, an orange tip replaces the brush cursor and control goes on to the
    // box editing below.
    if (renderer) AddSphere(*renderer, tip, kProbeCursorSize, kResizeCursor);
    if (mode == 0 && UsesMaskOctree(t)) octree.SaveUpdatedMaskBlocks(true);
  }
  // This is reached for an open region, for one with resizing, and for a locked one while the
  // prompt shows; EditBox itself refuses handles in the last case.
  EditBox(t, controller, locked, resizing);
  DrawStatusIcon(controller);
}

void RoiToolLogic::DrawHandle(const glm::vec3& world, float distance, bool corner, int index,
                              ROIManager& roi) {
  glm::ivec4 colour;
  if (distance < kHandleGrab) {
    colour = kGrabbedHandle;
    m_statusIcon = corner ? 2 : 3;
  } else {
    // The factor is 1 / (0.2 - 0.03), so u runs from 0 at the grab distance to 1 at the reach. At
    // 0.115 it is 0.5, halfway between red and blue. It must change with the two distances.
    const float u = (distance - kHandleGrab) * 5.882353f;
    colour = glm::ivec4(glm::vec4(kNearHandle) + glm::vec4(kFarHandle - kNearHandle) * u);
    // A handle that is near but not grabbable is drawn without being highlighted, so a trigger
    // press does not drag it.
    index = -1;
  }
  // Setting one index clears the other, so at most one handle is highlighted.
  if (corner) {
    roi.HighlightCorner(index);
    roi.HighlightEdge(-1);
  } else {
    roi.HighlightEdge(index);
    roi.HighlightCorner(-1);
  }
  // Hovering covers the whole reach and not just the grab distance; it is what keeps the other
  // hand off the box.
  m_hoveringHandle = true;
  if (GeometryRenderer* renderer = m_tool->GetCore()->GetGeometryRenderer())
    AddSphere(*renderer, world, kHandleSize, colour);
}

void RoiToolLogic::EditBox(const Target& t, const ControllerPtr& controller, bool locked, bool resizing) {
  Core* core = m_tool->GetCore();
  ROIManager& roi = *t.roi;
  ITransformation* placement = t.project->GetTransformation();
  const ControllerPtr other = OtherController();
  // A trigger release that was not delivered as an event.
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  const size_t trigger = size_t(Button::Trigger);
  // A state below 2 counts as released. The call may lock the region, but `locked` and `resizing`
  // keep the values read at the start of Update until the next frame.
  if (trigger < buttons.size() && buttons[trigger] < 2 && m_triggerHeld)
    OnButtonUnpress(controller, other, Button::Trigger);
  if (!placement) return;

  const std::vector<glm::vec3> corners = roi.GetRoiCorners();
  std::vector<glm::vec3> midpoints;
  // Midpoints keep the order of the edges, so the nearest midpoint's index can be passed to
  // HighlightEdge directly.
  for (const auto& edge : roi.GetRoiEdges()) midpoints.push_back((edge.first + edge.second) * 0.5f);
  const glm::mat4 toWorld = placement->GetCorrectedTransform();
  const glm::vec3 tipProject = GetControllerTipProjectPosition(controller);
  const glm::vec3 tipWorld = GetControllerTipPosition(controller);

  if (m_drawingBox) {
    roi.SetRoiBB(m_dragPoint, tipProject, true);
    roi.SetPerformRoi(true);
  } else if (!corners.empty() && !m_draggingEdge && !m_draggingCorner) {
    const RoiToolLogic* otherLogic = OtherHandLogic();
    // The nearest handle is sought in project space, but its distance is measured in the world, so
    // reach and grab feel the same at any project scale.
    const int c = FindNearestPoint(tipProject, corners);
    const int e = FindNearestPoint(tipProject, midpoints);
    const glm::vec3 cornerWorld = glm::vec3(toWorld * glm::vec4(corners[size_t(c)], 1.0f));
    const glm::vec3 edgeWorld =
        e >= 0 ? glm::vec3(toWorld * glm::vec4(midpoints[size_t(e)], 1.0f)) : glm::vec3(0.0f);
    const float dc = glm::distance(tipWorld, cornerWorld);
    // Without edges the distance is infinite, so the edge branch below is never taken with index
    // -1.
    const float de = e >= 0 ? glm::distance(tipWorld, edgeWorld) : INFINITY;
    // The highlight belongs to the region and is shared by both hands. While the other hand is
    // busy, this one neither sets nor clears it, which would take the handle away from the other.
    if (!(otherLogic && (otherLogic->IsHoveringHandle() || otherLogic->IsDraggingEdge() ||
                         otherLogic->IsDraggingCorner() || otherLogic->IsDrawingBox()))) {
      const bool forbidden = locked && !resizing;
      // At equal distances the corner wins over the edge.
      if (dc < kHandleReach && dc <= de && !forbidden) {
        DrawHandle(cornerWorld, dc, true, c, roi);
      } else if (de < kHandleReach && !forbidden) {
        DrawHandle(edgeWorld, de, false, e, roi);
      } else {
        roi.HighlightCorner(-1);
        roi.HighlightEdge(-1);
        m_hoveringHandle = false;
      }
    }
  }

  if (GeometryRenderer* renderer = core->GetGeometryRenderer()) {
    renderer->AddVertex(tipWorld, kTipMarkerSize, kTipMarker.r, kTipMarker.g, kTipMarker.b, kTipMarker.a);
    if (UserGeometrySync* sync = core->GetUserGeometrySync()) sync->EndSpheres();
    renderer->EndSpheres();
  }
  // On an open region this replaces an icon that DrawHandle has just set; an actual drag sets its
  // own icon again further down.
  if (!resizing && !locked) m_statusIcon = 1;
  if (BaseProject* shown = core->GetProject())
    if (ROIManager* shownRoi = shown->GetROIManager(); shownRoi && shownRoi->GetShowDataSize())
      if (LabelTextureFactory* labels = core->GetLabelTextureFactory())
        if (GeometryRenderer* renderer = core->GetGeometryRenderer())
          DrawRoiDataSize(*labels, *renderer, *t.project);

  OctreeDriver& octree = *t.project->GetOctree();
  if (m_draggingCorner) {
    m_dragPoint = tipProject;
    roi.DragCorner(m_dragPoint);
    roi.SetPerformRoi(true);
    m_statusIcon = 2;
    // Dragging a corner changes the region's extent, so the highest level is worked out again;
    // DrawStatusIcon shows it beside the controller.
    octree.UpdateMaxFixedLevelByRoi(roi.GetMin(), roi.GetMax());
  } else if (m_draggingEdge) {
    m_dragPoint = tipProject;
    roi.DragEdge(m_dragPoint);
    roi.SetPerformRoi(true);
    m_statusIcon = 3;
  }
  // An attached project follows a finished box or a drag, but not a box still being drawn. The
  // pointer comparison stops the region from being copied onto itself.
  if (core->HasBoundProject() && (m_boxFinished || m_draggingCorner || m_draggingEdge))
    if (VoxelProject* attached = core->GetAttachedProject())
      if (ROIManager* mirror = attached->GetROIManager(); mirror && mirror != &roi) {
        mirror->SetRoiBB(roi.GetMin(), roi.GetMax(), true);
        mirror->SetPerformRoi(true);
      }
  if (m_boxFinished) {
    roi.SetPerformRoi(true);
    // Cleared only after the copy above, which depends on it.
    m_boxFinished = false;
  }
}

// ---- Status icon and texts ------------------------------------------------------------------

void RoiToolLogic::DrawLabel(const std::string& text, const glm::vec3& position, float size) {
  Core* core = m_tool->GetCore();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!labels || !renderer) return;
  TextEngine& engine = TextEngine::GetInstance();
  // The resolution must be set before measuring, as the measured extent sizes both the texture and
  // the billboard.
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyleIndex("Large");
  const glm::ivec4 white(255);
  const glm::ivec2 extent = engine.MeasureString(text, white, style);
  const std::shared_ptr<QF::Texture> texture =
      labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.01f), style, extent);
  renderer->AddVertex(position, size, 255, 255, 255, 255);
  // The last two numbers are half the extent by integer division: 101 by 20 pixels gives 50 and
  // 10.
  renderer->SetBillboardTexture(texture, glm::ivec4(extent, extent / 2));
  renderer->EndBillboards();
}

void RoiToolLogic::DrawStatusIcon(const ControllerPtr& controller) {
  static const char* const kIcons[] = {nullptr, "newROI.pvr", "resize.pvr", "drag.pvr"};
  // The range test also keeps the null entry 0 of the table from being loaded.
  if (!controller || m_statusIcon < 1 || m_statusIcon > 3) return;
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  if (!renderer) return;
  const glm::vec3 tip = GetControllerTipPosition(controller);
  const glm::mat4& pose = controller->GetOrientation();
  const glm::vec3 x(pose[0]), z(pose[2]);
  renderer->SetBillboardTexture(LoadToolIcon(kIcons[m_statusIcon], false), glm::ivec4(256, 256, 0, 0));
  // Three corners define the square: it starts 0.015 to the controller's right of the tip and is
  // 0.05 wide and 0.05 deep along the controller's own axes.
  renderer->AddVertex(tip + 0.015f * x - 0.025f * z, 0.0f, 0, 0, 0, 0);
  renderer->AddVertex(tip + 0.065f * x - 0.025f * z, 0.0f, 0, 0, 0, 0);
  renderer->AddVertex(tip + 0.015f * x + 0.025f * z, 0.0f, 0, 0, 0, 0);
  renderer->EndQuads(false);
  VoxelProject* project = core->GetCurrentProject();
  if (m_statusIcon != 2 || !m_draggingCorner || !project) return;
  // Levels count from 0 and are shown from 1: a highest level of 2 with a pyramid height of 5
  // reads "3 of 6".
  const std::string text = "<b>Max Res:</b>\n" + std::to_string(project->GetOctree()->GetMaxFixedLevel() + 1) +
                           " of " + std::to_string(project->GetProjectFile().GetPyramidHeight() + 1);
  // The offset of 0.1 puts the text beyond the icon, whose far edge is at 0.065.
  DrawLabel(text, tip + 0.1f * x, 0.0004f);
}

void RoiToolLogic::DrawRoiDataSize(LabelTextureFactory&, GeometryRenderer&, VoxelProject& project) {
  const ControllerPtr& controller = m_tool->GetController();
  ROIManager* roi = project.GetROIManager();
  if (!controller || !roi) return;
  const std::string text = ROIManager::ConvertROIDataSizeToString(
      roi->GetROIDataSize(roi->GetSelectedRoiID(), project.GetChannelCount()));
  const glm::mat3 r(controller->GetOrientation());
  // The offset is turned with the controller, so the text stays at the same place beside it. The
  // sum is still in the tracking space and is moved to the world in the call below.
  const glm::vec3 local = controller->GetPosition() + r * glm::vec3(0.0f, 0.0f, -0.07f) +
                          r * glm::vec3(0.09f, 0.0f, 0.0f);
  DrawLabel(text, m_tool->GetCore()->GetVRWorldTransform()->TransformPointToWorld(local), 0.0008f);
}
