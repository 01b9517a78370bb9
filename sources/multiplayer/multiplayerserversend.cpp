// The server's distribution: each tick, one send task per client on the shared task pool
// composes its state packet (a delta against an acknowledged state, or whole copies) and
// the voice groups of every user, and the tick thread sends them; the supplemental image
// follows over TCP.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "multiplayer/bdelta.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/udppacketheader.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qftime.h"
#include "taskmanager/taskmanager.h"

namespace {

constexpr int32_t kVoiceKind = 400;
// Bytes of a voice record sent: the samples and their padding, without the time.
constexpr uint32_t kVoiceBytes = 2708;
constexpr uint64_t kVoiceTimeAt = 2712;

// Counts a task finished, and marks its client's datagrams ready to send, when its last copy
// goes, also when the pool drops it unrun.
struct TaskDone {
  TaskDone(std::mutex* l, std::condition_variable* d, size_t* c, bool* f)
      : lock(l), done(d), count(c), finished(f) {}
  TaskDone(const TaskDone&) = delete;
  TaskDone& operator=(const TaskDone&) = delete;
  std::mutex* lock;
  std::condition_variable* done;
  size_t* count;
  bool* finished;
  ~TaskDone() {
    std::lock_guard<std::mutex> guard(*lock);
    ++*count;
    *finished = true;
    done->notify_all();
  }
};

}  // namespace

// Composes one packet group: datagrams of at most 1,400 bytes, each starting with the header
// and a prefix, the group's bytes cut across them. Each datagram is written in place in a
// pooled packet and appended to the task's list.
class MultiplayerServer::GroupWriter {
 public:
  GroupWriter(SendContext& context, UDPPacketHeader header, const uint8_t* prefix,
              bool advanceSequence)
      : m_context(context),
        m_header(header),
        m_prefix(prefix),
        m_advance(advanceSequence),
        m_first(context.datagrams.size()) {
    Start();
  }
  void Write(const void* bytes, uint64_t size) {
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
      if (m_position == kMaxDatagram) Next();
      const uint64_t n = std::min<uint64_t>(size, kMaxDatagram - m_position);
      std::memcpy(m_datagram.GetData() + m_position, from, n);
      m_position += n;
      from += n;
      size -= n;
    }
  }
  // Starts a new datagram when fewer than `size` bytes are left in this one.
  void KeepTogether(uint64_t size) {
    if (kMaxDatagram - m_position < size) Next();
  }
  // Closes the last datagram, numbers the group and returns the last sequence used.
  uint32_t Finish() {
    Close();
    const uint16_t count = uint16_t(m_context.datagrams.size() - m_first);
    if (count > 1)
      for (size_t i = m_first; i < m_context.datagrams.size(); ++i)
        std::memcpy(m_context.datagrams[i].GetData() + UDPPacketHeader::kGroupSizeAt, &count, 2);
    return m_header.sequence;
  }

 private:
  void Start() {
    m_header.time = static_cast<uint64_t>(std::time(nullptr));
    m_datagram = Network::Packet::Uninitialised(kMaxDatagram);
    uint8_t* out = m_datagram.GetData();
    std::memcpy(out, ov_protocol_id, 4);
    m_header.Encode(out + 4);
    std::memcpy(out + UDPPacketHeader::kPacketStart, m_prefix, 8);
    m_position = UDPPacketHeader::kPacketStart + 8;
  }
  void Close() {
    m_datagram.Shrink(uint16_t(m_position));
    m_context.datagrams.push_back(std::move(m_datagram));
    m_datagram = Network::Packet();
  }
  void Next() {
    Close();
    if (m_advance) m_header.sequence = m_context.client->sendSequence++;
    ++m_header.groupID;
    Start();
  }

  SendContext& m_context;
  UDPPacketHeader m_header;
  const uint8_t* m_prefix;
  bool m_advance;
  size_t m_first;
  Network::Packet m_datagram;
  uint64_t m_position = 0;
};

