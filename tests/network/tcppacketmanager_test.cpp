// The TCP transport against python3 peers on loopback: the stream format both ways,
// keep-alives, connecting from a range of local ports, reconnecting on a message boundary,
// and the listening side with its clients.
#include "network/tcppacketmanager.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/memorystatus.h"
#include "platform/sockets.h"
#include "support/logcapture.h"
#include "support/pythonpeer.h"
#include "support/wait.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
using Clock = std::chrono::steady_clock;

// `count` consecutive free ports below the system's ephemeral range, held while the
// returned sockets live (none held when `hold` is false).
uint16_t FreePorts(int count, std::vector<Platform::Socket>* hold = nullptr) {
  for (uint16_t base = uint16_t(20000 + (getpid() % 500) * 16); base < 32000; base += 7) {
    std::vector<Platform::Socket> sockets;
    for (int i = 0; i < count; ++i) {
      Platform::Socket s = Platform::Socket::Open(Platform::Socket::Kind::Stream);
      if (!s.Bind(uint16_t(base + i))) break;
      sockets.push_back(std::move(s));
    }
    if (int(sockets.size()) != count) continue;
    if (hold) *hold = std::move(sockets);
    return base;
  }
  return 0;
}

// A message of the stream format: its uint64 length (its 8 bytes included), then a body of
// a pattern the peers check.
std::string Message(size_t length, uint8_t seed) {
  std::string message(length, '\0');
  for (int i = 0; i < 8; ++i) message[i] = char((uint64_t(length) >> (8 * i)) & 0xFF);
  for (size_t i = 8; i < length; ++i) message[i] = char((i * 7 + seed) % 251);
  return message;
}

// Pushes `message` in packets of at most 32,768 bytes, as owners do.
void PushMessage(TCPPacketManager& manager, const std::string& message) {
  manager.SetTransferInProgress(true);
  for (size_t at = 0; at < message.size(); at += 32768) {
    const size_t size = std::min<size_t>(32768, message.size() - at);
    manager.PushPacket(Network::Packet(message.data() + at, uint16_t(size)));
  }
  manager.SetTransferInProgress(false);
}

// Pops until `bytes` bytes arrived or 5 s passed; every chunk is at most 1,400 bytes and
// comes from connection `connection` when that is not 0.
std::string PopBytes(TCPPacketManager& manager, size_t bytes, uint16_t connection = 0) {
  std::string received;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (received.size() < bytes && Clock::now() < deadline) {
    Network::Packet chunk = manager.PopPacket();
    if (!chunk.HasData()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    EXPECT_LE(chunk.GetSize(), TCPPacketManager::kChunkSize);
    if (connection != 0) {
      EXPECT_EQ(chunk.GetPort(), connection);
    }
    received.append(reinterpret_cast<const char*>(chunk.GetData()), chunk.GetSize());
  }
  return received;
}

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Python helpers shared by the peers: reading exactly n bytes, and a message whose body
// follows the pattern of Message().
const std::string kPeerCommon = R"(
import socket, struct, sys, time
def exactly(c, n):
    d = b''
    while len(d) < n:
        more = c.recv(n - len(d))
        if not more:
            break
        d += more
    return d
def message(length, seed):
    return struct.pack('<Q', length) + bytes(((i * 7 + seed) % 251) for i in range(8, length))
def check(d, seed):
    if len(d) < 8:
        return 'short %d' % len(d)
    length = struct.unpack('<Q', d[:8])[0]
    return 'ok %d' % length if d == message(length, seed) else 'bad %d of %d' % (len(d), length)
)";

// Listens; for each command line on stdin acts on the current connection.
const std::string kServerPeer = kPeerCommon + R"(
s = socket.socket()
s.bind(('127.0.0.1', 0))
s.listen(4)
print(s.getsockname()[1])
c = None
for line in sys.stdin:
    w = line.split()
    if w[0] == 'accept':
        c, a = s.accept()
        print('port', a[1])
    elif w[0] == 'read':
        d = exactly(c, int(w[1]))
        print(check(d, int(w[2])))
    elif w[0] == 'readn':
        print('got', len(exactly(c, int(w[1]))))
    elif w[0] == 'send':
        c.sendall(message(int(w[1]), int(w[2])))
        print('sent')
    elif w[0] == 'close':
        c.close()
        print('closed')
    elif w[0] == 'silent':
        c.settimeout(float(w[1]))
        got = b''
        end = time.time() + float(w[1])
        while time.time() < end:
            try:
                more = c.recv(65536)
            except socket.timeout:
                break
            if not more:
                break
            got += more
            c.settimeout(max(0.01, end - time.time()))
        print('zeros' if got == bytes(len(got)) else 'other', len(got))
)";

