/*
 * Turns the controller's ray into hover, selection, label and move for surface meshes, and serves
 * the radial menu's commands. Update picks the mesh under the ray and stores it as this hand's
 * hover in each project's MeshManager; a trigger press then lets SelectMesh promote that hover to
 * the selection and prepare the label that DrawLabel shows. Update also adds up the time the
 * trigger is held and starts the MeshMover at the threshold, while a button release ends the move
 * and resets the time. Selection and label are read back from the managers each time, so the hold
 * time is the only interaction state kept here.
 */
#include "toolchain/components/meshselectortool/meshselectortoollogic.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshselectortool/meshmover.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/toolscene.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

const glm::ivec3 kSelectorLaserColour(232, 156, 56);

// Tests bit 2 of the trigger's state, so 2 and 3 count as down while 0 and 1 do not. A button list
// too short to contain the trigger reads as not down.
bool SelectorTriggerDown(const QF::VR::IControllerPtr& controller) {
  const std::vector<int32_t>& buttons = controller->GetButtonStates();
  const size_t trigger = size_t(QF::VR::IController::Trigger);
  return buttons.size() > trigger && (buttons[trigger] & 2) != 0;
}

bool SelectorHasSelection(VoxelProject* project) {
  MeshManager* manager = project ? project->GetMeshManager() : nullptr;
  return manager && manager->GetSelectedMesh();
}

}  // namespace

MeshSelectorToolLogic::MeshSelectorToolLogic(Tool* tool)
    : ToolComponent(tool), m_labelBackground(LoadToolIcon("citationBackground.pvr", false)) {}

MeshSelectorToolLogic::~MeshSelectorToolLogic() = default;

bool MeshSelectorToolLogic::IsUnavailable() {
  return MeshReviewToolLogic::HasNothingToReview(m_tool->GetCore());
}

void MeshSelectorToolLogic::Init() {
  // The order matters: the `icon` numbers in the table below index this array.
  m_icons = {LoadToolIcon("Transformation_ResetMesh.pvr", true), LoadToolIcon("hide.pvr", true),
             LoadToolIcon("Decorator_ArrowX.pvr", true), LoadToolIcon("mask.pvr", true)};
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  Core* core = m_tool->GetCore();
  // The callbacks keep raw pointers to the core and to this component, so both must outlive their
  // use by the radial menu. The project is looked up when a command runs, not here, so a later
  // change of project is respected.
  const struct {
    int32_t section;
    size_t icon;
    const char* label;
    RadialMenuComponent::Callback command;
  } sections[] = {
      {RadialDirection::Left, 0, "Reset Meshes",
       [core] {
         VoxelProject* project = core->GetCurrentProject();
         if (project && project->GetMeshSetPtr()) project->GetMeshSetPtr()->ShowAllMeshes();
       }},
      {RadialDirection::Up, 1, "Hide Selection", [this] { HideSelection(); }},
      {RadialDirection::Right, 2, "Clear Selection", [this] { ClearSelection(); }},
      {RadialDirection::Down, 3, "Create Mask", [this] { CreateMask(); }},
  };
  for (const auto& s : sections) {
    radial->SetButtonIcon(s.section, m_icons[s.icon]);
    radial->SetButtonCallback(s.section, RadialButtonEvent::Activate, s.command);
    radial->SetButtonLabel(s.section, s.label);
  }
}

// The unattached choice is the core's main project, which is asked for separately from
// GetCurrentProject.
VoxelProject* MeshSelectorToolLogic::ChosenProject(bool attached) const {
  Core* core = m_tool->GetCore();
  return attached ? core->GetAttachedProject() : BaseProject::ToVoxelProject(core->GetProject());
}

