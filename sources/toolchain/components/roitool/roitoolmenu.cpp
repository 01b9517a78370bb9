// The ROI tool's menu: its tabs, the General tab with the region and mask lists, and the
// General tab's actions.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "foundation/roimanager/maskstroke.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/swcmanager/palettecolor.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/maskproofing/maskprooflogger.h"
#include "foundation/voxels/octreedriver.h"
#include "hud/hud.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "toolchain/components/roitool/roitoolcomponents.h"

namespace {

// Used twice: LoadMenu loads this layout, and Element passes the name along with each lookup.
const char* const kLayout = "RoiToolMenu.xml";

// One tab's element names and its two label texts. The button name does double duty: it is the
// element that gets coloured and the action string EventReceiver_OnEvent compares with to switch
// tabs.
struct TabNames {
  const char* button;
  const char* content;
  const char* label;
  const char* text;
  const char* selected;
};
// The position in this table is the tab number held in m_currentTab. RefreshMenu, Update and
// EventReceiver_OnEvent test for literal numbers (1 Surfaces, 2 AutoSeg, 3 Proof), so reordering
// or adding rows means changing those tests and the loops that stop at 4.
const TabNames kTabs[] = {
    {"generalTab", "generalTabContent", "GeneralLabel", "General", "<b>General</b>"},
    {"meshesTab", "meshesTabContent", "MeshesLabel", "Surfaces", "<b>Surfaces</b>"},
    {"segmentationTab", "segmentationTabContent", "SegmentationLabel", "AutoSeg", "<b>AutoSeg</b>"},
    {"2DSegTab", "2DSegTabContent", "2DSegLabel", "Proof", "<b>Proof</b>"},
};
// RefreshMenu takes the first N of these, with N clamped to 1-4, so the clamp and the length of
// this list must change together.
const std::vector<std::string> kChannelLabels = {"Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4"};
// The index of a label is the value stored in the dilateDirLock setting: 0 is YZ-planes and 3 is
// None. Reordering the list would change the meaning of settings already saved.
const std::vector<std::string> kDirectionLabels = {"YZ-planes", "XZ-planes", "XY-planes", "None"};

// The argument as a decimal int the way the menus write it: leading blanks and a sign are
// allowed and text after the number is ignored. False when no number starts there.
bool RoiParseDecimal(const std::string& text, int& value) {
  size_t start = text.find_first_not_of(" \t\n\r\f\v");
  if (start == std::string::npos) return false;
  // std::from_chars accepts a minus sign but no plus sign, so a plus has to be stepped over by
  // hand.
  if (text[start] == '+') ++start;
  // " +12px" gives 12. A number too large for an int also counts as a failure, and on any failure
  // value keeps what it held before.
  return std::from_chars(text.data() + start, text.data() + text.size(), value).ec == std::errc();
}

// The menu's mask colour: palette index ((id - 1) mod 16) + 1, 0 for id 0, in 0-1.
glm::vec4 MenuMaskColour(int id) {
  // Id 16 gives palette index 16 and id 17 wraps round to 1, so ids 16 apart share a colour and
  // index 0 is left to id 0.
  return GetPaletteColorRGBA(id == 0 ? 0 : ((id - 1) % 16) + 1) / 255.0f;
}

void SetIntSetting(const char* name, int value) {
  ConfigManager::SetIntVariable(name, value);
  ConfigManager::SaveConfig();
}

}  // namespace

// m_self is a shared pointer to a plain pointer to this handler. It owns only that small cell, not
// the handler; Ask hands out weak pointers to it so that a late answer can tell whether the
// handler still exists.
RoiToolMenuHandler::RoiToolMenuHandler(Tool* tool)
    : ToolMenuHandler(tool), m_self(std::make_shared<RoiToolMenuHandler*>(this)) {
  GUILoader& loader = GUILoader::GetInstance();
  // Both row templates are loaded once here and cloned for each row by FillRoiList and
  // FillMaskList, which add no rows when their template is null.
  m_roiItemTemplate = loader.LoadDOC("RoiItemTemplate.xml");
  m_maskItemTemplate = loader.LoadDOC("MaskItemTemplate.xml");
}

RoiToolMenuHandler::~RoiToolMenuHandler() {
  // The destructor body runs before members and base are torn down, so from here on the weak
  // pointers held by open prompts no longer lock and their callbacks do nothing.
  m_self.reset();
}

void RoiToolMenuHandler::Reset() {
  if (RoiToolLogic* logic = m_tool->Find<RoiToolLogic>()) logic->Reset();
}

// ---- Element helpers ------------------------------------------------------------------------

