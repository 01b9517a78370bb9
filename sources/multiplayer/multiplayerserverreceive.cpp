// The server's reception: discovery, admission, sequences and acknowledgements, pings, and
// the users' updates (whole runs, fragments and TCP messages). Runs on the tick thread.
#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <exception>

#include "logratelimit.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/udppacketheader.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "platform/sockets.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qftime.h"
#include "statesync/istateprocessor.h"
#include "statesync/statebounds.h"

namespace {

// Per-user kinds whose payload starts with the user's slot; the two per-user kinds that
// carry none (the menus-open mask and the party time) are not among them.
bool StartsWithSlot(uint32_t kind, const IStateProcessor* processor) {
  return !processor->IsGlobalState() && kind != IStateProcessor::AreMenusOpen &&
         kind != IStateProcessor::PartyMode;
}

// A token no one can guess: from the system's random source, never 0.
uint64_t NewToken() {
  uint64_t token = 0;
  while (token == 0)
    if (getrandom(&token, sizeof token, 0) != ssize_t(sizeof token)) token = 0;
  return token;
}

std::string Endpoint(uint64_t key) {
  return Platform::FormatIPv4(uint32_t(key)) + ":" + std::to_string((key >> 32) & 0xFFFF);
}

}  // namespace

void MultiplayerServer::WarnDamaged(uint64_t key, const char* what, const char* reason) {
  // One line a second per client (and one for everybody not admitted), with a count.
  int64_t* last = &m_unknownWarningMs;
  uint64_t* held = nullptr;
  auto client = m_clients.find(key);
  if (client != m_clients.end()) {
    last = &client->second.lastWarningMs;
    held = &client->second.droppedSinceWarning;
  }
  const int64_t now = QF::GetTimeMilliseconds();
  if (*last != 0 && now - *last < 1000) {
    if (held) ++*held;
    return;
  }
  const uint64_t others = held ? *held : 0;
  if (held) *held = 0;
  *last = now;
  PrintFunc(1, "S: Dropped a damaged %s from %s: %s (%llu more since the last report)", what,
            Endpoint(key).c_str(), reason, static_cast<unsigned long long>(others));
}

void MultiplayerServer::ReportRefusals(int slot) {
  std::string_view what;
  const uint64_t refused = StateSync::TakeBoundRefusals(&what);
  if (refused == 0) return;
  ClientRecord* client = nullptr;
  for (auto& [key, record] : m_clients)
    if (record.slot == slot) client = &record;
  if (!client) return;
  const int64_t now = QF::GetTimeMilliseconds();
  if (client->lastRefusalMs != 0 && now - client->lastRefusalMs < 1000) {
    client->refusedSinceReport += refused;
    return;
  }
  const uint64_t others = client->refusedSinceReport + refused - 1;
  client->refusedSinceReport = 0;
  client->lastRefusalMs = now;
  PrintFunc(1,
            "S: Refused an update from slot %d: the shared %.*s are at their bound (%llu more "
            "since the last report)",
            slot, int(what.size()), what.data(), static_cast<unsigned long long>(others));
}

void MultiplayerServer::ProcessUDPPacket(Network::Packet& packet) {
  // Another protocol, or too short to carry one: dropped without a word.
  if (packet.GetSize() < 4 || !HasProtocolId(packet.GetData(), packet.GetSize())) return;
  const uint64_t key = uint64_t(packet.GetAddress()) | (uint64_t(packet.GetPort()) << 32);
  try {
    HandleDatagram(packet, key);
  } catch (const std::exception& e) {
    WarnDamaged(key, "datagram", e.what());
  }
}

