// The session server under a flood while two engine clients play: datagrams from ever new
// ports while every slot is taken, discovery requests, and an admitted user sending 32 MiB
// supplemental images twice a second. The log stays small and the clients' updates keep
// their pace: their mean latency while flooded stays within 1.5 times its value while the
// same traffic goes elsewhere, stretches of both measured in turns. The suite runs alone (RUN_SERIAL,
// tests/CMakeLists.txt): other tests' work would fall into one side only.
// A joined user flooding items of every registered kind, small and far past every bound of
// the shared state, leaves the two clients in the session, the server's memory small and
// the clients' updates reaching each other within a few server ticks once it stops.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/peerprocess.h"
#include "support/pythonpeer.h"
#include "support/serverports.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

namespace Offset = StateSync::RecordOffset;
using Clock = std::chrono::steady_clock;

// argv: the server's UDP port and TCP base port. Joins as a user (pings until a state names
// its slot), greets its slot's TCP port with the token from the server's ping and prints
// "ready". "flood S" then sends for S seconds, from three threads: 10,000 pings a second
// from a new port each, 10,000 discovery requests a second, and a 32 MiB image every 0.5 s
// over TCP (pinging on meanwhile);
// then prints "done" with that flood's counts. "sham S" sends the same for S seconds to
// sockets of its own instead (a datagram port nobody reads, a connection a thread of its own
// reads and drops), pinging the server as before: the flood's cost to the machine without
// the server's part in it.
const char* kFlood = R"(
import socket, struct, sys, threading, time
port, base = int(sys.argv[1]), int(sys.argv[2])
server = ('127.0.0.1', port)
def header(seq, kind):
    return b'ov01' + struct.pack('<IIIBbQIHH', seq, 0, 0, kind, 0, 0, 0, 0, 1)
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind(('127.0.0.1', 0))
u.settimeout(0.2)
token = slot = None
seq = 1
while token is None or slot is None:
    u.sendto(header(seq, 100), server)
    seq += 1
    try:
        while True:
            d = u.recv(65536)
            if d[16] == 100 and len(d) >= 42:
                token = d[34:42]
            elif d[16] == 103:
                slot = struct.unpack('<i', d[34:38])[0]
    except socket.timeout:
        pass
t = socket.create_connection(('127.0.0.1', base + slot))
t.sendall(struct.pack('<Q', 16) + token)
sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sink.bind(('127.0.0.1', 0))
listener = socket.create_server(('127.0.0.1', 0))
sink_tcp = socket.create_connection(listener.getsockname())
sink_reader = listener.accept()[0]
def drop():
    while sink_reader.recv(1 << 20):
        pass
threading.Thread(target=drop, daemon=True).start()
targets = {'flood': (server, t), 'sham': (sink.getsockname(), sink_tcp)}
print('ready', flush=True)
counts = {'pings': 0, 'discoveries': 0, 'images': 0}
# Each at 10,000 datagrams a second, in bursts of 50.
def paced(end, send, key):
    next = time.time()
    while time.time() < end:
        for _ in range(50):
            send()
        counts[key] += 50
        next += 0.005
        time.sleep(max(0.0, next - time.time()))
def pings(end, to, _):
    def one():
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.sendto(header(1, 100), to)
        s.close()
    paced(end, one, 'pings')
def discoveries(end, to, _):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    paced(end, lambda: s.sendto(header(0, 101), to), 'discoveries')
def images(end, _, stream):
    global seq
    name = b'flood.png'
    size = 32 << 20
    body = struct.pack('<ii', 700, len(name)) + name + struct.pack('<Q', size) + bytes(size)
    message = struct.pack('<Q', 8 + len(body)) + body
    while time.time() < end:
        started = time.time()
        stream.sendall(message)
        counts['images'] += 1
        u.sendto(header(seq, 100), server)
        seq += 1
        time.sleep(max(0.0, 0.5 - (time.time() - started)))
for line in sys.stdin:
    w = line.split()
    if w and w[0] in targets:
        for key in counts:
            counts[key] = 0
        end = time.time() + float(w[1])
        to, stream = targets[w[0]]
        threads = [threading.Thread(target=f, args=(end, to, stream))
                   for f in (pings, discoveries, images)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
        print('done', counts['pings'], counts['discoveries'], counts['images'], flush=True)
)";

