/*
 * Runs a state machine that splits a mesh by a plane, merges two meshes, deletes one or brushes
 * away vertices in the current project's mesh set. Update picks the mesh under the pointer, a
 * trigger release selects it or starts the work, and split and merge run as pool tasks whose
 * completions come back through the Finish methods. Results stay unsaved until AcceptChanges
 * stores them or DropChanges discards them. The state Busy and the manager's task count together
 * keep a second operation from starting, so a path that raises the count needs a completion that
 * lowers it again.
 */
#include "toolchain/components/meshcorrectortool/meshcorrectortoollogic.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "geometryrenderer/geometryrenderer.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/meshcorrectortool/meshcorrectortoolscene.h"
#include "toolchain/defaulttooldevices.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Limits the drawn ray and not the pick: a mesh hit at a distance of 250 gets a ray of 100 but is
// still handed on as hovered.
constexpr float kLaserLength = 100.0f;
constexpr float kLaserWidth = 0.002f;
const glm::ivec3 kSplitColour(120, 10, 10);
const glm::ivec3 kMergeColour(10, 10, 120);
const glm::ivec3 kDeleteColour(120, 120, 10);
const glm::ivec3 kBrushColour(10, 120, 10);
const glm::ivec4 kPlaneColour(50, 0, 0, 255);

// Tells whether the vertex and index arrays in main memory are as long as the counts claim: 1000
// vertices of 8 floats need 8000 entries. The product is taken in size_t so that large meshes do
// not overflow an int. A longer array passes too.
bool HasCpuArrays(const SurfaceMesh& mesh) {
  const size_t words = size_t(mesh.GetVertexCount()) * size_t(mesh.GetCpuFloatsPerVertex());
  const size_t indices =
      mesh.GetIndices16().empty() ? mesh.GetIndices32().size() : mesh.GetIndices16().size();
  return mesh.GetVertices().size() >= words && indices >= size_t(mesh.GetIndexCount());
}

// A name counts as taken in three ways: the set finds a mesh under it, it is among the pending
// names, or a mesh in the list carries it as its own name. Leaving one out could give two meshes
// the same name, and removal and record deletion go by name.
bool TakenName(const MeshSet& set, const std::vector<std::string>& pending,
               const std::string& name) {
  if (set.GetMesh(name)) return true;
  if (std::find(pending.begin(), pending.end(), name) != pending.end()) return true;
  const std::vector<MeshSet::MeshPtr> meshes = set.GetMeshes();
  return std::any_of(meshes.begin(), meshes.end(),
                     [&](const MeshSet::MeshPtr& mesh) { return mesh->GetName() == name; });
}

// Refuses a name the database cannot hold, with the save operations' message.
bool Storable(const std::string& name) {
  if (MeshRecords::IsStorableName(name)) return true;
  PRINTFUNC_LOCATED(1, "Mesh name cannot be stored: %s", name.c_str());
  return false;
}

// The project among the core's whose mesh set is `set`; null when it has gone.
VoxelProject* ProjectOf(Core* core, const std::shared_ptr<MeshSet>& set) {
  // A null set has to be turned away here: completions pass the result of a weak lock, and a
  // project without a mesh set would otherwise compare equal to it.
  if (!core || !set) return nullptr;
  for (VoxelProject* project :
       {core->GetCurrentProject(), core->GetAttachedProject(), core->GetPreviousProject()})
    if (project && project->GetMeshSetPtr() == set) return project;
  return nullptr;
}

// Completions look the manager up again through the set instead of keeping a pointer from the time
// they were queued, because the project may have closed meanwhile. Null then means there is no
// task count left to adjust.
MeshManager* ManagerOf(Core* core, const std::shared_ptr<MeshSet>& set) {
  VoxelProject* project = ProjectOf(core, set);
  return project ? project->GetMeshManager() : nullptr;
}

// The matrix columns are the controller's axes: column 1 serves as the normal of the split plane,
// and column 2 negated as the pointing direction. Without a world transform the controller's own
// pose is used as it is.
glm::mat4 ControllerWorldOrientation(Core* core, const QF::VR::IControllerPtr& controller) {
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  return world ? world->TransformMatrixToWorld(controller->GetOrientation())
               : controller->GetOrientation();
}

glm::vec3 ControllerWorldPosition(Core* core, const QF::VR::IControllerPtr& controller) {
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  return world ? world->TransformPointToWorld(controller->GetPosition()) : controller->GetPosition();
}

}  // namespace

// Looked up afresh for a call and not kept: the raw pointers hold nothing alive, so tasks capture
// a weak reference to the set instead.
struct MeshCorrectorToolLogic::Context {
  Core* core = nullptr;
  VoxelProject* project = nullptr;
  std::shared_ptr<MeshSet> set;
  MeshManager* manager = nullptr;
};

// m_self is a shared holder of the raw this pointer, owned by the logic. Tasks and prompts take
// weak references to it, and once the logic is destroyed their lock gives null, so a late
// completion or answer does not reach a dead object.
MeshCorrectorToolLogic::MeshCorrectorToolLogic(Tool* tool)
    : ToolComponent(tool), m_self(std::make_shared<MeshCorrectorToolLogic*>(this)) {
  EnterSplitMode();
  m_newMeshOrdinal = 0;
  m_planes.clear();
  m_selection.clear();
}

MeshCorrectorToolLogic::~MeshCorrectorToolLogic() = default;

