// MultiplayerServer: hosts a multi-user session inside one running engine.
//
// Up to 31 clients (slots 1 to 31; slot 0 is never given out) send their changes of the
// shared state as update datagrams, long ones in fragments, and large ones as messages over
// TCP. The server applies them to its own authoritative world state and, every tick (20 ms
// plus the tick's own time), sends each client the state as a binary delta against a state
// that client acknowledged (or whole), together with the voice record of slot 0 and of every
// user whose voice changed within the inactive time (users who join and say nothing, peers
// that never read among them, cost the others nothing); clients silent for a while get a
// state now and then
// only (see kSilentStateMs). It answers
// LAN discovery (name, access code, processor hash) without admitting anyone, drops clients
// silent for more than 10 seconds, and can post its user count to the room directory.
//
// Ports: UDP on the setting "multiplayerServerPort"; the client in slot i connects over TCP
// to "multiplayerServerTcpBasePort" + i. TCP slot i accepts only its client's address (slot 0
// and free slots nobody), and of those only a connection that greets with the client's
// token: a random 64-bit number the server gives each admitted client as the 8-byte body
// of its pings (every reply to a ping, the first answer after admission, and once a second
// while the slot has no connection), so that another process sharing the address can
// neither write that user's data nor take its stream.
//
// Outside input: anyone may send to the ports. Each datagram and TCP message is handled in
// its own try and dropped when damaged (one warning per client a second); an update that
// would take a list, map or text of the state past its bound (statesync/statebounds.h) is
// refused and reported the same way, so that no user can grow the state that every client
// is sent beyond what a client takes in one copy; a run of updates
// stops at the first kind without a processor; fragments are kept only for registered kinds
// with groupID < groupSize <= 5,992, and an incomplete group only until kFragmentIdleTicks
// ticks passed without a new fragment of it. They are held within a budget that no client can
// take from another: each slot has kFragmentReserve of it to itself, and a client goes beyond
// that (up to kFragmentBytesPerClient) only from the room that nobody's reserve needs; a
// fragment refused for want of room is reported naming the client whose fragments hold it.
// A TCP message must
// declare 12 bytes to 64 MiB, and those being gathered take at most kTcpBytesInAll in all
// (past it the message is skipped). An update whose payload starts with a user slot applies
// only for the sender's own slot or slot 0; others are consumed without effect. While another
// user holds the narration menu, global updates are consumed without effect; a holder outside
// the slots, or of a slot nobody holds, holds nothing, and a user names only itself (or
// nobody) as the holder. A user sets only its own bit of the menus-open mask. Supplemental
// images are taken from each user at a bounded rate (kImageBytesPerSecond, bursts up to
// kImageBurstBytes); faster ones are consumed without effect, over TCP skipped as they arrive
// rather than gathered. Discovery is answered at most
// kDiscoveryRepliesPerSource times a second per source address and kDiscoveryRepliesInAll in
// all.
//
// Ownership: `Core` owns one server; it does nothing until `Run`. The packet managers exist
// only while running.
// Thread safety: `Run`, `Stop` and the destructor belong to the owner's thread. The tick runs
// on its own thread (send tasks on the shared task pool meanwhile); it changes the client
// table only under the server mutex, which `GetClientInfo` and `GetServerName` take, so
// those, `IsRunning`, the access code and `SetUpdateSecretary` may be used from any thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/tcpmessageassembler.h"
#include "network/packet.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "statesync/worldstate.h"

class UDPPacketManager;
class TCPPacketManager;
struct UDPPacketHeader;

class MultiplayerServer {
 public:
  struct ClientInfo {
    uint32_t ip = 0;  // IPv4, most significant byte printed first
    int32_t port = 0;
    int32_t loss = 0;  // per cent
    std::string name;  // the name the participant gives itself in the session; empty until then
  };

