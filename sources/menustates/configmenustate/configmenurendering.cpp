// The Rendering tab of the configuration menu (volume streaming, display quality, mask display,
// skybox, room and brightness) and the meeting-room table and chair controls.
//
// While the session is connected (client state 2) the tab starts from the world state's room
// values (skybox with its keep flag, room on, automatic brightness, room brightness, table
// layout, chairs); otherwise from the settings and the room. Peers are told while connected
// or recording (2 or 3). The mask controls act on the current volume project only.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/octreedriver.h"
#include "hud/hud.h"
#include "menustates/configmenustate/configmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "printfunc.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"

namespace {

namespace RenderingOffset = StateSync::RecordOffset;

// The tab's widgets deliver events of the menu view, group 1, as the rest of TabContent.
constexpr uint64_t kRenderingMenuGroup = 1;
// The selectable mask modes are 0 to 4; the sixth cell of the group only fills its grid.
constexpr int kRenderingMaskModeCount = 5;
constexpr int kRenderingMirrorWarningMs = 2000;
// Chairs the step arithmetic yields at most (a count of 32 wraps to 0).
constexpr uint8_t kRenderingChairWrap = 32;

RoomManager* RenderingRoom(const ConfigMenuState& menu) {
  Core* core = menu.GetCore();
  return core ? core->GetRoom() : nullptr;
}

StateSync::WorldState* RenderingWorld(const ConfigMenuState& menu) {
  Core* core = menu.GetCore();
  return core ? core->GetWorldState() : nullptr;
}

// The world state while the session is connected; null otherwise.
StateSync::WorldState* RenderingConnectedWorld(const ConfigMenuState& menu) {
  return menu.GetClientState() == 2 ? RenderingWorld(menu) : nullptr;
}

// The client when peers are told (connected or recording); null otherwise.
MultiplayerClient* RenderingPeers(const ConfigMenuState& menu) {
  Core* core = menu.GetCore();
  return core && menu.TellsPeers() ? core->GetMultiplayerClient() : nullptr;
}

// The skybox id and keep-TV-and-floor flag shown: the session's while connected, else the
// setting's and the room's.
std::pair<int, bool> RenderingShownSkybox(const ConfigMenuState& menu) {
  if (StateSync::WorldState* world = RenderingConnectedWorld(menu))
    return ConfigMenuState::DecodeSharedSkybox(world->GetField<int32_t>(RenderingOffset::SkyboxID));
  const RoomManager* room = RenderingRoom(menu);
  return {ConfigManager::GetIntVariable("skyboxID"), room && room->GetKeepTVandFloor()};
}

void RenderingShowSkyboxName(const ConfigMenuState& menu, int id) {
  MenuElements::SetText(menu.Find("label_skybox_name"), ConfigMenuTables::SkyboxName(id));
}

void RenderingShowWorkingSet(const ConfigMenuState& menu) {
  MenuElements::SetText(menu.Find("label_workingset_size"),
                        ConfigMenuState::FormatFloat3(ConfigManager::GetFloatVariable("blockStop")));
}

void RenderingShowMaxDepth(const ConfigMenuState& menu) {
  std::string text = ConfigMenuState::FormatInt(ConfigManager::GetIntVariable("maxLevel"));
  if (text == "0") text = "None";
  MenuElements::SetText(menu.Find("label_maxdepth"), text);
}

// The depth hint of the opened projects (pyramid height + 1 each); "" without a project.
std::string RenderingMaxDepthHint(const ConfigMenuState& menu) {
  Core* core = menu.GetCore();
  auto* main = core ? dynamic_cast<VoxelProject*>(core->GetProject()) : nullptr;
  if (!main) return "";
  const std::string depth = std::to_string(main->GetProjectFile().GetPyramidHeight() + 1);
  if (VoxelProject* attached = core->GetAttachedProject())
    return "<c#ffffff99>The opened projects have max depths of " + depth + " and " +
           std::to_string(attached->GetProjectFile().GetPyramidHeight() + 1) + ".</c>";
  return "<c#ffffff99>The opened project has a max depth of " + depth + ".</c>";
}

void RenderingStepSkybox(const ConfigMenuState& menu, bool next) {
  const auto [current, keep] = RenderingShownSkybox(menu);
  // The green screen is left through its own check box only.
  if (current == -2) return;
  int id = 0;
  if (next) {
    id = (current + 1) % 4;
    if (id == 3) id = -1;
  } else {
    id = current == -1 ? 2 : current - 1;
  }
  ConfigManager::SetIntVariable("skyboxID", id);
  RenderingShowSkyboxName(menu, id);
  if (RoomManager* room = RenderingRoom(menu)) room->HideWindows(id < 0);
  if (MultiplayerClient* peers = RenderingPeers(menu))
    peers->UpdateSkyboxID(ConfigMenuState::EncodeSharedSkybox(id, keep));
}

// ---- Table and chairs ------------------------------------------------------------------------

// The label text of a table layout; null for a value that names none.
const char* RenderingTableText(uint8_t layout) {
  switch (layout) {
    case 0:
      return "OFF";
    case 1:
      return "Conference";
    case 2:
      return "Round Table";
    case 3:
      return "Interview";
    default:
      return nullptr;
  }
}

void RenderingShowChairs(const ConfigMenuState& menu, int count) {
  MenuElements::SetText(menu.Find("chair_label"), std::to_string(count));
}

// While mirror mode is on, shows `warning` and answers true: the change is refused.
bool RenderingRefusedInMirrorMode(const ConfigMenuState& menu, const char* warning) {
  StateSync::WorldState* world = RenderingWorld(menu);
  if (!world || !world->GetField<bool>(RenderingOffset::IsMirrorModeEnabled)) return false;
  if (HUD* hud = menu.GetCore()->GetHUD()) hud->ShowWarning(warning, kRenderingMirrorWarningMs);
  return true;
}

void RenderingStepTable(const ConfigMenuState& menu, bool next) {
  RoomManager* room = RenderingRoom(menu);
  if (!room) return;
  StateSync::WorldState* world = RenderingConnectedWorld(menu);
  const uint8_t current =
      world ? world->GetField<uint8_t>(RenderingOffset::FurnitureSettingID) : room->GetTableMode();
  uint8_t layout = 0;
  if (next) {
    layout = uint8_t(current + 1);
    if (layout >= 4) layout = 0;
  } else {
    layout = current == 0 ? 3 : uint8_t(current - 1);
  }
  room->SetTableSeating(layout);
  if (const char* text = RenderingTableText(layout))
    MenuElements::SetText(menu.Find("label_table"), text);
  // Entering a layout: none has no chairs, the round table at most 12, the interview two;
  // the conference table keeps what it finds. The room's own count, also while connected.
  switch (layout) {
    case 0:
      room->SetChairCount(0);
      RenderingShowChairs(menu, 0);
      break;
    case 2:
      room->SetChairCount(std::min(room->GetChairCount(), 12));
      RenderingShowChairs(menu, room->GetChairCount());
      break;
    case 3:
      room->SetChairCount(2);
      RenderingShowChairs(menu, 2);
      break;
    default:
      break;
  }
  if (MultiplayerClient* peers = RenderingPeers(menu)) {
    peers->UpdateConferenceTableID(layout);
    peers->UpdateChairCount(uint8_t(room->GetChairCount()));
  }
}

void RenderingStepChairs(const ConfigMenuState& menu, bool add) {
  RoomManager* room = RenderingRoom(menu);
  if (!room) return;
  StateSync::WorldState* world = RenderingConnectedWorld(menu);
  const uint8_t current = world ? world->GetField<uint8_t>(RenderingOffset::ChairCount)
                                : uint8_t(room->GetChairCount());
  uint8_t n = 0;
  if (add) {
    n = uint8_t(current + 1);
    if (n >= kRenderingChairWrap) n = 0;
    room->SetChairCount(n);
  } else {
    // Removing a chair never adds chairs: at none it stays none (the byte would wrap to 255
    // and the layout's limit would apply).
    n = current == 0 ? 0 : uint8_t(current - 1);
  }
  switch (room->GetTableMode()) {
    case 0:
      room->SetChairCount(0);
      RenderingShowChairs(menu, 0);
      break;
    case 1:
      room->SetChairCount(std::min<int>(n, 10));
      RenderingShowChairs(menu, room->GetChairCount());
      break;
    case 2:
      room->SetChairCount(std::min<int>(n, 12));
      RenderingShowChairs(menu, room->GetChairCount());
      break;
    case 3:
      room->SetChairCount(2);
      RenderingShowChairs(menu, 2);
      break;
    default:
      break;
  }
  if (MultiplayerClient* peers = RenderingPeers(menu))
    peers->UpdateChairCount(uint8_t(room->GetChairCount()));
}

}  // namespace