// On false the context may be partly filled, for example with a core but no project, so callers
// leave without using it.
bool MeshCorrectorToolLogic::CurrentContext(Context& context) const {
  context.core = m_tool ? m_tool->GetCore() : nullptr;
  context.project = context.core ? context.core->GetCurrentProject() : nullptr;
  if (!context.project) return false;
  context.set = context.project->GetMeshSetPtr();
  context.manager = context.project->GetMeshManager();
  return context.set && context.manager;
}

// Asks the project's manager and not this tool's state, so work that others count there holds the
// tool back as well.
bool MeshCorrectorToolLogic::RunningTasks(const Context& context) const {
  return context.manager && context.manager->GetState();
}

// Puts the suffix before the last dot and drops the directory: "parts/scan.obj" with "_p" gives
// "scan_p.obj". If that is taken, "scan_p2.obj" and "scan_p3.obj" follow until one is free. A name
// without a dot gets no extension, and "a.b.obj" keeps "a.b" as its stem.
std::string MeshCorrectorToolLogic::ResultName(const std::string& source,
                                               const std::string& suffix, const MeshSet& set) {
  const std::filesystem::path path(source);
  const std::string file = path.filename().string();
  const size_t dot = file.rfind('.');
  const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : file.substr(dot);
  const std::vector<std::string> pending = set.GetPendingMeshNames();
  std::string name = stem + suffix + extension;
  for (int k = 2; TakenName(set, pending, name); ++k)
    name = stem + suffix + std::to_string(k) + extension;
  return name;
}

// ---- Radial menu and modes --------------------------------------------------------------

void MeshCorrectorToolLogic::LoadParameters(const pugi::xml_node&) {
  // The icons are loaded before the check for a radial menu, since SetSections copies these
  // pointers each time it lays out a mode.
  m_splitIcon = LoadToolIcon("splitMesh.pvr", true);
  m_mergeIcon = LoadToolIcon("mergeMesh.pvr", true);
  m_deleteIcon = LoadToolIcon("erase.pvr", true);
  m_brushIcon = LoadToolIcon("eraseVertices.pvr", true);
  m_resetIcon = LoadToolIcon("Transformation_ResetMesh.pvr", true);
  m_saveIcon = LoadToolIcon("checkMark.pvr", true);
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  // The centre label is set here alone; SetSections rewrites the outer sections and leaves the
  // centre as it is.
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  radial->SetButtonLabel(RadialDirection::Left, "Delete Mode");
  radial->SetButtonIcon(RadialDirection::Left, m_deleteIcon);
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate,
                            [this] { EnterDeleteMode(); });
  radial->SetButtonLabel(RadialDirection::Right, "Merge Mode");
  radial->SetButtonIcon(RadialDirection::Right, m_mergeIcon);
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate,
                            [this] { EnterMergeMode(); });
  radial->SetButtonLabel(RadialDirection::Down, "Erase Mode");
  radial->SetButtonIcon(RadialDirection::Down, m_brushIcon);
  radial->SetButtonCallback(RadialDirection::Down, RadialButtonEvent::Activate,
                            [this] { EnterBrushMode(); });
}

// Rewrites just the sections listed for the mode. Delete mode lists no Up section, so Up keeps
// what an earlier mode put there.
void MeshCorrectorToolLogic::SetSections(Mode mode) {
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  struct Section {
    int32_t index;
    const char* label;
    std::shared_ptr<QF::Texture> icon;
    void (MeshCorrectorToolLogic::*action)();
  };
  // The index 0 in these templates is a placeholder: at() takes a copy and fills in the direction,
  // so one template can stand on different sides in different modes.
  const Section toSplit{0, "Split Mode", m_splitIcon, &MeshCorrectorToolLogic::EnterSplitMode};
  const Section toMerge{0, "Merge Mode", m_mergeIcon, &MeshCorrectorToolLogic::EnterMergeMode};
  const Section toDelete{0, "Delete Mode", m_deleteIcon, &MeshCorrectorToolLogic::EnterDeleteMode};
  const Section toBrush{0, "Brush Mode", m_brushIcon, &MeshCorrectorToolLogic::EnterBrushMode};
  const Section reset{0, "Reset", m_resetIcon, &MeshCorrectorToolLogic::RejectChanges};
  const Section save{0, "Save Changes", m_saveIcon, &MeshCorrectorToolLogic::AcceptChanges};
  auto at = [](Section section, int32_t index) {
    section.index = index;
    return section;
  };
  using namespace RadialDirection;
  std::vector<Section> sections;
  switch (mode) {
    case Mode::Split:
      sections = {at(toDelete, Left), at(toMerge, Right), at(toBrush, Down), at(reset, Up)};
      break;
    case Mode::Merge:
      sections = {at(toSplit, Left), at(toDelete, Right), at(toBrush, Down), at(reset, Up)};
      break;
    case Mode::Delete:
      sections = {at(toMerge, Left), at(toSplit, Right), at(toBrush, Down)};
      break;
    case Mode::Brush:
      sections = {at(toMerge, Left), at(toSplit, Right), at(reset, Up), at(save, Down)};
      break;
  }
  for (const Section& section : sections) {
    radial->SetButtonLabel(section.index, section.label);
    radial->SetButtonIcon(section.index, section.icon);
    // The member pointer is copied out first, because the callback runs after the local vector
    // that the loop reference points into is gone.
    auto action = section.action;
    radial->SetButtonCallback(section.index, RadialButtonEvent::Activate,
                              [this, action] { (this->*action)(); });
  }
}

