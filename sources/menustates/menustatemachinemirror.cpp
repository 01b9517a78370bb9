// The shared menu mirror: in a session the presenter's menus, pointer rays and panel
// visibility are shown on the second display, and every other participant's radial menus.
// All data come from the shared world state; a user slot outside 0-31 is never indexed.
#include <array>
#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menustates/colorswitchmenustate/colorswitchmenustate.h"
#include "menustates/configmenustate/configmenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/helpmenustate/helpmenustate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/menustatemachine.h"
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfvr/qficontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "statesync/worldstate.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace Offset = StateSync::RecordOffset;
// It equals the bit count of the per-user masks (menus open, radial menus open, client slots),
// where user i is bit i of a uint32_t; a larger value would shift past the word.
constexpr int kUsers = 32;
// The world-state format from which controller poses carry no pointer tilt yet.
constexpr int32_t kTiltedPosesVersion = 24;
// String sections with one entry per user: the primary and the secondary tool name.
constexpr int kPrimaryToolNames = 5;
constexpr int kSecondaryToolNames = 4;

// Poses lie one after another, 64 bytes (16 floats) per user, so user 3 is read at offset + 192.
// The index is not checked here: callers must pass a value from 0 to kUsers - 1.
glm::mat4 ReadPose(const StateSync::WorldState& state, uint32_t offset, int user) {
  const auto elements = state.GetField<std::array<float, 16>>(offset + uint32_t(user) * 64u);
  glm::mat4 m;
  // glm stores columns first, so elements 12 to 14 end up in m[3], which the callers use as the
  // position.
  std::memcpy(&m[0][0], elements.data(), sizeof m);
  return m;
}

// The numbers must agree with what each class returns from GetType(), because MirrorMenuState
// compares that with the requested type to decide whether the mirror can stay. Types without a
// class here, 0, 7 and 8 among them, give null.
std::unique_ptr<MenuState> MirrorOf(uint8_t type, MenuStateMachine* machine) {
  switch (type) {
    case 1:
      return std::make_unique<MainMenuState>(machine);
    case 2:
      return std::make_unique<ConfigMenuState>(machine);
    case 3:
      return std::make_unique<DenseVoxelActionMenuState>(machine);
    case 4:
      return std::make_unique<ColorSwitchMenuState>(machine);
    case 5:
      return std::make_unique<TransferFunctionMenuState>(machine);
    case 6:
      return std::make_unique<HelpMenuState>(machine);
    default:
      return nullptr;
  }
}

}  // namespace

// The high byte of value is the presenter's slot and the low byte the menu type: 0x0302 is user 3
// with type 2, a ConfigMenuState. PreDrawMirroredMenus packs the same form when it rebuilds a
// mirror.
void MenuStateMachine::MirrorMenuState(uint16_t value) {
  const int user = value >> 8;
  const uint8_t type = uint8_t(value & 0xFF);
  // A presenter slot the session cannot have is not followed.
  if (user >= kUsers) return;
  const bool mirrored = type != 0 && type != 7;
  // A new presenter, or mirroring that starts again, forgets the tool names. The next
  // PreDrawMirroredMenus then takes each non-empty name as changed and refreshes that hand's tool
  // menu.
  if (user != m_mirroredUser || (mirrored && !m_mirroringActive)) {
    m_mirrorToolNames = {};
    m_mirroredUser = user;
  }
  m_mirroringActive = mirrored;
  // The same type keeps the existing mirror, even when the presenter has changed, so repeated
  // calls do not rebuild it.
  if (m_mirroredState && m_mirroredState->GetType() == type) return;
  if (!m_mirroredState && type == 0) return;
  // Destroyed before its successor is built; the assignment alone would construct the new state
  // while the old one still exists.
  m_mirroredState.reset();
  m_mirroredState = MirrorOf(type, this);
  if (!m_mirroredState) return;
  m_mirroredState->SetContext(m_toolchain);
  m_mirroredState->Enter();
  if (GUIElement* root = m_mirroredState->GetRoot())
    if (m_eventManager) root->RegisterEvents(m_eventManager, 1);
  // The copy only shows: it takes no input.
  m_mirroredState->Pause();
}

