// The multi-user server's tick against the transport it sends through, on loopback:
//   one tick (deltas against each client's acknowledged state, composition, sends) to 16
//   acknowledging clients with 5 % of the section image changed since the last tick
//   vs  as many 1,400-byte datagrams pushed raw through a UDPPacketManager of its own.
// The bytes a tick sends, and the bytes a second at 50 ticks a second, are reported for 1, 4,
// 16 and 31 clients; the ratio is the one for 16.
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "multiplayer/multiplayerserver.h"
#include "multiplayer/udppacketheader.h"
#include "network/udppacketmanager.h"
#include "support/defaultsettings.h"
#include "support/serverports.h"

namespace {

constexpr size_t kImageBytes = 64 << 10;
constexpr int kSection = 0;

// Clients of the test's own: each admits itself with a ping, then drains what the server sent
// and acknowledges the newest datagram (and the 32 before it).
class Clients {
 public:
  Clients(int count, uint16_t serverPort) : m_serverPort(serverPort), m_sockets(size_t(count)) {
    m_newest.assign(size_t(count), 0);
    m_sequence.assign(size_t(count), 1);
    for (auto& socket : m_sockets) socket.Send(serverPort, OvTest::Datagram(100, 1));
  }
  // Takes every datagram waiting for the clients; returns their bytes and adds their number
  // to `*datagrams` when given.
  size_t Drain(size_t* datagrams = nullptr) {
    size_t bytes = 0;
    for (size_t i = 0; i < m_sockets.size(); ++i) {
      while (std::optional<std::vector<uint8_t>> d = m_sockets[i].Receive(0)) {
        bytes += d->size();
        if (datagrams) ++*datagrams;
        if (d->size() >= UDPPacketHeader::kPacketStart) {
          const UDPPacketHeader h = UDPPacketHeader::Decode(d->data() + 4);
          if (h.type == 103 && int32_t(h.sequence - m_newest[i]) > 0) m_newest[i] = h.sequence;
        }
      }
    }
    return bytes;
  }
  void Acknowledge() {
    for (size_t i = 0; i < m_sockets.size(); ++i)
      m_sockets[i].Send(m_serverPort,
                        OvTest::Datagram(104, ++m_sequence[i], m_newest[i], 0xFFFFFFFFu));
  }
  std::vector<uint16_t> Ports() const {
    std::vector<uint16_t> ports;
    for (const auto& socket : m_sockets) ports.push_back(socket.Port());
    return ports;
  }

 private:
  uint16_t m_serverPort;
  std::vector<OvTest::UdpTestSocket> m_sockets;
  std::vector<uint32_t> m_newest, m_sequence;
};

// Waits until the datagrams just sent on loopback have been read by the receiving workers.
void Settle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void BM_ServerTickVersusRawDatagrams(benchmark::State& state) {
  const int clientCount = int(state.range(0));
  OvTest::DefaultSettings settings;
  MultiplayerServer server;
  server.SetManualTicks(true);
  server.SetUpdateSecretary(false);
  if (!OvTest::RunServerOnFreePorts(server, "bench")) {
    state.SkipWithError("the server did not start");
    return;
  }
  std::string image(kImageBytes, '\0');
  std::mt19937 random(5);
  for (char& c : image) c = char(random());
  server.GetWorldState().WriteSection(kSection, image);

  Clients clients(clientCount, server.GetUDPPort());
  for (int i = 0; i < 200 && int(server.GetClientInfo().size()) < clientCount; ++i) {
    Settle();
    server.Update(0.02);
  }
  if (int(server.GetClientInfo().size()) != clientCount) {
    state.SkipWithError("the clients were not admitted");
    return;
  }

  // 5 % of the image: twenty runs of 164 bytes at places of the generator's choice.
  auto change = [&] {
    std::uniform_int_distribution<size_t> at(0, kImageBytes - 164);
    for (int run = 0; run < 20; ++run) {
      const size_t start = at(random);
      for (size_t i = start; i < start + 164; ++i) image[i] = char(random());
    }
    server.GetWorldState().WriteSection(kSection, image);
  };
  size_t tickBytes = 0, tickDatagrams = 0;
  auto prepare = [&] {
    Settle();
    clients.Drain();
    clients.Acknowledge();
    change();
    Settle();
  };
  auto ours = [&] { server.Update(0.02); };

  // The same number of datagrams the tick sends, pushed raw to the same clients.
  UDPPacketManager raw(0);
  raw.Start();
  const std::vector<uint16_t> ports = clients.Ports();
  std::vector<Network::Packet> datagrams;
  auto peer = [&] {
    for (size_t i = 0; i < tickDatagrams; ++i) {
      Network::Packet& p = datagrams[i];
      p.SetEndpoint(ports[i % ports.size()], 0x7F000001u);
      raw.PushPacket(p);
    }
  };

  // A few ticks first, to learn what one sends with every client acknowledging.
  for (int i = 0; i < 8; ++i) {
    prepare();
    ours();
  }
  prepare();
  ours();
  Settle();
  tickBytes = clients.Drain(&tickDatagrams);
  tickDatagrams = std::max<size_t>(1, tickDatagrams);
  for (size_t i = 0; i < tickDatagrams; ++i) {
    std::vector<uint8_t> bytes(1400, uint8_t(i));
    datagrams.emplace_back(bytes.data(), uint16_t(bytes.size()));
  }

  OvBench::CompareWithPeerPrepared(state, prepare, ours, peer);
  state.counters["clients"] = clientCount;
  state.counters["tick_bytes"] = double(tickBytes);
  state.counters["bytes_per_s"] = double(tickBytes) * 50.0;
  state.counters["datagrams"] = double(tickDatagrams);
  raw.Close();
  server.Stop();
}
BENCHMARK(BM_ServerTickVersusRawDatagrams)
    ->Arg(16)
    ->Arg(1)
    ->Arg(4)
    ->Arg(31)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
