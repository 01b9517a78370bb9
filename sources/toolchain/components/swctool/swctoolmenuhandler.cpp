/*
 * Fills and runs the panel of the SWC tracing tool: it loads the layout, copies settings and tool
 * state into the controls, and turns the panel's actions into settings, state changes of the
 * tool's logic or calls on the project. Settings are kept per hand in the configuration, so a
 * control reads and writes the variable of the hand that holds the tool. Tool mode, current type
 * and helper graph live elsewhere and are looked up anew on each use. The current tab decides
 * which actions are accepted, and its content is shown only after both tabs have been reset.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/swcmanager/swcmanager.h"
#include "menustates/menustatemachine.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "toolchain/components/swctool/swctool.h"

namespace {

constexpr const char* kSwcLayout = "SWCToolMenu.xml";
constexpr const char* kSwcChannelLabels[5] = {"None", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
constexpr const char* kSwcTabButtons[2] = {"manualTab", "assistedTab"};
constexpr const char* kSwcTabContents[2] = {"manualTabContent", "assistedTabContent"};
constexpr const char* kSwcTabLabels[2] = {"ManualLabel", "AssistedLabel"};
constexpr const char* kSwcTabPlain[2] = {"Manual", "Assisted"};
constexpr const char* kSwcTabBold[2] = {"<b>Manual</b>", "<b>Assisted</b>"};
// The controls a running helper-graph job keeps to itself.
constexpr const char* kSwcJobControls[6] = {"edit_node_type_checkbox", "sholl_analysis_checkbox",
                                            "knn_slider",              "calculate_nodes",
                                            "clear_nodes",             "linker_type_checkbox"};
// Points per entry of the type list.
constexpr float kSwcTypePitch = 70.0f;

// A whole decimal int; anything else (or out of range) is refused.
bool SwcMenuInteger(const std::string& text, int& value) {
  // The return value must be checked before the number is used: "12a" leaves 12 in value and is
  // still refused, because parsing stopped before the end. A leading space or plus sign is refused
  // too, since from_chars skips neither.
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  return first != last && error == std::errc() && end == last;
}

std::string SwcFormat(const char* format, double value) {
  // Longer results are cut to 63 characters. The format has to take exactly one double, so "%.2f"
  // with 1.5 gives "1.50".
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void SwcSetColor(GUIElement* element, const char* variable) {
  if (element)
    element->GetRenderProxy().SetColor(GUILoader::GetInstance().GetColorVariable(variable));
}

}  // namespace

SWCToolLogic* SWCToolMenuHandler::Logic() const {
  // Looked up on each call instead of being cached, so callers test for null every time; without a
  // tool or without the component there is no logic.
  return m_tool ? m_tool->Find<SWCToolLogic>() : nullptr;
}

VoxelProject* SWCToolMenuHandler::Project() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  VoxelProject* project = core ? core->GetCurrentProject() : nullptr;
  // A project without an SWC manager counts as no project. Callers rely on this and use
  // GetSWCManager() on the result without testing it again.
  return project && project->GetSWCManager() ? project : nullptr;
}

// The hand of the tool's controller, as the logic reads its settings; the tool's own hand
// flag until a controller holds it.
bool SWCToolMenuHandler::IsRightHand() const {
  if (!m_tool) return false;
  const ControllerPtr& controller = m_tool->GetController();
  return controller ? controller->GetIsRightHand() : m_tool->GetIsPrimary();
}

const char* SWCToolMenuHandler::HandVariable(const char* right, const char* left) const {
  return IsRightHand() ? right : left;
}

GUIElement* SWCToolMenuHandler::Element(const char* name) const {
  return menu ? menu->FindElement(name) : nullptr;
}

void SWCToolMenuHandler::SetChecked(const char* name, bool checked) const {
  // The cast gives null both for a missing element and for one of another class, so a layout that
  // lacks this box is passed over silently.
  if (auto* box = dynamic_cast<CheckBox*>(Element(name))) box->SetChecked(checked);
}

void SWCToolMenuHandler::SetText(const char* name, const std::string& text) const {
  if (auto* label = dynamic_cast<Label*>(Element(name))) label->SetText(text);
}

// ---- The panel --------------------------------------------------------------------------------

GUIElement* SWCToolMenuHandler::LoadMenu() {
  // The layout has to be loaded first, because Element() finds nothing while menu is null.
  // Everything below only fills in controls that now exist.
  LoadLayout(kSwcLayout);
  if (!menu) return nullptr;
  SWCToolLogic* logic = Logic();
  const int state = logic ? logic->GetState() : 0;
  VoxelProject* project = Project();
  SetChecked("trace_cut_checkbox", ConfigManager::GetBoolVariable(HandVariable("swcCutR", "swcCutL")));
  SetChecked("edit_node_type_checkbox", state == SWCToolLogic::EditType);
  SetChecked("linker_type_checkbox",
             state == SWCToolLogic::Linking || state == SWCToolLogic::LinkingPath);
  if (project && project->GetCountingPointManager())
    SetChecked("show_counting_points_checkbox", project->GetCountingPointManager()->GetShowCount());
  SetChecked("sholl_analysis_checkbox", state == SWCToolLogic::Sholl);
  SetChecked("swctool_lockRadius",
             ConfigManager::GetBoolVariable(HandVariable("lockRadiusR", "lockRadiusL")));

  if (auto* channels = dynamic_cast<RadioButton*>(Element("swc_channel_radio_button"))) {
    // One option more than the project has channels, for "None", kept within the five labels. Two
    // channels give n = 3: "None", "Ch. 1", "Ch. 2", and a width of 60 below. Without a project
    // only "None" is left.
    const int n = std::clamp(project ? project->GetChannelCount() + 1 : 1, 1, 5);
    const std::vector<std::string> labels(kSwcChannelLabels, kSwcChannelLabels + n);
    // The stored channel may come from a project with more channels. With n = 3 a stored 4 selects
    // option 0 here, while the setting itself is not rewritten.
    const int selected =
        ConfigManager::GetIntVariable(HandVariable("assistedTracingCh.R", "assistedTracingCh.L"));
    channels->SetCheckBoxOptions({1, n}, selected >= 0 && selected < n ? selected : 0, labels,
                                 glm::vec4(-1.0f));
    channels->m_visible = true;
    channels->SetEnabled(true);
    channels->SetLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Rel, 20.0f * float(n));
  }

  const float patchSize = ConfigManager::GetFloatVariable(HandVariable("patchSizeR", "patchSizeL"));
  if (auto* slider = dynamic_cast<Slider*>(Element("patch_size_slider"))) slider->SetValue(patchSize);
  SetText("patch_size_value", SwcFormat("%.2f", double(patchSize)));

  FillTypes();

  // Both tabs go back to plain and hidden before the current one is marked, so whatever the layout
  // file shows at first does not matter.
  ResetTabs();
  SetText(kSwcTabLabels[m_currentTab], kSwcTabBold[m_currentTab]);
  ShowCurrentTab();
  return menu;
}

void SWCToolMenuHandler::FillTypes() {
  const std::vector<SWCTypeEntry> types = ReadSWCTypes();
  SWCToolLogic* logic = Logic();
  // If no entry has the current type, selected stays 0 and the first entry is marked.
  const int current = logic ? logic->GetCurrentType() : 0;
  std::vector<std::string> names;
  std::vector<glm::vec4> colours;
  int selected = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    names.push_back(types[i].name);
    // Palette components are divided by 255 to bring them from the byte range to 0..1.
    colours.push_back(GetPaletteColorRGBA(types[i].number) / 255.0f);
    // The last entry with the current id wins.
    if (types[i].number == current) selected = int(i);
  }
  // The scroll window's inner length and the height of the option column must be the same, or
  // entries would be cut off or empty space would scroll. Three types give 210 points for both.
  const float length = kSwcTypePitch * float(types.size());
  if (auto* list = dynamic_cast<ScrollWindow*>(Element("swc_types_scrollwindow"))) {
    list->SetInternalLength(length);
    list->SetIncrement(0.3f);
  }
  if (auto* options = dynamic_cast<RadioButton*>(Element("swc_color_radio_button"))) {
    options->SetLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Pt, length);
    options->SetCheckBoxOptionsWithColors({int32_t(types.size()), 1}, selected, names, colours);
  }
}

void SWCToolMenuHandler::ResetTabs() {
  // Leaves no tab shown, so a call has to be followed by ShowCurrentTab(). Content is disabled as
  // well as hidden.
  for (int i = 0; i < 2; ++i) {
    SwcSetColor(Element(kSwcTabButtons[i]), "Transparent");
    if (GUIElement* content = Element(kSwcTabContents[i])) {
      content->m_visible = false;
      content->SetEnabled(false);
    }
    SetText(kSwcTabLabels[i], kSwcTabPlain[i]);
  }
}

void SWCToolMenuHandler::ShowCurrentTab() {
  SwcSetColor(Element(kSwcTabButtons[m_currentTab]), "Background");
  if (GUIElement* content = Element(kSwcTabContents[m_currentTab])) {
    content->m_visible = true;
    content->SetEnabled(true);
  }
  // The assisted tab takes its radius from the project's manager each time it is shown, not from
  // the configuration. The fraction is dropped for label and slider alike: 7.9 shows as 7.
  if (m_currentTab == 1)
    if (VoxelProject* project = Project()) {
      const int k = int(project->GetSWCManager()->GetHelperGraphRadius());
      SetText("knn_value", std::to_string(k));
      if (auto* slider = dynamic_cast<Slider*>(Element("knn_slider"))) slider->SetValue(float(k));
    }
  SWCToolLogic* logic = Logic();
  // Set again on each showing, so that switching tabs during a running job does not hand its
  // controls back to the user.
  SetControlsEnabled(!(logic && logic->IsComputing()));
}

void SWCToolMenuHandler::SelectTab(int tab) {
  // The order matters: the reset makes both labels plain, so the bold one is set after it, and
  // ShowCurrentTab() reads m_currentTab, so that is stored before the call. The tab indexes
  // two-element arrays and must be 0 or 1.
  ResetTabs();
  SetText(kSwcTabLabels[tab], kSwcTabBold[tab]);
  m_currentTab = tab;
  ShowCurrentTab();
}

void SWCToolMenuHandler::SetControlsEnabled(bool enabled) {
  if (!menu) return;
  for (const char* name : kSwcJobControls)
    if (GUIElement* element = Element(name)) element->SetEnabled(enabled);
}

void SWCToolMenuHandler::SyncModeCheckBoxes() {
  if (!menu) return;
  SWCToolLogic* logic = Logic();
  // The boxes follow the logic's state and not the last click, so a mode changed elsewhere clears
  // the box it had. Linking and LinkingPath share one box.
  const int state = logic ? logic->GetState() : 0;
  if (Project()) SetChecked("edit_node_type_checkbox", state == SWCToolLogic::EditType);
  SetChecked("sholl_analysis_checkbox", state == SWCToolLogic::Sholl);
  SetChecked("linker_type_checkbox",
             state == SWCToolLogic::Linking || state == SWCToolLogic::LinkingPath);
}

void SWCToolMenuHandler::Reset() {
  // Both hands go back to option 0, "None", whichever hand holds the tool.
  ConfigManager::SetIntVariable("assistedTracingCh.L", 0);
  ConfigManager::SetIntVariable("assistedTracingCh.R", 0);
  if (SWCToolLogic* logic = Logic()) logic->ResetHelperGraph();
}

// ---- Actions ----------------------------------------------------------------------------------

void SWCToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  const bool checked = action.checked != 0;
  SWCToolLogic* logic = Logic();
  VoxelProject* project = Project();
  // An action is handled only if it belongs to the current tab; the same name arriving while the
  // other tab is current does nothing. The tab buttons and the wrist action are tested after this
  // block and work on either tab.
  if (m_currentTab == 0) {
    if (name == "swctool_snapping") {
      int channel = 0;
      if (!SwcMenuInteger(action.argument, channel) || channel < 0 || channel > 4) {
        PrintFunc(1, "SWC tool: the channel \"%s\" is not one of the list; ignored.",
                  action.argument.c_str());
        return;
      }
      ConfigManager::SetIntVariable(HandVariable("assistedTracingCh.R", "assistedTracingCh.L"),
                                    channel);
    } else if (name == "swctool_cut") {
      ConfigManager::SetBoolVariable(HandVariable("swcCutR", "swcCutL"), checked);
    } else if (name == "swc_patch_size") {
      ConfigManager::SetFloatVariable(HandVariable("patchSizeR", "patchSizeL"), action.value);
      SetText("patch_size_value", SwcFormat("%.2f", double(action.value)));
    } else if (name == "swctool_lockRadius") {
      ConfigManager::SetBoolVariable(HandVariable("lockRadiusR", "lockRadiusL"), checked);
    } else if (name == "select_swc_color") {
      int index = 0;
      const std::vector<SWCTypeEntry> types = ReadSWCTypes();
      // The argument is a position in the list, not a type id: "2" picks the third entry, and that
      // entry's number is what the logic receives. The list is read again here, so the position is
      // checked against its present length.
      if (!SwcMenuInteger(action.argument, index) || index < 0 || size_t(index) >= types.size()) {
        PrintFunc(1, "SWC tool: the type \"%s\" is not one of the list; ignored.",
                  action.argument.c_str());
        return;
      }
      if (logic) logic->SetCurrentType(types[size_t(index)].number);
    } else if (name == "edit_node_type") {
      // Clearing a mode box leads to NewSegment and not to the mode that was active before; the
      // other mode boxes do the same.
      if (project && logic) logic->SetState(checked ? SWCToolLogic::EditType : SWCToolLogic::NewSegment);
    } else if (name == "sholl_analysis") {
      if (project && logic) logic->SetState(checked ? SWCToolLogic::Sholl : SWCToolLogic::NewSegment);
    }
  } else if (m_currentTab == 1) {
    if (name == "linker_type") {
      if (project && logic) logic->SetState(checked ? SWCToolLogic::Linking : SWCToolLogic::NewSegment);
    } else if (name == "show_counting_points") {
      if (project && project->GetCountingPointManager())
        project->GetCountingPointManager()->SetShowCount(checked, {true, true});
    } else if (name == "calculate_nodes") {
      if (project && logic) {
        // The mode is read before the reset and the job start, so the decision below rests on the
        // mode the user was in. A half-made LinkingPath also returns to plain Linking; in other
        // modes no state is set here.
        const int state = logic->GetState();
        logic->ResetHelperGraph();
        logic->StartHelperGraphJob();
        if (state == SWCToolLogic::Linking || state == SWCToolLogic::LinkingPath)
          logic->SetState(SWCToolLogic::Linking);
      }
    } else if (name == "set_knn_radius") {
      if (project) {
        project->GetSWCManager()->SetHelperGraphRadius(action.value);
        // Only the label text is limited, the manager gets the value as it came. Converting a
        // float outside the int range is undefined, hence the clamp, and a non-finite value is
        // shown as 0. A value of 3.7 shows as "3".
        SetText("knn_value", std::to_string(std::isfinite(action.value) ? int(std::clamp(action.value, -1e9f, 1e9f)) : 0));
      } else if (auto* slider = dynamic_cast<Slider*>(Element("knn_slider"))) {
        slider->SetValue(1.0f);
      }
    } else if (name == "clear_nodes") {
      Core* core = m_tool->GetCore();
      if (MenuStateMachine* menus = core->GetMenuStateMachine()) {
        // The prompt may answer after the tool is gone.
        std::weak_ptr<SWCToolMenuHandler*> self = m_self;
        // The prompt returns its answer through the callback, so nothing is cleared here. The
        // callback holds only a weak reference, and gives up if the handler has gone.
        menus->ShowPrompt(
            "This cannot be undone.", "Delete all traces?", "Cancel", "Delete", "", nullptr,
            [core, self] {
              const auto handler = self.lock();
              if (!handler) return;
              // The project is asked for again when the answer comes, since another one may have
              // been opened while the prompt was up.
              BaseProject* current = core->GetCurrentProject();
              if (current && current->GetSWCManager())
                current->GetSWCManager()->SetVisualizeHelperGraph(false);
              if (SWCToolLogic* logic = (*handler)->Logic()) logic->ResetHelperGraph();
            },
            nullptr);
      }
    }
  }

  if (name == "manualTab") {
    SelectTab(0);
  } else if (name == "assistedTab") {
    SelectTab(1);
  } else if (name == "wrist_selection_action") {
    if (logic) logic->ResetHelperGraph();
  }
}

void SWCToolMenuHandler::Update(float) {
  if (!menu) return;
  // Colours are set on each update, so the buttons always match m_currentTab.
  for (int i = 0; i < 2; ++i)
    SwcSetColor(Element(kSwcTabButtons[i]), i == m_currentTab ? "Background" : "Transparent");
  VoxelProject* project = Project();
  CountingPointManager* points = project ? project->GetCountingPointManager() : nullptr;
  if (!points) return;
  // The pair is a copy with the right hand first and the left second; mine refers into that copy.
  // Only this hand's flag is cleared before the pair is written back, so {true, true} becomes
  // {false, true} for the right hand and the left panel still learns of the change.
  std::pair<bool, bool> dirty = points->GetAreMenusDirty();
  bool& mine = IsRightHand() ? dirty.first : dirty.second;
  if (!mine) return;
  SetChecked("show_counting_points_checkbox", points->GetShowCount());
  mine = false;
  points->SetAreMenusDirty(dirty);
}
