/*
 * Lays out and checks the first 34 bytes of a datagram: the protocol id, then the header at fixed
 * offsets. ConstructPacketBody stamps the time and writes both through a file handle; for received
 * bytes, HasProtocolId or OrvantaPrefix tests the id, and Decode or Read restores the header.
 * Encode and Decode repeat the same offsets, so a field moved in one must move in the other.
 */
#include "multiplayer/udppacketheader.h"

#include <cstring>
#include <ctime>

#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfserialisation.h"

char ov_protocol_id[5] = "ov01";

namespace {

template <typename T>
void Put(uint8_t* bytes, uint64_t offset, T value) {
  // Offsets such as 14 for an 8-byte field are not aligned; memcpy works at any address.
  std::memcpy(bytes + offset, &value, sizeof value);
}
template <typename T>
T Get(const uint8_t* bytes, uint64_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

}  // namespace

void UDPPacketHeader::Encode(uint8_t bytes[kSize]) const {
  // Put takes the width from the field's declared type, so changing a type in the struct changes
  // the bytes written here.
  Put(bytes, 0, sequence);
  Put(bytes, 4, ack);
  Put(bytes, 8, ackBitfield);
  Put(bytes, 12, type);
  Put(bytes, 13, retries);
  Put(bytes, 14, time);
  Put(bytes, 22, clientSlots);
  Put(bytes, 26, groupID);
  Put(bytes, 28, groupSize);
}

UDPPacketHeader UDPPacketHeader::Decode(const uint8_t bytes[kSize]) {
  UDPPacketHeader h;
  h.sequence = Get<uint32_t>(bytes, 0);
  h.ack = Get<uint32_t>(bytes, 4);
  h.ackBitfield = Get<uint32_t>(bytes, 8);
  h.type = Get<uint8_t>(bytes, 12);
  h.retries = Get<int8_t>(bytes, 13);
  h.time = Get<uint64_t>(bytes, 14);
  h.clientSlots = Get<uint32_t>(bytes, 22);
  h.groupID = Get<uint16_t>(bytes, 26);
  h.groupSize = Get<uint16_t>(bytes, 28);
  return h;
}

void UDPPacketHeader::Write(QF::FileHandle file) const {
  uint8_t bytes[kSize];
  Encode(bytes);
  // One write for the whole header; a file that cannot take it fails on its first field.
  if (!file.Write(bytes, kSize)) QFSerialisation::Fail("WriteUInt", 86);
}

void UDPPacketHeader::Read(QF::FileHandle file) {
  uint8_t bytes[kSize];
  const uint64_t start = file.Tell();
  if (!file.Read(bytes, kSize)) {
    // Name the first field that the bytes did not cover, as a field-by-field read would.
    const uint64_t got = file.Tell() - start;
    // With 13 bytes, type is complete but retries is missing, so "ReadByte" is named; with 20 it
    // is time, a "ReadUInt64". The tests must run from small to large, and they rely on Fail
    // throwing.
    if (got < 12) QFSerialisation::Fail("ReadUInt", 199);
    if (got < 14) QFSerialisation::Fail("ReadByte", 175);
    if (got < 22) QFSerialisation::Fail("ReadUInt64", 231);
    if (got < 26) QFSerialisation::Fail("ReadUInt", 199);
    QFSerialisation::Fail("ReadUInt16", 215);
  }
  *this = Decode(bytes);
}

bool HasProtocolId(const uint8_t* data, uint64_t size) {
  return size >= 4 && std::memcmp(data, ov_protocol_id, 4) == 0;
}

uint32_t LoadU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

QF::FileHandle ConstructPacketBody(void* bytes, uint64_t size, UDPPacketHeader& header) {
  // An empty vector given to either overload below ends here too.
  if (size < UDPPacketHeader::kPacketStart) {
    PrintFunc(2, "ConstructPacketBody: a packet of %llu bytes cannot hold its %llu-byte start",
              (unsigned long long)size, (unsigned long long)UDPPacketHeader::kPacketStart);
    return QF::FileHandle();
  }
  QF::FileHandle file =
      QF::FileHandle::FileHandle_FromFile(new QF::MemoryFileNoCopy(bytes, size), "");
  // Set in the caller's header before it is written, so that the caller and the packet hold the
  // same time.
  header.time = static_cast<uint64_t>(std::time(nullptr));
  if (!file.Write(ov_protocol_id, 4)) QFSerialisation::Fail("WriteByte", 70);
  header.Write(file);
  return file;
}

QF::FileHandle ConstructPacketBody(std::vector<uint8_t>& buffer, UDPPacketHeader& header) {
  return ConstructPacketBody(buffer.data(), buffer.size(), header);
}

QF::FileHandle ConstructPacketBody(std::vector<char>& buffer, UDPPacketHeader& header) {
  return ConstructPacketBody(buffer.data(), buffer.size(), header);
}

bool OrvantaPrefix(QF::FileHandle& file) {
  char read[5] = {};
  uint64_t count = 0;
  if (!file.Valid()) return false;
  file.Read(read, 4, &count);
  // The strlen test turns away a shorter id: with "ov1" the fourth byte compared would be its
  // terminator.
  return count == 4 && std::strlen(ov_protocol_id) == 4 && std::memcmp(read, ov_protocol_id, 4) == 0;
}
