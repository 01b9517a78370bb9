// The server's life cycle, its tick and its status reports; reception and distribution are
// in multiplayerserverreceive.cpp and multiplayerserversend.cpp.
#include "multiplayer/multiplayerserver.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include <json/value.h>
#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/roimanager/maskstroke.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "online/webcall.h"
#include "platform/sockets.h"
#include "printfunc.h"
#include "qfframework/qftime.h"
#include "statesync/istateprocessor.h"
#include "virtualdisplay/whiteboardstroke.h"

namespace {

// An address no TCP connection comes from: the slot accepts nobody.
constexpr uint32_t kNobody = 0xFFFFFFFFu;

// Returns 0 for a value that is no port, which callers treat as unusable. Without the range check
// a setting of 70000 would narrow silently to port 4464.
uint16_t PortFromSetting(const char* name) {
  const int value = ConfigManager::GetIntVariable(name);
  return value > 0 && value <= 65535 ? uint16_t(value) : 0;
}

}  // namespace

MultiplayerServer::MultiplayerServer() {
  m_discard.Initialize();
  TerminateSteamToursProcess();
}

// The tick thread works on this object and has to be joined before the members go; destroying a
// joinable std::thread would also end the program.
MultiplayerServer::~MultiplayerServer() {
  Stop();
}

// Whole seconds, compared only with lastHeard in the silence check. A replacement source has to
// count in the same unit.
int64_t MultiplayerServer::Now() const {
  return m_timeSource ? m_timeSource() : static_cast<int64_t>(std::time(nullptr));
}

// Set before Run: the tick thread calls m_timeSource through Now() without a lock.
void MultiplayerServer::SetTimeSource(TimeSource source) {
  m_timeSource = std::move(source);
}

// The callback runs at the end of Update, on the thread that ticks and with m_mutex free, so it
// may call GetClientInfo. Like the time source it is read without a lock.
void MultiplayerServer::SetClientTableCallback(std::function<void()> callback) {
  m_tableCallback = std::move(callback);
}

std::string MultiplayerServer::GetServerName() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_name;
}

std::string MultiplayerServer::GetAccessCode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_accessCode;
}

void MultiplayerServer::SetAccessCode(const std::string& code) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_accessCode = code;
}

double MultiplayerServer::GetStatusTimer() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_statusTimer;
}

std::vector<MultiplayerServer::ClientInfo> MultiplayerServer::GetClientInfo() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<ClientInfo> infos;
  infos.reserve(m_clients.size());
  // The key packs the client's address into the low 32 bits and its port into the next 16:
  // 0x1F900A000001 is address 0x0A000001 with port 0x1F90, which is 8080.
  for (const auto& [key, client] : m_clients)
    infos.push_back(
        {uint32_t(key), int32_t((key >> 32) & 0xFFFF), int32_t(client.loss), client.name});
  return infos;
}

uint16_t MultiplayerServer::GetUDPPort() const {
  return m_udp ? m_udp->GetPort() : 0;
}

uint16_t MultiplayerServer::GetTCPPort(int slot) const {
  return slot >= 0 && slot < kSlots && m_tcp[size_t(slot)] ? m_tcp[size_t(slot)]->GetPort() : 0;
}

bool MultiplayerServer::Run() {
  TerminateSteamToursProcess();
  std::string name;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char text[1024];
  // The entry's strings point into the local buffer, so the name is copied before it goes out of
  // scope. If the lookup fails, the server runs with an empty name.
  if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_name)
    name = found->pw_name;
  return Run(name);
}

