// ConfigMenuState: the in-world configuration menu (type 2) with five tabs: General (0),
// Rendering (1), Video (2), Audio (3) and Controller (4). Every control shows one setting of
// ConfigManager when its tab is built and writes it back when the user changes it.
//
// Layouts: "ConfigMenu.xml" is the root (tab buttons, tab labels and "TabContent"); each tab
// has its own layout holding an element "ScrollingList" with the tab's controls. The shown
// tab's ScrollingList is moved under TabContent while it is shown and given back to its own
// layout when another tab is built, so every element has one owner; the destructor gives it
// back before the layouts are released. Elements of the shown tab are therefore looked up
// from the GUI root (`Find`, `FindAs`); a missing element skips its step with one warning.
//
// How a tab plugs in:
//  - `BuildTabContent` empties the event table, attaches the tab's ScrollingList, registers
//    the common handlers, calls the tab's build function (`BuildGeneralTab`,
//    `BuildRenderingTab`, `BuildVideoTab`, `BuildAudioTab`, `BuildControllerTab`), then
//    registers the tab's rows of the event table (configmenuevents.cpp): an action bound to
//    a handler member function, or a check box that stores one bool variable.
//  - A build function fills the controls from the configuration; it registers nothing.
//  - A handler takes the GUIAction. `StoreChecked` and `ApplySlider` are the store and
//    announce rules of check boxes and sliders; `SetValueLabel` writes a label with font 4.
//  - A reset button's handler calls `ShowResetPrompt` with the tab word and its reset
//    member, which ends with `FinishReset` (rebuild and notification).
//  - Each tab's functions live in their own file: configmenugeneral.cpp,
//    configmenurendering.cpp (with the table and chairs), configmenuvideo.cpp,
//    configmenuaudio.cpp, configmenucontroller.cpp. Constant tables: configmenutables.h.
//
// Unknown actions (another tab's, or none) are logged as warnings and ignored.
// Ownership: the machine owns the state; the state owns its eight layouts.
// Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "menustates/configmenustate/configmenutables.h"
#include "menustates/menuelements.h"
#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"

class GUIElement;
class VoxelProject;