void MultiplayerServer::AppendHistory() {
  const size_t index = (m_historyStart + m_historyCount) % kHistory;
  if (m_historyCount == kHistory)
    m_historyStart = (m_historyStart + 1) % kHistory;
  else
    ++m_historyCount;
  HistoryEntry& entry = m_history[index];
  entry.id = m_state.GetField<uint32_t>(StateSync::RecordOffset::StateCounter);
  const QF::FileHandle& block = m_state.GetFixedBlock();
  entry.block.assign(block.GetPointerConst(), block.GetPointerConst() + block.GetSize());
  auto* image = static_cast<QF::MemoryFileAppenable*>(m_image.GetMemoryFile());
  image->Clear();
  m_state.WriteSections(m_image);
  entry.image.assign(image->GetPointerConst(), image->GetPointerConst() + image->GetSize());
}

const MultiplayerServer::HistoryEntry* MultiplayerServer::FindHistory(uint32_t id) const {
  const uint32_t d = m_stateId - id;
  if (id == 0 || d < 1 || d > kHistory - 2 || d > m_historyCount) return nullptr;
  const HistoryEntry& entry = m_history[(m_historyStart + m_historyCount - d) % kHistory];
  return entry.id == id ? &entry : nullptr;
}

void MultiplayerServer::SendStates() {
  if (!m_image.Valid())
    m_image = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  static_cast<QF::MemoryFileAppenable*>(m_image.GetMemoryFile())->Clear();
  m_state.WriteSections(m_image);
  if (m_clients.empty()) return;

  if (m_contexts.size() < m_clients.size()) m_contexts.resize(m_clients.size());
  size_t queued = 0, partsUsed = 0;
  {
    std::lock_guard<std::mutex> lock(m_countLock);
    m_finishedTasks = 0;
  }
  const int64_t nowMs = QF::GetTimeMilliseconds();
  // The voice of slot 0 goes with each state, and that of every user whose voice record
  // changed within the inactive time: a client plays a record only when its time differs
  // from the last one it played, and a crowd of users who join and say nothing (peers that
  // never read among them) would otherwise multiply every client's datagrams by three each.
  const uint8_t* voice = m_state.GetVoiceTable().GetPointerConst();
  m_voiceSlots.assign(1, 0);
  for (const auto& [key, client] : m_clients) {
    const size_t slot = client.slot;
    double time = 0.0;
    if (voice)
      std::memcpy(&time, voice + slot * StateSync::WorldState::kVoiceSlotSize + kVoiceTimeAt, 8);
    if (time != m_voiceTimes[slot]) {
      m_voiceTimes[slot] = time;
      m_voiceChangedMs[slot] = nowMs;
    }
    if (m_voiceChangedMs[slot] != 0 && nowMs - m_voiceChangedMs[slot] <= kInactiveSeconds * 1000)
      m_voiceSlots.push_back(client.slot);
  }
  // Clients heard lately get the state every tick: first those that acknowledge states (a
  // usable base: they are playing), then the others (joining, or pings from ports nobody
  // reads), each group in key order. Silent ones get a state now and then, after everybody
  // else, the longest waiting first and only a few each tick: a crowd of them then costs each
  // tick little.
  m_silentDue.clear();
  auto queue = [&](uint64_t key, ClientRecord& client) {
    client.stateSentMs = nowMs;
    SendContext& context = m_contexts[queued++];
    context.key = key;
    context.client = &client;
    context.composed = false;
    context.finished = false;
    context.datagrams.clear();
    const HistoryEntry* base = FindHistory(client.ackedStateId);
    context.parts = &TickParts(base ? base->id : 0, partsUsed);
    auto done =
        std::make_shared<TaskDone>(&m_countLock, &m_countDone, &m_finishedTasks, &context.finished);
    TaskManager::GetInstance()->AddTask(new TaskManager::Task([this, &context, done] {
      try {
        SendStateToClient(context);
      } catch (const std::exception& e) {
        PrintFunc(2, "S: Sending to a client failed: %s", e.what());
      }
    }));
  };
  for (auto& [key, client] : m_clients)
    if (nowMs - client.heardMs <= kSilentStateMs && FindHistory(client.ackedStateId))
      queue(key, client);
  for (auto& entry : m_clients) {
    ClientRecord& client = entry.second;
    const int64_t silence = nowMs - client.heardMs;
    if (silence <= kSilentStateMs) {
      if (!FindHistory(client.ackedStateId)) queue(entry.first, client);
      continue;
    }
    const int64_t every = silence > kInactiveSeconds * 1000 ? kInactiveStateMs : kSilentStateMs;
    if (nowMs - client.stateSentMs >= every) m_silentDue.push_back(&entry);
  }
  const size_t silent = std::min(m_silentDue.size(), kSilentStatesPerTick);
  std::partial_sort(
      m_silentDue.begin(), m_silentDue.begin() + ptrdiff_t(silent), m_silentDue.end(),
      [](const auto* a, const auto* b) { return a->second.stateSentMs < b->second.stateSentMs; });
  for (size_t i = 0; i < silent; ++i) queue(m_silentDue[i]->first, m_silentDue[i]->second);
  // The tasks compose in parallel; this thread sends, client by client in that order, as soon
  // as a client's datagrams are ready: one sending thread is what the transport does fastest.
  // Every task counts itself done, run or dropped; the wait is bounded all the same.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (size_t i = 0; i < queued; ++i) {
    SendContext& context = m_contexts[i];
    {
      std::unique_lock<std::mutex> lock(m_countLock);
      if (!m_countDone.wait_until(lock, deadline, [&] { return context.finished; })) break;
    }
    if (!context.composed) continue;
    for (Network::Packet& datagram : context.datagrams) {
      if (m_stopped.load()) break;
      datagram.SetEndpoint(uint16_t(context.key >> 32), uint32_t(context.key));
      m_udp->PushPacket(datagram);
    }
    m_sentStates.push_back({context.key, context.lastSequence, m_stateId});
    context.datagrams.clear();  // the blocks go back to the pool for the next tick
  }
  std::unique_lock<std::mutex> lock(m_countLock);
  if (!m_countDone.wait_until(lock, deadline, [&] { return m_finishedTasks >= queued; }))
    PrintFunc(2, "S: The send tasks did not finish; the tick goes on");
}