bool MultiplayerServer::Run(const std::string& name) {
  // A server already running counts as success, and the new name is ignored. The flag is tested
  // besides the thread because with manual ticks there is no thread.
  if (m_tickThread || !m_stopped.load()) return true;
  const uint16_t udpPort = PortFromSetting(kPortSetting);
  const uint16_t tcpBase = PortFromSetting(kTcpBasePortSetting);
  // Slot i listens on tcpBase + i, the same sum the client forms in ServerTcpPort, so the last
  // slot's port has to be in range as well.
  if (udpPort == 0 || tcpBase == 0 || tcpBase + kSlots - 1 > 65535) {
    PrintFunc(2, "S: The server's ports (%s, %s) are not usable", kPortSetting,
              kTcpBasePortSetting);
    return false;
  }
  // Every port is tried first, so that a port in use gives one clear line and no socket
  // layer's own complaint.
  auto portFree = [](Platform::Socket::Kind kind, uint16_t port) {
    Platform::Socket probe = Platform::Socket::Open(kind);
    return probe.Valid() && probe.Bind(port, kind == Platform::Socket::Kind::Stream);
  };
  if (!portFree(Platform::Socket::Kind::Datagram, udpPort)) {
    PrintFunc(2, "S: Cannot serve: UDP port %u is in use or not permitted", unsigned(udpPort));
    return false;
  }
  for (int i = 0; i < kSlots; ++i)
    if (!portFree(Platform::Socket::Kind::Stream, uint16_t(tcpBase + i))) {
      PrintFunc(2, "S: Cannot serve: TCP port %u is in use or not permitted",
                unsigned(tcpBase + i));
      return false;
    }
  m_udp = std::make_shared<UDPPacketManager>(udpPort);
  // Another process can take the port between the probe and this point, so the manager's own
  // result is checked again.
  if (m_udp->GetPort() == 0) {
    PrintFunc(2, "S: Cannot serve: UDP port %u is in use or not permitted", unsigned(udpPort));
    ReleaseManagers();
    return false;
  }
  m_udp->Start();
  for (int i = 0; i < kSlots; ++i) {
    auto manager = std::make_shared<TCPPacketManager>(uint16_t(tcpBase + i));
    manager->Init();
    // Nobody until a client holds the slot.
    manager->SetAcceptedPeer(kNobody);
    m_tcp[size_t(i)] = manager;
    if (!manager->Listen()) {
      PrintFunc(2, "S: Cannot serve: TCP port %u is in use or not permitted",
                unsigned(tcpBase + i));
      ReleaseManagers();
      return false;
    }
  }
  // Clients that survived a Stop keep their slots: their connections are welcome again.
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The low half of the key is the peer's address. The client's stored token goes with it, so a
    // client that kept its slot can reconnect with the token it already has.
    for (const auto& [key, client] : m_clients)
      m_tcp[client.slot]->SetAcceptedPeer(uint32_t(key), client.tcpToken);
    m_name = name;
  }
  PrintFunc(0, "Starting server: %s", name.c_str());
  m_stateId = 0;
  m_state.Initialize();
  // Cleared only once managers and state are ready, and before the thread starts: TickLoop ends at
  // once if it finds the flag still set.
  m_stopped.exchange(false);
  if (!m_manualTicks)
    m_tickThread = std::make_shared<std::thread>(&MultiplayerServer::TickLoop, this);
  return true;
}

// The order matters: flag, join, then release, because the tick uses the managers without a lock.
// Clients stay in the table for a later Run. In threaded mode this cannot be called from the table
// callback, since a thread cannot join itself.
void MultiplayerServer::Stop() {
  m_stopped.store(true);
  if (m_tickThread) {
    m_tickThread->join();
    m_tickThread.reset();
  }
  ReleaseManagers();
}

void MultiplayerServer::ReleaseManagers() {
  m_udp.reset();
  for (auto& manager : m_tcp) manager.reset();
}

void MultiplayerServer::TickLoop() {
  while (!m_stopped.load()) {
    // Datagrams are taken as they come between ticks as well: a flood must not fill the
    // transport's queue while the tick waits, or good clients' datagrams are dropped with it.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_tickIntervalMs);
    while (!m_stopped.load() && std::chrono::steady_clock::now() < due) {
      try {
        TakeDatagrams();
      } catch (const std::exception& e) {
        PrintFunc(2, "S: Reception failed: %s", e.what());
      }
      // Sleeps for one slice or for what is left until the tick, whichever is shorter. If
      // reception ran past the due time the difference is negative and sleep_for returns at once.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          kReceiveSliceMs, due - std::chrono::steady_clock::now()));
    }
    if (m_stopped.load()) break;
    try {
      // The nominal interval is passed, not the time measured: at 50 ms each tick counts as 0.05 s
      // even if it came late, so the status timer and the spin fall behind the real clock under
      // load.
      Update(double(m_tickIntervalMs) * 0.001);
    } catch (const std::exception& e) {
      // Input is handled datagram by datagram; what reaches here is the server's own
      // failure (memory), reported and survived.
      PrintFunc(2, "S: A tick failed: %s", e.what());
    }
  }
}

