/*
 * Runs the cut-plane menu of one hand: events from its controls are written to the configuration,
 * the octree or the tool, and the controls are filled again from those places. Rebuild does the
 * filling, for the open tab alone. Most changes do not call it directly but set m_listChanged or a
 * flag in the project's CutPlaneManager, which Update picks up on a later frame. Widgets are found
 * by name on each use, so no pointers into the layout are held, and everything depends on LoadMenu
 * having run.
 */
#include "toolchain/components/cutplanetool/cutplanetoolmenuhandler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/headslabmanager/headslabmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "projects/cutplanemanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "toolchain/components/cutplanetool/cutplane.h"

namespace {

// These five arrays are read with the same index, which is also the value of m_currentTab: 0 for
// the settings, 1 for the cuts. Their entries must stay in the same order.
constexpr const char* kCutTabButtons[2] = {"settingsTab", "cutsTab"};
constexpr const char* kCutTabContents[2] = {"settingsTabContent", "cutsTabContent"};
constexpr const char* kCutTabLabels[2] = {"SettingsLabel", "CutsLabel"};
constexpr const char* kCutTabPlain[2] = {"Settings", "Cuts"};
constexpr const char* kCutTabBold[2] = {"<b>Settings</b>", "<b>Cuts</b>"};
constexpr float kCutItemPitch = 90.0f;
// The text engine's style of the value read-outs.
constexpr int32_t kCutReadOutStyle = 4;

// A whole decimal integer within `low`..`high`; anything else is refused.
bool CutMenuInteger(const std::string& text, int low, int high, int& value) {
  if (text.empty()) return false;
  // strtol sets errno when the number overflows but does not reset it on success, so an old error
  // would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // `end` must reach the end of the text, so "12a" is refused and not read as 12. The range is
  // checked on the long, before it is narrowed to int.
  if (errno != 0 || end != text.c_str() + text.size() || parsed < low || parsed > high)
    return false;
  value = int(parsed);
  return true;
}

}  // namespace

CutPlaneToolMenuHandler::CutPlaneToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}

CutPlaneToolMenuHandler::~CutPlaneToolMenuHandler() = default;

// The primary tool counts as the right hand. Without a tool the answer is false, which the rest of
// the class treats as the left hand.
bool CutPlaneToolMenuHandler::IsRight() const {
  return m_tool && m_tool->GetIsPrimary();
}

VoxelProject* CutPlaneToolMenuHandler::Project() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetCurrentProject() : nullptr;
}

CutPlane* CutPlaneToolMenuHandler::Logic() const {
  return m_tool ? m_tool->Find<CutPlane>() : nullptr;
}

// Looks the widget up afresh and returns null when it is not there. The set remembers reported
// names, so a lookup repeated each frame logs its warning once.
GUIElement* CutPlaneToolMenuHandler::Element(const char* name) {
  if (!menu) return nullptr;
  GUIElement* element = menu->FindElement(name);
  if (!element && m_reportedMissing.insert(name).second)
    PrintFunc(2, "Menu element %s missing in %s", name, "CutPlaneToolMenu.xml");
  return element;
}

void CutPlaneToolMenuHandler::SetText(const char* name, const std::string& text, bool readOut) {
  // The cast gives null both for an absent element and for one of another type, so either way the
  // text is skipped.
  if (Label* label = dynamic_cast<Label*>(Element(name))) {
    if (readOut)
      label->SetTextAndStyle(text, kCutReadOutStyle);
    else
      label->SetText(text);
  }
}

void CutPlaneToolMenuHandler::SetChecked(const char* name, bool checked) {
  if (CheckBox* box = dynamic_cast<CheckBox*>(Element(name))) box->SetChecked(checked);
}

void CutPlaneToolMenuHandler::SetColor(GUIElement* element, const char* variable) {
  if (element)
    element->GetRenderProxy().SetColor(GUILoader::GetInstance().GetColorVariable(variable));
}

// The order matters: the layout comes first because the later steps look their elements up in
// `menu`, and SelectTab sets the m_currentTab by which Rebuild chooses what to fill.
GUIElement* CutPlaneToolMenuHandler::LoadMenu() {
  LoadLayout("CutPlaneToolMenu.xml");
  ResetTabs();
  SelectTab(0);
  Rebuild();
  return menu;
}

