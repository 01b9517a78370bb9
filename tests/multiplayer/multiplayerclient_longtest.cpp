// The multi-user client under a datagram flood on loopback: four senders of short datagrams
// that start with the protocol id while a connected client runs its frames. Frames stay
// short, the session stays connected, and the log says little.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/multiplayerclient.h"
#include "network/udppacketmanager.h"
#include "platform/sockets.h"
#include "printfunc.h"
#include "qfframework/qfprofiler.h"
#include "support/logcapture.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
using Clock = std::chrono::steady_clock;

// The wall-clock and this thread's processor time of one call, in milliseconds. The
// processor time is what the call itself costs; the wall clock adds the waits of a busy
// machine, whose other threads (the flood's senders among them) may hold the processor.
struct FrameTime {
  double wall = 0, cpu = 0;
};
template <typename F>
FrameTime Time(F&& call) {
  timespec cpu0{}, cpu1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
  const auto wall0 = Clock::now();
  call();
  const auto wall1 = Clock::now();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
  return {std::chrono::duration<double, std::milli>(wall1 - wall0).count(),
          (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6};
}

// Checks the frames of a run: none costs more than 20 ms of processor time, and at most 1%
// of them took longer than 20 ms on the wall clock.
void ExpectShortFrames(const std::vector<FrameTime>& frames) {
  ASSERT_FALSE(frames.empty());
  double wall = 0, cpu = 0;
  size_t slow = 0;
  for (const FrameTime& frame : frames) {
    wall = std::max(wall, frame.wall);
    cpu = std::max(cpu, frame.cpu);
    slow += frame.wall > 20.0;
  }
  EXPECT_LE(cpu, 20.0);
  EXPECT_LE(slow, frames.size() / 100) << "longest " << wall << " ms";
  std::printf("%zu frames: longest %.2f ms (%.2f ms of processor time), %zu over 20 ms\n",
              frames.size(), wall, cpu, slow);
}

// A server on loopback that answers each datagram of the client with a Ping acknowledging
// it, until `stop` (or 60 s).
void Serve(Platform::Socket& socket, const std::atomic<bool>& stop) {
  uint32_t sequence = 0;
  const auto end = Clock::now() + std::chrono::seconds(60);
  uint8_t buffer[2048];
  while (!stop.load() && Clock::now() < end) {
    if (socket.WaitReadable(20) <= 0) continue;
    uint32_t address = 0;
    uint16_t port = 0;
    const long received = socket.ReceiveFrom(buffer, sizeof buffer, address, port);
    if (received < 34) continue;
    UDPPacketHeader seen = UDPPacketHeader::Decode(buffer + 4);
    UDPPacketHeader reply;
    reply.sequence = sequence++;
    reply.ack = seen.sequence;
    reply.type = static_cast<uint8_t>(PacketType::Ping);
    reply.clientSlots = 1;
    uint8_t bytes[34];
    std::memcpy(bytes, "ov01", 4);
    reply.Encode(bytes + 4);
    socket.SendTo(bytes, sizeof bytes, address, port);
  }
}

// The profile a connected client publishes every frame.
void UseProfileSettings() {
  ConfigManager::m_variables.SetStringVariable("avatarName", "");
  ConfigManager::m_variables.SetStringVariable("avatarAffiliation", "");
  ConfigManager::m_variables.SetIntVariable("avatarColorARGB", 0);
  ConfigManager::m_variables.SetStringVariable("avatarGlbURL", "");
  ConfigManager::m_variables.SetIntVariable("avatarGlbVersion", 0);
  ConfigManager::m_variables.SetIntVariable("avatarEmotion", 0);
}

TEST(MultiplayerClientFlood, FramesStayShortAndTheSessionLivesThroughAFlood) {
  OvTest::LogCapture log;
  Platform::Socket server = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  ASSERT_TRUE(server.Bind(0));
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  ConfigManager::m_variables.SetIntVariable("multiplayerServerPort", server.GetLocalPort());
  UseProfileSettings();
  std::atomic<bool> stop{false};
  std::thread serving(Serve, std::ref(server), std::cref(stop));

  StateSync::WorldState shared;
  MultiplayerClient client(&shared);
  client.Init();
  ServerInfo info;
  info.address = kLoopback;
  info.name = "flooded";
  client.Connect(info, "");
  client.Update(0.011f);  // the first send binds the client's port
  const uint16_t clientPort = client.GetUDPPacketManager()->GetPort();
  ASSERT_NE(clientPort, 0);

  // Four senders of 4 to 33-byte datagrams that start with the protocol id, for at least
  // 8 s and until a million went out (at most 30 s).
  std::atomic<uint64_t> sent{0};
  std::atomic<bool> flooding{true};
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s)
    senders.emplace_back([&, s] {
      Platform::Socket socket = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
      uint8_t bytes[33];
      std::memset(bytes, 0xA5, sizeof bytes);
      std::memcpy(bytes, "ov01", 4);
      for (uint64_t i = 0; flooding.load() && i < 200'000'000; ++i) {
        const size_t size = 4 + (i * 7 + s) % 30;
        if (socket.SendTo(bytes, size, kLoopback, clientPort) > 0)
          sent.fetch_add(1, std::memory_order_relaxed);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
          std::this_thread::yield();
      }
    });

  const auto start = Clock::now();
  std::vector<FrameTime> frames;
  auto next = start;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    const bool enough = Clock::now() - start >= std::chrono::seconds(8) && sent.load() >= 1'000'000;
    if (enough) break;
    next += std::chrono::milliseconds(11);
    frames.push_back(Time([&] { client.Update(0.011f); }));
    std::this_thread::sleep_until(next);
  }
  flooding.store(false);
  for (std::thread& sender : senders) sender.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Connected) << log.Text();
  ExpectShortFrames(frames);
  EXPECT_GE(sent.load(), 1'000'000u) << seconds << " s";
  // A line a second or so from the client and from its transport, no line per datagram.
  EXPECT_LE(log.Lines().size(), 12 + size_t(3 * seconds)) << log.Text();
  EXPECT_LE(log.Text().size(), 8192u) << log.Text();
  EXPECT_TRUE(log.Contains("W: UDPPacketManager dropped a datagram from 127.0.0.1:")) << log.Text();
  std::printf("%.1f s: %llu datagrams sent; %zu log lines, %zu bytes\n", seconds,
              static_cast<unsigned long long>(sent.load()), log.Lines().size(), log.Text().size());

  stop.store(true);
  serving.join();
  client.Disconnect();
}

