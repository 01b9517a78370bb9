// The Rendering tab of the configuration menu (volume streaming, display quality, mask display,
// skybox, room and brightness) and the meeting-room table and chair controls.
#include "menustates/configmenustate/configmenustate.h"

void ConfigMenuState::BuildRenderingTab() {}
void ConfigMenuState::OnToggleMaskRenderingOption(const GUIAction&) {}
void ConfigMenuState::OnShowMaskOctree(const GUIAction&) {}
void ConfigMenuState::OnIncreaseWorkingSet(const GUIAction&) {}
void ConfigMenuState::OnDecreaseWorkingSet(const GUIAction&) {}
void ConfigMenuState::OnIncreaseMaxDepth(const GUIAction&) {}
void ConfigMenuState::OnDecreaseMaxDepth(const GUIAction&) {}
void ConfigMenuState::OnSkyboxNext(const GUIAction&) {}
void ConfigMenuState::OnSkyboxPrevious(const GUIAction&) {}
void ConfigMenuState::OnSkyboxBrightness(const GUIAction&) {}
void ConfigMenuState::OnRoomBrightness(const GUIAction&) {}
void ConfigMenuState::OnAutoBrightness(const GUIAction&) {}
void ConfigMenuState::OnEnableGreenScreen(const GUIAction&) {}
void ConfigMenuState::OnShowRoom(const GUIAction&) {}
void ConfigMenuState::OnKeepTVandFloor(const GUIAction&) {}
void ConfigMenuState::OnEnableFoveation(const GUIAction&) {}
void ConfigMenuState::OnRenderingResetDefaults(const GUIAction&) {}
void ConfigMenuState::ResetRenderingSettings() {}
void ConfigMenuState::ShowTableAndChairs() {}
void ConfigMenuState::OnTableNext(const GUIAction&) {}
void ConfigMenuState::OnTablePrevious(const GUIAction&) {}
void ConfigMenuState::OnAddChair(const GUIAction&) {}
void ConfigMenuState::OnRemoveChair(const GUIAction&) {}
