// The multi-user server against python3 peers on loopback: discovery, admission, pings and
// loss, silence, the tick's own changes of the state, state and voice distribution with
// deltas against acknowledged states, reception of whole, fragmented, damaged and foreign
// updates, the narration-menu rule, and TCP messages. The server ticks by hand with a time
// source of the test's.
#include "multiplayer/multiplayerserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/drawingmanager/drawingmanager.h"
#include "foundation/roimanager/maskstroke.h"
#include "multiplayer/bdelta.h"
#include "multiplayer/udppacketheader.h"
#include "platform/memorystatus.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/istateprocessor.h"
#include "support/defaultsettings.h"
#include "support/hex.h"
#include "support/logcapture.h"
#include "support/pythonpeer.h"
#include "support/serverports.h"
#include "support/wait.h"
#include "virtualdisplay/whiteboardstroke.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// Datagram sockets on 127.0.0.1 talking to the server's port (argv[1]). stdin: "open N"
// opens N more sockets and prints "ports P..."; "send I HEX" sends from socket I and prints
// "sent"; "tcp SRC PORT HEX..." connects from address SRC to PORT, sends each HEX as one
// chunk and prints "tcp closed" when the server closed it within a second, else "tcp open"
// and the connection's number (keeping it); "tcpsend C HEX..." sends more on kept connection
// C ("zN" for N zero bytes) and prints "tcpsent"; "flush" reports every datagram waiting on
// any socket and then prints "flushed". Datagrams received whose type is listed in
// argv[2] are printed as "recv I HEX"; TCP bytes as "tcpdata C N" (connection C, N bytes so
// far).
const char* kPeer = R"(
import select, socket, sys, time
port = int(sys.argv[1])
types = set(int(t) for t in sys.argv[2].split(','))
socks, kept, got = [], [], {}
print('ready')
while True:
    watch = [sys.stdin] + socks + kept
    ready, _, _ = select.select(watch, [], [], 30)
    for s in ready:
        if s is sys.stdin:
            w = sys.stdin.readline().split()
            if not w:
                sys.exit(0)
            if w[0] == 'open':
                new = []
                for _ in range(int(w[1])):
                    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    u.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
                    u.bind(('127.0.0.1', 0))
                    socks.append(u)
                    new.append(u)
                print('ports', *[u.getsockname()[1] for u in new])
            elif w[0] == 'send':
                socks[int(w[1])].sendto(bytes.fromhex(w[2]), ('127.0.0.1', port))
                print('sent')
            elif w[0] == 'tcp':
                t = socket.socket()
                t.bind((w[1], 0))
                t.connect(('127.0.0.1', int(w[2])))
                try:
                    for h in w[3:]:
                        t.sendall(bytes.fromhex(h))
                except OSError:
                    pass
                t.settimeout(1.0)
                try:
                    closed = t.recv(1, socket.MSG_PEEK) == b''
                except socket.timeout:
                    closed = False
                except ConnectionResetError:
                    closed = True
                t.settimeout(None)
                if closed:
                    t.close()
                    print('tcp closed')
                else:
                    kept.append(t)
                    got[t] = 0
                    print('tcp open', len(got) - 1)
            elif w[0] == 'flush':
                for i, u in enumerate(socks):
                    u.setblocking(False)
                    while True:
                        try:
                            d = u.recv(65536)
                        except BlockingIOError:
                            break
                        if len(d) >= 17 and d[16] in types:
                            print('recv', i, d.hex())
                    u.setblocking(True)
                print('flushed')
                break  # the sockets select saw ready may be empty now: select again
            elif w[0] == 'frag':
                # frag I SEQ KIND FIRST COUNT GROUPSIZE BYTES: fragments FIRST.. of a group
                i, seq, kind, first, count, size, n = (int(x) for x in w[1:8])
                body = kind.to_bytes(4, 'little') + bytes(n)
                for g in range(first, first + count):
                    head = b'ov01' + seq.to_bytes(4, 'little') + bytes(8) + bytes([104, 0])
                    head += bytes(12) + g.to_bytes(2, 'little') + size.to_bytes(2, 'little')
                    socks[i].sendto(head + body, ('127.0.0.1', port))
                    if g % 16 == 15:
                        time.sleep(0.0005)  # at the pace of a link, not of the kernel's buffer
                print('sent')
            elif w[0] == 'tcpsend':
                t = list(got)[int(w[1])]
                for h in w[2:]:
                    t.sendall(bytes(int(h[1:])) if h[0] == 'z' else bytes.fromhex(h))
                print('tcpsent')
        elif s in kept:
            d = s.recv(1 << 20)
            if not d:
                kept.remove(s)
                continue
            got[s] += len(d)
            print('tcpdata', list(got).index(s), got[s])
        else:
            d, a = s.recvfrom(65536)
            if len(d) >= 17 and d[16] in types:
                print('recv', socks.index(s), d.hex())
)";