GUIElement* RoiToolMenuHandler::Element(const char* name) const {
  return MenuElements::Find(menu, name, kLayout);
}

void RoiToolMenuHandler::SetColour(GUIElement* element, const char* variable) const {
  MenuElements::SetColor(element, GUILoader::GetInstance().GetColorVariable(variable));
}

void RoiToolMenuHandler::SetShown(const char* name, bool shown) const {
  MenuElements::SetVisible(Element(name), shown);
}

void RoiToolMenuHandler::SetEnabled(const char* name, bool enabled) const {
  // A name the layout lacks is skipped here without a message from this method.
  if (GUIElement* element = Element(name)) element->SetEnabled(enabled);
}

void RoiToolMenuHandler::SetChecked(const char* name, bool checked) const {
  // The cast yields null both for a missing element and for one that is not a CheckBox, so either
  // case is a no-op.
  if (auto* box = dynamic_cast<CheckBox*>(Element(name))) box->SetChecked(checked);
}

// Tells the other hand's menu to rebuild in its next Update. The first flag belongs to the menu
// whose Hand() is true, the second to the other. The pair is replaced whole, which also clears
// this menu's own flag, so callers that need a rebuild here as well set m_needsRefresh or call
// RefreshMenu themselves.
void RoiToolMenuHandler::MarkOtherMenuDirty() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) return;
  project->GetROIManager()->SetAreMenusDirty(Hand() ? std::make_pair(false, true)
                                                    : std::make_pair(true, false));
}

// ---- Loading and tabs -----------------------------------------------------------------------

void RoiToolMenuHandler::ResetTabs() {
  // Content is disabled as well as hidden, and the label goes back to its plain text, so that
  // SelectTab can start from a state where no tab is open.
  for (const TabNames& tab : kTabs) {
    SetColour(tab.button, "FaintBackground");
    SetShown(tab.content, false);
    SetEnabled(tab.content, false);
    MenuElements::SetText(Element(tab.label), tab.text);
  }
}

// Resetting everything first leaves exactly one content pane shown and enabled. The index is not
// range-checked and must be 0-3. The lists are not rebuilt here: LoadMenu calls RefreshMenu
// afterwards, and the event path sets m_needsRefresh.
void RoiToolMenuHandler::SelectTab(int tab) {
  ResetTabs();
  SetColour(kTabs[tab].button, "Background");
  SetShown(kTabs[tab].content, true);
  SetEnabled(kTabs[tab].content, true);
  MenuElements::SetText(Element(kTabs[tab].label), kTabs[tab].selected);
  m_currentTab = tab;
}

GUIElement* RoiToolMenuHandler::LoadMenu() {
  if (RoiToolLogic* logic = m_tool->Find<RoiToolLogic>()) logic->UpdateMaskCounting(false, false);
  LoadLayout(kLayout);
  // Everything below looks elements up inside menu, so a layout that did not load ends the method
  // here with null.
  if (!menu) return nullptr;
  // Starting values that are set again on each load, so earlier slider positions do not carry
  // over.
  const std::pair<const char*, float> sliders[] = {{"segmentCountSlider", 100.0f},
                                                   {"segmentCompactnessSlider", 0.1f},
                                                   {"mc_smoothness_slider", 0.0f},
                                                   {"mc_depth_slider", 0.0f}};
  for (const auto& [name, value] : sliders)
    if (auto* slider = dynamic_cast<Slider*>(Element(name))) slider->SetValue(value);
  // The tab has to be chosen before the rebuild, because RefreshMenu decides what to fill from
  // m_currentTab.
  SelectTab(0);
  RefreshMenu();
  return menu;
}

// ---- Per frame ------------------------------------------------------------------------------

void RoiToolMenuHandler::Update(float) {
  // Repainted every frame, so the FaintBackground that ResetTabs gives the closed tabs lasts only
  // until the next Update turns it into Transparent.
  for (int tab = 0; tab < 4; ++tab)
    SetColour(kTabs[tab].button, tab == m_currentTab ? "Background" : "Transparent");
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) {
    // Without a project the menu is rebuilt once, to empty its lists, and not on every frame. The
    // flag is cleared as soon as a project is present, so closing that project triggers one more
    // rebuild.
    if (!m_noProjectHandled) {
      m_meshCountShown = false;
      RefreshMenu();
      m_noProjectHandled = true;
    }
    return;
  }
  m_noProjectHandled = false;
  ROIManager& roi = *project->GetROIManager();
  std::pair<bool, bool> dirty = roi.GetAreMenusDirty();
  const bool locked = roi.GetLocked();
  SetEnabled("launch_countdown_button", locked);
  SetColour("launch_countdown_button", locked ? "Accent" : "InactiveLightGray");
  // A reference into the local copy of the pair, not into the ROI manager. Clearing it has no
  // effect there until SetAreMenusDirty writes the pair back, with the other menu's flag as it was
  // read.
  bool& own = Hand() ? dirty.first : dirty.second;
  if (own) {
    RefreshMenu();
    own = false;
    roi.SetAreMenusDirty(dirty);
  }
  // Action handlers set this flag instead of rebuilding at once. RefreshMenu deletes the list
  // rows, and waiting for the next frame keeps them alive while an action is still being handled.
  if (m_needsRefresh) {
    RefreshMenu();
    m_needsRefresh = false;
  } else {
    ShowMeshCount(*project);
  }
  if (m_currentTab == 3) ShowProofStatistics(*project);
}

