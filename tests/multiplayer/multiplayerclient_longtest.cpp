// The multi-user client under a datagram flood on loopback: four senders of short datagrams
// that start with the protocol id while a connected client runs its frames. Frames stay
// short, the session stays connected, and the log says little.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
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

TEST(MultiplayerClientFlood, FramesStayShortAndTheSessionLivesThroughAFlood) {
  OvTest::LogCapture log;
  Platform::Socket server = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  ASSERT_TRUE(server.Bind(0));
  ConfigManager::m_variables.SetIntVariable("localUDP", 0);
  ConfigManager::m_variables.SetIntVariable("multiplayerServerPort", server.GetLocalPort());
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
  std::vector<double> frames;
  auto next = start;
  while (Clock::now() - start < std::chrono::seconds(30)) {
    const bool enough = Clock::now() - start >= std::chrono::seconds(8) && sent.load() >= 1'000'000;
    if (enough) break;
    next += std::chrono::milliseconds(11);
    const auto before = Clock::now();
    client.Update(0.011f);
    frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    std::this_thread::sleep_until(next);
  }
  flooding.store(false);
  for (std::thread& sender : senders) sender.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  EXPECT_EQ(client.GetState(), MultiplayerClient::State::Connected) << log.Text();
  const double longest = *std::max_element(frames.begin(), frames.end());
  EXPECT_LE(longest, 20.0) << frames.size() << " frames";
  EXPECT_GE(sent.load(), 1'000'000u) << seconds << " s";

  // A line a second or so from the client and from its transport, no line per datagram.
  EXPECT_LE(log.Lines().size(), 12 + size_t(3 * seconds)) << log.Text();
  EXPECT_LE(log.Text().size(), 8192u) << log.Text();
  EXPECT_TRUE(log.Contains("W: UDPPacketManager dropped a datagram from 127.0.0.1:")) << log.Text();
  std::printf(
      "%zu frames in %.1f s, longest %.2f ms; %llu datagrams sent, %llu dropped by the "
      "client; %zu log lines, %zu bytes\n",
      frames.size(), seconds, longest, static_cast<unsigned long long>(sent.load()),
      static_cast<unsigned long long>(client.GetDroppedDatagramCount()), log.Lines().size(),
      log.Text().size());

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
  // pass the transport and reach the client's checks) and from another port; at most 30 s.
  std::atomic<uint64_t> sent{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    Platform::Socket stranger = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
    uint8_t bytes[33];
    std::memset(bytes, 0x5A, sizeof bytes);
    std::memcpy(bytes, "ov01", 4);
    const auto end = Clock::now() + std::chrono::seconds(30);
    for (uint64_t i = 0; sent.load() < 1'000'000 && Clock::now() < end; ++i) {
      Platform::Socket& from = i % 2 ? server : stranger;
      if (from.SendTo(bytes, 4 + i % 30, kLoopback, clientPort) > 0) sent.fetch_add(1);
      if (i % 64 == 63) std::this_thread::yield();
    }
    done.store(true);
  });
  double longest = 0;
  auto next = Clock::now();
  const auto start = next;
  while (!done.load() && Clock::now() - start < std::chrono::seconds(40)) {
    next += std::chrono::milliseconds(11);
    const auto before = Clock::now();
    client.Update(0.011f);
    longest =
        std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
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
  EXPECT_LE(longest, 20.0);
  std::printf(
      "%llu malformed datagrams: %llu dropped by the client, the log grew by %zu bytes, "
      "longest frame %.2f ms\n",
      static_cast<unsigned long long>(sent.load()),
      static_cast<unsigned long long>(client.GetDroppedDatagramCount()), grown, longest);
  client.Disconnect();
}

}  // namespace
