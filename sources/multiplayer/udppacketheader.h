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
// The record is packed to exactly these 30 bytes, so that the host's field accessors work on
// the wire layout. Reading throws the QFSerialisation errors when the bytes end early.
// Thread safety: pure functions; `ov_protocol_id` is set by the host before any session.
#pragma once

#include <cstdint>
#include <vector>

#include "qfframework/qffilesystem/qffilehandle.h"

// The protocol id that starts every datagram; the host may replace it before a session
// (at most 4 characters, NUL-terminated).
extern char ov_protocol_id[5];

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

// The length of the TCP payload that follows it, as the host reads and writes it (8 bytes,
// little-endian).
struct TCPPacketHeader {
  uint64_t dataSize = 0;
};

// True when `data` (of `size` bytes) starts with the protocol id.
bool HasProtocolId(const uint8_t* data, uint64_t size);

// The uint32 stored at `bytes` (a body field, little-endian), read without alignment.
uint32_t LoadU32(const uint8_t* bytes);

static_assert(sizeof(UDPPacketHeader) == UDPPacketHeader::kSize, "the header is its wire bytes");

// Starts a packet over the `size` bytes at `bytes`, in place: a handle over all of them
// (writes past `size` fail), with the protocol id and `header` written, standing at byte 34.
// The header's time is set to the current time in seconds. Fewer than 34 bytes cannot hold
// the start: that logs an error and answers an invalid handle, leaving the bytes as they were.
// REQUIRES: the bytes outlive the handle.
QF::FileHandle ConstructPacketBody(void* bytes, uint64_t size, UDPPacketHeader& header);
// The same over a vector's bytes (its size is not changed).
QF::FileHandle ConstructPacketBody(std::vector<uint8_t>& buffer, UDPPacketHeader& header);
QF::FileHandle ConstructPacketBody(std::vector<char>& buffer, UDPPacketHeader& header);

// Reads up to 4 bytes from the file's position (which advances by what was read); true only
// when 4 bytes were read and they equal a protocol id of exactly 4 characters (false for a
// handle without a file).
bool OrvantaPrefix(QF::FileHandle& file);
