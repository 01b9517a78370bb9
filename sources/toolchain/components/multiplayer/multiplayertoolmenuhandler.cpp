/*
 * Keeps the session menu's user rows, icons and buttons in step with the client, the shared world
 * state and the local audio gains. `LoadMenu` fills the menu; after that `Update` compares slots,
 * connection state and teacher with its last copies and rebuilds the rows on a difference, or when
 * this hand's dirty flag is set. Clicks and slider moves arrive in `EventReceiver_OnEvent`, which
 * changes the client, configuration or audio and flags the other hand where its copy must follow.
 * A rebuild does not patch rows: `ClearUserList` destroys them and `BuildUserList` clones new ones
 * from the template.
 */
#include <charconv>
#include <cmath>
#include <cstdio>

#include <glm/glm.hpp>

#include "audio/audioscene.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "menustates/menuelements.h"
#include "menustates/menustate.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/multiplayer/multiplayercomponents.h"

namespace {

constexpr const char* kMultiplayerUserList = "user_volumes_scrollwindow";
// Given to each cloned row, so `ClearUserList` can tell rows from the scroll window's other
// children.
constexpr const char* kMultiplayerItemName = "item_root";

// A whole decimal slot number; false for anything else.
bool MultiplayerParseSlot(const std::string& text, int& slot) {
  // "7" gives 7, while "7x" fails because parsing stops before the end. "-1" does parse, so
  // `TeleportToUser` checks the range itself.
  const char* end = text.data() + text.size();
  const auto [last, error] = std::from_chars(text.data(), end, slot);
  return error == std::errc() && last == end && !text.empty();
}

std::string MultiplayerGainText(float gain) {
  char text[32];
  // One decimal only: a gain of 0.04 reads "0.0x", yet its mute icon stays hidden because that
  // test is for exactly 0.
  std::snprintf(text, sizeof(text), "%.1fx", double(gain));
  return text;
}

uint8_t MultiplayerTeacher(Core* core) {
  // The field's high byte holds the teacher's user id and the low byte a menu state type: 773 is 3
  // * 256 + 5, so the teacher is user 3. Zero stands for no teacher and is also the result without
  // a world state.
  StateSync::WorldState* world = core ? core->GetWorldState() : nullptr;
  return world
             ? uint8_t(world->GetField<uint16_t>(StateSync::RecordOffset::NarrationMenuState) >> 8)
             : 0;
}

}  // namespace

MultiplayerToolMenuHandler::MultiplayerToolMenuHandler(Tool* tool)
    : ToolMenuHandler(tool),
      m_userItemTemplate(GUILoader::GetInstance().LoadDOC("MultiplayerUserItemTemplate.xml")) {}

// Defined here, where `GUIElement` is a complete type, because the template's `unique_ptr` has to
// delete one.
MultiplayerToolMenuHandler::~MultiplayerToolMenuHandler() = default;

int MultiplayerToolMenuHandler::EmotionCode(const std::string& name) {
  // The index is the code, so "sad" gives 2; reordering the table would change the meaning of
  // saved settings and of what the session receives.
  for (int i = 0; i < int(std::size(kEmotions)); ++i)
    if (name == kEmotions[i]) return i;
  return 0;
}

uint64_t MultiplayerToolMenuHandler::HandMask() const {
  return m_tool && m_tool->GetIsPrimary() ? 8 : 16;
}

void MultiplayerToolMenuHandler::FlagOtherCopy() {
  MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient();
  if (!client) return;
  // The pair is read, changed and written back whole: from {false, false} the right hand's copy
  // makes {false, true}.
  std::pair<bool, bool> dirty = client->GetAreMenusDirty();
  (m_tool->GetIsPrimary() ? dirty.second : dirty.first) = true;
  client->SetAreMenusDirty(dirty);
}

void MultiplayerToolMenuHandler::SetColorVariable(GUIElement* element, const char* name) {
  MenuElements::SetColor(element, GUILoader::GetInstance().GetColorVariable(name));
}

GUIElement* MultiplayerToolMenuHandler::LoadMenu() {
  if (!LoadLayout("MultiplayerToolMenu.xml")) return nullptr;
  BuildUserList();
  RefreshEmotionFaces();
  RefreshMuteIcon();
  return menu;
}

void MultiplayerToolMenuHandler::ClearUserList() {
  GUIElement* list = menu ? menu->FindElement(kMultiplayerUserList) : nullptr;
  if (!list) return;
  // Rows are collected first because removing a child while looping over the children would
  // invalidate the loop. Each row drops its event registrations before it is destroyed.
  std::vector<const GUIElement*> items;
  for (const auto& child : list->GetChildren())
    if (child->GetName() == kMultiplayerItemName) items.push_back(child.get());
  for (const GUIElement* item : items) {
    const_cast<GUIElement*>(item)->UnregisterEvents();
    list->RemoveChild(item);  // the returned tree is destroyed here
  }
}