std::vector<uint8_t> Unhex(const std::string& text) {
  std::vector<uint8_t> bytes(text.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = uint8_t(std::stoi(text.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

template <typename T>
void Put(std::vector<uint8_t>& out, const T& value) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

template <typename T>
T Get(const std::vector<uint8_t>& bytes, size_t at) {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

UDPPacketHeader HeaderOf(const std::vector<uint8_t>& datagram) {
  return UDPPacketHeader::Decode(datagram.data() + 4);
}

// A state as the server sent it: its datagrams, and the fields joined from them.
struct ReceivedState {
  std::vector<std::vector<uint8_t>> datagrams;
  int32_t slot = 0;
  uint32_t id = 0, base = 0;
  std::vector<uint8_t> part1, part2;
};

// The python peer as a set of clients, with the datagrams it reported kept per socket.
class Clients {
 public:
  Clients(uint16_t serverPort, const std::string& types)
      : m_peer(kPeer, {std::to_string(serverPort), types}) {}
  bool Ready() const { return m_peer.Ready(); }
  std::vector<uint16_t> Open(int n) {
    m_peer.WriteLine("open " + std::to_string(n));
    std::istringstream words(Await("ports").value_or(""));
    std::string word;
    words >> word;
    std::vector<uint16_t> ports;
    for (int port; words >> port;) ports.push_back(uint16_t(port));
    m_ports.insert(m_ports.end(), ports.begin(), ports.end());
    return ports;
  }
  uint16_t Port(int socket) const { return m_ports.at(size_t(socket)); }
  void Send(int socket, const std::vector<uint8_t>& bytes) {
    m_peer.WriteLine("send " + std::to_string(socket) + " " +
                     OvTest::ToHex(bytes.data(), bytes.size()));
    EXPECT_TRUE(Await("sent"));
  }
  // "tcp closed" or "tcp open C".
  std::string Tcp(const std::string& from, uint16_t port, const std::vector<std::string>& chunks) {
    std::string line = "tcp " + from + " " + std::to_string(port);
    for (const auto& chunk : chunks) line += " " + chunk;
    m_peer.WriteLine(line);
    return Await("tcp ").value_or("");
  }
  // Sends on a kept connection; `meanwhile` runs while the peer is still sending.
  void TcpSend(
      int connection, const std::vector<std::string>& chunks,
      const std::function<void()>& meanwhile = [] {}) {
    std::string line = "tcpsend " + std::to_string(connection);
    for (const auto& chunk : chunks) line += " " + chunk;
    m_peer.WriteLine(line);
    for (int i = 0; i < 1000; ++i) {
      if (Await("tcpsent", 5)) return;
      meanwhile();
    }
    ADD_FAILURE() << "the peer did not finish sending";
  }
  // The next datagram for `socket`, waiting at most `ms`.
  std::optional<std::vector<uint8_t>> Next(int socket, int ms = 2000) {
    const auto end =
        std::chrono::steady_clock::now() + OvTest::Scaled(std::chrono::milliseconds(ms));
    for (;;) {
      auto& queue = m_received[socket];
      if (!queue.empty()) {
        std::vector<uint8_t> d = std::move(queue.front());
        queue.pop_front();
        return d;
      }
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               end - std::chrono::steady_clock::now())
                               .count());
      if (left <= 0 || !ReadOne(left)) return std::nullopt;
    }
  }
  // The next whole state group for `socket`.
  std::optional<ReceivedState> NextState(int socket) {
    ReceivedState state;
    std::vector<uint8_t> joined;
    for (;;) {
      std::optional<std::vector<uint8_t>> d = Next(socket);
      if (!d) return std::nullopt;
      const UDPPacketHeader h = HeaderOf(*d);
      if (h.type != 103) continue;
      if (h.groupID == 0) {
        state = ReceivedState();
        joined.clear();
      }
      state.datagrams.push_back(*d);
      state.slot = Get<int32_t>(*d, 34);
      state.id = Get<uint32_t>(*d, 38);
      joined.insert(joined.end(), d->begin() + 42, d->end());
      if (h.groupID + 1 >= std::max<int>(h.groupSize, 1)) break;
    }
    state.base = Get<uint32_t>(joined, 0);
    const uint32_t l1 = Get<uint32_t>(joined, 4);
    state.part1.assign(joined.begin() + 8, joined.begin() + 8 + l1);
    const uint32_t l2 = Get<uint32_t>(joined, 8 + l1);
    state.part2.assign(joined.begin() + 12 + l1, joined.begin() + 12 + l1 + l2);
    return state;
  }
  // Sends fragments `first` to `first + count - 1` of a group of `size` from `socket`, each
  // the kind and `bytes` zero bytes.
  void Fragments(int socket, uint32_t sequence, int32_t kind, int first, int count, int size,
                 int bytes) {
    m_peer.WriteLine("frag " + std::to_string(socket) + " " + std::to_string(sequence) + " " +
                     std::to_string(kind) + " " + std::to_string(first) + " " +
                     std::to_string(count) + " " + std::to_string(size) + " " +
                     std::to_string(bytes));
    EXPECT_TRUE(Await("sent"));
  }
  void Drop(int socket) { m_received[socket].clear(); }
  // Takes in everything the sockets hold now: the server's sends of a tick are on the sockets
  // when the tick returns, so what is kept afterwards is all of it, however far the peer lags.
  void Flush() {
    m_peer.WriteLine("flush");
    EXPECT_TRUE(Await("flushed", 60000)) << "the peer did not report its datagrams";
  }
  std::optional<std::string> Await(const std::string& prefix, int ms = 5000) {
    const auto end =
        std::chrono::steady_clock::now() + OvTest::Scaled(std::chrono::milliseconds(ms));
    while (std::chrono::steady_clock::now() < end) {
      std::optional<std::string> line = m_peer.ReadLine(200);
      if (!line) continue;
      if (line->rfind(prefix, 0) == 0) return line;
      Keep(*line);
    }
    return std::nullopt;
  }

 private:
  bool ReadOne(int ms) {
    std::optional<std::string> line = m_peer.ReadLine(ms);
    if (!line) return false;
    Keep(*line);
    return true;
  }
  void Keep(const std::string& line) {
    std::istringstream words(line);
    std::string word, hex;
    int socket = -1;
    words >> word >> socket >> hex;
    if (word == "recv") m_received[socket].push_back(Unhex(hex));
  }
  OvTest::PythonPeer m_peer;
  std::vector<uint16_t> m_ports;
  std::map<int, std::deque<std::vector<uint8_t>>> m_received;
};

std::vector<uint8_t> Block(const StateSync::WorldState& state) {
  const QF::FileHandle& block = state.GetFixedBlock();
  return std::vector<uint8_t>(block.GetPointerConst(), block.GetPointerConst() + block.GetSize());
}

std::vector<uint8_t> Image(const StateSync::WorldState& state) {
  QF::FileHandle image = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  state.WriteSections(image);
  return std::vector<uint8_t>(image.GetPointerConst(), image.GetPointerConst() + image.GetSize());
}

std::vector<uint8_t> DeltaDecoded(const std::vector<uint8_t>& base,
                                  const std::vector<uint8_t>& delta) {
  std::vector<uint8_t> out;
  EXPECT_EQ(BinaryDeltaDecode(base.data(), base.size(), delta.data(), delta.size(), out), 0);
  return out;
}

// An update run: kind 201 with a matrix.
std::vector<uint8_t> ProjectTransformUpdate(const glm::mat4& m) {
  std::vector<uint8_t> body;
  Put(body, int32_t(201));
  body.insert(body.end(), reinterpret_cast<const uint8_t*>(&m[0][0]),
              reinterpret_cast<const uint8_t*>(&m[0][0]) + 64);
  return body;
}

std::vector<uint8_t> HeadUpdate(int32_t slot, const glm::mat4& m) {
  std::vector<uint8_t> body;
  Put(body, int32_t(204));
  Put(body, slot);
  body.insert(body.end(), reinterpret_cast<const uint8_t*>(&m[0][0]),
              reinterpret_cast<const uint8_t*>(&m[0][0]) + 64);
  return body;
}

glm::mat4 Matrix(const StateSync::WorldState& state, uint32_t offset) {
  const auto e = state.GetField<std::array<float, 16>>(offset);
  glm::mat4 m;
  std::memcpy(&m[0][0], e.data(), 64);
  return m;
}

class MultiplayerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.SetTimeSource([this] { return now.load(); });
    server.SetManualTicks(true);
    ASSERT_TRUE(OvTest::RunServerOnFreePorts(server, "room"));
  }
  // One tick after a short pause: a datagram just sent may still be on its way through the
  // manager's receive worker.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      server.Update(0.02);
    }
  }
  // Ticks until `done` holds: what a test sent reaches the state within a tick or two on a
  // quiet machine, and within seconds on a busy one. False after the wait's deadline.
  bool TickUntil(const std::function<bool()>& done) {
    return OvTest::WaitUntil(
        done, OvTest::kWaitBound, [this] { Tick(); }, std::chrono::milliseconds(0));
  }
  // The TCP greeting of the client on `socket` as hex: the length 16 and the token from the
  // answer to a ping. REQUIRES: `clients` reports pings (type 100).
  std::string Greeting(Clients& clients, int socket) {
    clients.Drop(socket);
    clients.Send(socket, OvTest::Datagram(100, 90));
    std::optional<std::vector<uint8_t>> reply;
    EXPECT_TRUE(TickUntil([&] { return bool(reply = clients.Next(socket, 10)); }));
    if (!reply || reply->size() < 42) return "";
    std::vector<uint8_t> greeting;
    Put(greeting, uint64_t(16));
    greeting.insert(greeting.end(), reply->begin() + 34, reply->begin() + 42);
    return OvTest::ToHex(greeting.data(), greeting.size());
  }
  // The user of `slot` says something: its voice record gets a new time, as an update of
  // its audio would give it.
  void Speak(int slot) {
    uint8_t record[StateSync::WorldState::kVoiceSlotSize] = {};
    const double time = double(++spoken);
    std::memcpy(record + 2712, &time, sizeof time);
    server.GetWorldState().SetVoiceSlot(uint32_t(slot), record);
  }
  // Admits `count` sockets (each pings once).
  void Admit(Clients& clients, int first, int count) {
    const size_t before = server.GetClientInfo().size();
    for (int i = first; i < first + count; ++i) clients.Send(i, OvTest::Datagram(100, 1));
    ASSERT_TRUE(TickUntil([&] { return server.GetClientInfo().size() >= before + count; }));
  }

  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  std::atomic<int64_t> now{1000};
  int spoken = 0;
  MultiplayerServer server;
};

// Fragment `index` of three of a project name (kind 500) in group `sequence`, as a datagram.
std::vector<uint8_t> NameFragment(const std::string& name, uint32_t sequence, uint16_t index) {
  std::vector<uint8_t> payload;
  Put(payload, int32_t(name.size()));
  payload.insert(payload.end(), name.begin(), name.end());
  std::vector<uint8_t> body;
  Put(body, int32_t(500));
  const size_t piece = (payload.size() + 2) / 3;
  const size_t from = std::min(payload.size(), index * piece);
  const size_t to = std::min(payload.size(), from + piece);
  body.insert(body.end(), payload.begin() + long(from), payload.begin() + long(to));
  return OvTest::Datagram(104, sequence, 0, 0, index, 3, body);
}

