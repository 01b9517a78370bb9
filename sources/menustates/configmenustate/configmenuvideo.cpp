// The Video tab of the configuration menu: capture mode, resolution, frame rate, bit rate,
// camera smoothing and quality; changes are refused while a capture runs.
#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "configsettings/configmanager.h"
#include "core.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate/configmenustate.h"
#include "printfunc.h"

namespace {

// The seven variables of the tab, in reset order ("useMSAA", "captureResolution" and
// "stereoResolution" keep their values).
constexpr const char* kConfigVideoResets[] = {
    "captureBitRateMbps", "cameraSmoothing",    "useHighDataQuality",    "renderScaleBar",
    "captureFrameRate",   "videoCaptureMode",   "videoCaptureResolution"};

constexpr std::array<ConfigMenuState::Binding, 3> kConfigVideoChecks = {{
    {"check_dataQuality", "useHighDataQuality"},
    {"check_msaa", "useMSAA"},
    {"scaleBar", "renderScaleBar"},
}};

std::string ConfigBitRateText(float megabits) {
  return ConfigMenuState::FormatFloat1(megabits) + " Mbps";
}

// The position of `value` in `table`, or the table's size when it is not there.
template <typename Table, typename Value>
int ConfigVideoIndexOf(const Table& table, const Value& value) {
  return int(std::find(table.begin(), table.end(), value) - table.begin());
}

// The index of the first preset of that height; 0 when none has it.
int ConfigPresetIndex(const std::vector<ConfigMenuTables::ResolutionPreset>& presets, int height) {
  for (size_t i = 0; i < presets.size(); ++i)
    if (presets[i].height == height) return int(i);
  return 0;
}

bool ConfigIsCapturing(const ConfigMenuState& menu) {
  const Core* core = menu.GetCore();
  const KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
  return keyFrames && keyFrames->GetIsCapturing();
}

// Mode steps: +1 or -1 through the capture modes, a stored text outside the table counting
// as position 3.
void ConfigStepCaptureMode(ConfigMenuState& menu, int step) {
  const auto& modes = ConfigMenuTables::kCaptureModes;
  const int count = int(modes.size());
  const int i = ConfigVideoIndexOf(modes, ConfigManager::GetStringVariable("videoCaptureMode"));
  ConfigManager::SetStringVariable("videoCaptureMode", modes[size_t((i + count + step) % count)]);
  menu.RefreshCaptureLabels();
  ConfigManager::SetIntVariable("videoCaptureResolution",
                                menu.GetResolutionPresets().front().height);
  // The first refresh showed the stored resolution where the new list holds it too; the
  // label follows the resolution just stored.
  menu.RefreshCaptureLabels();
}

void ConfigStepResolution(ConfigMenuState& menu, int step) {
  const auto& presets = menu.GetResolutionPresets();
  const int count = int(presets.size());
  const int i =
      ConfigPresetIndex(presets, ConfigManager::GetIntVariable("videoCaptureResolution"));
  ConfigManager::SetIntVariable("videoCaptureResolution",
                                presets[size_t((i + count + step) % count)].height);
  menu.RefreshCaptureLabels();
}

// A frame rate outside the table counts as position 4 (one past the end).
void ConfigStepFrameRate(ConfigMenuState& menu, int step) {
  const auto& rates = ConfigMenuTables::kCaptureFrameRates;
  const int count = int(rates.size());
  const int i = ConfigVideoIndexOf(rates, ConfigManager::GetIntVariable("captureFrameRate"));
  const int rate = rates[size_t((i + count + step) % count)];
  MenuElements::SetText(menu.Find("label_current_framerate"), ConfigMenuState::FormatInt(rate));
  ConfigManager::SetIntVariable("captureFrameRate", rate);
}

// The buttons' argument is a decimal height; anything else is refused with a warning, so a
// stray layout argument neither throws out of the GUI dispatch nor stores a guess.
void ConfigStoreResolutionArgument(ConfigMenuState& menu, const ConfigMenuState::GUIAction& action,
                                   const char* variable) {
  if (ConfigIsCapturing(menu)) return;
  const std::string& text = action.argument;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    PrintFunc(1, "%s: ignoring the argument \"%s\", not a decimal number",
              action.action.c_str(), text.c_str());
    return;
  }
  ConfigManager::SetIntVariable(variable, value);
  menu.RefreshCaptureLabels();
}

}  // namespace