// ---- Rebuild --------------------------------------------------------------------------------

void RoiToolMenuHandler::RefreshMenu() {
  ++m_refreshes;
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  ROIManager* roi = project ? project->GetROIManager() : nullptr;
  // The project hands out the renderer as a weak pointer; holding the locked pointer keeps the
  // renderer alive until the rebuild ends. It may be null even when there is a project.
  const std::shared_ptr<DenseVoxelRenderer> renderer = project ? project->GetDVR().lock() : nullptr;
  // A project with 6 channels offers 4 choices, and having no project offers 1, so the label range
  // below never runs past kChannelLabels.
  const int channels = project ? std::clamp(project->GetChannelCount(), 1, 4) : 1;
  if (auto* radio = dynamic_cast<RadioButton*>(Element("mask_dilate_channel_radio_button")))
    radio->SetCheckBoxOptions({channels, 1}, roi ? roi->GetMaskDilateChannel() : 0,
                              std::vector<std::string>(kChannelLabels.begin(),
                                                       kChannelLabels.begin() + channels),
                              glm::vec4(-1.0f));
  if (auto* radio = dynamic_cast<RadioButton*>(Element("mask_dilate_direction_radio_button")))
    radio->SetCheckBoxOptions({4, 1}, ConfigManager::GetIntVariable("dilateDirLock"), kDirectionLabels,
                              glm::vec4(-1.0f));
  // Each rebuild closes the dilate options, whichever tab is open.
  SetShown("dilate_mask_options", false);
  if (auto* scene = dynamic_cast<RoiToolScene*>(m_tool->GetScene())) scene->MarkScreenDirty(true, true);
  Core* core = m_tool->GetCore();
  // Both lists are emptied on every tab, but only RefreshGeneral fills them again. The rows were
  // registered with the event manager when they were made, so they are unregistered before they
  // are destroyed.
  for (const char* name : {"roi_list_container", "mask_list_container"})
    if (GUIElement* list = Element(name)) {
      for (const std::unique_ptr<GUIElement>& child : list->GetChildren()) child->UnregisterEvents();
      list->DeleteChildren();
    }
  const int brush = ConfigManager::GetIntVariable("ROIBrushType");
  // Sphere and cube exclude each other because they share one setting. Flat is a separate switch
  // held by the renderer, so its icon can be lit together with either of them.
  SetColour("sphere_icon", brush == 0 ? "Accent" : "White");
  SetColour("cube_icon", brush == 1 ? "Accent" : "White");
  SetColour("flat_icon", renderer && renderer->GetFlatStroke() ? "Accent" : "White");
  SetShown("supervoxelLoadingIcon", g_supervoxelsRunning);
  SetShown("MC_CheckboxList", project != nullptr);
  SetShown("MC_Segmentation", project != nullptr);
  (void)core;
  // Tabs 0 and 2 both end in the last branch, so the General content is also refreshed while
  // AutoSeg is open.
  if (m_currentTab == 1) {
    RefreshSurfaces(project);
  } else if (m_currentTab == 3) {
    const std::shared_ptr<MaskProofLogger> logger = renderer ? renderer->GetMaskProofLogger() : nullptr;
    SetLoggingButtons(logger && logger->GetIsSessionActive());
  } else {
    RefreshGeneral(project);
  }
}

// Sizes the scroll area to the rows and makes it snap by whole rows: 5 rows give a length of 5 *
// kRowPitch. The row count must match what the caller added, since it is not read from the
// container. A container that is not a ScrollWindow is left alone.
void RoiToolMenuHandler::FinishList(GUIElement* container, size_t rows) const {
  auto* list = dynamic_cast<ScrollWindow*>(container);
  if (!list) return;
  list->SetInternalLength(float(rows) * kRowPitch);
  list->SetIncrement(0.2f);
  list->SetSnapSize(kRowPitch);
}