TEST_F(MultiplayerServerTest, DiscoveryAdmissionPingsAndLoss) {
  server.SetAccessCode("abc123");
  Clients clients(server.GetUDPPort(), "100,102");
  ASSERT_TRUE(clients.Ready());
  clients.Open(33);

  // Discovery answers name, access code and processor hash, and admits nobody.
  clients.Send(0, OvTest::Datagram(101, 0));
  std::optional<std::vector<uint8_t>> reply;
  ASSERT_TRUE(TickUntil([&] { return bool(reply = clients.Next(0, 10)); }));
  ASSERT_TRUE(reply);
  EXPECT_EQ(HeaderOf(*reply).type, 102);
  std::vector<std::string> texts;
  for (size_t at = 34; at + 4 <= reply->size();) {
    const uint32_t n = Get<uint32_t>(*reply, at);
    texts.emplace_back(reply->begin() + long(at) + 4, reply->begin() + long(at + 4 + n));
    at += 4 + n;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"room", "abc123",
                                             StateProcessorRegister::GetProcessorHash()}));
  EXPECT_TRUE(server.GetClientInfo().empty());

  // The first ping admits slot 1 and is answered with the header and the client's TCP token.
  clients.Send(0, OvTest::Datagram(100, 7));
  ASSERT_TRUE(TickUntil([&] { return server.GetClientInfo().size() == 1; }));
  const std::string port = std::to_string(clients.Port(0));
  EXPECT_TRUE(log.Contains("I: S: Connected client: IP: 127.0.0.1 Port: " + port + " Slot: 1\n"))
      << log.Text();
  EXPECT_TRUE(log.Contains("I: Bit field: 2\n"));
  EXPECT_FALSE(log.Contains("GL: ")) << "the server draws nothing";
  reply = clients.Next(0);
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->size(), 42u);
  EXPECT_NE(Get<uint64_t>(*reply, 34), 0u);
  EXPECT_EQ(HeaderOf(*reply).type, 100);
  EXPECT_EQ(uint32_t(HeaderOf(*reply).ack), 7u);
  EXPECT_EQ(uint32_t(HeaderOf(*reply).clientSlots), 2u);

  // Loss from the acknowledgement bits of clients that heard 40 of our packets: 32, 16 and
  // none set. The first client, which acknowledged nothing yet, lost nothing.
  clients.Send(1, OvTest::Datagram(100, 1, 40, 0xFFFFFFFFu));
  clients.Send(2, OvTest::Datagram(100, 1, 40, 0x0000FFFFu));
  clients.Send(3, OvTest::Datagram(100, 1, 40, 0));
  ASSERT_TRUE(TickUntil([&] { return server.GetClientInfo().size() == 4; }));
  std::map<int, int> loss;
  for (const auto& info : server.GetClientInfo()) loss[info.port] = info.loss;
  EXPECT_EQ(loss[clients.Port(0)], 0);
  EXPECT_EQ(loss[clients.Port(1)], 0);
  EXPECT_EQ(loss[clients.Port(2)], 50);
  EXPECT_EQ(loss[clients.Port(3)], 100);

  // Each participant is named as it names itself in the session's state.
  std::vector<std::string> names(32);
  names[1] = "person a";
  names[3] = "person c";
  server.GetWorldState().WriteSection(MultiplayerServer::kUserNamesSection, names);
  std::map<int, std::string> named;
  ASSERT_TRUE(TickUntil([&] {
    for (const auto& info : server.GetClientInfo()) named[info.port] = info.name;
    return named[clients.Port(0)] == "person a";
  }));
  EXPECT_EQ(named[clients.Port(1)], "");
  EXPECT_EQ(named[clients.Port(2)], "person c");

  // 31 clients fill the slots; the 32nd is refused and gets no record.
  Admit(clients, 4, 27);
  ASSERT_EQ(server.GetClientInfo().size(), 31u);
  EXPECT_EQ(server.GetSlotMask(), 0xFFFFFFFEu);
  clients.Send(31, OvTest::Datagram(100, 1));
  TickUntil([&] { return log.Contains("all slots full"); });
  EXPECT_TRUE(log.Contains("W: S: Could not connect client, all slots full: IP: 127.0.0.1 Port: " +
                           std::to_string(clients.Port(31)) +
                           "\nFile:sources/multiplayer/multiplayerserver\nline:"))
      << log.Text();
  EXPECT_EQ(server.GetClientInfo().size(), 31u);
}

// The loss of a datagram's acknowledgements counts only packets that were sent: those
// numbered from 0 up to `ack`, at most the 32 before it.
TEST(MultiplayerServerLoss, CountsOnlyThePacketsThatCouldHaveArrived) {
  struct Case {
    uint32_t ack, bits, loss;
  } cases[] = {
      {40, 0xFFFFFFFFu, 0},
      {40, 0x0000FFFFu, 50},
      {40, 0, 100},
      {32, 0xFFFFFFFFu, 0},
      {0, 0, 0},
      {1, 0, 100},
      {1, 1, 0},
      {5, 0x1Fu, 0},
      {5, 0x0Fu, 20},
      {5, 0xFFFFFFE0u, 100},
      {4, 0x7u, 25},
      {0xFFFFFFFFu, 0x1u, 97},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MultiplayerServer::LossPercent(c.ack, c.bits), c.loss)
        << "ack " << c.ack << " bits " << std::hex << c.bits;
}

TEST_F(MultiplayerServerTest, SilenceSpinResetsAndOneShotSections) {
  Clients clients(server.GetUDPPort(), "0");
  ASSERT_TRUE(clients.Ready());
  clients.Open(2);
  Admit(clients, 0, 2);
  StateSync::WorldState& state = server.GetWorldState();

  // Silent for 2 s: inactive but still there.
  now = 1002;
  clients.Send(0, OvTest::Datagram(100, 2));
  TickUntil([&] {
    return state.GetField<uint8_t>(Offset::InactiveUsers + 1) == 0 &&
           state.GetField<uint8_t>(Offset::InactiveUsers + 2) == 1;
  });
  EXPECT_EQ(state.GetField<uint8_t>(Offset::InactiveUsers + 1), 0);
  EXPECT_EQ(state.GetField<uint8_t>(Offset::InactiveUsers + 2), 1);
  EXPECT_EQ(server.GetClientInfo().size(), 2u);

  // Slot 2 holds the narration menu and leaves after 11 s: the menu is free the tick after.
  state.SetField(Offset::NarrationMenuState, uint16_t(0x0205));
  now = 1011;
  clients.Send(0, OvTest::Datagram(100, 3));
  TickUntil([&] { return server.GetSlotMask() == 2u; });
  EXPECT_TRUE(log.Contains("I: S: Lost connection with client: IP: 127.0.0.1 Port: " +
                           std::to_string(clients.Port(1)) + " Slot: 2\n"))
      << log.Text();
  EXPECT_EQ(server.GetSlotMask(), 2u);
  Tick();
  EXPECT_EQ(state.GetField<uint16_t>(Offset::NarrationMenuState), 0);

  // Spin: -0.01 rad a tick about z through the project's own origin.
  const glm::mat4 placed = glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3));
  std::array<float, 16> elements;
  std::memcpy(elements.data(), &placed[0][0], 64);
  state.SetField(Offset::ProjectTransformation, elements);
  state.SetField(Offset::SpinData, uint8_t(1));
  Tick();
  const glm::mat4 turned = Matrix(state, Offset::ProjectTransformation);
  const glm::mat4 expected = placed * glm::rotate(glm::mat4(1.0f), -0.01f, glm::vec3(0, 0, 1));
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(turned[c][r], expected[c][r], 1e-6) << c << r;
  state.SetField(Offset::SpinData, uint8_t(0));

  // Strokes, mask strokes and drawing points live for one tick.
  StateSync::WorldState defaults;
  defaults.Initialize();
  state.WriteSection(13, std::vector<WhiteboardStroke>(3));
  state.WriteSection(17, std::vector<MaskStroke>(2));
  state.WriteSection(27, std::vector<DrawingManager::DrawingNode>(5));
  Tick();
  for (int section : {13, 17, 27})
    EXPECT_EQ(state.GetSectionBytes(section), defaults.GetSectionBytes(section)) << section;

  // The last client leaving clears the project, shaders, palettes and the image.
  for (int section = 0; section <= 3; ++section) state.WriteSection(section, std::string("x"));
  state.SetField(Offset::ShaderVariant, int32_t(4));
  state.SetField(Offset::AttachedColorPalette, int32_t(2));
  state.SetField(Offset::ColorMatrix, std::array<int32_t, 4>{1, 2, 3, 4});
  state.SetSupplementalImage("slide.png", QF::FileHandle());
  now = 1030;
  Tick();
  EXPECT_EQ(server.GetSlotMask(), 0u);
  for (int section = 0; section <= 3; ++section) {
    std::string value = "unread";
    state.ReadSection(section, value);
    EXPECT_EQ(value, "") << section;
  }
  EXPECT_EQ(state.GetField<int32_t>(Offset::ShaderVariant), -1);
  EXPECT_EQ(state.GetField<int32_t>(Offset::AttachedColorPalette), -1);
  EXPECT_EQ((state.GetField<std::array<int32_t, 4>>(Offset::ColorMatrix)),
            (std::array<int32_t, 4>{-1, -1, -1, -1}));
  EXPECT_EQ(state.GetSupplementalImageName(), "");
}

