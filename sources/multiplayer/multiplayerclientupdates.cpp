// The update setters of the room, the users' profiles, palettes, transfer functions, the
// region of interest, strokes and the supplemental image. Each follows the common pattern:
// the narration gate (N: nothing while a narration plays; N24: while one plays only in states
// 2 and 4), then, live (states 1 to 3), the kind and its payload into the current update
// packet (or fragments, or TCP for the image), otherwise the local write into the shared
// state, where there is one.
#include <array>
#include <cstring>

#include "configsettings/configmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/qfserialisationtypes.h"
#include "foundation/voxels/raster.h"
#include "multiplayer/multiplayerclient.h"
#include "network/tcppacketmanager.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "statesync/statepayloads.h"

namespace Offset = StateSync::RecordOffset;

namespace {

// A value as its payload: fixed arrays element by element.
template <typename T>
void WritePayload(QF::FileHandle& f, const T& value) {
  // Everything but a std::array takes this path, so a float, an int32 or a bool goes out as one
  // serialised value.
  QFSerialisation::Write(f, value);
}
// Overload resolution prefers this more specialised template for a std::array. A colour matrix
// therefore goes out as four separate int32 writes, while the local path hands the same array
// whole to SetField.
template <typename T, size_t N>
void WritePayload(QF::FileHandle& f, const std::array<T, N>& values) {
  for (const T& value : values) QFSerialisation::Write(f, value);
}

}  // namespace

// True lets the setter go on. It says nothing about the session, so the callers test IsLive() as
// well.
bool MultiplayerClient::GateN() const {
  return !m_isNarrationPlaying;
}

// Setters behind this gate keep working during a narration in the Connected and Paused states; in
// any other state a playing narration blocks them just as GateN does. Passing it does not mean
// that something is sent, since IsLive() is still tested afterwards.
bool MultiplayerClient::GateN24() const {
  return !m_isNarrationPlaying || m_state == State::Connected || m_state == State::Paused;
}

// The common way out for updates of known size. The payload callable runs before this returns, so
// the lambdas passed in may capture the caller's parameters by reference. The reserve has to count
// the kind's four bytes as well as the payload.
template <typename Payload>
void MultiplayerClient::SendSmall(int32_t kind, uint64_t reserve, Payload&& payload) {
  // This comes before any write: m_update.current is looked up again afterwards, so kind and
  // payload go together into whichever packet the check leaves current.
  CheckUpdatePacketSize(reserve);
  QFSerialisation::Write(m_update.current, kind);
  payload(m_update.current);
}

// Used for values whose length has no fixed bound, such as palettes and transfer functions. Kind
// and payload are serialised into one memory file first, because the payload's size is known only
// once it has been written; no reserve is needed from the caller.
template <typename Payload>
void MultiplayerClient::SendFragmented(int32_t kind, Payload&& payload) {
  QF::FileHandle blob = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  QFSerialisation::Write(blob, kind);
  payload(blob);
  WritePendingPacketFragments(blob, true);
}

// While live, the value goes only into the packet and the offset is unused; the shared state is
// not touched here. Outside a session the kind is unused and the field is written directly.
template <typename T>
void MultiplayerClient::SetFieldOrSend(int32_t kind, const T& value, uint32_t offset) {
  if (!GateN()) return;
  if (!IsLive()) {
    m_sharedState->SetField(offset, value);
    return;
  }
  // Four bytes for the kind plus the value: a float reserves 8, a bool 5, an array of four int32
  // reserves 20. This fits types whose serialised size equals sizeof(T), so a string or a vector
  // must go through SectionOrFragments instead.
  SendSmall(kind, 4 + sizeof(T), [&value](QF::FileHandle& f) { WritePayload(f, value); });
}

// For values without a local write: outside a session the call has no effect, and the caller gets
// no sign of it.
template <typename T>
void MultiplayerClient::SendOnly(int32_t kind, const T& value) {
  if (!GateN() || !IsLive()) return;
  SendSmall(kind, 4 + sizeof(T), [&value](QF::FileHandle& f) { QFSerialisation::Write(f, value); });
}

