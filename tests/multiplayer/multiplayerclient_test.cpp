// The multi-user client: sequence and acknowledgement bookkeeping, update packets and
// fragments, recording, and a whole session against a python3 server on loopback (pings,
// updates, acknowledgements, silence, discovery, re-application of pending updates).
#include "multiplayer/multiplayerclient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "configsettings/configmanager.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "platform/sockets.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"
#include "statesync/istateprocessor.h"
#include "support/logcapture.h"
#include "support/pythonpeer.h"
#include "support/wait.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
// The server's UDP port of the fixture's settings (nothing listens there).
constexpr uint16_t kServerPort = 9;

// A server on 127.0.0.1. argv[1]: "ack" answers every datagram but discovery with a Ping
// acknowledging all it has seen; "listen" answers nothing. Each datagram is reported as
// "<length> <id> <sequence> <type> <retries> <groupID> <groupSize> <kind>" (kind -1 when
// none) after struct.unpack('<4sIIIBbQIHH') of its start. "report" on stdin prints
// "report <datagrams of kind 204>".
const char* kServer = R"(
import select, socket, struct, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
print(s.getsockname()[1])
mode = sys.argv[1]
seen, marked, mine = set(), 0, 0
while True:
    ready, _, _ = select.select([s, sys.stdin], [], [], 10)
    if sys.stdin in ready:
        line = sys.stdin.readline()
        if not line:
            break
        print('report', marked)
    if s in ready:
        d, a = s.recvfrom(65536)
        v = struct.unpack('<4sIIIBbQIHH', d[:34])
        kind = struct.unpack('<i', d[34:38])[0] if len(d) >= 38 else -1
        marked += kind == 204
        print(len(d), v[0].decode(), v[1], v[4], v[5], v[8], v[9], kind)
        if mode == 'ack' and v[4] != 101:
            seen.add(v[1])
            top = max(seen)
            bits = sum(1 << (top - x - 1) for x in seen if 0 < top - x <= 32)
            s.sendto(b'ov01' + struct.pack('<IIIBbQIHH', mine, top, bits, 100, 0, 0, 1, 0, 1), a)
            mine += 1
)";

// One line of the peer's report, parsed. The id is declared last but comes second on the line, so
// the extraction in NextDatagram follows the order of the script's print and not the order of
// these members.
struct Datagram {
  int length = 0, sequence = 0, type = 0, retries = 0, groupID = 0, groupSize = 0, kind = 0;
  std::string id;
};

// Gives nullopt when no line arrives within `ms`. A line of another form, such as "report 3",
// stops the extraction at its first word and leaves the numbers at 0, so this reader suits only a
// peer that has not been asked for a report.
std::optional<Datagram> NextDatagram(OvTest::PythonPeer& peer, int ms = 2000) {
  std::optional<std::string> line = peer.ReadLine(ms);
  if (!line) return std::nullopt;
  std::istringstream words(*line);
  Datagram d;
  words >> d.length >> d.id >> d.sequence >> d.type >> d.retries >> d.groupID >> d.groupSize >>
      d.kind;
  return d;
}

// A datagram as the server would send it.
Network::Packet FromServer(PacketType type, uint32_t sequence, uint32_t ack, uint32_t bitfield,
                           uint32_t slots = 0) {
  // Retries, groupID and groupSize keep the header's defaults; the tests of fragments and retries
  // build their own datagrams for that reason.
  UDPPacketHeader header;
  header.sequence = sequence;
  header.ack = ack;
  header.ackBitfield = bitfield;
  header.type = static_cast<uint8_t>(type);
  header.clientSlots = slots;
  // The protocol id takes 4 bytes and the encoded header 30, the same 34 bytes that the script
  // unpacks with '<4sIIIBbQIHH' (4 + 3*4 + 1 + 1 + 8 + 4 + 2 + 2).
  uint8_t bytes[34];
  std::memcpy(bytes, "ov01", 4);
  header.Encode(bytes + 4);
  Network::Packet packet(bytes, sizeof bytes);
  // The endpoint matches the fixture's settings and Server(), so the packet counts as the
  // connected server's own. A test that wants another sender sets the endpoint again afterwards.
  packet.SetEndpoint(kServerPort, kLoopback);
  return packet;
}

// Skips the 4 bytes of the protocol id. The length is not looked at, so the packet must hold at
// least the 34 bytes of a whole start.
UDPPacketHeader HeaderOf(const Network::Packet& packet) {
  return UDPPacketHeader::Decode(packet.GetData() + 4);
}
UDPPacketHeader HeaderOf(const uint8_t* bytes) {
  return UDPPacketHeader::Decode(bytes + 4);
}

// Keeps the queue's order, so front() and back() of the result are the oldest and the newest
// packet where packets are queued as they are sent.
std::vector<uint32_t> Sequences(const std::deque<Network::Packet>& packets) {
  std::vector<uint32_t> sequences;
  for (const auto& p : packets) sequences.push_back(HeaderOf(p).sequence);
  return sequences;
}

// A blob of one update: the packet start (unless raw), the kind, then `payload` bytes.
QF::FileHandle Blob(int32_t kind, uint64_t payload, bool raw = false) {
  // An appendable memory file, so the blob grows as it is written and its size is the sum of the
  // parts: 34 + 4 + payload, or 4 + payload when raw.
  QF::FileHandle blob = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  if (!raw) {
    std::vector<uint8_t> start(34, 0);
    // The 30 header bytes after the id stay zero. The tests then read sequence, group and type
    // from the packets that come out, so those values must have been filled in by the client.
    std::memcpy(start.data(), "ov01", 4);
    blob.Write(start.data(), start.size());
  }
  QFSerialisation::Write(blob, kind);
  for (uint64_t i = 0; i < payload; ++i) {
    // The pattern repeats after 256 bytes, but a full fragment carries 1,362 payload bytes and
    // 1,362 mod 256 is 82. Neighbouring fragments therefore start at different points of it (7 at
    // byte 0, 245 at byte 1,362), and swapped or doubled fragments show up in a comparison.
    const uint8_t b = uint8_t(i * 31 + 7);
    blob.Write(&b, 1);
  }
  return blob;
}

// A blob that claims `size` bytes without holding them: the kind, then zeros.
class ClaimedBlob final : public QF::IFile {
 public:
  // Stands in for an update of many megabytes without allocating it. The kind sits at offset 0
  // with no packet start before it, so the blob has to be passed as a raw one.
  ClaimedBlob(int32_t kind, uint64_t size) : m_kind(kind), m_size(size) {}
  // There are no bytes to point to; code that takes this blob has to go through Read or ReadAt.
  const uint8_t* GetPointerConst() const override { return nullptr; }
  uint8_t* GetPointer() override { return nullptr; }
  bool Open(const boost::filesystem::path&, MODE) override { return false; }
  bool Valid() const override { return true; }
  void Seek(uint64_t position) const override { m_position = position; }
  uint64_t Tell() const override { return m_position; }
  uint64_t GetSize() const override { return m_size; }
  // The kind is delivered only by a read that starts at position 0 and takes at least 4 bytes. The
  // position and `count` advance by the full size even past the claimed end; the return value
  // alone tells that the end was crossed.
  bool Read(void* destination, uint64_t size, uint64_t* count = nullptr) const override {
    std::memset(destination, 0, size);
    if (m_position == 0 && size >= 4) std::memcpy(destination, &m_kind, 4);
    m_position += size;
    if (count) *count = size;
    return m_position <= m_size;
  }
  bool ReadAt(void* destination, uint64_t size, uint64_t offset,
              uint64_t* count = nullptr) const override {
    // The position is saved and put back, so a ReadAt between two sequential reads does not
    // disturb them. It can change inside const methods because the member is mutable.
    const uint64_t position = m_position;
    m_position = offset;
    const bool read = Read(destination, size, count);
    m_position = position;
    return read;
  }
  bool Write(const wchar_t*, uint64_t) override { return false; }
  bool Write(const void*, uint64_t) override { return false; }

