/*
 * Carries a user's changes to a multi-user server or into a recording, and takes in what the
 * server sends. The Update... setters either write the shared state directly or, when IsLive()
 * holds, append a kind number and a value to the packet being built in m_update; long values are
 * split over several datagrams. Once a frame, Update(float) reads datagrams and TCP chunks, sends
 * or records what is queued in m_outgoing, and re-applies from m_pending what the server has not
 * acknowledged. Init must come before a session can exchange packets, and Connect resets the
 * numbering that acknowledgements rest on.
 */
#include "multiplayer/multiplayerclient.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <exception>

#include "configsettings/configmanager.h"
#include "foundation/memorymanagement/sessionbudget.h"
#include "foundation/qfserialisationtypes.h"
#include "logratelimit.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "platform/sockets.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "qfframework/qftime.h"
#include "statesync/istateprocessor.h"

namespace {

// Payload bytes of a fragment after the 34-byte start and the 4-byte kind.
constexpr uint64_t kFragmentPayload =
    MultiplayerClient::s_maxPacketSize - UDPPacketHeader::kPacketStart - 4;
// The largest value of the 16-bit group size in the packet header.
constexpr uint64_t kMaxFragments = 65535;

// Kinds that the frame's re-application of the user's own pending updates leaves alone:
// poses, movie clocks, mirror mode, voice, shader uniforms, user geometry, annotations that
// are merged elsewhere and drawing points.
bool SkippedOnReapply(int32_t kind) {
  switch (kind) {
    case 204:
    case 205:
    case 244:
    case 245:
    case 246:
    case 247:
    case 248:
    case 249:
    case 250:
    case 262:
    case 400:
    case 502:
    case 503:
    case 505:
    case 506:
    case 508:
    case 509:
    case 524:
    case 526:
      return true;
    default:
      return false;
  }
}

// The handle reads the packet's own bytes without taking a copy, so the packet must outlive it.
QF::FileHandle ReadOnlyView(const Network::Packet& packet) {
  return QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileNoCopy(static_cast<const void*>(packet.GetData()), packet.GetSize()), "");
}

// Turns a setting into a 16-bit port without silent truncation: 70000 would otherwise become 4464.
// Out-of-range values are logged and give 0, while 0 and 65535 themselves pass.
uint16_t PortSetting(const char* name, int value) {
  if (value < 0 || value > 65535) {
    PrintFunc(1, "The setting %s holds %d, which is no port; 0 is used", name, value);
    return 0;
  }
  return static_cast<uint16_t>(value);
}

}  // namespace

// ---- Buffers ---------------------------------------------------------------------------------

MultiplayerClient::ScratchBuffer& MultiplayerClient::ScratchBuffer::operator=(
    const ScratchBuffer& other) {
  // Assignment takes over the size alone, not the bytes: the content is scratch. A buffer that
  // already has the right size is kept, which spares an allocation.
  if (this != &other && size != other.size) Allocate(other.size);
  return *this;
}

void MultiplayerClient::ScratchBuffer::Allocate(uint64_t bytes) {
  // Left untouched until used: the pages cost nothing before then.
  data.reset(bytes > 0 ? new uint8_t[bytes] : nullptr);
  // Set after the allocation, so a throwing `new` leaves the old buffer and its size as they were.
  size = bytes;
  reservation = bytes > 0 ? ReserveSessionBytes(bytes) : MemoryReservation();
}

// The bytes exist from the start, but `current` stays invalid until a packet is begun. The code
// that appends tests for that and starts one first.
MultiplayerClient::UpdateBuffer::UpdateBuffer() : bytes(s_maxPacketSize, 0) {}

// The handle is a view of `bytes`, so copying it would leave this object writing into the other
// one's packet. A new handle is made over the copied bytes instead.
MultiplayerClient::UpdateBuffer::UpdateBuffer(const UpdateBuffer& other) : bytes(other.bytes) {
  if (other.current.Valid()) {
    current = QF::FileHandle::FileHandle_FromFile(
        new QF::MemoryFileNoCopy(static_cast<void*>(bytes.data()), bytes.size()), "");
    // The position marks how much of the packet is filled, so it has to follow the copy; at 0 the
    // next update would overwrite the header.
    current.Seek(other.current.Tell());
  }
}

MultiplayerClient::UpdateBuffer& MultiplayerClient::UpdateBuffer::operator=(
    const UpdateBuffer& other) {
  if (this != &other) {
    // Copying first means a failure leaves this object unchanged. Swapping vectors keeps their
    // storage in place, so the handle taken from `copy` still points at the bytes that now belong
    // to this object; assigning the vector instead would leave the handle on the storage of
    // `copy`, freed at the end of the block.
    UpdateBuffer copy(other);
    bytes.swap(copy.bytes);
    current = std::move(copy.current);
  }
  return *this;
}

// ---- Life cycle ------------------------------------------------------------------------------

ISessionShare* SessionShareOf(MultiplayerClient* client) {
  return client;
}

MultiplayerClient::MultiplayerClient(StateSync::WorldState* shared) : m_sharedState(shared) {}

MultiplayerClient::~MultiplayerClient() = default;

// Seconds for the silence test. A time source set in m_timeSource replaces the system clock here,
// but the times written into packet headers come from std::time regardless.
int64_t MultiplayerClient::Now() const {
  return m_timeSource ? m_timeSource() : static_cast<int64_t>(std::time(nullptr));
}

// Called by Init and again by Connect, so a port changed in the settings between two sessions
// takes effect without a new Init.
void MultiplayerClient::ReadPortSettings() {
  m_serverPort = PortSetting(kServerPortSetting, ConfigManager::GetIntVariable(kServerPortSetting));
}

void MultiplayerClient::Init() {
  // An existing UDP manager means Init has run, and a second call changes nothing. After Deinit
  // the pointer is empty and Init sets up everything again.
  if (m_udp) return;
  const uint16_t localPort = PortSetting("localUDP", ConfigManager::GetIntVariable("localUDP"));
  ReadPortSettings();
  m_udp = std::make_shared<UDPPacketManager>(localPort);
  m_udp->Start();
  // The merge buffer outlives Deinit, so a later Init finds it at its size and does not allocate
  // again.
  if (m_mergeBuffer.size != kMergeBufferSize) m_mergeBuffer.Allocate(kMergeBufferSize);
  m_stateFragments.clear();
  m_outgoing.clear();
  m_pending.clear();
  m_tcp = std::make_shared<TCPPacketManager>(kFirstLocalTCPPort, kLastLocalTCPPort);
  m_tcp->Init();
  // The bound of what waits to go out over TCP; a push past it is refused and the caller
  // tries again later.
  const int sendQueue = ConfigManager::GetIntVariable(kTCPSendQueueSetting);
  m_tcp->SetSendQueueLimit(
      sendQueue > 0 ? uint64_t(sendQueue) : TCPPacketManager::kDefaultSendQueueBytes,
      TCPPacketManager::SendOverflow::Refuse);
  m_tcpMessages.Clear();
  m_received.clear();
  m_highestRemote = 0;
  m_updateFragments.clear();
  m_history.clear();
  m_state = State::Initialised;
  m_ownState.Initialize();
  m_currentStateId = 0;
  // -1 means no slot yet. Code that shifts or indexes by the slot must test for it first, as
  // UpdateAreMenusOpen and UpdateToolNames do.
  m_userSlot = -1;
  m_tcpToken = 0;
  m_time = 0.0;
  m_sharedState->Initialize();
}