namespace {

// The mode a state belongs to (busy belongs to none), and each mode's idle state.
enum class StateMode { Split, Merge, Delete, Brush, None };

// EnterMode compares this result with a Mode as integers, so both enumerations must list split,
// merge, delete and brush in the same order. None lies beyond them and matches no mode.
StateMode ModeOfState(MeshCorrectorState state) {
  switch (state) {
    case SplitIdle: case SplitSelected: case SplitDone: return StateMode::Split;
    case MergeIdle: case MergeFirstSelected: case MergeDone: return StateMode::Merge;
    case DeleteIdle: case DeleteSelected: return StateMode::Delete;
    case BrushIdle: case BrushEditing: return StateMode::Brush;
    default: return StateMode::None;
  }
}

}  // namespace

// These forms without arguments are what SetSections stores as member pointers.
void MeshCorrectorToolLogic::EnterSplitMode() { EnterMode(Mode::Split); }
void MeshCorrectorToolLogic::EnterMergeMode() { EnterMode(Mode::Merge); }
void MeshCorrectorToolLogic::EnterDeleteMode() { EnterMode(Mode::Delete); }
void MeshCorrectorToolLogic::EnterBrushMode() { EnterMode(Mode::Brush); }

// The table is indexed by the mode's integer value, so a new mode needs its idle state at the same
// position.
MeshCorrectorState MeshCorrectorToolLogic::IdleOf(Mode mode) {
  static constexpr MeshCorrectorState kIdle[] = {SplitIdle, MergeIdle, DeleteIdle, BrushIdle};
  return kIdle[int(mode)];
}

// Entering the mode the tool is already in just refreshes the sections: from SplitSelected, split
// mode keeps the selected mesh. Coming from another mode, the selection and any unsaved result are
// dropped before the new idle state is used.
void MeshCorrectorToolLogic::EnterMode(Mode mode) {
  Context context;
  if (!CurrentContext(context)) return;
  const MeshCorrectorState idle = IdleOf(mode);
  const MeshCorrectorState s = GetState();
  if (s == Busy) {
    // While a task runs only the sections of delete and brush mode are set.
    if (mode == Mode::Delete || mode == Mode::Brush) SetSections(mode);
    return;
  }
  if (int(ModeOfState(s)) != int(mode)) {
    if (s == SplitDone || s == MergeDone) {
      // Results may still be on their way into the set here, so the switch is refused as a whole:
      // state, selection and sections all stay.
      if (RunningTasks(context)) return;
      SetState(idle);
      context.set->DiscardUnsavedMeshes();
      // FinishSplit hid the source mesh, and this shows it again once the unsaved halves are
      // discarded.
      ClearSelection(context.set.get());
    } else {
      // A selection is dropped in the state it was made in (brush paint is cleared).
      ClearSelection(context.set.get());
      SetState(idle);
    }
  }
  SetSections(mode);
}

// The current state decides whether brush paint is reset, so the order of SetState and this call
// matters. BrushIdle counts as well as BrushEditing, which lets a caller go idle first, while in
// Busy the paint survives. With a null set the highlight and visibility are still restored.
void MeshCorrectorToolLogic::ClearSelection(MeshSet* set) {
  const MeshCorrectorState s = GetState();
  for (const MeshPtr& mesh : m_selection) {
    mesh->SetHighlighted(false);
    mesh->SetVisible(true);
    if (set && (s == BrushIdle || s == BrushEditing)) set->ResetMeshEdits(mesh);
  }
  m_selection.clear();
}

void MeshCorrectorToolLogic::ShowAcceptPrompt() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  MenuStateMachine* menus = core ? core->GetMenuStateMachine() : nullptr;
  if (!menus) return;
  std::weak_ptr<MeshCorrectorToolLogic*> self = m_self;
  // The first callback belongs to "No" and the second to "Yes". What they do depends on the state
  // at the time of the answer, so the same prompt serves split, merge and delete.
  menus->ShowPrompt(
      "Would you like to save the changes made to the mesh?", "Accept changes?", "No", "Yes", "",
      [self] {
        if (auto logic = self.lock()) (*logic)->RejectChanges();
      },
      [self] {
        if (auto logic = self.lock()) (*logic)->AcceptChanges();
      },
      nullptr);
}

// ---- Per frame ---------------------------------------------------------------------------

bool MeshCorrectorToolLogic::IsUnavailable() {
  Context context;
  if (!CurrentContext(context)) return false;
  // An empty set still counts as available while names are pending or tasks run, since meshes may
  // yet arrive. Having no project does not count as unavailable either.
  return context.set->GetPendingMeshNames().empty() && context.set->GetMeshes().empty() &&
         !RunningTasks(context);
}

