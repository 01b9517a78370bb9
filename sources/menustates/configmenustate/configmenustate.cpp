/*
 * Runs a tabbed settings menu as one root layout into which the list of controls of the chosen tab
 * is grafted. GUI actions arrive in EventReceiver_OnEvent, are looked up by name in a handler
 * table and end in a tab's handler, a stored check box or SwitchToTab, which leads to
 * BuildTabContent. That function refills both the table and the grafted list, so the two always
 * belong to the same tab. m_currentTab names the tab that is wanted and m_attachedTab the one
 * whose list now sits in the root; they differ only in the middle of a switch. Update repaints the
 * tab buttons and polls what can change without a GUI action.
 */
#include "menustates/configmenustate/configmenustate.h"

#include <cfloat>
#include <cstdio>

#include "audio/audiodeviceselector.h"
#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftextengine/textengine.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {
constexpr const char* kConfigRootLayout = "ConfigMenu.xml";
constexpr const char* kInputItemLayout = "AudioInputListItem.xml";
constexpr const char* kOutputItemLayout = "AudioOutputListItem.xml";
constexpr const char* kConfigList = "ScrollingList";
// Every bit is set except the top one.
constexpr uint64_t kConfigEveryGroup = 0x7FFFFFFFFFFFFFFFull;
// The menu root's widgets deliver events of the menu view, group 1.
constexpr uint64_t kConfigMenuGroup = 1;
// The value labels' style: the tabs' own type. The text engine's fifth style (index 4, which
// the value labels once took) is its smallest, 10 points: some 6 pixels high at reading size.
constexpr const char* kConfigValueStyle = "Medium";

// The element whose direct child is named `name`, at or below `root`; null for none.
GUIElement* ConfigParentOf(GUIElement* root, const std::string& name) {
  // Tests all direct children before going deeper, so a match right under `root` wins over one
  // inside an earlier child. The name of `root` itself is never compared: a layout that is itself
  // the list gives null, and callers must check for that case.
  if (!root) return nullptr;
  for (const std::unique_ptr<GUIElement>& child : root->GetChildren())
    if (child->GetName() == name) return root;
  for (const std::unique_ptr<GUIElement>& child : root->GetChildren())
    if (GUIElement* found = ConfigParentOf(child.get(), name)) return found;
  return nullptr;
}

// `format` must consume exactly one double. Text beyond 63 characters is cut off, not written past
// the buffer.
std::string ConfigPrintf(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}
}  // namespace

ConfigMenuState::ConfigMenuState(MenuStateMachine* machine) : MenuState(machine) {}

ConfigMenuState::~ConfigMenuState() {
  *m_alive = false;
  // The shown list goes back to its own layout, so the root and the layouts each release
  // only what they own.
  DetachShownList();
  m_removedDifferenceBox.reset();
  m_inputItemTemplate.reset();
  m_outputItemTemplate.reset();
  m_eventHandlers.clear();
  m_resolutionPresets.clear();
  for (std::unique_ptr<GUIElement>& layout : m_tabLayouts) layout.reset();
}

void ConfigMenuState::Enter() {
  if (QF::EventManager* events = GetEventManager())
    events->Subscribe<GUIAction>(this, kConfigEveryGroup);
  GUILoader& loader = GUILoader::GetInstance();
  m_root = loader.LoadDOC(kConfigRootLayout);
  for (int tab = 0; tab < kTabCount; ++tab) {
    m_tabLayouts[tab] = loader.LoadDOC(ConfigMenuTables::kTabs[size_t(tab)].layout);
    // A null parent has two meanings: the layout is itself the list, which BuildTabContent then
    // moves as a whole, or the list is absent, which the warning below reports.
    m_listParents[tab] = ConfigParentOf(m_tabLayouts[tab].get(), kConfigList);
    if (m_tabLayouts[tab] && !m_listParents[tab] && m_tabLayouts[tab]->GetName() != kConfigList)
      PrintFunc(1, "Menu element %s missing in %s", kConfigList,
                ConfigMenuTables::kTabs[size_t(tab)].layout);
  }
  m_inputItemTemplate = loader.LoadDOC(kInputItemLayout);
  m_outputItemTemplate = loader.LoadDOC(kOutputItemLayout);
  ResetTabStyles(true);
  MenuElements::SetColor(Find("button_generalTab"), loader.GetColorVariable("Background"));
  MenuElements::SetText(Find("GeneralLabel"), "<b>General</b>");
  BuildTabContent();
}