// Drops this object's hold on both managers and leaves the session state alone. Update tests the
// two pointers before it uses them, so it can still be called afterwards.
void MultiplayerClient::Deinit() {
  m_udp.reset();
  m_tcp.reset();
}

void MultiplayerClient::Connect(const ServerInfo& info, const std::string& code) {
  m_menusDirty = {true, true};
  m_muted = true;
  // An info without an access code is accepted whatever `code` holds. With "1234" in the info,
  // "1234" connects and "1235" is refused, and the server and connection state from before stay in
  // place.
  if (!info.accessCode.empty() && info.accessCode != code) {
    PrintFunc(0, "C: Access code refused; still with server %u", m_server.address);
    return;
  }
  m_server = info;
  m_state = State::Connected;
  // Counts as hearing from the server now, so a new session has the full kSilenceSeconds before
  // Update gives it up.
  m_lastHeard = Now();
  m_localSequence = 0;
  m_tcpToken = 0;
  // The numbers received from an earlier server mean nothing to this one. Left in place, they
  // would go out as acknowledgements of packets it did not send.
  m_highestRemote = 0;
  m_received.clear();
  // What was queued for an earlier session and never sent (a disconnection between two
  // frames) is not this server's: the first update starts a packet of this session's own.
  m_update.current = QF::FileHandle();
  ReadPortSettings();
  // In a session only the server's datagrams are taken at all.
  if (m_udp) m_udp->SetAcceptedSender(m_server.address, ServerPort());
  PrintFunc(0, "C: Connecting to server %u", info.address);
}

void MultiplayerClient::Disconnect() {
  m_server = ServerInfo();
  // In this state Update advances its clock and returns at once, so nothing more is sent or read.
  // The managers are closed but kept; releasing them is the work of Deinit.
  m_state = State::NotInitialised;
  m_userSlot = -1;
  // The session's participants went with it: a narration played afterwards draws none of them.
  m_clientSlots = 0;
  m_tcpToken = 0;
  if (m_udp) m_udp->Close();
  if (m_tcp) m_tcp->Close();
  m_menusDirty = {true, true};
  m_muted = false;
}

// The session goes on while paused: Update still reads, sends and watches for silence. The
// difference there is that m_pending is emptied each frame, so own updates are neither re-applied
// nor sent again.
void MultiplayerClient::Pause() {
  m_state = State::Paused;
}

// Sets Connected without looking at the state before, so it belongs after a Pause. m_lastHeard
// needs no reset, since packets from the server renew it during the pause too.
void MultiplayerClient::Unpause() {
  m_state = State::Connected;
}

// Takes over the stream that AppendRecord writes to. From here on, Update hands each frame to
// RecordFrame and nothing goes to a server.
void MultiplayerClient::Record(QF::FileHandle stream) {
  m_state = State::Recording;
  m_record = std::move(stream);
  // Updates that name a participant carry m_userSlot, so in a recording they are stored under slot
  // 0.
  m_userSlot = 0;
  // Nothing queued for a session before goes into the recording.
  m_update.current = QF::FileHandle();
  m_recordedProjects.clear();
}

// Empties the list and sends one broadcast question. Answers arrive later through
// ProcessUDPPacket, so the list is still empty when this returns. The question's header takes a
// number from m_localSequence, which is why WritePendingPacketFragments reads a packet's number
// from its bytes and does not assume the last one given out.
void MultiplayerClient::DiscoverLocalServers() {
  m_localServers.clear();
  if (!m_udp) return;
  const std::string target = ConfigManager::GetStringVariable(kDiscoveryAddressSetting);
  uint32_t address = 0;
  if (!Platform::ParseIPv4(target, address)) {
    PrintFunc(1, "The setting %s holds \"%s\", which is no IPv4 address; no servers are searched",
              kDiscoveryAddressSetting, target.c_str());
    return;
  }
  // Built apart from the update buffer, whose pending updates stay as they are.
  UDPPacketHeader header = NewUDPPacketHeader(PacketType::Discover);
  header.time = static_cast<uint64_t>(std::time(nullptr));
  uint8_t bytes[UDPPacketHeader::kPacketStart];
  std::memcpy(bytes, ov_protocol_id, 4);
  header.Encode(bytes + 4);
  Network::Packet discover(bytes, UDPPacketHeader::kPacketStart);
  discover.SetBroadcast(true);
  discover.SetEndpoint(
      PortSetting(kServerPortSetting, ConfigManager::GetIntVariable(kServerPortSetting)), address);
  m_udp->PushPacket(discover);
}

std::vector<ServerInfo> MultiplayerClient::GetLocalServerList() const {
  std::vector<ServerInfo> servers;
  servers.reserve(m_localServers.size());
  for (const auto& [address, info] : m_localServers) servers.push_back(info);
  return servers;
}

// ---- Building packets --------------------------------------------------------------------------

uint32_t MultiplayerClient::AckBitfield() const {
  uint32_t bits = 0;
  for (uint32_t sequence : m_received) {
    // Bit d stands for the packet d + 1 before the highest. With a highest of 10 and 10, 9 and 7
    // received, 9 sets bit 0 and 7 sets bit 2, which gives 5. For 10 itself the unsigned
    // subtraction wraps to 4294967295, so the range test leaves it out; it travels as `ack`. A
    // duplicate sets the same bit again without effect.
    const uint32_t d = m_highestRemote - sequence - 1;
    if (d <= 31) bits |= uint32_t(1) << d;
  }
  return bits;
}

// Uses up a sequence number on each call, whether or not the packet goes out. The time is left to
// the caller, which fills it when it writes the header.
UDPPacketHeader MultiplayerClient::NewUDPPacketHeader(PacketType type) {
  UDPPacketHeader header;
  header.sequence = m_localSequence++;
  header.ack = m_highestRemote;
  header.ackBitfield = AckBitfield();
  header.type = static_cast<uint8_t>(type);
  return header;
}

void MultiplayerClient::WritePacketStart(UDPPacketHeader& header) {
  // The first packet, and the first one after Connect or Record cleared the handle, needs a new
  // handle over the buffer; later packets reuse it.
  if (!m_update.current.Valid()) {
    m_update.current = ConstructPacketBody(m_update.bytes, header);
    return;
  }
  // The same start as a new packet body, written into the existing handle's buffer.
  header.time = static_cast<uint64_t>(std::time(nullptr));
  std::memcpy(m_update.bytes.data(), ov_protocol_id, 4);
  header.Encode(m_update.bytes.data() + 4);
  // Moving back to just behind the header discards what the buffer held. The bytes of the earlier
  // packet stay there, but they do not go out, because PushUpdatePacket sends up to the position
  // and no further.
  m_update.current.Seek(UDPPacketHeader::kPacketStart);
}

void MultiplayerClient::StartUpdatePacket() {
  UDPPacketHeader header = NewUDPPacketHeader(PacketType::Update);
  WritePacketStart(header);
}

// Begins a new packet in the shared buffer without queueing the one being built. Updates still
// waiting there are overwritten, so push them first if they matter.
QF::FileHandle MultiplayerClient::CreateUpdatePacket(int32_t kind) {
  StartUpdatePacket();
  QFSerialisation::Write(m_update.current, kind);
  return m_update.current;
}

