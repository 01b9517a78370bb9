/*
 * Asks servers directly over UDP for the one whose access code matches and returns its address,
 * name and hash. FindRoom chooses between this search and the room directory. FindLocalRoom checks
 * the code and the settings, opens a socket, then alternates between sending the datagram built by
 * DiscoverDatagram and reading answers through ReadAnswer. No state outlives a call, and a room
 * named "DNE" is the result of the early returns and of the timeout alike.
 */
#include "multiplayer/localroomfinder.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "configsettings/configmanager.h"
#include "multiplayer/serversecretaryrelay.h"
#include "multiplayer/udppacketheader.h"
#include "platform/sockets.h"
#include "printfunc.h"

namespace LocalRooms {

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

std::vector<uint8_t> DiscoverDatagram() {
  UDPPacketHeader header;
  header.type = static_cast<uint8_t>(PacketType::Discover);
  header.time = static_cast<uint64_t>(std::time(nullptr));
  std::vector<uint8_t> bytes(UDPPacketHeader::kPacketStart);
  std::memcpy(bytes.data(), ov_protocol_id, 4);
  header.Encode(bytes.data() + 4);
  return bytes;
}

// The three texts of a server's answer; false when it is no answer or a length runs past
// the datagram.
bool ReadAnswer(const uint8_t* data, size_t size, std::string texts[3]) {
  if (size < UDPPacketHeader::kPacketStart || !HasProtocolId(data, size)) return false;
  const UDPPacketHeader header = UDPPacketHeader::Decode(data + 4);
  if (header.type != static_cast<uint8_t>(PacketType::ServerInfoReply)) return false;
  size_t at = UDPPacketHeader::kPacketStart;
  for (int i = 0; i < 3; ++i) {
    // The subtraction cannot wrap: `at` starts at kPacketStart, which the size test covers, and
    // moves on by lengths already compared with what is left. Comparing n with size - at, not at +
    // n with size, keeps a huge n from overflowing. With 10 bytes left behind a length field, n =
    // 10 passes and n = 11 refuses the answer.
    if (size - at < 4) return false;
    const uint32_t n = LoadU32(data + at);
    at += 4;
    if (n > size - at) return false;
    texts[i].assign(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  return true;
}

}  // namespace

ServerInfo FindLocalRoom(const std::string& accessCode, std::chrono::milliseconds wait) {
  ServerInfo room;
  room.name = "DNE";
  if (!ServerSecretaryRelay::IsValidAccessCode(accessCode)) return room;
  const int portSetting = ConfigManager::GetIntVariable("multiplayerServerPort");
  if (portSetting <= 0 || portSetting > 65535) {
    PrintFunc(1, "The setting multiplayerServerPort holds %d, which is no port; no rooms are "
                 "searched", portSetting);
    return room;
  }
  const uint16_t port = uint16_t(portSetting);
  std::vector<uint32_t> targets{kLoopback};
  const std::string network = ConfigManager::GetStringVariable("lanDiscoveryAddress");
  uint32_t broadcast = 0;
  if (Platform::ParseIPv4(network, broadcast)) {
    if (broadcast != kLoopback) targets.push_back(broadcast);
  } else if (!network.empty()) {
    PrintFunc(1, "The setting lanDiscoveryAddress holds \"%s\", which is no IPv4 address; only "
                 "this machine is searched", network.c_str());
  }

  Platform::Socket socket = Platform::Socket::Open(Platform::Socket::Kind::Datagram);
  if (!socket.Valid() || !socket.Bind(0) || !socket.SetNonBlocking()) {
    PrintFunc(1, "No socket to look for rooms on this network");
    return room;
  }
  socket.SetBroadcast(true);
  const std::vector<uint8_t> question = DiscoverDatagram();
  std::vector<uint8_t> buffer(UDPPacketHeader::kPacketStart + 2048);
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + wait;
  // Due at once, so the first pass sends before it waits; a wait of zero still sends the question
  // but reads no answer.
  auto askAt = Clock::now();
  while (true) {
    const auto now = Clock::now();
    if (now >= askAt) {
      // A network that cannot be reached (no route for the broadcast) leaves this machine.
      for (uint32_t target : targets) socket.SendTo(question.data(), question.size(), target, port);
      askAt = now + std::chrono::milliseconds(kAskAgainMs);
    }
    if (now >= end) break;
    const auto untilNext = std::min(askAt, end) - now;
    // The cast cuts to whole milliseconds, so 0.4 ms becomes 0; the wait below raises that to 1 so
    // that the loop does not spin until the next question is due.
    const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(untilNext).count());
    if (socket.WaitReadable(ms < 1 ? 1 : ms) <= 0) continue;
    uint32_t from = 0;
    uint16_t fromPort = 0;
    while (true) {
      // Reads until the socket has nothing more, which relies on the non-blocking mode set above.
      // Answers of other rooms are passed over and the search goes on.
      const long n = socket.ReceiveFrom(buffer.data(), buffer.size(), from, fromPort);
      if (n < 0) break;
      std::string texts[3];
      if (fromPort != port || size_t(n) > buffer.size() ||
          !ReadAnswer(buffer.data(), size_t(n), texts) || texts[1] != accessCode)
        continue;
      room.address = from;
      room.name = texts[0];
      room.procHash = texts[2];
      return room;
    }
  }
  return room;
}

ServerInfo FindRoom(const std::string& accessCode) {
  return ConfigManager::GetStringVariable("roomDirectoryBaseUrl").empty()
             ? FindLocalRoom(accessCode)
             : ServerSecretaryRelay::FindPrivateRoom(accessCode);
}

}  // namespace LocalRooms
