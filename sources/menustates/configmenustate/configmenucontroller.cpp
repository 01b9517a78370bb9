// The Controller tab of the configuration menu: pose smoothing, the wrist-menu hand, button
// labels, per controller, swipe-to-rotate, teleport, free fly and the radial menu's touchpad
// mode, and whether the headset button starts the desktop headset.
#include <array>

#include "configsettings/configmanager.h"
#include "menustates/configmenustate/configmenustate.h"

namespace {
// Each pair joins a check box's element id to the bool variable it shows. Clicks arrive under
// action names without the "check_" prefix, through kConfigMenuControllerRows, so a new option
// needs an entry here, one in the reset list and a row in that table.
constexpr std::array<ConfigMenuState::Binding, 10> kConfigControllerChecks = {{
    {"check_showButtonLabels", "showButtonLabels"},
    {"check_primarySwipeToRotate", "primarySwipeToRotate"},
    {"check_secondarySwipeToRotate", "secondarySwipeToRotate"},
    {"check_primaryTeleport", "primaryTeleport"},
    {"check_secondaryTeleport", "secondaryTeleport"},
    {"check_primaryFreeFly", "primaryFreeFly"},
    {"check_secondaryFreeFly", "secondaryFreeFly"},
    {"check_primaryRadialMenuTouchpadMode", "primaryRadialMenuTouchpadMode"},
    {"check_secondaryRadialMenuTouchpadMode", "secondaryRadialMenuTouchpadMode"},
    {"check_desktopHeadset", "desktopHeadset"},
}};

// The 12 variables of the tab, in reset order.
constexpr std::array<const char*, 12> kConfigControllerResets = {"controllerSmoothing",
                                                                 "isPrimaryWristHand",
                                                                 "showButtonLabels",
                                                                 "primarySwipeToRotate",
                                                                 "secondarySwipeToRotate",
                                                                 "primaryTeleport",
                                                                 "secondaryTeleport",
                                                                 "primaryFreeFly",
                                                                 "secondaryFreeFly",
                                                                 "primaryRadialMenuTouchpadMode",
                                                                 "secondaryRadialMenuTouchpadMode",
                                                                 "desktopHeadset"};

// True means the left hand. BuildControllerTab and OnSwitchHand both take the label from here, so
// the two cannot disagree on the wording.
const char* ConfigHandText(bool primaryIsLeft) {
  return primaryIsLeft ? "Left" : "Right";
}
}  // namespace

// Only reads settings. The ten pairs above plus controllerSmoothing and isPrimaryWristHand, which
// have widgets of their own, make up the 12 variables of the reset list.
void ConfigMenuState::BuildControllerTab() {
  const float smoothing = ConfigManager::GetFloatVariable("controllerSmoothing");
  ShowSlider("controllerSmoothingSlider", "controllerSmoothingValue", smoothing,
             FormatFloat1(smoothing));
  MenuElements::SetText(Find("option_label_hand"),
                        ConfigHandText(ConfigManager::GetBoolVariable("isPrimaryWristHand")));
  ShowCheckBoxes(kConfigControllerChecks);
}

// The label text is formatted from the incoming action.value, not from the stored setting. The
// result of ApplySlider is ignored because nothing else depends on this value.
void ConfigMenuState::OnControllerSmoothing(const GUIAction& action) {
  ApplySlider(action, "controllerSmoothing", "controllerSmoothingSlider",
              "controllerSmoothingValue", FormatFloat1(action.value));
}

// The action carries no hand: the new value is the negated stored one, so two presses bring back
// the first hand.
void ConfigMenuState::OnSwitchHand(const GUIAction&) {
  ConfigManager::SetBoolVariable("isPrimaryWristHand",
                                 !ConfigManager::GetBoolVariable("isPrimaryWristHand"));
  // The label follows the stored value, so it always agrees with config.xml.
  MenuElements::SetText(Find("option_label_hand"),
                        ConfigHandText(ConfigManager::GetBoolVariable("isPrimaryWristHand")));
}

// Resets nothing itself; it hands the prompt the method that does.
void ConfigMenuState::OnControllerResetDefaults(const GUIAction&) {
  ShowResetPrompt("Controller", &ConfigMenuState::ResetControllerSettings);
}

// FinishReset comes after the loop, once the whole list is back at its defaults.
void ConfigMenuState::ResetControllerSettings() {
  for (const char* variable : kConfigControllerResets) ConfigManager::ResetVariable(variable);
  FinishReset("Controller");
}
