// The UDP transport against a python3 peer on loopback: binding at the first send, the
// largest datagram taken whole and a larger one dropped, broadcast permission per packet,
// the bounded received queue, the accepted sender, and ending promptly.
#include "network/udppacketmanager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <thread>

#include "platform/sockets.h"
#include "support/logcapture.h"
#include "support/pythonpeer.h"

namespace {

constexpr uint32_t kLoopbackBroadcast = 0x7FFFFFFF;

// Bound to every address, so that loopback broadcasts reach it. Sends the first datagram's
// sender a 32,768-byte and a 32,769-byte datagram, then a 5-byte "done!"; reports each
// datagram received as "<length> <first byte>".
const char* kPeer = R"(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('0.0.0.0', 0))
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

// Prints its port, then the length and first byte of each datagram it receives; it sends
// nothing (a peer that answered would leave its datagrams, an oversized one among them, to the
// manager of a test that does not wait for them, and their warnings would fall into the
// next test's second of the rate limit).
const char* kListener = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('0.0.0.0', 0))
print(s.getsockname()[1])
while True:
    d, sender = s.recvfrom(65536)
    print(len(d), d[0])
)";

// Answers the first datagram with 20,000 datagrams of 64 bytes, then says "sent". It
// pauses briefly every 100 datagrams, so that the system's socket buffer never overflows
// and every drop is the manager's.
const char* kFlood = R"(
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('127.0.0.1', 0))
print(s.getsockname()[1])
d, sender = s.recvfrom(100)
for i in range(20000):
    s.sendto(i.to_bytes(4, 'little') * 16, sender)
    if i % 100 == 99:
        time.sleep(0.002)
print('sent')
s.recvfrom(100)
)";