  static constexpr int kSlots = 32;
  static constexpr size_t kHistory = 33;
  static constexpr uint16_t kMaxDatagram = 1400;
  static constexpr size_t kMaxTcpChunk = 32768;
  static constexpr int64_t kInactiveSeconds = 1;
  static constexpr int64_t kDropSeconds = 10;
  // A client silent for longer than this gets one state in this time (one in
  // kInactiveStateMs once it is inactive), until it speaks again, and at most
  // kSilentStatesPerTick silent clients get one in a tick: a silent peer (one that left, or
  // a ping from a port nobody reads) costs little.
  static constexpr int64_t kSilentStateMs = 250;
  static constexpr int64_t kInactiveStateMs = 1000;
  static constexpr size_t kSilentStatesPerTick = 2;
  static constexpr uint64_t kDefaultTickMs = 20;
  // Whole copies instead of deltas when the section images differ by more than this.
  static constexpr uint64_t kMaxImageGrowth = 5000;
  // Fragments of one update group at most: 8 MiB of payload in 1,400-byte datagrams.
  static constexpr uint32_t kMaxGroupSize = 5992;
  // Bytes of stored fragments (pooled blocks) per client and in all, and the part of the
  // whole that each of the 31 slots keeps for itself (2 MiB: about 1,000 fragments, 1.4 MB
  // of payload), whoever else holds fragments meanwhile.
  static constexpr uint64_t kFragmentBytesPerClient = 16ull << 20;
  static constexpr uint64_t kFragmentBytesInAll = 96ull << 20;
  static constexpr uint64_t kFragmentReserve = 2ull << 20;
  static_assert(kFragmentReserve * (kSlots - 1) <= kFragmentBytesInAll);
  // An incomplete fragment group is dropped after this many ticks without a new fragment: a
  // client sends every fragment of a group at once, and lost ones are never sent again.
  static constexpr uint64_t kFragmentIdleTicks = 10;
  // A TCP message declares its whole length, these 8 bytes included.
  static constexpr uint64_t kMinTcpMessage = TCPMessageAssembler::kMinMessage;
  static constexpr uint64_t kMaxTcpMessage = TCPMessageAssembler::kMaxMessage;
  // Bytes of TCP messages being gathered, in all slots together (their declared lengths):
  // a message that would pass it is dropped.
  static constexpr uint64_t kTcpBytesInAll = 96ull << 20;
  // What one tick takes from the packet managers at most; the rest waits for the next.
  static constexpr size_t kMaxDatagramsPerTick = 4096;
  static constexpr size_t kMaxChunksPerSlotPerTick = 512;
  // Between ticks the tick thread takes datagrams this often.
  static constexpr std::chrono::milliseconds kReceiveSliceMs{2};
  // Discovery replies a second, per source address and in all.
  static constexpr uint32_t kDiscoveryRepliesPerSource = 4;
  static constexpr uint32_t kDiscoveryRepliesInAll = 256;
  // Supplemental images one user may send: a burst, then this rate; an image counts at least
  // kImageMinimumBytes.
  static constexpr double kImageBurstBytes = 40.0 * (1 << 20);
  static constexpr double kImageBytesPerSecond = 2.0 * (1 << 20);
  static constexpr double kImageMinimumBytes = 1.0 * (1 << 20);
  // Status reports: seconds between them (measured in ticks of dt).
  static constexpr double kStatusSeconds = 10.0;
  static constexpr const char* kPortSetting = "multiplayerServerPort";
  static constexpr const char* kTcpBasePortSetting = "multiplayerServerTcpBasePort";
  static constexpr const char* kStatusBaseSetting = "roomDirectoryBaseUrl";
  // The section of the shared state that holds each user slot's name.
  static constexpr int kUserNamesSection = 11;

  // Whole seconds since the epoch; replaceable so that silence can be tested without waiting.
  using TimeSource = std::function<int64_t()>;

  MultiplayerServer();
  MultiplayerServer(const MultiplayerServer&) = delete;
  MultiplayerServer& operator=(const MultiplayerServer&) = delete;
  ~MultiplayerServer();

