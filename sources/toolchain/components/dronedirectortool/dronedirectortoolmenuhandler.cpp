/*
 * Fills the drone director's menu from the stored settings, the studio camera and the
 * teleprompter, and carries the user's actions back to them. LoadMenu sets the initial values,
 * EventReceiver_OnEvent applies each action, and Update mirrors state that may change elsewhere,
 * such as through the tool's trigger or radial menu. The script list is costlier, so it is rebuilt
 * in Update only when a flag asks for it. The camera carries a pair of dirty flags, one per hand,
 * through which a change made in one place refreshes the other menus.
 */
#include "toolchain/components/dronedirectortool/dronedirectortoolmenuhandler.h"

#include <algorithm>
#include <cstdio>

#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "presentations/teleprompter.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"

namespace {

// The text engine's style of the value read-outs, and of the script buttons' names.
constexpr int32_t kDroneReadOutStyle = 4;
constexpr int32_t kDroneScriptStyle = 1;
// Distance between the tops of neighbouring script buttons, in points.
constexpr float kDroneScriptPitch = 85.0f;

// Turns a fraction into a whole percentage: 0.25 becomes "25%".
std::string DronePercent(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.0f%%", double(value) * 100.0);
  return text;
}

std::string DroneTwoDecimals(float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", double(value));
  return text;
}

}  // namespace

// Takes over the script the teleprompter already has, so the list can highlight it from the start.
// The button template is loaded once here and cloned for each script.
DroneDirectorToolMenuHandler::DroneDirectorToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {
  if (const Teleprompter* teleprompter = Prompter())
    m_selectedScript = teleprompter->GetCurrentScriptName();
  m_scriptTemplate = GUILoader::GetInstance().LoadDOC("ScriptToolButtonTemplate.xml");
}

DroneDirectorToolMenuHandler::~DroneDirectorToolMenuHandler() = default;

bool DroneDirectorToolMenuHandler::IsRight() const {
  return m_tool && m_tool->GetIsPrimary();
}

DroneCamera* DroneDirectorToolMenuHandler::Drone() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetDroneCamera() : nullptr;
}

Teleprompter* DroneDirectorToolMenuHandler::Prompter() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetTeleprompter() : nullptr;
}

// Gives null before the menu is loaded or when the layout lacks the name. The setters below cast
// the result and do nothing on null or on an element of another type, so callers need no checks.
GUIElement* DroneDirectorToolMenuHandler::Element(const char* name) const {
  return menu ? menu->FindElement(name) : nullptr;
}

void DroneDirectorToolMenuHandler::SetValueText(const char* name, const std::string& text) const {
  if (Label* label = dynamic_cast<Label*>(Element(name)))
    label->SetTextAndStyle(text, kDroneReadOutStyle);
}

void DroneDirectorToolMenuHandler::SetPlainText(const char* name, const std::string& text) const {
  if (Label* label = dynamic_cast<Label*>(Element(name))) label->SetText(text);
}

void DroneDirectorToolMenuHandler::SetChecked(const char* name, bool checked) const {
  if (CheckBox* box = dynamic_cast<CheckBox*>(Element(name))) box->SetChecked(checked);
}

void DroneDirectorToolMenuHandler::SetSlider(const char* name, float value) const {
  if (Slider* slider = dynamic_cast<Slider*>(Element(name))) slider->SetValue(value);
}

void DroneDirectorToolMenuHandler::ShowFocus() const {
  const DroneCamera* drone = Drone();
  SetPlainText("label_focus_name", drone && drone->GetFocusMode() != 0 ? "Data" : "User");
}

GUIElement* DroneDirectorToolMenuHandler::LoadMenu() {
  LoadLayout("DroneDirectorToolMenu.xml");
  if (!menu) return nullptr;
  ShowFocus();
  const float speed = ConfigManager::GetFloatVariable("scrollSpeed");
  SetValueText("scrollSpeedValue", DronePercent(speed));
  SetSlider("scrollSpeedSlider", speed);
  const float mirror = ConfigManager::GetFloatVariable("mirrorSize");
  SetValueText("mirrorSizeValue", DroneTwoDecimals(mirror));
  SetSlider("mirrorSizeSlider", mirror);
  Teleprompter* teleprompter = Prompter();
  SetChecked("check_enable_teleprompter", teleprompter && teleprompter->IsVisible());
  // A stored size outside the six names is shown as the nearest end.
  const int size = std::clamp(ConfigManager::GetIntVariable("teleprompterFontSize"), 0, 5);
  SetPlainText("label_font_name", kFontSizeNames[size]);
  const bool single = ConfigManager::GetBoolVariable("SingleScript");
  SetChecked("toggle_single_script", single);
  // The stored setting wins over the teleprompter's current mode, which is set only when it
  // differs.
  if (teleprompter && teleprompter->GetFullScript() != single) teleprompter->SetFullScript(single);
  // The list is left to the next Update, which rebuilds it for the new layout.
  m_scriptsDirty = true;
  return menu;
}

// The index is clamped after the step, so stepping beyond either end keeps the end: 5 + 1 stays 5.
// The setting is stored before the reload so that it is already in place when the script is loaded
// again.
void DroneDirectorToolMenuHandler::StepFontSize(int step) const {
  const int size =
      std::clamp(ConfigManager::GetIntVariable("teleprompterFontSize") + step, 0, 5);
  ConfigManager::SetIntVariable("teleprompterFontSize", size);
  SetPlainText("label_font_name", kFontSizeNames[size]);
  if (Teleprompter* teleprompter = Prompter()) teleprompter->ReloadCurrentScript();
}