 private:
  int32_t m_kind;
  uint64_t m_size;
  mutable uint64_t m_position = 0;
};

// Gives each test a client of its own, not yet initialised or connected. The settings live in the
// static ConfigManager and outlast a test, so SetUp writes them anew before each one.
class MultiplayerClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With 0 the tests do not know the client's own port in advance; one that needs it asks the
    // UDP packet manager after the first Update.
    ConfigManager::m_variables.SetIntVariable("localUDP", 0);
    ConfigManager::m_variables.SetIntVariable("multiplayerServerPort", kServerPort);
    ConfigManager::m_variables.SetStringVariable("lanDiscoveryAddress", "127.0.0.1");
    // The profile a connected client publishes every frame.
    ConfigManager::m_variables.SetStringVariable("avatarName", "");
    ConfigManager::m_variables.SetStringVariable("avatarAffiliation", "");
    ConfigManager::m_variables.SetIntVariable("avatarColorARGB", 0);
    ConfigManager::m_variables.SetStringVariable("avatarGlbURL", "");
    ConfigManager::m_variables.SetIntVariable("avatarGlbVersion", 0);
    ConfigManager::m_variables.SetIntVariable("avatarEmotion", 0);
  }
  // For tests with a live peer, whose port is known only once it runs. They call it before Init
  // and Connect, so that the client sends there from the start.
  void UseServerPort(int port) {
    ConfigManager::m_variables.SetIntVariable("multiplayerServerPort", port);
  }
  // The address is the one FromServer stamps on its packets. The name "test" turns up again in the
  // log line of a lost connection.
  static ServerInfo Server(const std::string& code = "") {
    ServerInfo info;
    info.address = kLoopback;
    info.name = "test";
    info.accessCode = code;
    return info;
  }
  // Writes one update (kind and an int32) into the current packet.
  void WriteUpdate(int32_t kind, int32_t value) {
    // The handle is a copy but shares the file and its position with the client's packet, so these
    // 8 bytes move the client's write position too. A packet must have been started before, by
    // CheckUpdatePacketSize or an earlier frame.
    QF::FileHandle packet = client.GetCurrentUpdatePacket();
    QFSerialisation::Write(packet, kind);
    QFSerialisation::Write(packet, value);
  }

  // The order matters: the client holds a pointer to the shared state, so it is declared after it
  // and destroyed before it. The log capture is built first and outlives both.
  OvTest::LogCapture log;
  StateSync::WorldState shared;
  MultiplayerClient client{&shared};
};

// Drives the receive side by hand: packets go straight into ProcessUDPPacket, with neither Init
// nor a socket, and the result is read from the next header the client builds.
TEST_F(MultiplayerClientTest, HeadersAcknowledgeTheLast33ReceivedSequences) {
  client.Connect(Server(), "");
  // Arrival out of order: 9 comes after 10 and must not lower the newest sequence. Bit n of the
  // field stands for newest - 1 - n, so 9 sets bit 0 and 7 sets bit 2, which gives 0b101; 8 is
  // missing and leaves bit 1 clear.
  for (uint32_t sequence : {7u, 10u, 9u}) {
    Network::Packet ping = FromServer(PacketType::Ping, sequence, 0, 0, 0x5);
    client.ProcessUDPPacket(ping);
  }
  EXPECT_EQ(client.GetClientSlots(), 0x5u);
  UDPPacketHeader header = client.NewUDPPacketHeader(PacketType::Update);
  EXPECT_EQ(header.ack, 10u);
  EXPECT_EQ(header.ackBitfield, 0b101u);
  // Building a header uses up a sequence whatever its type: the update gets 0 and the ping after
  // it 1.
  EXPECT_EQ(header.sequence, 0u);
  EXPECT_EQ(client.NewUDPPacketHeader(PacketType::Ping).sequence, 1u);
  EXPECT_EQ(header.groupSize, 1);

  // Another server's datagrams, wrong ids and relayed updates change nothing.
  Network::Packet stranger = FromServer(PacketType::Ping, 50, 0, 0);
  stranger.SetEndpoint(kServerPort, 0x7F000002);
  client.ProcessUDPPacket(stranger);
  Network::Packet relayed = FromServer(PacketType::Update, 60, 0, 0);
  client.ProcessUDPPacket(relayed);
  Network::Packet foreign = FromServer(PacketType::Ping, 70, 0, 0);
  // Turns the id "ov01" into "ov02". Address and port are right here, so the id alone has to cause
  // the refusal.
  foreign.GetData()[3] = '2';
  client.ProcessUDPPacket(foreign);
  EXPECT_EQ(client.GetHighestRemoteSequence(), 10u);
  EXPECT_EQ(client.GetReceivedSequences().size(), 3u);

  // Sequences 40 and more below the newest set no bit; the 34th drops the oldest.
  for (uint32_t sequence = 11; sequence <= 50; ++sequence) {
    Network::Packet ping = FromServer(PacketType::Ping, sequence, 0, 0);
    client.ProcessUDPPacket(ping);
  }
  // 7, 10, 9 and then 11 to 50 make 43 arrivals. The list keeps the last 33, which are 18 to 50:
  // the newest for the ack and 32 more for the bits.
  EXPECT_EQ(client.GetReceivedSequences().size(), 33u);
  EXPECT_EQ(client.GetReceivedSequences().front(), 18u);
  header = client.NewUDPPacketHeader(PacketType::Update);
  EXPECT_EQ(header.ack, 50u);
  EXPECT_EQ(header.ackBitfield, 0xFFFFFFFFu) << "49 down to 18";

  // An entry 40 below the newest sets no bit.
  MultiplayerClient sparse(&shared);
  // A fresh client, because the one above has filled its list without gaps. With 10 and 50 alone,
  // 10 would need bit 39 of a 32-bit field, so it has to be left out rather than shifted in.
  sparse.Connect(Server(), "");
  for (uint32_t sequence : {10u, 50u}) {
    Network::Packet ping = FromServer(PacketType::Ping, sequence, 0, 0);
    sparse.ProcessUDPPacket(ping);
  }
  EXPECT_EQ(sparse.NewUDPPacketHeader(PacketType::Ping).ackBitfield, 0u);

  // Datagrams cut short anywhere before the header's end are counted and dropped: a length
  // check, no exception, nothing changed.
  Network::Packet whole = FromServer(PacketType::Ping, 99, 0, 0, 0xF0);
  // Sequence 99 and slots 0xF0 differ from what the client holds, so a header read from a cut
  // packet would show in the checks after the loop.
  const uint64_t dropped = client.GetDroppedDatagramCount();
  const uint32_t slots = client.GetClientSlots();
  // Sizes 0 to 33 are 34 datagrams, the empty one included, hence the count of 34 more drops. Each
  // carries the server's endpoint, so the length is the one thing wrong with it.
  for (uint16_t size = 0; size < 34; ++size) {
    Network::Packet cut(whole.GetData(), size);
    cut.SetEndpoint(kServerPort, kLoopback);
    EXPECT_NO_THROW(client.ProcessUDPPacket(cut)) << size;
  }
  EXPECT_EQ(client.GetDroppedDatagramCount(), dropped + 34);
  EXPECT_EQ(client.GetHighestRemoteSequence(), 50u);
  EXPECT_EQ(client.GetClientSlots(), slots);
}

