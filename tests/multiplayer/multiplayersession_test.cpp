// Whole sessions: the host's `orvanta serve` answering a python3 peer and serving two engine
// clients on loopback, and the server's status reports to a python3 HTTP fake.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/serversecretaryrelay.h"
#include "multiplayer/udppacketheader.h"
#include "online/backendaddress.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/istateprocessor.h"
#include "support/defaultsettings.h"
#include "support/hex.h"
#include "support/logcapture.h"
#include "support/peerprocess.h"
#include "support/pythonpeer.h"
#include "support/serverports.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "support/wait.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// How long a step may take before it counts as failed. Generous: CI runs as many tests as it
// has cores, and a host program starting on a loaded machine can take seconds.
constexpr auto kPatience = std::chrono::seconds(30);
constexpr int kPatienceMs = int(std::chrono::milliseconds(kPatience).count());

// argv[1]: the server's UDP port. Sends a Discover and prints the reply's three strings,
// then a Ping, and prints "pong" when it is answered. Then waits for stdin to close.
const char* kDiscoverer = R"(
import socket, struct, sys
port = int(sys.argv[1])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
s.settimeout(30)
print(s.getsockname()[1])
def header(seq, kind):
    return b'ov01' + struct.pack('<IIIBbQIHH', seq, 0, 0, kind, 0, 0, 0, 0, 1)
s.sendto(header(0, 101), ('127.0.0.1', port))
d, a = s.recvfrom(65536)
at, texts = 34, []
for _ in range(3):
    n = struct.unpack('<i', d[at:at + 4])[0]
    texts.append(d[at + 4:at + 4 + n].decode())
    at += 4 + n
print(d[16], *texts)
s.sendto(header(1, 100), ('127.0.0.1', port))
while True:
    d, a = s.recvfrom(65536)
    if d[16] == 100:
        print('pong')
        break
sys.stdin.readline()
)";

// argv[1]: the server's UDP port, argv[2]: a count. Opens that many sockets, pings the
// server from each, prints "ready", then reads and drops what arrives.
const char* kSink = R"(
import select, socket, struct, sys
port, n = int(sys.argv[1]), int(sys.argv[2])
socks = []
for i in range(n):
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    u.bind(('127.0.0.1', 0))
    u.sendto(b'ov01' + struct.pack('<IIIBbQIHH', 0, 0, 0, 100, 0, 0, 0, 0, 1), ('127.0.0.1', port))
    socks.append(u)
print('ready')
while True:
    ready, _, _ = select.select(socks + [sys.stdin], [], [], 30)
    for r in ready:
        if r is sys.stdin:
            if not sys.stdin.readline():
                sys.exit(0)
        else:
            r.recv(65536)
)";

// An HTTP server that prints "POST <path> <body as hex>" for every POST.
const char* kHttpFake = R"(
import http.server
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0)))
        self.send_response(200)
        self.end_headers()
        print('POST', self.path, body.hex(), flush=True)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)";

using OvTest::ServeOnFreePorts;
using OvTest::ServingHost;

TEST(HostServe, AnswersDiscoveryListsClientsAndEndsOnSigterm) {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  ServingHost serving = ServeOnFreePorts("test", dir.Path());
  OvTest::PeerProcess& host = *serving.process;
  const int port = serving.port;
  ASSERT_TRUE(serving.ready) << host.Output();
  // The room's access code, on the line after the server's name: what discovery answers.
  ASSERT_TRUE(host.WaitForOutput("Running server: test\nAccess code: ", kPatience));
  ASSERT_TRUE(OvTest::WaitUntil(
      [&] {
        return host.Output().find('\n', host.Output().find("Access code: ")) != std::string::npos;
      },
      kPatience));
  const std::string out = host.Output();
  const size_t at = out.find("Access code: ") + 13;
  const std::string code = out.substr(at, out.find('\n', at) - at);
  EXPECT_TRUE(ServerSecretaryRelay::IsValidAccessCode(code)) << out;
  OvTest::PythonPeer peer(kDiscoverer, {std::to_string(port)});
  ASSERT_TRUE(peer.Ready());
  EXPECT_EQ(peer.ReadLine(kPatienceMs),
            "102 test " + code + " " + StateProcessorRegister::GetProcessorHash());
  EXPECT_EQ(peer.ReadLine(kPatienceMs), "pong");
  // A peer that acknowledged nothing yet, of nothing it could have heard, lost nothing; it
  // gave itself no name.
  EXPECT_TRUE(host.WaitForOutput("127.0.0.1:" + peer.FirstLine() + " \t loss: 0% \t \n", kPatience))
      << host.Output();
  EXPECT_EQ(host.Output().find("GL: "), std::string::npos) << "the server draws nothing";
  host.Stop();
  EXPECT_TRUE(WIFEXITED(host.WaitStatus()));
  EXPECT_EQ(WEXITSTATUS(host.WaitStatus()), 0);
}

