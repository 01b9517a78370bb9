// The Video tab of the configuration menu: capture mode, resolution, frame rate, bit rate,
// camera smoothing and quality; changes are refused while a capture runs.
#include "menustates/configmenustate/configmenustate.h"

void ConfigMenuState::BuildVideoTab() {}
void ConfigMenuState::RefreshCaptureLabels() {}
void ConfigMenuState::OnStereoResolution(const GUIAction&) {}
void ConfigMenuState::OnCaptureResolution(const GUIAction&) {}
void ConfigMenuState::OnCaptureBitRate(const GUIAction&) {}
void ConfigMenuState::OnCaptureCameraSmoothing(const GUIAction&) {}
void ConfigMenuState::OnCaptureDataQuality(const GUIAction&) {}
void ConfigMenuState::OnIncreaseCaptureResolution(const GUIAction&) {}
void ConfigMenuState::OnDecreaseCaptureResolution(const GUIAction&) {}
void ConfigMenuState::OnIncreaseCaptureMode(const GUIAction&) {}
void ConfigMenuState::OnDecreaseCaptureMode(const GUIAction&) {}
void ConfigMenuState::OnIncreaseFrameRate(const GUIAction&) {}
void ConfigMenuState::OnDecreaseFrameRate(const GUIAction&) {}
void ConfigMenuState::OnVideoResetDefaults(const GUIAction&) {}
void ConfigMenuState::ResetVideoSettings() {}