void MultiplayerServer::HandleDatagram(Network::Packet& packet, uint64_t key) {
  if (packet.GetSize() < UDPPacketHeader::kPacketStart) {
    WarnDamaged(key, "datagram", "its header is cut short");
    return;
  }
  const UDPPacketHeader header = UDPPacketHeader::Decode(packet.GetData() + 4);
  const PacketType type = static_cast<PacketType>(header.type);
  if (type == PacketType::Discover) {
    if (DiscoveryAllowed(packet.GetAddress())) ReplyToDiscover(packet);
    return;
  }
  auto found = m_clients.find(key);
  const bool admitted = found == m_clients.end();
  ClientRecord* client = admitted ? Admit(key) : &found->second;
  if (!client) return;

  client->lastHeard = Now();
  client->heardMs = QF::GetTimeMilliseconds();
  const uint32_t loss = LossPercent(header.ack, header.ackBitfield);
  if (loss != client->loss) {
    std::lock_guard<std::mutex> lock(m_mutex);
    client->loss = loss;
  }
  if (header.sequence > client->remoteSequence) client->remoteSequence = header.sequence;
  client->receivedSequences.push_back(header.sequence);
  while (client->receivedSequences.size() > kHistory) client->receivedSequences.pop_front();
  Acknowledge(key, *client, header);

  if (type == PacketType::Ping || admitted) {
    ReplyToPing(key, *client);
    client->tokenSentMs = QF::GetTimeMilliseconds();
  }
  if (type == PacketType::Update) {
    if (header.groupSize <= 1)
      ApplyUpdates(packet.GetData() + UDPPacketHeader::kPacketStart,
                   packet.GetSize() - UDPPacketHeader::kPacketStart, client->slot);
    else
      HandleFragment(key, *client, packet, header);
  }
}

uint32_t MultiplayerServer::LossPercent(uint32_t ack, uint32_t ackBitfield) {
  // Bit d stands for packet ack - d - 1: only the packets numbered from 0 up can have
  // arrived, so a client that has heard fewer than 33 of ours lost only the ones it had
  // reason to hear (the first few packets of a new client are not counted lost).
  const uint32_t expected = std::min<uint32_t>(ack, 32);
  if (expected == 0) return 0;
  const uint32_t mask = expected == 32 ? 0xFFFFFFFFu : (1u << expected) - 1u;
  const uint32_t heard = uint32_t(std::popcount(ackBitfield & mask));
  return (100u * (expected - heard) + expected / 2) / expected;
}

bool MultiplayerServer::DiscoveryAllowed(uint32_t address) {
  const int64_t now = QF::GetTimeMilliseconds();
  if (now - m_discoveryWindowMs >= 1000) {
    m_discoveryWindowMs = now;
    m_discoveryReplies.clear();
    m_discoveryRepliesInAll = 0;
  }
  // Anyone may ask, from any address: the replies must not multiply a flood.
  if (m_discoveryRepliesInAll >= kDiscoveryRepliesInAll) return false;
  uint32_t& fromSource = m_discoveryReplies[address];
  if (fromSource >= kDiscoveryRepliesPerSource) return false;
  ++fromSource;
  ++m_discoveryRepliesInAll;
  return true;
}

void MultiplayerServer::ReplyToDiscover(const Network::Packet& packet) {
  const std::string name = GetServerName();
  const std::string code = GetAccessCode();
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  // Three strings must fit one datagram; longer texts are cut (names are short).
  auto put = [](std::vector<uint8_t>& out, const std::string& text, size_t room) {
    const uint32_t n = uint32_t(std::min(text.size(), room));
    const uint8_t* count = reinterpret_cast<const uint8_t*>(&n);
    out.insert(out.end(), count, count + 4);
    out.insert(out.end(), text.begin(), text.begin() + n);
  };
  UDPPacketHeader header;
  header.groupSize = 0;
  header.type = static_cast<uint8_t>(PacketType::ServerInfoReply);
  header.time = static_cast<uint64_t>(std::time(nullptr));
  std::vector<uint8_t> reply(UDPPacketHeader::kPacketStart);
  std::memcpy(reply.data(), ov_protocol_id, 4);
  header.Encode(reply.data() + 4);
  const size_t room = (kMaxDatagram - UDPPacketHeader::kPacketStart - 12 - hash.size()) / 2;
  put(reply, name, room);
  put(reply, code, room);
  put(reply, hash, hash.size());
  Network::Packet answer(reply.data(), uint16_t(reply.size()));
  answer.SetEndpoint(packet.GetPort(), packet.GetAddress());
  m_udp->PushPacket(answer);
}