// Makes room for an update of `size` bytes, its kind included. When it does not fit behind what is
// already there, the current packet is queued and a new one begun; one that fills the packet
// exactly still fits. A size larger than an empty packet can hold also gets just a fresh packet,
// so callers with long values must limit or split them.
void MultiplayerClient::CheckUpdatePacketSize(uint64_t size) {
  // Testing the size alone first keeps the sum after it from overflowing on a huge value.
  if (m_update.current.Valid() && size <= s_maxPacketSize &&
      m_update.current.Tell() + size <= s_maxPacketSize)
    return;
  if (m_update.current.Valid()) PushUpdatePacket(m_update.current);
  StartUpdatePacket();
}

// The pattern of most setters here: a change is dropped while a narration plays, written straight
// into the shared record when not live, and otherwise queued as kind and value. When it is queued,
// the shared state is not touched here; during a connected session ReapplyPending brings the
// change in once SendFrame has sent it.
void MultiplayerClient::UpdateMatrixField(int32_t kind, const glm::mat4& value, uint32_t offset) {
  if (m_isNarrationPlaying) return;
  if (!IsLive()) {
    std::array<float, 16> elements;
    // glm keeps the 16 floats of a mat4 in one block, column by column, so one copy from the first
    // element takes the whole matrix.
    std::memcpy(elements.data(), &value[0][0], sizeof elements);
    m_sharedState->SetField(offset, elements);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(glm::mat4));
  QFSerialisation::Write(m_update.current, kind);
  QFSerialisation::Write(m_update.current, value);
}

void MultiplayerClient::UpdateProjectTransform(const glm::mat4& transform) {
  UpdateMatrixField(201, transform, StateSync::RecordOffset::ProjectTransformation);
}

void MultiplayerClient::UpdateAttachedProjectTransform(const glm::mat4& transform) {
  UpdateMatrixField(202, transform, StateSync::RecordOffset::AttachedProjectTransformation);
}

void MultiplayerClient::UpdateMeshTransform(const glm::mat4& transform) {
  UpdateMatrixField(216, transform, StateSync::RecordOffset::MeshTransformation);
}

void MultiplayerClient::UpdateAttachedMeshTransform(const glm::mat4& transform) {
  UpdateMatrixField(217, transform, StateSync::RecordOffset::AttachedMeshTransformation);
}

void MultiplayerClient::UpdateMeshTransforms(const std::string& name, const glm::mat4& transform) {
  if (!IsLive()) {
    std::map<std::string, glm::mat4> transforms;
    m_sharedState->ReadSection(20, transforms);
    // An identity matrix is stored as no entry, so the map holds just the meshes that were moved.
    // Removing a name that is not there returns early and spares rewriting the section. The
    // comparison is exact: a matrix off by a rounding error stays in the map.
    if (transform == glm::mat4(1.0f)) {
      if (transforms.erase(name) == 0) return;
    } else {
      transforms[name] = transform;
    }
    m_sharedState->WriteSection(20, transforms);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) * 2 + name.size() + sizeof(glm::mat4));
  QFSerialisation::Write(m_update.current, int32_t(519));
  QFSerialisation::Write(m_update.current, name);
  QFSerialisation::Write(m_update.current, transform);
}

void MultiplayerClient::UpdateHardwareType(uint8_t hardwareType) {
  if (!IsLive()) {
    m_sharedState->SetField(StateSync::RecordOffset::HardwareType, hardwareType);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(int32_t) + 1);
  QFSerialisation::Write(m_update.current, int32_t(265));
  QFSerialisation::Write(m_update.current, m_userSlot);
  QFSerialisation::Write(m_update.current, hardwareType);
}

void MultiplayerClient::UpdateToolNames(const std::string& left, const std::string& right) {
  if (!IsLive()) {
    // Without a valid slot the names go to slot 0, so a user outside a session still has a place
    // in the lists.
    const size_t slot = size_t(m_userSlot >= 0 && m_userSlot < 32 ? m_userSlot : 0);
    for (const auto& [section, name] :
         {std::pair<int, const std::string*>{4, &left}, {5, &right}}) {
      std::vector<std::string> names;
      m_sharedState->ReadSection(section, names);
      // The list may be shorter than the slot needs. For slot 3 and a list of one name it grows to
      // four, with empty names between, and names beyond the slot are kept.
      if (names.size() <= slot) names.resize(slot + 1);
      names[slot] = *name;
      m_sharedState->WriteSection(section, names);
    }
    return;
  }
  const uint64_t size = sizeof(int32_t) * 2 + 2 * sizeof(uint64_t) + left.size() + right.size();
  // Both names must fit one update packet behind its header.
  if (size > s_maxPacketSize - 64) {
    PRINTFUNC_LOCATED(2, "Tool names too long to send (%zu bytes)", size_t(size));
    return;
  }
  CheckUpdatePacketSize(size);
  QFSerialisation::Write(m_update.current, int32_t(504));
  QFSerialisation::Write(m_update.current, m_userSlot);
  QFSerialisation::Write(m_update.current, left);
  QFSerialisation::Write(m_update.current, right);
}

// Handle poses have no place in the local state here, so without a session the call does nothing.
// Kind 205 is also among those SkippedOnReapply leaves out.
void MultiplayerClient::UpdateHandleTransforms(const glm::mat4& left, const glm::mat4& right) {
  if (!IsLive()) return;
  CheckUpdatePacketSize(sizeof(int32_t) * 2 + sizeof(glm::mat4) * 2);
  QFSerialisation::Write(m_update.current, int32_t(205));
  QFSerialisation::Write(m_update.current, m_userSlot);
  QFSerialisation::Write(m_update.current, left);
  QFSerialisation::Write(m_update.current, right);
}

void MultiplayerClient::UpdateCutplaneAngleOffset(float offset) {
  if (!IsLive()) return;
  CheckUpdatePacketSize(sizeof(int32_t) * 2 + sizeof(float));
  QFSerialisation::Write(m_update.current, int32_t(264));
  QFSerialisation::Write(m_update.current, m_userSlot);
  QFSerialisation::Write(m_update.current, offset);
}

// Queues without testing the state, so callers check IsLive() first. The update takes 9 bytes:
// kind, slot and value.
void MultiplayerClient::UpdateSlotByte(int32_t kind, uint8_t value) {
  CheckUpdatePacketSize(sizeof(int32_t) * 2 + 1);
  QFSerialisation::Write(m_update.current, kind);
  QFSerialisation::Write(m_update.current, m_userSlot);
  QFSerialisation::Write(m_update.current, value);
}

void MultiplayerClient::UpdateAreLeftRadialMenusOpen(bool open) {
  if (IsLive()) UpdateSlotByte(239, uint8_t(open));
}

void MultiplayerClient::UpdateAreRightRadialMenusOpen(bool open) {
  if (IsLive()) UpdateSlotByte(240, uint8_t(open));
}

void MultiplayerClient::UpdateLeftRadialSelection(uint8_t selection) {
  if (IsLive()) return UpdateSlotByte(261, selection);
  // The field is a row of bytes with one per slot, so slot 5 writes 5 bytes behind the field's
  // start. A slot outside 0 to 31 falls back to 0 and cannot reach into the neighbouring fields.
  const uint32_t slot = uint32_t(m_userSlot >= 0 && m_userSlot < 32 ? m_userSlot : 0);
  m_sharedState->SetField(StateSync::RecordOffset::LeftRadialMenuSelection + slot, selection);
}

