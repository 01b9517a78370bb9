// The session server's datagrams: a server of `orvanta serve` on loopback, ticked by hand,
// gets each input as up to eight datagrams (records taken apart as SplitInput does, the top
// bit of each length choosing one of two sending sockets), then ticks: admission, pings and
// acknowledgements, discovery, fragments, and the updates applied to the shared state by
// the state processors, as the server applies them. The server lives across inputs (its
// clients fall silent as its clock moves on a minute per input). Whatever a datagram holds,
// the server answers or drops it; anything else is a fault.
#include <cstdint>
#include <cstring>

#include "fuzzsession.h"
#include "fuzzsupport.h"

namespace {

struct Session : OvFuzz::LoopbackSession {
  int sockets[2];

  Session() {
    uint16_t ignored = 0;
    for (int& fd : sockets) fd = OvFuzz::LoopbackDatagramSocket(&ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  static Session* const session = new Session();
  size_t at = 0;
  for (int n = 0; n < 8 && at + 4 <= size; ++n) {
    uint32_t word = 0;
    std::memcpy(&word, data + at, 4);
    const OvFuzz::Split split = OvFuzz::SplitInput(data + at, size - at);
    session->Send(session->sockets[(word >> 31) & 1], split.first.substr(0, 65000));
    at = size - split.second.size();
  }
  session->Tick(2);
  for (int fd : session->sockets) OvFuzz::DrainSocket(fd);
  session->now += 60;
  return 0;
}