TEST(MultiplayerClientFlood, AMillionMalformedDatagramsWriteAFewLinesOfLog) {
  // The default log sink, the process's in-memory log.
  ASSERT_EQ(LoggingFunc.load(), &LogToProfiler);
  Platform::Socket server = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  ASSERT_TRUE(server.Bind(0));
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  ConfigManager::m_variables.SetIntVariable("multiplayerServerPort", server.GetLocalPort());
  UseProfileSettings();
  StateSync::WorldState shared;
  MultiplayerClient client(&shared);
  client.Init();
  ServerInfo info;
  info.address = kLoopback;
  client.Connect(info, "");
  client.Update(0.011f);
  const uint16_t clientPort = client.GetUDPPacketManager()->GetPort();
  ASSERT_NE(clientPort, 0);
  const size_t logBefore = ProfilerLog::GetInstance().GetText().size();

  // A million datagrams cut short, from the server's own address and port (so that they
  // pass the transport and reach the client's checks) and from another port. The count is
  // what is checked: a machine busy with other tests sends them slowly (a quiet one in
  // about 20 s, one at load 100 on 15 cores sent 680,000 in 120 s), so the bound only ends
  // a sender that hangs.
  std::atomic<uint64_t> sent{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    Platform::Socket stranger = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
    uint8_t bytes[33];
    std::memset(bytes, 0x5A, sizeof bytes);
    std::memcpy(bytes, "ov01", 4);
    const auto end = Clock::now() + std::chrono::seconds(600);
    for (uint64_t i = 0; sent.load() < 1'000'000 && Clock::now() < end; ++i) {
      Platform::Socket& from = i % 2 ? server : stranger;
      if (from.SendTo(bytes, 4 + i % 30, kLoopback, clientPort) > 0) sent.fetch_add(1);
      if (i % 64 == 63) std::this_thread::yield();
    }
    done.store(true);
  });
  std::vector<FrameTime> frames;
  auto next = Clock::now();
  const auto start = next;
  while (!done.load() && Clock::now() - start < std::chrono::seconds(610)) {
    next += std::chrono::milliseconds(11);
    frames.push_back(Time([&] { client.Update(0.011f); }));
    std::this_thread::sleep_until(next);
  }
  sender.join();
  for (int frame = 0; frame < 100; ++frame) client.Update(0.011f);

  const std::string text = ProfilerLog::GetInstance().GetText();
  const size_t grown = text.size() - std::min(text.size(), logBefore);
  EXPECT_GE(sent.load(), 1'000'000u);
  EXPECT_GT(client.GetDroppedDatagramCount(), 0u);
  EXPECT_LE(grown, 4096u) << text.substr(text.size() - grown);
  EXPECT_LE(text.size(), ProfilerLog::kMaxTextBytes);
  ExpectShortFrames(frames);
  std::printf("%llu malformed datagrams: %llu dropped by the client, the log grew by %zu bytes\n",
              static_cast<unsigned long long>(sent.load()),
              static_cast<unsigned long long>(client.GetDroppedDatagramCount()), grown);
  client.Disconnect();
}

}  // namespace
