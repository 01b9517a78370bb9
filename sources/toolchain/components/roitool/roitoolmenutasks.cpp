// The ROI tool menu's Surfaces, AutoSeg and Proof tabs: surface builds from the masks, the
// supervoxel settings and logged proofreading sessions.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <boost/filesystem/path.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octreedriver.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/slider.h"
#include "toolchain/components/roitool/roitoolcomponents.h"

namespace {

// Layout name that SliderValue hands to MenuElements::Find along with the element name.
const char* const kTasksLayout = "RoiToolMenu.xml";

// The format must consume exactly one double, because nothing else is passed to snprintf. Results
// longer than 47 characters are cut, since the last byte holds the terminator.
std::string FormatValue(const char* format, double value) {
  char text[48];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Yields 0 when the element is missing or is not a Slider, so a caller cannot tell that case from
// a slider standing at 0.
float SliderValue(GUIElement* root, const char* name) {
  auto* slider = dynamic_cast<Slider*>(MenuElements::Find(root, name, kTasksLayout));
  return slider ? slider->GetValue() : 0.0f;
}

// Null when there is no project, when its renderer is already gone, or when the renderer has no
// logger, so callers must test the result. The returned shared pointer keeps the logger alive
// while the caller uses it.
std::shared_ptr<MaskProofLogger> ProjectLogger(VoxelProject* project) {
  const std::shared_ptr<DenseVoxelRenderer> renderer = project ? project->GetDVR().lock() : nullptr;
  return renderer ? renderer->GetMaskProofLogger() : nullptr;
}

}  // namespace

// Picks the shortest form that fits: 45 gives "45s", 754 gives "12:34" and 4530 gives "1:15:30".
std::string RoiToolMenuHandler::SessionTimeText(int64_t seconds) {
  const int64_t s = seconds % 60, m = (seconds % 3600) / 60, h = seconds / 3600;
  if (h == 0 && m == 0) return std::to_string(s) + "s";
  if (h == 0) return std::to_string(m) + ":" + std::to_string(s);
  return std::to_string(h) + ":" + std::to_string(m) + ":" + std::to_string(s);
}

// The folder comes from the ovg file's path, while the name comes from the project file's stem, so
// a stem of "scan" gives "scan.ovk" in that folder. HandleProof uses the result for an existence
// test.
std::string RoiToolMenuHandler::SessionMaskFile(VoxelProject& project) {
  // Joined as paths: the file sits beside the project file whatever the separator.
  const boost::filesystem::path folder = project.GetProjectFile().GetPathToOvgFile().parent_path();
  return (folder / (project.GetPathToProjectFile().stem().string() + ".ovk")).string();
}

// Maps the slider's 0 to 2 range onto levels counted from 1 for display. With a pyramid height of
// 8, depth 0 gives 1, depth 1 gives 5 and depth 2 gives 9. CreateSurfaces computes the mesh level
// without the added 1, so the label reads one higher than the level handed to the mesh manager.
int RoiToolMenuHandler::SurfaceDepthLevel(float depth, int pyramidHeight) {
  return int(std::lround(depth * float(pyramidHeight) * 0.5f + 1.0f));
}

// Keeps the two buttons opposite, so that exactly one of start and stop is enabled and drawn in
// the accent colour.
void RoiToolMenuHandler::SetLoggingButtons(bool active) {
  SetEnabled("start_logging_button", !active);
  SetColour("start_logging_button", active ? "InactiveButton" : "AccentDark");
  SetEnabled("stop_logging_button", active);
  SetColour("stop_logging_button", active ? "AccentDark" : "InactiveButton");
}

void RoiToolMenuHandler::ShowDepth(float depth, VoxelProject* project) {
  // Without a project, or with an empty project file, the height is 0, so the label shows level 1
  // and the warning stays hidden.
  const int height = project && !project->GetProjectFile().IsEmpty() ? project->GetProjectFile().GetPyramidHeight() : 0;
  const int level = SurfaceDepthLevel(depth, height);
  MenuElements::SetText(Element("depth_selection_label"), std::to_string(level));
  // With a pyramid height of 8, depth 0.25 gives level 2 and no warning, while depth 0.5 gives
  // level 3 and shows it.
  SetShown("precision_warning_text", level > 2);
}

// ---- Surfaces -------------------------------------------------------------------------------

void RoiToolMenuHandler::RefreshSurfaces(VoxelProject* project) {
  SetChecked("positive_mask_checkbox", ConfigManager::GetBoolVariable("positiveMask"));
  SetChecked("components_checkbox", ConfigManager::GetBoolVariable("mcConnectedComponents"));
  SetChecked("simpl_checkbox", ConfigManager::GetBoolVariable("mcSimpl"));
  MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
  SetChecked("seg_checkbox", meshes && meshes->GetSegmentationMode());
  const float smoothness = ConfigManager::GetFloatVariable("mcSmoothness");
  if (auto* slider = dynamic_cast<Slider*>(Element("mc_smoothness_slider"))) slider->SetValue(smoothness);
  // Truncated before formatting because "%.0f" alone would round, turning a stored 7.6 into 8
  // instead of 7.
  MenuElements::SetText(Element("smoothness_selection_label"), FormatValue("%.0f", std::trunc(smoothness)));
  const float depth = ConfigManager::GetFloatVariable("mcDepth");
  if (auto* slider = dynamic_cast<Slider*>(Element("mc_depth_slider"))) slider->SetValue(depth);
  ShowDepth(depth, project);
  const std::shared_ptr<DenseVoxelRenderer> renderer = project ? project->GetDVR().lock() : nullptr;
  // The depth slider is hidden only when all three hold: a project is open, its octree has a
  // nonzero resolution mode, and its renderer is alive and uses the mask octree.
  SetShown("mc_depth_slider", !(project && project->GetOctree()->GetResolutionMode() != 0 && renderer &&
                                renderer->UsesMaskOctree()));
  if (!project || !meshes) {
    SetShown("MC_CheckboxList", false);
    SetShown("MC_Segmentation", false);
    return;
  }
  const int channels = project->GetChannelCount();
  // A channel count of 0 also reaches the else branch below, where the segmentation group is shown
  // but stays disabled by this line.
  SetEnabled("MC_Segmentation", channels == 1);
  if (channels > 1) {
    SetShown("MC_Segmentation", false);
    if (GUIElement* list = Element("MC_CheckboxList")) {
      const auto& rows = list->GetChildren();
      // The list holds two children per channel, with the checkbox at the even index, and at most
      // four channels are handled. With 2 channels, children 0 to 3 are visible and the rest up to
      // 7 are hidden; mesh channel 1 ticks child 2.
      for (size_t i = 0; i < rows.size() && i < 8; ++i) {
        const bool visible = int(i / 2) < channels;
        MenuElements::SetVisible(rows[i].get(), visible);
        if (auto* box = dynamic_cast<CheckBox*>(rows[i].get()); box && visible && i % 2 == 0)
          box->SetChecked(int(i) == 2 * meshes->GetMeshChannel());
      }
    }
  } else {
    SetShown("MC_CheckboxList", false);
    SetShown("MC_Segmentation", true);
  }
}

// m_meshCountShown works as a latch, so repeated calls during one build write the label once, and
// the label is cleared once after the manager becomes idle. Clearing does not look at the
// segmentation mode, so switching that mode off during a build cannot leave the text behind.
void RoiToolMenuHandler::ShowMeshCount(VoxelProject& project) {
  MeshManager* meshes = project.GetMeshManager();
  if (!meshes) return;
  const bool busy = meshes->GetState();
  if (meshes->GetSegmentationMode() && !m_meshCountShown && busy) {
    MenuElements::SetText(Element("mc_seg_count_label"),
                          std::to_string(project.GetOctree()->GetIntensityList().size()) +
                              " meshes will be created.");
    m_meshCountShown = true;
  } else if (m_meshCountShown && !busy) {
    MenuElements::SetText(Element("mc_seg_count_label"), "");
    m_meshCountShown = false;
  }
}

// Runs once the user confirms the prompt raised by HandleSurfaces. The project is fetched again
// here because the prompt may have been open for a while.
void RoiToolMenuHandler::CreateSurfaces() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) return;
  const float smoothness = std::round(SliderValue(menu, "mc_smoothness_slider"));
  const float depth = std::clamp(SliderValue(menu, "mc_depth_slider"), 0.0f, 2.0f);
  // The settings are stored before the checks below, so the user's choices are kept even when the
  // build is refused.
  ConfigManager::SetFloatVariable("mcSmoothness", smoothness);
  ConfigManager::SetFloatVariable("mcDepth", depth);
  ConfigManager::SaveConfig();
  MarkOtherMenuDirty();
  ROIManager& roi = *project->GetROIManager();
  MeshManager* meshes = project->GetMeshManager();
  if (!roi.IsRoiValid()) {
    PrintFunc(0, "[[[[[[[[[[[[[[Invalid ROI]]]]]]]]]]]]]]");
    return;
  }
  if (!meshes) return;
  // A second build is refused while the manager is still busy, before its smoothness and level are
  // touched.
  if (meshes->GetState()) {
    PrintFunc(0, "[[[[[[[[[[[[[[Waiting on previous tasks.]]]]]]]]]]]]]]");
    return;
  }
  if (!roi.GetLocked()) return;
  const int height = project->GetProjectFile().IsEmpty() ? 0 : project->GetProjectFile().GetPyramidHeight();
  meshes->SetMeshSmoothness(int(smoothness));
  // Level counted from 0: a height of 8 and a depth of 1 give 4, and the clamp on depth keeps the
  // result between 0 and the height. It is set ahead of the build calls below.
  meshes->SetMeshLevel(int(std::round(float(height) * depth * 0.5f)));
  if (meshes->GetSegmentationMode()) {
    project->CreateMeshByIntensity();
    meshes->SetBuildRequested(true);
  } else {
    project->CreateMesh();
  }
  if (MenuStateMachine* menus = m_tool->GetCore()->GetMenuStateMachine()) menus->SetNeedsRefresh(true);
  roi.SetLocked(true);
  // When no ROI is shown, the ROI is set to the bounding box of the whole project and marked as
  // drawn. Without a transformation the old box is kept.
  if (!roi.GetShowRoi()) {
    if (ITransformation* placement = project->GetTransformation()) {
      const Box box = placement->GetBoundingBox();
      roi.SetRoiBB(box.min, box.max, true);
    }
    roi.SetIsRoiDrawn(true);
    roi.SetPerformRoi(true);
  }
  // Reached only after a build call has been made, so a refused build does not mark surfaces as
  // pending.
  RoiToolLogic::SetSurfacesPending();
}