// Outside a playing narration (state 2) and a connected session, the shared display keeps the
// visibility it has.
void MenuStateMachine::ApplyMirroredPanelVisibility() {
  if (!m_core || !m_sharedDisplay) return;
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  MultiplayerClient* client = Client();
  const bool playing = narration && narration->GetState() == 2;
  const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
  StateSync::WorldState* world = m_core->GetWorldState();
  if (!(playing || connected) || !world) return;
  const uint32_t word = world->GetField<uint32_t>(Offset::MenuPanelVisibility);
  VirtualDisplay& shared = *m_sharedDisplay;
  // Each pair is a view and its bit in the word. For 0x0102, bits 1 and 8 are set, so views 1 and
  // 2 are shown and the other five are hidden.
  const std::pair<int, int> views[] = {{0, 0}, {1, 1}, {4, 3}, {5, 4}, {2, 8}, {3, 9}, {8, 10}};
  for (auto [view, bit] : views) shared.SetViewVisible(view, (word >> bit) & 1u);
  // Bit 10 also showed view 8 in the loop above, and bit 30 picks the hand. This must follow the
  // loop: with bits 3, 10 and 30 set, the loop shows view 4 and this step hides it again.
  if (word & (1u << 10)) {
    const bool primary = (word >> 30) & 1u;
    shared.SetToolListPrimary(primary);
    // The tool list takes the place of that hand's tool menu.
    shared.SetViewVisible(primary ? 4 : 5, false);
  }
}