void MultiplayerClient::UpdateRightRadialSelection(uint8_t selection) {
  if (IsLive()) return UpdateSlotByte(260, selection);
  const uint32_t slot = uint32_t(m_userSlot >= 0 && m_userSlot < 32 ? m_userSlot : 0);
  m_sharedState->SetField(StateSync::RecordOffset::RightRadialMenuSelection + slot, selection);
}

// Has no narration test of its own; UpdatePlainField adds one. T sets the width in the packet as
// well as the value handed to SetField, so it must match the field's type: a uint8_t needs 4 + 1
// bytes of room, a uint32_t 4 + 4.
template <typename T>
void MultiplayerClient::UpdateField(int32_t kind, const T& value, uint32_t offset) {
  if (!IsLive()) {
    m_sharedState->SetField(offset, value);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(T));
  QFSerialisation::Write(m_update.current, kind);
  QFSerialisation::Write(m_update.current, value);
}

// For values whose length is not known beforehand. They are serialised into a growing memory file
// first, and WritePendingPacketFragments then splits the result as needed. `kind` names the value
// in the packet and `section` names it in the local state, so both must stand for the same data.
template <typename T>
void MultiplayerClient::UpdateSection(int32_t kind, const T& value, int section) {
  if (!IsLive()) {
    m_sharedState->WriteSection(section, value);
    return;
  }
  QF::FileHandle blob = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  QFSerialisation::Write(blob, kind);
  QFSerialisation::Write(blob, value);
  WritePendingPacketFragments(blob, true);
}

void MultiplayerClient::UpdateProjectName(int32_t kind, const std::string& name, int section) {
  if (!IsLive()) {
    m_sharedState->WriteSection(section, name);
    return;
  }
  // Gathers the projects that a recording refers to. The name "\n" is kept out of that set but is
  // still written as an update.
  if (m_state == State::Recording && name != "\n") m_recordedProjects.insert(name);
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(uint32_t) + name.size());
  QFSerialisation::Write(m_update.current, kind);
  QFSerialisation::Write(m_update.current, name);
}

void MultiplayerClient::UpdateOpenedProject(const std::string& name) {
  UpdateProjectName(500, name, 0);
}

void MultiplayerClient::UpdateAttachedProject(const std::string& name) {
  UpdateProjectName(501, name, 1);
}

void MultiplayerClient::UpdateIsRoomOn(bool on) {
  if (!IsLive()) {
    m_sharedState->SetField(StateSync::RecordOffset::IsRoomOn, on);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) + 1);
  QFSerialisation::Write(m_update.current, int32_t(224));
  QFSerialisation::Write(m_update.current, on);
}

void MultiplayerClient::UpdateHeadTransform(const glm::mat4& head) {
  if (!IsLive()) {
    std::array<float, 16> elements;
    std::memcpy(elements.data(), &head[0][0], sizeof elements);
    m_sharedState->SetField(StateSync::RecordOffset::HeadTransform, elements);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(int32_t) + sizeof(glm::mat4));
  QFSerialisation::Write(m_update.current, int32_t(204));
  QFSerialisation::Write(m_update.current, m_userSlot);
  QFSerialisation::Write(m_update.current, head);
}

void MultiplayerClient::UpdateShaderVariant(int variant) {
  UpdateField(206, variant, StateSync::RecordOffset::ShaderVariant);
}

void MultiplayerClient::UpdateSpinData(bool spin) {
  UpdateField(263, spin, StateSync::RecordOffset::SpinData);
}

void MultiplayerClient::UpdateUserGeometry(const std::string& text) {
  // Tests the states itself where the other setters ask IsLive(). While a narration plays, the
  // text is used in a session only.
  if (m_isNarrationPlaying && m_state != State::Connected && m_state != State::Paused) return;
  if (m_state == State::NotInitialised || m_state == State::Paused) {
    // Replaces the whole section with 32 slots: this user's text in slot 0 and the others empty.
    std::vector<std::string> slots(32);
    slots[0] = text;
    m_sharedState->WriteSection(6, slots);
    return;
  }
  QF::FileHandle blob = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  QFSerialisation::Write(blob, int32_t(505));
  QFSerialisation::Write(blob, m_userSlot);
  QFSerialisation::Write(blob, text);
  WritePendingPacketFragments(blob, true);
}

void MultiplayerClient::UpdateShowHideMasks(int value) {
  UpdateField(259, value, StateSync::RecordOffset::IsShowingMasks);
}

void MultiplayerClient::UpdateShaderUniforms(const std::string& json) {
  UpdateSection(502, json, 2);
}

void MultiplayerClient::UpdateAttachedShaderUniforms(const std::string& json) {
  UpdateSection(503, json, 3);
}

Network::Packet MultiplayerClient::ToServer(const uint8_t* bytes, uint16_t size) const {
  Network::Packet packet(bytes, size);
  packet.SetEndpoint(ServerPort(), m_server.address);
  return packet;
}

// Takes just the length from the handle; the bytes come from m_update. It must therefore be handed
// the handle of the packet being built. The limit keeps the length inside the buffer and within 16
// bits. The queued packet holds a copy, so the buffer can be reused at once.
void MultiplayerClient::PushUpdatePacket(const QF::FileHandle& packet) {
  const uint64_t size = std::min<uint64_t>(packet.Tell(), s_maxPacketSize);
  m_outgoing.push_back(ToServer(m_update.bytes.data(), static_cast<uint16_t>(size)));
}

// Overwrites the endpoint in the caller's packet with the server's before queueing it, so an
// address set earlier has no effect.
void MultiplayerClient::PushUpdatePacket(Network::Packet& packet) {
  packet.SetEndpoint(ServerPort(), m_server.address);
  m_outgoing.push_back(packet);
}

// ---- Fragments and recording -------------------------------------------------------------------

void MultiplayerClient::AppendRecord(const uint8_t* bytes, uint64_t size) {
  // A record is the time as a double, the byte count as 32 bits, then the bytes. m_time is the sum
  // of the seconds passed to Update, not a wall clock. A size of 0 gives a record without bytes.
  QFSerialisation::Stream s{m_record, true, false};
  QFSerialisation::WriteDouble(s, m_time);
  QFSerialisation::WriteUInt(s, static_cast<uint32_t>(size));
  if (size > 0 && !s.file.Write(bytes, size)) QFSerialisation::Fail("Write", 78);
}