GUIElement* ConfigMenuState::Find(const char* name) const {
  return MenuElements::Find(m_root.get(), name, kConfigRootLayout);
}

// Besides a bad index, the result is null while a layout that consists only of its list is being
// shown, because the list has then been moved out of its slot.
GUIElement* ConfigMenuState::GetTabLayout(int tab) const {
  return tab >= 0 && tab < kTabCount ? m_tabLayouts[tab].get() : nullptr;
}

void ConfigMenuState::DetachShownList() {
  // The index is cleared before the early returns below, so a second call, such as the one from
  // the destructor, cannot give the same list back twice.
  if (m_attachedTab < 0) return;
  const int tab = m_attachedTab;
  m_attachedTab = -1;
  GUIElement* content = m_root ? m_root->FindElement("TabContent") : nullptr;
  std::unique_ptr<GUIElement> list = content ? content->RemoveChildByName(kConfigList) : nullptr;
  if (!list) return;
  if (m_listParents[tab]) {
    m_listParents[tab]->AddChild(std::move(list));
  } else {
    // Without a recorded parent the list was the whole layout and its slot was emptied by the move
    // in BuildTabContent, so it returns to the slot as a root again.
    list->m_isRoot = true;
    m_tabLayouts[tab] = std::move(list);
  }
}

void ConfigMenuState::BuildTabContent() {
  m_eventHandlers.clear();
  QF::EventManager* events = GetEventManager();
  GUIElement* content = Find("TabContent");
  if (content) {
    content->UnregisterEvents();
    // Must come before the new list is taken. When the same tab is rebuilt, as after a reset, its
    // list is still under TabContent and would not be found in its own layout.
    DetachShownList();
    const int tab = m_currentTab;
    std::unique_ptr<GUIElement> list;
    if (m_listParents[tab])
      list = m_listParents[tab]->RemoveChildByName(kConfigList);
    else if (m_tabLayouts[tab] && m_tabLayouts[tab]->GetName() == kConfigList)
      list = std::move(m_tabLayouts[tab]);
    if (list) {
      content->AddChild(std::move(list));
      m_attachedTab = tab;
    }
    // Makes the next poll rebuild both device lists even if the device count and names have not
    // changed since the tab was last shown.
    if (tab == kAudioTab) m_inputListDirty = m_outputListDirty = true;
    if (events && !IsPaused()) content->RegisterEvents(events, kConfigMenuGroup);
    // FLT_MIN is the smallest positive normal float, not a negative number, so the snap size is
    // practically zero yet still above it.
    if (auto* scroll = FindAs<ScrollWindow>(kConfigList)) scroll->SetSnapSize(FLT_MIN);
  }
  for (const EventRow& row : EventRows(kTabCount)) Register(row);
  switch (m_currentTab) {
    case kGeneralTab:
      BuildGeneralTab();
      break;
    case kRenderingTab:
      BuildRenderingTab();
      break;
    case kVideoTab:
      BuildVideoTab();
      break;
    case kAudioTab:
      BuildAudioTab();
      break;
    case kControllerTab:
      BuildControllerTab();
      break;
    default:
      break;
  }
  // Registered last: Register assigns by action name, so a tab row with the same action as a
  // common row replaces it.
  for (const EventRow& row : EventRows(m_currentTab)) Register(row);
}

// The handlers copy the row's pointers, not the row. The `variable` text itself is not copied, so
// it has to outlive the table.
void ConfigMenuState::Register(const EventRow& row) {
  if (row.member) {
    const Member member = row.member;
    m_eventHandlers[row.action] = [this, member](const GUIAction& action) {
      (this->*member)(action);
    };
  } else {
    const char* variable = row.variable;
    m_eventHandlers[row.action] = [variable](const GUIAction& action) {
      StoreChecked(variable, action);
    };
  }
}

void ConfigMenuState::ResetTabStyles(bool plainLabels) {
  const glm::vec4 transparent = GUILoader::GetInstance().GetColorVariable("Transparent");
  for (const char* button : ConfigMenuTables::kTabButtons)
    MenuElements::SetColor(Find(button), transparent);
  // Lets Update repaint the buttons every frame without wiping the bold text that SwitchToTab gave
  // the selected label.
  if (!plainLabels) return;
  for (const ConfigMenuTables::TabInfo& tab : ConfigMenuTables::kTabs)
    MenuElements::SetText(Find(tab.label), tab.word);
}