void MenuStateMachine::PreDrawMirroredMenus() {
  if (!m_mirroredState || !m_mirroringActive) {
    // With mirroring off this resets the flag, so the next start takes the out-of-sight branch
    // once before the display is placed from the shared state.
    m_mirrorDrawn = m_mirroringActive;
    return;
  }
  MultiplayerClient* client = Client();
  // The presenter already has the real menus, so no copy is prepared in that user's own slot.
  if (client && client->GetUserId() == m_mirroredUser) return;
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  if (!world || !m_sharedDisplay) return;
  VirtualDisplay& shared = *m_sharedDisplay;
  const int user = m_mirroredUser;

  if (m_mirrorDrawn) {
    shared.SetHandleObjectTransform(ReadPose(*world, Offset::NarrationMenuTransform, 0));
    const int32_t version = world->GetField<int32_t>(Offset::FormatVersion);
    const uint32_t menusOpen = world->GetField<uint32_t>(Offset::AreMenusOpen);
    QF::VRWorldTransform* room = m_core->GetVRWorldTransform();
    KeyFrameManager* keyFrames = m_core->GetKeyFrameManager();
    // Rays are left out of key frame captures unless the setting asks for them. Only the drawing
    // depends on this; GetIntersection runs for both hands regardless.
    const bool showRays = ConfigManager::GetBoolVariable("RenderToolsForScreenshot") ||
                          !(keyFrames && keyFrames->GetIsCapturing());
    // A turn of 30 degrees about the x axis, given column by column (0.8660254 is cos 30). It
    // takes the forward vector (0, 0, -1) to (0, -0.5, -0.866), so the pointer dips below the
    // hand's own axis.
    const glm::mat3 tilt(glm::vec3(1.0f, 0.0f, 0.0f), glm::vec3(0.0f, 0.8660254f, -0.5f),
                         glm::vec3(0.0f, 0.5f, 0.8660254f));
    for (bool right : {true, false}) {
      // The right hand is stored as the second hand, here and in DrawRemoteRadialMenus; swapping
      // the two would exchange the rays.
      const glm::mat4 pose =
          ReadPose(*world, right ? Offset::SecondHandTransform : Offset::FirstHandTransform, user);
      glm::vec3 origin(pose[3]);
      glm::vec3 direction = -glm::vec3(pose[2]);
      if (version >= kTiltedPosesVersion && room) {
        const glm::mat3 rotation = glm::mat3(room->TransformMatrixFromWorld(pose)) * tilt;
        const glm::vec3 position = room->TransformPointFromWorld(origin);
        // The offset is given in the axes of the tilted hand, so it is rotated and added in room
        // space before the point returns to world space.
        origin = room->TransformPointToWorld(position +
                                             rotation * glm::vec3(0.0f, -0.0380414f, 0.0703765f));
        direction = -rotation[2];
      }
      const float distance =
          shared.GetIntersection(origin, direction, right ? 0 : 1, (menusOpen >> user) & 1u, true)
              .distance;
      if (distance > 0.0f && showRays)
        if (GeometryRenderer* lines = m_core->GetGeometryRenderer()) {
          // Colour parts from 0 to 1 become whole numbers up to 255, cut rather than rounded: 0.5
          // gives 127.
          const glm::ivec4 accent(GUILoader::GetInstance().GetColorVariable("Accent") * 255.0f);
          lines->AddVertex(origin + 0.05f * direction, 0.002f, accent.r, accent.g, accent.b,
                           accent.a);
          lines->AddVertex(origin + distance * direction, 0.002f, accent.r, accent.g, accent.b,
                           accent.a);
          lines->EndLines();
        }
    }
  } else {
    // Out of sight until the presenter's display transform is known.
    shared.SetHandleObjectTransform(glm::mat4(1.0f) * 0.001f);
  }

  // The presenter's tools, as the session reports them.
  const std::pair<int, size_t> sections[] = {{kPrimaryToolNames, 0}, {kSecondaryToolNames, 1}};
  for (auto [section, hand] : sections) {
    // Both sections share this buffer; without the clear, primary names could pass for secondary
    // ones if the second read adds nothing.
    m_sectionNames.clear();
    world->ReadSection(section, m_sectionNames);
    // The conditional yields a temporary string in both cases, and the reference keeps it alive. A
    // section with no entry for the user gives an empty name, which leaves the last known tool in
    // place.
    const std::string& name =
        size_t(user) < m_sectionNames.size() ? m_sectionNames[size_t(user)] : std::string();
    if (!name.empty() && name != m_mirrorToolNames[hand]) {
      m_mirrorToolNames[hand] = name;
      RefreshMirrorToolMenu(hand == 0);
    }
  }
  m_mirrorDrawn = true;

  if (!m_mirroredState->GetRoot()) {
    // A mirror that built nothing (this user has no project open) is made again each frame.
    const uint8_t type = m_mirroredState->GetType();
    // The reset has to come first: MirrorMenuState returns early while a mirror of the same type
    // exists. For user 3 and type 5 the packed value is 773, which splits into 3 and 5 again.
    m_mirroredState.reset();
    MirrorMenuState(uint16_t(user * 256 + type));
    if (!m_mirroredState) return;
  }
  // The index in this array is the view number, so the order matters: the four mirror panels are
  // views 2 to 5.
  GUIElement* roots[6] = {m_mirroredState->GetRoot(), GetPanel(kNavigationBar),
                          m_mirrorPanels[0].get(),    m_mirrorPanels[1].get(),
                          m_mirrorPanels[2].get(),    m_mirrorPanels[3].get()};
  for (int view = 0; view < 6; ++view)
    if (roots[view] && shared.IsViewVisible(view))
      RenderView(shared, view, roots[view], 0.1f, true, true);
  if (GUIElement* list = GetPanel(kToolList))
    if (shared.IsViewVisible(8)) RenderView(shared, 8, list, 0.1f, true, true);
}

