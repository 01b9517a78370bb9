// The client's reception: discovery answers, the server's states (whole or delta-coded,
// possibly in fragments), relayed updates (whole or in fragments) and TCP messages.
//
// Everything here is outside input. Sizes are checked against what arrived before they are
// used; a state that cannot be used (cut short, an impossible fragment number, a delta that
// does not decode, a block of the wrong size) is dropped and not acknowledged, so that the
// server sends a usable one; nothing of it reaches the shared state.
#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "configsettings/configmanager.h"
#include "multiplayer/bdelta.h"
#include "multiplayer/multiplayerclient.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "platform/sockets.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/statebounds.h"

namespace {

// Slot and state id after the packet start.
constexpr uint64_t kStatePrefix = UDPPacketHeader::kPacketStart + 8;

// A whole copy of the state at its bounds: base, block, section table and every section at
// its largest. It must come whole in a quarter of the fragments a client joins, and in far
// fewer datagrams than the transport queues (a copy that never fits the queue never comes).
constexpr uint64_t kLargestStateCopy = 4 + 4 + StateSync::WorldState::kRecordSize + 4 + 8 +
                                       8 * StateSync::WorldState::kSectionCount + 8 +
                                       StateSync::kSectionBudget;
constexpr uint64_t kStateBytesPerDatagram = 1400 - kStatePrefix;
constexpr uint64_t kLargestStateDatagrams =
    (kLargestStateCopy + kStateBytesPerDatagram - 1) / kStateBytesPerDatagram;
static_assert(kLargestStateDatagrams <= MultiplayerClient::kMaxStateFragments / 4,
              "the state's bounds let a whole copy outgrow what a client takes in");
static_assert(kLargestStateDatagrams <= UDPPacketManager::kMaxQueued / 2,
              "the state's bounds let a whole copy outgrow the datagram queue");

// Reads from a span of bytes, each read checked against its end.
class SpanReader {
 public:
  SpanReader(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
  uint32_t U32() {
    Need(4);
    const uint32_t value = LoadU32(m_data + m_at);
    m_at += 4;
    return value;
  }
  const uint8_t* Bytes(uint64_t n) {
    Need(n);
    const uint8_t* at = m_data + m_at;
    m_at += n;
    return at;
  }
  std::string String(uint64_t limit) {
    const uint32_t n = U32();
    if (n > limit) throw std::runtime_error("a text is longer than allowed");
    const uint8_t* bytes = Bytes(n);
    return std::string(reinterpret_cast<const char*>(bytes), n);
  }

 private:
  void Need(uint64_t n) const {
    if (n > m_size - m_at) throw std::runtime_error("the packet ends early");
  }
  const uint8_t* m_data;
  uint64_t m_size;
  uint64_t m_at = 0;
};

QF::FileHandle OverBytes(const uint8_t* data, uint64_t size) {
  return QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileNoCopy(static_cast<const void*>(data), size), "");
}

}  // namespace

uint16_t MultiplayerClient::ServerTcpPort(int32_t slot) const {
  const int base = ConfigManager::GetIntVariable(kServerTcpBasePortSetting);
  const int port = base + slot;
  return base > 0 && port <= 65535 ? uint16_t(port) : 0;
}

void MultiplayerClient::UnRecord() {
  m_highestRemote = m_highestBeforePacket;
  if (!m_received.empty()) m_received.pop_back();
}

void MultiplayerClient::ProcessServerInfo(const Network::Packet& packet) {
  SpanReader in(packet.GetData() + UDPPacketHeader::kPacketStart,
                packet.GetSize() - UDPPacketHeader::kPacketStart);
  ServerInfo info;
  info.address = packet.GetAddress();
  info.name = in.String(s_maxPacketSize);
  info.accessCode = in.String(s_maxPacketSize);
  info.procHash = in.String(s_maxPacketSize);
  // Anyone on the network may answer: the list is bounded.
  if (!m_localServers.count(info.address)) {
    if (m_localServers.size() >= kMaxLocalServers) return;
    PrintFunc(0, "C: Discovered ServerInfo: %s (%s)", info.name.c_str(),
              Platform::FormatIPv4(info.address).c_str());
  }
  m_localServers[info.address] = info;
  // A session's own slot is not given up for an answer that anyone could send.
  if (m_state != State::Connected && m_state != State::Paused) m_userSlot = -1;
}

void MultiplayerClient::ConnectTcp() {
  // The slot's port takes only a connection that greets with the token.
  if (m_userSlot < 1 || m_tcpToken == 0 || !m_tcp) return;
  const uint16_t port = ServerTcpPort(m_userSlot);
  m_tcp->SetGreeting(m_tcpToken);
  m_showTCPWarning = !(port != 0 && m_tcp->Connect(m_server.address, port));
}

