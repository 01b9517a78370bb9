// Multi-user datagrams as a client receives them: any bytes from the connected server's
// address go through the client's datagram reception (protocol id, header, slot map,
// acknowledgements), and the body after the 34-byte start is applied item by item to a
// world state as an update packet's items are (once as a client applies them, once with
// the global items diverted as the server applies them). Short or damaged datagrams and
// items throw the QFSerialisation errors by contract (caught here, as the client does); an
// unknown item type stops the body. Anything else is a fault.
// The items are then applied again and again to one state, as a user sending the same
// datagram for as long as it likes would have them applied: whatever they grow must stay
// within the state's bounds (fuzzbounds.h), which a flood breaking a bound shows.
#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "fuzzbounds.h"
#include "fuzzsupport.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "statesync/istateprocessor.h"
#include "statesync/worldstate.h"

namespace {

constexpr uint32_t kServer = 0x7F000001;

void ApplyItems(const uint8_t* data, size_t size, bool divertGlobal) {
  StateSync::WorldState state;
  state.Initialize();
  const QF::FileHandle body(new QF::MemoryFile(data, size), "");
  try {
    // Every item reads at least its type number: the loop ends with the bytes.
    for (int items = 0; items < 4096 && body.Tell() < body.GetSize(); ++items)
      if (!StateProcessorRegister::ProcessState(state, body, divertGlobal)) break;
  } catch (const std::runtime_error&) {
    // A short or damaged item.
  }
}

// Applies the body's items in passes over one state until 12,000 items or 4 MiB of them
// have been applied (or a pass applied none), then checks the bounds.
void FloodItems(const uint8_t* data, size_t size) {
  StateSync::WorldState state;
  state.Initialize();
  size_t applied = 0;
  uint64_t bytes = 0;
  for (int pass = 0; pass < 12000 && applied < 12000 && bytes < (4u << 20); ++pass) {
    const QF::FileHandle body(new QF::MemoryFile(data, size), "");
    size_t items = 0;
    try {
      for (; items < 4096 && body.Tell() < body.GetSize(); ++items)
        if (!StateProcessorRegister::ProcessState(state, body, false)) break;
    } catch (const std::runtime_error&) {
    }
    if (items == 0) break;
    applied += items;
    bytes += body.Tell();
  }
  OvFuzz::CheckStateBounds(state);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  size = std::min<size_t>(size, UINT16_MAX);
  {
    StateSync::WorldState shared;
    shared.Initialize();
    MultiplayerClient client(&shared);
    ServerInfo server;
    server.address = kServer;
    client.Connect(server, "");
    Network::Packet packet(data, uint16_t(size));
    packet.SetEndpoint(27015, kServer);
    try {
      client.ProcessUDPPacket(packet);
    } catch (const std::runtime_error&) {
      // A header cut short.
    }
  }
  if (size > UDPPacketHeader::kPacketStart && HasProtocolId(data, size)) {
    ApplyItems(data + UDPPacketHeader::kPacketStart, size - UDPPacketHeader::kPacketStart, false);
    ApplyItems(data + UDPPacketHeader::kPacketStart, size - UDPPacketHeader::kPacketStart, true);
    FloodItems(data + UDPPacketHeader::kPacketStart, size - UDPPacketHeader::kPacketStart);
  }
  return 0;
}