// Puts both tabs into the unselected state but leaves m_currentTab alone, so a SelectTab call has
// to follow or no content is visible.
void CutPlaneToolMenuHandler::ResetTabs() {
  for (int i = 0; i < 2; ++i) {
    SetColor(Element(kCutTabButtons[i]), "FaintBackground");
    if (GUIElement* content = Element(kCutTabContents[i])) {
      content->m_visible = false;
      content->SetEnabled(false);
    }
    SetText(kCutTabLabels[i], kCutTabPlain[i], false);
  }
}

// `tab` indexes the arrays above unchecked and must be 0 or 1. The content of the other tab is not
// hidden here; that is the work of ResetTabs.
void CutPlaneToolMenuHandler::SelectTab(int tab) {
  SetColor(Element(kCutTabButtons[tab]), "Background");
  if (GUIElement* content = Element(kCutTabContents[tab])) {
    content->m_visible = true;
    content->SetEnabled(true);
  }
  SetText(kCutTabLabels[tab], kCutTabBold[tab], false);
  m_currentTab = tab;
}

// Changes the box alone; the stored showPatch setting is not written here.
void CutPlaneToolMenuHandler::SetPatchCheckBox(bool checked) {
  if (menu) SetChecked("show_patch_checkbox", checked);
}

void CutPlaneToolMenuHandler::SetSlabClippingCheckBox(bool checked) {
  if (menu) SetChecked("slab_clipping_checkbox", checked);
}

std::string CutPlaneToolMenuHandler::FormatSlabWidth(float width, const std::string& unit) {
  // The unit as the project gives it, in UTF-8 as the text engine reads text: the single
  // byte B5 of a Latin-1 micro sign is no UTF-8, and the label drew nothing (with a line in
  // the log at every refresh of the tool's panel).
  char text[64];
  // The buffer holds even the largest float: a sign, 39 digits, the point, two decimals and the
  // blank. The unit has no such bound and is therefore appended as a string.
  std::snprintf(text, sizeof(text), "%.2f ", double(width));
  return text + unit;
}

void CutPlaneToolMenuHandler::SetSlabWidth(float width) {
  VoxelProject* project = Project();
  if (!project) return;
  ProjectIO::Project file = project->GetProjectFile();
  if (file.IsEmpty()) return;
  const glm::vec3 voxel = file.GetVoxelSize();
  const float low = std::min({voxel.x, voxel.y, voxel.z});
  const float high = 0.2f * glm::length(file.GetProjectDimensions());
  // The range runs from the smallest voxel edge to a fifth of the volume's diagonal. Voxels of
  // (0.5, 0.5, 2) and dimensions of (20, 40, 40) give 0.5 to 12, so 50 becomes 12 and 0.1 becomes
  // 0.5. The upper limit is applied last and wins should the lower one exceed it, a case
  // std::clamp does not allow.
  width = std::min(std::max(width, low), high);
  if (Slider* slider = dynamic_cast<Slider*>(Element("slab_width_slider"))) slider->SetValue(width);
  SetText("slab_width_value", FormatSlabWidth(width, file.GetVoxelUnit()), true);
  ConfigManager::SetFloatVariable(IsRight() ? "slabWidthR" : "slabWidthL", width);
}

// Both flags are raised whatever `changed` is, so with a project even a call with false leads to a
// rebuild in both menus.
void CutPlaneToolMenuHandler::SetCutListChanged(bool changed) {
  m_listChanged = changed;
  if (VoxelProject* project = Project())
    if (CutPlaneManager* manager = project->GetCutPlaneManager()) manager->SetFlags({true, true});
}

// Writes both flags, so a refresh still pending for this hand is dropped. Callers here have either
// just rebuilt their own menu or set m_listChanged, which brings the rebuild by another way.
void CutPlaneToolMenuHandler::NotifyOtherHand() {
  if (VoxelProject* project = Project())
    if (CutPlaneManager* manager = project->GetCutPlaneManager())
      manager->SetFlags(IsRight() ? std::pair{false, true} : std::pair{true, false});
}

