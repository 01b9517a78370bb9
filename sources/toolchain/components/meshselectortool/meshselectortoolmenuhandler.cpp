/*
 * Fills the mesh selector's menu with one opacity slider per tag plus one for all surfaces, and
 * applies what the user does with them. BuildTagList creates the rows, RefreshTagValues only
 * updates those present, and EventReceiver_OnEvent passes slider, precedence and on/off actions to
 * the MeshManager and then has the MeshSet recompute its opacities. During a drag SetDragFocus
 * strips the menu to the dragged row and FadeViews hides the other views. The two hands' handlers
 * meet in the manager's refresh flags, which one sets and the other's Update consumes, and in one
 * fade record for the whole process.
 */
#include "toolchain/components/meshselectortool/meshselectortoolmenuhandler.h"

#include <array>
#include <charconv>
#include <cstdio>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr int kSelectorViews = 14;

// The views a drag faded, for the whole process: one drag at a time fades them, and the
// handler that faded them is the one that brings them back.
struct SelectorFade {
  bool faded = false;
  // Only compared with `this`, never dereferenced, so it may outlast the handler it names.
  const void* owner = nullptr;
  // Visibility before the fade, indexed by view number; the entry of the owner's own view is not
  // written.
  std::array<bool, kSelectorViews> saved{};
};
SelectorFade& SelectorFadeState() {
  static SelectorFade fade;
  return fade;
}

// Rounds to whole percent: 0.456 becomes 46%.
std::string SelectorPercent(float fraction) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f%%", double(fraction) * 100.0);
  return text;
}

// A null root, a missing element or one that is not a Label is silently ignored, so callers need
// not check the layout.
void SelectorSetLabel(GUIElement* root, const std::string& name, const std::string& text) {
  if (auto* label = dynamic_cast<Label*>(root ? root->FindElement(name) : nullptr))
    label->SetText(text);
}

std::string SelectorLabelText(GUIElement* root, const char* name) {
  auto* label = dynamic_cast<Label*>(root ? root->FindElement(name) : nullptr);
  return label ? label->GetText() : std::string();
}

void SelectorCollapse(GUIElement* element, const char* keep, bool hide, const glm::vec4& colour) {
  if (element) element->SetCollapsed(keep, hide, colour);
}

}  // namespace

bool MeshSelectorToolMenuHandler::IsFaded() { return SelectorFadeState().faded; }

GUIElement* MeshSelectorToolMenuHandler::LoadMenu() {
  // A menu taken down during a drag never sent its final event.
  FadeViews(false);
  // The result is read through the `menu` member, which stays null if the layout could not be
  // loaded.
  LoadLayout("MeshSelectorToolMenu.xml");
  if (!menu) return menu;
  // Option 1 is the highest-opacity rule, matching the event handler, where an index above 0
  // selects it.
  if (auto* options = dynamic_cast<RadioButton*>(menu->FindElement("mesh_opacity_radio_button")))
    options->SetCheckBoxOptions({2, 1}, ConfigManager::GetBoolVariable("useHighestMeshTagOpacity") ? 1 : 0,
                                {"Use Lowest Tag Opacity", "Use Highest Tag Opacity"},
                                GUILoader::GetInstance().GetColorVariable("AccentSolid"));
  if (m_tool->GetCore()->GetCurrentProject()) BuildTagList();
  return menu;
}

void MeshSelectorToolMenuHandler::BuildTagList() {
  auto* list = dynamic_cast<ScrollWindow*>(menu ? menu->FindElement("mesh_tags_scrollwindow") : nullptr);
  if (!list) return;
  // The rows are collected first because RemoveChild changes the very list being walked.
  std::vector<const GUIElement*> old;
  for (const auto& child : list->GetChildren())
    if (child->GetName() == "item_root") old.push_back(child.get());
  for (const GUIElement* item : old) {
    std::unique_ptr<GUIElement> removed = list->RemoveChild(item);
    // Events are unregistered while the removed row still exists; it is destroyed at the end of
    // this pass.
    if (removed) removed->UnregisterEvents();
  }
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  MeshManager* manager = project ? project->GetMeshManager() : nullptr;
  if (!manager) {
    list->SetInternalLength(0.0f);
  } else {
    // The entry for all surfaces is added to a local map, so the manager's own tags stay as they
    // are.
    std::map<std::string, float> entries = manager->GetTagOpacities();
    entries[kAllSurfaces] = manager->GetGlobalOpacity();
    const size_t count = entries.size();
    // Counts tag rows only. The row for all surfaces keeps the template's position, wherever its
    // name sorts, and tags start one step below it. Two tags sit at 1 and 2 steps, and the scroll
    // length is 3 steps.
    size_t k = 1;
    for (const auto& [tag, opacity] : entries) {
      std::unique_ptr<GUIElement> item =
          GUILoader::GetInstance().LoadDOC("MeshSelectorItemTemplate.xml");
      if (!item) break;
      item->SetName("item_root");
      const bool special = tag == kAllSurfaces;
      SelectorSetLabel(item.get(), "tag_number",
                       special ? std::string()
                               : "(" + std::to_string(k) + "/" + std::to_string(count) + ")");
      SelectorSetLabel(item.get(), "tag_name", tag);
      SelectorSetLabel(item.get(), "opacity_value", SelectorPercent(opacity));
      // Renamed only after its text is set, since the line above finds it by the template's name.
      // The tag in the new name lets later updates find this row's label from the menu root.
      if (GUIElement* value = item->FindElement("opacity_value"))
        value->SetName("opacity_value_" + tag);
      if (auto* slider = dynamic_cast<Slider*>(item->FindElement("mesh_tag_opacity_slider"))) {
        slider->SetValue(opacity * 100.0f);
        // The tag comes back as the action's argument and tells the event handler which opacity to
        // change.
        slider->SetArgument(tag);
      }
      if (!special) {
        // The template's panel carries the position; the loaded root has none.
        GUIElement* panel = item->FindElement("item_panel");
        (panel ? panel : item.get())
            ->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, float(k) * kItemStep);
        ++k;
      }
      list->AddChild(std::move(item));
    }
    list->SetIncrement(0.3f);
    list->SetSnapSize(kItemStep);
    list->SetInternalLength(float(count) * kItemStep);
    if (const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr()) set->UpdateOpacities();
  }
  // Registration follows the creation of the rows, so that it covers the new sliders.
  if (QF::EventManager* events = core->GetEventManager())
    menu->RegisterEvents(events, Right() ? 8 : 16);
  if (GUIElement* background = menu->FindElement("mesh_tags_background"))
    background->SetCollapsed("mesh_tags_scrollwindow", false,
                             GUILoader::GetInstance().GetColorVariable("FaintBackground"));
}