void RoiToolMenuHandler::FillRoiList(VoxelProject& project) {
  GUIElement* container = Element("roi_list_container");
  ROIManager& roi = *project.GetROIManager();
  QF::EventManager* events = m_tool->GetCore()->GetEventManager();
  const ROIManager::RoiMetaList list = roi.GetRoiList();
  if (!container || !m_roiItemTemplate) return;
  size_t row = 0;
  for (const ROIManager::RoiMeta& meta : list) {
    const std::string id = std::to_string(meta.id);
    std::unique_ptr<GUIElement> item = m_roiItemTemplate->Clone();
    // Rows are placed by hand at multiples of the pitch: the first at 0, the third at 2 *
    // kRowPitch.
    item->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, kRowPitch * float(row++));
    GUIElement* root = item->FindElement("item_root");
    // The id travels as text in the element's argument and comes back in action.argument, where
    // HandleGeneral parses it. The delete button carries its own copy.
    MenuElements::SetArgument(root, id);
    // Id 3 is shown as "#3" and id -2 as "OV#2"; the argument set above keeps the sign.
    MenuElements::SetText(item->FindElement("item_name"),
                          meta.id >= 1 ? "<b>#" + id + "</b>" : "<b>OV#" + std::to_string(-meta.id) + "</b>");
    MenuElements::SetArgument(item->FindElement("delete_item"), id);
    SetColour(root, meta.id == roi.GetSelectedRoiID() ? "Background" : "Transparent");
    // Clones share the template's names, so the root is renamed to keep the rows distinct. This
    // comes after the lookup by the original name.
    if (root) root->SetName("item_root_" + id);
    // Registration has to happen before the move below, which leaves item empty.
    if (events) item->RegisterEvents(events, Hand() ? 8 : 16);
    container->AddChild(std::move(item));
  }
  FinishList(container, list.size());
}

void RoiToolMenuHandler::FillMaskList(VoxelProject& project) {
  GUIElement* container = Element("mask_list_container");
  ROIManager& roi = *project.GetROIManager();
  QF::EventManager* events = m_tool->GetCore()->GetEventManager();
  std::vector<uint16_t> ids = project.GetOctree()->GetMaskedTags();
  const uint16_t current = roi.GetMaskID();
  // The current mask gets a row even when the octree has no voxels tagged with it: tags 1 and 3
  // with current mask 5 list 1, 3, 5. The sort below is needed because the id is appended at the
  // end.
  if (std::find(ids.begin(), ids.end(), current) == ids.end()) ids.push_back(uint16_t(current & 0xFF));
  std::sort(ids.begin(), ids.end());
  if (container && m_maskItemTemplate) {
    size_t row = 0;
    for (uint16_t mask : ids) {
      const std::string id = std::to_string(mask);
      std::unique_ptr<GUIElement> item = m_maskItemTemplate->Clone();
      item->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, kRowPitch * float(row++));
      GUIElement* root = item->FindElement("mask_root");
      MenuElements::SetArgument(root, id);
      MenuElements::SetText(item->FindElement("mask_name"), "<b>#" + id + "</b>");
      MenuElements::SetArgument(item->FindElement("delete_mask"), id);
      MenuElements::SetColor(item->FindElement("mask_color"), MenuMaskColour(mask));
      // Only the current mask's row is coloured; the others keep the template's look.
      if (mask == current) SetColour(root, "Background");
      if (root) root->SetName("mask_root_" + id);
      if (events) item->RegisterEvents(events, Hand() ? 8 : 16);
      container->AddChild(std::move(item));
    }
    FinishList(container, ids.size());
  }
  // RefreshGeneral hides the trim button before it calls this method, so it has to be shown and
  // enabled again here.
  SetShown("mask_list_label", true);
  SetShown("mask_list_background", true);
  SetShown("trim_mask_button", true);
  SetEnabled("trim_mask_button", true);
}