TEST_F(MultiplayerServerTest, RunTwiceAndStopRunKeepTheTable) {
  Clients clients(server.GetUDPPort(), "0");
  ASSERT_TRUE(clients.Ready());
  clients.Open(1);
  Admit(clients, 0, 1);
  // (The admission took a tick or more: a busy machine may keep the ping from the first.)
  const uint32_t admitted = server.GetStateId();
  Tick(3);
  const uint16_t port = server.GetUDPPort();
  EXPECT_TRUE(server.Run("other"));
  EXPECT_EQ(server.GetUDPPort(), port);
  EXPECT_EQ(server.GetServerName(), "room");
  EXPECT_EQ(server.GetStateId(), admitted + 3);
  server.Stop();
  EXPECT_FALSE(server.IsRunning());
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(server, "again"));
  EXPECT_EQ(server.GetStateId(), 0u);
  EXPECT_EQ(server.GetClientInfo().size(), 1u);
  EXPECT_EQ(server.GetServerName(), "again");
}

TEST_F(MultiplayerServerTest, StatesAreDeltasAgainstAcknowledgedStatesOrWhole) {
  Clients clients(server.GetUDPPort(), "103");
  ASSERT_TRUE(clients.Ready());
  clients.Open(1);
  Admit(clients, 0, 1);
  // The state of the tick that admitted the client (a busy machine may have kept its ping
  // from the first tick).
  const uint32_t admitted = server.GetStateId() - 1;

  // Nothing acknowledged: base 0, whole block and section image.
  std::optional<ReceivedState> first = clients.NextState(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->slot, 1);
  EXPECT_EQ(first->id, admitted);
  EXPECT_EQ(first->base, 0u);
  EXPECT_EQ(first->part1, Block(server.GetWorldState()));
  EXPECT_EQ(first->part1.size(), StateSync::WorldState::kRecordSize);
  EXPECT_EQ(first->part2, Image(server.GetWorldState()));
  // A whole state spans datagrams: numbered in order, consecutive sequences, all full but
  // the last.
  ASSERT_GT(first->datagrams.size(), 2u);
  for (size_t i = 0; i < first->datagrams.size(); ++i) {
    const UDPPacketHeader h = HeaderOf(first->datagrams[i]);
    EXPECT_EQ(uint16_t(h.groupID), i);
    EXPECT_EQ(uint16_t(h.groupSize), first->datagrams.size());
    EXPECT_EQ(uint32_t(h.sequence), uint32_t(HeaderOf(first->datagrams[0]).sequence) + i);
    EXPECT_EQ(std::string(first->datagrams[i].begin(), first->datagrams[i].begin() + 4), "ov01");
    if (i + 1 < first->datagrams.size()) {
      EXPECT_EQ(first->datagrams[i].size(), 1400u);
    }
  }

  // Tick 1 (whole again), then acknowledge it: tick 2 is a delta against it.
  Tick();
  std::optional<ReceivedState> one = clients.NextState(0);
  ASSERT_TRUE(one);
  ASSERT_EQ(one->id, admitted + 1);
  ASSERT_EQ(one->base, 0u);
  // Acknowledging the first datagram of a group does not count; its last does.
  clients.Send(0, OvTest::Datagram(104, 2, HeaderOf(one->datagrams.front()).sequence));
  Tick();
  std::optional<ReceivedState> two = clients.NextState(0);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->base, 0u);
  clients.Send(0, OvTest::Datagram(104, 3, HeaderOf(one->datagrams.back()).sequence));
  // A client that speaks every frame, as a live one does, gets a state every tick.
  uint32_t sequence = 4;
  std::optional<ReceivedState> state;
  auto speakAndTick = [&] {
    clients.Send(0, OvTest::Datagram(100, ++sequence));
    Tick();
    state = clients.NextState(0);
  };
  // The acknowledgement counts from the tick that read it (the next, or on a busy machine a
  // later one): from then on the states are deltas against tick 1.
  ASSERT_TRUE(OvTest::WaitUntil([&] {
    speakAndTick();
    return state && state->base == one->id;
  }));
  for (uint32_t previous = state->id - 1;; previous = state->id, speakAndTick()) {
    ASSERT_TRUE(state);
    ASSERT_EQ(state->id, previous + 1);
    const uint32_t age = state->id - one->id;
    if (age <= 31) {
      // Up to 31 ticks old the acknowledged state is the base.
      ASSERT_EQ(state->base, one->id) << age;
      EXPECT_EQ(DeltaDecoded(one->part1, state->part1), Block(server.GetWorldState()));
      EXPECT_EQ(DeltaDecoded(one->part2, state->part2), Image(server.GetWorldState()));
    } else {
      EXPECT_EQ(state->base, 0u);
      break;
    }
  }
}

TEST_F(MultiplayerServerTest, SectionGrowthBeyond5000BytesSendsWholeCopies) {
  Clients clients(server.GetUDPPort(), "103");
  ASSERT_TRUE(clients.Ready());
  clients.Open(1);
  Admit(clients, 0, 1);
  std::optional<ReceivedState> state = clients.NextState(0);
  uint32_t sequence = 2;
  // Acknowledges the last state and returns the next.
  auto acknowledgeAndTick = [&] {
    clients.Send(0, OvTest::Datagram(104, sequence++, HeaderOf(state->datagrams.back()).sequence));
    Tick();
    state = clients.NextState(0);
  };
  Tick();
  state = clients.NextState(0);
  ASSERT_TRUE(state);
  for (size_t growth : {5000u, 5001u}) {
    // Without the stale bytes the shrink leaves, which a growth would take first.
    server.GetWorldState().WriteSection(0, std::string());
    server.GetWorldState().DropStaleBytes();
    acknowledgeAndTick();
    ASSERT_TRUE(state);
    const uint32_t base = state->id;
    server.GetWorldState().WriteSection(0, std::string(growth, 'g'));
    acknowledgeAndTick();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->base, growth == 5000u ? base : 0u) << growth;
  }
  // A 3-datagram delta: numbered 0, 1, 2 with consecutive sequences.
  server.GetWorldState().WriteSection(0, std::string());
  server.GetWorldState().DropStaleBytes();
  acknowledgeAndTick();
  std::string noise(3000, ' ');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919u) >> 3);
  server.GetWorldState().WriteSection(0, noise);
  acknowledgeAndTick();
  ASSERT_TRUE(state);
  EXPECT_NE(state->base, 0u);
  ASSERT_EQ(state->datagrams.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(uint16_t(HeaderOf(state->datagrams[i]).groupID), i);
    EXPECT_EQ(uint16_t(HeaderOf(state->datagrams[i]).groupSize), 3);
    EXPECT_EQ(uint32_t(HeaderOf(state->datagrams[i]).sequence),
              uint32_t(HeaderOf(state->datagrams[0]).sequence) + i);
  }
}

TEST_F(MultiplayerServerTest, EveryClientGetsEveryUsersVoiceUnderOneSequence) {
  Clients clients(server.GetUDPPort(), "103,104");
  ASSERT_TRUE(clients.Ready());
  clients.Open(2);
  // Both users speak: their voices go with every state for the inactive time.
  Speak(1);
  Speak(2);
  Admit(clients, 0, 2);
  for (int socket = 0; socket < 2; ++socket) {
    SCOPED_TRACE(socket);
    std::map<int32_t, std::vector<size_t>> sizes;
    uint32_t voiceSequence = 0;
    for (int n = 0; n < 64; ++n) {
      std::optional<std::vector<uint8_t>> d = clients.Next(socket);
      ASSERT_TRUE(d);
      const UDPPacketHeader h = HeaderOf(*d);
      if (h.type != 104) continue;
      EXPECT_EQ(Get<int32_t>(*d, 34), 400);
      if (h.groupID == 0) voiceSequence = h.sequence;
      EXPECT_EQ(uint32_t(h.sequence), voiceSequence);
      EXPECT_EQ(uint16_t(h.groupSize), 3);
      const size_t samples = d->size() - (h.groupID == 0 ? 54 : 42);
      sizes[Get<int32_t>(*d, 38)].push_back(samples);
      if (std::all_of(sizes.begin(), sizes.end(),
                      [](const auto& s) { return s.second.size() == 3; }) &&
          sizes.size() == 3)
        break;
    }
    ASSERT_EQ(sizes.size(), 3u);
    for (const auto& [slot, pieces] : sizes)
      EXPECT_EQ(pieces, (std::vector<size_t>{1346, 1358, 4})) << slot;
  }
}

