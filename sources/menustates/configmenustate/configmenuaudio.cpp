// The Audio tab of the configuration menu: the input and output device lists, the microphone
// level meter, the test tone and spatial audio.
#include "menustates/configmenustate/configmenustate.h"

void ConfigMenuState::BuildAudioTab() {}
void ConfigMenuState::RebuildAudioInputList() {}
void ConfigMenuState::RebuildAudioOutputList() {}
void ConfigMenuState::UpdateInputLevelMeter() {}
void ConfigMenuState::OnSelectAudioInput(const GUIAction&) {}
void ConfigMenuState::OnSelectAudioOutput(const GUIAction&) {}
void ConfigMenuState::OnAudioOutputTest(const GUIAction&) {}