bool MultiplayerClient::WritePendingPacketFragments(QF::FileHandle& blob, bool raw) {
  // Sends one update of any length. While recording, it is appended whole to the stream; otherwise
  // it joins the packet being built and, if too long for that, continues in further datagrams.
  // With `raw` the blob starts at the kind, without it at a packet start that is passed over.
  // False means too many fragments, and then none of the update is queued.
  const uint64_t blobSize = blob.GetSize();
  if (m_state == State::Recording) {
    blob.Seek(0);
    // A raw blob starts with its kind: all of it is the update. Otherwise the update
    // follows the packet start, which must be there.
    if (!raw) {
      char id[4];
      if (!blob.Read(id, 4)) QFSerialisation::Fail("ReadByte", 183);
      UDPPacketHeader header;
      header.Read(blob);
    }
    // 0 for a raw blob, otherwise the place just behind the header that was read.
    const uint64_t start = blob.Tell();
    // A blob held in memory is written without a copy; one that offers no pointer is read into a
    // temporary vector first.
    if (const uint8_t* bytes = blob.GetPointerConst()) {
      AppendRecord(bytes + start, blobSize - start);
    } else {
      std::vector<uint8_t> copy(blobSize - start);
      if (!copy.empty() && !blob.Read(copy.data(), copy.size())) QFSerialisation::Fail("Read", 159);
      AppendRecord(copy.data(), copy.size());
    }
    return true;
  }

  blob.Seek(raw ? 0 : UDPPacketHeader::kPacketStart);
  int32_t kind = 0;
  QFSerialisation::Read(blob, kind);
  const uint64_t payload = blobSize - blob.Tell();
  uint8_t* buffer = m_update.bytes.data();

  // Every caller starts a packet first; without one, or without room for the kind, the
  // update starts a fresh one instead of failing on its first write.
  if (!m_update.current.Valid() || m_update.current.Tell() + 4 > s_maxPacketSize)
    CheckUpdatePacketSize(s_maxPacketSize + 1);
  uint64_t position = m_update.current.Tell();
  // Cannot wrap, because the test above left at least 4 bytes behind the position.
  const uint64_t firstRoom = s_maxPacketSize - position - 4;
  // The first fragment takes firstRoom bytes and the rest is divided by kFragmentPayload, rounded
  // up. One byte more than firstRoom gives 2 fragments; firstRoom plus one full fragment payload
  // is still 2, and a byte beyond that makes 3.
  const uint64_t fragments =
      payload <= firstRoom ? 1
                           : 1 + (payload - firstRoom + kFragmentPayload - 1) / kFragmentPayload;
  if (fragments > kMaxFragments) {
    // The fragment count travels in 16 bits.
    PrintFunc(2, "Update of kind %d is too long to send (%llu bytes)", kind,
              static_cast<unsigned long long>(payload));
    return false;
  }

  // Written into the bytes directly, so the handle's position does not move. After this the packet
  // must be restarted, or the next update would overwrite the kind.
  std::memcpy(buffer + position, &kind, 4);
  position += 4;
  if (fragments == 1) {
    // The update joins the current packet, which then goes out as it is.
    if (payload > 0 && !blob.Read(buffer + position, payload)) QFSerialisation::Fail("Read", 159);
    m_outgoing.push_back(ToServer(buffer, static_cast<uint16_t>(position + payload)));
    StartUpdatePacket();
    return true;
  }

  // Each fragment is assembled in its datagram directly: the start of the current packet
  // (or a continuation start), the kind, then the next piece of the payload. Continuations
  // repeat the sequence of the packet they continue (read from its header: another header
  // may have taken a number since it was started) and its acknowledgements.
  UDPPacketHeader continuation;
  std::memcpy(&continuation.sequence, buffer + UDPPacketHeader::kSequenceAt, 4);
  continuation.ack = m_highestRemote;
  continuation.ackBitfield = AckBitfield();
  continuation.type = static_cast<uint8_t>(PacketType::Update);
  continuation.groupSize = static_cast<uint16_t>(fragments);
  const size_t queued = m_outgoing.size();
  try {
    uint64_t rest = payload;
    for (uint64_t index = 0; index < fragments; ++index) {
      // The first fragment continues behind the updates already in the packet, the others behind
      // their own header and kind. The count was worked out from the same room, so `rest` reaches
      // 0 with the last fragment.
      const uint64_t start = index == 0 ? position : UDPPacketHeader::kPacketStart + 4;
      const uint64_t piece = std::min(rest, s_maxPacketSize - start);
      Network::Packet fragment =
          Network::Packet::Uninitialised(static_cast<uint16_t>(start + piece));
      // The new packet's bytes are not set beforehand, so both branches below must fill everything
      // up to `start` and the read must fill the rest.
      uint8_t* bytes = fragment.GetData();
      if (index == 0) {
        std::memcpy(bytes, buffer, position);
        // The packet start was encoded as that of a single packet, before the split was known, so
        // the group size is patched into the copy.
        std::memcpy(bytes + UDPPacketHeader::kGroupSizeAt, &continuation.groupSize, 2);
      } else {
        continuation.groupID = static_cast<uint16_t>(index);
        continuation.time = static_cast<uint64_t>(std::time(nullptr));
        std::memcpy(bytes, ov_protocol_id, 4);
        continuation.Encode(bytes + 4);
        std::memcpy(bytes + UDPPacketHeader::kPacketStart, &kind, 4);
      }
      if (!blob.Read(bytes + start, piece)) QFSerialisation::Fail("Read", 159);
      rest -= piece;
      fragment.SetEndpoint(ServerPort(), m_server.address);
      m_outgoing.push_back(std::move(fragment));
    }
  } catch (...) {
    // No group goes out incomplete.
    m_outgoing.resize(queued);
    // The handle still stands before the kind, so the updates queued earlier in this packet
    // survive and go out with a later push, without the failed one.
    throw;
  }
  StartUpdatePacket();
  return true;
}

// ---- Receiving -------------------------------------------------------------------------------

void MultiplayerClient::RecordReceived(uint32_t sequence) {
  // A late packet with a lower number does not pull the highest back; it is listed and shows up in
  // the bit field if it is at most 32 behind.
  if (sequence > m_highestRemote) m_highestRemote = sequence;
  m_received.push_back(sequence);
  while (m_received.size() > kAckWindow) m_received.pop_front();
}

void MultiplayerClient::ProcessAcknowledgements(uint32_t ack, uint32_t bitfield) {
  // Sequence `ack` itself, and ack - d - 1 for every bit d set.
  auto arrived = [ack, bitfield](const Network::Packet& packet) {
    if (packet.GetSize() < UDPPacketHeader::kSequenceAt + 4) return false;
    uint32_t sequence = 0;
    std::memcpy(&sequence, packet.GetData() + UDPPacketHeader::kSequenceAt, 4);
    // With ack 100 and bits 0 and 2 set, packets 100, 99 and 97 have arrived and 98 has not. A
    // packet numbered above the ack, such as 101, wraps to 4294967295 and stays pending. Testing
    // for 0 first also keeps the shift by distance - 1 in range.
    const uint32_t distance = ack - sequence;
    return distance == 0 || (distance <= 32 && (bitfield >> (distance - 1)) & 1u);
  };
  // The fragments of one update share a sequence number, so one acknowledgement removes them
  // together.
  m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(), arrived), m_pending.end());
}