class TCPPacketManagerTest : public ::testing::Test {
 protected:
  // A connected manager over a fresh range and the server peer's accepted connection.
  void ConnectToPeer() {
    m_peer = std::make_unique<OvTest::PythonPeer>(kServerPeer);
    ASSERT_TRUE(m_peer->Ready());
    const uint16_t first = FreePorts(3);
    ASSERT_NE(first, 0);
    m_manager = std::make_shared<TCPPacketManager>(first, uint16_t(first + 2));
    m_manager->Init();
    ASSERT_TRUE(m_manager->Connect(kLoopback, uint16_t(m_peer->Port())));
    Ask("accept");
  }
  std::string Ask(const std::string& command, int timeoutMs = 5000) {
    m_peer->WriteLine(command);
    return m_peer->ReadLine(timeoutMs).value_or("(no answer)");
  }

  OvTest::LogCapture m_log;
  std::unique_ptr<OvTest::PythonPeer> m_peer;
  std::shared_ptr<TCPPacketManager> m_manager;
};

TEST_F(TCPPacketManagerTest, CarriesMessagesWholeBothWays) {
  ConnectToPeer();
  // 32,768 x 3 + 1,696 bytes, read back in one piece by the peer.
  const std::string message = Message(100000, 1);
  PushMessage(*m_manager, message);
  EXPECT_EQ(Ask("read 100000 1"), "ok 100000");

  // The peer's message pops as chunks of at most 1,400 bytes from connection 1.
  EXPECT_EQ(Ask("send 100000 2"), "sent");
  EXPECT_EQ(PopBytes(*m_manager, 100000, 1), Message(100000, 2));
  EXPECT_TRUE(m_manager->WaitUntilSent(1000));
}

TEST_F(TCPPacketManagerTest, KeepsASilentConnectionAliveUnlessATransferRuns) {
  ConnectToPeer();
  // Keep-alives after a second of silence, then about one a second: 3 (+-1) in 3.5 s.
  const std::string silent = Ask("silent 3.5", 6000);
  ASSERT_EQ(silent.rfind("zeros ", 0), 0u) << silent;
  const int bytes = std::stoi(silent.substr(6));
  EXPECT_EQ(bytes % 8, 0);
  EXPECT_GE(bytes / 8, 2);
  EXPECT_LE(bytes / 8, 4);

  m_manager->SetTransferInProgress(true);
  EXPECT_EQ(Ask("silent 2.5", 5000), "zeros 0");
  m_manager->SetTransferInProgress(false);
}

TEST_F(TCPPacketManagerTest, APeerThatGoesDuringALongSendRaisesNoSignal) {
  ConnectToPeer();
  struct sigaction previous {};
  struct sigaction fatal {};
  fatal.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &fatal, &previous);
  PushMessage(*m_manager, Message(10'000'000, 3));
  EXPECT_EQ(Ask("readn 1000"), "got 1000");
  EXPECT_EQ(Ask("close"), "closed");
  m_manager->WaitUntilSent(5000);
  m_manager->Close();
  sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(TCPPacketManagerTest, ReconnectsAndStartsOnAMessageBoundary) {
  ConnectToPeer();
  PushMessage(*m_manager, Message(100000, 4));
  EXPECT_EQ(Ask("readn 1000"), "got 1000");
  EXPECT_EQ(Ask("close"), "closed");
  // Let the client see the reset before the next message.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PushMessage(*m_manager, Message(100000, 5));
  EXPECT_EQ(Ask("accept").rfind("port ", 0), 0u);
  EXPECT_EQ(Ask("read 100000 5"), "ok 100000");
  // What the peer says now comes over the second connection.
  EXPECT_EQ(Ask("send 3000 6"), "sent");
  EXPECT_EQ(PopBytes(*m_manager, 3000, 2), Message(3000, 6));
}