// Two engine clients in one session; A changes the frame number, B sees it.
class Session {
 public:
  Session() : a(&sharedA), b(&sharedB) {
    ServerInfo server;
    server.address = 0x7F000001;
    for (MultiplayerClient* client : {&a, &b}) {
      client->Init();
      client->Connect(server, "");
    }
  }
  void Frame() {
    a.Update(0.01f);
    b.Update(0.01f);
  }
  bool Joined() const { return a.GetUserId() > 0 && b.GetUserId() > 0; }
  // Plays for `seconds`, A sending a new frame number every 50 ms; the mean time until B had
  // each that reached it, in milliseconds. Most must reach it.
  double MeanLatency(double seconds) {
    std::map<uint32_t, Clock::time_point> sent;
    std::vector<double> latencies;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    Clock::time_point last;
    uint32_t seen = 0;
    const auto start = Clock::now();
    size_t turns = 0;
    while (Clock::now() < end) {
      ++turns;
      if (Clock::now() - last > std::chrono::milliseconds(50)) {
        a.UpdateTimepointID(++m_frame);
        last = sent[m_frame] = Clock::now();
      }
      Frame();
      const uint32_t now = sharedB.GetField<uint32_t>(Offset::TimepointID);
      if (now != seen && sent.count(now)) {
        seen = now;
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent[now]).count());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_turnMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
               double(std::max<size_t>(turns, 1));
    EXPECT_GT(latencies.size(), sent.size() / 2) << "B saw too few of A's updates";
    return latencies.empty() ? 1e9
                             : std::accumulate(latencies.begin(), latencies.end(), 0.0) /
                                   double(latencies.size());
  }

  // The last frame number A sent.
  uint32_t LastFrame() const { return m_frame; }
  // The mean time of one turn of the last MeanLatency's loop (both clients' frames and the
  // pause between them), in milliseconds.
  double TurnMs() const { return m_turnMs; }

  StateSync::WorldState sharedA, sharedB;
  MultiplayerClient a, b;

 private:
  uint32_t m_frame = 100;
  double m_turnMs = 0.0;
};