// A whole state (no base) for slot 1 under `id`, showing time point 7, in `count` fragments
// of sequences `first` on, as the server sends one too long for a datagram.
std::vector<Network::Packet> StateFragments(uint32_t id, uint32_t first, uint16_t count) {
  // The body is laid out as base id (0 for none), length of the fixed block, the block, length of
  // the section image, the image. It is cut without regard to these parts, so a length or a field
  // may straddle two fragments.
  StateSync::WorldState state;
  state.Initialize();
  state.SetField(StateSync::RecordOffset::TimepointID, uint32_t(7));
  QF::FileHandle image = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  state.WriteSections(image);
  const QF::FileHandle& block = state.GetFixedBlock();
  std::vector<uint8_t> body;
  auto put32 = [&body](uint32_t v) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    body.insert(body.end(), b, b + 4);
  };
  put32(0);
  put32(uint32_t(block.GetSize()));
  body.insert(body.end(), block.GetPointerConst(), block.GetPointerConst() + block.GetSize());
  put32(uint32_t(image.GetSize()));
  body.insert(body.end(), image.GetPointerConst(), image.GetPointerConst() + image.GetSize());
  std::vector<Network::Packet> fragments;
  // Rounded up, so that `count` shares cover the body: 10 bytes in 3 fragments give a share of 4
  // and pieces of 4, 4 and 2.
  const size_t share = (body.size() + count - 1) / count;
  for (uint16_t i = 0; i < count; ++i) {
    UDPPacketHeader header;
    header.sequence = first + i;
    header.type = static_cast<uint8_t>(PacketType::State);
    header.groupID = i;
    header.groupSize = count;
    // The 34 bytes of the packet start, then the slot and the state id, 4 bytes each. They are
    // repeated in every fragment, so that one arriving alone can be matched to its state.
    std::vector<uint8_t> bytes(42);
    std::memcpy(bytes.data(), "ov01", 4);
    header.Encode(bytes.data() + 4);
    const int32_t slot = 1;
    std::memcpy(bytes.data() + 34, &slot, 4);
    std::memcpy(bytes.data() + 38, &id, 4);
    // Both ends are clamped to the body, because the rounded-up share can carry the last fragments
    // past its end; such a fragment is shorter or empty.
    const size_t from = std::min(body.size(), i * share);
    const size_t to = std::min(body.size(), from + share);
    bytes.insert(bytes.end(), body.begin() + long(from), body.begin() + long(to));
    Network::Packet packet(bytes.data(), uint16_t(bytes.size()));
    packet.SetEndpoint(kServerPort, kLoopback);
    fragments.push_back(std::move(packet));
  }
  return fragments;
}

// Every fragment of a state that arrived is acknowledged, so that the server's loss figure
// counts only what was lost; the group's last sequence, which stands for the state, only
// once the state is whole and taken in.
TEST_F(MultiplayerClientTest, StateFragmentsAreAcknowledgedAsTheyArriveTheLastOnceWhole) {
  struct Case {
    const char* name;
    std::vector<int> order;              // the fragments that arrive, in this order
    std::vector<uint32_t> acknowledged;  // the received list afterwards
    bool taken;                          // the state was taken in
  } cases[] = {
      {"in order", {0, 1, 2}, {20, 21, 22}, true},
      {"the middle one lost", {0, 2}, {20}, false},
      {"the last one first", {2, 0, 1}, {20, 21, 22}, true},
      {"only the last one", {2}, {}, false},
  };
  // The fragments have sequences 20, 21 and 22. In "the last one first", 22 arrives but is held
  // back, 20 and 21 are listed as they come, and 22 follows when 21 completes the state. With 21
  // lost, 22 stays out of the list although it arrived.
  for (const Case& c : cases) {
    // A new client per case, but the same shared state. The second case expects not to find the
    // time point 7 that the first one stored, so it relies on the value being reset between one
    // session and the next.
    MultiplayerClient fresh(&shared);
    fresh.Init();
    fresh.Connect(Server(), "");
    std::vector<Network::Packet> fragments = StateFragments(5, 20, 3);
    for (int i : c.order) fresh.ProcessUDPPacket(fragments[size_t(i)]);
    const std::deque<uint32_t>& received = fresh.GetReceivedSequences();
    EXPECT_EQ(std::vector<uint32_t>(received.begin(), received.end()), c.acknowledged) << c.name;
    EXPECT_EQ(shared.GetField<uint32_t>(StateSync::RecordOffset::TimepointID) == 7, c.taken)
        << c.name;
    fresh.Disconnect();
    fresh.Deinit();
  }
}

// Checks that both the address and the port of the sender decide. A datagram from elsewhere may
// neither clear pending packets, nor change the slot map, nor move the newest sequence.
TEST_F(MultiplayerClientTest, OnlyTheServersAddressAndPortSetSlotsAndAcknowledge) {
  client.Init();
  client.Connect(Server(), "");
  for (int frame = 0; frame < 5; ++frame) client.Update(0.01f);
  Network::Packet own = FromServer(PacketType::Ping, 3, 0, 0, 0x3);
  client.ProcessUDPPacket(own);
  // Taken after the server's own ping, whose ack of 0 can already clear packet 0; a list taken
  // earlier might differ from the later ones for that reason.
  const std::vector<uint32_t> pending = Sequences(client.GetPendingPackets());
  ASSERT_FALSE(pending.empty());
  ASSERT_EQ(client.GetClientSlots(), 0x3u);

  // Every other sender, the server's host on another port included, acknowledging all that
  // is pending and claiming other slots.
  struct Sender {
    uint16_t port;
    uint32_t address;
  } senders[] = {{uint16_t(kServerPort + 1), kLoopback},
                 {80, kLoopback},
                 {kServerPort, kLoopback + 1},
                 {kServerPort, 0x0A000001}};
  for (const Sender& sender : senders) {
    for (PacketType type : {PacketType::Ping, PacketType::State, PacketType::Update}) {
      // Acknowledges the newest pending packet and the 32 before it, which is all that can be
      // pending, and has a sequence above 3. If it were accepted, each of the three checks below
      // would notice.
      Network::Packet forged = FromServer(type, 40, pending.back(), 0xFFFFFFFF, 0xFFFFFFFF);
      forged.SetEndpoint(sender.port, sender.address);
      client.ProcessUDPPacket(forged);
    }
    EXPECT_EQ(client.GetClientSlots(), 0x3u) << sender.port << " " << sender.address;
    EXPECT_EQ(Sequences(client.GetPendingPackets()), pending) << sender.port;
    EXPECT_EQ(client.GetHighestRemoteSequence(), 3u) << sender.port;
  }
  // A discovery answer from anyone leaves the slot map alone too.
  Network::Packet reply = FromServer(PacketType::ServerInfoReply, 41, 0, 0, 0xFF);
  // This reply has the server's own address and port, so here it is the packet type and not the
  // sender that keeps the slot map from taking 0xFF.
  client.ProcessUDPPacket(reply);
  EXPECT_EQ(client.GetClientSlots(), 0x3u);

  // The server itself acknowledges and sets them.
  Network::Packet ack = FromServer(PacketType::Ping, 4, pending.back(), 0xFFFFFFFF, 0x7);
  client.ProcessUDPPacket(ack);
  EXPECT_TRUE(client.GetPendingPackets().empty());
  EXPECT_EQ(client.GetClientSlots(), 0x7u);
}