  // Binds the ports, initialises the world state (state id 0) and starts the tick thread
  // under `name`; logs "Starting server: %s". Does nothing while running (true). False, with
  // one error line naming the port and nothing started, when a port cannot be bound.
  bool Run(const std::string& name);
  // `Run` under the user's login name.
  bool Run();
  // Ends the tick, joins its thread and releases the packet managers. The client table and
  // the rest survive for a later `Run`.
  void Stop();
  bool IsRunning() const { return !m_stopped.load(); }
  std::string GetServerName() const;
  std::string GetAccessCode() const;
  // Takes effect with the next discovery reply.
  void SetAccessCode(const std::string& code);
  // One entry per client in key order (address in the low 32 bits, port above).
  std::vector<ClientInfo> GetClientInfo() const;
  // Status reports on or off; takes effect on the next tick.
  void SetUpdateSecretary(bool on) { m_updateSecretary.store(on); }
  double GetStatusTimer() const;

  // Per cent of our packets that a client's datagram reports missing: of the 32 before `ack`
  // (numbered from 0, so fewer while fewer were sent), those whose bit is clear.
  static uint32_t LossPercent(uint32_t ack, uint32_t ackBitfield);
  // Nothing on this system: no other program is ever ended.
  static void TerminateSteamToursProcess() {}
  // The segments joined by single slashes, none added before the first or after the last.
  template <typename... Parts>
  static std::string JoinUrlPath(const std::string& first, const Parts&... rest) {
    std::string path = first;
    ((path += '/', path += rest), ...);
    return path;
  }

  // ---- Test and host hooks -----------------------------------------------------------------
  void SetTimeSource(TimeSource source);
  // Before `Run`: no tick thread; the caller ticks with `Update`.
  void SetManualTicks(bool manual) { m_manualTicks = manual; }
  // One tick of `dt` seconds. REQUIRES: running with manual ticks, or the tick thread.
  void Update(double dt);
  // The world state, the tick's: read or change it only between manual ticks.
  StateSync::WorldState& GetWorldState() { return m_state; }
  uint32_t GetStateId() const { return m_stateId; }
  uint32_t GetSlotMask() const { return m_slotMask.load(); }
  // Bytes held by incomplete fragment groups (pooled blocks), of everybody.
  uint64_t GetFragmentBytes() const { return m_fragmentBytes; }
  uint16_t GetUDPPort() const;
  uint16_t GetTCPPort(int slot) const;
  // Called after every tick that changed the client table (from the tick thread).
  void SetClientTableCallback(std::function<void()> callback);

 private:
  struct ClientRecord {
    std::string name;
    int64_t lastHeard = 0;
    uint32_t sendSequence = 0;
    uint32_t remoteSequence = 0;
    std::deque<uint32_t> receivedSequences;
    uint32_t ackedStateId = 0;
    uint32_t loss = 0;
    uint8_t slot = 0;
    int64_t lastWarningMs = 0;  // damaged input from this client, one warning a second
    uint64_t droppedSinceWarning = 0;
    uint64_t tcpToken = 0;      // what its TCP connection greets with
    int64_t tokenSentMs = 0;    // when a ping last carried it unasked
    int64_t heardMs = 0;        // when its last datagram came (monotonic ms)
    int64_t stateSentMs = 0;    // when it was last sent a state
    std::string imageSent;      // the supplemental image it was sent last
    int64_t lastRefusalMs = 0;  // updates past a bound of the state, one report a second
    uint64_t refusedSinceReport = 0;
  };
  struct SentStateRecord {
    uint64_t key;
    uint32_t sequence;
    uint32_t stateId;
  };
  // One update group's fragments from one client.
  struct FragmentGroup {
    uint32_t sequence = 0;
    uint16_t groupSize = 0;
    uint64_t heldBytes = 0;
    uint64_t lastNewTick = 0;  // the tick that brought its newest fragment
    std::map<uint16_t, Network::Packet> fragments;
  };
  // One client's incomplete groups, one per update kind, and the bytes they hold.
  struct ClientFragments {
    std::map<uint32_t, FragmentGroup> groups;
    uint64_t heldBytes = 0;
    int64_t lastRefusalMs = 0;  // fragments refused for want of room, one report a second
    uint64_t refusedSinceReport = 0;
  };
  // A state at the end of a tick: its id, fixed block and section image.
  struct HistoryEntry {
    uint32_t id = 0;
    std::vector<uint8_t> block;
    std::vector<uint8_t> image;
  };
  // The state's two parts as sent against one acknowledged base (or as whole copies): made
  // in a tick by the first send task that needs them, then read by every client that
  // acknowledged the same base. Kept between ticks for their buffers' capacity.
  struct StateParts {
    uint32_t ackedBase = 0;  // the history id the clients acknowledged; 0 for none usable
    uint32_t baseId = 0;     // the base the parts are a delta against; 0 for whole copies
    bool made = false;
    std::mutex making;
    std::vector<uint8_t> part1, part2;
  };
  // What one send task needs and keeps between ticks (its lists' capacity).
  struct SendContext {
    uint64_t key = 0;
    ClientRecord* client = nullptr;
    StateParts* parts = nullptr;
    std::vector<Network::Packet> datagrams;  // the client's datagrams of this tick, in order
    uint32_t lastSequence = 0;               // the state group's last datagram
    bool composed = false;                   // the task made every datagram
    bool finished = false;                   // the task is over (under m_countLock)
  };
  class GroupWriter;

