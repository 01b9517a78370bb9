// The fixed lists of the configuration menu: capture modes, frame rates, resolution presets
// per capture mode, skybox names, mask display modes, tab buttons and the weights of the
// microphone level bars. Built at load, never changed. Thread safety: read-only.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ConfigMenuTables {

struct ResolutionPreset {
  std::string label;
  int width = 0;
  int height = 0;
  bool operator==(const ResolutionPreset&) const = default;
};

// "videoCaptureMode" steps through these, with wrap-around.
inline const std::array<std::string, 3> kCaptureModes = {"Normal", "Stereo for PC",
                                                         "Stereo for Phone"};
// "captureFrameRate" steps through these, with wrap-around.
inline constexpr std::array<int, 4> kCaptureFrameRates = {24, 30, 45, 60};

inline const std::vector<ResolutionPreset> kWidePresets = {{"1280 x 720", 1280, 720},
                                                           {"1920 x 1080", 1920, 1080},
                                                           {"2560 x 1440", 2560, 1440},
                                                           {"3840 x 2160", 3840, 2160}};
inline const std::vector<ResolutionPreset> kSquarePresets = {{"4096 x 4096", 4096, 4096},
                                                             {"5120 x 5120", 5120, 5120},
                                                             {"5760 x 5760", 5760, 5760}};
inline const std::vector<ResolutionPreset> kPhonePresets = {{"2048 x 2048", 2048, 2048}};

// The presets of a capture mode: "Stereo for PC" the square list, "Stereo for Phone" the
// phone list, any other text the 16:9 list (exact comparisons).
inline const std::vector<ResolutionPreset>& PresetsForMode(const std::string& mode) {
  if (mode == kCaptureModes[1]) return kSquarePresets;
  if (mode == kCaptureModes[2]) return kPhonePresets;
  return kWidePresets;
}

// Indexed by a skybox id v >= 0 directly, by 2 - v for a negative id (-1 "None", -2 "Green
// Screen").
inline const std::array<std::string, 5> kSkyboxNames = {"Nebulae", "Sunny", "Sunset", "None",
                                                        "Green Screen"};
// The skybox's name; "" for an id outside the table.
inline std::string SkyboxName(int id) {
  const int index = id >= 0 ? id : 2 - id;
  return index >= 0 && index < int(kSkyboxNames.size()) ? kSkyboxNames[size_t(index)]
                                                        : std::string();
}

// The cells of the mask-option group; the sixth (one blank) completes its grid and is hidden.
inline const std::vector<std::string> kMaskModes = {"Mask layer only",       "Data layer only",
                                                    "Unpainted voxels only", "All voxels",
                                                    "Painted voxels only",   " "};
// The mode shown without a project: "All voxels".
inline constexpr int kDefaultMaskMode = 3;

// The tab buttons in restyling order (not the tab order: General is tab 0, Rendering 1,
// Video 2, Audio 3, Controller 4).
inline constexpr std::array<const char*, 5> kTabButtons = {
    "button_octreeTab", "button_captureTab", "button_audioTab", "button_generalTab",
    "button_controllerTab"};

// Per tab index: the button, the label, the label's plain text and the layout.
struct TabInfo {
  const char* button;
  const char* label;
  const char* word;
  const char* layout;
};
inline constexpr std::array<TabInfo, 5> kTabs = {{
    {"button_generalTab", "GeneralLabel", "General", "ConfigMenu_General.xml"},
    {"button_octreeTab", "OctreeLabel", "Rendering", "ConfigMenu_Octree.xml"},
    {"button_captureTab", "VideoLabel", "Video", "ConfigMenu_VideoCapture.xml"},
    {"button_audioTab", "AudioLabel", "Audio", "ConfigMenu_Audio.xml"},
    {"button_controllerTab", "ControllerLabel", "Controller", "ConfigMenu_Controller.xml"},
}};

// Bar i of the microphone meter ("input1" ... "input5") stands at
// min(amplitude x weight + 0.05, 1) x 100 percent.
inline constexpr std::array<float, 5> kInputMeterWeights = {0.0003f, 0.0006f, 0.0009f, 0.0006f,
                                                            0.0003f};

}  // namespace ConfigMenuTables