TEST(MultiplayerServerFlood, TheLogStaysSmallAndUpdatesKeepTheirPace) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  MultiplayerServer server;
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(server, "flood"));
  Session session;
  OvTest::WaitUntil([&] { return session.Joined(); }, std::chrono::seconds(10),
                    [&] { session.Frame(); }, std::chrono::milliseconds(10));
  ASSERT_TRUE(session.Joined()) << log.Text();
  OvTest::PythonPeer flood(
      kFlood, {std::to_string(server.GetUDPPort()), std::to_string(server.GetTCPPort(0))});
  ASSERT_TRUE(flood.Ready());
  ASSERT_EQ(flood.FirstLine(), "ready");

  // The two sides are measured in turns within the same minute, quiet and flooded, the order
  // swapped from one pair to the next, so that what else the machine does meanwhile falls on
  // both sides alike: a ratio of one quiet and one flooded stretch taken at different moments
  // follows the machine's load as much as the server. On the quiet side the peer sends the
  // same traffic to sockets of its own ("sham"): on a machine whose cores are all busy, the
  // flood's own threads would otherwise slow the clients' frames on the flooded side only.
  // Each pair gives the ratio of its flooded mean to its quiet mean, and the median of the
  // pairs is judged: a burst of other work that falls into one or two stretches moves it
  // little, while a server that loses its pace under the flood slows every flooded stretch
  // and so the median too.
  constexpr int kPairs = 7;
  constexpr int kStretchSeconds = 3;
  std::vector<double> ratios, quiets, floodeds;
  std::vector<double> turnRatios;  // of the test's own loop turns, flooded / quiet
  std::vector<std::string> sent;
  log.Clear();
  auto stretch = [&](const std::string& kind) {
    flood.WriteLine(kind + " " + std::to_string(kStretchSeconds));
    const double latency = session.MeanLatency(kStretchSeconds);
    // The stretch's end (its last image may still be on its way) before the next one.
    std::optional<std::string> done;
    OvTest::WaitUntil([&] { return (done = flood.ReadLine(5)).has_value(); },
                      std::chrono::seconds(10), [&] { session.Frame(); });
    EXPECT_TRUE(done) << "the " << kind << " did not end";
    if (kind == "flood") sent.push_back(done.value_or("(no end)"));
    return latency;
  };
  for (int pair = 0; pair < kPairs; ++pair) {
    double quiet = 0.0, busy = 0.0, quietTurn = 0.0, busyTurn = 0.0;
    if (pair % 2 == 0) {
      quiet = stretch("sham");
      quietTurn = session.TurnMs();
      busy = stretch("flood");
      busyTurn = session.TurnMs();
    } else {
      busy = stretch("flood");
      busyTurn = session.TurnMs();
      quiet = stretch("sham");
      quietTurn = session.TurnMs();
    }
    turnRatios.push_back(busyTurn / quietTurn);
    quiets.push_back(quiet);
    floodeds.push_back(busy);
    ratios.push_back(busy / quiet);
  }
  const size_t logged = log.Text().size();
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double ratio = median(ratios);
  double load = 0.0;
  std::ifstream("/proc/loadavg") >> load;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  std::string pairs;
  for (size_t i = 0; i < ratios.size(); ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%.1f/%.1f", i ? ", " : "", floodeds[i], quiets[i]);
    pairs += text;
  }
  std::printf(
      "update latency %.1f ms quiet, %.1f ms flooded (medians of %d pairs; flooded/quiet ms: "
      "%s): median ratio %.2f, at load average %.1f on %u cores; the test's own loop turns "
      "flooded/quiet: median ratio %.2f; %zu bytes logged; last flood sent: %s\n",
      median(quiets), median(floodeds), kPairs, pairs.c_str(), ratio, load,
      unsigned(CPU_COUNT(&cores)), median(turnRatios), logged, sent.back().c_str());
  // All the floods together last twice as long as the one 10-second flood this bound was first
  // set for.
  EXPECT_LT(logged, size_t(64 << 10)) << log.Text().substr(0, 4000);
  EXPECT_LE(ratio, 1.5) << "the good clients' updates lost their pace under the flood";
  // The flooding user's images were taken at its rate only.
  std::string images;
  for (const std::string& line : log.Lines())
    if (line.find("image") != std::string::npos || line.find("TCP") != std::string::npos)
      images += line + "\n";
  EXPECT_TRUE(log.Contains("faster than the session takes them")) << images;
  EXPECT_EQ(session.a.GetState(), MultiplayerClient::State::Connected);
  EXPECT_EQ(session.b.GetState(), MultiplayerClient::State::Connected);
  server.Stop();
}

// argv: the server's UDP port, the folder of stateitems.py, a seed. Joins as a user (pings
// until a state names its slot) and prints "ready". "flood S" then sends for S seconds,
// 20,000 update datagrams a second: runs of random items of every registered kind in turn,
// its own slot's where a kind has one; and four times a second one item far past every
// bound (texts, lists and maps of 200 kB, 400-byte mesh names, and a user name of 7.5 MiB
// as H9 sent it) as a fragment group of up to 5,775 datagrams. Then prints "done" with the
// counts of datagrams and groups, once it gave back the narration and its menu. "release"
// gives them back again (silently).
const char* kBoundsFlood = R"(
import random, select, socket, struct, sys, time
port = int(sys.argv[1])
sys.path.insert(0, sys.argv[2])
import stateitems as si
r = random.Random(int(sys.argv[3]))
server = ('127.0.0.1', port)
def header(seq, kind, gid=0, gsize=1):
    return b'ov01' + struct.pack('<IIIBbQIHH', seq, 0, 0, kind, 0, 0, 0, gid, gsize)
u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
u.bind(('127.0.0.1', 0))
u.settimeout(0.2)
slot = None
seq = 1
while slot is None:
    u.sendto(header(seq, 100), server)
    seq += 1
    try:
        while slot is None:
            d = u.recv(65536)
            if d[16] == 103:
                slot = struct.unpack('<i', d[34:38])[0]
    except socket.timeout:
        pass