// The counterpart of SetFieldOrSend for values of variable length, which are kept in a numbered
// section of the state instead of at a fixed offset.
template <typename T>
void MultiplayerClient::SectionOrFragments(int32_t kind, const T& value, int section) {
  if (!GateN()) return;
  if (!IsLive()) {
    m_sharedState->WriteSection(section, value);
    return;
  }
  SendFragmented(kind, [&value](QF::FileHandle& f) { QFSerialisation::Write(f, value); });
}

// ---- Render state ------------------------------------------------------------------------------

void MultiplayerClient::UpdateColorMatrix(const glm::ivec4& matrix) {
  // The vector is repacked as four int32 in the order x, y, z, w, the same type the server uses
  // when it resets this field to -1 in ResetSharedState.
  SetFieldOrSend(210, std::array<int32_t, 4>{matrix.x, matrix.y, matrix.z, matrix.w},
                 Offset::ColorMatrix);
}

void MultiplayerClient::UpdateAttachedColorMatrix(const glm::ivec4& matrix) {
  SetFieldOrSend(211, std::array<int32_t, 4>{matrix.x, matrix.y, matrix.z, matrix.w},
                 Offset::AttachedColorMatrix);
}

void MultiplayerClient::UpdateColorPalette(int32_t palette) {
  SetFieldOrSend(212, palette, Offset::ColorPalette);
}

void MultiplayerClient::UpdateAttachedColorPalette(int32_t palette) {
  SetFieldOrSend(213, palette, Offset::AttachedColorPalette);
}

void MultiplayerClient::UpdateShaderRenderID(int32_t id) {
  SetFieldOrSend(208, id, Offset::ShaderRenderID);
}

void MultiplayerClient::UpdateAttachedShaderRenderID(int32_t id) {
  SetFieldOrSend(209, id, Offset::AttachedShaderRenderID);
}

void MultiplayerClient::UpdateRasterPalette(Raster palette) {
  SectionOrFragments(520, palette, 22);
}

void MultiplayerClient::UpdateAttachedRasterPalette(Raster palette) {
  SectionOrFragments(521, palette, 23);
}

// The section numbers do not follow the order of the kinds: 520, 521, 522 and 523 belong to
// sections 22, 23, 21 and 24.
void MultiplayerClient::UpdateNewColorPalette(std::string& hash) {
  SectionOrFragments(522, hash, 21);
}

void MultiplayerClient::UpdateNewAttachedColorPalette(std::string& hash) {
  SectionOrFragments(523, hash, 24);
}

void MultiplayerClient::UpdateTransferFunctionColors(
    const std::vector<std::pair<float, glm::vec3>>& colors) {
  SectionOrFragments(517, colors, 18);
}

void MultiplayerClient::UpdateTransferFunctionOpacity(
    const std::vector<std::pair<float, float>>& opacity) {
  SectionOrFragments(518, opacity, 19);
}

void MultiplayerClient::UpdateCutMeshes(bool cut) {
  SetFieldOrSend(242, cut, Offset::CutMeshes);
}

void MultiplayerClient::UpdateMeshCutDistance(float distance) {
  SetFieldOrSend(243, distance, Offset::MeshCutDistance);
}

void MultiplayerClient::UpdateUseHighestTagOpacity(bool highest) {
  SetFieldOrSend(266, highest, Offset::UseHighestTagOpacity);
}

void MultiplayerClient::UpdateDroneCameraTransform(const glm::mat4& transform) {
  std::array<float, 16> elements;
  // glm stores a matrix column by column without gaps, so one copy from the first element takes
  // all 16 floats; the translation column ends up in elements 12 to 14.
  std::memcpy(elements.data(), &transform[0][0], sizeof elements);
  SetFieldOrSend(257, elements, Offset::DroneCameraTransform);
}