// Recolours the tab buttons each frame, then rebuilds if a flag or m_listChanged asks for it. The
// buttons are looked up directly in `menu` and not through Element, so an absent one gives no
// warning here.
void CutPlaneToolMenuHandler::Update(float) {
  for (int i = 0; i < 2; ++i)
    SetColor(menu ? menu->FindElement(kCutTabButtons[i]) : nullptr,
             i == m_currentTab ? "Background" : "Transparent");
  VoxelProject* project = Project();
  if (!project) {
    // One rebuild empties the cut list when the project goes away; the member keeps the following
    // frames from repeating it until a project is back.
    if (!m_noProjectShown) {
      Rebuild();
      m_noProjectShown = true;
    }
    return;
  }
  if (menu) {
    // Read each frame because both hands share one head slab: when the other menu takes it over,
    // this box has to clear without any flag being set.
    const HeadSlabManager* slab = project->GetSlabManager();
    SetChecked("head_slab_checkbox", slab && slab->IsEnabled() && slab->IsRightHand() == IsRight());
  }
  m_noProjectShown = false;
  if (CutPlaneManager* manager = project->GetCutPlaneManager()) {
    // Each menu clears its own flag and writes the other back as it found it, so a refresh meant
    // for the other hand is not lost.
    std::pair<bool, bool> flags = manager->GetFlags();
    if (IsRight() && flags.first) {
      Rebuild();
      flags.first = false;
    } else if (!IsRight() && flags.second) {
      Rebuild();
      flags.second = false;
    }
    manager->SetFlags(flags);
  }
  if (m_listChanged) {
    Rebuild();
    m_listChanged = false;
  }
}

// Sorts actions by the open tab: with the cuts open, the setting names further down are not
// reached, and the other way round. Names that match nothing are ignored.
void CutPlaneToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  const bool right = IsRight();
  if (name == "settingsTab" || name == "cutsTab") {
    ResetTabs();
    SelectTab(name == "settingsTab" ? 0 : 1);
    // Switching changes the look and the index but fills nothing, so the new tab gets its contents
    // from the rebuild at the next Update.
    m_listChanged = true;
    return;
  }
  VoxelProject* project = Project();
  CutPlane* logic = Logic();
  const bool checked = action.checked != 0;
  bool commonTail = false;
  if (m_currentTab == 1) {
    int slot = 0;
    // Parsed for whichever action arrives on this tab; show_all does not look at the result. Text
    // that is no valid slot number makes select and delete do nothing.
    const bool slotArgument =
        CutMenuInteger(action.argument, 0, OctreeDriver::kMaxCutPlanes - 1, slot);
    if (name == "select_cut") {
      if (project && slotArgument) project->GetOctree()->SelectCutplaneIndex(slot);
    } else if (name == "delete_cut_item") {
      if (!project || !slotArgument) return;
      OctreeDriver* octree = project->GetOctree();
      // The colour is given back by slot number, before the cut in that slot is removed.
      if (CutPlaneManager* manager = project->GetCutPlaneManager()) manager->RecycleColor(slot);
      // Read before the removal, so the comparison below uses the selection as it was when the
      // button was pressed.
      const int current = octree->GetCutplaneIndex();
      octree->RemoveCutplane(slot);
      // The other participants get the whole list after the removal, not just the slot that
      // changed.
      if (MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient())
        client->UpdateCutplanes(octree->GetCutPlaneList());
      UpdateWorldStateKeyFrame();
      if (slot == current) octree->SelectCutplaneIndex(0);
      // Rebuilt at once and not through m_listChanged, so NotifyOtherHand may then reset this
      // hand's flag without losing anything.
      Rebuild();
      NotifyOtherHand();
    } else if (name == "show_all") {
      ConfigManager::SetBoolVariable("showAllPlanes", checked);
      if (logic) logic->SetShowAllPlanes(checked);
    }
    return;
  }
  if (name == "slab_clipping") {
    ConfigManager::SetBoolVariable(right ? "useSlabClippingR" : "useSlabClippingL", checked);
    if (logic) logic->SetSlabButtonState(checked);
  } else if (name == "head_slab") {
    // The slab belongs to one hand at a time, and the hand that last used its box takes it over,
    // also when it switches the slab off.
    BaseProject* current = m_tool->GetCore()->GetProject();
    if (HeadSlabManager* slab = current ? current->GetSlabManager() : nullptr) {
      slab->SetEnabled(checked);
      slab->SetRightHand(right);
    }
  } else if (name == "slab_width") {
    if (!project) return;
    // Stored as the slider gives it; the limits come from the range RebuildSettings set on the
    // slider, which also clamps the stored value at the next rebuild.
    ConfigManager::SetFloatVariable(right ? "slabWidthR" : "slabWidthL", action.value);
    ProjectIO::Project file = project->GetProjectFile();
    SetText("slab_width_value",
            FormatSlabWidth(action.value, file.IsEmpty() ? std::string() : file.GetVoxelUnit()),
            true);
  } else if (name == "data_patch") {
    ConfigManager::SetBoolVariable(right ? "showPatchR" : "showPatchL", checked);
  } else if (name == "orthogonal_patches") {
    // This state lives in the octree and not in a setting per hand, so the other menu has to
    // refresh as well.
    if (project) project->GetOctree()->EnableOrthogonalPatches(checked);
    commonTail = true;
  } else if (name == "cut_patch_size") {
    ConfigManager::SetFloatVariable(right ? "slicePatchSizeR" : "slicePatchSizeL", action.value);
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", double(action.value));
    SetText("patch_size_value", text, true);
  } else if (name == "snap_to_axis") {
    // The tool itself is not told here. The common tail asks for a rebuild, and RebuildSettings
    // then reads this variable and passes it to CutPlane.
    ConfigManager::SetBoolVariable("snapToAxis", checked);
    commonTail = true;
  } else if (name == "cutplane_angle_offset") {
    const float angle = std::round(action.value);
    // A NaN or an infinity stops here, before it is stored, sent to the other participants or
    // converted to int, which would be undefined.
    if (!std::isfinite(angle)) return;
    ConfigManager::SetFloatVariable("cutplaneAngleOffset", angle);
    if (MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient())
      client->UpdateCutplaneAngleOffset(angle);
    SetText("cutplane_angle_offset_value", std::to_string(int(angle)), true);
    if (project) {
      if (CutPlaneManager* manager = project->GetCutPlaneManager()) {
        // The other hand refreshes too; this hand's own pending refresh stays.
        std::pair<bool, bool> flags = manager->GetFlags();
        (right ? flags.second : flags.first) = true;
        manager->SetFlags(flags);
      }
    }
  }
  if (commonTail) {
    // For settings shared by both hands: this menu rebuilds through m_listChanged, the other
    // through its flag.
    m_listChanged = true;
    if (project) NotifyOtherHand();
  }
}