int32_t ConfigMenuState::EncodeSharedSkybox(int id, bool keepTVandFloor) {
  return (int32_t(keepTVandFloor) << 3) ^ int32_t(id);
}

std::pair<int, bool> ConfigMenuState::DecodeSharedSkybox(int32_t value) {
  // Truncating division keeps negative ids: -2 XOR 8 = -10 gives -2 and a quotient of -1.
  return {int(value % 8), value / 8 != 0};
}

// ---- Building the tab ------------------------------------------------------------------------

void ConfigMenuState::BuildRenderingTab() {
  Core* core = GetCore();
  StateSync::WorldState* connected = RenderingConnectedWorld(*this);
  const RoomManager* room = RenderingRoom(*this);

  RenderingShowWorkingSet(*this);
  RenderingShowMaxDepth(*this);
  SetChecked("check_showSubBoundingBoxes", ConfigManager::GetBoolVariable("showSubBoundBoxs"));
  SetChecked("check_forceIsotropicity", ConfigManager::GetBoolVariable("forceIsotropicity"));

  const auto [skybox, keep] = RenderingShownSkybox(*this);
  SetChecked("check_enable_greenscreen", skybox == -2);
  SetChecked("check_keepTVandFloor", keep);
  SetChecked("check_showRoom", connected ? connected->GetField<bool>(RenderingOffset::IsRoomOn)
                                         : room && room->GetRoomVisibilityState() != 0);
  RenderingShowSkyboxName(*this, skybox);
  SetChecked("check_enable_fxaa", ConfigManager::GetBoolVariable("FXAA"));
  SetChecked("check_enable_msaa", ConfigManager::GetBoolVariable("MSAA"));
  SetChecked("check_manual_brightness",
             connected ? connected->GetField<bool>(RenderingOffset::UseAutoBrightness)
                       : ConfigManager::GetBoolVariable("useAutoRoomBrightness"));
  const float skyboxBrightness = ConfigManager::GetFloatVariable("skyboxBrightness");
  const float roomBrightness = connected
                                   ? connected->GetField<float>(RenderingOffset::RoomBrightness)
                                   : ConfigManager::GetFloatVariable("roomBrightness");
  SetSliderValue("skyboxBrightnessSlider", skyboxBrightness);
  SetSliderValue("roomBrightnessSlider", roomBrightness);
  SetChecked("FoveationCheckbox", ConfigManager::GetFloatVariable("voxelDistortionCoeff") > 1.0f);

  VoxelProject* current = core ? core->GetCurrentProject() : nullptr;
  SetChecked("MaskOctreePreviewCheckbox",
             current && current->GetOctree()->GetIsMaskPreviewEnabled());
  if (auto* options = FindAs<RadioButton>("radio_buttons_mask_options")) {
    options->UnregisterEvents();
    const int mode = current ? current->GetOctree()->GetMaskRenderingMode()
                             : ConfigMenuTables::kDefaultMaskMode;
    // Three columns of two; no colour given, so the items take "AccentDark".
    options->SetCheckBoxOptions({2, 3}, mode, ConfigMenuTables::kMaskModes, glm::vec4(-1.0f));
    options->HideLastOptions(1);
    QF::EventManager* events = GetEventManager();
    if (events && !IsPaused()) options->RegisterEvents(events, kRenderingMenuGroup);
  }
  MenuElements::SetText(Find("MaxDepthHint"), RenderingMaxDepthHint(*this));
  SetValueLabel("skyboxBrightnessValue", FormatPercent(skyboxBrightness));
  SetValueLabel("roomBrightnessValue", FormatPercent(roomBrightness));
  ShowTableAndChairs();
}