bool MeshSelectorToolLogic::OnButtonPress(ControllerPtr controller, ControllerPtr, Button button) {
  Core* core = m_tool->GetCore();
  if (!core->GetCurrentProject()) return false;
  // The pulse comes before the button test, so buttons that are not consumed are felt too.
  if (controller) controller->TriggerHapticPulse(1.0f, 0);
  if (button != QF::VR::IController::Trigger) return false;
  // Each call compares hover and selection within one project only, so a single press can select
  // in one project and deselect in the other.
  SelectMesh(false, false);
  if (core->GetAttachedProject()) SelectMesh(true, false);
  return true;
}

bool MeshSelectorToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr, Button) {
  if (MeshMover* mover = m_tool->Find<MeshMover>()) mover->EndMove(controller);
  // Without this reset the time would stay at or above kHoldToMove after a move, and Update would
  // not start another one.
  m_holdTime = 0.0f;
  return false;
}

std::string MeshSelectorToolLogic::LabelText(const std::string& name,
                                             const std::vector<std::string>& tags) {
  std::string text = "<b>" + name + "</b>";
  for (const std::string& tag : tags) text += "<n>" + tag;
  return text;
}

void MeshSelectorToolLogic::SelectMesh(bool attached, bool refresh) {
  VoxelProject* project = ChosenProject(attached);
  MeshManager* manager = project ? project->GetMeshManager() : nullptr;
  if (!manager) return;
  const std::shared_ptr<SurfaceMesh> selected = manager->GetSelectedMesh();
  if (refresh && !selected) return;
  const std::shared_ptr<SurfaceMesh> hovered = manager->GetHoveredMesh(m_tool->GetIsPrimary());
  // Pressing on the selected mesh again works as a toggle and clears it. A refresh skips this
  // test, so it cannot deselect.
  if (!refresh && (!hovered || hovered == selected)) {
    manager->SetSelectedMesh(nullptr);
    return;
  }
  const std::shared_ptr<SurfaceMesh> mesh = refresh ? selected : hovered;
  manager->SetSelectedMesh(mesh);
  const std::string text = LabelText(mesh->GetName(), manager->GetMeshSpecificTags(*mesh));
  TextEngine& engine = TextEngine::GetInstance();
  // The text engine is a shared instance, so the resolution is set before measuring and does not
  // depend on what was drawn earlier.
  engine.SetDPI(72, 72);
  const int style = engine.GetFontStyleIndex("Large");
  // The margin is added to both dimensions: text measured at 200 x 40 gives a 250 x 90 label. The
  // same size goes to the manager and to the texture, so DrawLabel keeps the proportions of the
  // picture.
  const glm::ivec2 size = engine.MeasureString(text, glm::ivec4(255), style) + kLabelMargin;
  manager->SetLabelSize(size);
  if (LabelTextureFactory* labels = m_tool->GetCore()->GetLabelTextureFactory())
    manager->SetLabelTexture(labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.005f),
                                                     style, size, true));
}

void MeshSelectorToolLogic::DrawLabel(bool attached) {
  VoxelProject* project = ChosenProject(attached);
  MeshManager* manager = project ? project->GetMeshManager() : nullptr;
  Core* core = m_tool->GetCore();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  const ControllerPtr& controller = m_tool->GetController();
  if (!manager || !renderer || !controller) return;
  const QF::VRWorldTransform* vr = core->GetVRWorldTransform();
  const glm::mat4 r = vr->TransformMatrixToWorld(controller->GetOrientation());
  // The columns of the rotation are the controller's axes in world space; the label is spanned by
  // x and z and faces along y.
  const glm::vec3 x(r[0]), y(r[1]), z(r[2]);
  const glm::vec3 c = vr->TransformPointToWorld(controller->GetPosition());
  const glm::ivec2 size = manager->GetLabelSize();
  const float w = float(size.x), h = float(size.y);
  // The scaled width is a half extent, so adding it to the centre keeps the near edge at a fixed
  // 0.075 along x. For a width of 250 the half extent is 0.0375, the centre lies at 0.1125 and the
  // edge at 0.075; a wider label grows away from the hand.
  const glm::vec3 base = c + (0.075f + kLabelScale * w) * x + 0.05f * z;

  // Ten extra pixels per dimension let the background stand out by 0.0015 on each side of the
  // label.
  const float a = kLabelScale * (w + 10.0f), b = kLabelScale * (h + 10.0f);
  for (const glm::vec3& corner : {base + a * x - b * z, base + a * x + b * z, base - a * x - b * z})
    renderer->AddVertex(corner, 0.0003f, 255, 255, 255, 255);
  renderer->SetBillboardTexture(m_labelBackground,
                                glm::ivec4(size.x + 10, size.y + 10, size.x / 2, size.y / 2));
  renderer->EndAlphaBillboards();

  // The text is raised slightly along y so that it does not share a plane with the background and
  // flicker, and it is drawn second so that it blends over it.
  const glm::vec3 top = base + 0.001f * y;
  const float a2 = kLabelScale * w, b2 = kLabelScale * h;
  for (const glm::vec3& corner : {top - a2 * x + b2 * z, top + a2 * x + b2 * z, top - a2 * x - b2 * z})
    renderer->AddVertex(corner, 0.0003f, 255, 255, 255, 255);
  renderer->SetBillboardTexture(manager->GetLabelTexture(),
                                glm::ivec4(size.x, size.y, size.x / 2, size.y / 2));
  renderer->EndAlphaBillboards();
}