Network::Packet PopWithin(UDPPacketManager& manager, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    Network::Packet packet = manager.PopPacket();
    if (packet.HasData() || std::chrono::steady_clock::now() > deadline) return packet;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Network::Packet To(uint32_t address, int port, const std::string& bytes) {
  Network::Packet packet(bytes.data(), uint16_t(bytes.size()));
  packet.SetEndpoint(uint16_t(port), address);
  return packet;
}

size_t CountLines(const OvTest::LogCapture& log, const std::string& prefix) {
  size_t count = 0;
  for (const std::string& line : log.Lines()) count += line.rfind(prefix, 0) == 0;
  return count;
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

  manager.PushPacket(To(INADDR_LOOPBACK, peer.Port(), "hello"));
  EXPECT_EQ(peer.ReadLine(2000).value_or(""), "5 104");

  Network::Packet whole = PopWithin(manager, 2000);
  ASSERT_EQ(whole.GetSize(), 32768u);
  EXPECT_EQ(whole.GetData()[0], 'a');
  EXPECT_EQ(whole.GetData()[32767], 'a');
  EXPECT_EQ(whole.GetAddress(), INADDR_LOOPBACK);
  EXPECT_EQ(whole.GetPort(), peer.Port());
  EXPECT_NE(manager.GetPort(), 0);
  Network::Packet next = PopWithin(manager, 2000);
  EXPECT_EQ(next.GetSize(), 5u) << "the 32,769-byte datagram is dropped";
  EXPECT_EQ(manager.GetReceivedCount(), 0u);
  EXPECT_EQ(CountLines(log, "W: UDPPacketManager dropped a datagram of 32769"), 1u) << log.Text();
}

TEST(UDPPacketManager, TakesOnlyTheAcceptedSendersDatagrams) {
  OvTest::LogCapture log;
  UDPPacketManager manager(0);
  manager.Start();
  Platform::Socket accepted = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  ASSERT_TRUE(accepted.Bind(0));
  manager.PushPacket(To(INADDR_LOOPBACK, accepted.GetLocalPort(), "bind"));
  ASSERT_NE(manager.GetPort(), 0);
  manager.SetAcceptedSender(INADDR_LOOPBACK, accepted.GetLocalPort());

  // The same host on another port, and another loopback address on the same port's host.
  Platform::Socket otherPort = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  ASSERT_TRUE(otherPort.Bind(0));
  for (int i = 0; i < 100; ++i) otherPort.SendTo("forged", 6, INADDR_LOOPBACK, manager.GetPort());
  accepted.SendTo("own", 3, INADDR_LOOPBACK, manager.GetPort());
  Network::Packet first = PopWithin(manager, 2000);
  ASSERT_EQ(first.GetSize(), 3u);
  EXPECT_EQ(first.GetPort(), accepted.GetLocalPort());
  EXPECT_FALSE(PopWithin(manager, 200).HasData());
  EXPECT_EQ(CountLines(log, "W: UDPPacketManager dropped a datagram from 127.0.0.1:" +
                                std::to_string(otherPort.GetLocalPort())),
            1u)
      << log.Text();

  // Address 0 takes anyone's again.
  manager.SetAcceptedSender(0, 0);
  otherPort.SendTo("welcome", 7, INADDR_LOOPBACK, manager.GetPort());
  EXPECT_EQ(PopWithin(manager, 2000).GetSize(), 7u);
}

TEST(UDPPacketManager, BroadcastPermissionLastsForItsOwnPacket) {
  OvTest::PythonPeer peer(kListener);
  ASSERT_TRUE(peer.Ready());
  OvTest::LogCapture log;
  UDPPacketManager manager(0);
  manager.Start();
  Network::Packet broadcast = To(kLoopbackBroadcast, peer.Port(), "b");
  broadcast.SetBroadcast(true);
  manager.PushPacket(broadcast);
  EXPECT_EQ(peer.ReadLine(2000).value_or(""), "1 98");
  EXPECT_TRUE(manager.WaitUntilSent(1000));
  EXPECT_EQ(CountLines(log, "W: sendto"), 0u) << log.Text();

  // Without the flag the system refuses a broadcast (EACCES): the option was switched off.
  testing::internal::CaptureStdout();
  manager.PushPacket(To(kLoopbackBroadcast, peer.Port(), "u"));
  EXPECT_TRUE(manager.WaitUntilSent(1000));
  for (int i = 0; i < 200 && CountLines(log, "W: sendto") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountLines(log, "W: sendto"), 1u) << log.Text();
  EXPECT_NE(printed.find("Error at sendto(): 13"), std::string::npos) << printed;
  EXPECT_TRUE(log.Contains("File:sources/network/udppacketmanager")) << log.Text();
}

TEST(UDPPacketManager, KeepsAtMost4096DatagramsAndSaysHowManyItDropped) {
  OvTest::PythonPeer peer(kFlood);
  ASSERT_TRUE(peer.Ready());
  OvTest::LogCapture log;
  UDPPacketManager manager(0);
  manager.Start();
  manager.PushPacket(To(INADDR_LOOPBACK, peer.Port(), "go"));
  ASSERT_EQ(peer.ReadLine(10000).value_or(""), "sent");
  // The queue fills and stays full: nothing pops.
  size_t queued = 0;
  for (int i = 0; i < 100; ++i) {
    queued = manager.GetReceivedCount();
    if (queued == UDPPacketManager::kMaxQueued && log.Contains("datagrams (queue full)")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(queued, UDPPacketManager::kMaxQueued);
  EXPECT_GE(CountLines(log, "W: UDPPacketManager dropped "), 1u) << log.Text();
  EXPECT_TRUE(log.Contains("datagrams (queue full)")) << log.Text();
  // The oldest stay: the first queued datagram is the peer's first.
  Network::Packet first = manager.PopPacket();
  ASSERT_EQ(first.GetSize(), 64u);
  EXPECT_EQ(first.GetData()[0], 0);
}

TEST(UDPPacketManager, EndsWithinASecondWithAFullQueue) {
  OvTest::LogCapture log;
  auto started = std::chrono::steady_clock::now();
  {
    UDPPacketManager manager(0);
    manager.Start();
    const std::string bytes(1400, '\0');
    for (int i = 0; i < 1000; ++i) manager.PushPacket(To(INADDR_LOOPBACK, 9, bytes));
    started = std::chrono::steady_clock::now();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  const std::string text = log.Text();
  const size_t waiting = text.find("I: UDPPacketManager. Waiting for workers to finish");
  const size_t done = text.find("I: UDPPacketManager. Done, all workers are deleted");
  ASSERT_NE(waiting, std::string::npos) << text;
  ASSERT_NE(done, std::string::npos) << text;
  EXPECT_LT(waiting, done);
}

TEST(UDPPacketManager, AfterCloseEveryPushIsAFailedSend) {
  OvTest::LogCapture log;
  UDPPacketManager closed(0);
  closed.Start();
  closed.Close();
  testing::internal::CaptureStdout();
  for (int i = 0; i < 3; ++i) closed.PushPacket(To(INADDR_LOOPBACK, 9, "x"));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(CountLines(log, "W: sendto"), 3u) << log.Text();
  EXPECT_NE(printed.find("Error at sendto(): 9"), std::string::npos) << printed;
  EXPECT_FALSE(closed.PopPacket().HasData());
  EXPECT_EQ(closed.GetPort(), 0);
}

}  // namespace