// ---- Handlers --------------------------------------------------------------------------------

void ConfigMenuState::OnToggleMaskRenderingOption(const GUIAction& action) {
  // The argument is the option's index as the group wrote it; anything else (a stray layout
  // argument) is refused here rather than thrown out of the GUI dispatch.
  const std::string& text = action.argument;
  int mode = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), mode);
  if (error != std::errc() || end != text.data() + text.size() || mode < 0 ||
      mode >= kRenderingMaskModeCount) {
    PrintFunc(1, "%s: the argument \"%s\" is no mask mode (0 to 4); ignored",
              action.action.c_str(), text.c_str());
    return;
  }
  if (VoxelProject* current = GetCurrentProject()) current->GetOctree()->SetMaskRenderingMode(mode);
}

void ConfigMenuState::OnShowMaskOctree(const GUIAction& action) {
  VoxelProject* current = GetCurrentProject();
  if (!current) return;
  current->GetOctree()->ToggleMaskPreviewMode(action.checked != 0);
  // Another part of the application (the mask painting) switches the preview off this way;
  // a click has set the box already.
  if (action.value < -999.0f) SetChecked("MaskOctreePreviewCheckbox", action.checked != 0);
}

void ConfigMenuState::OnIncreaseWorkingSet(const GUIAction&) {
  // Single-precision steps, wrapping between 0.1 and 2.
  float size = ConfigManager::GetFloatVariable("blockStop") + 0.1f;
  if (size > 2.0f) size = 0.1f;
  ConfigManager::SetFloatVariable("blockStop", size);
  RenderingShowWorkingSet(*this);
}