void ConfigMenuState::SwitchToTab(int tab) {
  if (tab < 0 || tab >= kTabCount) return;
  const ConfigMenuTables::TabInfo& info = ConfigMenuTables::kTabs[size_t(tab)];
  ResetTabStyles(true);
  MenuElements::SetColor(Find(info.button),
                         GUILoader::GetInstance().GetColorVariable("Background"));
  MenuElements::SetText(Find(info.label), std::string("<b>") + info.word + "</b>");
  // Has to be set before the rebuild, which reads it. Going from tab 0 to 3, m_currentTab is 3
  // while m_attachedTab is still 0: the old list returns to layout 0, then the list of layout 3 is
  // attached and m_attachedTab becomes 3.
  m_currentTab = tab;
  BuildTabContent();
}

void ConfigMenuState::EventReceiver_OnEvent(const GUIAction& action) {
  const auto found = m_eventHandlers.find(action.action);
  if (found == m_eventHandlers.end()) {
    PrintFunc(1, "Unknown event: %s", action.action.c_str());
    PrintFuncNoLevel("File:%s\nline:%d\n", "sources/menustates/configmenustate", 1666);
    return;
  }
  // The handler may rebuild the table (tab switch, reset): call a copy.
  const Handler handler = found->second;
  handler(action);
}

void ConfigMenuState::Update(float dt) {
  ResetTabStyles(false);
  MenuElements::SetColor(Find(ConfigMenuTables::kTabs[size_t(m_currentTab)].button),
                         GUILoader::GetInstance().GetColorVariable("Background"));
  Core* core = GetCore();
  if (m_currentTab == kGeneralTab && core) {
    const NarrationPlayer* narration = core->GetNarrationPlayer();
    // Checked every frame, so the cut controls follow the world state while either source is in
    // state 2, without any action from this menu.
    if ((GetClientState() == 2 || (narration && narration->GetState() == 2)) &&
        core->GetWorldState())
      ShowSharedCutState();
  }
  if (m_currentTab == kAudioTab) {
    m_devicePollTimer += dt;
    // Time counts only while the Audio tab is shown. The timer restarts from zero and drops the
    // excess: with frames of 0.09 s the poll comes on the third frame, at 0.27 s, and one very
    // long frame still causes a single poll.
    if (m_devicePollTimer >= kDevicePollSeconds) {
      m_devicePollTimer = 0.0f;
      PollAudioDevices();
    }
  }
}

void ConfigMenuState::PollAudioDevices() {
  ++m_devicePollCount;
  Core* core = GetCore();
  AudioScene* scene = core ? core->GetAudioScene() : nullptr;
  AudioDeviceSelector* devices = scene ? scene->GetDeviceSelector() : nullptr;
  // A marked list is rebuilt even without a device selector. Otherwise the remembered count and
  // current name decide: with 2 remembered and 3 available, the list is rebuilt.
  if (m_inputListDirty) {
    RebuildAudioInputList();
    m_inputListDirty = false;
  } else if (devices &&
             (int(devices->GetAvailableInputDeviceNames().size()) != m_inputDeviceCount ||
              devices->GetCurrentInputDeviceName() != m_inputDeviceName)) {
    RebuildAudioInputList();
  }
  if (m_outputListDirty) {
    RebuildAudioOutputList();
    m_outputListDirty = false;
  } else if (devices &&
             (int(devices->GetAvailableOutputDeviceNames().size()) != m_outputDeviceCount ||
              devices->GetCurrentOutputDeviceName() != m_outputDeviceName)) {
    RebuildAudioOutputList();
  }
  // Runs after the lists, so the meter is updated against rows that were just rebuilt.
  UpdateInputLevelMeter();
}

// ---- helpers of the tabs -----------------------------------------------------------------

void ConfigMenuState::SetValueLabel(const char* name, const std::string& text) const {
  // A missing element and one of another type both end here without effect, since FindAs casts
  // dynamically.
  if (auto* label = FindAs<Label>(name))
    label->SetTextAndStyle(text, TextEngine::GetInstance().GetFontStyleIndex(kConfigValueStyle));
}

