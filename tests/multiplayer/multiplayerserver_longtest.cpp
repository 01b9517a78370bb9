// The session server under a flood while two engine clients play: datagrams from ever new
// ports while every slot is taken, discovery requests, and an admitted user sending 32 MiB
// supplemental images twice a second. The log stays small and the clients' updates keep
// their pace: their mean latency stays within 1.5 times its quiet value. The suite runs alone
// (RUN_SERIAL, tests/CMakeLists.txt): other tests' work would fall into one side only.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/multiplayerserver.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/pythonpeer.h"
#include "support/serverports.h"

namespace {

namespace Offset = StateSync::RecordOffset;
using Clock = std::chrono::steady_clock;

// argv: the server's UDP port and TCP base port. Joins as a user (pings until a state names
// its slot), greets its slot's TCP port with the token from the server's ping and prints
// "ready". "flood S" then sends for S seconds, from three threads: 10,000 pings a second
// from a new port each, 10,000 discovery requests a second, and a 32 MiB image every 0.5 s
// over TCP (pinging on meanwhile);
// then prints "done" with that flood's counts.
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
def pings(end):
    def one():
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.sendto(header(1, 100), server)
        s.close()
    paced(end, one, 'pings')
def discoveries(end):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    paced(end, lambda: s.sendto(header(0, 101), server), 'discoveries')
def images(end):
    global seq
    name = b'flood.png'
    size = 32 << 20
    body = struct.pack('<ii', 700, len(name)) + name + struct.pack('<Q', size) + bytes(size)
    message = struct.pack('<Q', 8 + len(body)) + body
    while time.time() < end:
        started = time.time()
        t.sendall(message)
        counts['images'] += 1
        u.sendto(header(seq, 100), server)
        seq += 1
        time.sleep(max(0.0, 0.5 - (time.time() - started)))
for line in sys.stdin:
    w = line.split()
    if w and w[0] == 'flood':
        for key in counts:
            counts[key] = 0
        end = time.time() + float(w[1])
        threads = [threading.Thread(target=f, args=(end,)) for f in (pings, discoveries, images)]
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
    while (Clock::now() < end) {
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
    EXPECT_GT(latencies.size(), sent.size() / 2) << "B saw too few of A's updates";
    return latencies.empty() ? 1e9
                             : std::accumulate(latencies.begin(), latencies.end(), 0.0) /
                                   double(latencies.size());
  }

  StateSync::WorldState sharedA, sharedB;
  MultiplayerClient a, b;

 private:
  uint32_t m_frame = 100;
};

TEST(MultiplayerServerFlood, TheLogStaysSmallAndUpdatesKeepTheirPace) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  MultiplayerServer server;
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(server, "flood"));
  Session session;
  for (int i = 0; i < 1000 && !session.Joined(); ++i) {
    session.Frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(session.Joined()) << log.Text();
  OvTest::PythonPeer flood(
      kFlood, {std::to_string(server.GetUDPPort()), std::to_string(server.GetTCPPort(0))});
  ASSERT_TRUE(flood.Ready());
  ASSERT_EQ(flood.FirstLine(), "ready");

  // The quiet pace is measured in the same run, before and after each flood, so that what
  // else the machine does meanwhile counts on both sides; the flood's own processes take
  // their share of the cores only while it runs. A round that misses the bound is measured
  // once more (a burst of other work can fall into one flood), and the second must hold.
  double ratio = 0.0;
  for (int round = 0; round < 2; ++round) {
    const double before = session.MeanLatency(3.0);
    log.Clear();
    flood.WriteLine("flood 10");
    const double flooded = session.MeanLatency(10.0);
    std::optional<std::string> done;
    for (int i = 0; i < 100 && !done; ++i) {
      session.Frame();
      done = flood.ReadLine(100);
    }
    ASSERT_TRUE(done);
    const size_t logged = log.Text().size();
    const double after = session.MeanLatency(3.0);
    const double quiet = (before + after) / 2.0;
    ratio = flooded / quiet;
    double load = 0.0;
    std::ifstream("/proc/loadavg") >> load;
    cpu_set_t cores;
    CPU_ZERO(&cores);
    sched_getaffinity(0, sizeof cores, &cores);
    std::printf(
        "update latency %.1f ms quiet (%.1f before, %.1f after), %.1f ms flooded: %.2f times, "
        "at load average %.1f on %u cores; %zu bytes logged; sent: %s\n",
        quiet, before, after, flooded, ratio, load, unsigned(CPU_COUNT(&cores)), logged,
        done->c_str());
    EXPECT_LT(logged, size_t(64 << 10)) << log.Text().substr(0, 4000);
    if (ratio <= 1.5) break;
  }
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

}  // namespace