TEST(TCPPacketManager, ConnectsFromTheNextFreePortOfItsRange) {
  OvTest::LogCapture log;
  OvTest::PythonPeer peer(kServerPeer);
  ASSERT_TRUE(peer.Ready());
  std::vector<Platform::Socket> held;
  const uint16_t first = FreePorts(3, &held);
  ASSERT_NE(first, 0);

  // First port taken: the connection comes from the second.
  held.resize(1);
  testing::internal::CaptureStdout();
  TCPPacketManager manager(first, uint16_t(first + 2));
  manager.Init();
  ASSERT_TRUE(manager.Connect(kLoopback, uint16_t(peer.Port())));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("bind failed with error: 98"), std::string::npos) << printed;
  peer.WriteLine("accept");
  EXPECT_EQ(peer.ReadLine(5000).value_or(""), "port " + std::to_string(first + 1));
  EXPECT_EQ(manager.GetPort(), first + 1);

  // All three taken: no connection, no worker.
  std::vector<Platform::Socket> all;
  const uint16_t taken = FreePorts(3, &all);
  ASSERT_NE(taken, 0);
  testing::internal::CaptureStdout();
  TCPPacketManager refused(taken, uint16_t(taken + 2));
  refused.Init();
  const int threads = ThreadCount();
  EXPECT_FALSE(refused.Connect(kLoopback, uint16_t(peer.Port())));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_TRUE(log.Contains("E: No free local port in " + std::to_string(taken) + "-" +
                           std::to_string(taken + 2)))
      << log.Text();
}

TEST(TCPPacketManager, RefusedConnectionFailsWithinTheBound) {
  // A port that nobody listens on: bound once, then released.
  uint16_t closedPort = 0;
  {
    Platform::Socket probe = Platform::Socket::Open(Platform::Socket::Kind::Stream);
    ASSERT_TRUE(probe.Bind(0));
    closedPort = probe.GetLocalPort();
  }
  OvTest::LogCapture log;
  const uint16_t first = FreePorts(3);
  TCPPacketManager manager(first, uint16_t(first + 2));
  manager.Init();
  const auto start = Clock::now();
  EXPECT_FALSE(manager.Connect(kLoopback, closedPort));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3) + std::chrono::milliseconds(500));
  EXPECT_TRUE(log.Contains("W: TCPPacketManager could not connect to 127.0.0.1:" +
                           std::to_string(closedPort)))
      << log.Text();
  EXPECT_EQ(manager.GetPort(), 0);
}

// Connects to the manager's port from `source`, then acts on commands like the server peer.
const std::string kClientPeer = kPeerCommon + R"(
port, source = int(sys.argv[1]), sys.argv[2]
c = None
print('ready')
for line in sys.stdin:
    w = line.split()
    if w[0] == 'connect':
        c = socket.socket()
        if len(w) > 1:
            c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(w[1]))
        c.bind((source, 0))
        c.connect(('127.0.0.1', port))
        print('connected')
    elif w[0] == 'read':
        print(check(exactly(c, int(w[1])), int(w[2])))
    elif w[0] == 'eof':
        c.settimeout(3)
        try:
            print('eof' if c.recv(1) == b'' else 'data')
        except Exception as e:
            print('error', type(e).__name__)
    elif w[0] == 'vanish':
        c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        c.close()
        print('gone')
    elif w[0] == 'count':
        time.sleep(0.5)
        c.settimeout(5)
        got = b''
        while True:
            try:
                more = c.recv(1 << 20)
            except socket.timeout:
                break
            if not more:
                break
            got += more
        print('count', got.count(w[1].encode()))
)";

class TCPListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_port = FreePorts(1);
    ASSERT_NE(m_port, 0);
    m_manager = std::make_unique<TCPPacketManager>(m_port);
    m_manager->Init();
    ASSERT_TRUE(m_manager->Listen());
  }
  std::unique_ptr<OvTest::PythonPeer> Client(const std::string& source = "127.0.0.1") {
    auto client = std::make_unique<OvTest::PythonPeer>(
        kClientPeer, std::vector<std::string>{std::to_string(m_port), source});
    EXPECT_TRUE(client->Ready());
    return client;
  }
  static std::string Ask(OvTest::PythonPeer& peer, const std::string& command) {
    peer.WriteLine(command);
    return peer.ReadLine(6000).value_or("(no answer)");
  }

  OvTest::LogCapture m_log;
  uint16_t m_port = 0;
  std::unique_ptr<TCPPacketManager> m_manager;
};

TEST_F(TCPListenerTest, TheFrontPacketWaitsForAClientAndANewerClientReplacesTheOlder) {
  PushMessage(*m_manager, Message(5000, 7));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(m_manager->WaitUntilSent(0)) << "held while nobody listens";
  auto first = Client();
  EXPECT_EQ(Ask(*first, "connect"), "connected");
  EXPECT_EQ(Ask(*first, "read 5000 7"), "ok 5000");

  auto second = Client();
  EXPECT_EQ(Ask(*second, "connect"), "connected");
  EXPECT_EQ(Ask(*first, "eof"), "eof");
  PushMessage(*m_manager, Message(3000, 8));
  EXPECT_EQ(Ask(*second, "read 3000 8"), "ok 3000");

  // A client that vanishes leaves the manager accepting.
  EXPECT_EQ(Ask(*second, "vanish"), "gone");
  auto third = Client();
  EXPECT_EQ(Ask(*third, "connect"), "connected");
  PushMessage(*m_manager, Message(2000, 9));
  EXPECT_EQ(Ask(*third, "read 2000 9"), "ok 2000");
}

TEST_F(TCPListenerTest, RefusesAClientFromAnotherAddress) {
  m_manager->SetAcceptedPeer(0x7F000002);
  auto client = Client("127.0.0.1");
  EXPECT_EQ(Ask(*client, "connect"), "connected");
  EXPECT_EQ(Ask(*client, "eof"), "eof");
  EXPECT_TRUE(m_log.Contains("W: TCP slot " + std::to_string(m_port) +
                             " refused a connection from 127.0.0.1"))
      << m_log.Text();

  auto allowed = Client("127.0.0.2");
  EXPECT_EQ(Ask(*allowed, "connect"), "connected");
  PushMessage(*m_manager, Message(1000, 10));
  EXPECT_EQ(Ask(*allowed, "read 1000 10"), "ok 1000");
}

TEST_F(TCPListenerTest, AClearedQueueSendsTheNextPacketExactlyOnce) {
  auto client = Client();
  // A small receive buffer, and half a second before it reads: the send is still running.
  EXPECT_EQ(Ask(*client, "connect 65536"), "connected");
  client->WriteLine("count MARKER-7f3a");
  PushMessage(*m_manager, Message(10'000'000, 11));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  m_manager->ClearSendQueue();
  const std::string marker = "MARKER-7f3a";
  m_manager->PushPacket(Network::Packet(marker.data(), uint16_t(marker.size())));
  EXPECT_TRUE(m_manager->WaitUntilSent(5000));
  m_manager->Close();
  EXPECT_EQ(client->ReadLine(8000).value_or(""), "count 1");
}

