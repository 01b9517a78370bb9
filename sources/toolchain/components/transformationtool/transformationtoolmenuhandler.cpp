/*
 * Turns the wrist panel's named actions into calls on the same tool's TransformationTool and on
 * the matrices of projects and mesh sets. EventReceiver_OnEvent dispatches on the action name; the
 * two prompted actions do their work in the prompt's callback, the others at once. Choosing a mode
 * empties the shared point list, the tool logic then collects points, and ConfirmPointSet fits
 * them and moves a mesh set or the attached project. News for the other hand travels through
 * static flag pairs, which Update takes up and clears, one entry per hand, while a main project is
 * open.
 */
#include "toolchain/components/transformationtool/transformationtoolmenuhandler.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "toolchain/components/transformationtool/transformationtool.h"
#include "toolchain/toolchain.h"

std::array<bool, 2> TransformationToolMenuHandler::s_pendingModeReset{false, false};
std::array<bool, 2> TransformationToolMenuHandler::s_pendingSelectionReset{false, false};
std::array<bool, 2> TransformationToolMenuHandler::s_projectLockRefresh{false, false};

TransformationToolMenuHandler::TransformationToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {
  s_pendingModeReset = {false, false};
  s_pendingSelectionReset = {false, false};
}

TransformationTool* TransformationToolMenuHandler::Logic() const {
  return m_tool ? m_tool->Find<TransformationTool>() : nullptr;
}

// Index into the static flag pairs; without a tool it is 1, like the secondary hand. Callers reach
// the other hand's entry as 1 - HandIndex().
int TransformationToolMenuHandler::HandIndex() const {
  return m_tool && m_tool->GetIsPrimary() ? 0 : 1;
}

GUIElement* TransformationToolMenuHandler::LoadMenu() {
  LoadLayout("TransformationToolMenu.xml");
  FillPointSetOptions();
  return menu;
}

void TransformationToolMenuHandler::FillPointSetOptions() {
  if (!menu) return;
  Core* core = m_tool->GetCore();
  // The position of a label equals its PointSetMode value, because the current mode is passed on
  // as the selected index. "Projects" is therefore added only after "Surfaces": with a main
  // project alone the list ends at index 1, and without one only index 0 is left.
  std::vector<std::string> labels = {"None"};
  if (core && core->GetProject()) {
    labels.push_back("Surfaces");
    if (core->GetAttachedProject()) labels.push_back("Projects");
  }
  TransformationTool* logic = Logic();
  if (auto* options = dynamic_cast<RadioButton*>(menu->FindElement("point_set_radio_button")))
    options->SetCheckBoxOptions({2, 2}, logic ? logic->GetPointSetMode() : 0, labels,
                                glm::vec4(-1.0f));
  if (auto* lock = dynamic_cast<CheckBox*>(menu->FindElement("project_checkbox")))
    lock->SetChecked(TransformationTool::GetProjectLock());
}

void TransformationToolMenuHandler::Reset() {
  s_pendingModeReset = {false, false};
  s_pendingSelectionReset = {false, false};
  if (TransformationTool* logic = Logic()) logic->ResetPointSets();
}

void TransformationToolMenuHandler::ResetPointSetSelection(bool select) {
  if (select && menu)
    if (auto* options = dynamic_cast<RadioButton*>(menu->FindElement("point_set_radio_button")))
      options->SelectCheckBoxOption(0);
  s_pendingModeReset = {false, false};
  s_pendingSelectionReset = {false, false};
}

void TransformationToolMenuHandler::Update(float) {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  // Flags raised while no main project is open are not lost: they stay set until an update finds
  // one.
  if (!core || !core->GetProject()) return;
  const int h = HandIndex();
  if (s_pendingModeReset[size_t(h)]) {
    if (TransformationTool* logic = Logic()) logic->SetPointSetMode(TransformationTool::None);
    s_pendingModeReset[size_t(h)] = false;
  }
  if (s_pendingSelectionReset[size_t(h)]) {
    if (menu)
      if (auto* options = dynamic_cast<RadioButton*>(menu->FindElement("point_set_radio_button")))
        options->SelectCheckBoxOption(0);
    s_pendingSelectionReset[size_t(h)] = false;
  }
  if (s_projectLockRefresh[size_t(h)]) {
    if (menu)
      if (auto* lock = dynamic_cast<CheckBox*>(menu->FindElement("project_checkbox")))
        lock->SetChecked(TransformationTool::GetProjectLock());
    s_projectLockRefresh[size_t(h)] = false;
  }
}