TEST_F(MultiplayerServerTest, UpdatesWholeFragmentedDamagedAndForeign) {
  Clients clients(server.GetUDPPort(), "0");
  ASSERT_TRUE(clients.Ready());
  clients.Open(3);
  Admit(clients, 0, 2);
  StateSync::WorldState& state = server.GetWorldState();
  const glm::mat4 a = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0));
  const glm::mat4 b = glm::translate(glm::mat4(1.0f), glm::vec3(0, 2, 0));

  // A run of updates applies in order.
  std::vector<uint8_t> run = ProjectTransformUpdate(b);
  const std::vector<uint8_t> head = HeadUpdate(1, a);
  run.insert(run.end(), head.begin(), head.end());
  clients.Send(0, OvTest::Datagram(104, 2, 0, 0, 0, 1, run));
  TickUntil([&] { return Matrix(state, Offset::HeadTransform + 64) == a; });
  EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), b);
  EXPECT_EQ(Matrix(state, Offset::HeadTransform + 64), a);

  // Damaged input is dropped and kills nothing: a 12-byte datagram, a cut header, an
  // unknown kind mid-run (what came before it applies), a claim of 10^6 fragments, and
  // damage from a socket that is no client.
  clients.Send(0, {'o', 'v', '0', '1', 1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<uint8_t> cut = OvTest::Datagram(104, 3);
  cut.resize(20);
  clients.Send(0, cut);
  std::vector<uint8_t> unknown = ProjectTransformUpdate(a);
  Put(unknown, int32_t(999));
  const std::vector<uint8_t> after = ProjectTransformUpdate(b);
  unknown.insert(unknown.end(), after.begin(), after.end());
  clients.Send(0, OvTest::Datagram(104, 4, 0, 0, 0, 1, unknown));
  std::vector<uint8_t> claim;
  Put(claim, int32_t(201));
  claim.resize(100);
  clients.Send(0, OvTest::Datagram(104, 5, 0, 0, 0, 60000, claim));
  clients.Send(2, {'o', 'v', '0', '1', 9, 9});
  TickUntil([&] { return Matrix(state, Offset::ProjectTransformation) == a; });
  EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), a);
  EXPECT_EQ(server.GetClientInfo().size(), 2u);
  EXPECT_TRUE(server.IsRunning());
  clients.Send(0, OvTest::Datagram(104, 6, 0, 0, 0, 1, ProjectTransformUpdate(b)));
  TickUntil([&] { return Matrix(state, Offset::ProjectTransformation) == b; });
  EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), b);

  // A per-user update for another client's slot has no effect; slot 0 (a narration
  // forwarded) and the own slot do.
  const glm::mat4 c = glm::scale(glm::mat4(1.0f), glm::vec3(3.0f));
  clients.Send(0, OvTest::Datagram(104, 7, 0, 0, 0, 1, HeadUpdate(2, c)));
  clients.Send(1, OvTest::Datagram(104, 2, 0, 0, 0, 1, HeadUpdate(0, c)));
  TickUntil([&] { return Matrix(state, Offset::HeadTransform) == c; });
  EXPECT_EQ(Matrix(state, Offset::HeadTransform + 2 * 64), glm::mat4(0.0f));
  EXPECT_EQ(Matrix(state, Offset::HeadTransform), c);

  // While slot 2 holds the narration menu, slot 1's global updates have no effect and its
  // per-user ones apply.
  state.SetField(Offset::NarrationMenuState, uint16_t(0x0201));
  run = ProjectTransformUpdate(a);
  const std::vector<uint8_t> own = HeadUpdate(1, c);
  run.insert(run.end(), own.begin(), own.end());
  clients.Send(0, OvTest::Datagram(104, 8, 0, 0, 0, 1, run));
  clients.Send(1, OvTest::Datagram(104, 3, 0, 0, 0, 1, HeadUpdate(2, a)));
  TickUntil([&] {
    return Matrix(state, Offset::HeadTransform + 64) == c &&
           Matrix(state, Offset::HeadTransform + 2 * 64) == a;
  });
  EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), b);
  EXPECT_EQ(Matrix(state, Offset::HeadTransform + 64), c);
  EXPECT_EQ(Matrix(state, Offset::HeadTransform + 2 * 64), a);
  state.SetField(Offset::NarrationMenuState, uint16_t(0));

  // Fragments 2, 0, 1 of one group apply once complete, joined in index order; a newer
  // group drops an incomplete older one. The payload is a project name (kind 500) of 3,000
  // bytes; the older group carries another name.
  const auto fragment = NameFragment;
  std::string fresh(3000, 'n'), old(3000, 'o');
  for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = char('a' + i % 26);
  clients.Send(0, fragment(old, 20, 0));
  clients.Send(0, fragment(old, 20, 1));
  clients.Send(0, fragment(fresh, 21, 2));
  clients.Send(0, fragment(fresh, 21, 0));
  Tick();
  std::string opened;
  state.ReadSection(0, opened);
  EXPECT_EQ(opened, "");
  clients.Send(0, fragment(fresh, 21, 1));
  TickUntil([&] {
    state.ReadSection(0, opened);
    return opened == fresh;
  });
  state.ReadSection(0, opened);
  EXPECT_EQ(opened, fresh);
  // The older group's last piece finds nothing left to complete.
  clients.Send(0, fragment(old, 20, 2));
  Tick();
  state.ReadSection(0, opened);
  EXPECT_EQ(opened, fresh);
}

TEST_F(MultiplayerServerTest, TcpMessagesAndTheSlotsAcceptedAddress) {
  Clients clients(server.GetUDPPort(), "100");
  ASSERT_TRUE(clients.Ready());
  clients.Open(2);
  Admit(clients, 0, 2);
  const std::string greeting = Greeting(clients, 1);
  ASSERT_EQ(greeting.size(), 32u);
  StateSync::WorldState& state = server.GetWorldState();
  // Two messages: a project transform and a user name, cut so that one chunk holds the
  // first's end and the second's start.
  std::vector<uint8_t> stream;
  auto message = [&stream](const std::vector<uint8_t>& update) {
    Put(stream, uint64_t(8 + update.size()));
    stream.insert(stream.end(), update.begin(), update.end());
  };
  const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(5, 6, 7));
  message(ProjectTransformUpdate(m));
  std::vector<uint8_t> name;
  Put(name, int32_t(510));
  Put(name, int32_t(2));
  Put(name, int32_t(3));
  name.insert(name.end(), {'b', 'e', 'a'});
  message(name);
  const size_t cut = 80;  // inside the second message
  const std::vector<uint8_t> one(stream.begin(), stream.begin() + cut);
  const std::vector<uint8_t> two(stream.begin() + cut, stream.end());
  // From another address on slot 2's port: closed, nothing applied.
  const glm::mat4 before = Matrix(state, Offset::ProjectTransformation);
  EXPECT_EQ(
      clients.Tcp("127.0.0.2", server.GetTCPPort(2), {OvTest::ToHex(stream.data(), stream.size())}),
      "tcp closed");
  Tick();
  EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), before);
  // A free slot's port takes nobody.
  EXPECT_EQ(
      clients.Tcp("127.0.0.1", server.GetTCPPort(5), {OvTest::ToHex(stream.data(), stream.size())}),
      "tcp closed");

  EXPECT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(2),
                        {greeting, OvTest::ToHex(one.data(), one.size())}),
            "tcp open 0");
  TickUntil([&] { return Matrix(state, Offset::ProjectTransformation) == m; });
  EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), m);
  std::vector<std::string> names;
  state.ReadSection(11, names);
  EXPECT_EQ(names.at(2), "");
  // The rest arrives on a new connection of the same client (it replaces the old one).
  EXPECT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(2),
                        {greeting, OvTest::ToHex(two.data(), two.size())}),
            "tcp open 1");
  TickUntil([&] {
    state.ReadSection(11, names);
    return names.size() > 2 && names[2] == "bea";
  });
  state.ReadSection(11, names);
  EXPECT_EQ(names.at(2), "bea");

  // A declared length below 12 drops the slot's partial message; later messages apply.
  std::vector<uint8_t> bad;
  Put(bad, uint64_t(5));
  bad.resize(16);
  stream.clear();
  message(ProjectTransformUpdate(glm::mat4(2.0f)));
  EXPECT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(2),
                        {greeting, OvTest::ToHex(bad.data(), bad.size())}),
            "tcp open 2");
  Tick();
  EXPECT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(2),
                        {greeting, OvTest::ToHex(stream.data(), stream.size())}),
            "tcp open 3");
  TickUntil([&] { return Matrix(state, Offset::ProjectTransformation) == glm::mat4(2.0f); });
  EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), glm::mat4(2.0f));
}