void MultiplayerClient::ProcessUDPPacket(Network::Packet& packet) {
  // Anyone can send to the client's port: what is cut short, of another protocol or not
  // from the server's own address and port is counted and dropped after a length check.
  if (!packet.HasData() || packet.GetSize() < UDPPacketHeader::kPacketStart ||
      !HasProtocolId(packet.GetData(), packet.GetSize())) {
    ++m_droppedDatagrams;
    return;
  }
  // The length test above is what makes this read legal; keep it first.
  const UDPPacketHeader header = UDPPacketHeader::Decode(packet.GetData() + 4);
  const PacketType type = static_cast<PacketType>(header.type);
  // Discovery answers come from any server on the network.
  if (type == PacketType::ServerInfoReply) {
    try {
      ProcessServerInfo(packet);
    } catch (const std::exception&) {
      ++m_droppedDatagrams;
    }
    return;
  }
  if (packet.GetAddress() != m_server.address || packet.GetPort() != ServerPort()) {
    ++m_droppedDatagrams;
    return;
  }
  m_clientSlots = header.clientSlots;
  // Kept from before RecordReceived below may raise the highest number.
  m_highestBeforePacket = m_highestRemote;
  if (m_state == State::Connected || m_state == State::Paused) m_lastHeard = Now();
  // Updates relayed by the server are neither acknowledged nor acknowledgements.
  if (type == PacketType::Update) {
    try {
      ProcessUpdatePacket(packet, header);
    } catch (const std::exception&) {
      // What came before the damage in the datagram stays applied.
      ++m_droppedDatagrams;
    }
    return;
  }
  // Done before the type is looked at, so pings are acknowledged as well as states. The number has
  // to be in the list already when the state is processed, since a failure takes it back out.
  RecordReceived(header.sequence);
  ProcessAcknowledgements(header.ack, header.ackBitfield);
  if (type == PacketType::Ping && (m_state == State::Connected || m_state == State::Paused))
    ProcessPing(packet);
  if (type != PacketType::State) return;
  // An unchanged size after a failure shows that the number is still listed. If it was taken back
  // during processing, a second UnRecord would remove another packet's entry.
  const size_t recorded = m_received.size();
  try {
    ProcessStatePacket(packet, header);
  } catch (const std::exception&) {
    // A state that cannot be used is not acknowledged: the server sends a usable one.
    if (m_received.size() == recorded) UnRecord();
    ++m_droppedDatagrams;
  }
}

void MultiplayerClient::ReportDroppedDatagrams() {
  if (m_droppedDatagrams == m_reportedDrops) return;
  const int64_t now = QF::GetTimeMilliseconds();
  // At most one line a second, covering the drops since the last one. If 3 more are dropped just
  // after a report, they are counted on and appear in the next line. The first report does not
  // wait.
  if (m_lastDropReport != 0 && now - m_lastDropReport < 1000) return;
  PrintFunc(1, "C: %llu datagrams dropped (cut short, of another protocol or not from the server)",
            static_cast<unsigned long long>(m_droppedDatagrams - m_reportedDrops));
  m_reportedDrops = m_droppedDatagrams;
  m_lastDropReport = now;
}

// ---- The frame -------------------------------------------------------------------------------

void MultiplayerClient::SendFrame() {
  // The handle stays valid once a packet was started, so a frame without changes still pushes a
  // packet that holds the header alone.
  if (m_update.current.Valid()) PushUpdatePacket(m_update.current);
  if (m_outgoing.empty()) {
    // Nothing to say: a bare header keeps the connection alive and carries the
    // acknowledgements. It is never resent.
    UDPPacketHeader header = NewUDPPacketHeader(PacketType::Ping);
    header.time = static_cast<uint64_t>(std::time(nullptr));
    uint8_t bytes[UDPPacketHeader::kPacketStart];
    std::memcpy(bytes, ov_protocol_id, 4);
    header.Encode(bytes + 4);
    m_udp->PushPacket(ToServer(bytes, UDPPacketHeader::kPacketStart));
  } else {
    for (Network::Packet& packet : m_outgoing) {
      m_udp->PushPacket(packet);
      // Kept until acknowledged. Until then ReapplyPending applies it over the shared state, and
      // TrimPending may send it again.
      m_pending.push_back(std::move(packet));
    }
    m_outgoing.clear();
  }
  // Leaves a valid packet for the setters called before the next frame, with the acknowledgements
  // known now in its header.
  StartUpdatePacket();
}

void MultiplayerClient::RecordFrame() {
  // Queues the packet being built so that the small updates of this frame form one record; long
  // ones were appended by WritePendingPacketFragments already.
  if (m_update.current.Valid()) PushUpdatePacket(m_update.current);
  StartUpdatePacket();
  for (Network::Packet& packet : m_outgoing) {
    if (!HasProtocolId(packet.GetData(), packet.GetSize()) ||
        packet.GetSize() < UDPPacketHeader::kPacketStart) {
      PrintFunc(1, "A queued packet of %u bytes is no update packet and is not recorded",
                unsigned(packet.GetSize()));
      continue;
    }
    // The packet start means nothing in a recording, so just the updates are stored. The packets
    // do not go to m_pending, since no server will acknowledge them.
    AppendRecord(packet.GetData() + UDPPacketHeader::kPacketStart,
                 packet.GetSize() - UDPPacketHeader::kPacketStart);
  }
  m_outgoing.clear();
}

void MultiplayerClient::TrimPending() {
  // Works on packets pushed out by newer ones while still unacknowledged. One with retries left is
  // queued again under its old sequence number and goes out in the next frame. With a count of 2
  // it is sent again as 1, later as 0, and then given up.
  while (m_pending.size() > kAckWindow) {
    Network::Packet oldest = std::move(m_pending.front());
    m_pending.pop_front();
    // Too short to hold the retry count, so it is dropped instead of read past its end.
    if (oldest.GetSize() <= UDPPacketHeader::kRetriesAt) continue;
    // Read as signed: a byte of 255 is -1 and means no further sending, not 255 more tries.
    const int8_t retries = static_cast<int8_t>(oldest.GetData()[UDPPacketHeader::kRetriesAt]);
    if (retries > 0) {
      // A copy of its own: the transport may still hold the bytes that went out.
      Network::Packet again(oldest.GetData(), oldest.GetSize());
      again.SetEndpoint(oldest.GetPort(), oldest.GetAddress());
      again.GetData()[UDPPacketHeader::kRetriesAt] = static_cast<uint8_t>(retries - 1);
      m_outgoing.push_back(std::move(again));
    }
  }
  while (m_history.size() > kAckWindow) m_history.pop_front();
}

void MultiplayerClient::ReapplyPending() {
  // Runs from oldest to newest, so for two pending changes of one field the later one wins. States
  // from the server may not contain these changes yet, and without this step they would jump back
  // until acknowledged.
  for (const Network::Packet& packet : m_pending) {
    // Protocol id, header and at most one byte: no update, and nothing after it either.
    if (!HasProtocolId(packet.GetData(), packet.GetSize()) ||
        packet.GetSize() <= UDPPacketHeader::kPacketStart + 1)
      break;
    int32_t kind = 0;
    if (packet.GetSize() >= UDPPacketHeader::kPacketStart + 4)
      std::memcpy(&kind, packet.GetData() + UDPPacketHeader::kPacketStart, 4);
    // The first kind in the packet decides for the whole packet.
    if (SkippedOnReapply(kind)) continue;
    QF::FileHandle reader = ReadOnlyView(packet);
    reader.Seek(UDPPacketHeader::kPacketStart);
    // Caught per packet, so one that cannot be read does not keep the later ones from being
    // applied.
    try {
      StateProcessorRegister::ProcessState(*m_sharedState, reader, false);
    } catch (const std::exception& e) {
      PrintFunc(1, "Own update of kind %d could not be re-applied: %s", kind, e.what());
    }
  }
}