void DroneDirectorToolMenuHandler::EventReceiver_OnEvent(
    const QF::BasicEvents::GUIAction& action) {
  const std::string& name = action.action;
  const bool checked = action.checked != 0;
  DroneCamera* drone = Drone();
  Teleprompter* teleprompter = Prompter();
  if (name == "swap_focus_mode") {
    if (!drone) return;
    drone->SetFocusMode(drone->GetFocusMode() == 0 ? 1 : 0);
    ShowFocus();
    std::pair<bool, bool> dirty = drone->GetAreMenusDirty();
    (IsRight() ? dirty.second : dirty.first) = true;
    drone->SetAreMenusDirty(dirty);
  } else if (name == "selected_script") {
    if (teleprompter) teleprompter->SelectScript(action.argument);
    m_selectedScript = action.argument;
    // The rebuild deletes the list's buttons, so it waits for Update instead of running while a
    // button's own action is being handled.
    m_scriptsDirty = true;
  } else if (name == "scrollSpeed") {
    SetValueText("scrollSpeedValue", DronePercent(action.value));
    SetSlider("scrollSpeedSlider", action.value);
    ConfigManager::SetFloatVariable("scrollSpeed", action.value);
    if (teleprompter) teleprompter->SetScrollSpeed(action.value);
  } else if (name == "toggleTeleprompter") {
    SetChecked("check_enable_teleprompter", checked);
    if (teleprompter) teleprompter->SetVisible(checked);
  } else if (name == "font_bigger") {
    // A lower index goes with the bigger font, hence the negative step.
    StepFontSize(-1);
  } else if (name == "font_smaller") {
    StepFontSize(1);
  } else if (name == "singleScript") {
    // The setting is written only when a teleprompter exists and its mode really changes.
    if (teleprompter && checked != teleprompter->GetFullScript()) {
      teleprompter->SetFullScript(checked);
      ConfigManager::SetBoolVariable("SingleScript", checked);
    }
  } else if (name == "droneToggle") {
    // The check box is not touched here, as Update sets it from the camera's state.
    if (drone) drone->SetDroneEnabled(!drone->GetIsDroneEnabled());
  } else if (name == "mirrorsize") {
    SetValueText("mirrorSizeValue", DroneTwoDecimals(action.value));
    SetSlider("mirrorSizeSlider", action.value);
    ConfigManager::SetFloatVariable("mirrorSize", action.value);
  }
}

void DroneDirectorToolMenuHandler::Update(float) {
  DroneCamera* drone = Drone();
  if (drone) {
    std::pair<bool, bool> dirty = drone->GetAreMenusDirty();
    // A reference into the local copy of the pair: clearing it changes nothing in the camera until
    // the pair is written back below, with the other hand's flag unchanged.
    bool& mine = IsRight() ? dirty.first : dirty.second;
    if (mine) {
      ShowFocus();
      mine = false;
      m_scriptsDirty = true;
    }
    drone->SetAreMenusDirty(dirty);
  }
  if (m_scriptsDirty) {
    RebuildScriptList();
    m_scriptsDirty = false;
  }
  const Teleprompter* teleprompter = Prompter();
  // Both boxes are set every frame, so they follow changes made by the trigger or the radial menu.
  // A missing teleprompter or camera shows as unchecked.
  SetChecked("check_enable_teleprompter", teleprompter && teleprompter->IsVisible());
  SetChecked("toggle_drone_camera", drone && drone->GetIsDroneEnabled());
}

void DroneDirectorToolMenuHandler::RebuildScriptList() {
  ScrollWindow* list = dynamic_cast<ScrollWindow*>(Element("scripts_scrollwindow"));
  if (!list) return;
  // Events are unregistered while the old children still exist and registered again at the end,
  // when the new ones are in place.
  list->UnregisterEvents();
  list->DeleteChildren();
  const Teleprompter* teleprompter = Prompter();
  const std::vector<std::string> names =
      teleprompter ? teleprompter->GetScriptNames() : std::vector<std::string>();
  if (GUIElement* empty = Element("default_text")) empty->m_visible = names.empty();
  float y = 0.0f;
  if (m_scriptTemplate) {
    const glm::vec4 selectedColour = GUILoader::GetInstance().GetColorVariable("Background");
    for (const std::string& script : names) {
      // With nothing selected yet, the last script is highlighted. This sets only the menu's own
      // selection; the teleprompter is not told.
      if (m_selectedScript.empty()) m_selectedScript = names.back();
      std::unique_ptr<GUIElement> item = m_scriptTemplate->Clone();
      // Each clone is placed by its top edge, so three scripts sit at 0, 85 and 170.
      item->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, y);
      ::Button* button = dynamic_cast<::Button*>(item->FindElement("Button"));
      if (button) {
        button->SetAction("selected_script");
        // The script's name travels as the action's argument and comes back in
        // EventReceiver_OnEvent as the selection.
        button->SetArgument(script);
        if (script == m_selectedScript) button->GetRenderProxy().SetColor(selectedColour);
      }
      if (Label* label = dynamic_cast<Label*>(item->FindElement("ButtonLabel")))
        label->SetTextAndStyle(script, kDroneScriptStyle);
      // The list takes ownership of the item, so the button and label must be set up before this
      // move.
      list->AddChild(std::move(item));
      y += kDroneScriptPitch;
    }
  }
  // After the loop y is one pitch past the last top: three scripts give 255 - 30 = 225. An empty
  // list would give -30 and is held at 0.
  list->SetInternalLength(std::max(y - 30.0f, 0.0f));
  list->SetSnapSize(75.0f);
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  if (core && core->GetEventManager())
    list->RegisterEvents(core->GetEventManager(), IsRight() ? 8 : 16);
}