TEST_F(MultiplayerClientTest, AcknowledgementsClearOnlyTheirPendingPackets) {
  client.Init();
  client.Connect(Server(), "");
  // Every frame sends one update packet, so sequences 0 to 100 go out with no answer. Only the
  // newest 33 stay pending (68 to 100), as many as one ack with its 32 bits can cover.
  for (int frame = 0; frame < 101; ++frame) client.Update(0.01f);
  std::vector<uint32_t> pending = Sequences(client.GetPendingPackets());
  ASSERT_EQ(pending.size(), 33u);
  EXPECT_EQ(pending.front(), 68u);
  EXPECT_EQ(pending.back(), 100u);

  // The ack names 100 and bit 0 names 99, so two packets go and 68 to 98 remain.
  Network::Packet ack = FromServer(PacketType::Ping, 1, 100, 1);
  client.ProcessUDPPacket(ack);
  pending = Sequences(client.GetPendingPackets());
  EXPECT_EQ(pending.size(), 31u);
  EXPECT_EQ(pending.back(), 98u);

  // An update relayed by the server is no acknowledgement.
  Network::Packet relayed = FromServer(PacketType::Update, 900, 98, 0xFFFFFFFF);
  // Its ack of 98 with all bits set would cover 66 to 98 and so empty the list, if an update were
  // taken as an acknowledgement.
  client.ProcessUDPPacket(relayed);
  EXPECT_EQ(client.GetPendingPackets().size(), 31u);
  EXPECT_EQ(client.GetHighestRemoteSequence(), 1u);
}

TEST_F(MultiplayerClientTest, UpdatePacketsFillUpToTheDatagramLimit) {
  // Asking for more room than a packet can have forces a new one; the tests use this to begin a
  // packet at a known place. With no packet open before it, nothing is queued. The position 34 is
  // just after the id and header.
  client.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
  ASSERT_EQ(client.GetCurrentUpdatePacket().Tell(), 34u);
  QF::FileHandle packet = client.GetCurrentUpdatePacket();
  std::vector<uint8_t> filler(1356, 1);
  // 34 + 1,356 = 1,390 bytes are now used. Eleven more would make 1,401, which the buffer refuses.
  ASSERT_TRUE(packet.Write(filler.data(), filler.size()));
  EXPECT_FALSE(packet.Write(filler.data(), 11)) << "the update buffer ends at 1,400 bytes";
  // Sets the position that the client shares, whatever the refused write did to it. The client
  // takes this position as the packet's fill level.
  packet.Seek(1390);

  // 1,390 + 10 is exactly the limit and still fits. With 11 the packet is closed and queued at its
  // 1,390 bytes, and the next one starts with sequence 1.
  client.CheckUpdatePacketSize(10);
  EXPECT_TRUE(client.GetOutgoingPackets().empty());
  EXPECT_EQ(client.GetCurrentUpdatePacket().Tell(), 1390u);
  client.CheckUpdatePacketSize(11);
  ASSERT_EQ(client.GetOutgoingPackets().size(), 1u);
  EXPECT_EQ(client.GetOutgoingPackets()[0].GetSize(), 1390u);
  EXPECT_EQ(client.GetCurrentUpdatePacket().Tell(), 34u);
  EXPECT_EQ(uint32_t(HeaderOf(client.GetCurrentUpdatePacket().GetPointerConst()).sequence), 1u);

  // Opens an update by writing its kind, so the position is 34 + 4 and the caller goes on with the
  // payload.
  QF::FileHandle update = client.CreateUpdatePacket(206);
  EXPECT_EQ(update.Tell(), 38u);
  EXPECT_EQ(HeaderOf(client.GetCurrentUpdatePacket().GetPointerConst()).type, 104);
}

TEST_F(MultiplayerClientTest, LongUpdatesTravelInFragmentsOfOneSequence) {
  // Each fragment repeats the 34-byte start and the 4-byte kind, which leaves 1,400 - 38 = 1,362
  // bytes of payload. So 1,363 bytes need a second fragment of 38 + 1, and 100,000 are 73 full
  // fragments (99,426 bytes) and a last one with 574.
  const struct {
    uint64_t payload;
    size_t fragments;
    uint16_t lastSize;
  } cases[] = {{0, 1, 38},      {1362, 1, 1400}, {1363, 2, 39},
               {2724, 2, 1400}, {2725, 3, 39},   {100000, 74, 38 + 574}};
  for (const auto& c : cases) {
    MultiplayerClient fresh(&shared);
    fresh.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
    // GetLocalSequence is the next number to be given out, so the packet just started has the one
    // before it. The fragments take over that packet's number instead of using a new one.
    const uint32_t sequence = fresh.GetLocalSequence() - 1;
    QF::FileHandle blob = Blob(515, c.payload);
    ASSERT_TRUE(fresh.WritePendingPacketFragments(blob, false));
    const auto& out = fresh.GetOutgoingPackets();
    ASSERT_EQ(out.size(), c.fragments) << c.payload;
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < out.size(); ++i) {
      const UDPPacketHeader h = HeaderOf(out[i]);
      EXPECT_EQ(uint32_t(h.sequence), sequence);
      EXPECT_EQ(uint16_t(h.groupID), i);
      EXPECT_EQ(uint16_t(h.groupSize), c.fragments);
      EXPECT_EQ(h.type, 104);
      int32_t kind = 0;
      std::memcpy(&kind, out[i].GetData() + 34, 4);
      EXPECT_EQ(kind, 515);
      EXPECT_EQ(out[i].GetSize(), i + 1 < out.size() ? 1400 : c.lastSize)
          << c.payload << " fragment " << i;
      // Strips the 38 repeated bytes, so that the pieces joined in queue order have to give back
      // the original payload.
      joined.insert(joined.end(), out[i].GetData() + 38, out[i].GetData() + out[i].GetSize());
    }
    ASSERT_EQ(joined.size(), c.payload);
    // ASSERT ends the test at the first wrong byte; EXPECT could print up to 100,000 failures.
    for (uint64_t i = 0; i < c.payload; ++i) ASSERT_EQ(joined[i], uint8_t(i * 31 + 7)) << c.payload;
    const UDPPacketHeader next = HeaderOf(fresh.GetCurrentUpdatePacket().GetPointerConst());
    EXPECT_EQ(next.sequence, sequence + 1) << "the next update starts a new packet";
    EXPECT_EQ(fresh.GetCurrentUpdatePacket().Tell(), 34u);
  }

  // A raw blob starts with its kind; without a current packet one is started.
  MultiplayerClient raw(&shared);
  QF::FileHandle blob = Blob(520, 20, true);
  ASSERT_TRUE(raw.WritePendingPacketFragments(blob, true));
  ASSERT_EQ(raw.GetOutgoingPackets().size(), 1u);
  EXPECT_EQ(raw.GetOutgoingPackets()[0].GetSize(), 34u + 4 + 20);

  // 65,536 fragments cannot be numbered: refused, nothing queued.
  MultiplayerClient refusing(&shared);
  refusing.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
  // One payload byte less would not help much: 65,536 full fragments are one more than the 16-bit
  // groupSize can state. The size in the message, 1,362 * 65,536 = 89,260,032, leaves out the 4
  // bytes of the kind.
  QF::FileHandle huge =
      QF::FileHandle::FileHandle_FromFile(new ClaimedBlob(520, 4 + 1362ull * 65536), "");
  EXPECT_FALSE(refusing.WritePendingPacketFragments(huge, true));
  // The refusal has to come before the first fragment is queued, or the receiver would get the
  // beginning of a group that cannot be completed.
  EXPECT_TRUE(refusing.GetOutgoingPackets().empty());
  EXPECT_TRUE(log.Contains("E: Update of kind 520 is too long to send (89260032 bytes)"))
      << log.Text();
}

