#include "support/loopbacksession.h"

#include <cstring>

#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"

namespace OvTest {

void JoinLoopbackSession(MultiplayerClient& client, uint32_t slots) {
  constexpr uint32_t kLoopback = 0x7F000001;
  if (client.GetState() != MultiplayerClient::State::Connected) {
    ServerInfo server;
    server.address = kLoopback;
    client.Connect(server, "");
  }
  UDPPacketHeader header;
  header.type = static_cast<uint8_t>(PacketType::Ping);
  header.clientSlots = slots;
  uint8_t bytes[34];
  std::memcpy(bytes, "ov01", 4);
  header.Encode(bytes + 4);
  Network::Packet ping(bytes, sizeof bytes);
  ping.SetEndpoint(80, kLoopback);
  client.ProcessUDPPacket(ping);
}

}  // namespace OvTest
