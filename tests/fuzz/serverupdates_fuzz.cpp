// Users' updates as the session server applies them: three engine users hold slots 1, 2 and
// 3 of a server on loopback (each admitted by its first ping, its TCP stream greeted with the
// token the server's ping carried). Each input is up to eight records (taken apart as
// SplitInput does), each a mode byte and then a run of update items, sent by user 1 or 2
// (bit 0 of the mode) as one Update datagram (bits 1-2 zero or three), as a fragment group
// of 2 to 9 datagrams (bits 1-2 one; bits 3-5 add to the count; the first four bytes of the
// run are the group's kind), or as one message on the user's TCP stream (bits 1-2 two). Two
// ticks then take them in: the state processors, the narration-menu and menus-open rules,
// the image budget, the fragment store.
// Bits 6-7 of the mode send the record 1, 8, 64 or 512 times over (a TCP message at most 8
// times): one input is a flood,
// and the session lives on from input to input, so that a corpus is a sequence of them.
// After each input every section of the server's state must be within its bound and a whole
// copy of it within what a client takes in (fuzzbounds.h): growth that a flood could push
// past them ends the run.
// User 3 never speaks after it joined, and the server takes a user's update only for that
// user's own entries (or slot 0's): user 3's entries of the per-user arrays and masks and its
// voice record must stay as they were whatever the others send. A change, or any other
// fault, ends the run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fuzzbounds.h"
#include "fuzzsession.h"
#include "fuzzsupport.h"
#include "multiplayer/udppacketheader.h"
#include "statesync/worldstate.h"

namespace {

namespace Offset = StateSync::RecordOffset;

// The per-user arrays of the fixed block: where each starts and one entry's bytes.
constexpr struct {
  uint32_t offset;
  uint32_t bytes;
} kUserArrays[] = {{Offset::HeadTransform, 64},
                   {Offset::FirstHandTransform, 64},
                   {Offset::SecondHandTransform, 64},
                   {Offset::UserColors, 4},
                   {Offset::UserEmotions, 1},
                   {Offset::ConfettiBuffer, 16},
                   {Offset::InactiveUsers, 1},
                   {Offset::CutplaneAngleOffset, 4},
                   {Offset::UserAvatarVersions, 1},
                   {Offset::UserAudioBufferMeans, 4},
                   {Offset::LeftRadialMenuSelection, 1},
                   {Offset::RightRadialMenuSelection, 1},
                   {Offset::HardwareType, 1}};
constexpr uint32_t kUserMasks[] = {Offset::AreMenusOpen, Offset::MutedUsers,
                                   Offset::AreLeftRadialMenusOpen, Offset::AreRightRadialMenusOpen};

struct ServerUser {
  int datagrams = -1;
  int stream = -1;
  int slot = 0;
  uint32_t sequence = 1;
};

struct ServerWithUsers : OvFuzz::LoopbackSession {
  ServerUser users[3];

  ServerWithUsers() {
    for (int i = 0; i < 3; ++i) Join(users[i], i + 1);
  }