TEST_F(MultiplayerServerTest, TheSupplementalImageGoesToJoiningClientsAndOnRenames) {
  Clients clients(server.GetUDPPort(), "100");
  ASSERT_TRUE(clients.Ready());
  clients.Open(2);
  Admit(clients, 0, 1);
  ASSERT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(1), {Greeting(clients, 0)}), "tcp open 0");
  const std::vector<uint8_t> image(1000, 0x5A);
  auto show = [&](const std::string& name) {
    server.GetWorldState().SetSupplementalImage(
        name,
        QF::FileHandle::FileHandle_FromFile(new QF::MemoryFile(image.data(), image.size()), ""));
  };
  // A new name goes to everybody: total = 24 + name + size.
  show("s.png");
  Tick();
  EXPECT_EQ(clients.Await("tcpdata 0"), "tcpdata 0 1029");
  // A joining client gets it once; the connected one not again.
  Admit(clients, 1, 1);
  ASSERT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(2), {Greeting(clients, 1)}), "tcp open 1");
  Tick();
  EXPECT_EQ(clients.Await("tcpdata"), "tcpdata 1 1029");
  Tick(3);
  EXPECT_FALSE(clients.Await("tcpdata", 300));
  // A rename sends it to both.
  show("t.png");
  Tick();
  std::set<std::string> lines;
  for (int i = 0; i < 2; ++i) lines.insert(clients.Await("tcpdata").value_or(""));
  EXPECT_EQ(lines, (std::set<std::string>{"tcpdata 0 2058", "tcpdata 1 2058"}));
}

// A narration menu update: the holder's slot in the high byte.
std::vector<uint8_t> NarrationMenuUpdate(uint16_t value) {
  std::vector<uint8_t> body;
  Put(body, int32_t(231));
  Put(body, value);
  return body;
}

TEST_F(MultiplayerServerTest, AHolderOutsideTheSlotsOrOfAnEmptySlotHoldsNoNarrationMenu) {
  Clients clients(server.GetUDPPort(), "0");
  ASSERT_TRUE(clients.Ready());
  clients.Open(2);
  Admit(clients, 0, 2);
  StateSync::WorldState& state = server.GetWorldState();
  uint32_t sequence = 10;
  // Slot 1 names a holder; slot 2's global update must still apply, at once and after.
  struct Case {
    uint16_t holder;
    uint16_t stored;  // the menu state after the tick
  };
  const Case cases[] = {{33, 0}, {32, 0}, {153, 0}, {255, 0}, {5, 0}, {2, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(float(c.holder), 1, 0));
    clients.Send(0, OvTest::Datagram(104, ++sequence, 0, 0, 0, 1,
                                     NarrationMenuUpdate(uint16_t(c.holder * 256 + 3))));
    Tick();
    clients.Send(1, OvTest::Datagram(104, ++sequence, 0, 0, 0, 1, ProjectTransformUpdate(m)));
    TickUntil([&] { return Matrix(state, Offset::ProjectTransformation) == m; });
    EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), m);
    EXPECT_EQ(state.GetField<uint16_t>(Offset::NarrationMenuState) >> 8, c.stored);
  }
  // A user that takes the menu for itself holds it: the other's global updates wait.
  clients.Send(0, OvTest::Datagram(104, ++sequence, 0, 0, 0, 1, NarrationMenuUpdate(0x0103)));
  TickUntil([&] { return state.GetField<uint16_t>(Offset::NarrationMenuState) == 0x0103; });
  EXPECT_EQ(state.GetField<uint16_t>(Offset::NarrationMenuState), 0x0103);
  const glm::mat4 before = Matrix(state, Offset::ProjectTransformation);
  clients.Send(
      1, OvTest::Datagram(104, ++sequence, 0, 0, 0, 1, ProjectTransformUpdate(glm::mat4(7.0f))));
  Tick();
  EXPECT_EQ(Matrix(state, Offset::ProjectTransformation), before);
}

TEST_F(MultiplayerServerTest, AMalformedUpdateOfEveryKindLeavesTheSessionPlaying) {
  Clients clients(server.GetUDPPort(), "0");
  ASSERT_TRUE(clients.Ready());
  clients.Open(2);
  Admit(clients, 0, 2);
  StateSync::WorldState& state = server.GetWorldState();
  // Payloads that end early, that are all ones (the largest counts, slots and holders) or
  // all 0x80 bytes.
  const std::vector<std::vector<uint8_t>> payloads = {{},
                                                      {0xFF},
                                                      std::vector<uint8_t>(2, 0xFF),
                                                      std::vector<uint8_t>(6, 0xFF),
                                                      std::vector<uint8_t>(8, 0xFF),
                                                      std::vector<uint8_t>(80, 0xFF),
                                                      std::vector<uint8_t>(80, 0x80)};
  uint32_t sequence = 10;
  int kinds = 0;
  for (int32_t kind = 0; kind < StateProcessorRegister::kTypeLimit; ++kind) {
    if (!StateProcessorRegister::GetProcessor(kind)) continue;
    ++kinds;
    for (const std::vector<uint8_t>& payload : payloads) {
      std::vector<uint8_t> body;
      Put(body, kind);
      body.insert(body.end(), payload.begin(), payload.end());
      clients.Send(0, OvTest::Datagram(104, ++sequence, 0, 0, 0, 1, body));
    }
    Tick();
    // The other user's update applies right after (its head: the malformed ones may have
    // set the project spinning).
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(float(kind), 0, 0));
    clients.Send(1, OvTest::Datagram(104, ++sequence, 0, 0, 0, 1, HeadUpdate(2, m)));
    TickUntil([&] { return Matrix(state, Offset::HeadTransform + 2 * 64) == m; });
    ASSERT_EQ(Matrix(state, Offset::HeadTransform + 2 * 64), m) << "after kind " << kind;
  }
  EXPECT_EQ(kinds, int(StateProcessorRegister::GetProcessorCount()));
  EXPECT_EQ(server.GetClientInfo().size(), 2u);
}

TEST_F(MultiplayerServerTest, AUserSetsOnlyItsOwnMenusOpenBitAndTheMaskEndsWithTheSession) {
  Clients clients(server.GetUDPPort(), "0");
  ASSERT_TRUE(clients.Ready());
  clients.Open(2);
  Admit(clients, 0, 2);
  StateSync::WorldState& state = server.GetWorldState();
  auto menus = [](uint32_t mask) {
    std::vector<uint8_t> body;
    Put(body, int32_t(220));
    Put(body, mask);
    return body;
  };
  struct Step {
    int socket;  // slot socket + 1
    uint32_t sent;
    uint32_t mask;
  };
  const Step steps[] = {
      {0, 0xFFFFFFFFu, 0x2}, {1, 0, 0x2}, {1, 0x4, 0x6}, {0, 0x4, 0x4}, {0, 0x2, 0x6}};
  uint32_t sequence = 10;
  for (const Step& step : steps) {
    clients.Send(step.socket, OvTest::Datagram(104, ++sequence, 0, 0, 0, 1, menus(step.sent)));
    TickUntil([&] { return state.GetField<uint32_t>(Offset::AreMenusOpen) == step.mask; });
    EXPECT_EQ(state.GetField<uint32_t>(Offset::AreMenusOpen), step.mask) << step.sent;
  }
  // The user of slot 1 goes silent and is dropped: its bit goes with it.
  now += 6;
  for (int i = 0; i < 2; ++i) clients.Send(1, OvTest::Datagram(100, ++sequence));
  // Heard: slot 2 is active again while slot 1 stays silent.
  TickUntil([&] { return state.GetField<uint8_t>(Offset::InactiveUsers + 2) == 0; });
  now += 6;
  clients.Send(1, OvTest::Datagram(100, ++sequence));
  Tick();
  ASSERT_EQ(server.GetClientInfo().size(), 1u);
  EXPECT_EQ(state.GetField<uint32_t>(Offset::AreMenusOpen), 0x4u);
  // The last one leaves: nothing of the mask outlives the session.
  now += 11;
  Tick();
  ASSERT_EQ(server.GetClientInfo().size(), 0u);
  EXPECT_EQ(state.GetField<uint32_t>(Offset::AreMenusOpen), 0u);
}

