// The start of every multi-user datagram, in both directions:
//
//   0   4 bytes  protocol id, `ov_protocol_id` ("ov01"), no terminator
//   4  30 bytes  UDPPacketHeader, little-endian, packed:
//                 0 sequence (uint32)     the sender's packet number
//                 4 ack (uint32)          highest sequence received from the other side
//                 8 ackBitfield (uint32)  bit d: `ack` - d - 1 was received too
//                12 type (uint8)          PacketType
//                13 retries (int8)        resends still allowed; created as 0
//                14 time (uint64)         creation time, whole seconds since the epoch
//                22 clientSlots (uint32)  from the server: bit i when slot i is occupied
//                26 groupID (uint16)      index of this fragment in its group
//                28 groupSize (uint16)    fragments in the group (1: not fragmented)
//  34            body, by type
//
// The header is packed: an object's 30 bytes are the wire bytes in field order (on this
// little-endian machine), so the host's accessors read and write them in place.
// Reading throws the QFSerialisation errors when the bytes end early.
// Thread safety: pure functions; `ov_protocol_id` is set by the host before any session.
#pragma once

#include <cstdint>
#include <vector>

#include "qfframework/qffilesystem/qffilehandle.h"

// The protocol id that starts every datagram; the host may replace it before a session.
// It holds at most 4 characters and its terminator.
extern char ov_protocol_id[5];

// Replaces the protocol id; null stores "". A text of more than 4 bytes is refused with an
// error line and the old id kept: false.
bool SetProtocolId(const char* id);

enum class PacketType : uint8_t {
  Ping = 100,             // keeps the connection alive; carries acknowledgements only
  Discover = 101,         // a client's broadcast looking for servers
  ServerInfoReply = 102,  // a server's answer: name, access code, processor hash
  State = 103,            // the server's state, complete or delta-coded
  Update = 104,           // one or more updates, or one fragment of a long one
};

struct __attribute__((packed)) UDPPacketHeader {
  static constexpr uint64_t kSize = 30;
  // Protocol id and header together.
  static constexpr uint64_t kPacketStart = 34;
  // Byte offsets within a datagram (after the protocol id).
  static constexpr uint64_t kSequenceAt = 4;
  static constexpr uint64_t kRetriesAt = 17;
  static constexpr uint64_t kGroupSizeAt = 32;

  uint32_t sequence = 0;
  uint32_t ack = 0;
  uint32_t ackBitfield = 0;
  uint8_t type = 0;
  int8_t retries = 0;
  uint64_t time = 0;
  uint32_t clientSlots = 0;
  uint16_t groupID = 0;
  uint16_t groupSize = 1;

  // The 30 header bytes as stored.
  void Encode(uint8_t bytes[kSize]) const;
  static UDPPacketHeader Decode(const uint8_t bytes[kSize]);
  // Writes or reads the 30 bytes at the handle's position, which then advances.
  void Write(QF::FileHandle file) const;
  void Read(QF::FileHandle file);
};
static_assert(sizeof(UDPPacketHeader) == UDPPacketHeader::kSize);

// The length of the TCP payload that follows it, as the host reads and writes it (8 bytes,
// little-endian).
struct TCPPacketHeader {
  uint64_t dataSize = 0;
};

// True when `data` (of `size` bytes) starts with the protocol id.
bool HasProtocolId(const uint8_t* data, uint64_t size);
// Reads up to 4 bytes at the handle's position (it advances by what was read): true only
// when 4 were read and they equal the protocol id, itself of 4 characters.
bool OrvantaPrefix(QF::FileHandle& file);

// Starts a packet over `buffer`: a handle over all of its bytes (writes past its size
// fail), with the protocol id and `header` written, standing at byte 34. The header's time
// is set to the current time in seconds.
// The bytes are used in place: `bytes` must outlive the handle. Fewer than 34 bytes give an
// empty handle (not `Valid`) and one error line; the buffer and header are left as they were.
QF::FileHandle ConstructPacketBody(void* bytes, uint64_t size, UDPPacketHeader& header);
QF::FileHandle ConstructPacketBody(std::vector<uint8_t>& buffer, UDPPacketHeader& header);
// The host's form: a header of its own (by value), a vector of chars.
QF::FileHandle ConstructPacketBody(std::vector<char>& buffer, UDPPacketHeader header);