// One tick: input is taken, silent clients are dropped, the shared state is completed and sent,
// then the one-time content is cleared. With manual ticks the caller drives this directly; before
// Run and after Stop there is no UDP manager and it returns at once.
void MultiplayerServer::Update(double dt) {
  if (!m_udp) return;
  ReportStatus(dt);
  // Kept from before reception, so that the comparison after sending sees the joins and departures
  // of this tick.
  const uint32_t oldMask = m_slotMask.load();

  // A narration menu held by a slot that nobody holds (any more) is free again.
  const uint16_t menu = m_state.GetField<uint16_t>(StateSync::RecordOffset::NarrationMenuState);
  // The high byte is non-zero while the menu is held. The whole field is reset, low byte included.
  if ((menu >> 8) != 0 && NarrationMenuHolder() == 0)
    m_state.SetField(StateSync::RecordOffset::NarrationMenuState, uint16_t(0));

  TakeDatagrams();
  if (m_stopped.load()) return;
  for (int slot = 0; slot < kSlots; ++slot) {
    // The cap keeps one busy connection from holding up the other slots; chunks beyond it stay
    // queued for the next tick.
    for (size_t taken = 0; taken < kMaxChunksPerSlotPerTick; ++taken) {
      if (m_stopped.load()) return;
      Network::Packet chunk = m_tcp[size_t(slot)]->PopPacket();
      if (!chunk.HasData()) break;
      ProcessTCPPacket(chunk, slot);
    }
  }

  ++m_ticks;
  ExpireFragments();

  // Silence: inactive after a second, gone after ten.
  const int64_t now = Now();
  // Keys are collected first because RemoveClient erases from m_clients, which would invalidate
  // the iterator of the loop below.
  std::vector<uint64_t> silent;
  for (const auto& [key, client] : m_clients) {
    const uint64_t quiet = uint64_t(now - client.lastHeard);
    // One byte per slot. It is rewritten each tick, so a client heard again becomes active without
    // further steps. The comparison is strict: a silence of exactly kInactiveSeconds still counts
    // as active.
    m_state.SetField(StateSync::RecordOffset::InactiveUsers + client.slot,
                     uint8_t(quiet > uint64_t(kInactiveSeconds) ? 1 : 0));
    if (quiet > uint64_t(kDropSeconds)) silent.push_back(key);
  }
  for (uint64_t key : silent) RemoveClient(key, "Lost connection with client");
  // A client still without its TCP connection may have lost the ping with its token.
  const int64_t nowMs = QF::GetTimeMilliseconds();
  for (auto& [key, client] : m_clients)
    if (nowMs - client.tokenSentMs >= 1000 && m_tcp[client.slot] &&
        !m_tcp[client.slot]->HasConnection()) {
      // Stamped at each resend, so a client without a connection is pinged at most once a second
      // from here. This is QF's millisecond clock, not the replaceable Now().
      client.tokenSentMs = nowMs;
      ReplyToPing(key, client);
    }

  if (m_state.GetField<uint8_t>(StateSync::RecordOffset::SpinData) != 0) {
    std::array<float, 16> elements =
        m_state.GetField<std::array<float, 16>>(StateSync::RecordOffset::ProjectTransformation);
    glm::mat4 m;
    std::memcpy(&m[0][0], elements.data(), sizeof elements);
    // The translation is set aside and zeroed before the turn, then put back by the outer matrix.
    // Rotating with it in place would swing the project around the world's origin instead of
    // turning it where it stands.
    const glm::vec4 t = m[3];
    m[3] = glm::vec4(0.0f, 0.0f, 0.0f, t.w);
    // Half a radian per second about z, negative in sense: a 0.05 s tick turns by -0.025, and a
    // full turn takes about 12.6 seconds.
    const glm::mat4 r = glm::rotate(glm::mat4(1.0f), float(-0.5 * dt), glm::vec3(0, 0, 1));
    glm::mat4 translation(1.0f);
    translation[3] = glm::vec4(t.x, t.y, t.z, 1.0f);
    const glm::mat4 turned = translation * r * m;
    std::memcpy(elements.data(), &turned[0][0], sizeof elements);
    m_state.SetField(StateSync::RecordOffset::ProjectTransformation, elements);
  }

  // Counter and user count belong to the state sent below, so they are set after the silent
  // clients are gone and before SendStates.
  m_state.SetField(StateSync::RecordOffset::StateCounter, m_stateId);
  m_state.SetField(StateSync::RecordOffset::UserCount, uint32_t(m_clients.size()));
  TakeClientNames();

  SendStates();

  const uint32_t newMask = m_slotMask.load();
  const bool maskChanged = newMask != oldMask;
  SendSupplementalImage();
  if (maskChanged && newMask != 0) {
    // Only bits that went from set to clear count: with an old mask of 0b0110 and a new one of
    // 0b0010, slot 2's queue is emptied, so that data meant for the client who left does not wait
    // for the slot's next user.
    for (int slot = 1; slot < kSlots; ++slot)
      if ((oldMask & (1u << slot)) && !(newMask & (1u << slot)) && m_tcp[size_t(slot)])
        m_tcp[size_t(slot)]->ClearSendQueue();
  }
  // Reached only in the tick in which the last client leaves; an empty server is not reset again
  // every tick.
  if (maskChanged && newMask == 0) ResetSharedState();
  // Raised after sending, so the StateCounter written above carries the id from before this step.
  ++m_stateId;
  AppendHistory();
  while (m_sentStates.size() > kHistory) m_sentStates.pop_front();

  // Strokes and drawing points travel in exactly one distributed state.
  m_state.WriteSection(13, std::vector<WhiteboardStroke>());
  m_state.WriteSection(17, std::vector<MaskStroke>());
  // Section 27 is cleared to 32 default nodes, not to an empty list, so it keeps its length.
  m_state.WriteSection(27, std::vector<DrawingManager::DrawingNode>(32));

  if (m_tableChanged) {
    // Cleared before the call, so a change the callback itself causes is reported in the next
    // tick. However many clients changed, there is one call per tick.
    m_tableChanged = false;
    if (m_tableCallback) m_tableCallback();
  }
}