TEST_F(MultiplayerClientTest, RecordingWritesTimedRecordsInsteadOfDatagrams) {
  QF::FileHandle stream = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  client.Record(stream);
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Recording);
  EXPECT_EQ(SessionShareOf(&client)->GetSessionState(), 3);
  EXPECT_EQ(client.GetUserId(), 0);
  EXPECT_TRUE(client.IsActiveState());
  // Records are stamped with the client's own time, so setting it makes the stamps exact.
  client.SetTime(1.5);
  QF::FileHandle blob = Blob(513, 10);
  // The same update in both forms, with and without the 34-byte start. The start has no place in a
  // recording, so the two records must come out equal, at 4 + 10 = 14 bytes.
  ASSERT_TRUE(client.WritePendingPacketFragments(blob, false));
  QF::FileHandle raw = Blob(513, 10, true);
  ASSERT_TRUE(client.WritePendingPacketFragments(raw, true));
  EXPECT_TRUE(client.GetOutgoingPackets().empty());

  // Small updates of a frame are recorded as one packet at the frame's end.
  client.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
  WriteUpdate(206, 4);
  // The time advances before the packet is written out, so its record is stamped 1.5 + 0.5 = 2.0.
  client.Update(0.5f);
  EXPECT_TRUE(client.GetOutgoingPackets().empty());

  stream.Seek(0);
  const std::string expectedBody = [] {
    QF::FileHandle b = Blob(513, 10, true);
    return std::string(reinterpret_cast<const char*>(b.GetPointerConst()), b.GetSize());
  }();
  // A record is the time as a double, the length as a uint32 and then that many bytes, beginning
  // with the kind.
  for (int record = 0; record < 2; ++record) {
    double time = 0;
    uint32_t size = 0;
    QFSerialisation::Read(stream, time);
    QFSerialisation::Read(stream, size);
    EXPECT_EQ(time, 1.5);
    ASSERT_EQ(size, 14u);
    std::string body(size, '\0');
    stream.Read(body.data(), size);
    EXPECT_EQ(body, expectedBody) << record;
  }
  double time = 0;
  uint32_t size = 0;
  QFSerialisation::Read(stream, time);
  QFSerialisation::Read(stream, size);
  EXPECT_EQ(time, 2.0);
  // The kind and the int32 alone. A recording frame adds no profile as a connected one does, which
  // the check for the end of the stream confirms.
  EXPECT_EQ(size, 8u);
  int32_t kind = 0, value = 0;
  QFSerialisation::Read(stream, kind);
  QFSerialisation::Read(stream, value);
  EXPECT_EQ(kind, 206);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(stream.Tell(), stream.GetSize());
}

// The names of the opened projects: into sections 0 and 1 without a session; whole in the
// update packet (kind, length, bytes) in one; recorded names join the recorded projects,
// except the one line feed that means none.
TEST_F(MultiplayerClientTest, ProjectNamesGoToTheStateOrThePacket) {
  client.UpdateOpenedProject("brain");
  client.UpdateAttachedProject("\n");
  std::string opened, attached;
  shared.ReadSection(0, opened);
  shared.ReadSection(1, attached);
  EXPECT_EQ(opened, "brain");
  EXPECT_EQ(attached, "\n");

  struct Case {
    const char* name;
    bool record;
    std::set<std::string> recorded;
  };
  // Both cases run on the same client, connected first and then recording without a Disconnect
  // between them.
  const Case cases[] = {{"connected", false, {}}, {"recording", true, {"heart"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.record)
      client.Record(QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), ""));
    else
      client.Connect(Server(), "");
    // Starts a fresh packet, so that the offsets below count from 34 whatever was queued before.
    client.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
    client.UpdateOpenedProject("heart");
    client.UpdateAttachedProject("\n");
    QF::FileHandle packet = client.GetCurrentUpdatePacket();
    // "heart" takes 4 + 4 + 5 = 13 bytes and the line feed 4 + 4 + 1 = 9, so the packet ends at
    // 56.
    ASSERT_EQ(packet.Tell(), 34u + 4 + 4 + 5 + 4 + 4 + 1);
    // This moves the client's write position as well. Reading both names to their end brings it
    // back to 56, where the next update belongs.
    packet.Seek(34);
    int32_t kind = 0;
    std::string name;
    QFSerialisation::Read(packet, kind);
    QFSerialisation::Read(packet, name);
    EXPECT_EQ(kind, 500);
    EXPECT_EQ(name, "heart");
    QFSerialisation::Read(packet, kind);
    QFSerialisation::Read(packet, name);
    EXPECT_EQ(kind, 501);
    EXPECT_EQ(name, "\n");
    EXPECT_EQ(client.GetRecordedProjects(), c.recorded);
    shared.ReadSection(0, opened);
    EXPECT_EQ(opened, "brain") << "a session's names wait for the server";
  }
}