// Returns true when the action belongs to this tab, even if it could not be carried out, and false
// so that the caller can offer it elsewhere. Changed settings fall through to MarkOtherMenuDirty
// at the end; the two prompts return earlier because nothing has changed yet.
bool RoiToolMenuHandler::HandleSurfaces(const QF::BasicEvents::GUIAction& action, VoxelProject* project) {
  const std::string& name = action.action;
  MeshManager* meshes = project ? project->GetMeshManager() : nullptr;
  const bool checked = action.checked != 0;
  if (name == "positive_mask") {
    ConfigManager::SetBoolVariable("positiveMask", checked);
  } else if (name == "MC_Chn") {
    if (!meshes) return true;
    int channel = 0;
    if (!ParseId(action, channel)) return true;
    GUIElement* list = Element("MC_CheckboxList");
    auto check = [list](int child, bool on) {
      if (!list || child < 0 || size_t(child) >= list->GetChildren().size()) return;
      if (auto* box = dynamic_cast<CheckBox*>(list->GetChildren()[size_t(child)].get())) box->SetChecked(on);
    };
    // The old channel's box must be unticked before SetMeshChannel, since its index is read from
    // the manager. Together with the tick below, this makes the checkboxes act like radio buttons.
    check(2 * meshes->GetMeshChannel(), false);
    meshes->SetMeshChannel(channel);
    check(2 * channel, true);
  } else if (name == "mc_segmentations") {
    if (!meshes) return true;
    meshes->SetSegmentationMode(checked);
    // Segmentation and separate components exclude each other. Turning one on turns the other off,
    // and m_needsRefresh is set so that the other checkbox can catch up.
    if (checked) {
      ConfigManager::SetBoolVariable("mcConnectedComponents", false);
      m_needsRefresh = true;
    }
  } else if (name == "separate_components") {
    ConfigManager::SetBoolVariable("mcConnectedComponents", checked);
    if (checked && meshes && meshes->GetSegmentationMode()) {
      meshes->SetSegmentationMode(false);
      m_needsRefresh = true;
    }
  } else if (name == "simplify_mesh") {
    ConfigManager::SetBoolVariable("mcSimpl", checked);
  } else if (name == "mc_sliders") {
    if (action.argument == "mc_smoothness") {
      // Limited to whole steps from 0 to 12: 7.6 is stored as 8 and 15 as 12.
      const float smoothness = std::round(std::clamp(action.value, 0.0f, 12.0f));
      ConfigManager::SetFloatVariable("mcSmoothness", smoothness);
      ConfigManager::SaveConfig();
      MenuElements::SetText(Element("smoothness_selection_label"), FormatValue("%.0f", smoothness));
    } else if (action.argument == "mc_depth") {
      const float depth = std::clamp(action.value, 0.0f, 2.0f);
      ConfigManager::SetFloatVariable("mcDepth", depth);
      ConfigManager::SaveConfig();
      ShowDepth(depth, project);
    }
  } else if (name == "create_mesh") {
    // The work is left to the callback, so nothing is built unless the user confirms.
    Ask("Create surfaces?", "This might take a while.", "Create",
        [](RoiToolMenuHandler& menu) { menu.CreateSurfaces(); });
    return true;
  } else if (name == "create_supervoxels") {
    Ask("Create supervoxels?", "This will overwrite existing masks.", "Create",
        [](RoiToolMenuHandler& menu) { menu.CreateSupervoxels(); });
    return true;
  } else {
    return false;
  }
  MarkOtherMenuDirty();
  return true;
}

