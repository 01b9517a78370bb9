// The event table of the configuration menu: per tab, each action with its handler, or the
// bool variable its check box stores. Only the shown tab's rows (and the common ones) are
// registered at a time.
#include "menustates/configmenustate/configmenustate.h"

namespace {
using CMS = ConfigMenuState;
using ConfigMenuRow = ConfigMenuState::EventRow;

// A row holds the action name, a handler and a bool variable, and exactly one of the last two is
// null. A handler row must therefore store its own setting, as OnShowScaleBar does with
// StoreChecked. These rows are the ones EventRows hands out for a value that is no tab.
const std::vector<ConfigMenuRow> kConfigMenuCommonRows = {
    {"close_menu", &CMS::OnCloseMenu, nullptr},
    {"button_generalTab", &CMS::OnGeneralTab, nullptr},
    {"button_octreeTab", &CMS::OnOctreeTab, nullptr},
    {"button_captureTab", &CMS::OnCaptureTab, nullptr},
    {"button_audioTab", &CMS::OnAudioTab, nullptr},
    {"button_controllerTab", &CMS::OnControllerTab, nullptr},
};

// The action name and the variable often differ: "single_color_swc" stores componentColoring,
// "watertightROI" stores watertight and "renderInsideOfMeshes" stores renderMeshBackFaces. A check
// box gets a handler when a click must do more than store a value, for example "showScaleBar",
// which also adds an object to the scene or removes it.
const std::vector<ConfigMenuRow> kConfigMenuGeneralRows = {
    {"loop_control", nullptr, "loopControl"},
    {"single_color_swc", nullptr, "componentColoring"},
    {"showScaleBar", &CMS::OnShowScaleBar, nullptr},
    {"distanceFade", nullptr, "distanceFade"},
    {"RenderToolsForScreenshot", nullptr, "RenderToolsForScreenshot"},
    {"demoMode", &CMS::OnDemoMode, nullptr},
    {"cutSWC", nullptr, "cutSWC"},
    {"volaction_cutMesh", &CMS::OnCutMesh, nullptr},
    {"enablePDBInteraction", nullptr, "enablePDBInteraction"},
    {"cutplaneMaskInteraction", nullptr, "cutplaneMaskInteraction"},
    {"pdbChainColoring", nullptr, "pdbChainColoring"},
    {"renderInsideOfMeshes", nullptr, "renderMeshBackFaces"},
    {"enableTexMeshShading", nullptr, "meshTexLuminanceOn"},
    {"shinySurfaces", nullptr, "shinySurfaces"},
    {"colorBlind", &CMS::OnColorBlind, nullptr},
    {"interpolateVoxels", &CMS::OnInterpolateVoxels, nullptr},
    {"useDifferenceShader", &CMS::OnUseDifferenceShader, nullptr},
    {"showBoundingBox", nullptr, "showBoundingBox"},
    {"showCitation", nullptr, "showCitation"},
    {"showLabels", nullptr, "showLabels"},
    {"watertightROI", nullptr, "watertight"},
    {"radiusMultiplier", &CMS::OnRadiusMultiplier, nullptr},
    {"surfaceCutOffset", &CMS::OnSurfaceCutOffset, nullptr},
    {"menuBrightness", &CMS::OnMenuBrightness, nullptr},
    {"headClippingRadius", &CMS::OnHeadClippingRadius, nullptr},
    {"button_startExhibitMode", &CMS::OnStartExhibitMode, nullptr},
    {"general_resetDefaults", &CMS::OnGeneralResetDefaults, nullptr},
};

// Just four rows store a variable directly: sub-bounding boxes, isotropicity, FXAA and MSAA. The
// variable is spelled "showSubBoundBoxs" here, in BuildRenderingTab and in ResetRenderingSettings;
// changing the spelling in one place would split the setting in two. Skybox, room, table and chair
// rows need handlers because they also act on the room or tell peers.
const std::vector<ConfigMenuRow> kConfigMenuRenderingRows = {
    {"toggle_mask_rendering_option", &CMS::OnToggleMaskRenderingOption, nullptr},
    {"show_mask_octree", &CMS::OnShowMaskOctree, nullptr},
    {"volaction_inc_workingset", &CMS::OnIncreaseWorkingSet, nullptr},
    {"volaction_dec_workingset", &CMS::OnDecreaseWorkingSet, nullptr},
    {"volaction_inc_maxdepth", &CMS::OnIncreaseMaxDepth, nullptr},
    {"volaction_dec_maxdepth", &CMS::OnDecreaseMaxDepth, nullptr},
    {"showSubBoundingBoxes", nullptr, "showSubBoundBoxs"},
    {"forceIsotropicity", nullptr, "forceIsotropicity"},
    {"skybox_next", &CMS::OnSkyboxNext, nullptr},
    {"skybox_prev", &CMS::OnSkyboxPrevious, nullptr},
    {"skyboxBrightness", &CMS::OnSkyboxBrightness, nullptr},
    {"roomBrightness", &CMS::OnRoomBrightness, nullptr},
    {"autoBrightness", &CMS::OnAutoBrightness, nullptr},
    {"enableGreenScreen", &CMS::OnEnableGreenScreen, nullptr},
    {"enableFXAA", nullptr, "FXAA"},
    {"enableMSAA", nullptr, "MSAA"},
    {"showRoom", &CMS::OnShowRoom, nullptr},
    {"keepTVandFloor", &CMS::OnKeepTVandFloor, nullptr},
    {"enableFoveation", &CMS::OnEnableFoveation, nullptr},
    {"octree_resetDefaults", &CMS::OnRenderingResetDefaults, nullptr},
    {"table_next", &CMS::OnTableNext, nullptr},
    {"table_prev", &CMS::OnTablePrevious, nullptr},
    {"add_chair", &CMS::OnAddChair, nullptr},
    {"remove_chair", &CMS::OnRemoveChair, nullptr},
};

// Two rows resemble settings of other tabs but store separate variables. "useMSAA" is not the
// "MSAA" of the Rendering tab, and the action "scaleBar" stores renderScaleBar, while the variable
// named scaleBar belongs to "showScaleBar" on the General tab.
const std::vector<ConfigMenuRow> kConfigMenuVideoRows = {
    {"stereoResolution", &CMS::OnStereoResolution, nullptr},
    {"captureResolution", &CMS::OnCaptureResolution, nullptr},
    {"captureBitRate", &CMS::OnCaptureBitRate, nullptr},
    {"captureCameraSmoothing", &CMS::OnCaptureCameraSmoothing, nullptr},
    {"captureDataQuality", &CMS::OnCaptureDataQuality, nullptr},
    {"useMSAA", nullptr, "useMSAA"},
    {"vidcapture_increase_resolution", &CMS::OnIncreaseCaptureResolution, nullptr},
    {"vidcapture_decrease_resolution", &CMS::OnDecreaseCaptureResolution, nullptr},
    {"vidcapture_increase_state", &CMS::OnIncreaseCaptureMode, nullptr},
    {"vidcapture_decrease_state", &CMS::OnDecreaseCaptureMode, nullptr},
    {"vidcapture_increase_framerate", &CMS::OnIncreaseFrameRate, nullptr},
    {"vidcapture_decrease_framerate", &CMS::OnDecreaseFrameRate, nullptr},
    {"scaleBar", nullptr, "renderScaleBar"},
    {"video_resetDefaults", &CMS::OnVideoResetDefaults, nullptr},
};

// The only tab table without a reset row. The device lists and the test button go through
// handlers, and useSpatialAudio is stored directly.
const std::vector<ConfigMenuRow> kConfigMenuAudioRows = {
    {"select_audio_input", &CMS::OnSelectAudioInput, nullptr},
    {"select_audio_output", &CMS::OnSelectAudioOutput, nullptr},
    {"button_audioOutputTest", &CMS::OnAudioOutputTest, nullptr},
    {"useSpatialAudio", nullptr, "useSpatialAudio"},
};

// The ten rows with a variable cover the same ten variables as kConfigControllerChecks, and in
// each of them the action and the variable share one name. The smoothing action is also the id of
// its slider element, which OnControllerSmoothing passes to ApplySlider.
const std::vector<ConfigMenuRow> kConfigMenuControllerRows = {
    {"controllerSmoothingSlider", &CMS::OnControllerSmoothing, nullptr},
    {"switch_hand", &CMS::OnSwitchHand, nullptr},
    {"showButtonLabels", nullptr, "showButtonLabels"},
    {"desktopHeadset", nullptr, "desktopHeadset"},
    {"primarySwipeToRotate", nullptr, "primarySwipeToRotate"},
    {"secondarySwipeToRotate", nullptr, "secondarySwipeToRotate"},
    {"primaryTeleport", nullptr, "primaryTeleport"},
    {"secondaryTeleport", nullptr, "secondaryTeleport"},
    {"primaryFreeFly", nullptr, "primaryFreeFly"},
    {"secondaryFreeFly", nullptr, "secondaryFreeFly"},
    {"primaryRadialMenuTouchpadMode", nullptr, "primaryRadialMenuTouchpadMode"},
    {"secondaryRadialMenuTouchpadMode", nullptr, "secondaryRadialMenuTouchpadMode"},
    {"controller_resetDefaults", &CMS::OnControllerResetDefaults, nullptr},
};
}  // namespace

// Returns a reference to a table that lives as long as the program, so callers may keep it without
// copying. The tables are vectors filled during static initialisation, so code that runs in
// another file's static initialisers must not call this.
const std::vector<ConfigMenuState::EventRow>& ConfigMenuState::EventRows(int tab) {
  switch (tab) {
    case kGeneralTab:
      return kConfigMenuGeneralRows;
    case kRenderingTab:
      return kConfigMenuRenderingRows;
    case kVideoTab:
      return kConfigMenuVideoRows;
    case kAudioTab:
      return kConfigMenuAudioRows;
    case kControllerTab:
      return kConfigMenuControllerRows;
    // Any value other than the five tab constants gives the common rows. A new tab without a case
    // of its own would silently get the close and tab buttons instead of its own actions.
    default:
      return kConfigMenuCommonRows;
  }
}