void MeshCorrectorToolLogic::Update(float) {
  if (m_wristSelectionPending && GetState() != Busy) {
    // Also after the meshes the task handed over have arrived, so that the selection acts.
    VoxelProject* previous = m_tool->GetCore() ? m_tool->GetCore()->GetPreviousProject() : nullptr;
    // The previous project is asked because RunWristSelection works on that one. While its manager
    // is still at work the flag stays set, and the next update tries again.
    MeshManager* manager = previous ? previous->GetMeshManager() : nullptr;
    if (!manager || !manager->GetState()) {
      m_wristSelectionPending = false;
      RunWristSelection();
    }
  }
  Context context;
  if (!CurrentContext(context)) {
    // Only the frame thread writes the results, and no task is left to hand any over.
    if (GetState() != Busy && m_splitResults[0] && m_splitResults[1]) {
      m_splitResults[0].reset();
      m_splitResults[1].reset();
    }
    return;
  }
  // Read once for the rest of the update. Hovering is limited to the states in which a trigger
  // release picks a mesh, MergeFirstSelected among them because it waits for the second one.
  const MeshCorrectorState s = GetState();
  if (s == SplitIdle || s == MergeIdle || s == MergeFirstSelected || s == DeleteIdle ||
      s == BrushIdle)
    UpdateHover(context);
  const ControllerPtr& controller = m_tool->GetController();
  if (s == BrushEditing && controller) {
    MenuStateMachine* menus = context.core->GetMenuStateMachine();
    VirtualDisplay* display = context.core->GetVirtualDisplay();
    // Pointing at an open menu ends the stroke even if the trigger is still held. Painting resumes
    // only with a new press, as OnButtonPress is the one place that switches the brush on.
    if (menus && menus->GetAreMenusOpen() && display &&
        display->GetIntersection(controller, true).distance > 0.0f) {
      m_brushSign = true;
      m_brushActive = false;
    }
  }
  if (!m_selection.empty()) {
    if (s == SplitSelected || s == SplitDone || s == MergeFirstSelected || s == DeleteSelected ||
        s == BrushEditing)
      m_selection[0]->SetHighlighted(true);
    if (s == MergeDone && m_selection.size() > 1) {
      m_selection[1]->SetHighlighted(true);
      m_selection[0]->SetHighlighted(true);
    }
  }
  if (s == SplitSelected) DrawEditMarker(context, false);
  if (s == BrushEditing) DrawEditMarker(context, true);
  if (auto* scene = dynamic_cast<MeshCorrectorToolScene*>(m_tool->GetScene()))
    scene->SetDisplayMode(RunningTasks(context) ? 1 : 0);
}

void MeshCorrectorToolLogic::UpdateHover(const Context& context) {
  const ControllerPtr& controller = m_tool->GetController();
  if (!controller) return;
  MenuStateMachine* menus = context.core->GetMenuStateMachine();
  VirtualDisplay* display = context.core->GetVirtualDisplay();
  const bool menusOpen = menus && menus->GetAreMenusOpen();
  // A distance of zero or more means the ray meets the display, so neither a ray is drawn nor a
  // mesh reported from here.
  if (display && display->GetIntersection(controller, menusOpen).distance >= 0.0f) return;

  const glm::vec3 origin = ControllerWorldPosition(context.core, controller);
  const glm::vec3 direction = -glm::vec3(ControllerWorldOrientation(context.core, controller)[2]);
  const auto [distance, mesh] = context.set->PickMesh(origin, direction);
  glm::ivec3 colour = kSplitColour;
  const MeshCorrectorState s = GetState();
  if (s == MergeIdle || s == MergeFirstSelected) colour = kMergeColour;
  if (s == DeleteIdle) colour = kDeleteColour;
  if (s == BrushIdle) colour = kBrushColour;
  if (LinePointerComponent* pointer = m_tool->GetLinePointer())
    pointer->DrawRay(controller, std::min(distance, kLaserLength), kLaserWidth, colour, false);
  // The hovered mesh is kept per hand; OnButtonUnpress reads it back with the same flag, so the
  // two hands do not select each other's mesh.
  context.manager->SetHoveredMesh(mesh, m_tool->GetIsPrimary());
}

// Draws the split plane or the brush ball at the controller's tip. In brush mode it also hands the
// brush to the set, so painting depends on this call being made on each update.
void MeshCorrectorToolLogic::DrawEditMarker(const Context& context, bool brush) {
  const ControllerPtr& controller = m_tool->GetController();
  GeometryRenderer* renderer = context.core->GetGeometryRenderer();
  ITransformation* placement = context.project->GetTransformation();
  if (!controller || !renderer || !placement) return;
  const glm::vec3 p = glm::vec3(placement->GetCorrectedTransform() *
                                glm::vec4(GetControllerTipProjectPosition(controller), 1.0f));
  const auto* scene = dynamic_cast<const MeshCorrectorToolScene*>(m_tool->GetScene());
  const float r = scene ? scene->GetBrushRadius() : MeshCorrectorToolScene::kBrushRadiusStep;
  if (!brush) {
    const glm::vec3 up = glm::vec3(ControllerWorldOrientation(context.core, controller)[1]);
    const glm::ivec4 c = kPlaneColour;
    // The two vertices make a very flat cone, of radius r at the tip and 0.001 at a height of
    // 0.001, which looks like a disc. It stands across the same controller axis that StartSplit
    // takes as the normal, so the disc shows where the cut will go.
    renderer->AddVertex(p, r, c.r, c.g, c.b, c.a);
    renderer->AddVertex(p + 0.001f * up, 0.001f, c.r, c.g, c.b, c.a);
    renderer->EndCylinders();
    return;
  }
  if (m_brushActive && !m_selection.empty()) {
    m_selection[0]->SetEditPending(true);
    // The sign of w carries the grip's state: a radius of 0.05 is passed as 0.05, and as -0.05
    // while the grip is held.
    context.set->SetBrush(glm::vec4(p, m_brushSign ? r : -r));
  }
  // The division is per channel in integers, so with the grip held (10, 120, 10) becomes the dark
  // (3, 40, 3).
  const glm::ivec3 c = m_brushSign ? kBrushColour : kBrushColour / 3;
  renderer->AddVertexRGB(p, r, c.r, c.g, c.b);
  renderer->EndSpheres();
}