void MultiplayerToolMenuHandler::BuildUserList() {
  auto* list = dynamic_cast<ScrollWindow*>(menu ? menu->FindElement(kMultiplayerUserList)
                                                : nullptr);
  // Without the scroll window this copy builds no rows and leaves its buttons alone; it only asks
  // the other copy to refresh.
  if (!list) {
    FlagOtherCopy();
    return;
  }
  ClearUserList();
  Core* core = m_tool->GetCore();
  MultiplayerClient* client = core->GetMultiplayerClient();
  StateSync::WorldState* world = core->GetWorldState();
  AudioScene* audio = core->GetAudioScene();
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  const uint8_t teacher = MultiplayerTeacher(core);
  int count = 0;
  if (connected && world && m_userItemTemplate) {
    std::vector<std::string> names;
    world->ReadSection(11, names);
    const uint32_t slots = client->GetClientSlots();
    for (int j = 0; j < 32; ++j) {
      // The own slot and unset bits are skipped. With slots 0b1011 and own id 0, rows appear for
      // users 1 and 3, at offsets 0 and 165, since `count` advances only for rows added.
      if (j == client->GetUserId() || !(slots & (1u << j))) continue;
      std::unique_ptr<GUIElement> item = m_userItemTemplate->Clone();
      item->SetName(kMultiplayerItemName);
      const std::string name = size_t(j) < names.size() ? names[size_t(j)] : "";
      MenuElements::SetText(item->FindElement("username"), name);
      // Both copies rebuild once the name arrives.
      if (name.empty()) client->SetAreMenusDirty({true, true});
      // Four bytes per slot, read as 0xRRGGBB with the top byte ignored: 0xFF8000 becomes (1.0,
      // 0.502, 0.0) at full opacity.
      const uint32_t c =
          world->GetField<uint32_t>(StateSync::RecordOffset::UserColors + 4 * uint32_t(j));
      MenuElements::SetColor(item->FindElement("user_color"),
                             glm::vec4(float((c >> 16) & 0xff) / 255.0f,
                                       float((c >> 8) & 0xff) / 255.0f,
                                       float(c & 0xff) / 255.0f, 1.0f));
      const float gain = audio ? audio->GetUserGain(j) : 1.0f;
      // This text ties a row to its events: slider and teleport button send it back as the
      // action's argument, and the value label and mute icon are found again by the names that end
      // in it.
      const std::string slot = std::to_string(j);
      if (auto* slider = dynamic_cast<Slider*>(item->FindElement("user_volume_slider"))) {
        slider->SetArgument(slot);
        slider->SetValue(gain);
      }
      if (GUIElement* value = item->FindElement("user_volume_value")) {
        MenuElements::SetText(value, MultiplayerGainText(gain));
        value->SetName("user_volume_value_" + slot);
      }
      MenuElements::SetArgument(item->FindElement("multiplayer_teleport_button"), slot);
      if (GUIElement* mute = item->FindElement("mute_icon")) {
        // The new name also keeps rows out of the search for plain "mute_icon", by which
        // `RefreshMuteIcon` finds the user's own icon.
        mute->SetName("mute_icon_" + slot);
        MenuElements::SetVisible(mute, gain == 0.0f);
      }
      MenuElements::SetVisible(item->FindElement("leader_icon"), j == teacher);
      item->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt,
                                float(count) * kItemPitch);
      list->AddChild(std::move(item));
      ++count;
    }
  }
  // Three rows give 495; no rows give 0, so nothing is left to scroll.
  list->SetInternalLength(float(count) * kItemPitch);
  auto enable = [&](const char* name, bool enabled) {
    GUIElement* button = menu->FindElement(name);
    if (!button) return;
    button->SetEnabled(enabled);
    SetColorVariable(button, enabled ? "Accent" : "InactiveLightGray");
  };
  // The role can be taken only while nobody holds it, and given back only by the user whose id is
  // in the teacher byte.
  enable("set_teacher_button", teacher == 0);
  enable("reset_teacher_button", client && client->GetUserId() == int32_t(teacher));
  enable("disconnect_server_button", connected);
  // Registered after the rows are in place, since the clones are new elements on each rebuild.
  if (core->GetEventManager()) menu->RegisterEvents(core->GetEventManager(), HandMask());
}