class ConfigMenuState : public MenuState, public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  using GUIAction = QF::BasicEvents::GUIAction;
  using Handler = std::function<void(const GUIAction&)>;
  using Member = void (ConfigMenuState::*)(const GUIAction&);
  using ResetMember = void (ConfigMenuState::*)();

  enum Tab : int { kGeneralTab = 0, kRenderingTab, kVideoTab, kAudioTab, kControllerTab };
  static constexpr int kTabCount = 5;
  // Seconds of frame time between two polls of the audio devices.
  static constexpr float kDevicePollSeconds = 0.2f;

  // One row of the event table: the action and its handler, or (member null) a check box
  // that stores and announces the bool `variable`.
  struct EventRow {
    const char* action;
    Member member;
    const char* variable;
  };
  // The rows of a tab (kTabCount: the rows common to all tabs).
  static const std::vector<EventRow>& EventRows(int tab);

  explicit ConfigMenuState(MenuStateMachine* machine);
  ~ConfigMenuState() override;

  // Subscribes, loads the eight layouts, styles the tabs and builds the General tab.
  void Enter() override;
  void Update(float dt) override;
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 2; }
  void EventReceiver_OnEvent(const GUIAction& action) override;

  // ---- frame (configmenustate.cpp) -----------------------------------------------------
  // Rebuilds the shown tab and its event table.
  void BuildTabContent();
  // Paints every tab button "Transparent"; with `plainLabels` also gives the five tab
  // labels their plain texts.
  void ResetTabStyles(bool plainLabels);
  // Restyles the tabs, shows tab `tab` selected and rebuilds it.
  void SwitchToTab(int tab);
  int GetCurrentTab() const { return m_currentTab; }
  bool HasHandler(const std::string& action) const { return m_eventHandlers.count(action) != 0; }
  size_t GetHandlerCount() const { return m_eventHandlers.size(); }

  // The element `name` below the GUI root (the shown tab included); null when missing.
  GUIElement* Find(const char* name) const;
  template <typename T>
  T* FindAs(const char* name) const {
    return dynamic_cast<T*>(Find(name));
  }
  // A tab's own layout (its ScrollingList may be under TabContent while shown).
  GUIElement* GetTabLayout(int tab) const;
  // The label's text with font index 4; a check box's state; a slider's value.
  void SetValueLabel(const char* name, const std::string& text) const;
  void SetChecked(const char* name, bool checked) const;
  void SetSliderValue(const char* name, float value) const;
  // A slider at `value` and its value label showing `text`.
  void ShowSlider(const char* slider, const char* label, float value,
                  const std::string& text) const;
  // A control and the variable it shows.
  struct Binding {
    const char* element;
    const char* variable;
  };
  // Each check box shows its bool variable.
  void ShowCheckBoxes(std::span<const Binding> boxes) const;

  // Store and announce `variable` = the action's checked state.
  static void StoreChecked(const char* variable, const GUIAction& action);
  // The slider rule: on the final event store and announce the float `variable`; always
  // show `text` in `label` (font 4) and move `slider` to the value. True when stored.
  bool ApplySlider(const GUIAction& action, const char* variable, const char* slider,
                   const char* label, const std::string& text) const;
  // The reset prompt: "Cancel" does nothing, "Reset" runs `reset` (unless this state is gone
  // by the time the prompt is answered).
  void ShowResetPrompt(const char* tabWord, ResetMember reset);
  // The end of every reset: rebuild the tab, then "<b>word</b> settings restored to defaults."
  // for 1.0 s.
  void FinishReset(const char* tabWord);

  // "%d"; "%.3f " (three decimals and one blank); "%.1f"; "%.0f%%" of value x 100.
  static std::string FormatInt(int value);
  static std::string FormatFloat3(float value);
  static std::string FormatFloat1(float value);
  static std::string FormatPercent(float value);

  // Multiplayer client state (0 without a client) and whether peers are told (2 or 3).
  int GetClientState() const;
  bool TellsPeers() const { return GetClientState() == 2 || GetClientState() == 3; }

  // ---- common handlers -----------------------------------------------------------------
  void OnCloseMenu(const GUIAction& action);
  void OnGeneralTab(const GUIAction& action);
  void OnOctreeTab(const GUIAction& action);
  void OnCaptureTab(const GUIAction& action);
  void OnAudioTab(const GUIAction& action);
  void OnControllerTab(const GUIAction& action);

  // ---- General (configmenugeneral.cpp) -------------------------------------------------
  void BuildGeneralTab();
  // The world state's cut flag and distance into the cut controls (connected or narrating).
  void ShowSharedCutState();
  void OnShowScaleBar(const GUIAction& action);
  void OnDemoMode(const GUIAction& action);
  void OnCutMesh(const GUIAction& action);
  void OnInterpolateVoxels(const GUIAction& action);
  void OnColorBlind(const GUIAction& action);
  void OnUseDifferenceShader(const GUIAction& action);
  void OnRadiusMultiplier(const GUIAction& action);
  void OnSurfaceCutOffset(const GUIAction& action);
  void OnMenuBrightness(const GUIAction& action);
  void OnHeadClippingRadius(const GUIAction& action);
  void OnStartExhibitMode(const GUIAction& action);
  void OnGeneralResetDefaults(const GUIAction& action);
  void ResetGeneralSettings();

  // ---- Rendering (configmenurendering.cpp) ---------------------------------------------
  void BuildRenderingTab();
  void OnToggleMaskRenderingOption(const GUIAction& action);
  void OnShowMaskOctree(const GUIAction& action);
  void OnIncreaseWorkingSet(const GUIAction& action);
  void OnDecreaseWorkingSet(const GUIAction& action);
  void OnIncreaseMaxDepth(const GUIAction& action);
  void OnDecreaseMaxDepth(const GUIAction& action);
  void OnSkyboxNext(const GUIAction& action);
  void OnSkyboxPrevious(const GUIAction& action);
  void OnSkyboxBrightness(const GUIAction& action);
  void OnRoomBrightness(const GUIAction& action);
  void OnAutoBrightness(const GUIAction& action);
  void OnEnableGreenScreen(const GUIAction& action);
  void OnShowRoom(const GUIAction& action);
  void OnKeepTVandFloor(const GUIAction& action);
  void OnEnableFoveation(const GUIAction& action);
  void OnRenderingResetDefaults(const GUIAction& action);
  void ResetRenderingSettings();
  // Table and chairs: the labels when the tab is built, and the four buttons.
  void ShowTableAndChairs();
  void OnTableNext(const GUIAction& action);
  void OnTablePrevious(const GUIAction& action);
  void OnAddChair(const GUIAction& action);
  void OnRemoveChair(const GUIAction& action);
  // -- Rendering tab: the shared skybox value (begin) --
  // The skybox id combined with the keep-TV-and-floor flag as peers receive it: (keep << 3)
  // XOR id. Decoding takes the remainder of the division by 8 (truncated, so negative ids
  // survive) as the id and a non-zero quotient as the flag.
  static int32_t EncodeSharedSkybox(int id, bool keepTVandFloor);
  static std::pair<int, bool> DecodeSharedSkybox(int32_t value);
  // -- Rendering tab: the shared skybox value (end) --

  // ---- Video (configmenuvideo.cpp) -----------------------------------------------------
  void BuildVideoTab();
  void RefreshCaptureLabels();
  void OnStereoResolution(const GUIAction& action);
  void OnCaptureResolution(const GUIAction& action);
  void OnCaptureBitRate(const GUIAction& action);
  void OnCaptureCameraSmoothing(const GUIAction& action);
  void OnCaptureDataQuality(const GUIAction& action);
  void OnIncreaseCaptureResolution(const GUIAction& action);
  void OnDecreaseCaptureResolution(const GUIAction& action);
  void OnIncreaseCaptureMode(const GUIAction& action);
  void OnDecreaseCaptureMode(const GUIAction& action);
  void OnIncreaseFrameRate(const GUIAction& action);
  void OnDecreaseFrameRate(const GUIAction& action);
  void OnVideoResetDefaults(const GUIAction& action);
  void ResetVideoSettings();
  const std::vector<ConfigMenuTables::ResolutionPreset>& GetResolutionPresets() const {
    return m_resolutionPresets;
  }

  // ---- Audio (configmenuaudio.cpp) -----------------------------------------------------
  void BuildAudioTab();
  // The poll of `Update` on the Audio tab: the two lists when due, then the meter.
  void PollAudioDevices();
  // Polls since the state was made.
  int GetDevicePollCount() const { return m_devicePollCount; }
  void RebuildAudioInputList();
  void RebuildAudioOutputList();
  void UpdateInputLevelMeter();
  void OnSelectAudioInput(const GUIAction& action);
  void OnSelectAudioOutput(const GUIAction& action);
  void OnAudioOutputTest(const GUIAction& action);

  // ---- Controller (configmenucontroller.cpp) -------------------------------------------
  void BuildControllerTab();
  void OnControllerSmoothing(const GUIAction& action);
  void OnSwitchHand(const GUIAction& action);
  void OnControllerResetDefaults(const GUIAction& action);
  void ResetControllerSettings();

 private:
  // Gives the ScrollingList under TabContent back to its own layout.
  void DetachShownList();
  void Register(const EventRow& row);

  std::vector<ConfigMenuTables::ResolutionPreset> m_resolutionPresets;
  std::map<std::string, Handler> m_eventHandlers;
  int m_currentTab = kGeneralTab;
  std::unique_ptr<GUIElement> m_tabLayouts[kTabCount];
  // Where each tab's ScrollingList belongs in its layout, and which tab's list is shown
  // under TabContent (-1: none).
  GUIElement* m_listParents[kTabCount] = {};
  int m_attachedTab = -1;
  std::unique_ptr<GUIElement> m_inputItemTemplate;
  std::unique_ptr<GUIElement> m_outputItemTemplate;
  bool m_inputListDirty = false;
  bool m_outputListDirty = false;
  float m_devicePollTimer = 0.0f;
  int m_devicePollCount = 0;
  int m_inputDeviceCount = 0;
  std::string m_inputDeviceName;
  int m_outputDeviceCount = 0;
  std::string m_outputDeviceName;
  // The project that was current when the General tab was built (scale bar, colour-blind).
  VoxelProject* m_builtProject = nullptr;
  // The difference-shader box taken out of the General tab, and where it belongs.
  std::unique_ptr<GUIElement> m_removedDifferenceBox;
  GUIElement* m_differenceBoxParent = nullptr;
  // Expires with the state: deferred prompt answers check it.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