MultiplayerServer::ClientRecord* MultiplayerServer::Admit(uint64_t key) {
  const uint32_t mask = m_slotMask.load();
  int slot = 1;
  while (slot < kSlots && (mask & (1u << slot))) ++slot;
  const std::string address = Platform::FormatIPv4(uint32_t(key));
  const int port = int((key >> 32) & 0xFFFF);
  if (slot == kSlots) {
    // Every datagram from a new port lands here while the session is full.
    static LogRateLimit s_full;
    uint64_t held = 0;
    if (s_full.Admit(held)) {
      PrintFunc(1, "S: Could not connect client, all slots full: IP: %s Port: %d%s",
                address.c_str(), port,
                held ? (" (" + std::to_string(held) + " more held back)").c_str() : "");
      PrintFuncNoLevel("File:%s\nline:%d\n", "sources/multiplayer/multiplayerserver", __LINE__);
    }
    return nullptr;
  }
  ClientRecord* client = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slotMask.store(mask | (1u << slot));
    client = &m_clients[key];
    *client = ClientRecord();
    client->slot = uint8_t(slot);
    client->tcpToken = NewToken();
    m_tableChanged = true;
  }
  m_imageBudgets[size_t(slot)] = ImageBudget();
  PrintFunc(0, "S: Connected client: IP: %s Port: %d Slot: %u", address.c_str(), port,
            unsigned(slot));
  PrintFunc(0, "Bit field: %u", m_slotMask.load());
  // The slot's TCP port takes this client's address only, greeting with its token.
  if (m_tcp[size_t(slot)]) m_tcp[size_t(slot)]->SetAcceptedPeer(uint32_t(key), client->tcpToken);
  return client;
}

void MultiplayerServer::Acknowledge(uint64_t key, ClientRecord& client,
                                    const UDPPacketHeader& header) {
  const bool ping = header.type == static_cast<uint8_t>(PacketType::Ping);
  for (uint32_t i = 0; i <= 32; ++i) {
    if (i != 0 && !((header.ackBitfield >> (i - 1)) & 1u)) continue;
    const uint32_t sequence = header.ack - i;
    for (auto it = m_sentStates.begin(); it != m_sentStates.end();) {
      if (it->key == key && it->sequence == sequence) {
        if (!ping) client.ackedStateId = it->stateId;
        it = m_sentStates.erase(it);
      } else {
        ++it;
      }
    }
  }
}

uint32_t MultiplayerServer::AckBitfield(const ClientRecord& client) const {
  uint32_t bits = 0;
  for (uint32_t sequence : client.receivedSequences) {
    const uint32_t d = client.remoteSequence - sequence - 1;
    if (d <= 31) bits |= 1u << d;
  }
  return bits;
}

void MultiplayerServer::ReplyToPing(uint64_t key, ClientRecord& client) {
  UDPPacketHeader header;
  header.sequence = client.sendSequence++;
  header.ack = client.remoteSequence;
  header.ackBitfield = AckBitfield(client);
  header.type = static_cast<uint8_t>(PacketType::Ping);
  header.clientSlots = m_slotMask.load();
  header.time = static_cast<uint64_t>(std::time(nullptr));
  uint8_t bytes[UDPPacketHeader::kPacketStart + 8];
  std::memcpy(bytes, ov_protocol_id, 4);
  header.Encode(bytes + 4);
  std::memcpy(bytes + UDPPacketHeader::kPacketStart, &client.tcpToken, 8);
  Network::Packet answer(bytes, uint16_t(sizeof bytes));
  answer.SetEndpoint(uint16_t(key >> 32), uint32_t(key));
  m_udp->PushPacket(answer);
}

int MultiplayerServer::NarrationMenuHolder() const {
  const int holder = m_state.GetField<uint16_t>(StateSync::RecordOffset::NarrationMenuState) >> 8;
  return holder < kSlots && (m_slotMask.load() & (1u << holder)) ? holder : 0;
}

bool MultiplayerServer::DivertGlobal(int senderSlot) const {
  const int holder = NarrationMenuHolder();
  return holder != 0 && holder != senderSlot;
}