TEST(HostServe, APortInUseGivesOneLineAndExitOne) {
  OvTest::DefaultSettings settings;
  MultiplayerServer holder;
  holder.SetManualTicks(true);
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(holder, "holder"));
  ConfigManager::SaveConfig();
  OvTest::TempDir dir;
  OvTest::PeerProcess host({OV_HOST_PROGRAM, "serve"}, (dir / "out").string());
  for (int i = 0; i < 3000 && host.Running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(host.Running());
  EXPECT_EQ(WEXITSTATUS(host.WaitStatus()), 1);
  const std::string out = host.Output();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_NE(out.find("orvanta serve: "), std::string::npos) << out;
}

// The fixed block and section image of a state.
std::string Snapshot(const StateSync::WorldState& state) {
  const QF::FileHandle& block = state.GetFixedBlock();
  std::string bytes(reinterpret_cast<const char*>(block.GetPointerConst()), block.GetSize());
  QF::FileHandle image = QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileAppenable(), "");
  state.WriteSections(image);
  bytes.append(reinterpret_cast<const char*>(image.GetPointerConst()), image.GetSize());
  return bytes;
}

TEST(HostServe, TwoEnginesShareOneSession) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  OvTest::TempDir dir;
  ServingHost serving = ServeOnFreePorts("two", dir.Path());
  OvTest::PeerProcess& host = *serving.process;
  const int port = serving.port;
  ASSERT_TRUE(serving.ready) << host.Output();
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);

  StateSync::WorldState sharedA, sharedB;
  MultiplayerClient a(&sharedA), b(&sharedB);
  ServerInfo server;
  server.address = 0x7F000001;
  for (MultiplayerClient* client : {&a, &b}) {
    client->Init();
    client->Connect(server, "");
  }
  // Plays frames of 20 ms until `until` holds; counts them in `played`.
  int played = 0;
  auto frames = [&](const std::function<bool()>& until, bool withB = true) {
    played = 0;
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
      a.Update(0.02f);
      if (withB) b.Update(0.02f);
      ++played;
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(frames([&] { return a.GetUserId() > 0 && b.GetUserId() > 0; })) << log.Text();
  EXPECT_NE(a.GetUserId(), b.GetUserId());

  // A's changes through its setters reach B: a frame, a cut plane, a render option and a
  // section; both states end up alike.
  a.UpdateTimepointID(7);
  a.UpdateCutplanes({glm::vec4(1, 0, 0, 2)});
  a.UpdateShaderVariant(3);
  a.UpdateOpenedProject("shared project");
  ASSERT_TRUE(frames([&] {
    std::string opened;
    sharedB.ReadSection(0, opened);
    return sharedB.GetField<uint32_t>(Offset::TimepointID) == 7 &&
           sharedB.GetField<int32_t>(Offset::ShaderVariant) == 3 &&
           sharedB.GetField<float>(Offset::Cutplanes + 12) == 2.0f && opened == "shared project" &&
           Snapshot(sharedA) == Snapshot(sharedB);
  })) << log.Text();
  // Within about two seconds of frames; counted in frames, so that a loaded machine's slow
  // frames do not count against the session.
  EXPECT_LT(played, 100);

  // A's supplemental image reaches B over both TCP streams, each greeted with its token.
  const std::vector<uint8_t> slide(3000, 0x5A);
  a.UpdateSupplementalImage("slide.png", QF::FileHandle::FileHandle_FromFile(
                                             new QF::MemoryFile(slide.data(), slide.size()), ""));
  ASSERT_TRUE(frames([&] { return sharedB.GetSupplementalImageName() == "slide.png"; }))
      << log.Text();
  EXPECT_EQ(sharedB.GetSupplementalImageFile().GetSize(), slide.size());
  EXPECT_FALSE(a.GetShowTCPWarning());
  EXPECT_FALSE(b.GetShowTCPWarning());

  // Damage from a third socket changes nothing and kills nothing.
  OvTest::UdpTestSocket third;
  third.Send(uint16_t(port), {'o', 'v', '0', '1', 0, 1, 2, 3, 4, 5, 6, 7});
  third.Send(uint16_t(port), {1, 2, 3});
  // B stops: A keeps playing and sees B inactive.
  const int slotB = b.GetUserId();
  ASSERT_TRUE(frames(
      [&] { return sharedA.GetField<uint8_t>(Offset::InactiveUsers + uint32_t(slotB)) == 1; },
      false));
  EXPECT_TRUE(host.Running());
  EXPECT_EQ(a.GetState(), MultiplayerClient::State::Connected);
  host.Stop();
  EXPECT_EQ(WEXITSTATUS(host.WaitStatus()), 0);
}