// ---- Buttons -----------------------------------------------------------------------------

bool MeshCorrectorToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  Context context;
  // Presses matter just while brushing, where holding a button has a meaning. The other states act
  // on the release, so their presses are reported as not handled.
  if (!CurrentContext(context) || GetState() != BrushEditing) return false;
  if (button == Button::Grip) {
    m_brushSign = false;
    return true;
  }
  if (button == Button::Trigger) {
    m_brushActive = true;
    return true;
  }
  return false;
}

bool MeshCorrectorToolLogic::OnButtonUnpress(ControllerPtr controller, ControllerPtr other,
                                             Button button) {
  Context context;
  if (!CurrentContext(context)) return false;
  if (controller) controller->TriggerHapticPulse(1.0f, 0);
  const MeshCorrectorState s = GetState();
  if (button == Button::Grip && s == BrushEditing) {
    m_brushSign = true;
    // Letting go of the grip also ends the stroke. Otherwise a trigger still held would go
    // straight on from the negative radius to the positive one.
    OnButtonUnpress(controller, other, Button::Trigger);
    return true;
  }
  if (button != Button::Trigger) return false;
  const MeshPtr hovered = context.manager->GetHoveredMesh(m_tool->GetIsPrimary());
  // An idle state selects the hovered mesh.
  auto select = [&](MeshCorrectorState next) {
    // With nothing hovered the tool stays idle; the release is still reported as handled.
    if (!hovered) return false;
    m_selection.push_back(hovered);
    SetState(next);
    return true;
  };
  switch (s) {
    case SplitIdle:
      select(SplitSelected);
      break;
    case SplitSelected:
      if (!RunningTasks(context)) StartSplit(context);
      break;
    case MergeIdle:
      select(MergeFirstSelected);
      break;
    case MergeFirstSelected:
      // The names are compared so that a second click on the first mesh does not merge it with
      // itself.
      if (!RunningTasks(context) && hovered && !m_selection.empty() &&
          hovered->GetName() != m_selection[0]->GetName())
        StartMerge(context, hovered);
      break;
    case DeleteIdle:
      // Selecting a mesh in delete mode leads straight to the prompt; the mesh is taken out only
      // by AcceptChanges.
      if (select(DeleteSelected)) ShowAcceptPrompt();
      break;
    case BrushIdle:
      select(BrushEditing);
      break;
    case BrushEditing:
      m_brushActive = false;
      break;
    default:
      break;
  }
  return true;
}

// ---- Split and merge ---------------------------------------------------------------------

void MeshCorrectorToolLogic::StartSplit(const Context& context) {
  const ControllerPtr& controller = m_tool->GetController();
  if (m_selection.empty() || !controller) return;
  const MeshPtr source = m_selection[0];
  const std::string positiveName = ResultName(source->GetName(), "_p", *context.set);
  const std::string negativeName = ResultName(source->GetName(), "_n", *context.set);
  // These checks come before any change of state, so a refused split leaves the mesh selected.
  if (!Storable(positiveName) || !Storable(negativeName)) return;
  // Unsaved meshes are not read back, and the completion does not release them either. The two
  // conditions have to stay paired, or an unsaved mesh could lose the arrays it is working from.
  if (!source->IsUnsaved()) source->ReadBack(false);
  if (!HasCpuArrays(*source)) {
    PRINTFUNC_LOCATED(1, "Mesh %s has no geometry to split.", source->GetName().c_str());
    return;
  }
  SetState(Busy);
  // The plane is needed in the set's own coordinates. For a set moved by (0, 2, 0), a controller
  // at (0, 3, 0) gives the point (0, 1, 0), while the normal does not shift because an axis column
  // has zero as its fourth component.
  const glm::mat4 toSet = glm::inverse(context.set->GetWorldTransform());
  SplitPlane plane;
  plane.point = glm::vec3(toSet * glm::vec4(ControllerWorldPosition(context.core, controller), 1.0f));
  plane.normal = glm::vec3(toSet * ControllerWorldOrientation(context.core, controller)[1]);
  m_planes.push_back(plane);

  // Counted before the task is queued, so that the manager is already seen as running when the
  // worker starts. Both branches of the completion give this count back while the project lives.
  context.manager->AdjustTaskCount(1);
  std::weak_ptr<MeshCorrectorToolLogic*> self = m_self;
  std::weak_ptr<MeshSet> weakSet = context.set;
  Core* core = context.core;
  // The cut and the collision meshes are made on the worker, on meshes nobody else holds yet.
  // Changes to the tool, the set and the task count are left to the completion. The captured
  // source pointer keeps that mesh alive until then.
  auto work = [=](std::function<void()>& completion) {
    auto positive = std::make_shared<SurfaceMesh>(positiveName);
    auto negative = std::make_shared<SurfaceMesh>(negativeName);
    SplitMeshByPlane(plane, *source, *positive, *negative);
    // Each side needs at least one triangle, which is three indices. A plane that misses the mesh
    // leaves one side with 0, so nothing is cut.
    const bool cut = positive->GetIndexCount() >= 3 && negative->GetIndexCount() >= 3;
    if (cut) {
      positive->BuildCollisionMesh(false);
      negative->BuildCollisionMesh(false);
    }
    completion = [=] {
      const std::shared_ptr<MeshSet> set = weakSet.lock();
      // With the tool gone the halves are simply dropped, but the source's arrays and the task
      // count still have to be put right.
      if (auto logic = self.lock()) {
        (*logic)->FinishSplit(set, source, positive, negative, cut);
        return;
      }
      if (!source->IsUnsaved()) source->ReleaseCpuGeometry();
      if (MeshManager* manager = ManagerOf(core, set)) manager->AdjustTaskCount(-1);
    };
  };
  context.manager->GetTaskManager()->AddTask(new TaskManager::Task(std::move(work)));
  PrintFunc(0, "2 mesh splitting tasks have been pushed to queue.");
}