// Works on the existing rows and creates none, so a new tag appears only after BuildTagList. A row
// whose tag the manager no longer has shows 0%.
void MeshSelectorToolMenuHandler::RefreshTagValues() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  MeshManager* manager = project ? project->GetMeshManager() : nullptr;
  GUIElement* list = menu ? menu->FindElement("mesh_tags_scrollwindow") : nullptr;
  if (!manager || !list) return;
  std::map<std::string, float> entries = manager->GetTagOpacities();
  entries[kAllSurfaces] = manager->GetGlobalOpacity();
  for (const auto& item : list->GetChildren()) {
    const std::string tag = SelectorLabelText(item.get(), "tag_name");
    const auto found = entries.find(tag);
    const float opacity = found != entries.end() ? found->second : 0.0f;
    if (auto* slider = dynamic_cast<Slider*>(item->FindElement("mesh_tag_opacity_slider")))
      slider->SetValue(opacity * 100.0f);
    SelectorSetLabel(item.get(), "opacity_value_" + tag, SelectorPercent(opacity));
  }
  if (const std::shared_ptr<MeshSet> set = project->GetMeshSetPtr()) set->UpdateOpacities();
}

void MeshSelectorToolMenuHandler::FadeViews(bool dragging) {
  SelectorFade& fade = SelectorFadeState();
  VirtualDisplay* display = m_tool->GetCore()->GetVirtualDisplay();
  if (!display) return;
  const int own = Right() ? 4 : 5;
  // A drag reports many times, but only its first call saves the visibilities. Saving again would
  // record the views as hidden and they would not come back.
  if (dragging && !fade.faded) {
    for (int view = 0; view < kSelectorViews; ++view) {
      if (view == own) continue;
      fade.saved[size_t(view)] = display->IsViewVisible(view);
      display->SetViewVisible(view, false);
    }
    fade.faded = true;
    // Only the handler stored here can undo the fade; a call from the other hand's handler leaves
    // it alone.
    fade.owner = this;
  } else if (!dragging && fade.faded && fade.owner == this) {
    for (int view = 0; view < kSelectorViews; ++view)
      if (view != own) display->SetViewVisible(view, fade.saved[size_t(view)]);
    fade.faded = false;
    fade.owner = nullptr;
  }
}

// Called for each slider event. While dragging, the nested panels of the hand's menu and of this
// layout are collapsed level by level to the branch holding the tag list, and other rows are
// hidden; the final call with `dragging` false reverses each step.
void MeshSelectorToolMenuHandler::SetDragFocus(const std::string& tag, bool dragging) {
  const GUILoader& loader = GUILoader::GetInstance();
  const glm::vec4 clear(0.0f);
  if (MenuStateMachine* menus = m_tool->GetCore()->GetMenuStateMachine()) {
    GUIElement* panel = menus->GetToolMenu(Right());
    GUIElement* background = panel ? panel->FindElement("Background") : nullptr;
    const char* content = Right() ? "ContentRight" : "ContentLeft";
    SelectorCollapse(panel, "Background", dragging, clear);
    SelectorCollapse(background, content, dragging, loader.GetColorVariable("Background"));
    SelectorCollapse(background ? background->FindElement(content) : nullptr,
                     Right() ? "UserContentRight" : "UserContentLeft", dragging, clear);
  }
  if (menu) {
    SelectorCollapse(menu->FindElement("mesh_selector_background"), "mesh_tags_background",
                     dragging, clear);
    SelectorCollapse(menu->FindElement("mesh_tags_background"), "mesh_tags_scrollwindow", dragging,
                     loader.GetColorVariable("FaintBackground"));
    if (GUIElement* list = menu->FindElement("mesh_tags_scrollwindow"))
      for (const auto& item : list->GetChildren())
        item->m_visible = !dragging || SelectorLabelText(item.get(), "tag_name") == tag;
  }
  FadeViews(dragging);
}