  void TickLoop();
  // Handles the datagrams waiting, at most kMaxDatagramsPerTick.
  void TakeDatagrams();
  // Each client's name from the shared state's per-user names; a change counts as a change
  // of the client table.
  void TakeClientNames();
  void ResetSharedState();
  // ---- Reception ----
  void ProcessUDPPacket(Network::Packet& packet);
  void ProcessTCPPacket(Network::Packet& chunk, int slot);
  void HandleDatagram(Network::Packet& packet, uint64_t key);
  void ReplyToDiscover(const Network::Packet& packet);
  ClientRecord* Admit(uint64_t key);
  void Acknowledge(uint64_t key, ClientRecord& client, const UDPPacketHeader& header);
  // A ping to the client, carrying its TCP token.
  void ReplyToPing(uint64_t key, ClientRecord& client);
  void HandleFragment(uint64_t key, ClientRecord& client, const Network::Packet& packet,
                      const UDPPacketHeader& header);
  // Whether `bytes` more fragment bytes of `key` fit its share; when not, reports the refusal
  // naming the client that holds the room (one line a second per refused client).
  bool FragmentRoom(uint64_t key, ClientFragments& own, uint64_t bytes);
  void DropFragmentGroup(ClientFragments& own, uint32_t kind);
  // Drops the incomplete groups that had no new fragment for kFragmentIdleTicks.
  void ExpireFragments();
  // Applies the updates from `data` on, up to `size`; stops at the first kind without a
  // processor. Throws the serialisation errors of a damaged payload.
  void ApplyUpdates(const uint8_t* data, uint64_t size, int senderSlot);
  // Applies one update at the reader's position; false for a kind without a processor.
  bool ApplyOne(const QF::FileHandle& reader, const uint8_t* data, uint64_t size, int senderSlot);
  bool DivertGlobal(int senderSlot) const;
  // The slot that holds the narration menu, or 0 for none.
  int NarrationMenuHolder() const;
  // Whether a supplemental image of `bytes` from `slot` is within that user's rate (and
  // takes its share of it).
  bool TakeImageBudget(int slot, uint64_t bytes);
  // Whether it would be, without taking it.
  bool ImageBudgetAllows(int slot, uint64_t bytes);
  void ReportImageRefused(int slot);
  bool DiscoveryAllowed(uint32_t address);
  void WarnDamaged(uint64_t key, const char* what, const char* reason);
  // Reports the updates of `slot` that the state's bounds refused while it was applied (one
  // line a second per client, with a count).
  void ReportRefusals(int slot);
  void RemoveClient(uint64_t key, const char* why);
  void ForgetClientInput(uint64_t key, int slot);
  // ---- Distribution ----
  // Queues one send task per client and sends each client's datagrams from the tick thread
  // as soon as its task has composed them.
  void SendStates();
  // A send task: the state against the client's base and every user's voice, as datagrams.
  void SendStateToClient(SendContext& context);
  // The parts shared this tick by the clients that acknowledged `ackedBase` (see StateParts).
  StateParts& TickParts(uint32_t ackedBase, size_t& used);
  void MakeParts(StateParts& parts);
  // Appends one state (or one user's voice) group to the task's datagrams; returns the last
  // sequence it used.
  uint32_t ComposeGroup(SendContext& context, bool state, int voiceSlot);
  // The supplemental image to each connected client that has not had it yet.
  void SendSupplementalImage();
  void AppendHistory();
  const HistoryEntry* FindHistory(uint32_t id) const;
  uint32_t AckBitfield(const ClientRecord& client) const;
  // ---- Status ----
  void ReportStatus(double dt);
  int64_t Now() const;
  void ReleaseManagers();