// ---- AutoSeg --------------------------------------------------------------------------------

bool RoiToolMenuHandler::HandleAutoSeg(const QF::BasicEvents::GUIAction& action) {
  if (action.action == "compactness") {
    MenuElements::SetText(Element("segmentCompactnessValue"), FormatValue("%.3f", action.value));
  } else if (action.action == "segmentCount") {
    MenuElements::SetText(Element("segmentCountValue"), FormatValue("%.0f", action.value));
  } else {
    return false;
  }
  return true;
}

// ---- Proofreading sessions ------------------------------------------------------------------

bool RoiToolMenuHandler::HandleProof(const QF::BasicEvents::GUIAction& action, VoxelProject* project) {
  const bool start = action.action == "start_logging";
  if (!start && action.action != "stop_logging") return false;
  HUD* hud = m_tool->GetCore()->GetHUD();
  if (!project) {
    if (start && hud) hud->ShowMessage("No project open. Aborting.", 2000);
    return true;
  }
  const std::shared_ptr<MaskProofLogger> logger = ProjectLogger(project);
  // The octree's mask count is used only if the mask file exists; otherwise the session starts or
  // ends with a count of 0.
  const uint16_t masks =
      QF::FileSystem::IsFile(SessionMaskFile(*project), QF::Location::WorkingDir) ? project->GetOctree()->GetMaskIDCount() : 0;
  if (start) {
    const std::string name = "MaskProofing_" + project->GetProjectName() + "_" + QF::FileSystem::GenDateTimeSecStr();
    // The HUD is tested last on purpose: BeginSession must run even when there is no HUD, and the
    // message appears only if it succeeds. The stop path below uses the same order for EndSession.
    if (logger && logger->BeginSession(name, masks) && hud) hud->ShowMessage("Proofing session started.", 2000);
    SetLoggingButtons(true);
    return true;
  }
  if (logger && logger->EndSession(masks) && hud) hud->ShowMessage("Proofing session finished.", 2000);
  SetLoggingButtons(false);
  // Read after EndSession, which has received the closing mask count by then.
  MenuElements::SetText(Element("total_additions_label"),
                        "<b><c#FFFFFF88>Total Additions: </c></b>" +
                            std::to_string(logger ? logger->GetAdditionCount() : 0));
  return true;
}

void RoiToolMenuHandler::ShowProofStatistics(VoxelProject& project) {
  const std::shared_ptr<MaskProofLogger> logger = ProjectLogger(&project);
  // With no active session the labels are left alone, so the last figures stay readable after a
  // stop.
  if (!logger || !logger->GetIsSessionActive()) return;
  // Rounded to the nearest second, so 44.6 is shown as "45s".
  const int64_t seconds = std::llround(logger->GetSessionSeconds());
  MenuElements::SetText(Element("session_time_label"),
                        "<b><c#FFFFFF88>Session Time: </c></b>" + SessionTimeText(seconds));
  MenuElements::SetText(Element("merge_count_label"),
                        "<b><c#FFFFFF88>Merge Count: </c></b>" + std::to_string(logger->GetMergeCount()));
  MenuElements::SetText(Element("deletion_count_label"), "<b><c#FFFFFF88>Deletions Count: </c></b>" +
                                                             std::to_string(logger->GetDeleteCount()));
}