void ConfigMenuState::OnDecreaseWorkingSet(const GUIAction&) {
  float size = ConfigManager::GetFloatVariable("blockStop") - 0.1f;
  if (!(size >= 0.1f)) size = 2.0f;
  ConfigManager::SetFloatVariable("blockStop", size);
  RenderingShowWorkingSet(*this);
}

void ConfigMenuState::OnIncreaseMaxDepth(const GUIAction&) {
  ConfigManager::SetIntVariable("maxLevel",
                                std::clamp(ConfigManager::GetIntVariable("maxLevel") + 1, 0, 10));
  RenderingShowMaxDepth(*this);
}

void ConfigMenuState::OnDecreaseMaxDepth(const GUIAction&) {
  ConfigManager::SetIntVariable("maxLevel",
                                std::clamp(ConfigManager::GetIntVariable("maxLevel") - 1, 0, 10));
  RenderingShowMaxDepth(*this);
}

void ConfigMenuState::OnSkyboxNext(const GUIAction&) { RenderingStepSkybox(*this, true); }

void ConfigMenuState::OnSkyboxPrevious(const GUIAction&) { RenderingStepSkybox(*this, false); }

void ConfigMenuState::OnSkyboxBrightness(const GUIAction& action) {
  ApplySlider(action, "skyboxBrightness", "skyboxBrightnessSlider", "skyboxBrightnessValue",
              FormatPercent(action.value));
}

void ConfigMenuState::OnRoomBrightness(const GUIAction& action) {
  if (!ApplySlider(action, "roomBrightness", "roomBrightnessSlider", "roomBrightnessValue",
                   FormatPercent(action.value)))
    return;
  // A brightness chosen by hand ends the automatic mode.
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
  if (MultiplayerClient* peers = RenderingPeers(*this)) {
    bool automatic = false;
    float brightness = action.value;
    peers->UpdateAutoBrightness(automatic);
    peers->UpdateRoomBrightnessValue(brightness);
  }
  SetChecked("check_manual_brightness", false);
}

void ConfigMenuState::OnAutoBrightness(const GUIAction& action) {
  bool automatic = action.checked != 0;
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", automatic);
  if (MultiplayerClient* peers = RenderingPeers(*this)) peers->UpdateAutoBrightness(automatic);
  SetChecked("check_manual_brightness", automatic);
}