void TransformationToolMenuHandler::EventReceiver_OnEvent(
    const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  TransformationTool* logic = Logic();
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  if (!logic || !core) return;
  MenuStateMachine* menus = core->GetMenuStateMachine();
  if (name == "enable_point_set") {
    errno = 0;
    char* end = nullptr;
    const long mode = std::strtol(action.argument.c_str(), &end, 10);
    // strtol alone is too lenient. "2x" yields 2 but leaves `end` before the x, so it is refused;
    // an empty text yields 0 with `end` at its very end, so it needs its own test. "3" parses but
    // lies outside the modes 0 to 2.
    if (action.argument.empty() || errno != 0 ||
        end != action.argument.c_str() + action.argument.size() || mode < 0 || mode > 2)
      return;
    logic->SetPointSetMode(int32_t(mode));
    // Pairs collected under one mode are stored in frames that do not fit another, so each
    // accepted choice starts a fresh list, even when the same mode or None is picked.
    TransformationTool::ClearPointPairs();
    if (mode > 0) {
      const size_t other = size_t(1 - HandIndex());
      std::shared_ptr<Toolchain> toolchain = m_tool->GetToolchain();
      const std::string otherTool = !toolchain         ? std::string()
                                    : HandIndex() == 0 ? toolchain->GetSecondaryToolName()
                                                       : toolchain->GetPrimaryToolName();
      // The mode flag is raised whatever tool the other hand holds, whereas the selection flag is
      // raised only if that hand holds the transform tool, whose panel shows the radio button.
      // Choosing None raises neither, so the other hand keeps its mode.
      s_pendingModeReset[other] = true;
      s_pendingSelectionReset[other] = otherTool == "transformTool";
    }
  } else if (name == "clear_point_set") {
    if (menus)
      menus->ShowPrompt(
          "This will undo the placement of registration points.", "Clear point set?", "Cancel",
          "Clear", "", nullptr, [] { TransformationTool::ClearPointPairs(); }, nullptr);
  } else if (name == "confirm_point_set") {
    ConfirmPointSet();
  } else if (name == "reset_transformation") {
    // The mode is read now and copied into the callback, so a mode change while the prompt is open
    // does not alter what gets reset.
    const int mode = logic->GetPointSetMode();
    if (menus)
      menus->ShowPrompt(
          "This will reset to the default mesh transformation.", "Reset mesh transformation?",
          "Cancel", "Reset", "", nullptr, [this, mode] { ResetTransformation(mode); }, nullptr);
  } else if (name == "wrist_selection_action") {
    logic->OnWristSelection(std::string(action.argument));
  } else if (name == "projectLock") {
    TransformationTool::SetProjectLock(action.checked);
    // The lock is one static value, but each hand has its own checkbox; the flag makes the other
    // panel redraw its tick from that value.
    s_projectLockRefresh[size_t(1 - HandIndex())] = true;
  } else if (name == "save_surface_alignment") {
    SaveSurfaceAlignment();
  }
}

void TransformationToolMenuHandler::ConfirmPointSet() {
  Core* core = m_tool->GetCore();
  VoxelProject* current = core->GetCurrentProject();
  TransformationTool* logic = Logic();
  if (!current || !logic) return;
  const ControllerPtr& controller = m_tool->GetController();
  const int mode = logic->GetPointSetMode();
  // Refusal leaves the mode and the points as they are, so the user can go on placing. The list
  // must hold at least five entries: four complete pairs and the open one.
  if (mode == TransformationTool::None || !TransformationTool::HasEnoughPointPairs()) {
    if (controller) controller->TriggerHapticPulse(2.0f, 0);
    return;
  }
  std::optional<glm::mat4> fit;
  if (mode == TransformationTool::Surfaces) {
    const std::shared_ptr<MeshSet> set = current->GetMeshSetPtr();
    if (!set) return;
    // The fit replaces the set's matrix instead of being multiplied onto it, because
    // ComputeRegistration has already taken the current matrix out of the first points.
    fit = logic->ComputeRegistration(set->GetTransform(), true);
    if (fit) set->SetTransform(*fit);
  } else {
    VoxelProject* attached = core->GetAttachedProject();
    // Projects mode needs the attached project that its first points belong to.
    if (!attached || !attached->GetTransformation()) {
      if (controller) controller->TriggerHapticPulse(2.0f, 0);
      return;
    }
    QF::BasicEvents::GUIAction select;
    select.action = "ToggleSelection";
    select.argument = "2";
    if (QF::EventManager* events = core->GetEventManager()) events->Emit(select, ~uint64_t(0));
    fit = logic->ComputeRegistration(glm::mat4(1.0f), false);
    if (fit) {
      ITransformation* t = attached->GetTransformation();
      // Here the fit maps world to world, so it goes on the left of the current placement. If the
      // fit shifts x by 1 and the project stands at x = 3, it ends at x = 4.
      t->SetWorldTransform(*fit * t->GetTransform());
      attached->SetIsTransformationDirty(true);
    }
  }
  if (!fit) {
    // No answer (the first points coincide, or the fit is not finite): nothing moves.
    if (controller) controller->TriggerHapticPulse(2.0f, 0);
    return;
  }
  logic->SetPointSetMode(TransformationTool::None);
  ResetPointSetSelection(true);
}