// Empties the cut list whichever tab is open, then fills the open one, so it can run repeatedly
// without doubling items.
void CutPlaneToolMenuHandler::Rebuild() {
  if (!menu) return;
  if (ScrollWindow* list = dynamic_cast<ScrollWindow*>(Element("cut_list_container"))) {
    // RebuildCuts registers each item with the event manager; this undoes it while the items still
    // exist.
    for (size_t i = 0; i < list->GetChildCount(); ++i) list->GetChild(i)->UnregisterEvents();
    list->DeleteChildren();
  }
  VoxelProject* project = Project();
  if (m_currentTab != 0)
    RebuildCuts(project);
  else
    RebuildSettings(project);
}

void CutPlaneToolMenuHandler::RebuildCuts(VoxelProject* project) {
  // Set ahead of the early return, so the box is right even without a project.
  SetChecked("show_all_checkbox", ConfigManager::GetBoolVariable("showAllPlanes"));
  ScrollWindow* list = dynamic_cast<ScrollWindow*>(Element("cut_list_container"));
  // The item template is read with the first list (tools are made before the GUI is read).
  if (!m_itemTemplate)
    m_itemTemplate = GUILoader::GetInstance().LoadDOC("CutPlaneItemTemplate.xml");
  if (!project || !list || !m_itemTemplate) return;
  OctreeDriver* octree = project->GetOctree();
  CutPlaneManager* colours = project->GetCutPlaneManager();
  const std::vector<glm::vec4> planes = octree->GetCutPlaneList();
  Core* core = m_tool->GetCore();
  for (size_t i = 0; i < planes.size(); ++i) {
    // An all-zero plane gets no item, but its index still counts: with cuts in slots 0 and 2 the
    // items stand at 0 and 180 pt, with a gap at 90.
    if (planes[i] == glm::vec4(0.0f)) continue;
    const std::string slot = std::to_string(i);
    std::unique_ptr<GUIElement> item = m_itemTemplate->Clone();
    item->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt,
                              float(i) * kCutItemPitch);
    // Looked up before the renaming below, after which "item_root" no longer finds it. The slot in
    // the new name tells the clones apart.
    GUIElement* root = item->FindElement("item_root");
    if (::Button* select = dynamic_cast<::Button*>(root)) select->SetArgument(slot);
    if (Label* label = dynamic_cast<Label*>(item->FindElement("item_name")))
      label->SetText("<b>#" + slot + "</b>");
    if (::Button* remove = dynamic_cast<::Button*>(item->FindElement("delete_item")))
      remove->SetArgument(slot);
    // The factor is 1/255 and brings the manager's 0 to 255 range to 0 to 1: 51 becomes 0.2.
    if (GUIElement* swatch = item->FindElement("item_color"); swatch && colours)
      swatch->GetRenderProxy().SetColor(colours->GetColor(int(i)) * 0.003921569f);
    if (root && int(i) == octree->GetCutplaneIndex()) SetColor(root, "Background");
    if (root) root->SetName("item_root_" + slot);
    if (core && core->GetEventManager())
      item->RegisterEvents(core->GetEventManager(), IsRight() ? 8 : 16);
    // Everything done to the item has to come before this line, since the move leaves `item`
    // empty.
    list->AddChild(std::move(item));
  }
  // Counts empty slots too, because items are placed by slot: three slots give 270 pt, enough to
  // scroll to the last one.
  list->SetInternalLength(float(planes.size()) * kCutItemPitch);
  list->SetIncrement(0.2f);
  list->SetSnapSize(kCutItemPitch);
}

