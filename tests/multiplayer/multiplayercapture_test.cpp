// The multi-user server's traffic as a capture on the loopback interface sees it: dumpcap
// records a short session (discovery, admission, pings, fragmented states with deltas,
// voice, and the supplemental image over TCP) and tshark reads the capture back. Every
// datagram of the session starts with the protocol id and carries at most 1,400 bytes; the
// TCP stream arrives whole in chunks of at most 32,768 bytes.
//
// Capturing needs root or CAP_NET_RAW on dumpcap; without them the test is skipped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/multiplayerserver.h"
#include "multiplayer/udppacketheader.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/peerprocess.h"
#include "support/serverports.h"
#include "support/tempdir.h"

namespace {

// A TCP client of the test's own on 127.0.0.1 that greets with `token` and counts the bytes
// it receives.
class CaptureTcpClient {
 public:
  CaptureTcpClient(uint16_t port, uint64_t token) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A window wider than a chunk from the start: segments on the wire are then the chunks
    // as written, never cut smaller by the window.
    const int bytes = 1 << 20;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    m_connected =
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const uint64_t greeting[2] = {16, token};
    m_connected = m_connected && ::send(m_fd, greeting, sizeof greeting, 0) == sizeof greeting;
  }
  ~CaptureTcpClient() {
    if (m_fd >= 0) ::close(m_fd);
  }
  CaptureTcpClient(const CaptureTcpClient&) = delete;
  CaptureTcpClient& operator=(const CaptureTcpClient&) = delete;
  bool Connected() const { return m_connected; }
  // Reads what has arrived, waiting at most `ms` for the first bytes; the total so far.
  size_t Read(int ms) {
    pollfd entry{m_fd, POLLIN, 0};
    while (::poll(&entry, 1, ms) > 0) {
      char buffer[65536];
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      m_received += size_t(n);
      ms = 0;
    }
    return m_received;
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
  size_t m_received = 0;
};

// The cells of the tab-separated lines of tshark's field output.
std::vector<std::vector<std::string>> CaptureFields(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    std::vector<std::string> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

TEST(MultiplayerCaptureTest, DatagramsCarryTheProtocolIdAndFitAndTcpChunksAreCut) {
  ASSERT_EQ(OvTest::RunCommand("command -v dumpcap tshark >/dev/null"), 0)
      << "dumpcap and tshark come with the Debian package tshark (scripts/install-deps.sh)";
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  OvTest::TempDir dir;
  MultiplayerServer server;
  server.SetManualTicks(true);
  ASSERT_TRUE(OvTest::RunServerOnFreePorts(server, "capture"));
  const uint16_t udpPort = server.GetUDPPort();
  const uint16_t tcpPort = server.GetTCPPort(1);

  const std::string capture = (dir / "session.pcapng").string();
  const std::string filter =
      "udp port " + std::to_string(udpPort) + " or tcp port " + std::to_string(tcpPort);
  OvTest::PeerProcess dumpcap({"dumpcap", "-i", "lo", "-f", filter, "-w", capture},
                              (dir / "dumpcap.txt").string());
  // dumpcap writes the file's header once the interface is open, and ends when it may not
  // open it (it reports "Capturing on" either way).
  bool capturing = false;
  for (int i = 0; i < 100 && !capturing && dumpcap.Running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::error_code error;
    capturing = std::filesystem::file_size(capture, error) > 0 && !error;
  }
  if (!capturing) {
    dumpcap.Stop();
    server.Stop();
    GTEST_SKIP() << "dumpcap cannot capture on lo here (it needs root or CAP_NET_RAW): "
                 << dumpcap.Output();
  }
  // The header comes just before the capture socket takes its first packets.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // A section image of 20 KB, so that states go in many datagrams, a tenth of it changed
  // every tick, so that acknowledged states give deltas.
  std::string image(20000, '\0');
  std::mt19937 random(7);
  for (char& c : image) c = char(random());
  server.GetWorldState().WriteSection(0, image);

  constexpr int kClients = 3;
  std::vector<OvTest::UdpTestSocket> clients(kClients);
  std::vector<uint32_t> newest(kClients, 0), sequence(kClients, 1);
  std::vector<uint64_t> tokens(kClients, 0);
  clients[0].Send(udpPort, OvTest::Datagram(uint8_t(PacketType::Discover), 0));
  for (auto& client : clients) client.Send(udpPort, OvTest::Datagram(100, 1));
  auto tick = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.Update(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (size_t i = 0; i < clients.size(); ++i) {
      while (std::optional<std::vector<uint8_t>> d = clients[i].Receive(0)) {
        if (d->size() < UDPPacketHeader::kPacketStart) continue;
        const UDPPacketHeader h = UDPPacketHeader::Decode(d->data() + 4);
        if (h.type == uint8_t(PacketType::State) && int32_t(h.sequence - newest[i]) > 0)
          newest[i] = h.sequence;
        // The server's pings carry the client's TCP token.
        if (h.type == uint8_t(PacketType::Ping) && d->size() >= UDPPacketHeader::kPacketStart + 8)
          std::memcpy(&tokens[i], d->data() + UDPPacketHeader::kPacketStart, 8);
      }
      clients[i].Send(udpPort, OvTest::Datagram(uint8_t(PacketType::Update), ++sequence[i],
                                                newest[i], 0xFFFFFFFFu));
    }
  };
  for (int i = 0; i < 100 && server.GetClientInfo().size() < size_t(kClients); ++i) tick();
  ASSERT_EQ(server.GetClientInfo().size(), size_t(kClients));

  // The first client's TCP connection gets the supplemental image: 40,000 bytes in all, cut
  // into 32,768 and the rest. The whole fits the receiver's first window, so that the kernel
  // has no reason to join the chunks into larger segments or to cut them.
  ASSERT_NE(tokens[0], 0u);
  CaptureTcpClient tcp(tcpPort, tokens[0]);
  ASSERT_TRUE(tcp.Connected());
  tick();  // the slot's manager takes the connection meanwhile
  tick();
  const std::string name = "slide.png";
  const std::vector<uint8_t> slide(40000 - 24 - name.size(), 0x5A);
  server.GetWorldState().SetSupplementalImage(
      name, QF::FileHandle::FileHandle_FromFile(new QF::MemoryFile(slide.data(), slide.size()), ""));

  for (int i = 0; i < 10; ++i) {
    for (int run = 0; run < 10; ++run) {
      const size_t at = std::uniform_int_distribution<size_t>(0, image.size() - 200)(random);
      for (size_t k = at; k < at + 200; ++k) image[k] = char(random());
    }
    server.GetWorldState().WriteSection(0, image);
    tick();
  }
  size_t received = 0;
  for (int i = 0; i < 50 && received < 40000; ++i) received = tcp.Read(100);
  EXPECT_EQ(received, 40000u);
  server.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  dumpcap.Stop();

  const std::string read = "tshark -n -r " + OvTest::ShellQuote(capture) + " -T fields";
  std::string udpText, tcpText;
  ASSERT_EQ(OvTest::RunCommand(read + " -Y 'udp' -e udp.srcport -e udp.length -e udp.payload"
                                      " 2>/dev/null",
                               &udpText),
            0);
  ASSERT_EQ(OvTest::RunCommand(read + " -Y 'tcp.len > 0' -e tcp.srcport -e tcp.len 2>/dev/null",
                               &tcpText),
            0);

  size_t fromServer = 0, states = 0, replies = 0;
  for (const auto& row : CaptureFields(udpText)) {
    ASSERT_EQ(row.size(), 3u);
    const size_t payload = size_t(std::stoul(row[1])) - 8;
    EXPECT_EQ(row[2].size(), 2 * payload);
    EXPECT_EQ(row[2].substr(0, 8), "6f763031") << "a datagram without the protocol id";
    EXPECT_LE(payload, size_t(MultiplayerServer::kMaxDatagram));
    if (std::stoul(row[0]) != udpPort || row[2].size() < 34) continue;
    ++fromServer;
    const std::string type = row[2].substr(32, 2);
    states += type == "67";   // 103, a state
    replies += type == "66";  // 102, the discovery reply
  }
  // The first states are whole (15 datagrams of the 20 KB image), the later ones deltas.
  EXPECT_GT(states, size_t(kClients * (15 + 10)));
  EXPECT_EQ(replies, 1u);
  EXPECT_GT(fromServer, states);

  size_t streamBytes = 0;
  for (const auto& row : CaptureFields(tcpText)) {
    ASSERT_EQ(row.size(), 2u);
    if (std::stoul(row[0]) != tcpPort) continue;
    const size_t length = std::stoul(row[1]);
    EXPECT_LE(length, MultiplayerServer::kMaxTcpChunk);
    streamBytes += length;
  }
  EXPECT_EQ(streamBytes, 40000u);
}

}  // namespace