bool MultiplayerServer::ImageBudgetAllows(int slot, uint64_t bytes) {
  if (slot < 0 || slot >= kSlots) return false;
  ImageBudget& budget = m_imageBudgets[size_t(slot)];
  const int64_t now = QF::GetTimeMilliseconds();
  if (budget.asOfMs != 0)
    budget.bytes = std::min(kImageBurstBytes, budget.bytes + double(now - budget.asOfMs) * 0.001 *
                                                                 kImageBytesPerSecond);
  budget.asOfMs = now;
  return std::max(kImageMinimumBytes, double(bytes)) <= budget.bytes;
}

bool MultiplayerServer::TakeImageBudget(int slot, uint64_t bytes) {
  if (!ImageBudgetAllows(slot, bytes)) return false;
  m_imageBudgets[size_t(slot)].bytes -= std::max(kImageMinimumBytes, double(bytes));
  return true;
}

void MultiplayerServer::ReportImageRefused(int slot) {
  static LogRateLimit s_images;
  PrintFuncLimited(s_images, 1,
                   "S: A supplemental image from slot %d was dropped: that user sends images "
                   "faster than the session takes them",
                   slot);
}

bool MultiplayerServer::ApplyOne(const QF::FileHandle& reader, const uint8_t* data, uint64_t size,
                                 int senderSlot) {
  const uint64_t at = reader.Tell();
  if (size - at < 4) throw std::runtime_error("an update's kind is cut short");
  const uint32_t kind = LoadU32(data + at);
  const IStateProcessor* processor = kind < uint32_t(StateProcessorRegister::kTypeLimit)
                                         ? StateProcessorRegister::GetProcessor(int32_t(kind))
                                         : nullptr;
  if (!processor) return false;
  StateSync::WorldState* target = &m_state;
  if (StartsWithSlot(kind, processor)) {
    if (size - at < 8) throw std::runtime_error("a user's update is cut short");
    const int32_t slot = int32_t(LoadU32(data + at + 4));
    // Only the sender's own entry, or slot 0 (a narration forwarded to the session).
    if (slot != senderSlot && slot != 0) target = &m_discard;
  } else if (kind == IStateProcessor::NarrationMenuState && size - at >= 6) {
    // A user takes the narration menu for itself or frees it, never hands it to another.
    uint16_t menu = 0;
    std::memcpy(&menu, data + at + 4, 2);
    if ((menu >> 8) != 0 && (menu >> 8) != senderSlot) target = &m_discard;
  } else if (kind == IStateProcessor::SupplementalImage &&
             !TakeImageBudget(senderSlot, size - at)) {
    ReportImageRefused(senderSlot);
    target = &m_discard;
  }
  if (kind == IStateProcessor::AreMenusOpen) {
    // The mask as the sender sees it: only the sender's own bit of it is taken.
    StateProcessorRegister::ProcessState(m_discard, reader, false);
    const uint32_t bit = senderSlot > 0 && senderSlot < kSlots ? 1u << senderSlot : 0u;
    using StateSync::RecordOffset::AreMenusOpen;
    const uint32_t mask = (m_state.GetField<uint32_t>(AreMenusOpen) & ~bit) |
                          (m_discard.GetField<uint32_t>(AreMenusOpen) & bit);
    m_state.SetField(AreMenusOpen, mask);
    m_state.SetChanged(true);
    return true;
  }
  StateProcessorRegister::ProcessState(*target, reader, DivertGlobal(senderSlot));
  // A refused image is not held on to.
  if (target == &m_discard && kind == IStateProcessor::SupplementalImage)
    m_discard.SetSupplementalImage(std::string(), QF::FileHandle());
  return true;
}

void MultiplayerServer::ApplyUpdates(const uint8_t* data, uint64_t size, int senderSlot) {
  // Reported once the run is over, also when damage ends it.
  struct Report {
    MultiplayerServer* server;
    int slot;
    ~Report() { server->ReportRefusals(slot); }
  } report{this, senderSlot};
  QF::FileHandle reader = QF::FileHandle::FileHandle_FromFile(
      new QF::MemoryFileNoCopy(static_cast<const void*>(data), size), "");
  while (reader.Tell() < size) {
    if (!ApplyOne(reader, data, size, senderSlot)) {
      // The rest of the run cannot be delimited.
      if (m_unknownWarningMs == 0 || QF::GetTimeMilliseconds() - m_unknownWarningMs >= 1000) {
        m_unknownWarningMs = QF::GetTimeMilliseconds();
        PrintFunc(1, "S: An update of unknown kind %u from slot %d; the rest of its run is dropped",
                  LoadU32(data + reader.Tell()), senderSlot);
      }
      return;
    }
  }
}