TEST_F(MultiplayerServerTest, SupplementalImagesAreTakenFromEachUserAtABoundedRate) {
  Clients clients(server.GetUDPPort(), "0");
  ASSERT_TRUE(clients.Ready());
  clients.Open(2);
  Admit(clients, 0, 2);
  StateSync::WorldState& state = server.GetWorldState();
  auto images = [](const std::string& prefix, int count) {
    std::vector<uint8_t> body;
    for (int i = 0; i < count; ++i) {
      const std::string name = prefix + std::to_string(i);
      Put(body, int32_t(700));
      Put(body, int32_t(name.size()));
      body.insert(body.end(), name.begin(), name.end());
      Put(body, uint64_t(4));
      Put(body, uint32_t(0x01020304));
    }
    return body;
  };
  // Each image counts a mebibyte at least: a burst of 64, then the rest are dropped.
  const int burst =
      int(MultiplayerServer::kImageBurstBytes / MultiplayerServer::kImageMinimumBytes);
  clients.Send(0, OvTest::Datagram(104, 11, 0, 0, 0, 1, images("a", burst + 6)));
  TickUntil([&] { return log.Contains("faster than the session takes them"); });
  EXPECT_EQ(state.GetSupplementalImageName(), "a" + std::to_string(burst - 1));
  EXPECT_TRUE(log.Contains("faster than the session takes them")) << log.Text();
  // Another user's budget is its own.
  clients.Send(1, OvTest::Datagram(104, 11, 0, 0, 0, 1, images("b", 1)));
  TickUntil([&] { return state.GetSupplementalImageName() == "b0"; });
  EXPECT_EQ(state.GetSupplementalImageName(), "b0");
}

TEST_F(MultiplayerServerTest, AnImagePastItsSendersRateOverTcpIsSkippedAsItArrives) {
  Clients clients(server.GetUDPPort(), "100");
  ASSERT_TRUE(clients.Ready());
  clients.Open(1);
  Admit(clients, 0, 1);
  ASSERT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(1), {Greeting(clients, 0)}), "tcp open 0");
  // The first image of 48 MiB is past the burst already: it is refused on its first bytes,
  // not once 48 MiB have been gathered.
  const uint64_t imageSize = 48ull << 20;
  const std::string name = "big.png";
  std::vector<uint8_t> head;
  Put(head, uint64_t(24 + name.size() + imageSize));
  Put(head, int32_t(700));
  Put(head, int32_t(name.size()));
  head.insert(head.end(), name.begin(), name.end());
  Put(head, imageSize);
  head.resize(head.size() + 1000, 0);
  clients.TcpSend(0, {OvTest::ToHex(head.data(), head.size())});
  ASSERT_TRUE(TickUntil([&] { return log.Contains("faster than the session takes them"); }))
      << log.Text();
  // The rest of it is skipped as it comes, and the stream stays in step: the message after it
  // applies.
  std::vector<uint8_t> stream;
  const std::vector<uint8_t> update = HeadUpdate(1, glm::mat4(5.0f));
  Put(stream, uint64_t(8 + update.size()));
  stream.insert(stream.end(), update.begin(), update.end());
  clients.TcpSend(
      0, {"z" + std::to_string(imageSize - 1000), OvTest::ToHex(stream.data(), stream.size())},
      [&] { Tick(10); });
  EXPECT_TRUE(TickUntil([&] {
    return Matrix(server.GetWorldState(), Offset::HeadTransform + 64) == glm::mat4(5.0f);
  }));
  EXPECT_EQ(server.GetWorldState().GetSupplementalImageName(), "");
  EXPECT_FALSE(log.Contains("too many TCP messages are waiting")) << log.Text();
}

TEST_F(MultiplayerServerTest, ACrowdOfSilentPeersCostsEachTickLittle) {
  Clients clients(server.GetUDPPort(), "103,104");
  ASSERT_TRUE(clients.Ready());
  clients.Open(12);
  Admit(clients, 0, 12);
  // Socket 0 plays on and talks; the other eleven never speak again. Past the inactive time:
  uint32_t sequence = 10;
  const auto quietUntil =
      std::chrono::steady_clock::now() +
      std::chrono::milliseconds(MultiplayerServer::kInactiveSeconds * 1000 + 1000);
  while (std::chrono::steady_clock::now() < quietUntil) {
    clients.Send(0, OvTest::Datagram(100, ++sequence));
    Speak(1);
    Tick();
  }
  // What the sockets got while everybody was still heard is dropped, all of it: a peer slow
  // to report would otherwise pass it off as what the next ticks sent.
  auto drain = [&] {
    clients.Flush();
    for (int socket = 0; socket < 12; ++socket) clients.Drop(socket);
  };
  drain();
  // Each of the next ticks sends the player its state and the voice of slot 0 and its own
  // only; the silent ones together get at most a few states a tick. They last one round of
  // the inactive ones' states at least, so that some silent one is due among them.
  int ticks = 0;
  const auto roundEnds = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(MultiplayerServer::kInactiveStateMs + 100);
  while (ticks < 10 || std::chrono::steady_clock::now() < roundEnds) {
    clients.Send(0, OvTest::Datagram(100, ++sequence));
    Speak(1);
    Tick();
    ++ticks;
  }
  clients.Flush();
  auto received = [&](int socket) {
    std::map<int, int> groups;  // datagram type 103: -1; a voice group: its slot
    while (std::optional<std::vector<uint8_t>> d = clients.Next(socket, 0)) {
      const UDPPacketHeader h = HeaderOf(*d);
      if (h.groupID == 0) ++groups[h.type == 103 ? -1 : Get<int32_t>(*d, 38)];
    }
    return groups;
  };
  const std::map<int, int> player = received(0);
  EXPECT_GE(player.count(-1) ? player.at(-1) : 0, ticks - 1);
  std::set<int> voices;
  for (const auto& [slot, n] : player)
    if (slot >= 0) voices.insert(slot);
  EXPECT_EQ(voices, (std::set<int>{0, 1}));
  int silentStates = 0;
  for (int socket = 1; socket < 12; ++socket) {
    const std::map<int, int> silent = received(socket);
    silentStates += silent.count(-1) ? silent.at(-1) : 0;
  }
  EXPECT_LE(silentStates, int(MultiplayerServer::kSilentStatesPerTick) * (ticks + 1));
  EXPECT_GT(silentStates, 0) << "silent clients still get a state now and then";
  // One that speaks again is a player again: its state every tick, its voice to the others.
  clients.Send(5, OvTest::Datagram(100, 1));
  Speak(6);
  TickUntil(
      [&] { return server.GetWorldState().GetField<uint8_t>(Offset::InactiveUsers + 6) == 0; });
  drain();
  for (int i = 0; i < 3; ++i) {
    clients.Send(0, OvTest::Datagram(100, ++sequence));
    clients.Send(5, OvTest::Datagram(100, sequence));
    Tick();
  }
  clients.Flush();
  const std::map<int, int> again = received(5);
  EXPECT_GE(again.count(-1) ? again.at(-1) : 0, 3);
  EXPECT_TRUE(received(0).count(6)) << "slot 6's voice goes to the player again";
}