void MultiplayerToolMenuHandler::RefreshEmotionFaces() {
  if (!menu) return;
  // Read from the configuration, which both copies share, so the other hand shows the same face
  // after its refresh. With 1 stored, "happy_face" is highlighted; a value outside the table
  // leaves all faces white.
  const int chosen = ConfigManager::GetIntVariable("avatarEmotion");
  for (int i = 0; i < int(std::size(kEmotions)); ++i)
    SetColorVariable(menu->FindElement(std::string(kEmotions[i]) + "_face"),
                     i == chosen ? "AccentSolid" : "White");
}

void MultiplayerToolMenuHandler::RefreshMuteIcon() {
  if (!menu) return;
  MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient();
  SetColorVariable(menu->FindElement("mute_icon"),
                   client && client->GetIsMuted() ? "LightRedSolid" : "White");
}

void MultiplayerToolMenuHandler::Update(float) {
  if (!menu) return;
  Core* core = m_tool->GetCore();
  MultiplayerClient* client = core->GetMultiplayerClient();
  if (!client) return;
  const uint32_t slots = client->GetClientSlots();
  const uint8_t state = uint8_t(client->GetState());
  const uint8_t teacher = MultiplayerTeacher(core);
  // Each copy keeps its own last values, so both notice such a change without the dirty flags. A
  // flag that is set at the same time stays set and is handled by a later update.
  if (slots != m_lastClientSlots || state != m_lastClientState || teacher != m_lastTeacher) {
    m_lastClientSlots = slots;
    m_lastClientState = state;
    m_lastTeacher = teacher;
    BuildUserList();
  } else {
    const bool primary = m_tool->GetIsPrimary();
    const std::pair<bool, bool> dirty = client->GetAreMenusDirty();
    if (primary ? dirty.first : dirty.second) {
      BuildUserList();
      RefreshEmotionFaces();
      RefreshMuteIcon();
      // Read again because `BuildUserList` may have set both flags for a missing name. Writing
      // back the earlier pair could lose the other hand's request; only this hand's flag is
      // cleared.
      std::pair<bool, bool> after = client->GetAreMenusDirty();
      (primary ? after.first : after.second) = false;
      client->SetAreMenusDirty(after);
    }
  }
  // The box shows the session's mirror mode, never the local click.
  if (StateSync::WorldState* world = core->GetWorldState())
    if (auto* box = dynamic_cast<CheckBox*>(menu->FindElement("enable_mirror_mode_checkbox")))
      box->SetChecked(world->GetField<bool>(StateSync::RecordOffset::IsMirrorModeEnabled));
}

void MultiplayerToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  // Broadcast actions can arrive while no menu is loaded; they are dropped here.
  if (!menu) return;
  Core* core = m_tool->GetCore();
  MultiplayerClient* client = core->GetMultiplayerClient();
  const std::string& name = action.action;
  int slot = 0;
  if (name == "user_volume") {
    if (!MultiplayerParseSlot(action.argument, slot)) return;
    // The gain follows the slider throughout the drag, but the other copy is flagged only at its
    // end, which spares it a rebuild for each step.
    if (AudioScene* audio = core->GetAudioScene()) audio->SetUserGain(slot, action.value);
    MenuElements::SetText(menu->FindElement("user_volume_value_" + action.argument),
                          MultiplayerGainText(action.value));
    MenuElements::SetVisible(menu->FindElement("mute_icon_" + action.argument),
                             action.value == 0.0f);
    if (!action.inProgress) FlagOtherCopy();
  } else if (name == "disconnect_multiplayer") {
    // Deferred so that rows are destroyed outside this event's dispatch. `m_self` goes with the
    // handler, so a late task finds the weak pointer expired. Locking keeps only the pointer's
    // holder alive, not the handler, so the handler must not be destroyed on another thread while
    // the task runs.
    std::weak_ptr<MultiplayerToolMenuHandler*> self = m_self;
    TaskManager::GetInstance()->AddMainThreadTask(new std::function<void()>([self] {
      if (const auto handler = self.lock()) (*handler)->DisconnectFromSession();
    }));
  } else if (name == "teleport_to") {
    if (MultiplayerParseSlot(action.argument, slot)) TeleportToUser(slot);
  } else if (name == "emotion") {
    // Unknown text becomes 0, "neutral". The setting is stored before the faces are refreshed
    // because `RefreshEmotionFaces` reads it back.
    const int code = EmotionCode(action.argument);
    // Saves the settings and tells the installed listener.
    ConfigManager::SetIntVariable("avatarEmotion", code);
    RefreshEmotionFaces();
    if (client) client->UpdateAvatarEmotion(uint8_t(code));
    FlagOtherCopy();
  } else if (name == "mute") {
    if (!client) return;
    client->SetIsMuted(!client->GetIsMuted());
    RefreshMuteIcon();
    FlagOtherCopy();
  } else if (name == "set_teacher") {
    if (!client) return;
    MenuStateMachine* menus = core->GetMenuStateMachine();
    const std::vector<uint8_t> types = menus ? menus->GetStateTypes() : std::vector<uint8_t>();
    const uint8_t top = types.empty() ? 0 : types.back();
    // Packs the own id above the top menu's state type, as `MultiplayerTeacher` unpacks it: id 3
    // and type 5 give 773. The result is cut to 16 bits, so the id has to fit in one byte. Nothing
    // is redrawn here; `Update` sees the new teacher byte.
    client->UpdateNarrationMenuState(uint16_t(uint32_t(client->GetUserId()) * 256u + top));
  } else if (name == "reset_teacher") {
    // Zero clears the teacher and the menu state type together.
    if (client) client->UpdateNarrationMenuState(0);
  } else if (name == "enable_mirror_mode") {
    if (!client) return;
    // The table id and chair count are sent with either setting of the box.
    client->UpdateIsMirrorModeEnabled(action.checked != 0);
    client->UpdateConferenceTableID(1);
    client->UpdateChairCount(10);
  }
}