void MenuStateMachine::DrawRemoteRadialMenus(QF::Camera* context) {
  if (!m_core || !m_sharedDisplay) return;
  VirtualDisplay& shared = *m_sharedDisplay;
  MultiplayerClient* client = Client();
  // Without a client this is -1, which matches no slot, so a mirrored presenter is still drawn
  // during playback.
  const int own = client ? client->GetUserId() : -1;
  if (m_mirroringActive && own != m_mirroredUser) shared.Draw(context, true, true);
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  const bool playing = narration && narration->GetState() == 2;
  const MultiplayerClient::State state =
      client ? client->GetState() : MultiplayerClient::State::NotInitialised;
  if (!(state == MultiplayerClient::State::Connected || state == MultiplayerClient::State::Paused ||
        playing))
    return;
  StateSync::WorldState* world = m_core->GetWorldState();
  QF::VRWorldTransform* room = m_core->GetVRWorldTransform();
  if (!world || !room) return;
  const uint32_t slots = client ? client->GetClientSlots() : 0u;
  const uint32_t leftOpen = world->GetField<uint32_t>(Offset::AreLeftRadialMenusOpen);
  const uint32_t rightOpen = world->GetField<uint32_t>(Offset::AreRightRadialMenusOpen);
  for (int i = 0; i < kUsers; ++i) {
    const uint32_t bit = 1u << uint32_t(i);
    // Drawn are the other occupied slots and, while a narration plays, slot 0, even if that is the
    // local user's own number.
    if (!(((slots & bit) && i != own) || (i == 0 && playing))) continue;
    const glm::mat4 left = ReadPose(*world, Offset::FirstHandTransform, i);
    const glm::mat4 right = ReadPose(*world, Offset::SecondHandTransform, i);
    // A radial menu stays where its user opened it.
    if ((leftOpen & bit) && !(m_remoteLeftOpen & bit)) m_remoteRadialLeft[size_t(i)] = left;
    if ((rightOpen & bit) && !(m_remoteRightOpen & bit)) m_remoteRadialRight[size_t(i)] = right;
    // Only this user's bit is replaced. It must happen after the two comparisons above, which
    // detect an opening by the old bit being clear; updated earlier, the menu's pose would never
    // be stored.
    m_remoteLeftOpen = (m_remoteLeftOpen & ~bit) | (leftOpen & bit);
    m_remoteRightOpen = (m_remoteRightOpen & ~bit) | (rightOpen & bit);
    const std::pair<QF::VR::IController*, const glm::mat4*> hands[] = {
        {m_remoteLeft.get(), &left}, {m_remoteRight.get(), &right}};
    for (auto [controller, pose] : hands) {
      if (!controller) continue;
      glm::mat4 orientation = room->TransformMatrixFromWorld(*pose);
      // The translation is removed because the position is passed on separately by SetPosition.
      orientation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
      controller->SetPosition(room->TransformPointFromWorld(glm::vec3((*pose)[3])));
      controller->SetOrientation(orientation);
    }
    // Both views are set for each user, so an open menu of the previous user does not carry over.
    shared.SetViewVisible(12, (leftOpen & bit) != 0);
    shared.SetViewVisible(13, (rightOpen & bit) != 0);
    if (shared.IsViewVisible(12)) {
      shared.SetActiveRadialSections(false, 31);
      shared.SetSelectedRadial(
          world->GetField<uint8_t>(Offset::LeftRadialMenuSelection + uint32_t(i)), false);
      shared.SetRadialTransform(m_remoteRadialLeft[size_t(i)], false);
    }
    if (shared.IsViewVisible(13)) {
      shared.SetActiveRadialSections(true, 31);
      shared.SetSelectedRadial(
          world->GetField<uint8_t>(Offset::RightRadialMenuSelection + uint32_t(i)), true);
      shared.SetRadialTransform(m_remoteRadialRight[size_t(i)], true);
    }
    shared.SetControllers(m_remoteRight, m_remoteLeft);
    // Drawn inside the loop because all users share one display, whose views, selections and
    // controllers the next pass overwrites.
    shared.Draw(context, false, true);
  }
}