void MeshSelectorToolLogic::Update(float seconds) {
  Core* core = m_tool->GetCore();
  VoxelProject* current = core->GetCurrentProject();
  VoxelProject* attached = core->GetAttachedProject();
  // Done before the controller test, so the model shows running region-of-interest tasks even
  // while no controller is present.
  if (ToolScene* scene = m_tool->GetScene()) {
    ROIManager* roi = current ? current->GetROIManager() : nullptr;
    scene->SetDisplayMode(roi && roi->GetHasRunningTasks() ? 1 : 0);
  }
  const ControllerPtr& controller = m_tool->GetController();
  if (!current || !controller) return;
  const QF::VRWorldTransform* vr = core->GetVRWorldTransform();
  const glm::vec3 origin = vr->TransformPointToWorld(controller->GetPosition());
  // The controller points along its negative Z axis.
  const glm::vec3 direction =
      -glm::vec3(vr->TransformMatrixToWorld(controller->GetOrientation())[2]);

  const MenuStateMachine* menus = core->GetMenuStateMachine();
  VirtualDisplay* display = core->GetVirtualDisplay();
  // While the ray meets the virtual display with menus open, picking is skipped: the hover keeps
  // its last value and no laser is drawn here.
  const bool onDisplay = menus && menus->GetAreMenusOpen() && display &&
                         display->GetIntersection(controller, true).distance > 0.0f;
  if (!onDisplay) {
    const bool right = m_tool->GetIsPrimary();
    LinePointerComponent* pointer = m_tool->GetLinePointer();
    for (VoxelProject* project : {current, attached}) {
      const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
      if (!set) continue;
      const auto [distance, mesh] = set->PickMesh(origin, direction);
      // Distances above 100 are cut, so a pick that reports a very large one still draws a ray of
      // finite length.
      if (pointer)
        pointer->DrawRay(controller, std::min(distance, 100.0f), 0.002f, kSelectorLaserColour, true);
      if (MeshManager* manager = project->GetMeshManager()) manager->SetHoveredMesh(mesh, right);
    }
  }

  if (SelectorHasSelection(ChosenProject(false))) DrawLabel(false);
  if (attached && SelectorHasSelection(attached)) DrawLabel(true);

  const bool selection = SelectorHasSelection(current) || SelectorHasSelection(attached);
  if (selection && SelectorTriggerDown(controller)) {
    // BeginMove runs once per hold, in the frame that crosses the threshold. At 0.49 s a frame of
    // 0.02 s gives 0.51 and starts the move; from then on neither branch applies and the time
    // stands still until a button is released.
    if (m_holdTime < kHoldToMove && m_holdTime + seconds >= kHoldToMove) {
      if (MeshMover* mover = m_tool->Find<MeshMover>()) mover->BeginMove(controller);
      m_holdTime += seconds;
    } else if (m_holdTime + seconds < kHoldToMove) {
      m_holdTime += seconds;
    }
  }
}