// A point counted in one engine of a session reaches the other's view (its counting-point
// manager's list, which it draws) and is kept in both engines' project databases.
TEST(HostServe, APointCountedInOneEngineReachesTheOthersViewAndDatabase) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  OvTest::TempDir dir;
  ServingHost serving = ServeOnFreePorts("count", dir.Path());
  ASSERT_TRUE(serving.ready) << serving.process->Output();
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);

  struct Engine {
    explicit Engine(const std::filesystem::path& folder) {
      EXPECT_TRUE(OvTest::OpenNewDB(db, folder));
      db.WriteVec3("voxelSize", glm::vec3(0.4f, 0.4f, 1.6f));
      points.InjectCore(&core);
      points.InjectDB(db);
    }
    // One frame of the engine: the session, the manager's update, the frame's end.
    void Frame() {
      core.GetMultiplayerClient()->Update(0.02f);
      points.Update(0.02f, nullptr, nullptr, nullptr);
      core.GetWorldState()->SetChanged(false);
    }
    Core core{glm::ivec2(72, 72), true};
    ProjectIO::DBAccessor db;
    CountingPointManager points;
  };
  Engine a(dir / "a"), b(dir / "b");
  // B's own point from before the session stays stored, whatever the session shows.
  const glm::vec3 own(4.0f, 4.0f, 8.0f);
  b.points.InsertPoint(own, 1);
  ServerInfo server;
  server.address = 0x7F000001;
  for (Engine* e : {&a, &b}) {
    e->core.GetMultiplayerClient()->Init();
    e->core.GetMultiplayerClient()->Connect(server, "");
  }
  auto frames = [&](const std::function<bool()>& until) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
      a.Frame();
      b.Frame();
      if (until()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(frames([&] {
    return a.core.GetMultiplayerClient()->GetUserId() > 0 &&
           b.core.GetMultiplayerClient()->GetUserId() > 0;
  })) << log.Text();

  // The engines agree on the next id (B's is larger) before A counts.
  ASSERT_TRUE(frames([&] { return a.points.GetCountUniqueID() == 1; })) << log.Text();
  const glm::vec3 where(12.0f, 8.0f, 16.0f);
  a.points.InsertPoint(where, 3);
  const auto counted = std::chrono::steady_clock::now();
  ASSERT_TRUE(frames([&] { return b.points.GetTotalCount() == 1; })) << log.Text();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - counted).count();
  EXPECT_LT(seconds, 1.0);
  const CountingPointManager::ColorPoint seen = b.points.GetCountPointList()[0];
  EXPECT_EQ(seen.position, where);
  EXPECT_EQ(seen.color, 3);
  // Some frames on: the counting engine keeps its point through the echo of the session.
  for (int i = 0; i < 20; ++i) frames([] { return true; });
  EXPECT_EQ(a.points.GetTotalCount(), 1);
  EXPECT_EQ(b.points.GetTotalCount(), 1);

  // Both databases hold the record (in voxels), as a fresh load reads it; B's also its own.
  auto stored = [](Engine& e) {
    CountingPointManager reloaded;
    reloaded.InjectDB(e.db);
    return reloaded.GetCountPointList();
  };
  auto holds = [](const std::vector<CountingPointManager::ColorPoint>& points, glm::vec3 p) {
    for (const CountingPointManager::ColorPoint& point : points)
      if (glm::distance(point.position, p) < 1e-4f) return true;
    return false;
  };
  EXPECT_EQ(stored(a).size(), 1u);
  EXPECT_TRUE(holds(stored(a), where));
  EXPECT_EQ(stored(b).size(), 2u);
  EXPECT_TRUE(holds(stored(b), where));
  EXPECT_TRUE(holds(stored(b), own));

  // B erases it: gone from A's view and from both databases.
  b.points.ErasePoint(seen);
  ASSERT_TRUE(frames([&] { return a.points.GetTotalCount() == 0; })) << log.Text();
  for (int i = 0; i < 20; ++i) frames([] { return true; });
  EXPECT_TRUE(stored(a).empty());
  ASSERT_EQ(stored(b).size(), 1u);
  EXPECT_TRUE(holds(stored(b), own));
  for (Engine* e : {&a, &b}) e->core.GetMultiplayerClient()->Disconnect();
  serving.process->Stop();
}