// Fills the settings tab from the stored values. Names ending in R or L belong to one hand; the
// angle offset, the snapping and the orthogonal patches are shared.
void CutPlaneToolMenuHandler::RebuildSettings(VoxelProject* project) {
  const bool right = IsRight();
  SetChecked("slab_clipping_checkbox",
             ConfigManager::GetBoolVariable(right ? "useSlabClippingR" : "useSlabClippingL"));
  if (project) {
    ProjectIO::Project file = project->GetProjectFile();
    if (!file.IsEmpty()) {
      const glm::vec3 voxel = file.GetVoxelSize();
      const float low = std::min({voxel.x, voxel.y, voxel.z});
      const float high = 0.2f * glm::length(file.GetProjectDimensions());
      const char* variable = right ? "slabWidthR" : "slabWidthL";
      // The stored width outlives a project, so it may lie outside the range of the one now open.
      // It is clamped to the same limits as in SetSlabWidth and written back only if that changed
      // it.
      const float stored = ConfigManager::GetFloatVariable(variable);
      const float width = std::min(std::max(stored, low), high);
      if (width != stored) ConfigManager::SetFloatVariable(variable, width);
      if (Slider* slider = dynamic_cast<Slider*>(Element("slab_width_slider"))) {
        // The range goes first, so that the value is set against the limits of the current project
        // and not the previous ones.
        slider->SetRange(low, high);
        slider->SetValue(width);
      }
      SetText("slab_width_value", FormatSlabWidth(width, file.GetVoxelUnit()), true);
    }
  }
  SetChecked("show_patch_checkbox",
             ConfigManager::GetBoolVariable(right ? "showPatchR" : "showPatchL"));
  SetChecked("orthogonal_patch_checkbox",
             project && project->GetOctree()->GetIsOrthogonalPatchesEnabled());
  const float patchSize =
      ConfigManager::GetFloatVariable(right ? "slicePatchSizeR" : "slicePatchSizeL");
  if (Slider* slider = dynamic_cast<Slider*>(Element("patch_size_slider")))
    slider->SetValue(patchSize);
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", double(patchSize));
  SetText("patch_size_value", text, true);
  const float angle = ConfigManager::GetFloatVariable("cutplaneAngleOffset");
  if (Slider* slider = dynamic_cast<Slider*>(Element("cutplane_angle_offset_slider")))
    slider->SetValue(angle);
  // The conversion cuts off decimals, which loses nothing for an offset stored by the event
  // handler, as that one is already rounded.
  SetText("cutplane_angle_offset_value", std::to_string(int(angle)), true);
  const bool snap = ConfigManager::GetBoolVariable("snapToAxis");
  SetChecked("snap_to_axis_checkbox", snap);
  // Here the tool learns the snapping setting, so a rebuild of this tab is more than a redraw:
  // without it a change of the box would be stored but not reach the tool.
  if (CutPlane* logic = Logic()) logic->SetSnapToAxis(snap);
}