// The next counting-point id: into the local state without a session; kind 214 with the
// int32 in the update packet in one.
TEST_F(MultiplayerClientTest, TheCountingPointIdGoesToTheStateOrThePacket) {
  shared.Initialize();
  // Without a session the value is stored at once. It then serves as the marker that the call in a
  // session, with 51, must leave untouched.
  client.UpdateCountingPointUniqueID(50);
  EXPECT_EQ(shared.GetField<int32_t>(StateSync::RecordOffset::CountingPointUniqueID), 50);
  client.Connect(Server(), "");
  client.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
  client.UpdateCountingPointUniqueID(51);
  QF::FileHandle packet = client.GetCurrentUpdatePacket();
  ASSERT_EQ(packet.Tell(), 34u + 4 + 4);
  packet.Seek(34);
  int32_t kind = 0, id = 0;
  QFSerialisation::Read(packet, kind);
  QFSerialisation::Read(packet, id);
  EXPECT_EQ(kind, 214);
  EXPECT_EQ(id, 51);
  EXPECT_EQ(shared.GetField<int32_t>(StateSync::RecordOffset::CountingPointUniqueID), 50)
      << "a session's id waits for the server";
}

TEST_F(MultiplayerClientTest, SessionOnLoopbackPingsSendsAndGetsAcknowledged) {
  OvTest::PythonPeer server(kServer, {"ack"});
  ASSERT_TRUE(server.Ready());
  // The script binds to port 0 and reports the port it was given, so the setting can be made only
  // after the peer is ready and has to be made before Init.
  UseServerPort(server.Port());
  client.Init();
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Initialised);
  client.Connect(Server(), "");
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  EXPECT_EQ(SessionShareOf(&client)->GetSessionState(), 2) << "the state the data floor reads";

  // Every connected frame publishes the user's profile (name first), in one update packet:
  // names, affiliation, colour (12 bytes each), the avatar's address (12) and version (9).
  client.Update(0.016f);
  std::optional<Datagram> first = NextDatagram(server);
  ASSERT_TRUE(first);
  // The fixture's empty strings keep the profile at 4 * 12 + 9 = 57 bytes; a name in the settings
  // would lengthen the datagram.
  EXPECT_EQ(first->length, 34 + 57);
  EXPECT_EQ(first->id, "ov01");
  EXPECT_EQ(first->type, 104);
  EXPECT_EQ(first->kind, 510);
  int previous = -1;
  for (int frame = 0; frame < 5; ++frame) {
    client.Update(0.016f);
    std::optional<Datagram> d = NextDatagram(server);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->length, 34 + 57);
    EXPECT_EQ(d->type, 104);
    EXPECT_LE(d->length, 1400);
    // The first round has nothing to compare with. After it the sequence must grow by exactly one,
    // as a frame sends one packet and uses one number.
    if (previous >= 0) {
      EXPECT_EQ(d->sequence, previous + 1);
    }
    previous = d->sequence;
  }
  EXPECT_FALSE(client.GetPendingPackets().empty());

  // The server's pings acknowledge everything sent; taken without sending anything new.
  OvTest::WaitUntil(
      [&] { return client.GetPendingPackets().empty(); }, OvTest::kWaitBound,
      [&] {
        // Replies are taken from the transport by hand, because an Update would also send a new
        // profile packet and leave something pending again.
        while (true) {
          Network::Packet reply = client.GetUDPPacketManager()->PopPacket();
          if (!reply.HasData()) break;
          client.ProcessUDPPacket(reply);
        }
      },
      std::chrono::milliseconds(2));
  EXPECT_TRUE(client.GetPendingPackets().empty());
  // The script numbers its pings from 0, so a value above 0 shows that more than the first one was
  // taken in.
  EXPECT_GT(client.GetHighestRemoteSequence(), 0u);
}

TEST_F(MultiplayerClientTest, AFrameTakesABoundedNumberOfDatagrams) {
  // A plain socket of the test's own is the server here: its datagrams come from the very address
  // and port the client is connected to, so they are not refused for their sender.
  Platform::Socket server = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  ASSERT_TRUE(server.Bind(0));
  UseServerPort(server.GetLocalPort());
  client.Init();
  client.Connect(Server(), "");
  client.Update(0.016f);  // binds the client's port
  const uint16_t port = client.GetUDPPacketManager()->GetPort();
  ASSERT_NE(port, 0);
  // Bare protocol ids from the server itself, in bursts of 100, each given up to 100 ms for
  // the transport to take it (a loaded machine drops what overflows the socket's buffer),
  // until 2,500 have arrived.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (client.GetUDPPacketManager()->GetReceivedCount() < 2500 &&
         std::chrono::steady_clock::now() < deadline) {
    // The bursts are counted at the transport, which takes datagrams in without an Update. They
    // wait there until the frames below fetch them.
    const size_t before = client.GetUDPPacketManager()->GetReceivedCount();
    for (int i = 0; i < 100; ++i) server.SendTo("ov01", 4, kLoopback, port);
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (client.GetUDPPacketManager()->GetReceivedCount() < before + 100 &&
           std::chrono::steady_clock::now() < settle)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(client.GetUDPPacketManager()->GetReceivedCount(), 2500u);

  // Each frame takes at most its share; the rest waits for the next frames. None throws.
  log.Clear();
  // Four bytes are shorter than a packet start, so each datagram taken counts as dropped. The
  // growth of this counter is therefore the number a frame has handled.
  uint64_t before = client.GetDroppedDatagramCount();
  client.Update(0.016f);
  const uint64_t first = client.GetDroppedDatagramCount() - before;
  EXPECT_GT(first, 0u);
  EXPECT_LE(first, MultiplayerClient::kMaxDatagramsPerFrame);
  // Together with the first frame, 21 frames have to take 2,500 datagrams. That needs a share of
  // at least 120 per frame; with a smaller kMaxDatagramsPerFrame this loop must grow.
  for (int frame = 0; frame < 20; ++frame) client.Update(0.016f);
  EXPECT_GE(client.GetDroppedDatagramCount() - before, 2500u);
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  // One line counts the drops of the second.
  EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
  // The line is written by the first frame and carries that frame's count. The drops of the
  // following frames fall into the same second and add no line yet.
  EXPECT_TRUE(log.Contains("W: C: " + std::to_string(first) + " datagrams dropped (cut short"))
      << log.Text();
}

TEST_F(MultiplayerClientTest, TheTCPSendQueueLimitComesFromItsSetting) {
  struct Case {
    int setting;
    uint64_t limit;
  } cases[] = {{1 << 20, 1 << 20},
               {0, TCPPacketManager::kDefaultSendQueueBytes},
               {-5, TCPPacketManager::kDefaultSendQueueBytes}};
  for (const Case& c : cases) {
    // Set before the client is made and initialised, since that is when the limit is taken over.
    // SetUp does not reset this setting; the last case leaves -5, which stands for the default.
    ConfigManager::m_variables.SetIntVariable("tcpSendQueueBytes", c.setting);
    MultiplayerClient fresh(&shared);
    fresh.Init();
    EXPECT_EQ(fresh.GetTCPPacketManager()->GetSendQueueLimit(), c.limit) << c.setting;
    fresh.Deinit();
  }
}