// Brings the General tab in line with the settings, the octree and the selected ROI. The project
// may be null, in which case the check boxes still follow the settings and the last branch below
// turns the reset button off.
void RoiToolMenuHandler::RefreshGeneral(VoxelProject* project) {
  static const std::pair<const char*, const char*> kBoxes[] = {
      {"dimensions_checkbox", "roiShowDimensions"},
      {"mask_blank_checkbox", "maskBlank"},
      {"erase_current_checkbox", "eraseCurrentMask"},
      {"dilate_current_checkbox", "dilateCurrentMask"},
      {"show_thresholded_masks_checkbox", "showThresholdedMasks"}};
  for (const auto& [box, variable] : kBoxes) SetChecked(box, ConfigManager::GetBoolVariable(variable));

  ROIManager* roi = project ? project->GetROIManager() : nullptr;
  const std::shared_ptr<DenseVoxelRenderer> renderer = project ? project->GetDVR().lock() : nullptr;
  const bool octreeMasks = renderer && renderer->UsesMaskOctree();
  const bool locked = roi && roi->GetLocked();
  const bool resizing = roi && roi->GetEnableResizingForMaskOctree();
  // The fixed-resolution controls are offered only when masks live in the octree, the region is
  // locked and resizing is off. Whether the box is checked is worked out separately, from the
  // octree's resolution mode.
  const bool fixedAllowed = octreeMasks && locked && !resizing;
  const bool fixed = project && project->GetOctree()->GetResolutionMode() != 0 && octreeMasks;
  SetEnabled("fixed_res_checkbox", fixedAllowed);
  SetShown("fixed_res_checkbox", fixedAllowed);
  SetChecked("fixed_res_checkbox", fixed);
  SetShown("fix_res_label", fixedAllowed);
  SetEnabled("maxBlockLevelSlider", fixedAllowed);
  SetShown("maxBlockLevelSlider", fixedAllowed);
  if (project) {
    const int height = project->GetProjectFile().GetPyramidHeight();
    // The octree counts levels from 0 and the menu from 1, so fixed level 2 is shown as 3. The
    // set_max_block_level action subtracts the 1 again.
    const int level = project->GetOctree()->GetFixedLevel() + 1;
    if (auto* slider = dynamic_cast<Slider*>(Element("maxBlockLevelSlider"))) {
      // The extra half gives the top level some travel on the slider: a pyramid height of 4 gives
      // a range of 1 to 5.5, and everything from 5 up truncates to level 5.
      slider->SetRange(1.0f, float(height + 1) + 0.5f);
      // The slider is moved only when it lies outside the current level's span. At level 3 a value
      // of 3.4 stays where the user left it, while 4.1 is put back to 3.
      if (!(slider->GetValue() >= float(level) && slider->GetValue() < float(level + 1)))
        slider->SetValue(float(level));
    }
    MenuElements::SetText(Element("maxLevelValue"), std::to_string(level));

    // Saving needs a locked region, no ROI selected (id 0) and resizing off. The lock test comes
    // first, and locked is false when there is no ROI manager, so roi is not dereferenced in that
    // case.
    const bool saveRefused = !locked || roi->GetSelectedRoiID() != 0 || resizing;
    SetEnabled("roi_save_button", !saveRefused);
    SetColour("roi_save_button", saveRefused ? "InactiveLightGray" : "Accent");
    FillRoiList(*project);
  }

  // Hidden first, so that each branch below only has to show what its case needs.
  SetShown("mask_count_text", false);
  SetShown("trim_mask_button", false);
  SetEnabled("trim_mask_button", false);
  const int selected = roi ? roi->GetSelectedRoiID() : 0;
  // Negative ids get the full mask list. A positive id, or a locked region with octree masks, gets
  // only a count of the masks.
  if (project && selected < 0) {
    SetEnabled("roi_reset_button", true);
    SetColour("roi_reset_button", "Accent");
    FillMaskList(*project);
  } else if (project && (selected > 0 || (locked && octreeMasks))) {
    SetEnabled("roi_reset_button", true);
    SetColour("roi_reset_button", "Accent");
    const size_t count = project->GetOctree()->GetMaskedTags().size();
    SetShown("mask_count_text", true);
    MenuElements::SetText(Element("mask_count_text"), "<b>This ROI contains<n>" + std::to_string(count) +
                                                          (count == 1 ? " mask.</b>" : " masks.</b>"));
    SetShown("mask_list_label", false);
    SetShown("mask_list_background", false);
    SetShown("trim_mask_button", !resizing);
    SetEnabled("trim_mask_button", !resizing);
  } else if (project && renderer && renderer->IsMaskDirty()) {
    // No ROI is selected here, but the renderer has unsaved mask edits, so they can be reset.
    // Trimming is offered too, except in edit mode 4.
    SetEnabled("roi_reset_button", true);
    const bool trim = roi->GetMaskEditMode() != 4;
    SetShown("trim_mask_button", trim);
    SetEnabled("trim_mask_button", trim);
  } else {
    SetEnabled("roi_reset_button", false);
    SetColour("roi_reset_button", "InactiveLightGray");
    SetShown("mask_list_label", false);
    SetShown("mask_list_background", false);
  }
}

// ---- Actions --------------------------------------------------------------------------------