// Takes the tool out of Busy by one of three ways: SplitIdle when the project has gone, SplitDone
// when there are two halves, and SplitSelected when the plane missed, so that the user can aim
// again with the same mesh.
void MeshCorrectorToolLogic::FinishSplit(const std::shared_ptr<MeshSet>& set,
                                         const MeshPtr& source, MeshPtr positive,
                                         MeshPtr negative, bool cut) {
  if (!source->IsUnsaved()) source->ReleaseCpuGeometry();
  m_planes.clear();
  MeshManager* manager = ManagerOf(m_tool->GetCore(), set);
  if (!manager) {
    // The project went while the task ran: nothing is left to show the results in.
    m_selection.clear();
    SetState(SplitIdle);
    return;
  }
  if (cut) {
    m_splitResults[0] = positive;
    m_splitResults[1] = negative;
    // The source is hidden and not removed, so that a rejected split can bring it back.
    source->SetVisible(false);
    // The counts for the two halves are taken before the task's own is given back. With no other
    // work, this method's calls take the count from 1 to 3 and then to 2, so it does not drop to
    // zero in between.
    manager->AdjustTaskCount(2);
    // The ordinals run on across operations until Reset: a first split uses 0 and 1, and a merge
    // after it uses 2.
    manager->AddMesh(set, positive->GetName(), positive, m_newMeshOrdinal++);
    manager->AddMesh(set, negative->GetName(), negative, m_newMeshOrdinal++);
    SetState(SplitDone);
  } else {
    SetState(SplitSelected);
  }
  manager->AdjustTaskCount(-1);
  if (cut) ShowAcceptPrompt();
  PrintFunc(0, "mesh splitting tasks done.");
}

// Needs one mesh already selected, which the trigger handler checks. The result is named after
// that first mesh: "left.obj" joined with "right.obj" gives "left_m.obj".
void MeshCorrectorToolLogic::StartMerge(const Context& context, const MeshPtr& second) {
  const MeshPtr first = m_selection[0];
  const std::string name = ResultName(first->GetName(), "_m", *context.set);
  if (!Storable(name)) return;
  for (const MeshPtr& mesh : {first, second})
    if (!mesh->IsUnsaved()) mesh->ReadBack(true);
  if (!HasCpuArrays(*first) || !HasCpuArrays(*second)) {
    PRINTFUNC_LOCATED(1, "Mesh %s has no geometry to merge.",
                      (HasCpuArrays(*first) ? second : first)->GetName().c_str());
    for (const MeshPtr& mesh : {first, second})
      if (!mesh->IsUnsaved()) mesh->ReleaseCpuGeometry();
    return;
  }
  // The second mesh joins the selection only after the checks, so a refused merge leaves
  // MergeFirstSelected with its single mesh.
  m_selection.push_back(second);
  SetState(Busy);
  // Sixteen-bit indices go second, so that the join keeps the wider list's order.
  const MeshPtr a = first->HasShortIndices() ? second : first;
  const MeshPtr b = first->HasShortIndices() ? first : second;

  context.manager->AdjustTaskCount(1);
  std::weak_ptr<MeshCorrectorToolLogic*> self = m_self;
  std::weak_ptr<MeshSet> weakSet = context.set;
  Core* core = context.core;
  TaskManager* pool = context.manager->GetTaskManager();
  auto work = [=](std::function<void()>& completion) {
    auto merged = std::make_shared<SurfaceMesh>(name);
    // The collision mesh follows on another worker: the merged mesh shows without it.
    MergeMeshes(merged, *a, *b, *pool);
    completion = [=] {
      const std::shared_ptr<MeshSet> set = weakSet.lock();
      if (auto logic = self.lock()) {
        (*logic)->FinishMerge(set, a, b, merged);
        return;
      }
      for (const MeshPtr& mesh : {a, b})
        if (!mesh->IsUnsaved()) mesh->ReleaseCpuGeometry();
      if (MeshManager* manager = ManagerOf(core, set)) manager->AdjustTaskCount(-1);
    };
  };
  context.manager->GetTaskManager()->AddTask(new TaskManager::Task(std::move(work)));
  PrintFunc(0, "1 mesh merging task has been pushed to queue.");
}

void MeshCorrectorToolLogic::FinishMerge(const std::shared_ptr<MeshSet>& set, const MeshPtr& first,
                                         const MeshPtr& second, MeshPtr merged) {
  // The two meshes may arrive in swapped order, which does not matter here because both are
  // treated alike.
  for (const MeshPtr& mesh : {first, second})
    if (!mesh->IsUnsaved()) mesh->ReleaseCpuGeometry();
  MeshManager* manager = ManagerOf(m_tool->GetCore(), set);
  if (!manager) {
    m_selection.clear();
    SetState(MergeIdle);
    return;
  }
  // As after a split, the new mesh is counted before the task's own count is returned: 1, 2, then
  // 1.
  manager->AdjustTaskCount(1);
  manager->AddMesh(set, merged->GetName(), merged, m_newMeshOrdinal++);
  SetState(MergeDone);
  manager->AdjustTaskCount(-1);
  ShowAcceptPrompt();
}