TEST(ServerStatus, ReportsEvery501TicksWhileOn) {
  OvTest::DefaultSettings settings;
  OvTest::PythonPeer http(kHttpFake);
  ASSERT_TRUE(http.Ready());
  ConfigManager::m_variables.SetStringVariable(MultiplayerServer::kStatusBaseSetting,
                                               "http://127.0.0.1:" + http.FirstLine());
  MultiplayerServer server;
  // Time stands: however long the ticks take here, nobody falls silent.
  server.SetTimeSource([] { return int64_t(1000); });
  server.SetManualTicks(true);
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(server, "status"));
  OvTest::PythonPeer clients(kSink, {std::to_string(server.GetUDPPort()), "3"});
  ASSERT_TRUE(clients.Ready());
  // The three pings were sent before "ready", but the receiving thread may not have queued
  // them all yet: tick (with the status report still off) until all three are admitted.
  const auto admitBy = std::chrono::steady_clock::now() + kPatience;
  do {
    server.Update(0.02);
    if (server.GetClientInfo().size() >= 3u) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < admitBy);
  ASSERT_EQ(server.GetClientInfo().size(), 3u);

  // Off: nothing is sent and the timer stands.
  for (int i = 0; i < 600; ++i) server.Update(0.02);
  EXPECT_EQ(server.GetStatusTimer(), 0.0);
  EXPECT_FALSE(http.ReadLine(200));

  server.SetUpdateSecretary(true);
  for (int i = 0; i < 500; ++i) server.Update(0.02);
  EXPECT_FALSE(http.ReadLine(300));
  server.Update(0.02);
  std::optional<std::string> post = http.ReadLine(kPatienceMs);
  ASSERT_TRUE(post);
  std::istringstream words(*post);
  std::string method, path, hex;
  words >> method >> path >> hex;
  EXPECT_EQ(path, "/serverApp/acceptServerStatus");
  const std::string body = OvTest::FromHex(hex);
  EXPECT_EQ(body, "{\"Processor hash\":\"" + StateProcessorRegister::GetProcessorHash() +
                      "\",\"User count\":3}\n");
  // jq reads it.
  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "body.json", body);
  std::string count;
  ASSERT_EQ(OvTest::RunCommand(
                "jq '.\"User count\"' " + OvTest::ShellQuote((dir / "body.json").string()), &count),
            0);
  EXPECT_EQ(count, "3\n");
  server.Stop();
}

}  // namespace