u.setblocking(False)
ROOM = 1400 - 34
bodies = []
for name, number, _ in si.TYPES:
    for _ in range(4):
        body = b''
        for _ in range(100):
            it = si.flood_item(r, name, slot, 0)
            if len(body) + len(it) > ROOM:
                break
            body += it
        if body:
            bodies.append(body)
growing = [n for n, _, _ in si.TYPES if n in si.SECTIONS or n in si.TEXT_TYPES or
           n in ('ToolNames', 'IndependentMeshTransforms', 'SupplementalImage')]
big = [si.slot_text_item('UserNames', slot, 'n' * (15 << 19))]
big += [si.flood_item(r, n, slot, 200000) for n in growing]
print('ready', flush=True)
def drain():
    try:
        for _ in range(4096):
            u.recv(65536)
    except (BlockingIOError, socket.error):
        pass
# A group's datagrams wait for room in the socket's buffer (briefly), so that most of a
# group arrives; the flood's end cuts a group short.
def fragments(item, end, pause=0.0):
    global seq
    kind, rest = item[:4], item[4:]
    pieces = [rest[i:i + ROOM - 4] for i in range(0, len(rest), ROOM - 4)]
    sent = 0
    for i, piece in enumerate(pieces):
        if time.time() > end:
            break
        data = header(seq, 104, i, len(pieces)) + kind + piece
        for _ in range(3):
            try:
                u.sendto(data, server)
                sent += 1
                break
            except BlockingIOError:
                select.select([], [u], [], 0.002)
        if pause:
            time.sleep(pause)
        if i % 64 == 63:
            drain()
    seq += 1
    return sent
# Whatever narration it started or menu it took is given back (a held narration menu keeps
# the others' global updates out, as it should).
def release():
    global seq
    items = si.record_item('NarrationState', 0) + si.record_item('NarrationMenuState', 0)
    for _ in range(3):
        u.sendto(header(seq, 104) + items, server)
        seq += 1
        time.sleep(0.05)
for line in sys.stdin:
    w = line.split()
    # Once the flood is over: three of the growing kinds' big items again, one at a time and
    # slowly enough that a busy server takes every datagram of each.
    if w and w[0] == 'big':
        sent = 0
        for item in big[1:4]:
            sent += fragments(item, time.time() + 30, 0.001)
            drain()
        print('sent', sent, flush=True)
        continue
    if w and w[0] == 'release':
        release()
        continue
    if not w or w[0] != 'flood':
        continue
    end = time.time() + float(w[1])
    sent = groups = 0
    next_big = next_run = time.time()
    b = 0
    while time.time() < end:
        for _ in range(100):
            try:
                u.sendto(header(seq, 104) + bodies[sent % len(bodies)], server)
            except BlockingIOError:
                pass
            seq += 1
            sent += 1
        drain()
        if time.time() >= next_big:
            sent += fragments(big[b % len(big)], end)
            b += 1
            groups += 1
            next_big += 0.25
        next_run += 0.005
        time.sleep(max(0.0, next_run - time.time()))
    release()
    print('done', sent, groups, flush=True)
)";

// The peak resident memory of process `pid`, in MiB (0 when unknown).
double PeakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0.0;
}

// The transport's reports of datagrams dropped at its queue's bound, from a host's output.
std::string QueueDrops(const std::string& output) {
  std::istringstream lines(output);
  std::string line, drops;
  while (std::getline(lines, line))
    if (line.find("(queue full)") != std::string::npos && drops.size() < 2000) drops += line + "\n";
  return drops;
}

uint64_t StateCopyDatagrams(const StateSync::WorldState& state) {
  QF::FileHandle image(new QF::MemoryFileAppenable(), "");
  state.WriteSections(image);
  const uint64_t bytes = 12 + state.GetFixedBlock().GetSize() + image.GetSize();
  return (bytes + 1357) / 1358;
}

