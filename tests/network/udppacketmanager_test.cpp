// The UDP transport against a python3 peer on loopback: binding at the first send, the
// largest datagram taken whole and a larger one dropped, broadcast permission per packet,
// and ending promptly with a full queue.
#include "network/udppacketmanager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/logcapture.h"
#include "support/pythonpeer.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// Echoes the first datagram's sender a 32,768-byte and a 32,769-byte datagram, then a
// 5-byte "done"; reports each datagram received as "<length> <first byte>".
const char* kPeer = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
print(s.getsockname()[1])
s.settimeout(5)
d, sender = s.recvfrom(65536)
print(len(d), d[0])
s.sendto(b'a' * 32768, sender)
s.sendto(b'b' * 32769, sender)
s.sendto(b'done!', sender)
while True:
    d, sender = s.recvfrom(65536)
    print(len(d), d[0])
)";

Network::Packet PopWithin(UDPPacketManager& manager, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Network::Packet packet = manager.PopPacket();
    if (packet.HasData() || std::chrono::steady_clock::now() > deadline) return packet;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(UDPPacketManager, ReceivesUpTo32768BytesAfterTheFirstSend) {
  OvTest::PythonPeer peer(kPeer);
  ASSERT_TRUE(peer.Ready());
  OvTest::LogCapture log;
  UDPPacketManager manager(0);
  manager.Start();
  EXPECT_EQ(manager.GetPort(), 0) << "port 0 binds at the first send";
  Network::Packet empty = manager.PopPacket();
  EXPECT_FALSE(empty.HasData());
  EXPECT_EQ(empty.GetSize(), 0u);

  Network::Packet hello("hello", 5);
  hello.SetEndpoint(uint16_t(peer.Port()), kLoopback);
  manager.PushPacket(hello);
  EXPECT_EQ(peer.ReadLine(2000).value_or(""), "5 104");

  Network::Packet whole = PopWithin(manager, 2000);
  ASSERT_EQ(whole.GetSize(), 32768u);
  EXPECT_EQ(whole.GetData()[32767], 'a');
  EXPECT_EQ(whole.GetAddress(), kLoopback);
  EXPECT_EQ(whole.GetPort(), peer.Port());
  EXPECT_NE(manager.GetPort(), 0);
  Network::Packet next = PopWithin(manager, 2000);
  EXPECT_EQ(next.GetSize(), 5u) << "the 32,769-byte datagram is dropped";
  EXPECT_EQ(manager.GetReceivedCount(), 0u);
  size_t warnings = 0;
  for (const std::string& line : log.Lines())
    warnings += line.find("W: UDPPacketManager dropped a datagram of 32769") == 0;
  EXPECT_EQ(warnings, 1u) << log.Text();

  // Broadcast permission is asked for one packet only; both go out.
  Network::Packet broadcast("b", 1), unicast("u", 1);
  broadcast.SetBroadcast(true);
  broadcast.SetEndpoint(uint16_t(peer.Port()), kLoopback);
  unicast.SetEndpoint(uint16_t(peer.Port()), kLoopback);
  manager.PushPacket(broadcast);
  manager.PushPacket(unicast);
  EXPECT_EQ(peer.ReadLine(2000).value_or(""), "1 98");
  EXPECT_EQ(peer.ReadLine(2000).value_or(""), "1 117");
  EXPECT_TRUE(manager.WaitUntilSent(1000));
}

TEST(UDPPacketManager, EndsWithinASecondWithAFullQueue) {
  auto started = std::chrono::steady_clock::now();
  {
    OvTest::LogCapture quiet;
    UDPPacketManager manager(0);
    manager.Start();
    uint8_t bytes[1400] = {};
    Network::Packet packet(bytes, sizeof bytes);
    packet.SetEndpoint(9, kLoopback);
    for (int i = 0; i < 1000; ++i) manager.PushPacket(packet);
    started = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));

  // After Close nothing more is sent or received, and destruction is immediate.
  OvTest::LogCapture quiet;
  UDPPacketManager closed(0);
  closed.Start();
  closed.Close();
  Network::Packet late("x", 1);
  late.SetEndpoint(9, kLoopback);
  closed.PushPacket(late);
  EXPECT_FALSE(closed.PopPacket().HasData());
  EXPECT_EQ(closed.GetPort(), 0);
}

}  // namespace