void MultiplayerClient::UpdateROI(const std::pair<glm::vec3, glm::vec3>& box, bool locked,
                                  bool overlap) {
  if (!GateN()) return;
  if (!IsLive()) {
    // The box becomes six floats, first corner before second: (0,0,0) and (1,2,3) give 0, 0, 0, 1,
    // 2, 3.
    const std::array<float, 6> corners{box.first.x,  box.first.y,  box.first.z,
                                       box.second.x, box.second.y, box.second.z};
    m_sharedState->SetField(Offset::ROI, corners);
    m_sharedState->SetField(Offset::RoiLocked, locked);
    m_sharedState->SetField(Offset::OverlapMasks, overlap);
    return;
  }
  // While live, the one call becomes three updates of different kinds. Each makes its own size
  // check, so they need not share a packet. The reserves are 4 + 24 bytes for the six floats and 4
  // + 1 for each flag.
  SendSmall(215, 28, [&box](QF::FileHandle& f) { StateSync::WriteROI(f, box.first, box.second); });
  SendSmall(230, 5, [locked](QF::FileHandle& f) { QFSerialisation::Write(f, locked); });
  SendSmall(241, 5, [overlap](QF::FileHandle& f) { QFSerialisation::Write(f, overlap); });
}

void MultiplayerClient::UpdateRotationCount(int32_t count) {
  // The rotation setters have no update kind: in a session they do nothing, and only the local
  // state can be changed through them.
  if (GateN() && !IsLive()) m_sharedState->SetField(Offset::RotationCount, count);
}

void MultiplayerClient::UpdateRotationDirection(const glm::vec3& direction) {
  if (GateN() && !IsLive())
    m_sharedState->SetField(Offset::RotationDirection,
                            std::array<float, 3>{direction.x, direction.y, direction.z});
}

void MultiplayerClient::UpdateRotationPoint(const glm::vec3& point) {
  if (GateN() && !IsLive())
    m_sharedState->SetField(Offset::RotationPoint, std::array<float, 3>{point.x, point.y, point.z});
}

// ---- Room -----------------------------------------------------------------------------------

void MultiplayerClient::UpdateRoomBrightnessValue(float& brightness) {
  SetFieldOrSend(235, brightness, Offset::RoomBrightness);
}

void MultiplayerClient::UpdateAutoBrightness(bool& automatic) {
  SetFieldOrSend(236, automatic, Offset::UseAutoBrightness);
}

void MultiplayerClient::UpdateSkyboxID(int32_t id) {
  SendOnly(225, id);
}

void MultiplayerClient::UpdateChairCount(uint8_t count) {
  SendOnly(252, count);
}

void MultiplayerClient::UpdateConferenceTableID(uint8_t table) {
  SendOnly(251, table);
}

void MultiplayerClient::UpdateIsMirrorModeEnabled(bool enabled) {
  SetFieldOrSend(262, enabled, Offset::IsMirrorModeEnabled);
}

// ---- Narration --------------------------------------------------------------------------------

void MultiplayerClient::UpdateNarrationState(uint8_t state) {
  // GateN24 lets the narration's own state out while that narration plays, in Connected or Paused.
  // The viewer's position and direction below go through SendOnly and thus GateN, so they are held
  // back during playback.
  if (GateN24() && IsLive())
    SendSmall(226, 5, [state](QF::FileHandle& f) { QFSerialisation::Write(f, state); });
}

void MultiplayerClient::UpdateNarrationViewerPosition(const glm::vec3& position) {
  SendOnly(233, position);
}

void MultiplayerClient::UpdateNarrationViewerLookDirection(const glm::vec3& direction) {
  SendOnly(234, direction);
}

// ---- Users ------------------------------------------------------------------------------------

void MultiplayerClient::SendSlotString(int32_t kind, const std::string& text, int32_t slot) {
  // The reserve is four bytes for the kind, four for the slot and four more beside the characters:
  // the text "Ann" reserves 15.
  SendSmall(kind, 12 + text.size(), [&text, slot](QF::FileHandle& f) {
    QFSerialisation::Write(f, slot);
    QFSerialisation::Write(f, text);
  });
}

void MultiplayerClient::UpdateUserName(const std::string& name) {
  if (GateN24() && IsLive()) SendSlotString(510, name, m_userSlot);
}

void MultiplayerClient::UpdateUserAffiliation(const std::string& affiliation) {
  if (GateN24() && IsLive()) SendSlotString(511, affiliation, m_userSlot);
}

void MultiplayerClient::UpdateUserColor(int32_t color) {
  if (!GateN24() || !IsLive()) return;
  // Twelve bytes: kind, slot and colour at four each. The slot is read from m_userSlot when the
  // update is written, so the colour is sent for the slot held at that moment.
  SendSmall(218, 12, [this, color](QF::FileHandle& f) {
    QFSerialisation::Write(f, m_userSlot);
    QFSerialisation::Write(f, color);
  });
}