// Applies to the main and the attached project alike. With mode None no matrix is touched, but the
// mode and the selection are still put back to None.
void TransformationToolMenuHandler::ResetTransformation(int mode) {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? BaseProject::ToVoxelProject(core->GetProject()) : nullptr;
  if (!project) return;
  VoxelProject* attached = core->GetAttachedProject();
  for (VoxelProject* p : {project, attached}) {
    if (!p) continue;
    if (mode == TransformationTool::Surfaces) {
      if (const std::shared_ptr<MeshSet> set = p->GetMeshSetPtr())
        set->SetTransform(glm::mat4(1.0f));
    } else if (mode == TransformationTool::Projects) {
      p->ResetPositionInRoom();
      p->SetIsTransformationDirty(true);
    }
  }
  if (TransformationTool* logic = Logic()) logic->SetPointSetMode(TransformationTool::None);
  ResetPointSetSelection(true);
}

void TransformationToolMenuHandler::SaveSurfaceAlignment() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
  if (!set) return;
  const glm::mat4 base = set->GetBaseTransform();
  const glm::mat4 baseInverse = glm::inverse(base);
  MeshManager* meshes = project->GetMeshManager();
  ProjectIO::Project file = project->GetProjectFile();
  const glm::mat4 setMatrix = set->GetTransform();
  for (const std::shared_ptr<SurfaceMesh>& surface : set->GetMeshes()) {
    if (!surface) continue;
    // Expresses the visible placement in the frame of the stored geometry: base * a equals
    // setMatrix * surface matrix * base. If base doubles lengths and the other two shift x by 10,
    // a stored x = 1 goes to 2, then 12, then 6, so `a` is a shift by 5.
    const glm::mat4 a = baseInverse * setMatrix * surface->GetTransform() * base;
    if (a == glm::mat4(1.0f)) {
      // Its stored geometry already is its placement: nothing is written, and its own matrix
      // goes with the set's below, so that it stays where it is drawn.
      surface->SetTransform(glm::mat4(1.0f));
      continue;
    }
    if (!MeshRecords::IsStorableName(surface->GetName())) {
      // Its geometry cannot be stored: it keeps its placement in its own matrix instead.
      PrintFunc(2, "Mesh name cannot be stored: %s", surface->GetName().c_str());
      // Takes over the set's part of the placement, so the product of set and surface matrix is
      // unchanged once the set's matrix becomes identity below.
      surface->SetTransform(setMatrix * surface->GetTransform());
      continue;
    }
    surface->ReadBack(false);
    // The manager's colour is scaled by 255 for storing; without a manager the surface is stored
    // as white.
    const glm::vec3 colour = meshes ? meshes->GetMeshColor(*surface) * 255.0f : glm::vec3(255.0f);
    if (!file.IsEmpty()) {
      ProjectIO::DBAccessor db = file.GetDBAccessor();
      surface->SaveWithBounds(db, colour, a);
    }
    surface->Upload(false);
    surface->SetTransform(glm::mat4(1.0f));
  }
  // Must follow the loop's handling of the surfaces: their matrices were rewritten on the
  // assumption that the set no longer contributes. Leaving the old matrix here would apply the
  // set's placement twice.
  set->SetTransform(glm::mat4(1.0f));
}