void MultiplayerClient::Update(float seconds) {
  // Advances in every state, before the early return, because records take their time from it.
  m_time += seconds;
  if (m_state == State::NotInitialised) return;
  try {
    if (m_state == State::Connected) PublishProfile();

    // The frame takes at most a count of datagrams and chunks and at most a time budget for
    // them: a flood must not stall the frame. What is left waits in the managers' queues
    // and the sockets' own buffers for the next frame.
    m_firstPacket = true;
    // One deadline for both loops: time spent on datagrams is not available to the TCP chunks.
    const int64_t receiveEnd = QF::GetTimeMilliseconds() + kReceiveBudgetMs;
    if (m_udp) {
      for (size_t taken = 0; taken < kMaxDatagramsPerFrame; ++taken) {
        // The clock is read once in 64 rounds to keep the loop cheap. The first check comes at
        // round 63, so up to 63 datagrams are handled even when the time has already run out; the
        // TCP loop does the same, which lets it progress during a flood of datagrams.
        if (taken % 64 == 63 && QF::GetTimeMilliseconds() >= receiveEnd) break;
        Network::Packet packet = m_udp->PopPacket();
        if (!packet.HasData()) break;
        try {
          ProcessUDPPacket(packet);
        } catch (const std::exception& e) {
          static LogRateLimit s_unreadable;
          PrintFuncLimited(s_unreadable, 1, "A datagram from %s could not be read: %s",
                           Platform::FormatIPv4(packet.GetAddress()).c_str(), e.what());
        }
        m_firstPacket = false;
      }
      ReportDroppedDatagrams();
    }
    if (m_tcp) {
      for (size_t taken = 0; taken < kMaxChunksPerFrame; ++taken) {
        if (taken % 64 == 63 && QF::GetTimeMilliseconds() >= receiveEnd) break;
        Network::Packet chunk = m_tcp->PopPacket();
        if (!chunk.HasData()) break;
        try {
          ProcessTCPPacket(chunk);
        } catch (const std::exception& e) {
          static LogRateLimit s_unreadable;
          PrintFuncLimited(s_unreadable, 1, "A TCP message from the server was dropped: %s",
                           e.what());
        }
      }
    }

    // Drops half-received states older than the current one, which can no longer be of use. With a
    // current id of 40, fragments of 38 and 39 go while 40 and later ones stay.
    m_stateFragments.erase(m_stateFragments.begin(),
                           m_stateFragments.lower_bound(m_currentStateId));

    switch (m_state) {
      case State::Initialised:
        // There is no server in this state, so what is queued is thrown away and cannot pile up.
        m_outgoing.clear();
        m_pending.clear();
        break;
      case State::Connected:
      case State::Paused:
        if (Now() - m_lastHeard < kSilenceSeconds) {
          if (m_udp) SendFrame();
        } else {
          // Copied before Disconnect replaces m_server, because the message below still needs
          // both.
          const std::string name = m_server.name;
          const std::string address = Platform::FormatIPv4(m_server.address);
          // Must come before Deinit, which releases the managers that Disconnect closes.
          Disconnect();
          Deinit();
          PrintFunc(0, "C: Lost connection with %s (%s)", name.c_str(), address.c_str());
        }
        break;
      case State::Recording:
        RecordFrame();
        break;
      default:
        break;
    }

    // Comes after sending, so packets queued again here wait in m_outgoing for the next frame.
    TrimPending();
    if (m_state == State::Paused)
      m_pending.clear();
    else
      ReapplyPending();
  } catch (const std::exception& e) {
    // Whatever escapes the inner handlers ends this frame's work but does not reach the caller;
    // steps behind the failure wait for the next call.
    PrintFunc(2, "The multi-user update failed: %s", e.what());
  }
}

// ---- Menus --------------------------------------------------------------------------------------

namespace {
// Gate of the menu updates that reach a narration's audience: while a narration plays they
// go out only in a session (connected or paused).
bool PassesNarrationGate(bool narrationPlaying, MultiplayerClient::State state) {
  return !narrationPlaying || state == MultiplayerClient::State::Connected ||
         state == MultiplayerClient::State::Paused;
}
}  // namespace

void MultiplayerClient::UpdateAreMenusOpen(uint32_t mask, bool open) {
  if (!PassesNarrationGate(m_isNarrationPlaying, m_state) || !IsLive()) return;
  // A slot outside the mask's 32 bits (none yet, -1) changes no bit.
  if (m_userSlot >= 0 && m_userSlot < 32) {
    // Changes this user's bit and leaves the others as passed in. For slot 3 the bit is 8: opening
    // turns a mask of 1 into 9, and closing turns 9 back into 1.
    const uint32_t bit = 1u << uint32_t(m_userSlot);
    mask = open ? (mask | bit) : (mask & ~bit);
  }
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(uint32_t));
  QFSerialisation::Write(m_update.current, int32_t(220));
  QFSerialisation::Write(m_update.current, mask);
}

void MultiplayerClient::UpdateMenuPanelVisibility(uint32_t word) {
  // Stricter than PassesNarrationGate: a playing narration stops this update in a session too, and
  // the local field also stays as it is.
  if (m_isNarrationPlaying) return;
  if (!IsLive()) {
    m_sharedState->SetField(StateSync::RecordOffset::MenuPanelVisibility, word);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(uint32_t));
  QFSerialisation::Write(m_update.current, int32_t(267));
  QFSerialisation::Write(m_update.current, word);
}

void MultiplayerClient::UpdateNarrationMenuState(uint16_t state) {
  if (!PassesNarrationGate(m_isNarrationPlaying, m_state) || !IsLive()) return;
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(uint16_t));
  QFSerialisation::Write(m_update.current, int32_t(231));
  QFSerialisation::Write(m_update.current, state);
}

void MultiplayerClient::UpdateNarrationMenuTransform(const glm::mat4& transform) {
  // Does not use the gate either, so while a narration plays the menu's state can still go out in
  // a session but its position cannot.
  if (m_isNarrationPlaying || !IsLive()) return;
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(glm::mat4));
  QFSerialisation::Write(m_update.current, int32_t(232));
  QFSerialisation::Write(m_update.current, transform);
}

// ---- Playback and cut planes -------------------------------------------------------------------

template <typename T>
void MultiplayerClient::UpdatePlainField(int32_t kind, const T& value, uint32_t offset) {
  // While a narration plays, the value is dropped for the local state as well as for the session.
  if (!m_isNarrationPlaying) UpdateField(kind, value, offset);
}

void MultiplayerClient::UpdateTimepointID(uint32_t frame) {
  // Kinds 244 to 249, the playback values sent from here on, are skipped by ReapplyPending, so an
  // older pending frame number does not set the running movie back.
  UpdatePlainField(244, frame, StateSync::RecordOffset::TimepointID);
}

void MultiplayerClient::UpdateAttachedTimepointID(uint32_t frame) {
  UpdatePlainField(245, frame, StateSync::RecordOffset::AttachedTimepointID);
}

void MultiplayerClient::UpdateIsMoviePlaying(bool playing) {
  UpdatePlainField(246, playing, StateSync::RecordOffset::IsMoviePlaying);
}

void MultiplayerClient::UpdateIsAttachedMoviePlaying(bool playing) {
  UpdatePlainField(247, playing, StateSync::RecordOffset::IsAttachedMoviePlaying);
}