void ConfigMenuState::SetChecked(const char* name, bool checked) const {
  if (auto* box = FindAs<CheckBox>(name)) box->SetChecked(checked);
}

void ConfigMenuState::SetSliderValue(const char* name, float value) const {
  if (auto* slider = FindAs<Slider>(name)) slider->SetValue(value);
}

// Static, so the check box handlers made in Register need no pointer to the state.
void ConfigMenuState::StoreChecked(const char* variable, const GUIAction& action) {
  ConfigManager::SetBoolVariable(variable, action.checked);
}

bool ConfigMenuState::ApplySlider(const GUIAction& action, const char* variable, const char* slider,
                                  const char* label, const std::string& text) const {
  // While the slider is dragged only the display follows. Dragging from 0.2 to 0.5 shows each step
  // but stores 0.5 once, on the final event; the result lets a caller do its follow-up work just
  // then.
  const bool store = !action.inProgress;
  if (store) ConfigManager::SetFloatVariable(variable, action.value);
  ShowSlider(slider, label, action.value, text);
  return store;
}

void ConfigMenuState::ShowSlider(const char* slider, const char* label, float value,
                                 const std::string& text) const {
  SetValueLabel(label, text);
  SetSliderValue(slider, value);
}

void ConfigMenuState::ShowCheckBoxes(std::span<const Binding> boxes) const {
  for (const Binding& box : boxes)
    SetChecked(box.element, ConfigManager::GetBoolVariable(box.variable));
}

void ConfigMenuState::ShowResetPrompt(const char* tabWord, ResetMember reset) {
  const std::string word = tabWord;
  // The prompt may be answered after this state is destroyed. The weak pointer does not keep the
  // flag alive, and `this` is used only once the flag is found to exist and be true.
  const std::weak_ptr<bool> alive = m_alive;
  m_stateMachine->ShowPrompt(
      "This will change all <b>" + word + "</b> settings back to their defaults.",
      "Reset to defaults?", "Cancel", "Reset", "", [] {},
      [this, alive, reset] {
        const std::shared_ptr<bool> living = alive.lock();
        if (living && *living) (this->*reset)();
      },
      nullptr);
}

void ConfigMenuState::FinishReset(const char* tabWord) {
  // The rebuild is what makes the controls show the defaults, so the reset must have written its
  // variables before calling this.
  BuildTabContent();
  m_stateMachine->ShowNotification(
      std::string("<b>") + tabWord + "</b> settings restored to defaults.", 1.0f);
}

std::string ConfigMenuState::FormatInt(int value) {
  return std::to_string(value);
}
std::string ConfigMenuState::FormatFloat3(float value) {
  return ConfigPrintf("%.3f ", value);
}
std::string ConfigMenuState::FormatFloat1(float value) {
  return ConfigPrintf("%.1f", value);
}
// Scales as a double and rounds to a whole number: 0.256 becomes 25.6 and shows as "26%".
std::string ConfigMenuState::FormatPercent(float value) {
  return ConfigPrintf("%.0f%%", double(value) * 100.0);
}

int ConfigMenuState::GetClientState() const {
  Core* core = GetCore();
  const MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr;
  return client ? int(client->GetState()) : 0;
}

// ---- common handlers -------------------------------------------------------------------

void ConfigMenuState::OnCloseMenu(const GUIAction&) {
  // Only hides view 0. The current tab, its attached list and the handler table stay as they are.
  if (Core* core = GetCore())
    if (VirtualDisplay* display = core->GetVirtualDisplay()) display->SetViewVisible(0, false);
}

void ConfigMenuState::OnGeneralTab(const GUIAction&) {
  SwitchToTab(kGeneralTab);
}

void ConfigMenuState::OnOctreeTab(const GUIAction& action) {
  // A refresh request (the skybox or the room changed elsewhere) only rebuilds a shown tab.
  if (action.argument == "refresh" && m_currentTab != kRenderingTab) return;
  // Also taken when this tab is already shown: a refresh then detaches and reattaches the same
  // list and fills its controls again.
  SwitchToTab(kRenderingTab);
}

void ConfigMenuState::OnCaptureTab(const GUIAction&) {
  SwitchToTab(kVideoTab);
}
void ConfigMenuState::OnAudioTab(const GUIAction&) {
  SwitchToTab(kAudioTab);
}
void ConfigMenuState::OnControllerTab(const GUIAction&) {
  SwitchToTab(kControllerTab);
}