void MeshSelectorToolLogic::HideSelection() {
  Core* core = m_tool->GetCore();
  VoxelProject* current = core->GetCurrentProject();
  if (!current) return;
  for (VoxelProject* project : {current, core->GetAttachedProject()}) {
    MeshManager* manager = project ? project->GetMeshManager() : nullptr;
    const std::shared_ptr<SurfaceMesh> selected = manager ? manager->GetSelectedMesh() : nullptr;
    if (!selected) continue;
    selected->SetVisible(false);
    // The selection is read again after SetVisible and cleared only if it is still this mesh, so
    // one set in the meantime is kept.
    if (manager->GetSelectedMesh() == selected) manager->SetSelectedMesh(nullptr);
  }
}

void MeshSelectorToolLogic::ClearSelection() {
  Core* core = m_tool->GetCore();
  VoxelProject* current = core->GetCurrentProject();
  if (!current) return;
  for (VoxelProject* project : {current, core->GetAttachedProject()}) {
    MeshManager* manager = project ? project->GetMeshManager() : nullptr;
    if (manager && manager->GetSelectedMesh()) manager->SetSelectedMesh(nullptr);
  }
}

void MeshSelectorToolLogic::CreateMask() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  MeshManager* manager = project ? project->GetMeshManager() : nullptr;
  const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
  const std::shared_ptr<SurfaceMesh> selected = manager ? manager->GetSelectedMesh() : nullptr;
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  ROIManager* roi = project ? project->GetROIManager() : nullptr;
  if (!selected || !set || !transformation || !roi) return;

  // A mesh without a pending box is masked over its own bounds: the zero box the pending
  // list gives for it would mask nothing useful.
  Box box;
  const std::map<std::string, Box> pending = set->GetPendingBoxes();
  if (const auto found = pending.find(selected->GetName()); found != pending.end())
    box = found->second;
  else
    selected->GetLocalBounds(box.min, box.max);
  const Box volume = transformation->GetBoundingBox();
  const glm::mat4 l = set->GetTransform() * set->GetBaseTransform();
  // The bounds start inverted, so the first corner replaces both.
  glm::vec3 mn(1e12f), mx(-1e24f);
  // The bits of i choose the corner: i = 5 takes max.x, min.y and max.z. All eight are needed
  // because a rotation in `l` can make any of them an extreme.
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 corner((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                           (i & 4) ? box.max.z : box.min.z);
    const glm::vec3 p(l * glm::vec4(corner, 1.0f));
    mn = glm::min(mn, p);
    mx = glm::max(mx, p);
  }
  // Both ends are clamped to both sides of the volume, so cmin never exceeds cmax. With a volume
  // from 0 to 10, a mesh from -2 to 4 yields 0 to 4.
  const glm::vec3 cmin = glm::min(glm::max(mn, volume.min), volume.max);
  const glm::vec3 cmax = glm::min(glm::max(mx, volume.min), volume.max);
  const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  // A renderer without voxels has no grid to fill.
  if (!renderer || glm::any(glm::lessThanEqual(renderer->GetVolumeSize(), glm::ivec3(0)))) return;
  // Size of one grid cell: a box from 0 to 4 over 8 voxels gives 0.5. Read from right to left, the
  // grid matrix scales index 3 to 1.5, shifts it by cmin and takes the point back into the mesh's
  // own space.
  const glm::vec3 step = (cmax - cmin) / glm::vec3(renderer->GetVolumeSize());
  const glm::mat4 grid = glm::inverse(l) * glm::translate(glm::mat4(1.0f), cmin) *
                         glm::scale(glm::mat4(1.0f), step);
  roi->MeshToMask(Box{cmin, cmax}, volume, grid, renderer, selected->GetCollisionMesh());
}