MultiplayerServer::StateParts& MultiplayerServer::TickParts(uint32_t ackedBase, size_t& used) {
  for (size_t i = 0; i < used; ++i)
    if (m_tickParts[i]->ackedBase == ackedBase) return *m_tickParts[i];
  if (used == m_tickParts.size()) m_tickParts.push_back(std::make_unique<StateParts>());
  StateParts& parts = *m_tickParts[used++];
  parts.ackedBase = ackedBase;
  parts.made = false;
  return parts;
}

void MultiplayerServer::MakeParts(StateParts& parts) {
  const QF::FileHandle& block = m_state.GetFixedBlock();
  auto* image = m_image.GetMemoryFile();
  parts.baseId = 0;
  if (const HistoryEntry* base = parts.ackedBase ? FindHistory(parts.ackedBase) : nullptr) {
    const uint64_t a = image->GetSize(), b = base->image.size();
    if ((a > b ? a - b : b - a) <= kMaxImageGrowth &&
        BinaryDeltaEncode(base->block.data(), base->block.size(), block.GetPointerConst(),
                          block.GetSize(), parts.part1) == 0 &&
        BinaryDeltaEncode(base->image.data(), base->image.size(), image->GetPointerConst(),
                          image->GetSize(), parts.part2) == 0) {
      parts.baseId = base->id;
      return;
    }
  }
  // No usable base, too large a change or a failed delta: whole copies.
  parts.part1.assign(block.GetPointerConst(), block.GetPointerConst() + block.GetSize());
  parts.part2.assign(image->GetPointerConst(), image->GetPointerConst() + image->GetSize());
}

void MultiplayerServer::SendStateToClient(SendContext& context) {
  {
    // The first task of a base makes its parts; the others wait for them and only read.
    std::lock_guard<std::mutex> lock(context.parts->making);
    if (!context.parts->made) {
      MakeParts(*context.parts);
      context.parts->made = true;
    }
  }
  // The state, then the voice of slot 0 and of every user heard lately, the own included. The
  // client's record is this task's alone while the tick waits.
  const uint32_t last = ComposeGroup(context, true, 0);
  for (int slot : m_voiceSlots) ComposeGroup(context, false, slot);
  context.lastSequence = last;
  context.composed = true;
}