  std::shared_ptr<UDPPacketManager> m_udp;
  std::array<std::shared_ptr<TCPPacketManager>, kSlots> m_tcp;
  double m_statusTimer = 0.0;
  std::string m_name;
  std::string m_accessCode;
  std::map<uint64_t, ClientRecord> m_clients;
  std::atomic<uint32_t> m_slotMask{0};
  // The last kHistory states, a ring: m_historyStart is the oldest of m_historyCount.
  std::array<HistoryEntry, kHistory> m_history;
  size_t m_historyStart = 0;
  size_t m_historyCount = 0;
  StateSync::WorldState m_state;
  // Where updates that must have no effect are applied.
  StateSync::WorldState m_discard;
  uint32_t m_stateId = 0;
  std::deque<SentStateRecord> m_sentStates;
  uint64_t m_tickIntervalMs = kDefaultTickMs;
  std::atomic<bool> m_stopped{true};
  std::shared_ptr<std::thread> m_tickThread;
  bool m_manualTicks = false;
  std::map<uint64_t, ClientFragments> m_fragments;
  uint64_t m_fragmentBytes = 0;
  uint64_t m_ticks = 0;  // ticks since construction (the state id restarts with Run)
  std::vector<uint8_t> m_joinBuffer;
  std::map<int, TCPMessageAssembler> m_partialTcp;
  mutable std::mutex m_mutex;  // the client table's shape, loss values, name, access code
  std::atomic<bool> m_updateSecretary{false};
  TimeSource m_timeSource;
  std::function<void()> m_tableCallback;
  bool m_tableChanged = false;
  // The tick's section image and the send tasks' shared pieces.
  QF::FileHandle m_image;
  std::vector<SendContext> m_contexts;
  std::vector<std::unique_ptr<StateParts>> m_tickParts;
  // The users whose voice goes with this tick's states (slot 0 first), and the silent clients
  // due a state.
  std::vector<int> m_voiceSlots;
  // Each slot's voice time as last seen, and when it last changed (monotonic ms; 0: never).
  std::array<double, kSlots> m_voiceTimes{};
  std::array<int64_t, kSlots> m_voiceChangedMs{};
  std::vector<std::pair<const uint64_t, ClientRecord>*> m_silentDue;
  std::mutex m_countLock;
  std::condition_variable m_countDone;
  size_t m_finishedTasks = 0;
  int64_t m_unknownWarningMs = 0;
  // Each slot's image rate: bytes it may still send, as of a time (monotonic ms).
  struct ImageBudget {
    double bytes = kImageBurstBytes;
    int64_t asOfMs = 0;
  };
  std::array<ImageBudget, kSlots> m_imageBudgets{};
  // Discovery replies in the current second, per source address and in all.
  std::map<uint32_t, uint32_t> m_discoveryReplies;
  uint32_t m_discoveryRepliesInAll = 0;
  int64_t m_discoveryWindowMs = 0;
};