void MultiplayerClient::UpdateFrameHz(uint8_t index) {
  UpdatePlainField(248, index, StateSync::RecordOffset::FrameHz);
}

void MultiplayerClient::UpdateAttachedFrameHz(uint8_t index) {
  UpdatePlainField(249, index, StateSync::RecordOffset::AttachedFrameHz);
}

void MultiplayerClient::UpdateMVDTransform(const glm::mat4& transform) {
  UpdateMatrixField(237, transform, StateSync::RecordOffset::MVDTransformation);
}

void MultiplayerClient::UpdateMVDAxisIndex(const glm::ivec4& axes) {
  if (m_isNarrationPlaying) return;
  // Sent and stored as four 32-bit integers in the order x, y, z, w, so the update takes 20 bytes.
  const std::array<int32_t, 4> values{axes.x, axes.y, axes.z, axes.w};
  if (!IsLive()) {
    m_sharedState->SetField(StateSync::RecordOffset::MVDAxisIndex, values);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) + sizeof(values));
  QFSerialisation::Write(m_update.current, int32_t(238));
  for (int32_t value : values) QFSerialisation::Write(m_update.current, value);
}

void MultiplayerClient::UpdateCutplanes(const std::vector<glm::vec4>& planes) {
  if (m_isNarrationPlaying) return;
  constexpr int kPlanes = 10;
  std::array<glm::vec4, kPlanes> ten{};
  // The update has a fixed ten planes. With 3 given, the other 7 stay zero and so clear what was
  // there before; planes beyond the tenth are ignored.
  for (size_t i = 0; i < planes.size() && i < ten.size(); ++i) ten[i] = planes[i];
  if (!IsLive()) {
    for (int i = 0; i < kPlanes; ++i) {
      std::array<float, 4> plane = {ten[i].x, ten[i].y, ten[i].z, ten[i].w};
      // A plane is four floats, 16 bytes, so plane 2 lies 32 bytes behind the field's start.
      m_sharedState->SetField(StateSync::RecordOffset::Cutplanes + uint32_t(i) * 16, plane);
    }
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) * 2 + sizeof(ten));
  QFSerialisation::Write(m_update.current, int32_t(203));
  // The count goes ahead of the planes, which makes the update 4 + 4 + 160 = 168 bytes.
  QFSerialisation::Write(m_update.current, int32_t(kPlanes));
  for (const glm::vec4& plane : ten) QFSerialisation::Write(m_update.current, plane);
}

// ---- A project's annotations and tools -----------------------------------------------------

void MultiplayerClient::UpdateAttachedShaderVariant(int variant) {
  // Uses UpdateField directly, so unlike the values sent through UpdatePlainField it also goes out
  // while a narration plays. The same holds for the two palettes below and the global surface
  // opacity.
  UpdateField(207, variant, StateSync::RecordOffset::AttachedShaderVariant);
}

void MultiplayerClient::UpdateNewColorPalette(const std::string& name) {
  UpdateSection(522, name, 21);
}

void MultiplayerClient::UpdateNewAttachedColorPalette(const std::string& name) {
  UpdateSection(523, name, 24);
}

template <typename T>
void MultiplayerClient::UpdateSectionValue(int32_t kind, const T& value, int section) {
  // The section counterpart of UpdatePlainField. The lists and maps passed through it are sent
  // whole on each change, so a caller hands over the complete list and not just the new entry.
  if (!m_isNarrationPlaying) UpdateSection(kind, value, section);
}

void MultiplayerClient::UpdateCountingPoints(
    const std::vector<CountingPointManager::ColorPoint>& points) {
  // Kind 506, like 508, 509 and 524 below, is skipped by ReapplyPending; the other lists are
  // re-applied while they are pending.
  UpdateSectionValue(506, points, 7);
}

void MultiplayerClient::UpdateCountingPointColorMap(const std::map<int32_t, int32_t>& counts) {
  UpdateSectionValue(507, counts, 8);
}

void MultiplayerClient::UpdateCountingPointUniqueID(int32_t id) {
  UpdatePlainField(214, id, StateSync::RecordOffset::CountingPointUniqueID);
}

void MultiplayerClient::UpdateArrowDecorations(
    const std::vector<DecoratorToolManager::Arrow>& arrows) {
  UpdateSectionValue(508, arrows, 9);
}

void MultiplayerClient::UpdateBoxDecorations(const std::vector<DecoratorToolManager::Box>& boxes) {
  UpdateSectionValue(509, boxes, 10);
}

void MultiplayerClient::UpdateAngleMeasurements(
    const std::vector<MeasuringToolManager::AngleAnchor>& angles) {
  UpdateSectionValue(513, angles, 14);
}

void MultiplayerClient::UpdateLengthMeasurements(
    const std::vector<std::vector<MeasuringToolManager::Anchor>>& polylines) {
  UpdateSectionValue(514, polylines, 15);
}

void MultiplayerClient::UpdateSurfaceTagOpacities(const std::map<std::string, float>& opacities) {
  UpdateSectionValue(515, opacities, 16);
}

void MultiplayerClient::UpdateSurfaceGlobalOpacity(float opacity) {
  UpdateField(221, opacity, StateSync::RecordOffset::SurfaceGlobalOpacity);
}

void MultiplayerClient::UpdateSelectedMesh(const std::string& name) {
  UpdateSectionValue(528, name, 29);
}

void MultiplayerClient::UpdateMultiTrackingSeries(
    const std::map<int32_t, OnionTrackingManager::OnionPointSeries>& series) {
  UpdateSectionValue(524, series, 25);
}

void MultiplayerClient::UpdateLabels(const std::vector<LabelManager::PlacedLabelInfo>& labels) {
  UpdateSectionValue(527, labels, 28);
}

void MultiplayerClient::UpdateMultiTrackingHash(const std::string& hash) {
  // The field holds the 64 characters of a hash and its NUL.
  std::array<char, 65> text{};
  // Copies at most 64 characters, so the last one stays 0 whatever the input: a text of 70
  // characters loses 6, and a shorter or empty one is padded with zeros.
  hash.copy(text.data(), text.size() - 1);
  if (m_isNarrationPlaying) return;
  if (!IsLive()) {
    m_sharedState->SetField(StateSync::RecordOffset::MultiTrackingHash, text);
    return;
  }
  CheckUpdatePacketSize(sizeof(int32_t) + text.size());
  QFSerialisation::Write(m_update.current, int32_t(250));
  // Written character by character without a length in front, because the field has a fixed 65
  // bytes; with the kind the update takes 69.
  for (char c : text) QFSerialisation::Write(m_update.current, c);
}

void MultiplayerClient::UpdateRayCasterTransform(const glm::mat4& transform) {
  // A live matrix needs 4 + 64 = 68 bytes in the packet; without a session it goes into the record
  // at this offset.
  UpdateMatrixField(255, transform, StateSync::RecordOffset::RayCasterTransform);
}

void MultiplayerClient::UpdateIsRayCasterSaved(bool saved) {
  UpdatePlainField(256, saved, StateSync::RecordOffset::IsRayCasterSaved);
}

void MultiplayerClient::UpdateMVDSource(uint8_t source) {
  UpdatePlainField(258, source, StateSync::RecordOffset::MVDSource);
}