TEST_F(MultiplayerClientTest, SixSilentSecondsLoseTheConnection) {
  int64_t now = 1000000;
  // Replaces the clock before Init and Connect, so that the start of the silence and its length
  // are measured on the same one. The unit is seconds, and the test needs no real waiting.
  client.SetTimeSource([&now] { return now; });
  client.Init();
  client.Connect(Server(), "");
  now += 5;
  client.Update(0.016f);
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  // Five seconds of silence are still tolerated; the sixth ends the session.
  now += 1;
  client.Update(0.016f);
  // A lost connection goes back further than to Initialised: both packet managers are gone and the
  // user id is -1, so Init is needed before the next Connect.
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::NotInitialised);
  EXPECT_EQ(client.GetUDPPacketManager(), nullptr);
  EXPECT_EQ(client.GetTCPPacketManager(), nullptr);
  EXPECT_EQ(client.GetUserId(), -1);
  EXPECT_TRUE(log.Contains("I: C: Lost connection with test (127.0.0.1)")) << log.Text();
  client.Init();
  EXPECT_NE(client.GetUDPPacketManager(), nullptr);
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Initialised);
}

TEST_F(MultiplayerClientTest, AccessCodesAndStates) {
  client.Connect(Server(), "");
  // Both are set to false so that the next Connect visibly changes them. It does so even though it
  // is refused for its wrong code, while the session with the first server goes on.
  client.SetAreMenusDirty({false, false});
  client.SetIsMuted(false);
  ServerInfo other = Server("secret");
  other.address = 0x0A000001;
  client.Connect(other, "guess");
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  EXPECT_EQ(client.GetConnectedServer().address, kLoopback);
  EXPECT_EQ(client.GetAreMenusDirty(), std::make_pair(true, true));
  EXPECT_TRUE(client.GetIsMuted());
  // The right code moves the client to the other server directly, with no Disconnect before it.
  client.Connect(other, "secret");
  EXPECT_EQ(client.GetConnectedServer().address, 0x0A000001u);
  ServerInfo open = Server("");
  // A server without an access code accepts whatever was typed.
  client.Connect(open, "anything");
  EXPECT_EQ(client.GetConnectedServer().address, kLoopback);

  client.Pause();
  EXPECT_FALSE(client.IsActiveState());
  client.Unpause();
  EXPECT_TRUE(client.IsActiveState());
  client.Disconnect();
  EXPECT_EQ(client.GetState(), MultiplayerClient::State::NotInitialised);
  EXPECT_EQ(client.GetConnectedServer().address, 0u);
  EXPECT_FALSE(client.GetIsMuted());
  client.Update(0.25f);
  // 0.25 has an exact float value, so the comparison needs no tolerance.
  EXPECT_EQ(client.GetTime(), 0.25) << "state 0 only advances the time";
}

// An update queued in a session that ended before its frame went out (the avatar's emotion a
// new slot sends) does not reach the next session, connected or recorded: its first update
// packet holds only its own updates, under the new session's first sequence.
TEST_F(MultiplayerClientTest, WhatASessionLeftUnsentDoesNotReachTheNext) {
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "recording" : "connected");
    MultiplayerClient fresh{&shared};
    fresh.Connect(Server(), "");
    fresh.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
    // No Update follows, so this stays in the open packet when Disconnect comes; that is the
    // leftover the test is about.
    fresh.UpdateAvatarEmotion(3);
    ASSERT_GT(fresh.GetCurrentUpdatePacket().Tell(), 34u);
    fresh.Disconnect();
    if (record)
      fresh.Record(QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), ""));
    else
      fresh.Connect(Server(), "");
    fresh.UpdateAvatarEmotion(4);
    const QF::FileHandle& packet = fresh.GetCurrentUpdatePacket();
    // The packet has not been forced here: the setter started it itself. With the leftover still
    // in it, the position would be 9 bytes further on.
    ASSERT_EQ(packet.Tell(), 34u + 4 + 4 + 1) << "only the new session's update";
    EXPECT_EQ(packet.GetPointerConst()[34 + 8], 4);
    // The sequence counts from 0 again in a new connection. A recording stores its updates without
    // the packet start, so the number does not matter there.
    if (!record) {
      EXPECT_EQ(uint32_t(HeaderOf(packet.GetPointerConst()).sequence), 0u);
    }
  }
}

TEST_F(MultiplayerClientTest, DiscoveryLeavesThePendingUpdatePacketAlone) {
  OvTest::PythonPeer server(kServer, {"listen"});
  ASSERT_TRUE(server.Ready());
  UseServerPort(server.Port());
  client.Init();
  client.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
  WriteUpdate(206, 11);
  // A copy of the whole packet so far: the 34-byte start and the 8 bytes of the update. Comparing
  // it later would reveal a header written over the open packet as well as lost contents.
  const std::vector<uint8_t> before(client.GetCurrentUpdatePacket().GetPointerConst(),
                                    client.GetCurrentUpdatePacket().GetPointerConst() + 42);
  client.DiscoverLocalServers();
  // The peer runs in "listen" mode and answers nothing, so no server can be listed.
  EXPECT_TRUE(client.GetLocalServerList().empty());
  std::optional<Datagram> d = NextDatagram(server);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->length, 34);
  EXPECT_EQ(d->type, 101);
  EXPECT_EQ(std::vector<uint8_t>(client.GetCurrentUpdatePacket().GetPointerConst(),
                                 client.GetCurrentUpdatePacket().GetPointerConst() + 42),
            before);
  EXPECT_EQ(client.GetCurrentUpdatePacket().Tell(), 42u);
}

TEST_F(MultiplayerClientTest, PendingUpdatesAreReappliedEveryFrameExceptSkippedKinds) {
  OvTest::PythonPeer server(kServer, {"listen"});
  ASSERT_TRUE(server.Ready());
  UseServerPort(server.Port());
  client.Init();
  client.Connect(Server(), "");
  // The first frame sends the profile, which leaves an open packet for WriteUpdate to write into.
  client.Update(0.016f);
  WriteUpdate(210, 1);  // a colour matrix cut short: throws when applied
  // Closes the packet, so that the three updates travel separately and the exception from the
  // first cannot take the others with it.
  client.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
  {
    // A whole head transform for slot 2: skipped, so it never reaches the shared state.
    QF::FileHandle packet = client.GetCurrentUpdatePacket();
    QFSerialisation::Write(packet, int32_t(204));
    QFSerialisation::Write(packet, int32_t(2));
    QFSerialisation::Write(packet, glm::mat4(5.0f));
  }
  client.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
  WriteUpdate(206, 42);
  // Slot 2 of the head transforms: a 4x4 matrix of floats takes 64 bytes, so its first element
  // lies 128 bytes on.
  const uint64_t head = StateSync::RecordOffset::HeadTransform + 2 * 64;
  for (int frame = 0; frame < 3; ++frame) {
    // Overwrites the value before each frame, as a state from the server would. A 42 afterwards
    // can come only from applying the pending update again, which the silent peer does not
    // acknowledge.
    shared.SetField<int32_t>(StateSync::RecordOffset::ShaderVariant, -1);
    shared.SetChanged(false);
    client.Update(0.016f);
    EXPECT_EQ(shared.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), 42) << frame;
    EXPECT_TRUE(shared.GetChanged());
  }
  // The diagonal of the skipped matrix is 5, so its first element would have replaced this 0.
  EXPECT_EQ(shared.GetField<float>(head), 0.0f) << "the head transform was re-applied";
  EXPECT_FALSE(log.Contains("kind 204")) << log.Text();
  // The expected text includes the place of the failing read inside QFSerialisation, so moving
  // that code changes the message and this check with it.
  EXPECT_TRUE(
      log.Contains("W: Own update of kind 210 could not be re-applied: IO Error. Failed "
                   "on ReadInt in QFSerialisation line 191"))
      << log.Text();

  client.Pause();
  client.Update(0.016f);
  EXPECT_TRUE(client.GetPendingPackets().empty()) << "a paused client keeps nothing pending";
}