TEST(MultiplayerServerFlood, AUserFloodingEveryKindLeavesTheSessionBoundedAndPlaying) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  OvTest::TempDir dir;
  OvTest::ServingHost serving = OvTest::ServeOnFreePorts("bounds", dir.Path());
  OvTest::PeerProcess& host = *serving.process;
  ASSERT_TRUE(serving.ready) << host.Output();
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  Session session;
  const auto joinBy = Clock::now() + std::chrono::seconds(30);
  while (!session.Joined() && Clock::now() < joinBy) {
    session.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(session.Joined()) << log.Text();
  const int slotA = session.a.GetUserId(), slotB = session.b.GetUserId();
  OvTest::PythonPeer flood(kBoundsFlood,
                           {std::to_string(serving.port), OV_TEST_SOURCE_DIR "/statesync", "17"});
  ASSERT_TRUE(flood.Ready());
  ASSERT_EQ(flood.FirstLine(), "ready");
  const double before = PeakMiB(host.Pid());

  // The clients play on while the flood lasts, A changing the frame number.
  flood.WriteLine("flood 10");
  std::optional<std::string> done;
  uint32_t frame = 100;
  const auto floodBy = Clock::now() + std::chrono::seconds(60);
  while (!done && Clock::now() < floodBy) {
    session.a.UpdateTimepointID(++frame);
    for (int i = 0; i < 5; ++i) {
      session.Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    done = flood.ReadLine(5);
  }
  ASSERT_TRUE(done) << "the flood did not end";
  const double peak = PeakMiB(host.Pid());
  EXPECT_EQ(session.a.GetState(), MultiplayerClient::State::Connected) << log.Text();
  EXPECT_EQ(session.b.GetState(), MultiplayerClient::State::Connected) << log.Text();
  EXPECT_EQ(session.a.GetUserId(), slotA);
  EXPECT_EQ(session.b.GetUserId(), slotB);

  // The flood's release of the narration menu went out behind its last datagrams and may
  // have found the server's queue still full of them: a user past the queue's bound loses
  // its own newest datagrams, and a lost datagram is not sent again. While it holds the menu
  // the others' global changes are consumed without effect (as they should be), so it gives
  // the menu back until both clients see it free.
  auto menuFree = [&] {
    return session.sharedA.GetField<uint16_t>(Offset::NarrationMenuState) >> 8 == 0 &&
           session.sharedB.GetField<uint16_t>(Offset::NarrationMenuState) >> 8 == 0;
  };
  Clock::time_point asked = Clock::now();
  int releases = 0;
  EXPECT_TRUE(OvTest::WaitUntil(menuFree, OvTest::kWaitBound, [&] {
    session.Frame();
    if (Clock::now() - asked > std::chrono::milliseconds(500)) {
      flood.WriteLine("release");
      asked = Clock::now();
      ++releases;
    }
  })) << "the flooding user kept the narration menu";

  // Once it stopped, each client's change reaches the other within a few of the server's
  // ticks (10 ticks of 20 ms: 200 ms). Counted in the server's state counter as the receiving
  // client holds it, from the state it held when the change was made to the one that brought
  // the change, so that a loaded machine's slow frames do not count against it; judged on the
  // median of five rounds each way, so that one late tick does not either.
  std::vector<int> counts;
  std::vector<double> millis;
  std::string lost;  // the changes that never arrived
  auto ticksUntil = [&](const StateSync::WorldState& receiver, const std::function<bool()>& seen) {
    const auto start = Clock::now();
    const uint32_t from = receiver.GetField<uint32_t>(Offset::StateCounter);
    if (!OvTest::WaitUntil(seen, OvTest::kWaitBound, [&] { session.Frame(); })) {
      char text[96];
      std::snprintf(text, sizeof text, "change %zu (narration menu %#x) ", counts.size(),
                    unsigned(receiver.GetField<uint16_t>(Offset::NarrationMenuState)));
      lost += text;
      return 1000;
    }
    millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return int(receiver.GetField<uint32_t>(Offset::StateCounter) - from);
  };
  for (int round = 0; round < 5; ++round) {
    const uint32_t value = 5000 + uint32_t(round);
    session.a.UpdateTimepointID(value);
    counts.push_back(ticksUntil(session.sharedB, [&] {
      return session.sharedB.GetField<uint32_t>(Offset::TimepointID) == value;
    }));
    session.b.UpdateShaderVariant(int32_t(value));
    counts.push_back(ticksUntil(session.sharedA, [&] {
      return session.sharedA.GetField<int32_t>(Offset::ShaderVariant) == int32_t(value);
    }));
  }
  std::vector<int> sorted = counts;
  std::sort(sorted.begin(), sorted.end());
  std::sort(millis.begin(), millis.end());
  const uint64_t copy = StateCopyDatagrams(session.sharedA);
  // The flood's big items are refused; on a busy machine the flood can drop a datagram of
  // every one of them, so they are sent once more at a pace the server keeps up with.
  flood.WriteLine("big");
  std::optional<std::string> sent;
  EXPECT_TRUE(OvTest::WaitUntil([&] { return (sent = flood.ReadLine(5)).has_value(); },
                                OvTest::kWaitBound, [&] { session.Frame(); }))
      << "the big items were not sent";
  EXPECT_TRUE(OvTest::WaitUntil(
      [&] { return host.Output().find("Refused an update") != std::string::npos; },
      OvTest::kWaitBound, [&] { session.Frame(); }))
      << host.Output().substr(0, 4000);
  std::string refusals;
  size_t refusalLines = 0;
  {
    std::istringstream lines(host.Output());
    std::string line;
    while (std::getline(lines, line))
      if (line.find("Refused an update") != std::string::npos) {
        ++refusalLines;
        if (refusals.size() < 2000) refusals += line + "\n";
      }
  }
  std::printf(
      "flood: %s; server peak %.1f MiB (%.1f before); whole state copy %llu datagrams; "
      "catch-up median %d ticks, %.0f ms (slowest %d ticks, %.0f ms); %zu refusal lines; "
      "menu given back %d more times\n",
      done->c_str(), peak, before, static_cast<unsigned long long>(copy), sorted[sorted.size() / 2],
      millis.empty() ? 0.0 : millis[millis.size() / 2], sorted.back(),
      millis.empty() ? 0.0 : millis.back(), refusalLines, releases);
  EXPECT_LE(sorted[sorted.size() / 2], 10) << "the clients did not catch up after the flood";
  EXPECT_LT(sorted.back(), 1000) << "an update never arrived: " << lost << "(even: A's, odd: B's)\n"
                                 << QueueDrops(host.Output());
  EXPECT_LT(peak, 256.0) << "the server's memory grew under the flood";
  EXPECT_LE(copy, MultiplayerClient::kMaxStateFragments / 4);
  // Refused, and reported about once a second.
  EXPECT_GT(refusalLines, 0u) << host.Output().substr(0, 4000);
  EXPECT_LE(refusalLines, 40u) << refusals;
  EXPECT_TRUE(host.Running());
  host.Stop();
}

// argv: the server's UDP port, the fixed block's offset of the frame number. One socket reads
// every state (whole copies: it acknowledges nothing) and keeps the frame numbers they carry;
// it prints "ready" once it is in. "silent N" adds N silent readers, which join (they ping
// every 50 ms, acknowledging nothing) and never read what the server sends them, and prints
// "added"; "count LO HI" prints "seen K", the frame numbers from LO to HI it saw.
const char* kSilentReaders = R"(
import select, socket, struct, sys, time
port, at = int(sys.argv[1]), int(sys.argv[2])
server = ('127.0.0.1', port)
def ping(seq):
    return b'ov01' + struct.pack('<IIIBbQIHH', seq, 0, 0, 100, 0, 0, 0, 0, 1)
silent = []
def add_silent(k):
    for _ in range(k):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.bind(('127.0.0.1', 0))
        silent.append(s)
reader = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
reader.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
reader.bind(('127.0.0.1', 0))
seen, group, seq, last = set(), None, 1, 0.0
printed = False
while True:
    now = time.time()
    if now - last >= 0.05:
        last = now
        for s in silent + [reader]:
            s.sendto(ping(seq), server)
        seq += 1
    if not printed and seq > 20:
        print('ready', flush=True)
        printed = True
    ready, _, _ = select.select([reader, sys.stdin], [], [], 0.01)
    if sys.stdin in ready:
        w = sys.stdin.readline().split()
        if not w:
            break
        if w[0] == 'silent':
            add_silent(int(w[1]))
            print('added', flush=True)
            continue
        lo, hi = int(w[1]), int(w[2])
        print('seen', sum(1 for v in seen if lo <= v <= hi), flush=True)
    if reader in ready:
        for _ in range(256):
            try:
                d = reader.recv(65536, socket.MSG_DONTWAIT)
            except BlockingIOError:
                break
            if len(d) < 42 or d[16] != 103:
                continue
            gid, gsize = struct.unpack('<HH', d[30:34])
            if gid == 0:
                group = [d[42:]]
            elif group is not None and len(group) == gid:
                group.append(d[42:])
            else:
                group = None
                continue
            if len(group) == max(gsize, 1):
                body = b''.join(group)
                group = None
                base, l1 = struct.unpack('<II', body[:8])
                if base == 0 and l1 >= at + 4:
                    seen.add(struct.unpack('<I', body[8 + at:12 + at])[0])
)";

