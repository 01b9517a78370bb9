// The Audio tab of the configuration menu: the input and output device lists, the microphone
// level meter, the test tone and spatial audio.
#include <iterator>
#include <string>
#include <vector>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "menustates/configmenustate/configmenuaudiodevices.h"
#include "menustates/configmenustate/configmenustate.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"

namespace {

// Items stand 80 points apart; the list's length and snapping count 90 points per item.
constexpr float kAudioItemTop = 80.0f;
constexpr float kAudioItemPitch = 90.0f;
// The list's drag-start threshold.
constexpr float kAudioListIncrement = 0.2f;
// The menu root's widgets deliver events of the menu view, group 1.
constexpr uint64_t kAudioMenuGroup = 1;

// Null when the menu has no core or the core has no audio scene; callers test for it and then do
// nothing.
AudioScene* ConfigAudioScene(const ConfigMenuState& menu) {
  Core* core = menu.GetCore();
  return core ? core->GetAudioScene() : nullptr;
}

AudioDeviceSelector* ConfigAudioDevices(const ConfigMenuState& menu) {
  AudioScene* scene = ConfigAudioScene(menu);
  return scene ? scene->GetDeviceSelector() : nullptr;
}

// What one of the two lists is built from.
struct ConfigAudioList {
  const char* container;
  // Borrowed from the menu and cloned for each device. When it is null, the list ends up empty.
  const GUIElement* itemTemplate;
  std::vector<std::string> names;
  std::string current;
  // Turns a device name into the text shown. The raw name is still what is compared and sent with
  // the action.
  std::string (*displayName)(const std::string&);
};

ConfigAudioList ConfigAudioListOf(const AudioDeviceSelector& devices, bool output,
                                  const GUIElement* itemTemplate) {
  if (output)
    return {"audio_output_list_container", itemTemplate, devices.GetAvailableOutputDeviceNames(),
            devices.GetCurrentOutputDeviceName(), &ConfigMenuAudio::OutputDeviceDisplayName};
  return {"audio_input_list_container", itemTemplate, devices.GetAvailableInputDeviceNames(),
          devices.GetCurrentInputDeviceName(), &ConfigMenuAudio::InputDeviceDisplayName};
}

// Replaces the container's items by one item per device name (the current one painted
// "Button"); the names are the items' arguments and, after "item_root_", their names.
void ConfigRebuildAudioList(ConfigMenuState& menu, const ConfigAudioList& list) {
  auto* container = menu.FindAs<ScrollWindow>(list.container);
  if (!container) return;
  // Items are unregistered before they are deleted, so that no deleted item is left as a receiver
  // of events.
  container->ForEachChild([](GUIElement* item) { item->UnregisterEvents(); });
  container->DeleteChildren();
  QF::EventManager* events = menu.GetEventManager();
  const glm::vec4 highlight = GUILoader::GetInstance().GetColorVariable("Button");
  for (size_t i = 0; i < list.names.size() && list.itemTemplate; ++i) {
    const std::string& name = list.names[i];
    std::unique_ptr<GUIElement> item = list.itemTemplate->Clone();
    // With three devices the items start at 0, 80 and 160 points, while the list's internal length
    // becomes 270.
    item->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt,
                              float(i) * kAudioItemTop);
    GUIElement* root = item->FindElement("item_root");
    // The raw device name travels with the item's action and comes back as action.argument in the
    // select handlers, which pass it to the device selector.
    MenuElements::SetArgument(root, name);
    MenuElements::SetText(item->FindElement("item_name"), list.displayName(name));
    if (name == list.current) MenuElements::SetColor(root, highlight);
    // The rename has to follow the look-up of "item_root" above, and it gives each item's root a
    // name of its own.
    if (root) root->SetName("item_root_" + name);
    // Registration comes before AddChild, because the move leaves the item pointer empty. Items
    // built while the menu is paused are not registered here.
    if (events && !menu.IsPaused()) item->RegisterEvents(events, kAudioMenuGroup);
    container->AddChild(std::move(item));
  }
  container->SetInternalLength(float(list.names.size()) * kAudioItemPitch);
  container->SetIncrement(kAudioListIncrement);
  container->SetSnapSize(kAudioItemPitch);
}

}  // namespace

// Sets the check box alone; the two device lists are filled by the rebuild methods below.
void ConfigMenuState::BuildAudioTab() {
  SetChecked("check_useSpatialAudio", ConfigManager::GetBoolVariable("useSpatialAudio"));
}

void ConfigMenuState::RebuildAudioInputList() {
  AudioDeviceSelector* devices = ConfigAudioDevices(*this);
  // On another tab, or without a device selector, nothing changes: the stored count and name stay
  // as they were at the last rebuild.
  if (m_currentTab != kAudioTab || !devices) return;
  const ConfigAudioList list = ConfigAudioListOf(*devices, false, m_inputItemTemplate.get());
  m_inputDeviceCount = int(list.names.size());
  m_inputDeviceName = list.current;
  ConfigRebuildAudioList(*this, list);
}

void ConfigMenuState::RebuildAudioOutputList() {
  AudioDeviceSelector* devices = ConfigAudioDevices(*this);
  if (m_currentTab != kAudioTab || !devices) return;
  const ConfigAudioList list = ConfigAudioListOf(*devices, true, m_outputItemTemplate.get());
  m_outputDeviceCount = int(list.names.size());
  // The count and name are stored before the rebuild, so they are up to date even if the list's
  // container is not found.
  m_outputDeviceName = list.current;
  ConfigRebuildAudioList(*this, list);
}

void ConfigMenuState::UpdateInputLevelMeter() {
  const AudioScene* scene = ConfigAudioScene(*this);
  if (m_currentTab != kAudioTab || !scene) return;
  const int32_t amplitude = scene->GetCaptureAmplitude();
  static const char* const kBars[] = {"input1", "input2", "input3", "input4", "input5"};
  // The five bars share one amplitude and differ only in their weight, so the weight table needs
  // at least as many entries as there are bars. A bar the panel lacks is skipped.
  for (size_t k = 0; k < std::size(kBars); ++k)
    if (GUIElement* bar = Find(kBars[k]))
      bar->SetLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Rel,
                               ConfigMenuAudio::InputLevelBarPercent(
                                   amplitude, ConfigMenuTables::kInputMeterWeights[k]));
}

void ConfigMenuState::OnSelectAudioInput(const GUIAction& action) {
  AudioDeviceSelector* devices = ConfigAudioDevices(*this);
  // The setting is saved only after the selector has accepted the device, so a refused name leaves
  // both the saved choice and the list alone.
  if (!devices || !devices->SetInputDevice(action.argument)) return;
  m_inputListDirty = true;
  ConfigManager::SetStringVariable("defaultAudioInput", action.argument);
}

void ConfigMenuState::OnSelectAudioOutput(const GUIAction& action) {
  AudioDeviceSelector* devices = ConfigAudioDevices(*this);
  if (!devices || !devices->SetOutputDevice(action.argument)) return;
  // The list is only marked here. Rebuilding it at once would delete the very item whose action is
  // being handled.
  m_outputListDirty = true;
  ConfigManager::SetStringVariable("defaultAudioOutput", action.argument);
}

void ConfigMenuState::OnAudioOutputTest(const GUIAction&) {
  // Without an audio scene the test button does nothing.
  if (AudioScene* scene = ConfigAudioScene(*this)) scene->QueueTone(true);
}