void MultiplayerServer::DropFragmentGroup(ClientFragments& own, uint32_t kind) {
  auto group = own.groups.find(kind);
  if (group == own.groups.end()) return;
  own.heldBytes -= group->second.heldBytes;
  m_fragmentBytes -= group->second.heldBytes;
  own.groups.erase(group);
}

void MultiplayerServer::ExpireFragments() {
  for (auto client = m_fragments.begin(); client != m_fragments.end();) {
    ClientFragments& own = client->second;
    for (auto group = own.groups.begin(); group != own.groups.end();) {
      if (m_ticks - group->second.lastNewTick <= kFragmentIdleTicks) {
        ++group;
        continue;
      }
      own.heldBytes -= group->second.heldBytes;
      m_fragmentBytes -= group->second.heldBytes;
      group = own.groups.erase(group);
    }
    // The record stays while it remembers a refusal report of the last second.
    if (own.groups.empty() && QF::GetTimeMilliseconds() - own.lastRefusalMs >= 1000)
      client = m_fragments.erase(client);
    else
      ++client;
  }
}

bool MultiplayerServer::FragmentRoom(uint64_t key, ClientFragments& own, uint64_t bytes) {
  const uint64_t wanted = own.heldBytes + bytes;
  if (wanted <= kFragmentReserve) return true;
  // Beyond its reserve a client takes only room that no slot's reserve needs: every other
  // slot counts what it holds, or its reserve when it holds less (a free slot its reserve).
  uint64_t claimed = uint64_t(kSlots - 1 - 1) * kFragmentReserve;
  uint64_t largest = 0, holder = key;
  for (const auto& [other, fragments] : m_fragments) {
    if (other == key) continue;
    if (fragments.heldBytes > kFragmentReserve) claimed += fragments.heldBytes - kFragmentReserve;
    if (fragments.heldBytes > largest) {
      largest = fragments.heldBytes;
      holder = other;
    }
  }
  if (wanted <= kFragmentBytesPerClient && claimed + wanted <= kFragmentBytesInAll) return true;
  if (wanted > kFragmentBytesPerClient || largest <= own.heldBytes) holder = key;
  const int64_t now = QF::GetTimeMilliseconds();
  if (own.lastRefusalMs != 0 && now - own.lastRefusalMs < 1000) {
    ++own.refusedSinceReport;
    return false;
  }
  const uint64_t others = own.refusedSinceReport;
  own.refusedSinceReport = 0;
  own.lastRefusalMs = now;
  const uint64_t held = holder == key ? own.heldBytes : largest;
  int slot = 0;
  if (auto found = m_clients.find(holder); found != m_clients.end()) slot = found->second.slot;
  PrintFunc(1,
            "S: Dropped a fragment from %s: the waiting fragments of %s (slot %d, %llu KiB) "
            "hold the room (%llu more since the last report)",
            Endpoint(key).c_str(), holder == key ? "that client itself" : Endpoint(holder).c_str(),
            slot, static_cast<unsigned long long>(held >> 10),
            static_cast<unsigned long long>(others));
  return false;
}

