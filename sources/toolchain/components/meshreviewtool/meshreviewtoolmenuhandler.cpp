/*
 * Builds the review tool's menu from the current settings and carries out its actions. Loading
 * fills the colour choice from the scene and the check box from the configuration; later events
 * pass colour and laser mode to the scene and logic, or start a review. A review starts by
 * clearing menus, then loads its data, switches the mesh set to review mode and opens the review
 * menu.
 */
#include "toolchain/components/meshreviewtool/meshreviewtoolmenuhandler.h"

#include <charconv>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshreviewpointmanager.h"
#include "foundation/meshset/meshset.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "toolchain/components/meshreviewtool/meshreviewtoollogic.h"
#include "toolchain/components/meshreviewtool/meshreviewtoolscene.h"

namespace {

// A whole decimal 0-7; anything else is refused.
bool ReviewColorArgument(const std::string& text, int& value) {
  // The whole text must be used up: "7" passes, while "", "3x", "8" and "-1" are refused. The
  // value may have been overwritten even on refusal ("8" leaves 8), so it counts only when the
  // result is true.
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  return first != last && error == std::errc() && end == last && value >= 0 &&
         value <= MeshReviewToolLogic::kEraser;
}

}  // namespace

GUIElement* MeshReviewToolMenuHandler::LoadMenu() {
  LoadLayout("MeshReviewToolMenu.xml");
  if (!menu) return menu;
  if (auto* options =
          dynamic_cast<RadioButton*>(menu->FindElement("mesh_review_color_radio_button"))) {
    const auto* scene = m_tool->GetScene<MeshReviewToolScene>();
    std::vector<std::string> names = GetColorNames();
    std::vector<glm::vec4> colours = GetColors();
    // Name and colour are appended together so both lists stay equally long, and the eraser comes
    // last to match index 7.
    names.push_back("Eraser");
    colours.push_back(glm::vec4(130.0f / 255.0f, 130.0f / 255.0f, 130.0f / 255.0f, 1.0f));
    options->SetCheckBoxOptionsWithColors({4, 2}, scene ? scene->GetReviewColor() : 0, names,
                                          colours);
  }
  if (auto* box = dynamic_cast<CheckBox*>(menu->FindElement("color_all_supervoxels")))
    box->SetChecked(ConfigManager::GetBoolVariable("colorMeshesByLabel"));
  return menu;
}

void MeshReviewToolMenuHandler::BeginReview() {
  Core* core = m_tool->GetCore();
  MenuStateMachine* menus = core->GetMenuStateMachine();
  VoxelProject* project = core->GetCurrentProject();
  if (!menus || !project) return;
  while (menus->GetStateCount() > 0 && !menus->IsVolumeActionMenuOpen()) menus->PopState();
  const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr();
  MeshReviewPointManager* review = project->GetMeshReviewPointManager();
  // The menus have already been popped here, so a refusal while meshes are pending still leaves
  // the user at the volume menu or an empty stack.
  if (!set || !review || !set->GetPendingMeshNames().empty()) return;
  // The review is loaded before the mode is switched on, since that mode is what lets the tool's
  // logic work on the markers.
  review->LoadReview(project);
  set->SetReviewMode(true);
  menus->PushMeshReviewMenu();
}

void MeshReviewToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  if (!m_tool->GetCore()->GetCurrentProject()) return;
  if (action.action == "begin_mesh_review") {
    BeginReview();
  } else if (action.action == "select_review_color") {
    int color = 0;
    // A refused argument leaves the scene's colour as it was.
    if (!ReviewColorArgument(action.argument, color)) {
      PrintFunc(1, "Mesh review: the colour \"%s\" is not one of the list; ignored.",
                action.argument.c_str());
      return;
    }
    if (auto* scene = m_tool->GetScene<MeshReviewToolScene>()) scene->SetReviewColor(color);
  } else if (action.action == "laser_mode") {
    if (auto* logic = m_tool->Find<MeshReviewToolLogic>()) logic->SetLaserMode(action.checked != 0);
  } else if (action.action == "color_all_supervoxels") {
    // Stored, "config.xml" written and the change callback called.
    ConfigManager::SetBoolVariable("colorMeshesByLabel", action.checked != 0);
  }
}