TEST_F(MultiplayerServerTest, ANeighbourOnTheClientsAddressCannotWriteForItOrTakeItsStream) {
  Clients clients(server.GetUDPPort(), "100");
  ASSERT_TRUE(clients.Ready());
  clients.Open(1);
  Admit(clients, 0, 1);
  StateSync::WorldState& state = server.GetWorldState();
  const glm::mat4 forged = glm::mat4(42.0f);
  std::vector<uint8_t> stream;
  const std::vector<uint8_t> update = HeadUpdate(1, forged);
  Put(stream, uint64_t(8 + update.size()));
  stream.insert(stream.end(), update.begin(), update.end());
  const std::string message = OvTest::ToHex(stream.data(), stream.size());
  // The client connects with its greeting and keeps the stream.
  const std::string greeting = Greeting(clients, 0);
  ASSERT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(1), {greeting}), "tcp open 0");
  // Neighbours on the same address: one without a greeting, one with a guessed token, one with
  // a greeting of another length; each writes the user's head.
  std::vector<uint8_t> guessed;
  Put(guessed, uint64_t(16));
  Put(guessed, uint64_t(1));
  std::vector<uint8_t> longer = Unhex(greeting);
  longer[0] = 24;
  longer.resize(24);
  const std::vector<std::vector<std::string>> neighbours = {
      {message},
      {OvTest::ToHex(guessed.data(), guessed.size()), message},
      {OvTest::ToHex(longer.data(), longer.size()), message}};
  for (const auto& chunks : neighbours) {
    clients.Tcp("127.0.0.1", server.GetTCPPort(1), chunks);
    Tick(5);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Tick(5);
  EXPECT_NE(Matrix(state, Offset::HeadTransform + 64), forged);
  // The client's own stream is still the slot's: what the server sends reaches it.
  const std::vector<uint8_t> image(100, 1);
  server.GetWorldState().SetSupplementalImage(
      "n.png",
      QF::FileHandle::FileHandle_FromFile(new QF::MemoryFile(image.data(), image.size()), ""));
  Tick();
  EXPECT_EQ(clients.Await("tcpdata 0"), "tcpdata 0 129");
  EXPECT_TRUE(log.Contains("no greeting of its client")) << log.Text();
}

TEST_F(MultiplayerServerTest, MessagesBeingGatheredShareOneBudgetOfAllSlots) {
  Clients clients(server.GetUDPPort(), "100");
  ASSERT_TRUE(clients.Ready());
  clients.Open(3);
  Admit(clients, 0, 3);
  // Slots 1 and 2 start messages they never finish: 64 MiB and 40 MiB declared, together
  // past the budget; the second is dropped.
  auto start = [](uint64_t declared) {
    std::vector<uint8_t> bytes;
    Put(bytes, declared);
    bytes.resize(200, 0x11);
    return OvTest::ToHex(bytes.data(), bytes.size());
  };
  ASSERT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(1), {Greeting(clients, 0), start(64 << 20)}),
            "tcp open 0");
  Tick(3);
  EXPECT_FALSE(log.Contains("too many TCP messages are waiting"));
  ASSERT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(2), {Greeting(clients, 1), start(40 << 20)}),
            "tcp open 1");
  TickUntil([&] { return log.Contains("too many TCP messages are waiting"); });
  EXPECT_TRUE(log.Contains("too many TCP messages are waiting")) << log.Text();
  // A small message of slot 3 still fits and applies.
  std::vector<uint8_t> stream;
  const std::vector<uint8_t> update = HeadUpdate(3, glm::mat4(3.0f));
  Put(stream, uint64_t(8 + update.size()));
  stream.insert(stream.end(), update.begin(), update.end());
  ASSERT_EQ(clients.Tcp("127.0.0.1", server.GetTCPPort(3),
                        {Greeting(clients, 2), OvTest::ToHex(stream.data(), stream.size())}),
            "tcp open 2");
  TickUntil([&] {
    return Matrix(server.GetWorldState(), Offset::HeadTransform + 3 * 64) == glm::mat4(3.0f);
  });
  EXPECT_EQ(Matrix(server.GetWorldState(), Offset::HeadTransform + 3 * 64), glm::mat4(3.0f));
}

// Eight joined sockets hold incomplete groups of 5,000 fragments, filling all the room they
// are given and sending a new fragment of their group every tick so that it never goes idle;
// the honest participant's fragmented updates all arrive meanwhile, the fragments held stay
// within their budget, and a refusal names a client that holds the room. The hold lasts
// OV_FRAGMENT_HOLD_SECONDS (2 s unless set; 30 s for the long run by hand).
TEST_F(MultiplayerServerTest, HostileFragmentGroupsLeaveEveryOtherClientItsRoom) {
  double holdSeconds = 2.0;
  if (const char* hold = std::getenv("OV_FRAGMENT_HOLD_SECONDS")) holdSeconds = std::atof(hold);
  Clients clients(server.GetUDPPort(), "0");
  ASSERT_TRUE(clients.Ready());
  constexpr int kHostile = 8, kHonest = kHostile;
  constexpr int kGroup = 5000, kFull = 1362;  // fragments of 1,400 bytes
  clients.Open(kHostile + 1);
  Admit(clients, 0, kHostile + 1);
  const uint64_t rssBefore = Platform::GetProcessMemoryStatus().residentSize;
  // Each hostile socket sends 4,000 fragments of each of two groups (16 MiB held; together
  // far more than all the room there is), in bursts that the server's queue takes between
  // ticks.
  std::vector<int> next(kHostile, 0);
  uint64_t filled = 0;
  for (int burst = 0; burst < 16; ++burst) {
    for (int h = 0; h < kHostile; ++h) {
      for (int32_t kind : {500, 501}) clients.Fragments(h, 1000, kind, next[h], 250, kGroup, kFull);
      next[h] += 250;
    }
    Tick();
    filled = std::max(filled, server.GetFragmentBytes());
  }
  // Beyond their own reserves they held what is shared (refused fragments keep no group
  // alive: past the room, their groups go).
  EXPECT_GT(filled, 2 * kHostile * MultiplayerServer::kFragmentReserve)
      << "the hostile groups hold more than their own reserves";
  EXPECT_LE(filled, MultiplayerServer::kFragmentBytesInAll);
  uint64_t most = filled, sum = 0, samples = 0;

  // The honest participant's project names, 3,000 bytes in three fragments each, one after
  // another while the hostile ones keep their groups alive.
  const auto fragment = NameFragment;
  StateSync::WorldState& state = server.GetWorldState();
  int sent = 0, arrived = 0;
  const auto end =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(holdSeconds * 1000.0));
  while (std::chrono::steady_clock::now() < end) {
    const std::string name = "honest-" + std::to_string(sent) + std::string(2990, 'h');
    ++sent;
    for (uint16_t index = 0; index < 3; ++index)
      clients.Send(kHonest, fragment(name, uint32_t(100 + sent), index));
    if (TickUntil([&] {
          for (int h = 0; h < kHostile; ++h) {
            clients.Fragments(h, 1000, 500, next[h] % (kGroup - 8), 8, kGroup, kFull);
            next[h] += 8;
          }
          most = std::max(most, server.GetFragmentBytes());
          sum += server.GetFragmentBytes();
          ++samples;
          std::string opened;
          state.ReadSection(0, opened);
          return opened == name;
        }))
      ++arrived;
  }
  std::printf(
      "honest updates arrived: %d of %d in %.0f s; hostile fragments held %llu KiB "
      "at most while they filled, %llu KiB on average after, %llu KiB at most; resident "
      "memory %+lld "
      "KiB\n",
      arrived, sent, holdSeconds, static_cast<unsigned long long>(filled >> 10),
      static_cast<unsigned long long>(samples ? (sum / samples) >> 10 : 0),
      static_cast<unsigned long long>(most >> 10),
      static_cast<long long>(Platform::GetProcessMemoryStatus().residentSize) / 1024 -
          static_cast<long long>(rssBefore) / 1024);
  EXPECT_GT(sent, 0);
  EXPECT_EQ(arrived, sent) << log.Text().substr(0, 3000);
  EXPECT_LE(most, MultiplayerServer::kFragmentBytesInAll);
  EXPECT_TRUE(log.Contains("hold the room")) << "the hostile ones were refused, naming a holder";
  EXPECT_FALSE(log.Contains(
      "Dropped a fragment from 127.0.0.1:" + std::to_string(clients.Port(kHonest)) + ":"))
      << log.Text();
  // Groups that get no new fragment go after a few ticks; the room is everyone's again.
  Tick(int(MultiplayerServer::kFragmentIdleTicks) + 2);
  EXPECT_EQ(server.GetFragmentBytes(), 0u);
}

}  // namespace
