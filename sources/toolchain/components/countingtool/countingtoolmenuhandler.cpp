/*
 * Loads the counting tool's menu, fills its three tabs and carries out the actions its widgets
 * send. Settings live in ConfigManager, the point manager and the proofreader; the widgets only
 * mirror them, so ShowCurrentTab can rebuild a tab at any time. Two menus, one per hand, may show
 * the same data: an action made in one marks the other dirty, and that menu's Update redraws its
 * tab and clears its own flag. The action handler checks project, manager and proofreader once,
 * and the proofreading helpers rely on that check.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/roimanager/roimanager.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "toolchain/components/countingtool/countingtoolcomponents.h"

namespace {

// These five arrays are all indexed by the tab number, so a tab has to keep the same position in
// each of them.
constexpr const char* kCountTabButtons[3] = {"manualTab", "automatedTab", "proofreadTab"};
constexpr const char* kCountTabContents[3] = {"manualTabContent", "automatedTabContent",
                                              "proofreadTabContent"};
constexpr const char* kCountTabLabels[3] = {"ManualLabel", "AutomatedLabel", "ProofreadLabel"};
constexpr const char* kCountTabPlain[3] = {"Manual", "Automated", "Proofread"};
constexpr const char* kCountTabBold[3] = {"<b>Manual</b>", "<b>Automated</b>", "<b>Proofread</b>"};
constexpr const char* kCountChannels[4] = {"Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
// The text engine's style of the value read-outs.
constexpr int32_t kCountReadOutStyle = 4;
// The kernel slider's range, in diagonals of a voxel's x-y face.
constexpr float kKernelMin = 1.0f;
constexpr float kKernelMax = 60.0f;

// A whole decimal integer; anything else (text, trailing characters, out of range) is
// refused with a warning naming the action.
bool CountMenuInteger(const QF::BasicEvents::GUIAction& action, int& value) {
  const std::string& text = action.argument;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error == std::errc() && stop == end && !text.empty()) return true;
  PrintFunc(1, "Counting menu: %s ignored, \"%s\" is not a whole number", action.action.c_str(),
            text.c_str());
  return false;
}

// The diagonal of a voxel's x-y face: the unit of the kernel slider; 1 without a project.
float KernelUnit(VoxelProject* project) {
  if (!project) return 1.0f;
  ProjectIO::Project file = project->GetProjectFile();
  if (file.IsEmpty()) return 1.0f;
  const glm::vec3 s = file.GetVoxelSize();
  return std::sqrt(s.x * s.x + s.y * s.y);
}

// The region total the stride label counts against.
int RegionTotal(int maxStride) {
  return maxStride > 1 ? maxStride + 1 : 1;
}

}  // namespace

CountingToolMenuHandler::~CountingToolMenuHandler() = default;

CountingToolScene* CountingToolMenuHandler::Scene() const {
  return dynamic_cast<CountingToolScene*>(m_tool->GetScene());
}

GUIElement* CountingToolMenuHandler::Element(const char* name) const {
  return menu ? menu->FindElement(name) : nullptr;
}

// An element that is missing, or is not a label, is skipped silently, as in the other widget
// helpers. This lets the code run before the menu is loaded or with a layout that lacks the
// element.
void CountingToolMenuHandler::SetLabel(const char* name, const std::string& text, bool readOut) {
  if (Label* label = dynamic_cast<Label*>(Element(name))) {
    if (readOut)
      label->SetTextAndStyle(text, kCountReadOutStyle);
    else
      label->SetText(text);
  }
}

void CountingToolMenuHandler::SetChecked(const char* name, bool checked) {
  if (CheckBox* box = dynamic_cast<CheckBox*>(Element(name))) box->SetChecked(checked);
}

void CountingToolMenuHandler::SetColor(GUIElement* element, const char* variable) {
  if (element)
    element->GetRenderProxy().SetColor(GUILoader::GetInstance().GetColorVariable(variable));
}

void CountingToolMenuHandler::SetSlider(const char* name, float value, const float* minimum,
                                        const float* maximum) {
  Slider* slider = dynamic_cast<Slider*>(Element(name));
  if (!slider) return;
  // The range is set before the value, so the value is placed within its own range. With either
  // bound null the slider keeps the range it has.
  if (minimum && maximum) slider->SetRange(*minimum, *maximum);
  slider->SetValue(value);
}

// In the dirty pair, first belongs to the menu for which Hand() is true and second to the other
// one. The pair is replaced as a whole: a menu with Hand() true writes {false, true}, which also
// drops any pending refresh of its own.
void CountingToolMenuHandler::FlagOtherMenu(CountingPointManager& manager) {
  manager.SetAreMenusDirty({!Hand(), Hand()});
}

// Returns null if the layout cannot be loaded. Otherwise the radio buttons get their options
// first, since the tab code later only selects among existing ones.
GUIElement* CountingToolMenuHandler::LoadMenu() {
  if (!LoadLayout("CountingToolMenu.xml")) return nullptr;
  if (auto* colours = dynamic_cast<RadioButton*>(Element("count_color_radio_button"))) {
    const CountingToolScene* scene = Scene();
    colours->SetCheckBoxOptionsWithColors({4, 2}, scene ? scene->GetColor() : 0, GetColorNames(),
                                          GetColors());
  }
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (auto* channels = dynamic_cast<RadioButton*>(Element("auto_channel_radio_button"))) {
    // The menu offers one to four channels, matching the names in kCountChannels. A stored channel
    // the project lacks falls back to its last one: with two channels, a stored 3 selects option
    // 1.
    const int count = std::clamp(project ? project->GetChannelCount() : 1, 1, 4);
    channels->SetCheckBoxOptions(
        {1, count}, std::min(count - 1, ConfigManager::GetIntVariable("autoCountChn")),
        std::vector<std::string>(kCountChannels, kCountChannels + count), glm::vec4(-1.0f));
  }
  if (auto* resolution = dynamic_cast<RadioButton*>(Element("auto_res_radio_button")))
    resolution->SetCheckBoxOptions({1, 2},
                                   ConfigManager::GetBoolVariable("autoCountUseLowRes") ? 0 : 1,
                                   {"Low", "High"}, glm::vec4(-1.0f));
  SetChecked("auto_count_vr_option", ConfigManager::GetBoolVariable("autoCountVROff"));
  SetChecked("show_last_result_option", ConfigManager::GetBoolVariable("showLastCountResult"));
  SetChecked("region_overlap_option", ConfigManager::GetBoolVariable("showProofRegionOvelap"));
  // SelectTab only switches a tab on. Without the reset before it, the contents of the other tabs
  // would keep whatever visibility they had.
  ResetTabs();
  SelectTab(m_tab);
  if (CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr) {
    SetChecked("show_counting_points_checkbox", manager->GetShowCount());
    SetChecked("show_outsideROI_checkbox", manager->GetShowOutsideROI());
  }
  return menu;
}

void CountingToolMenuHandler::ResetTabs() {
  for (int i = 0; i < 3; ++i) {
    SetColor(Element(kCountTabButtons[i]), "FaintBackground");
    if (GUIElement* content = Element(kCountTabContents[i])) {
      content->m_visible = false;
      content->SetEnabled(false);
    }
    SetLabel(kCountTabLabels[i], kCountTabPlain[i], false);
  }
}

// The tab must be 0 to 2, because it indexes the label arrays without a check. The choice is kept
// in m_tab, so a reloaded menu opens on the same tab.
void CountingToolMenuHandler::SelectTab(int tab) {
  m_tab = tab;
  SetLabel(kCountTabLabels[tab], kCountTabBold[tab], false);
  ShowCurrentTab();
}

// Shows the content of the current tab and refreshes its widgets from the stored settings. Update
// also calls it for a change made in the other hand's menu, so it must read everything afresh and
// not assume that the tab was just opened.
void CountingToolMenuHandler::ShowCurrentTab() {
  const int tab = std::clamp(m_tab, 0, 2);
  SetColor(Element(kCountTabButtons[tab]), "Background");
  if (GUIElement* content = Element(kCountTabContents[tab])) {
    content->m_visible = true;
    content->SetEnabled(true);
  }
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr;
  if (tab == Manual) {
    if (manager) {
      SetChecked("show_outsideROI_checkbox", manager->GetShowOutsideROI());
      SetChecked("show_counting_points_checkbox", manager->GetShowCount());
    }
  } else if (tab == Automated) {
    if (auto* channels = dynamic_cast<RadioButton*>(Element("auto_channel_radio_button")))
      channels->SelectCheckBoxOption(ConfigManager::GetIntVariable("autoCountChn"));
    if (auto* resolution = dynamic_cast<RadioButton*>(Element("auto_res_radio_button")))
      resolution->SelectCheckBoxOption(ConfigManager::GetBoolVariable("autoCountUseLowRes") ? 0
                                                                                            : 1);
    SetChecked("auto_count_vr_option", ConfigManager::GetBoolVariable("autoCountVROff"));
    SetChecked("show_last_result_option", ConfigManager::GetBoolVariable("showLastCountResult"));
    ShowKernel(project);
  } else {
    SetChecked("region_overlap_option", ConfigManager::GetBoolVariable("showProofRegionOvelap"));
    SetChecked("all_proof_points_option", ConfigManager::GetBoolVariable("showAllProofPoints"));
    ShowStride(project);
    SetChecked("show_proof_results_option", false);
    // Comes last in the tab's refresh and matches the buttons to the session, which the other
    // hand's menu may have started or stopped.
    UpdateProofreadButtons();
  }
}

// Converts the stored kernel to slider units, limits it to 1 to 60 and writes the limited value
// back, so the setting agrees with what the slider shows. With a unit of 0.5, a stored 40 becomes
// 80, is cut to 60 and is stored as 30.
void CountingToolMenuHandler::ShowKernel(VoxelProject* project) {
  const float unit = KernelUnit(project);
  float kernel = ConfigManager::GetFloatVariable("autoCountKernel") / unit;
  // NaN is caught first because std::clamp would pass it through, and converting it to int below
  // would be undefined. It arises, for example, from a zero kernel divided by a zero voxel size.
  kernel = std::isnan(kernel) ? kKernelMax : std::clamp(kernel, kKernelMin, kKernelMax);
  ConfigManager::SetFloatVariable("autoCountKernel", kernel * unit);
  SetLabel("kernel_value", std::to_string(int(kernel)), true);
  SetSlider("auto_count_kernel_slider", kernel);
}

// Shows the sampling stride on a slider that runs backwards: its position is the largest stride
// minus the current one, so the right end means stride 1, the densest sampling. With a largest
// stride of 5, stride 2 sits at 3 in a range of 0 to 4.
void CountingToolMenuHandler::ShowStride(VoxelProject* project) {
  const CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
  int stride = 2, maxStride = 2;
  float coverage = 100.0f;
  bool hasRegions = false;
  if (proofreader) {
    stride = proofreader->GetSamplingStep();
    maxStride = proofreader->GetMaxSamplingStep();
    coverage = proofreader->GetCoverageForStep(stride);
    hasRegions = proofreader->HasRegions();
  }
  const int offset = maxStride - stride;
  // A largest stride of 1 or less would give an empty range, so 0 to 1 is used and the slider is
  // put at its full end.
  const float low = 0.0f, high = maxStride > 1 ? float(maxStride - 1) : 1.0f;
  SetSlider("proofread_stride_slider", maxStride > 1 ? float(offset) : 1.0f, &low, &high);
  char text[32];
  std::snprintf(text, sizeof text, "%0.2f", double(coverage));
  SetLabel("proofread_stride_value", text, true);
  // At offset 0 the stride is the largest, and dividing by the total gives one region. With a
  // largest stride of 5, stride 2 reads "3 of 6 regions" and stride 5 reads "1 of 6 regions".
  SetRegionCount(hasRegions, maxStride, offset > 0 ? stride : RegionTotal(maxStride));
}

// The division rounds down: 6 regions with divisor 4 give 1. Without regions the label is emptied,
// so no count from an earlier session stays on display.
void CountingToolMenuHandler::SetRegionCount(bool hasRegions, int maxStride, int divisor) {
  if (!hasRegions) {
    SetLabel("region_count_Label", "", true);
    return;
  }
  const int regions = RegionTotal(maxStride);
  // A session never set up has stride 0: it shows every region rather than dividing by it.
  char text[64];
  std::snprintf(text, sizeof text, "%d of %d regions", regions / std::max(divisor, 1), regions);
  SetLabel("region_count_Label", text, true);
}

// Keeps the three session buttons consistent: starting needs calculated regions and no running
// session, calculating needs no running session, and saving needs a running one. It has to be
// called after every action that changes one of these conditions.
void CountingToolMenuHandler::UpdateProofreadButtons() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr;
  const CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
  if (!manager || !proofreader) return;
  const bool running = manager->GetState() == 1;
  const bool startable = !running && proofreader->HasRegions();
  const std::pair<const char*, bool> buttons[3] = {{"start_proofread", startable},
                                                   {"calculate_subregions", !running},
                                                   {"save_session", running}};
  for (const auto& [name, enabled] : buttons) {
    GUIElement* button = Element(name);
    if (!button) continue;
    button->SetEnabled(enabled);
    SetColor(button, enabled ? "Accent" : "InactiveLightGray");
  }
}

void CountingToolMenuHandler::Update(float) {
  for (int i = 0; i < 3; ++i)
    SetColor(Element(kCountTabButtons[i]), i == m_tab ? "Background" : "Transparent");
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr;
  if (!manager) return;
  // Each menu clears only its own flag and writes the pair back, so the other hand's pending
  // refresh survives until that menu's own Update.
  std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
  if (dirty.first && Hand()) {
    ShowCurrentTab();
    dirty.first = false;
  } else if (dirty.second && !Hand()) {
    ShowCurrentTab();
    dirty.second = false;
  }
  manager->SetAreMenusDirty(dirty);
}

// Dispatches by action name. Tab buttons come first and work without a project; everything after
// them needs a project with manager and proofreader. Several names are accepted only while their
// tab is current, so the same action sent from another tab is ignored.
void CountingToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  for (int tab = 0; tab < 3; ++tab)
    if (name == kCountTabButtons[tab]) {
      ResetTabs();
      SelectTab(tab);
      return;
    }
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  CountingPointManager* manager = project ? project->GetCountingPointManager() : nullptr;
  CountProofreader* proofreader = project ? project->GetCountProofreader() : nullptr;
  if (!manager || !proofreader) return;
  const bool checked = action.checked != 0;
  CountingToolScene* scene = Scene();
  // The automatic count and the proofreading points take the tool's colour, never the eraser.
  const int countColor =
      scene && scene->GetColor() != CountingToolLogic::kEraserColor ? scene->GetColor() : 0;

  if (name == "select_count_color") {
    int color = 0;
    if (!scene || !CountMenuInteger(action, color)) return;
    // Only the seven counting colours: a point of any other id could never be erased.
    if (color < 0 || color >= CountingToolLogic::kEraserColor) {
      PrintFunc(1, "Counting menu: select_count_color ignored, %d is not a counting colour", color);
      return;
    }
    scene->SetColor(color);
    return;
  }
  if (m_tab == Manual && (name == "show_counting_points" || name == "show_outsideROI")) {
    std::pair<bool, bool> dirty = manager->GetAreMenusDirty();
    (Hand() ? dirty.second : dirty.first) = true;
    if (name == "show_counting_points")
      manager->SetShowCount(checked, dirty);
    else
      manager->SetShowOutsideROI(checked, dirty);
    return;
  }
  if (name == "wrist_selection_action") {
    manager->SetAreMenusDirty({true, true});
    return;
  }
  if (m_tab == Manual && name == "create_roi_with_points") {
    CreateRoiWithPoints(*project);
    return;
  }
  if (m_tab == Automated) {
    if (name == "run_tiled") {
      // The colour is handed over before the count starts, so the run begins with the colour
      // currently selected. Starting to proofread below follows the same order.
      manager->SetAutoCountColor(countColor);
      project->TiledConvolution(true);
      return;
    }
    if (name == "set_kernel_size") {
      // The slider sends voxel diagonals, and the setting is stored in project units. NaN becomes
      // the largest kernel, as in ShowKernel.
      const float value = std::isnan(action.value) ? kKernelMax : action.value;
      ConfigManager::SetFloatVariable("autoCountKernel", value * KernelUnit(project));
      // The limit is for the conversion only: turning a float outside the range of int into an int
      // is undefined.
      SetLabel("kernel_value", std::to_string(int(std::clamp(value, -1e6f, 1e6f))), true);
      FlagOtherMenu(*manager);
    } else if (name == "select_count_chn") {
      int channel = 0;
      if (!CountMenuInteger(action, channel)) return;
      if (auto* channels = dynamic_cast<RadioButton*>(Element("auto_channel_radio_button")))
        channels->SelectCheckBoxOption(channel);
      ConfigManager::SetIntVariable("autoCountChn", channel);
      FlagOtherMenu(*manager);
    } else if (name == "select_count_res") {
      int option = 0;
      if (!CountMenuInteger(action, option)) return;
      // Any whole number other than 0 counts as "High".
      const bool low = option == 0;
      if (auto* resolution = dynamic_cast<RadioButton*>(Element("auto_res_radio_button")))
        resolution->SelectCheckBoxOption(low ? 0 : 1);
      ConfigManager::SetBoolVariable("autoCountUseLowRes", low);
      FlagOtherMenu(*manager);
    } else if (name == "auto_count_VRoff") {
      ConfigManager::SetBoolVariable("autoCountVROff", checked);
      FlagOtherMenu(*manager);
    }
  } else if (m_tab == Proofread && name == "start_proofread") {
    manager->SetAutoCountColor(countColor);
    manager->StartProofreading();
    return;
  }
  if (name == "show_last_result") {
    ConfigManager::SetBoolVariable("showLastCountResult", checked);
    // Turning the option off also ends a two-list display in progress. The tool's Update then sees
    // that the lists are gone and closes its prompt about the colours.
    if (!checked) manager->SetDrawLastTempPoints(false);
    FlagOtherMenu(*manager);
    return;
  }
  if (m_tab == Automated && name == "delete_all_points") {
    if (MenuStateMachine* menus = core->GetMenuStateMachine())
      menus->ShowPrompt(
          "This cannot be undone.", "Delete all counting points?", "Cancel", "Delete", "", [] {},
          [core] {
            // The project is looked up when the user confirms, so the deletion applies to the
            // project open at that moment and never uses a pointer from before the prompt.
            VoxelProject* current = core->GetCurrentProject();
            if (CountingPointManager* points =
                    current ? current->GetCountingPointManager() : nullptr)
              points->EraseAllPoints();
          },
          nullptr);
    return;
  }
  if (m_tab != Proofread) return;
  if (name == "set_proofread_stride") {
    SetStride(*project, action.value);
    FlagOtherMenu(*manager);
  } else if (name == "show_region_overlap") {
    ConfigManager::SetBoolVariable("showProofRegionOvelap", checked);
    FlagOtherMenu(*manager);
  } else if (name == "show_all_proof_points") {
    ConfigManager::SetBoolVariable("showAllProofPoints", checked);
    FlagOtherMenu(*manager);
  } else if (name == "show_proof_output") {
    manager->SetShowLastProofOutput(checked);
    FlagOtherMenu(*manager);
  } else if (name == "setup_proofread") {
    SetupProofreading(*project);
    UpdateProofreadButtons();
  } else if (name == "save_session") {
    manager->StopProofreading();
    UpdateProofreadButtons();
  } else if (name == "resume_session") {
    ResumeProofreading(*project);
    UpdateProofreadButtons();
  }
}

// Takes a slider position and stores the matching stride. With a largest stride of 5, position 3
// gives stride 2 and position 4 gives stride 1. The project must have a manager and a proofreader,
// as both are used unchecked.
void CountingToolMenuHandler::SetStride(VoxelProject& project, float value) {
  CountProofreader& proofreader = *project.GetCountProofreader();
  const int maxStride = proofreader.GetMaxSamplingStep();
  // A running session keeps its stride: the slider goes back to it.
  const bool running = project.GetCountingPointManager()->GetState() == 1;
  // A running session, or a NaN position, is answered with the position of the stride already set.
  // Other positions are limited before the conversion to int, which drops the fraction: 2.7
  // becomes 2.
  const int offset = running || std::isnan(value) ? maxStride - proofreader.GetSamplingStep()
                                                  : int(std::clamp(value, -1e6f, 1e6f));
  const int stride = std::max(maxStride - offset, 1);
  proofreader.SetSamplingStep(stride);
  char text[32];
  std::snprintf(text, sizeof text, "%0.2f", double(proofreader.GetCoverageForStep(stride)));
  SetLabel("proofread_stride_value", text, true);
  SetRegionCount(proofreader.HasRegions(), maxStride, maxStride > 1 ? stride : 1);
  // Writing the whole position back makes the slider snap to steps, and it undoes a drag made
  // during a running session.
  SetSlider("proofread_stride_slider", float(offset));
}

void CountingToolMenuHandler::SetupProofreading(VoxelProject& project) {
  // The manager sets up the session first, because the largest stride read below depends on the
  // regions it produces.
  project.GetCountingPointManager()->SetupProofreading();
  CountProofreader& proofreader = *project.GetCountProofreader();
  const int maxStride = proofreader.GetMaxSamplingStep();
  // A new setup starts at stride 1, which is full coverage. Slider, percentage and region count
  // are therefore written directly: a largest stride of 5 puts the slider at 4 and shows "6 of 6
  // regions".
  proofreader.SetSamplingStep(1);
  const float low = 0.0f, high = float(std::max(maxStride - 1, 1));
  SetSlider("proofread_stride_slider", high, &low, &high);
  SetLabel("proofread_stride_value", "100.00", true);
  SetRegionCount(true, maxStride, 1);
}

void CountingToolMenuHandler::ResumeProofreading(VoxelProject& project) {
  // Stride and largest stride are read only after the manager has resumed, so the slider and the
  // percentage show the resumed session and not the values from before.
  project.GetCountingPointManager()->ResumeProofreading();
  const CountProofreader& proofreader = *project.GetCountProofreader();
  const int stride = proofreader.GetSamplingStep();
  const int maxStride = proofreader.GetMaxSamplingStep();
  const float low = 0.0f, high = float(maxStride - 1);
  SetSlider("proofread_stride_slider", float(maxStride - stride), &low, &high);
  char text[32];
  std::snprintf(text, sizeof text, "%0.2f", double(proofreader.GetCoverageForStep(stride)));
  SetLabel("proofread_stride_value", text, true);
}

// Makes the region first and the mask from the counting points afterwards, and finishes by
// rebuilding the histogram. Without an ROI manager or a transformation nothing is changed.
void CountingToolMenuHandler::CreateRoiWithPoints(VoxelProject& project) {
  ROIManager* roi = project.GetROIManager();
  ITransformation* placement = project.GetTransformation();
  if (!roi || !placement) return;
  // The shown box, or the whole project without one, becomes a stored, selected ROI; a
  // locked, selected ROI is used as it is.
  const bool shown = roi->GetShowRoi();
  if (!shown || !roi->GetLocked() || roi->GetSelectedRoiID() < 1) {
    // The box is taken before the selection is set to 0, so the region stored is the one shown
    // when the action came in. Ids below 1 count as no stored selection.
    Box box{roi->GetMin(), roi->GetMax()};
    if (!shown) box = placement->GetBoundingBox();
    roi->SelectRoiByID(0);
    roi->SetRoiBB(box.min, box.max, true);
    roi->SaveRoiMeta(false);
  }
  roi->SetLocked(true);
  roi->SetAreMenusDirty(true, true);
  project.GetCountingPointManager()->CreateMaskRasterWithPoints(&project);
  project.CreateHistogram();
}