void MultiplayerClient::ProcessPing(const Network::Packet& packet) {
  if (packet.GetSize() < UDPPacketHeader::kPacketStart + 8) return;
  uint64_t token = 0;
  std::memcpy(&token, packet.GetData() + UDPPacketHeader::kPacketStart, 8);
  if (token == 0 || token == m_tcpToken) return;
  m_tcpToken = token;
  ConnectTcp();
}

void MultiplayerClient::ProcessStatePacket(const Network::Packet& packet,
                                           const UDPPacketHeader& header) {
  SpanReader prefix(packet.GetData() + UDPPacketHeader::kPacketStart,
                    packet.GetSize() - UDPPacketHeader::kPacketStart);
  const int32_t slot = int32_t(prefix.U32());
  const uint32_t id = prefix.U32();
  if (slot < 1 || slot > 31) throw std::runtime_error("the state names no user slot");
  if (slot != m_userSlot) {
    m_userSlot = slot;
    ConnectTcp();
    UpdateAvatarEmotion(uint8_t(ConfigManager::GetIntVariable("avatarEmotion")));
  }

  const uint8_t* data = packet.GetData() + kStatePrefix;
  uint64_t size = packet.GetSize() - kStatePrefix;
  // The datagrams of a state in fragments are acknowledged as they arrive, all but the
  // group's last: its sequence stands for the whole state (the server codes against a state
  // whose last datagram was acknowledged), so it is acknowledged once the state is whole and
  // taken in, whichever fragment completed it.
  std::optional<uint32_t> lastOfGroup;
  if (header.groupSize > 1) {
    if (header.groupID >= header.groupSize || header.groupSize > kMaxStateFragments)
      throw std::runtime_error("the state's fragment numbers are not possible");
    if (!m_stateFragments.count(id)) {
      // Only the newest states are gathered; an older one than all of those is not begun.
      if (m_stateFragments.size() >= kMaxPartialStates) {
        if (id < m_stateFragments.begin()->first) {
          UnRecord();
          return;
        }
        m_stateFragments.erase(m_stateFragments.begin());
      }
    }
    StateFragments& fragments = m_stateFragments[id];
    fragments.groupSize = header.groupSize;
    fragments.fragments[header.groupID].assign(packet.GetData(),
                                               packet.GetData() + packet.GetSize());
    const bool lastFragment = header.groupID == header.groupSize - 1;
    if (fragments.fragments.size() != header.groupSize) {
      if (lastFragment) UnRecord();
      return;
    }
    // Fragment i of a group carries the group's first sequence plus i.
    if (!lastFragment)
      lastOfGroup = header.sequence + uint32_t(header.groupSize - 1 - header.groupID);
    // Joined in index order, each after its prefix.
    uint64_t joined = 0;
    bool fits = true;
    for (const auto& [index, bytes] : fragments.fragments) {
      if (bytes.size() < kStatePrefix ||
          bytes.size() - kStatePrefix > m_mergeBuffer.size - joined) {
        fits = false;
        break;
      }
      std::memcpy(m_mergeBuffer.data.get() + joined, bytes.data() + kStatePrefix,
                  bytes.size() - kStatePrefix);
      joined += bytes.size() - kStatePrefix;
    }
    m_stateFragments.erase(id);
    if (!fits) throw std::runtime_error("the joined state is larger than 8 MiB");
    data = m_mergeBuffer.data.get();
    size = joined;
  }

  SpanReader in(data, size);
  const uint32_t base = in.U32();
  const uint32_t blockLength = in.U32();
  const uint8_t* block = in.Bytes(blockLength);
  const uint32_t imageLength = in.U32();
  const uint8_t* image = in.Bytes(imageLength);
  if (base != 0 && id == m_currentStateId) {  // held already; acknowledged
    if (lastOfGroup) RecordReceived(*lastOfGroup);
    return;
  }

  std::vector<uint8_t> newBlock, newImage;
  if (base == 0) {
    newBlock.assign(block, block + blockLength);
    newImage.assign(image, image + imageLength);
  } else {
    const StateSync::WorldState* from = nullptr;
    if (base == m_currentStateId) {
      from = &m_ownState;
    } else {
      for (const auto& [historyId, state] : m_history)
        if (historyId == base) from = &state;
    }
    if (!from || !from->GetFixedBlock().Valid()) {
      UnRecord();
      return;
    }
    QF::FileHandle fromImage =
        QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
    from->WriteSections(fromImage);
    const QF::FileHandle& fromBlock = from->GetFixedBlock();
    if (BinaryDeltaDecode(fromBlock.GetPointerConst(), fromBlock.GetSize(), block, blockLength,
                          newBlock) != 0 ||
        BinaryDeltaDecode(fromImage.GetPointerConst(), fromImage.GetSize(), image, imageLength,
                          newImage) != 0)
      throw std::runtime_error("a delta does not decode against its base");
  }
  if (newBlock.size() != StateSync::WorldState::kRecordSize)
    throw std::runtime_error("the state's fixed block has the wrong size");
  StateSync::WorldState candidate;
  candidate.Initialize();
  auto* blockFile = new QF::MemoryFileAppenable();
  blockFile->Write(newBlock.data(), newBlock.size());
  candidate.SetFixedBlock(QF::FileHandle::FileHandle_FromFile(blockFile, ""));
  if (!candidate.ReadSections(OverBytes(newImage.data(), newImage.size())))
    throw std::runtime_error("the state's sections are damaged");

  // The state it replaces is kept under its id: the server may code against it.
  m_history.emplace_back(m_currentStateId, std::move(m_ownState));
  m_ownState = std::move(candidate);
  m_currentStateId = id;
  InstallOwnState();
  if (base != 0 && !m_firstPacket) KeepEarlierStrokes();
  if (lastOfGroup) RecordReceived(*lastOfGroup);
}