void RoiToolMenuHandler::Ask(const char* title, const char* text, const char* word,
                             std::function<void(RoiToolMenuHandler&)> run) {
  // Shows a confirmation prompt and calls run only if the user accepts. Without a menu state
  // machine nothing is asked and run is not called.
  MenuStateMachine* menus = m_tool->GetCore()->GetMenuStateMachine();
  if (!menus) return;
  // The prompt can outlive this handler, so its callback holds a weak pointer. Once the destructor
  // has reset m_self, lock() returns null and the answer is dropped.
  std::weak_ptr<RoiToolMenuHandler*> self = m_self;
  menus->ShowPrompt(text, title, "Cancel", word, "", nullptr,
                    [self, run = std::move(run)] {
                      if (const std::shared_ptr<RoiToolMenuHandler*> alive = self.lock()) run(**alive);
                    },
                    nullptr);
}

// Writes the mask index, then saves blocks until GetNextMaskBlockToSave returns -1. Saving may
// still be in progress when this returns, which is why SelectRoi checks GetIsSavingMaskBlock
// straight afterwards.
void RoiToolMenuHandler::SaveAllMaskBlocks(VoxelProject& project) const {
  OctreeDriver& octree = *project.GetOctree();
  octree.AppendMaskOctreeIndex(true);
  for (int block = octree.GetNextMaskBlockToSave(); block != -1; block = octree.GetNextMaskBlockToSave())
    project.GetROIManager()->SaveMaskBlock(block, true);
}

void RoiToolMenuHandler::RefreshMultivariate(VoxelProject& project) const {
  auto& plots = project.GetMultivariateDataMap();
  // The plot may be absent from the map or stored as null; both cases are skipped.
  const auto it = plots.find(MVD::MaskStatistics);
  if (it != plots.end() && it->second) it->second->Rebuild();
}

void RoiToolMenuHandler::SelectRoi(int id, VoxelProject& project) {
  ROIManager& roi = *project.GetROIManager();
  OctreeDriver& octree = *project.GetOctree();
  // Happens before the same-id test, so choosing the ROI that is already selected still cancels a
  // running dilation.
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = project.GetDVR().lock()) renderer->CancelDilation();
  if (id == roi.GetSelectedRoiID()) return;
  // The blocks must be saved before ClearMaskNodes below. If saving is still under way, the method
  // gives up with the old ROI still selected and its nodes untouched, and the user has to choose
  // again.
  SaveAllMaskBlocks(project);
  if (octree.GetIsSavingMaskBlock()) {
    if (HUD* hud = m_tool->GetCore()->GetHUD())
      hud->ShowMessage("Saving mask blocks, please wait and try again later.", 3000);
    return;
  }
  octree.ClearMaskNodes(false);
  if (id < 0) {
    // Mask ids are capped at 16 for negative ROIs: 40 becomes 16 and 7 stays 7.
    project.SetMaskID(std::min<uint16_t>(roi.GetMaskID(), 16), true);
    roi.SetMaskEditMode(0);
    roi.SetAreMenusDirty({true, true});
  }
  // The bounds sent to the other players and used for the level limit below are read after this
  // call, so they belong to the newly selected ROI.
  roi.SelectRoiByID(id);
  if (MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient())
    client->UpdateROI({roi.GetMin(), roi.GetMax()}, true, id < 0);
  octree.UpdateMaxFixedLevelByRoi(roi.GetMin(), roi.GetMax());
  m_needsRefresh = true;
  MarkOtherMenuDirty();
}

void RoiToolMenuHandler::DeselectRoi(VoxelProject& project) {
  Core* core = m_tool->GetCore();
  OctreeDriver& octree = *project.GetOctree();
  // Tested before anything is changed, so a refusal leaves both the selection and a running
  // dilation as they were.
  if (octree.GetIsSavingMaskBlock()) {
    if (HUD* hud = core->GetHUD()) hud->ShowMessage("Saving mask blocks, please wait and try again later.", 3000);
    return;
  }
  if (const std::shared_ptr<DenseVoxelRenderer> renderer = project.GetDVR().lock()) renderer->CancelDilation();
  // Id 0 stands for no ROI selected.
  project.GetROIManager()->SelectRoiByID(0);
  RefreshMultivariate(project);
  if (MenuStateMachine* menus = core->GetMenuStateMachine()) menus->SetNeedsRefresh(true);
  SaveAllMaskBlocks(project);
  octree.ClearMaskNodes(false);
  m_needsRefresh = true;
  if (QF::EventManager* events = core->GetEventManager()) {
    // Sent through the event manager as an ordinary GUI action with its switch off, so this menu
    // needs no pointer to whatever handles it.
    QF::BasicEvents::GUIAction broadcast;
    broadcast.action = "show_mask_octree";
    broadcast.checked = 0;
    broadcast.value = -999.9f;
    events->Emit(broadcast, 1);
  }
  MarkOtherMenuDirty();
}