TEST_F(TCPListenerTest, OneByteSegmentsToAListenerThatDoesNotPopStayWithinItsBacklog) {
  // A backlog of 1 MiB rather than the default 16: the same counting and coalescing, held
  // after a sixteenth of the single-byte sends (a loaded machine sends them slowly).
  m_manager->SetReceiveLimit(1u << 20);
  const uint64_t start = Platform::GetProcessMemoryStatus().residentSize;
  Platform::Socket peer = Platform::Socket::Open(Platform::Socket::Kind::Stream);
  ASSERT_TRUE(peer.Connect(kLoopback, m_port, 3000));
  ASSERT_TRUE(peer.SetNoDelay());
  // One byte per send until the listener's flow control holds the peer (no room for half a
  // second), within 60 s (stretched for a loaded machine, where the sends themselves slow
  // to a tenth) and 64 Mi sends.
  uint64_t sent = 0;
  bool held = false;
  const auto deadline = Clock::now() + OvTest::Scaled(std::chrono::seconds(60));
  while (!held && sent < (64u << 20) && Clock::now() < deadline) {
    const uint8_t byte = uint8_t(sent % 251);
    const long result = peer.Send(&byte, 1);
    if (result == 1) {
      ++sent;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      held = peer.WaitWritable(500) == 0;
    } else {
      FAIL() << "send failed: " << std::strerror(errno);
    }
  }
  // Resident memory may also shrink meanwhile (pages of earlier tests given back, or taken
  // away on a loaded machine): no growth then, rather than a difference that wraps.
  const uint64_t now = Platform::GetProcessMemoryStatus().residentSize;
  const uint64_t grown = now > start ? now - start : 0;
  EXPECT_TRUE(held) << sent << " bytes sent";
  EXPECT_LE(grown, 64u << 20) << sent << " bytes sent";
  std::printf("%llu single bytes sent until held; resident memory grew by %llu KiB\n",
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(grown >> 10));

  // Nothing was lost: every byte arrives, in order, in chunks of at most 1,400 bytes.
  const std::string received = PopBytes(*m_manager, sent);
  ASSERT_EQ(received.size(), sent);
  for (uint64_t i = 0; i < sent; ++i)
    ASSERT_EQ(uint8_t(received[i]), uint8_t(i % 251)) << "byte " << i;
}

TEST_F(TCPListenerTest, APeerThatStopsReadingMeetsTheSendQueueBound) {
  constexpr uint64_t kLimit = 1u << 20;
  const std::string packet = Message(32768, 12);
  for (TCPPacketManager::SendOverflow overflow :
       {TCPPacketManager::SendOverflow::Refuse, TCPPacketManager::SendOverflow::Close}) {
    const bool refuse = overflow == TCPPacketManager::SendOverflow::Refuse;
    m_log.Clear();
    m_manager->SetSendQueueLimit(kLimit, overflow);
    auto client = Client();
    // A small receive buffer, and the peer never reads.
    ASSERT_EQ(Ask(*client, "connect 65536"), "connected");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int pushed = 0;
    bool refused = false;
    for (; pushed < 4000 && !refused; ++pushed) {
      refused = !m_manager->PushPacket(Network::Packet(packet.data(), uint16_t(packet.size())));
      EXPECT_LE(m_manager->GetQueuedSendBytes(), kLimit) << pushed;
    }
    ASSERT_TRUE(refused) << pushed << " packets pushed";
    if (refuse) {
      // The queue stays full and every further push is refused until it drains.
      EXPECT_GT(m_manager->GetQueuedSendBytes(), kLimit / 2);
      EXPECT_FALSE(m_manager->PushPacket(Network::Packet(packet.data(), uint16_t(packet.size()))));
      EXPECT_TRUE(m_log.Contains("W: TCPPacketManager refused a packet")) << m_log.Text();
      m_manager->ClearSendQueue();
    } else {
      // The connection went and the queue with it; the next push waits for a new client.
      EXPECT_EQ(m_manager->GetQueuedSendBytes(), 0u);
      EXPECT_TRUE(m_log.Contains("W: TCPPacketManager closes its connections")) << m_log.Text();
      EXPECT_TRUE(m_manager->PushPacket(Network::Packet(packet.data(), uint16_t(packet.size()))));
      m_manager->ClearSendQueue();
    }
    EXPECT_EQ(m_manager->GetQueuedSendBytes(), 0u);
  }
}

TEST(TCPPacketManager, AnIdleManagerEndsPromptly) {
  OvTest::LogCapture log;
  const uint16_t port = FreePorts(1);
  auto listening = std::make_unique<TCPPacketManager>(port);
  listening->Init();
  ASSERT_TRUE(listening->Listen());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto start = Clock::now();
  listening.reset();
  EXPECT_LE(Clock::now() - start, std::chrono::milliseconds(50));
  const std::string text = log.Text();
  const size_t waiting = text.find("I: TCPPacketManager. Waiting for workers to finish");
  const size_t done = text.find("I: TCPPacketManager. Done, all workers are deleted");
  ASSERT_NE(waiting, std::string::npos) << text;
  ASSERT_NE(done, std::string::npos) << text;
  EXPECT_LT(waiting, done);
}

}  // namespace
