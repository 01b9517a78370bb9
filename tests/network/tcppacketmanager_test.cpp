// The TCP transport: a refused connection fails promptly, a connection comes from the
// configured local range, and bytes travel whole and in order both ways.
#include "network/tcppacketmanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/sockets.h"
#include "support/logcapture.h"
#include "support/pythonpeer.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Accepts one connection, reports the peer's port, then echoes every byte back.
const char* kEchoPeer = R"(
import socket
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(1)
print(s.getsockname()[1])
c, a = s.accept()
print(a[1])
while True:
    d = c.recv(65536)
    if not d:
        break
    c.sendall(d)
)";

TEST(TCPPacketManager, RefusedConnectionFailsWithinTheBound) {
  // A port that nobody listens on: bound once, then released.
  uint16_t closedPort = 0;
  {
    Platform::Socket probe = Platform::Socket::Open(Platform::Socket::Kind::Stream);
    ASSERT_TRUE(probe.Bind(0));
    closedPort = probe.GetLocalPort();
  }
  OvTest::LogCapture log;
  TCPPacketManager manager(27017, 27027);
  manager.Init();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(manager.Connect(kLoopback, closedPort));
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::seconds(3) + std::chrono::milliseconds(500));
  EXPECT_TRUE(log.Contains("W: TCPPacketManager could not connect to 127.0.0.1:" +
                           std::to_string(closedPort)))
      << log.Text();
  EXPECT_EQ(manager.GetPort(), 0);
}

TEST(TCPPacketManager, ConnectsFromTheLocalRangeAndKeepsTheStreamInOrder) {
  OvTest::PythonPeer peer(kEchoPeer);
  ASSERT_TRUE(peer.Ready());
  TCPPacketManager manager(27017, 27027);
  manager.Init();
  ASSERT_TRUE(manager.Connect(kLoopback, uint16_t(peer.Port())));
  const int local = std::stoi(peer.ReadLine(2000).value_or("0"));
  EXPECT_GE(local, 27017);
  EXPECT_LE(local, 27027);
  EXPECT_EQ(manager.GetPort(), local);

  std::string sent;
  for (int i = 0; i < 40; ++i) {
    std::string chunk(1000 + i, char('A' + i % 26));
    sent += chunk;
    manager.PushPacket(Network::Packet(chunk.data(), uint16_t(chunk.size())));
  }
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    Network::Packet chunk = manager.PopPacket();
    if (!chunk.HasData()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    EXPECT_LE(chunk.GetSize(), 1400u);
    received.append(reinterpret_cast<const char*>(chunk.GetData()), chunk.GetSize());
  }
  EXPECT_EQ(received, sent);
  manager.Close();
  EXPECT_EQ(manager.GetPort(), 0);
}

}  // namespace