// Runs once the user has confirmed the prompt, possibly many frames after the click, so the
// project is looked up afresh and may be gone.
void RoiToolMenuHandler::DeleteRoi(int id) {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  if (!project) return;
  ROIManager& roi = *project->GetROIManager();
  // Read before the erase, so the comparison below does not depend on what EraseROI does to the
  // selection.
  const int selected = roi.GetSelectedRoiID();
  roi.EraseROI(id, false);
  if (selected == id) roi.SelectRoiByID(0);
  RefreshMenu();
  MarkOtherMenuDirty();
  RefreshMultivariate(*project);
}

void RoiToolMenuHandler::DeleteMask(int id) {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  const std::shared_ptr<DenseVoxelRenderer> renderer = project ? project->GetDVR().lock() : nullptr;
  if (!renderer) return;
  renderer->ClearMaskID(uint16_t(id));
  if (MultiplayerClient* client = core->GetMultiplayerClient(); client && client->IsActiveState()) {
    // Nothing but the id and the delete flag.
    MaskStroke stroke;
    // The id fills the low 8 bits and 1024 is bit 10, so the two cannot overlap: id 5 is sent as
    // 1029.
    stroke.flags = uint32_t(id & 0xFF) + 1024u;
    client->UpdateRoiMask(stroke);
  }
  project->CreateHistogram();
  project->CalculateColoc();
  project->GetOctree()->SetCountVolume(true);
}

// Reports a bad argument by action name and returns false with value unchanged, so callers can
// simply stop.
bool RoiToolMenuHandler::ParseId(const QF::BasicEvents::GUIAction& action, int& value) {
  if (RoiParseDecimal(action.argument, value)) return true;
  PrintFunc(1, "The ROI menu's \"%s\" needs a whole number, not \"%s\"; it is ignored.",
            action.action.c_str(), action.argument.c_str());
  return false;
}