void MultiplayerServer::HandleFragment(uint64_t key, ClientRecord& client,
                                       const Network::Packet& packet,
                                       const UDPPacketHeader& header) {
  if (packet.GetSize() < UDPPacketHeader::kPacketStart + 4)
    throw std::runtime_error("a fragment's kind is cut short");
  const uint32_t kind = LoadU32(packet.GetData() + UDPPacketHeader::kPacketStart);
  if (header.groupID >= header.groupSize || header.groupSize > kMaxGroupSize ||
      kind >= uint32_t(StateProcessorRegister::kTypeLimit) ||
      !StateProcessorRegister::GetProcessor(int32_t(kind))) {
    WarnDamaged(key, "fragment", "its kind or numbering is not possible");
    return;
  }
  ClientFragments& own = m_fragments[key];
  auto found = own.groups.find(kind);
  if (found != own.groups.end() &&
      (found->second.sequence != header.sequence || found->second.groupSize != header.groupSize)) {
    // A newer group replaces an incomplete older one of the same kind.
    DropFragmentGroup(own, kind);
    found = own.groups.end();
  }
  const uint64_t bytes = packet.GetHeldBytes();
  const bool fresh = found == own.groups.end() || !found->second.fragments.count(header.groupID);
  // A fragment sent again replaces its copy and brings nothing new: it neither takes more
  // room nor keeps its group alive.
  if (!fresh) return;
  if (!FragmentRoom(key, own, bytes)) return;
  FragmentGroup& group = own.groups[kind];
  if (group.fragments.empty()) {
    group.sequence = header.sequence;
    group.groupSize = header.groupSize;
  }
  group.fragments[header.groupID] = packet;
  group.heldBytes += bytes;
  group.lastNewTick = m_ticks;
  own.heldBytes += bytes;
  m_fragmentBytes += bytes;
  if (group.fragments.size() < group.groupSize) return;

  // Whole: the kind, then every fragment's bytes after its kind, in index order.
  m_joinBuffer.clear();
  m_joinBuffer.resize(4);
  std::memcpy(m_joinBuffer.data(), &kind, 4);
  for (const auto& [index, fragment] : group.fragments)
    m_joinBuffer.insert(m_joinBuffer.end(), fragment.GetData() + UDPPacketHeader::kPacketStart + 4,
                        fragment.GetData() + fragment.GetSize());
  DropFragmentGroup(own, kind);
  ApplyUpdates(m_joinBuffer.data(), m_joinBuffer.size(), client.slot);
  // The joined bytes of an image-sized update are not kept between groups.
  if (m_joinBuffer.capacity() > (1u << 20)) std::vector<uint8_t>().swap(m_joinBuffer);
}

void MultiplayerServer::ProcessTCPPacket(Network::Packet& chunk, int slot) {
  const uint8_t* data = chunk.GetData();
  uint64_t size = chunk.GetSize();
  const uint64_t key = [&] {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [k, client] : m_clients)
      if (client.slot == slot) return k;
    return uint64_t(chunk.GetAddress());
  }();
  std::vector<uint8_t> message;
  for (;;) {
    // Looked up again for each message: handling one can forget the slot's input.
    TCPMessageAssembler& assembler = m_partialTcp[slot];
    const TCPMessageAssembler::Step step = assembler.Take(data, size, message);
    if (step == TCPMessageAssembler::Step::NeedMore) {
      // An image beyond its sender's rate is skipped as it arrives: gathering it first would
      // cost the tick a copy of every refused image.
      uint64_t length = 0;
      uint32_t kind = 0;
      if (assembler.PeekHead(length, kind) && kind == IStateProcessor::SupplementalImage &&
          !ImageBudgetAllows(slot, length - 8)) {
        assembler.DropMessage();
        ReportImageRefused(slot);
        return;
      }
      // Memory for messages on their way is shared by every slot.
      uint64_t held = 0;
      for (const auto& [s, partial] : m_partialTcp) held += partial.HeldBytes();
      if (held > kTcpBytesInAll) {
        assembler.DropMessage();
        WarnDamaged(key, "TCP message", "too many TCP messages are waiting");
      }
      return;
    }
    if (step == TCPMessageAssembler::Step::BadLength) {
      WarnDamaged(key, "TCP message", "its length is not possible");
      m_partialTcp.erase(slot);
      return;
    }
    try {
      QF::FileHandle reader = QF::FileHandle::FileHandle_FromFile(
          new QF::MemoryFileNoCopy(static_cast<const void*>(message.data()), message.size()), "");
      reader.Seek(8);
      if (!ApplyOne(reader, message.data(), message.size(), slot))
        WarnDamaged(key, "TCP message", "its kind is unknown");
    } catch (const std::exception& e) {
      WarnDamaged(key, "TCP message", e.what());
    }
    ReportRefusals(slot);
  }
}