void MultiplayerServer::TakeClientNames() {
  if (m_clients.empty()) return;
  std::vector<std::string> names;
  try {
    m_state.ReadSection(kUserNamesSection, names);
  } catch (const std::exception&) {
    // An unreadable section leaves the names as they were, and the next tick tries again.
    return;
  }
  for (auto& [key, client] : m_clients) {
    // A slot beyond the end of the list gets an empty name. The two branches yield a temporary
    // string, whose life the const reference extends to the end of the iteration.
    const std::string& name = client.slot < names.size() ? names[client.slot] : std::string();
    if (name == client.name) continue;
    // The lock covers the write because GetClientInfo may be copying names on another thread.
    // Unchanged names never reach it.
    std::lock_guard<std::mutex> lock(m_mutex);
    client.name = name;
    m_tableChanged = true;
  }
}

// Called between ticks and once within each tick; under manual ticks the call in Update is the one
// that takes datagrams. The cap ends the loop even if datagrams arrive faster than they are
// handled.
void MultiplayerServer::TakeDatagrams() {
  for (size_t taken = 0; taken < kMaxDatagramsPerTick && m_udp; ++taken) {
    if (m_stopped.load()) return;
    Network::Packet packet = m_udp->PopPacket();
    if (!packet.HasData()) break;
    ProcessUDPPacket(packet);
  }
}