// Returns true when the action name belongs to this tab, even if it was ignored for want of a
// project or a valid id, and false only for an unknown name.
bool RoiToolMenuHandler::HandleGeneral(const QF::BasicEvents::GUIAction& action, VoxelProject* project) {
  const std::string& name = action.action;
  ROIManager* roi = project ? project->GetROIManager() : nullptr;
  // Actions whose argument is an id: anything but a decimal number is ignored.
  int id = 0;
  const bool takesId = name == "roi" || name == "mask" || name == "delete_item" || name == "delete_mask";
  // Parsed before any branch runs, so a bad argument such as "abc" cannot pass for id 0.
  if (takesId && !ParseId(action, id)) return true;
  static const std::pair<const char*, const char*> kSwitches[] = {
      {"show_dimensions", "roiShowDimensions"}, {"mask_blank", "maskBlank"},
      {"erase_current", "eraseCurrentMask"},    {"dilate_current", "dilateCurrentMask"},
      {"show_thresholded_masks", "showThresholdedMasks"}};
  // These switches live in the configuration, not in the project, so they also work when no
  // project is open.
  for (const auto& [switchName, variable] : kSwitches)
    if (name == switchName) {
      ConfigManager::SetBoolVariable(variable, action.checked != 0);
      MarkOtherMenuDirty();
      return true;
    }
  if (name == "roi") {
    if (project) SelectRoi(id, *project);
  } else if (name == "save_new_roi") {
    if (!project) return true;
    roi->SaveRoiMeta(false);
    // Scrolls to the end of the list as it stands now; the rows themselves are rebuilt in the next
    // Update.
    if (auto* list = dynamic_cast<ScrollWindow*>(Element("roi_list_container")))
      list->SetScrollOffset(list->GetContentLength());
    m_needsRefresh = true;
    MarkOtherMenuDirty();
  } else if (name == "mask") {
    if (!project) return true;
    // Only the low 8 bits are kept, so 300 would select mask 44.
    project->SetMaskID(uint16_t(id & 0xFF), false);
    m_needsRefresh = true;
    MarkOtherMenuDirty();
  } else if (name == "show_data_size") {
    if (roi) roi->SetShowDataSize(action.checked != 0);
    MarkOtherMenuDirty();
  } else if (name == "deselect_roi") {
    if (project) DeselectRoi(*project);
  } else if (name == "trim_current_mask") {
    Core* core = m_tool->GetCore();
    // Captures the core and not the project, because the current project may have changed by the
    // time the user answers.
    Ask("Trim current mask?", "This cannot be undone.", "Trim", [core](RoiToolMenuHandler&) {
      if (VoxelProject* current = core->GetCurrentProject()) current->GetOctree()->SetCullMask(true);
    });
  } else if (name == "delete_item") {
    // The id is captured by value, since this call has long returned when the prompt is answered.
    // The handler arrives as a parameter, after Ask has checked that it still exists.
    Ask("Delete ROI?", "This cannot be undone.", "Delete", [id](RoiToolMenuHandler& menu) { menu.DeleteRoi(id); });
  } else if (name == "delete_mask") {
    Ask("Delete mask?", "This cannot be undone.", "Delete", [id](RoiToolMenuHandler& menu) { menu.DeleteMask(id); });
  } else if (name == "Brush") {
    // Sphere and Cube are stored in the configuration even without a project. Flat needs the
    // renderer and follows the check state.
    if (action.argument == "Sphere" || action.argument == "Cube")
      SetIntSetting("ROIBrushType", action.argument == "Sphere" ? 0 : 1);
    if (!project) return true;
    if (action.argument == "Flat")
      if (const std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock())
        renderer->SetFlatStroke(action.checked != 0);
    // Marks this menu as well as the other one, so its own rebuild comes through the dirty flag
    // and not through m_needsRefresh.
    roi->SetAreMenusDirty({true, true});
  } else if (name == "fix_res") {
    if (!project || roi->GetEnableResizingForMaskOctree()) return true;
    OctreeDriver& octree = *project->GetOctree();
    octree.SetResolutionMode(action.checked != 0 ? 1 : 0);
    // Switching the mode on applies the current level again at once; switching it off leaves the
    // level alone.
    if (action.checked != 0) octree.UpdateFixedLevel(octree.GetFixedLevel(), true);
    m_needsRefresh = true;
    MarkOtherMenuDirty();
  } else if (name == "set_max_block_level") {
    if (!project || roi->GetEnableResizingForMaskOctree()) return true;
    OctreeDriver& octree = *project->GetOctree();
    // Back from the slider's scale to the octree's: 3.7 truncates to 3 and becomes level 2.
    const int wanted = int(action.value) - 1;
    octree.UpdateFixedLevel(wanted, octree.GetResolutionMode() == 1);
    // The octree may settle on another level than the one asked for. Comparing afterwards detects
    // that, and the rebuild requested below moves the slider back to the level in force.
    if (octree.GetFixedLevel() != wanted)
      if (HUD* hud = m_tool->GetCore()->GetHUD())
        hud->ShowMessage("Higher levels are prohibited due to the ROI's dimensions.", 3000);
    m_needsRefresh = true;
    MarkOtherMenuDirty();
  } else if (name == "select_dilate_channel") {
    int channel = 0;
    if (!project) return true;
    if (!ParseId(action, channel)) return true;
    roi->SetMaskDilateChannel(channel);
    m_needsRefresh = true;
    MarkOtherMenuDirty();
  } else if (name == "select_dilate_direction") {
    int direction = 0;
    if (!ParseId(action, direction)) return true;
    // Stored in the configuration, so unlike the dilate channel it can be chosen without a
    // project.
    SetIntSetting("dilateDirLock", direction);
    m_needsRefresh = true;
    MarkOtherMenuDirty();
  } else {
    return false;
  }
  return true;
}

void RoiToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  // Tab buttons are tested before anything else, so they work from every tab and never reach a
  // tab's own handler.
  for (int tab = 0; tab < 4; ++tab)
    if (action.action == kTabs[tab].button) {
      SelectTab(tab);
      m_needsRefresh = true;
      if (tab == 3) {
        VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
        const std::shared_ptr<DenseVoxelRenderer> renderer = project ? project->GetDVR().lock() : nullptr;
        const std::shared_ptr<MaskProofLogger> logger = renderer ? renderer->GetMaskProofLogger() : nullptr;
        // Sets the logging buttons at once, so they need not wait for the rebuild in the next
        // Update.
        SetLoggingButtons(logger && logger->GetIsSessionActive());
      }
      return;
    }
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  // An action goes only to the open tab's handler, so a name that belongs to General has no effect
  // through HandleGeneral while another tab is open.
  switch (m_currentTab) {
    case 0: HandleGeneral(action, project); break;
    case 1: HandleSurfaces(action, project); break;
    case 2: HandleAutoSeg(action); break;
    case 3: HandleProof(action, project); break;
    default: break;
  }
}