void MultiplayerToolMenuHandler::DisconnectFromSession() {
  Core* core = m_tool->GetCore();
  MultiplayerClient* client = core->GetMultiplayerClient();
  // A client that was never initialised, or is already shut down, is left alone; the rows are
  // cleared in any case.
  if (client && client->GetState() != MultiplayerClient::State::NotInitialised) {
    client->Disconnect();
    client->Deinit();
  }
  // The menu may have been taken down between the click and this task.
  if (!menu) return;
  ClearUserList();
  if (core->GetEventManager()) menu->RegisterEvents(core->GetEventManager(), HandMask());
}

void MultiplayerToolMenuHandler::TeleportToUser(int slot) {
  Core* core = m_tool->GetCore();
  // The menus are toggled before the checks, so this happens even when the teleport is then
  // refused.
  if (MenuStateMachine* menus = core->GetMenuStateMachine()) menus->ToggleMenus();
  MultiplayerClient* client = core->GetMultiplayerClient();
  StateSync::WorldState* world = core->GetWorldState();
  QF::VRWorldTransform* transform = core->GetVRWorldTransform();
  if (!client || client->GetState() != MultiplayerClient::State::Connected || !world ||
      !transform || slot < 0 || slot >= 32)
    return;
  // One head matrix is 16 floats, 64 bytes, so slot 2 starts 128 bytes into the table.
  const auto m = world->GetField<std::array<float, 16>>(StateSync::RecordOffset::HeadTransform +
                                                         64 * uint32_t(slot));
  const glm::mat4& view = transform->GetViewMatrix();
  const float* v = &view[0][0];
  // Elements 8 and 9 are x and y of the third column; negated, they give the horizontal part of
  // the forward direction. `a` is the other user's, `b` the own.
  const glm::vec2 a(-m[8], -m[9]);
  const glm::vec2 b(-v[8], -v[9]);
  // A head looking straight up or down has no horizontal facing: only the position follows.
  if (glm::length(a) > 1e-6f && glm::length(b) > 1e-6f) {
    const glm::vec2 an = glm::normalize(a), bn = glm::normalize(b);
    // The cross product gives the sine of the turn from `b` to `a`. Rounding can push it just past
    // 1, where `asin` has no result, hence the clamp.
    float theta = std::asin(glm::clamp(an.y * bn.x - an.x * bn.y, -1.0f, 1.0f));
    // `asin` covers only -90 to 90 degrees; a negative dot product means a wider turn. With `b` at
    // 0 and `a` at 135 degrees the sine gives 45, and 180 - 45 restores 135.
    if (an.x * bn.x + an.y * bn.y < 0.0f) theta = float(M_PI) - theta;
    transform->SetRotationAngle(theta);
  }
  // Read after the rotation is set, since turning can move the head. Shifting by the difference
  // between the heads keeps the user's offset from the tracking origin: from (2, 1, 1.7) to (5, 1,
  // 1.6) the position moves by (3, 0, -0.1).
  const glm::vec3 head = transform->GetHeadWorldPosition();
  transform->SetPosition(transform->GetPosition() + (glm::vec3(m[12], m[13], m[14]) - head));
  transform->StopAnimations();
}