TEST_F(MultiplayerClientTest, APacketWithTwoRetriesIsSentThreeTimes) {
  OvTest::PythonPeer server(kServer, {"listen"});
  ASSERT_TRUE(server.Ready());
  UseServerPort(server.Port());
  client.Init();
  client.Connect(Server(), "");
  UDPPacketHeader header;
  header.type = static_cast<uint8_t>(PacketType::Update);
  // Two retries on top of the first sending, so three datagrams with the same contents.
  header.retries = 2;
  uint8_t bytes[42];
  std::memcpy(bytes, "ov01", 4);
  header.Encode(bytes + 4);
  // 204 serves as the marker: the script counts datagrams whose first update has this kind, and
  // the profile packets of the frames start with 510.
  const int32_t kind = 204, value = 0;
  std::memcpy(bytes + 34, &kind, 4);
  std::memcpy(bytes + 38, &value, 4);
  Network::Packet marked(bytes, sizeof bytes);
  client.PushUpdatePacket(marked);
  for (int frame = 0; frame < 140; ++frame) client.Update(0.016f);
  EXPECT_TRUE(client.GetUDPPacketManager()->WaitUntilSent(2000));
  // The script looks at its input before its socket, so a request that overtook the last datagrams
  // would be answered with too low a count. The pause lets it read them first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.WriteLine("report");
  std::optional<std::string> report;
  // The script has also printed a line for each datagram, well over a hundred from the frames
  // above, and these are skipped until the report comes.
  for (int i = 0; i < 400 && !(report && report->rfind("report", 0) == 0); ++i)
    report = server.ReadLine(2000);
  EXPECT_EQ(report.value_or(""), "report 3");
}

// The room and mesh-cut setters: live, each writes its kind and payload bytes into the update
// packet and leaves the local state alone; not live, the fields of 242, 243, 235 and 236 take
// the value while the skybox, table and chair setters write nothing; a playing narration
// stops them all.
TEST_F(MultiplayerClientTest, RoomAndMeshCutSettersWriteTheirKindAndPayload) {
  namespace Offset = StateSync::RecordOffset;
  struct Row {
    const char* name;
    // Takes the client as a parameter, because each setter runs on two of them: one without a
    // session and one connected.
    std::function<void(MultiplayerClient&)> call;
    int32_t kind;
    std::vector<uint8_t> payload;
    std::function<bool(const StateSync::WorldState&)> storedLocally;  // null: no local write
  };
  // The payloads are given as little-endian bytes: 1.5f is 0x3FC00000 and 0.25f is 0x3E800000. In
  // the skybox row the minus binds before the ^, so -2 ^ 8 flips bit 3 of 0xFFFFFFFE and gives
  // 0xFFFFFFF6, which is -10.
  const std::vector<Row> rows = {
      {"UpdateCutMeshes",
       [](MultiplayerClient& c) { c.UpdateCutMeshes(true); },
       242,
       {1},
       [](const StateSync::WorldState& w) { return w.GetField<bool>(Offset::CutMeshes); }},
      {"UpdateMeshCutDistance",
       [](MultiplayerClient& c) { c.UpdateMeshCutDistance(1.5f); },
       243,
       {0x00, 0x00, 0xC0, 0x3F},
       [](const StateSync::WorldState& w) {
         return w.GetField<float>(Offset::MeshCutDistance) == 1.5f;
       }},
      {"UpdateConferenceTableID",
       [](MultiplayerClient& c) { c.UpdateConferenceTableID(2); },
       251,
       {2},
       nullptr},
      {"UpdateChairCount",
       [](MultiplayerClient& c) { c.UpdateChairCount(12); },
       252,
       {12},
       nullptr},
      {"UpdateSkyboxID",
       [](MultiplayerClient& c) { c.UpdateSkyboxID(-2 ^ 8); },
       225,
       {0xF6, 0xFF, 0xFF, 0xFF},
       nullptr},
      {"UpdateAutoBrightness",
       [](MultiplayerClient& c) {
         bool on = true;
         c.UpdateAutoBrightness(on);
       },
       236,
       {1},
       [](const StateSync::WorldState& w) { return w.GetField<bool>(Offset::UseAutoBrightness); }},
      {"UpdateRoomBrightnessValue",
       [](MultiplayerClient& c) {
         float b = 0.25f;
         c.UpdateRoomBrightnessValue(b);
       },
       235,
       {0x00, 0x00, 0x80, 0x3E},
       [](const StateSync::WorldState& w) {
         return w.GetField<float>(Offset::RoomBrightness) == 0.25f;
       }},
  };
  // Copies the whole fixed block, so that comparing two copies finds a write to any field and not
  // just to the one a row names.
  const auto bytesOf = [](const StateSync::WorldState& w) {
    const uint8_t* block = w.GetFixedBlock().GetPointerConst();
    return std::vector<uint8_t>(block, block + StateSync::WorldState::kRecordSize);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StateSync::WorldState local;
    local.Initialize();
    const std::vector<uint8_t> before = bytesOf(local);
    {
      MultiplayerClient idle{&local};
      // The narration case runs first, while the state is still as initialised; afterwards the
      // same call shows that the setter works once narration has ended.
      idle.SetIsNarrationPlaying(true);
      row.call(idle);
      EXPECT_EQ(bytesOf(local), before) << "a playing narration stops the setter";
      idle.SetIsNarrationPlaying(false);
      row.call(idle);
      // An empty function marks the setters that store nothing without a session, and for them the
      // block must be unchanged as a whole.
      if (row.storedLocally)
        EXPECT_TRUE(row.storedLocally(local));
      else
        EXPECT_EQ(bytesOf(local), before);
    }
    // A second state, because the first has by now been written to by the idle client.
    StateSync::WorldState untouched;
    untouched.Initialize();
    const std::vector<uint8_t> clean = bytesOf(untouched);
    MultiplayerClient live{&untouched};
    live.Connect(Server(), "");
    live.CheckUpdatePacketSize(MultiplayerClient::s_maxPacketSize + 1);
    row.call(live);
    QF::FileHandle packet = live.GetCurrentUpdatePacket();
    // Start, kind and payload with nothing after them: 39 bytes for the one-byte values and 42 for
    // the floats and the skybox number.
    ASSERT_EQ(packet.Tell(), 34u + 4 + row.payload.size());
    const uint8_t* bytes = packet.GetPointerConst();
    int32_t kind = 0;
    std::memcpy(&kind, bytes + 34, 4);
    EXPECT_EQ(kind, row.kind);
    EXPECT_EQ(std::vector<uint8_t>(bytes + 38, bytes + 38 + row.payload.size()), row.payload);
    EXPECT_EQ(bytesOf(untouched), clean);
  }
}

}  // namespace