// ---- Accepting and rejecting -------------------------------------------------------------

void MeshCorrectorToolLogic::TakeOut(MeshSet& set, const MeshPtr& mesh) {
  // Clearing the flag goes together with one CommitUnsavedMesh call, the same pairing that
  // AcceptChanges uses for the source of a split.
  if (mesh->IsUnsaved()) {
    mesh->SetUnsaved(false);
    set.CommitUnsavedMesh();
  }
  set.RemoveMesh(mesh->GetName());
}

// Runs work on the pool, then apply and finish in the completion. The caller must have raised the
// task count by one, which the completion returns. If the tool has gone, finish is skipped but
// apply still runs; without a manager nothing is queued.
void MeshCorrectorToolLogic::QueueSave(const std::shared_ptr<MeshSet>& set,
                                       std::function<void()> work, std::function<void()> apply,
                                       std::function<void(MeshCorrectorToolLogic&)> finish) {
  MeshManager* manager = ManagerOf(m_tool->GetCore(), set);
  if (!manager) return;
  std::weak_ptr<MeshCorrectorToolLogic*> self = m_self;
  std::weak_ptr<MeshSet> weakSet = set;
  Core* core = m_tool->GetCore();
  auto task = [work = std::move(work), apply = std::move(apply), finish = std::move(finish), self,
               weakSet, core](std::function<void()>& completion) {
    if (work) work();
    completion = [apply, finish, self, weakSet, core] {
      if (apply) apply();
      if (auto logic = self.lock()) finish(**logic);
      // The count goes down whether or not the tool is still there.
      if (MeshManager* owner = ManagerOf(core, weakSet.lock())) owner->AdjustTaskCount(-1);
    };
  };
  manager->GetTaskManager()->AddTask(new TaskManager::Task(std::move(task)));
}

// Ends an accepted change: commits is the number of new meshes to mark as kept, 2 for a split, 1
// for a merge and 0 for a deletion. The commits happen even if the tool is gone, while the return
// to the idle state needs it.
void MeshCorrectorToolLogic::QueueSaveEnd(const std::shared_ptr<MeshSet>& set, int commits,
                                          Mode mode) {
  std::weak_ptr<MeshSet> weakSet = set;
  QueueSave(
      set, nullptr,
      [weakSet, commits] {
        if (const std::shared_ptr<MeshSet> live = weakSet.lock())
          for (int k = 0; k < commits; ++k) live->CommitUnsavedMesh();
      },
      [weakSet, mode](MeshCorrectorToolLogic& logic) {
        logic.ClearSelection(weakSet.lock().get());
        // The state must leave Busy before EnterMode, which in Busy would return early and set
        // sections for delete and brush mode alone.
        logic.SetState(IdleOf(mode));
        logic.EnterMode(mode);
      });
}

// Acts on what the state says is waiting. While the manager reports work nothing is changed. Each
// case that queues a save goes to Busy and takes one task count, both of which the completion
// undoes.
void MeshCorrectorToolLogic::AcceptChanges() {
  Context context;
  if (!CurrentContext(context) || RunningTasks(context)) return;
  MeshSet& set = *context.set;
  MeshManager* manager = context.manager;
  switch (GetState()) {
    case SplitDone: {
      if (m_selection.empty() || !m_splitResults[0] || !m_splitResults[1]) return;
      SetState(Busy);
      manager->AdjustTaskCount(1);
      const MeshPtr source = m_selection.back();
      if (source->IsUnsaved()) {
        source->SetUnsaved(false);
        set.CommitUnsavedMesh();
      }
      // The names are copied now, as the results are let go before the material records are
      // written.
      const std::vector<std::string> results = {m_splitResults[0]->GetName(),
                                                m_splitResults[1]->GetName()};
      if (source->HasTexture() || source->HasVertexColors())
        for (const MeshPtr& result : m_splitResults) result->CopyMaterialFrom(source);
      m_splitResults[0].reset();
      m_splitResults[1].reset();
      set.RemoveMesh(source->GetName());
      // The database writes run here, where the manager is known to live; its own saves go
      // on to the pool.
      manager->SaveMeshSet(context.set);
      // The records are copied from under the source's name, so this has to come before
      // DeleteMeshRecords. A source with just vertex colours had its material copied in memory
      // above and skips this step.
      if (source->HasTexture()) {
        manager->CopyMaterialRecords(source->GetName(), results);
        PrintFunc(0, "New materials saved.");
      }
      manager->DeleteMeshRecords(source->GetName());
      QueueSaveEnd(context.set, 2, Mode::Split);
      break;
    }
    case MergeDone: {
      if (m_selection.size() < 2) return;
      SetState(Busy);
      manager->AdjustTaskCount(1);
      // Both originals go, from the set and from the database; the merged mesh takes their place
      // and is stored by the SaveMeshSet call below.
      for (const MeshPtr& mesh : {m_selection[0], m_selection[1]}) {
        TakeOut(set, mesh);
        manager->DeleteMeshRecords(mesh->GetName());
      }
      manager->SaveMeshSet(context.set);
      QueueSaveEnd(context.set, 1, Mode::Merge);
      break;
    }
    case DeleteSelected: {
      if (m_selection.empty()) return;
      SetState(Busy);
      manager->AdjustTaskCount(1);
      // The local pointer keeps the mesh alive after its removal from the set, so its name can
      // still be read for the records.
      const MeshPtr mesh = m_selection.back();
      TakeOut(set, mesh);
      manager->DeleteMeshRecords(mesh->GetName());
      QueueSaveEnd(context.set, 0, Mode::Delete);
      break;
    }
    case BrushEditing: {
      if (m_selection.empty()) return;
      const MeshPtr mesh = m_selection[0];
      // Three outcomes for a mesh of 500 vertices: with 500 painted the change is refused, with 0
      // there is nothing to save, and with 120 the painted mesh is saved.
      const int32_t painted = mesh->GetPaintedVertexCount();
      if (painted == mesh->GetVertexCount()) {
        // Nothing would be left: the paint is cleared instead.
        ClearSelection(&set);
        SetState(BrushIdle);
        return;
      }
      // Busy has to be set before ClearSelection, which in a brush state would reset the paint
      // that is about to be saved.
      SetState(Busy);
      ClearSelection(&set);
      // No task count has been taken yet, so this early return has none to give back.
      if (painted == 0) {
        SetState(BrushIdle);
        EnterBrushMode();
        return;
      }
      manager->AdjustTaskCount(1);
      mesh->ReadBack(false);
      manager->SavePaintedMesh(mesh);
      // The picking meshes of the frame thread keep the old collision mesh until the new one
      // is swapped in.
      auto collision = std::make_shared<std::unique_ptr<QF::CollisionMesh>>();
      // The collision mesh travels from the worker to the completion in a shared holder, because
      // std::function needs captures that can be copied and a unique_ptr cannot be.
      QueueSave(
          context.set, [mesh, collision] { *collision = mesh->MakeCollisionMesh(); },
          [mesh, collision] {
            mesh->SetCollisionMesh(std::move(*collision));
            mesh->Upload(true);
          },
          [](MeshCorrectorToolLogic& logic) {
            logic.SetState(BrushIdle);
            logic.EnterBrushMode();
          });
      break;
    }
    default:
      break;
  }
}