void MultiplayerClient::InstallOwnState() {
  StateSync::WorldState copy;
  m_ownState.CopyRecordAndSections(copy);
  m_sharedState->SetFixedBlock(copy.GetFixedBlock());
  m_sharedState->CopySectionTable(copy);
  m_sharedState->SetChanged(true);
}

void MultiplayerClient::KeepEarlierStrokes() {
  // Strokes of a state the application has not shown yet (several arrived this frame) are
  // kept behind the newer ones.
  std::vector<WhiteboardStroke> earlier, current;
  m_history.back().second.ReadSection(13, earlier);
  if (earlier.empty()) return;
  m_sharedState->ReadSection(13, current);
  current.insert(current.end(), earlier.begin(), earlier.end());
  m_sharedState->WriteSection(13, current);
}

void MultiplayerClient::ApplyUpdateRun(const uint8_t* data, uint64_t size) {
  QF::FileHandle reader = OverBytes(data, size);
  while (reader.Tell() < size) {
    if (size - reader.Tell() < 4) throw std::runtime_error("an update's kind is cut short");
    const uint32_t kind = LoadU32(data + reader.Tell());
    if (kind >= uint32_t(StateProcessorRegister::kTypeLimit) ||
        !StateProcessorRegister::GetProcessor(int32_t(kind)))
      throw std::runtime_error("an update of unknown kind " + std::to_string(kind));
    StateProcessorRegister::ProcessState(*m_sharedState, reader, false);
  }
}

void MultiplayerClient::ProcessUpdatePacket(const Network::Packet& packet,
                                            const UDPPacketHeader& header) {
  const uint8_t* body = packet.GetData() + UDPPacketHeader::kPacketStart;
  const uint64_t size = packet.GetSize() - UDPPacketHeader::kPacketStart;
  if (header.groupSize <= 1) {
    ApplyUpdateRun(body, size);
    return;
  }
  SpanReader in(body, size);
  const int32_t kind = int32_t(in.U32());
  const int32_t user = kind == 400 ? int32_t(in.U32()) : 0;
  if (header.groupID >= header.groupSize || header.groupSize > kMaxStateFragments ||
      packet.GetSize() > s_maxPacketSize || kind < 0 ||
      kind >= StateProcessorRegister::kTypeLimit || !StateProcessorRegister::GetProcessor(kind))
    throw std::runtime_error("an update fragment's kind or numbering is not possible");
  UpdateFragments& group = m_updateFragments[{kind, user}];
  if (!group.fragments.empty() && group.sequence != header.sequence) group.fragments.clear();
  group.sequence = header.sequence;
  group.fragments[header.groupID] = packet;
  if (group.fragments.size() < header.groupSize) return;

  const uint64_t skip =
      kind == 400 ? UDPPacketHeader::kPacketStart + 8 : UDPPacketHeader::kPacketStart + 4;
  std::vector<uint8_t> joined;
  joined.resize(kind == 400 ? 8 : 4);
  std::memcpy(joined.data(), &kind, 4);
  if (kind == 400) std::memcpy(joined.data() + 4, &user, 4);
  for (const auto& [index, fragment] : group.fragments)
    if (fragment.GetSize() > skip)
      joined.insert(joined.end(), fragment.GetData() + skip,
                    fragment.GetData() + fragment.GetSize());
  m_updateFragments.erase({kind, user});
  ApplyUpdateRun(joined.data(), joined.size());
}

void MultiplayerClient::ProcessTCPPacket(Network::Packet& chunk) {
  const uint8_t* data = chunk.GetData();
  uint64_t size = chunk.GetSize();
  std::vector<uint8_t> message;
  for (;;) {
    switch (m_tcpMessages.Take(data, size, message)) {
      case TCPMessageAssembler::Step::NeedMore:
        return;
      case TCPMessageAssembler::Step::BadLength:
        throw std::runtime_error("a TCP message's length is not possible");
      case TCPMessageAssembler::Step::Message:
        ApplyUpdateRun(message.data() + 8, message.size() - 8);
        break;
    }
  }
}