void ConfigMenuState::BuildVideoTab() {
  const float bitRate = ConfigManager::GetFloatVariable("captureBitRateMbps");
  ShowSlider("BitRateSlider", "capture_bitRate_value", bitRate, ConfigBitRateText(bitRate));
  const float smoothing = ConfigManager::GetFloatVariable("cameraSmoothing");
  ShowSlider("CameraSmoothingSlider", "camera_smoothing_value", smoothing,
             FormatFloat1(smoothing));
  ShowCheckBoxes(kConfigVideoChecks);
  RefreshCaptureLabels();
}

void ConfigMenuState::RefreshCaptureLabels() {
  const std::string mode = ConfigManager::GetStringVariable("videoCaptureMode");
  m_resolutionPresets = ConfigMenuTables::PresetsForMode(mode);
  MenuElements::SetText(Find("label_current_capture_mode"), mode);
  const int height = ConfigManager::GetIntVariable("videoCaptureResolution");
  MenuElements::SetText(Find("label_current_resolution"),
                        m_resolutionPresets[size_t(ConfigPresetIndex(m_resolutionPresets, height))]
                            .label);
  // A stored rate outside the table shows as its own number.
  MenuElements::SetText(Find("label_current_framerate"),
                        FormatInt(ConfigManager::GetIntVariable("captureFrameRate")));
}

void ConfigMenuState::OnStereoResolution(const GUIAction& action) {
  ConfigStoreResolutionArgument(*this, action, "stereoResolution");
}

void ConfigMenuState::OnCaptureResolution(const GUIAction& action) {
  ConfigStoreResolutionArgument(*this, action, "captureResolution");
}

void ConfigMenuState::OnCaptureBitRate(const GUIAction& action) {
  if (ConfigIsCapturing(*this)) {
    SetSliderValue("BitRateSlider", ConfigManager::GetFloatVariable("captureBitRateMbps"));
    return;
  }
  ApplySlider(action, "captureBitRateMbps", "BitRateSlider", "capture_bitRate_value",
              ConfigBitRateText(action.value));
}

void ConfigMenuState::OnCaptureCameraSmoothing(const GUIAction& action) {
  ApplySlider(action, "cameraSmoothing", "CameraSmoothingSlider", "camera_smoothing_value",
              FormatFloat1(action.value));
}

void ConfigMenuState::OnCaptureDataQuality(const GUIAction& action) {
  if (ConfigIsCapturing(*this)) {
    SetChecked("check_dataQuality", !action.checked);
    return;
  }
  StoreChecked("useHighDataQuality", action);
}

void ConfigMenuState::OnIncreaseCaptureResolution(const GUIAction&) {
  if (!ConfigIsCapturing(*this)) ConfigStepResolution(*this, 1);
}

void ConfigMenuState::OnDecreaseCaptureResolution(const GUIAction&) {
  if (!ConfigIsCapturing(*this)) ConfigStepResolution(*this, -1);
}

void ConfigMenuState::OnIncreaseCaptureMode(const GUIAction&) {
  if (!ConfigIsCapturing(*this)) ConfigStepCaptureMode(*this, 1);
}

void ConfigMenuState::OnDecreaseCaptureMode(const GUIAction&) {
  if (!ConfigIsCapturing(*this)) ConfigStepCaptureMode(*this, -1);
}

void ConfigMenuState::OnIncreaseFrameRate(const GUIAction&) {
  if (!ConfigIsCapturing(*this)) ConfigStepFrameRate(*this, 1);
}

void ConfigMenuState::OnDecreaseFrameRate(const GUIAction&) {
  if (!ConfigIsCapturing(*this)) ConfigStepFrameRate(*this, -1);
}

void ConfigMenuState::OnVideoResetDefaults(const GUIAction&) {
  ShowResetPrompt("Video", &ConfigMenuState::ResetVideoSettings);
}

void ConfigMenuState::ResetVideoSettings() {
  for (const char* variable : kConfigVideoResets) ConfigManager::ResetVariable(variable);
  FinishReset("Video");
}