uint32_t MultiplayerServer::ComposeGroup(SendContext& context, bool state, int voiceSlot) {
  ClientRecord& client = *context.client;
  UDPPacketHeader header;
  header.sequence = state ? client.sendSequence++ : client.sendSequence;
  header.ack = client.remoteSequence;
  header.ackBitfield = AckBitfield(client);
  header.type = static_cast<uint8_t>(state ? PacketType::State : PacketType::Update);
  header.clientSlots = m_slotMask.load();
  uint8_t prefix[8];
  if (state) {
    const int32_t slot = client.slot;
    std::memcpy(prefix, &slot, 4);
    std::memcpy(prefix + 4, &m_stateId, 4);
  } else {
    std::memcpy(prefix, &kVoiceKind, 4);
    std::memcpy(prefix + 4, &voiceSlot, 4);
  }
  GroupWriter writer(context, header, prefix, state);
  if (state) {
    const StateParts& parts = *context.parts;
    const uint32_t l1 = uint32_t(parts.part1.size()), l2 = uint32_t(parts.part2.size());
    writer.Write(&parts.baseId, 4);
    writer.Write(&l1, 4);
    writer.Write(parts.part1.data(), l1);
    writer.KeepTogether(4);
    writer.Write(&l2, 4);
    writer.Write(parts.part2.data(), l2);
  } else {
    const uint8_t* record = m_state.GetVoiceTable().GetPointerConst() +
                            uint64_t(voiceSlot) * StateSync::WorldState::kVoiceSlotSize;
    writer.Write(record + kVoiceTimeAt, 8);
    writer.Write(&kVoiceBytes, 4);
    writer.Write(record, kVoiceBytes);
  }
  return writer.Finish();
}

void MultiplayerServer::SendSupplementalImage() {
  const std::string& name = m_state.GetSupplementalImageName();
  const QF::FileHandle& file = m_state.GetSupplementalImageFile();
  if (!file.Valid()) return;
  // Every client gets each image once, as soon as it has its TCP connection: a renamed image
  // goes to everybody, a joining client gets the current one, and a client that never
  // connects (a silent peer holding a slot) costs nothing.
  std::vector<uint8_t> message;
  for (auto& [key, client] : m_clients) {
    TCPPacketManager* tcp = m_tcp[client.slot].get();
    if (!tcp || client.imageSent == name || !tcp->HasConnection()) continue;
    if (message.empty()) {
      const uint64_t imageSize = file.GetSize();
      const uint64_t total = 24 + name.size() + imageSize;
      message.resize(total);
      uint8_t* out = message.data();
      const int32_t kind = 700;
      const int32_t length = int32_t(name.size());
      std::memcpy(out, &total, 8);
      std::memcpy(out + 8, &kind, 4);
      std::memcpy(out + 12, &length, 4);
      std::memcpy(out + 16, name.data(), name.size());
      std::memcpy(out + 16 + name.size(), &imageSize, 8);
      file.Seek(0);
      if (imageSize != 0 && !file.Read(out + 24 + name.size(), imageSize)) {
        PrintFunc(1, "S: The supplemental image \"%s\" could not be read", name.c_str());
        for (auto& [k, c] : m_clients) c.imageSent = name;
        return;
      }
    }
    client.imageSent = name;
    tcp->SetTransferInProgress(true);
    for (uint64_t at = 0; at < message.size(); at += kMaxTcpChunk) {
      const uint64_t n = std::min<uint64_t>(kMaxTcpChunk, message.size() - at);
      if (!tcp->PushPacket(Network::Packet(message.data() + at, uint16_t(n)))) {
        PrintFunc(1, "S: The supplemental image could not be queued for slot %u",
                  unsigned(client.slot));
        tcp->ClearSendQueue();
        break;
      }
    }
    tcp->SetTransferInProgress(false);
  }
}