// The address and its version travel as two updates, 525 and 253. Both use the slot worked out
// once here, so they describe the same user.
void MultiplayerClient::UpdateUserAvatarInfo(std::string url, uint8_t version, bool asSlotZero) {
  if (!GateN24() || !IsLive()) return;
  // ProcessStatePacket accepts only slots 1 to 31 for this client, so slot 0 cannot coincide with
  // a slot it was given.
  const int32_t slot = asSlotZero ? 0 : m_userSlot;
  SendSlotString(525, url, slot);
  SendSmall(253, 9, [slot, version](QF::FileHandle& f) {
    QFSerialisation::Write(f, slot);
    QFSerialisation::Write(f, version);
  });
}

void MultiplayerClient::UpdateIsMuted() {
  // The slot is -1 until a state from the server names one, and a mute flag without a slot would
  // belong to nobody.
  if (!GateN24() || m_userSlot < 0) return;
  if (IsLive()) UpdateSlotByte(228, uint8_t(m_muted));
}

// ProcessStatePacket also calls this when the server gives the client a new slot, so that the
// configured emotion is sent for that slot.
void MultiplayerClient::UpdateAvatarEmotion(uint8_t emotion) {
  if (!GateN24()) return;
  if (!IsLive()) {
    // No slot is added to the offset, so outside a session the value lands in the field's first
    // byte.
    m_sharedState->SetField(Offset::UserEmotions, emotion);
    return;
  }
  UpdateSlotByte(222, emotion);
}

void MultiplayerClient::UpdateConfetti(const std::pair<double, bool>& confetti) {
  if (!GateN24()) return;
  if (!IsLive()) {
    // Slot 0's record: the time, then the flag.
    m_sharedState->SetField(Offset::ConfettiBuffer, confetti.first);
    // The flag follows the 8-byte double directly, hence the offset of 8.
    m_sharedState->SetField(Offset::ConfettiBuffer + 8, confetti.second);
    return;
  }
  // 4 bytes of kind, 4 of slot, 8 of time and 1 of flag make 17. Unlike the local write, the
  // update names the user's slot.
  SendSmall(223, 17, [this, &confetti](QF::FileHandle& f) {
    QFSerialisation::Write(f, m_userSlot);
    StateSync::WriteConfetti(f, confetti.first, confetti.second);
  });
}

void MultiplayerClient::UpdatePartyMode(double time) {
  if (!GateN24()) return;
  if (!IsLive()) {
    m_sharedState->SetField(Offset::PartyMode, time);
    return;
  }
  SendSmall(229, 12, [time](QF::FileHandle& f) { QFSerialisation::Write(f, time); });
}

// ---- Strokes and drawings
// ------------------------------------------------------------------------

void MultiplayerClient::UpdateShouldClearWhiteboard(bool clear) {
  if (GateN24() && IsLive())
    SendSmall(219, 5, [clear](QF::FileHandle& f) { QFSerialisation::Write(f, clear); });
}

void MultiplayerClient::UpdateWhiteboardStrokes(const WhiteboardStroke& stroke) {
  // There is no local branch: outside a session a stroke passed here is not stored in the shared
  // state.
  if (GateN24() && IsLive())
    SendSmall(512, 40, [&stroke](QF::FileHandle& f) { QFSerialisation::Write(f, stroke); });
}

void MultiplayerClient::UpdateRoiMask(const MaskStroke& stroke) {
  if (GateN24() && IsLive())
    SendSmall(516, 88, [&stroke](QF::FileHandle& f) { QFSerialisation::Write(f, stroke); });
}

void MultiplayerClient::UpdateDrawingPoints(const DrawingManager::DrawingNode& node) {
  // The stricter GateN applies here, so drawing points stop while a narration plays even in
  // Connected and Paused, where whiteboard and mask strokes still go out.
  if (!GateN() || !IsLive()) return;
  SendSmall(526, 58, [this, &node](QF::FileHandle& f) {
    QFSerialisation::Write(f, m_userSlot);
    QFSerialisation::Write(f, node);
  });
}

// ---- The supplemental image -------------------------------------------------------------------