// Run for an emptied server so that the next user does not find the last session's texts, palettes
// and image. Fields not named here, such as the project's transformation, keep their values.
void MultiplayerServer::ResetSharedState() {
  for (int section = 0; section <= 3; ++section) m_state.WriteSection(section, std::string());
  using namespace StateSync::RecordOffset;
  for (uint32_t offset : {ShaderVariant, AttachedShaderVariant, ColorPalette, AttachedColorPalette})
    m_state.SetField(offset, int32_t(-1));
  const std::array<int32_t, 4> none{-1, -1, -1, -1};
  m_state.SetField(ColorMatrix, none);
  m_state.SetField(AttachedColorMatrix, none);
  m_state.SetSupplementalImage(std::string(), QF::FileHandle());
  m_state.SetField(AreMenusOpen, uint32_t(0));
}

// Frees a slot completely. Table and mask change together under the lock; logging, the TCP peer
// and the state follow after it is released. An unknown key returns without effect, so removing a
// client twice does no harm.
void MultiplayerServer::RemoveClient(uint64_t key, const char* why) {
  int slot = -1;
  uint32_t mask = 0;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_clients.find(key);
    if (it == m_clients.end()) return;
    // Copied out because the iterator is invalid after the erase, while the slot is still needed
    // below.
    slot = it->second.slot;
    mask = m_slotMask.load() & ~(1u << slot);
    m_slotMask.store(mask);
    m_clients.erase(it);
    m_tableChanged = true;
  }
  PrintFunc(0, "S: %s: IP: %s Port: %d Slot: %u", why, Platform::FormatIPv4(uint32_t(key)).c_str(),
            int((key >> 32) & 0xFFFF), unsigned(slot));
  PrintFunc(0, "Bit field: %u", mask);
  if (m_tcp[size_t(slot)]) m_tcp[size_t(slot)]->SetAcceptedPeer(kNobody);
  // The next user of the slot does not start with this one's menus open.
  m_state.SetField(
      StateSync::RecordOffset::AreMenusOpen,
      m_state.GetField<uint32_t>(StateSync::RecordOffset::AreMenusOpen) & ~(1u << slot));
  ForgetClientInput(key, slot);
}

void MultiplayerServer::ForgetClientInput(uint64_t key, int slot) {
  auto fragments = m_fragments.find(key);
  if (fragments != m_fragments.end()) {
    // The total spans all clients, so this one's share is taken off before its entry goes;
    // otherwise the count would stay too high for good.
    m_fragmentBytes -= fragments->second.heldBytes;
    m_fragments.erase(fragments);
  }
  // Held by slot, not by client: half a message left here would be joined to the first bytes of
  // the slot's next user.
  m_partialTcp.erase(slot);
  // The key is only address and port, so a client returning on the same pair would otherwise match
  // records of states it no longer holds.
  std::erase_if(m_sentStates, [key](const SentStateRecord& sent) { return sent.key == key; });
}

void MultiplayerServer::ReportStatus(double dt) {
  if (!m_updateSecretary.load()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_statusTimer += dt;
    // Time adds up across ticks until it passes kStatusSeconds. While reporting is switched off,
    // the timer stands still instead of running on.
    if (m_statusTimer <= kStatusSeconds) return;
    // Reset before the address is looked up, so a missing address is tried again after a full
    // period and not in every tick.
    m_statusTimer = 0.0;
  }
  // An unset or refused base address sends nothing (one warning per run).
  const std::string base = Online::BackendAddress(kStatusBaseSetting);
  if (base.empty()) return;
  Json::Value body(Json::objectValue);
  body["Processor hash"] = StateProcessorRegister::GetProcessorHash();
  body["User count"] = Json::Int(m_clients.size());
  WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
  request.SetMethod(WebUtils::UrlRequest::POST);
  request.SetUrl(base + JoinUrlPath("serverApp", "acceptServerStatus"));
  request.SetData(Online::CompactJson(body));
  WebUtils::Service::GetInstance()->AddRequest(request);
}