// Peers that join and never read what they are sent (ports nobody reads, a stuck program)
// cost the players little: the players' updates keep their pace and a reader of whole copies
// still sees them all.
TEST(MultiplayerServerFlood, SilentReadersCostThePlayersLittle) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  MultiplayerServer server;
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(server, "silent"));
  Session session;
  OvTest::WaitUntil([&] { return session.Joined(); }, std::chrono::seconds(10),
                    [&] { session.Frame(); }, std::chrono::milliseconds(10));
  ASSERT_TRUE(session.Joined()) << log.Text();
  struct Measured {
    double latency;
    uint32_t sent, seen;
  };
  OvTest::PythonPeer peers(
      kSilentReaders, {std::to_string(server.GetUDPPort()), std::to_string(Offset::TimepointID)});
  ASSERT_TRUE(peers.Ready());
  auto measure = [&](int readers) {
    if (readers > 0) {
      peers.WriteLine("silent " + std::to_string(readers));
      std::optional<std::string> added;
      for (int i = 0; i < 50 && !(added && *added == "added"); ++i) {
        session.Frame();
        added = peers.ReadLine(100);
      }
      // All of them are in before the measurement starts.
      OvTest::WaitUntil([&] { return server.GetClientInfo().size() >= size_t(3 + readers); },
                        std::chrono::seconds(10), [&] { session.Frame(); },
                        std::chrono::milliseconds(10));
      EXPECT_EQ(server.GetClientInfo().size(), size_t(3 + readers));
    }
    const uint32_t first = session.LastFrame() + 1;
    const double latency = session.MeanLatency(5.0);
    const uint32_t last = session.LastFrame();
    const uint32_t sent = last - first + 1;
    // The reader's count, asked again while the last frames may still be on their way, until
    // it has them all or the wait ends.
    uint32_t count = 0;
    OvTest::WaitUntil(
        [&] {
          peers.WriteLine("count " + std::to_string(first) + " " + std::to_string(last));
          std::optional<std::string> seen;
          for (int i = 0; i < 50 && !(seen && seen->rfind("seen", 0) == 0); ++i) {
            session.Frame();
            seen = peers.ReadLine(100);
          }
          if (seen && seen->size() > 5) count = uint32_t(std::stoul(seen->substr(5)));
          return count >= sent;
        },
        std::chrono::seconds(5), [&] { session.Frame(); }, std::chrono::milliseconds(10));
    return Measured{latency, sent, count};
  };
  const Measured quiet = measure(0);
  const Measured crowded = measure(28);
  std::printf(
      "update latency %.1f ms with no silent reader, %.1f ms beside 28; the whole-copy "
      "reader saw %u of %u and %u of %u frame numbers\n",
      quiet.latency, crowded.latency, quiet.seen, quiet.sent, crowded.seen, crowded.sent);
  EXPECT_LE(crowded.latency, quiet.latency * 1.5 + 2.0);
  EXPECT_GE(crowded.seen, crowded.sent * 95 / 100);
  EXPECT_EQ(session.a.GetState(), MultiplayerClient::State::Connected);
  server.Stop();
}

}  // namespace