void MultiplayerClient::UpdateSupplementalImage(const std::string& name, QF::FileHandle image) {
  // The image does not use the update packets while connected. One message is built in memory as
  // total (8 bytes), kind (4), name length (4), name, image size (8) and image, then cut into
  // chunks for TCP or, when recording, appended as a record.
  if (!GateN()) return;
  if (!IsLive()) {
    m_sharedState->SetSupplementalImage(name, std::move(image));
    return;
  }
  // A recording keeps the name but not the image bytes, so the size field inside its message is 0.
  const bool withImage = image.Valid() && m_state != State::Recording;
  const uint64_t imageSize = image.Valid() ? image.GetSize() : 0;
  const uint64_t sent = withImage ? imageSize : 0;
  // The 24 fixed bytes are 8 + 4 + 4 + 8. The limit is tested before the buffer is allocated, and
  // against what will be sent, so a recording is not refused for the size of an image it leaves
  // out.
  if (24 + name.size() + sent > kMaxTcpMessage) {
    PrintFunc(2, "The supplemental image \"%s\" is too large to share (%llu bytes)", name.c_str(),
              static_cast<unsigned long long>(imageSize));
    return;
  }
  // The total counts the real size even when the image itself is left out.
  std::vector<uint8_t> message(24 + name.size() + sent);
  // For a 5-byte name and a 1000-byte image the total is 1029. A recording builds only 29 bytes
  // yet still writes 1029 here; those first eight bytes are cut off before the record is appended.
  // On the TCP path the total equals the message's length, which the receiver needs to find the
  // message's end.
  const uint64_t total = 24 + name.size() + imageSize;
  const int32_t kind = 700, length = int32_t(name.size());
  std::memcpy(message.data(), &total, 8);
  std::memcpy(message.data() + 8, &kind, 4);
  std::memcpy(message.data() + 12, &length, 4);
  std::memcpy(message.data() + 16, name.data(), name.size());
  std::memcpy(message.data() + 16 + name.size(), &sent, 8);
  if (sent > 0) {
    // The handle may stand anywhere after earlier use, so it is rewound first. If the read fails,
    // nothing has been queued yet and the function can simply return.
    image.Seek(0);
    if (!image.Read(message.data() + 24 + name.size(), sent)) {
      PrintFunc(2, "The supplemental image \"%s\" could not be read", name.c_str());
      return;
    }
  }
  if (m_state == State::Recording) {
    // One byte more than a packet may hold is asked for, a size that cannot fit behind updates
    // already in the current packet.
    CheckUpdatePacketSize(s_maxPacketSize + 1);
    // Without the leading total the record starts with its kind, as any other update does;
    // ProcessTCPPacket skips the same eight bytes before it applies a message.
    AppendRecord(message.data() + 8, message.size() - 8);
    return;
  }
  if (!m_tcp) return;
  m_tcp->SetTransferInProgress(true);
  // A packet's length is passed as uint16_t, so a chunk has to stay at or below 65535 bytes. A
  // message of 70000 bytes goes out as 32768, 32768 and 4464.
  for (uint64_t at = 0; at < message.size(); at += 32768) {
    const uint64_t n = std::min<uint64_t>(32768, message.size() - at);
    if (!m_tcp->PushPacket(Network::Packet(message.data() + at, uint16_t(n)))) {
      PrintFunc(1, "The supplemental image could not be queued for the server");
      m_tcp->ClearSendQueue();
      // Leaves only the loop, not the function, so that the transfer flag set above is cleared on
      // failure too.
      break;
    }
  }
  m_tcp->SetTransferInProgress(false);
}

// Each setter applies its own gate and live test, so outside a session this sends nothing. The
// emotion is not part of it; ProcessStatePacket sends that when a slot is assigned.
void MultiplayerClient::PublishProfile() {
  UpdateUserName(ConfigManager::GetStringVariable("avatarName"));
  UpdateUserAffiliation(ConfigManager::GetStringVariable("avatarAffiliation"));
  UpdateUserColor(ConfigManager::GetIntVariable("avatarColorARGB"));
  UpdateIsMuted();
  UpdateUserAvatarInfo(ConfigManager::GetStringVariable("avatarGlbURL"),
                       uint8_t(ConfigManager::GetIntVariable("avatarGlbVersion")), false);
}