// Serves both the radial menu's Reset and the prompt's "No".
void MeshCorrectorToolLogic::RejectChanges() {
  Context context;
  if (!CurrentContext(context)) return;
  DropChanges(context.set.get(), RunningTasks(context), true);
}

// Shared by a rejection and by the wrist selection. With reject set it also lets go of the split
// results, lays out the mode's sections again and ends a pending deletion. The set may be null, in
// which case just the tool's own side is cleaned up.
void MeshCorrectorToolLogic::DropChanges(MeshSet* set, bool running, bool reject) {
  const MeshCorrectorState s = GetState();
  switch (s) {
    case SplitSelected:
      SetState(SplitIdle);
      ClearSelection(set);
      break;
    case SplitDone:
    case MergeDone: {
      // Finished results cannot be discarded while tasks run, so state and selection are kept as
      // they are.
      if (running) return;
      const Mode mode = s == SplitDone ? Mode::Split : Mode::Merge;
      SetState(IdleOf(mode));
      if (reject) {
        m_splitResults[0].reset();
        m_splitResults[1].reset();
      }
      if (set) set->DiscardUnsavedMeshes();
      ClearSelection(set);
      if (reject) EnterMode(mode);
      break;
    }
    case MergeFirstSelected:
      ClearSelection(set);
      SetState(MergeIdle);
      break;
    case DeleteSelected:
      // A wrist selection leaves the mesh chosen for deletion in place, so the prompt's answer
      // still finds it.
      if (!reject) break;
      ClearSelection(set);
      SetState(DeleteIdle);
      EnterMode(Mode::Delete);
      break;
    case BrushEditing:
      // Going idle first is fine here, because ClearSelection resets the paint in BrushIdle too.
      SetState(BrushIdle);
      ClearSelection(set);
      if (reject) EnterMode(Mode::Brush);
      break;
    default:
      break;
  }
}

// ---- Menu handler's calls ----------------------------------------------------------------

void MeshCorrectorToolLogic::Reset() {
  // Set before EnterSplitMode, which then finds the tool already in split mode and just lays out
  // the sections. It also ends Busy, in which the call would return early.
  SetState(SplitIdle);
  EnterSplitMode();
  m_newMeshOrdinal = 0;
  m_planes.clear();
  m_selection.clear();
  m_wristSelectionPending = false;
}

void MeshCorrectorToolLogic::OnWristSelection() {
  // Repeated calls during one task fold into a single flag, so the selection runs once and the
  // message is printed once.
  if (GetState() == Busy) {
    // Run by the first update after the task's completion; the frame thread never waits.
    if (!m_wristSelectionPending) PrintFunc(0, "wait for the task");
    m_wristSelectionPending = true;
    return;
  }
  RunWristSelection();
}

void MeshCorrectorToolLogic::RunWristSelection() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  if (const ControllerPtr& controller = m_tool ? m_tool->GetController() : nullptr)
    controller->TriggerHapticPulse(1.0f, 0);
  // Set and task state are both taken from the previous project, whereas RejectChanges uses the
  // current one. Results are thus held back by the tasks of the project they belong to.
  VoxelProject* project = core ? core->GetPreviousProject() : nullptr;
  if (!project) return;
  MeshManager* manager = project->GetMeshManager();
  // The sections stay and the split results are kept.
  DropChanges(project->GetMeshSetPtr().get(), manager && manager->GetState(), false);
}