void ConfigMenuState::OnEnableGreenScreen(const GUIAction& action) {
  // Unchecking leaves no skybox, not the one before.
  const int id = action.checked ? -2 : -1;
  ConfigManager::SetIntVariable("skyboxID", id);
  const bool keep = RenderingShownSkybox(*this).second;
  if (MultiplayerClient* peers = RenderingPeers(*this))
    peers->UpdateSkyboxID(EncodeSharedSkybox(id, keep));
  if (RoomManager* room = RenderingRoom(*this)) room->KeepFloorAndTV(keep);
  RenderingShowSkyboxName(*this, id);
}

void ConfigMenuState::OnShowRoom(const GUIAction& action) {
  const bool shown = action.checked != 0;
  if (RoomManager* room = RenderingRoom(*this)) room->SetRoomVisibleState(shown ? 1 : 0);
  Core* core = GetCore();
  if (MultiplayerClient* client = core ? core->GetMultiplayerClient() : nullptr)
    client->UpdateIsRoomOn(shown);
}

void ConfigMenuState::OnKeepTVandFloor(const GUIAction& action) {
  const bool keep = action.checked != 0;
  const int id = RenderingShownSkybox(*this).first;
  if (RoomManager* room = RenderingRoom(*this)) room->KeepFloorAndTV(keep);
  if (MultiplayerClient* peers = RenderingPeers(*this))
    peers->UpdateSkyboxID(EncodeSharedSkybox(id, keep));
}

void ConfigMenuState::OnEnableFoveation(const GUIAction& action) {
  const bool foveated = action.checked != 0;
  ConfigManager::SetFloatVariable("voxelDistortionCoeff", foveated ? 4.0f : 1.0f);
  Core* core = GetCore();
  if (!core) return;
  if (auto* main = dynamic_cast<VoxelProject*>(core->GetProject())) main->SetFoveated(foveated);
  if (VoxelProject* attached = core->GetAttachedProject()) attached->SetFoveated(foveated);
}

void ConfigMenuState::OnRenderingResetDefaults(const GUIAction&) {
  ShowResetPrompt("Rendering", &ConfigMenuState::ResetRenderingSettings);
}

void ConfigMenuState::ResetRenderingSettings() {
  // The room, its keep flag, the table and chairs and the open projects' foveation stay;
  // nothing is sent.
  for (const char* variable :
       {"blockStop", "maxLevel", "showSubBoundBoxs", "forceIsotropicity", "skyboxID", "FXAA",
        "MSAA", "useAutoRoomBrightness", "skyboxBrightness", "roomBrightness",
        "voxelDistortionCoeff"})
    ConfigManager::ResetVariable(variable);
  if (VoxelProject* current = GetCurrentProject()) {
    current->GetOctree()->ToggleMaskPreviewMode(false);
    current->GetOctree()->SetMaskRenderingMode(ConfigMenuTables::kDefaultMaskMode);
  }
  FinishReset("Rendering");
}

// ---- Table and chairs ------------------------------------------------------------------------

void ConfigMenuState::ShowTableAndChairs() {
  // Always the room's values, never the session's; nothing is sent.
  RoomManager* room = RenderingRoom(*this);
  if (!room) return;
  const uint8_t layout = room->GetTableMode();
  const char* text = RenderingTableText(layout);
  if (!text) return;
  if (layout == 0) room->SetChairCount(0);
  if (layout == 3) room->SetChairCount(2);
  MenuElements::SetText(Find("label_table"), text);
  RenderingShowChairs(*this, room->GetChairCount());
}

void ConfigMenuState::OnTableNext(const GUIAction&) {
  if (!RenderingRefusedInMirrorMode(*this, "Cannot Adjust Table in Mirror Mode"))
    RenderingStepTable(*this, true);
}

void ConfigMenuState::OnTablePrevious(const GUIAction&) {
  if (!RenderingRefusedInMirrorMode(*this, "Cannot Adjust Table in Mirror Mode"))
    RenderingStepTable(*this, false);
}

void ConfigMenuState::OnAddChair(const GUIAction&) {
  if (!RenderingRefusedInMirrorMode(*this, "Cannot Adjust Chairs in Mirror Mode"))
    RenderingStepChairs(*this, true);
}

void ConfigMenuState::OnRemoveChair(const GUIAction&) {
  if (!RenderingRefusedInMirrorMode(*this, "Cannot Adjust Chairs in Mirror Mode"))
    RenderingStepChairs(*this, false);
}