void MeshSelectorToolMenuHandler::NotifyOtherHand() {
  VoxelProject* project = m_tool->GetCore()->GetCurrentProject();
  // The right hand sets 256, which lies in the high byte that the left handler watches; the left
  // hand sets 1 in the low byte for the right. See the masks in Update.
  if (MeshManager* manager = project ? project->GetMeshManager() : nullptr)
    manager->SetMenuRefreshFlags(Right() ? 256 : 1);
}

void MeshSelectorToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  Core* core = m_tool->GetCore();
  VoxelProject* project = core->GetCurrentProject();
  MeshManager* manager = project ? project->GetMeshManager() : nullptr;
  const std::shared_ptr<MeshSet> set = project ? project->GetMeshSetPtr() : nullptr;
  if (action.action == "mesh_tag_opacity") {
    if (!manager) return;
    const std::string& tag = action.argument;
    const bool dragging = action.inProgress;
    SetDragFocus(tag, dragging);
    // Sliders work from 0 to 100 and the manager from 0 to 1, so 35 is stored as 0.35 and shown as
    // 35%.
    SelectorSetLabel(menu, "opacity_value_" + tag, SelectorPercent(action.value * 0.01f));
    if (tag == kAllSurfaces)
      manager->SetGlobalOpacity(action.value * 0.01f);
    else
      manager->SetTagOpacity(tag, action.value * 0.01f, !dragging);
    if (set) set->UpdateOpacities();
    // Meshes follow the slider live, but the other menu and the key frame are updated only by the
    // final event, not by every step of the drag.
    if (!dragging) {
      NotifyOtherHand();
      UpdateWorldStateKeyFrame();
    }
  } else if (action.action == "opacity_precedence") {
    int index = 0;
    const char* first = action.argument.data();
    const char* last = first + action.argument.size();
    const auto [end, error] = std::from_chars(first, last, index);
    // The whole argument must be a number: an empty one, "1x" or a value too large for int is
    // rejected and changes nothing.
    if (first == last || error != std::errc() || end != last) {
      PrintFunc(1, "Mesh selector: the opacity rule \"%s\" is not one of the list; ignored.",
                action.argument.c_str());
      return;
    }
    const bool highest = index > 0;
    // Stored before the opacities are recomputed, so code that reads the setting during that step
    // sees the new rule.
    ConfigManager::SetBoolVariable("useHighestMeshTagOpacity", highest);
    if (MultiplayerClient* client = core->GetMultiplayerClient())
      client->UpdateUseHighestTagOpacity(highest);
    if (set) set->UpdateOpacities();
    NotifyOtherHand();
  } else if (action.action == "wrist_selection_action") {
    BuildTagList();
  } else if (action.action == "opacities") {
    if (!manager) return;
    // Only the exact text "0" hides all surfaces; any other argument makes them fully opaque.
    const float x = action.argument == "0" ? 0.0f : 1.0f;
    manager->SetGlobalOpacity(x);
    for (const auto& [tag, opacity] : manager->GetTagOpacities()) manager->SetTagOpacity(tag, x, true);
    if (set) set->UpdateOpacities();
    RefreshTagValues();
    UpdateWorldStateKeyFrame();
  }
}

void MeshSelectorToolMenuHandler::Update(float) {
  Core* core = m_tool->GetCore();
  // A drag whose menu was taken down never ends by itself.
  if (SelectorFadeState().faded && SelectorFadeState().owner == this) {
    MenuStateMachine* menus = core->GetMenuStateMachine();
    // Covers a menu that is gone or is no longer the one shown on this hand.
    if (!menu || !menus || menus->GetHandToolMenu(Right()) != menu) FadeViews(false);
  }
  VoxelProject* project = core->GetCurrentProject();
  if (MeshManager* manager = project ? project->GetMeshManager() : nullptr) {
    m_builtWithoutProject = false;
    const uint16_t flags = manager->GetMenuRefreshFlags();
    // The right hand owns the low byte and the left hand the high byte. Each clears only its own:
    // with 0x0101 the right handler refreshes and writes back 0x0100, leaving the left hand's
    // request pending.
    const uint16_t mine = Right() ? 0x00FF : 0xFF00;
    if (flags & mine) {
      RefreshTagValues();
      manager->SetMenuRefreshFlags(uint16_t(flags & ~mine));
    }
  } else if (!m_builtWithoutProject) {
    // Without a manager this empties the list. The flag limits it to one run rather than one per
    // frame, and is reset once a manager is there again.
    BuildTagList();
    m_builtWithoutProject = true;
  }
}
