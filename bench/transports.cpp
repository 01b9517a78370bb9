// The packet transports on loopback against plain sockets doing the same work:
//   UDP: 100,000 datagrams of 1,400 bytes from one manager to another, against a thread
//        pair looping sendto and recvfrom. Both keep at most 64 datagrams in flight, so
//        that the system's socket buffer never drops one.
//   TCP: 10 MB pushed as 32,768-byte packets and popped in chunks of at most 1,400 bytes,
//        against a blocking connected pair that sends the same packets and receives with
//        1,400-byte recvs.
//   TCP: 64-byte ping-pong through two managers, against a blocking ping-pong.
// Owners poll the managers' queues as the frame loop does, without sleeping.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "network/tcppacketmanager.h"
#include "network/udppacketmanager.h"
#include "platform/sockets.h"
#include "printfunc.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
using Clock = std::chrono::steady_clock;

// Silences the managers' lifecycle lines while the benchmark runs.
struct QuietLog {
  QuietLog() : saved(LoggingFunc.exchange(nullptr)) {}
  ~QuietLog() { LoggingFunc.store(saved); }
  LoggingFuncType saved;
};

uint16_t FreeUdpPort() {
  Platform::Socket probe = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  probe.Bind(0);
  return probe.GetLocalPort();
}

// A connected pair of blocking TCP sockets on loopback: {client, server}.
std::pair<Platform::Socket, Platform::Socket> ConnectedPair() {
  Platform::Socket listener = Platform::Socket::Open(Platform::Socket::Kind::Stream);
  listener.Bind(0);
  listener.Listen();
  Platform::Socket client = Platform::Socket::Open(Platform::Socket::Kind::Stream);
  client.Connect(kLoopback, listener.GetLocalPort(), 3000);
  uint32_t address = 0;
  uint16_t port = 0;
  Platform::Socket server;
  for (int i = 0; i < 3000 && !server.Valid(); ++i) {
    server = listener.Accept(address, port);
    if (!server.Valid()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  client.SetNoDelay();
  server.SetNoDelay();
  return {std::move(client), std::move(server)};
}

// Blocking helpers over the non-blocking platform sockets: wait, then move bytes.
void SendAllBlocking(Platform::Socket& socket, const uint8_t* data, size_t size) {
  while (size > 0) {
    const long sent = socket.Send(data, size);
    if (sent > 0) {
      data += sent;
      size -= size_t(sent);
    } else {
      socket.WaitWritable(100);
    }
  }
}
long ReceiveBlocking(Platform::Socket& socket, uint8_t* buffer, size_t capacity) {
  for (;;) {
    const long got = socket.Receive(buffer, capacity);
    if (got != -1 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
    socket.WaitReadable(100);
  }
}

// A listening manager on a free port and a manager connected to it.
struct ManagerPair {
  ManagerPair() : server(FreeTcpPort()), client(0, 0) {
    server.Init();
    server.Listen();
    client.Init();
    connected = client.Connect(kLoopback, server.GetPort());
  }
  static uint16_t FreeTcpPort() {
    Platform::Socket probe = Platform::Socket::Open(Platform::Socket::Kind::Stream);
    probe.Bind(0);
    return probe.GetLocalPort();
  }
  // False, with the benchmark marked failed, when the client could not connect.
  bool Connected(benchmark::State& state) {
    if (!connected) state.SkipWithError("no connection");
    return connected;
  }
  TCPPacketManager server;
  TCPPacketManager client;
  bool connected = false;
};

constexpr int kDatagrams = 100000;
constexpr int kInFlight = 64;

void BM_UdpDatagrams(benchmark::State& state) {
  QuietLog quiet;
  const uint16_t port = FreeUdpPort();
  UDPPacketManager sender(0), receiver(port);
  sender.Start();
  receiver.Start();
  std::vector<uint8_t> bytes(1400, 7);
  Network::Packet datagram(bytes.data(), uint16_t(bytes.size()));
  datagram.SetEndpoint(port, kLoopback);

  Platform::Socket peerSender = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  Platform::Socket peerReceiver = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  peerReceiver.Bind(0);
  const uint16_t peerPort = peerReceiver.GetLocalPort();
  bool lost = false;

  auto ours = [&] {
    std::atomic<int> received{0};
    std::thread pusher([&] {
      for (int sent = 0; sent < kDatagrams; ++sent) {
        const auto deadline = Clock::now() + std::chrono::seconds(2);
        while (sent - received.load(std::memory_order_acquire) >= kInFlight)
          if (Clock::now() > deadline) return;
        sender.PushPacket(datagram);
      }
    });
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (received.load() < kDatagrams && Clock::now() < deadline) {
      Network::Packet packet = receiver.PopPacket();
      if (packet.HasData()) received.fetch_add(1, std::memory_order_release);
    }
    pusher.join();
    lost |= received.load() < kDatagrams;
  };
  auto peer = [&] {
    std::atomic<int> received{0};
    std::thread reader([&] {
      uint8_t buffer[2048];
      uint32_t address = 0;
      uint16_t from = 0;
      while (received.load() < kDatagrams) {
        if (peerReceiver.WaitReadable(2000) <= 0) return;
        while (peerReceiver.ReceiveFrom(buffer, sizeof buffer, address, from) > 0)
          received.fetch_add(1, std::memory_order_release);
      }
    });
    for (int sent = 0; sent < kDatagrams; ++sent) {
      const auto deadline = Clock::now() + std::chrono::seconds(2);
      while (sent - received.load(std::memory_order_acquire) >= kInFlight)
        if (Clock::now() > deadline) break;
      peerSender.SendTo(bytes.data(), bytes.size(), kLoopback, peerPort);
    }
    reader.join();
    lost |= received.load() < kDatagrams;
  };
  OvBench::CompareWithPeer(state, ours, peer);
  if (lost) state.SkipWithError("datagrams were lost");
}

constexpr size_t kStreamBytes = 10'000'000;
constexpr size_t kPacketBytes = 32768;

void BM_TcpStream(benchmark::State& state) {
  QuietLog quiet;
  ManagerPair pair;
  if (!pair.Connected(state)) return;
  TCPPacketManager& server = pair.server;
  TCPPacketManager& client = pair.client;
  std::vector<uint8_t> message(kStreamBytes, 3);
  std::vector<Network::Packet> packets;
  for (size_t at = 0; at < kStreamBytes; at += kPacketBytes) {
    const size_t size = std::min(kPacketBytes, kStreamBytes - at);
    packets.emplace_back(message.data() + at, uint16_t(size));
  }
  auto [peerClient, peerServer] = ConnectedPair();
  std::vector<uint8_t> sink(kStreamBytes);
  bool short_ = false;

  auto ours = [&] {
    for (const Network::Packet& packet : packets) client.PushPacket(packet);
    size_t received = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (received < kStreamBytes && Clock::now() < deadline) {
      Network::Packet chunk = server.PopPacket();
      if (!chunk.HasData()) continue;
      std::memcpy(sink.data() + received, chunk.GetData(),
                  std::min<size_t>(chunk.GetSize(), kStreamBytes - received));
      received += chunk.GetSize();
    }
    short_ |= received != kStreamBytes;
  };
  auto peer = [&] {
    std::thread writer([&] {
      for (const Network::Packet& packet : packets)
        SendAllBlocking(peerClient, packet.GetData(), packet.GetSize());
    });
    size_t received = 0;
    uint8_t buffer[1400];
    while (received < kStreamBytes) {
      const long got = ReceiveBlocking(peerServer, buffer, sizeof buffer);
      if (got <= 0) break;
      std::memcpy(sink.data() + received, buffer, size_t(got));
      received += size_t(got);
    }
    writer.join();
  };
  OvBench::CompareWithPeer(state, ours, peer);
  if (short_) state.SkipWithError("the stream came short");
}

constexpr int kRoundTrips = 2000;

void BM_TcpPingPong(benchmark::State& state) {
  QuietLog quiet;
  ManagerPair pair;
  if (!pair.Connected(state)) return;
  TCPPacketManager& server = pair.server;
  TCPPacketManager& client = pair.client;
  uint8_t ball[64] = {};
  const Network::Packet serve(ball, sizeof ball);
  auto [peerClient, peerServer] = ConnectedPair();

  // Each side waits for the whole 64 bytes (chunks may come cut), at most 5 s.
  const auto await = [](TCPPacketManager& manager, const std::atomic<bool>& stop) {
    size_t got = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (got < 64 && !stop.load() && Clock::now() < deadline) {
      Network::Packet chunk = manager.PopPacket();
      if (chunk.HasData()) got += chunk.GetSize();
    }
  };
  auto ours = [&] {
    std::atomic<bool> stop{false};
    std::thread echo([&] {
      for (int i = 0; i < kRoundTrips; ++i) {
        await(server, stop);
        server.PushPacket(serve);
      }
    });
    for (int i = 0; i < kRoundTrips; ++i) {
      client.PushPacket(serve);
      await(client, stop);
    }
    echo.join();
  };
  auto peer = [&] {
    std::thread echo([&] {
      uint8_t buffer[64];
      for (int i = 0; i < kRoundTrips; ++i) {
        size_t got = 0;
        while (got < 64) got += size_t(std::max(0L, ReceiveBlocking(peerServer, buffer, 64 - got)));
        SendAllBlocking(peerServer, ball, sizeof ball);
      }
    });
    uint8_t buffer[64];
    for (int i = 0; i < kRoundTrips; ++i) {
      SendAllBlocking(peerClient, ball, sizeof ball);
      size_t got = 0;
      while (got < 64) got += size_t(std::max(0L, ReceiveBlocking(peerClient, buffer, 64 - got)));
    }
    echo.join();
  };
  OvBench::CompareWithPeer(state, ours, peer);
}

}  // namespace

// Loopback transfers on a shared machine vary from run to run (a preempted thread stalls a
// whole exchange): the median of five runs is the figure.
BENCHMARK(BM_UdpDatagrams)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TcpStream)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_TcpPingPong)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