  // Admitted by a ping; the ping the server answers with carries the stream's token.
  void Join(ServerUser& user, int slot) {
    uint16_t ignored = 0;
    user.datagrams = OvFuzz::LoopbackDatagramSocket(&ignored);
    Send(user.datagrams, OvFuzz::ClientDatagram(100, user.sequence++, ""));
    uint8_t reply[2048];
    ssize_t got = -1;
    for (int tries = 0; tries < 400 && got < ssize_t(UDPPacketHeader::kPacketStart + 8); ++tries) {
      Tick(1);
      got = ::recv(user.datagrams, reply, sizeof reply, MSG_DONTWAIT);
    }
    if (got < ssize_t(UDPPacketHeader::kPacketStart + 8) || !(server.GetSlotMask() & (1u << slot)))
      std::abort();
    user.slot = slot;
    uint64_t token = 0;
    std::memcpy(&token, reply + UDPPacketHeader::kPacketStart, 8);
    user.stream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.GetTCPPort(slot));
    if (::connect(user.stream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      std::abort();
    const uint64_t greeting[2] = {16, token};
    if (::send(user.stream, greeting, sizeof greeting, MSG_NOSIGNAL) != ssize_t(sizeof greeting))
      std::abort();
    Tick(4);
  }

  void SendStream(ServerUser& user, const std::string& items) {
    const uint64_t length = 8 + items.size();
    std::string message(reinterpret_cast<const char*>(&length), 8);
    message += items;
    for (size_t sent = 0; sent < message.size();) {
      const ssize_t n =
          ::send(user.stream, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += size_t(n);
    }
  }

  void SendFragments(ServerUser& user, const std::string& run, int count) {
    const std::string kind = run.substr(0, 4);
    const std::string rest = run.substr(std::min<size_t>(4, run.size()));
    const size_t piece = (rest.size() + size_t(count) - 1) / size_t(count);
    const uint32_t sequence = user.sequence++;
    for (int i = 0; i < count; ++i) {
      const size_t at = std::min(rest.size(), size_t(i) * piece);
      Send(user.datagrams, OvFuzz::ClientDatagram(104, sequence, kind + rest.substr(at, piece),
                                                  uint16_t(i), uint16_t(count)));
    }
  }

  // What nobody but user 3 may change.
  std::string Entries(int slot) {
    const StateSync::WorldState& state = server.GetWorldState();
    std::string bytes;
    for (const auto& array : kUserArrays)
      for (uint32_t i = 0; i < array.bytes; ++i)
        bytes += char(state.GetField<uint8_t>(array.offset + array.bytes * uint32_t(slot) + i));
    for (uint32_t mask : kUserMasks)
      bytes += char('0' + ((state.GetField<uint32_t>(mask) >> slot) & 1));
    const QF::FileHandle& voice = state.GetVoiceTable();
    bytes.append(reinterpret_cast<const char*>(voice.GetPointerConst()) +
                     StateSync::WorldState::kVoiceSlotSize * uint64_t(slot),
                 StateSync::WorldState::kVoiceSlotSize);
    return bytes;
  }

  void Drain() {
    for (const ServerUser& user : users) {
      OvFuzz::DrainSocket(user.datagrams);
      OvFuzz::DrainSocket(user.stream);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  OvFuzz::FuzzSetUp();
  static ServerWithUsers* const session = new ServerWithUsers();
  ServerUser& silent = session->users[2];
  const std::string before = session->Entries(silent.slot);
  size_t at = 0;
  for (int n = 0; n < 8 && at + 4 <= size; ++n) {
    const OvFuzz::Split split = OvFuzz::SplitInput(data + at, size - at);
    at = size - split.second.size();
    if (split.first.empty()) continue;
    const uint8_t mode = uint8_t(split.first[0]);
    const std::string run = split.first.substr(1, 60000);
    ServerUser& user = session->users[mode & 1];
    // A stream's messages are not repeated past 8: a blocking send must not outrun what
    // the server reads between ticks.
    const int repeats = std::min(((mode >> 1) & 3) == 2 ? 8 : 512, 1 << (3 * (mode >> 6)));
    for (int repeat = 0; repeat < repeats; ++repeat) {
      switch ((mode >> 1) & 3) {
        case 1:
          session->SendFragments(user, run, 2 + ((mode >> 3) & 7));
          break;
        case 2:
          session->SendStream(user, run);
          break;
        default:
          session->Send(user.datagrams, OvFuzz::ClientDatagram(104, user.sequence++, run));
      }
      // The receive worker takes them in between, so that the socket's buffer keeps up.
      if (repeat % 64 == 63) session->Tick(1);
    }
  }
  session->Tick(2);
  OvFuzz::CheckStateBounds(session->server.GetWorldState());
  session->Drain();
  if (session->Entries(silent.slot) != before) {
    std::fprintf(stderr, "An update from users %d and %d changed user %d's entries\n",
                 session->users[0].slot, session->users[1].slot, silent.slot);
    std::abort();
  }
  return 0;
}
