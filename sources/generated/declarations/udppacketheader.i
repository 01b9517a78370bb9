/* The start of every multi-user datagram: the process-wide protocol id `ov_protocol_id`, the
 * packed 30-byte `UDPPacketHeader` (its accessors read and write the wire bytes in place; the
 * 8- and 16-bit fields cross widened to 32 bits, the retry count with its sign, and are stored
 * from the low bits), the largest datagram `s_maxPacketSize`, and the three helpers that frame
 * packets over a host's bytes.
 */

#ifdef SWIGCSHARP
%{
#include <cstring>
#include <vector>

#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "network/packet.h"

namespace OvHost {
const int s_maxPacketSize = MultiplayerClient::s_maxPacketSize;

// The handle over the vector, or null (an error already logged) when it cannot hold the start.
QF::FileHandle* ConstructPacketBody(std::vector<char>& buffer, UDPPacketHeader header) {
  QF::FileHandle file = ::ConstructPacketBody(buffer, header);
  return file.Valid() ? new QF::FileHandle(file) : nullptr;
}
}  // namespace OvHost
%}

// The id is at most 4 characters: a longer text is refused and the old id kept; null stores
// the empty id (which no datagram then begins with).
%typemap(globalin) char ov_protocol_id[5] %{
  if (!$input) {
    $1[0] = 0;
  } else if (std::strlen($input) > 4) {
    OvExportFailed(__func__, "a protocol id has at most 4 characters; the id is unchanged");
  } else {
    std::strcpy($1, $input);
  }
%}
char ov_protocol_id[5];

namespace OvHost {
%immutable;
extern const int s_maxPacketSize;
%mutable;
}  // namespace OvHost

namespace Network {
class Packet;
QF::FileHandle ConstructFileHandle(Packet& packet);
}

%define OV_HEADER_FIELD(TYPE, FIELD)
  unsigned int FIELD##_get() { return static_cast<unsigned int>($self->FIELD); }
  void FIELD##_set(unsigned int value) {
    if ($self) $self->FIELD = static_cast<TYPE>(value);
  }
%enddef

struct UDPPacketHeader {};
%extend UDPPacketHeader {
  // All 30 bytes zero (groupSize too, unlike the engine's own new headers).
  UDPPacketHeader() {
    auto* header = new UDPPacketHeader;
    std::memset(static_cast<void*>(header), 0, sizeof *header);
    return header;
  }
  OV_HEADER_FIELD(uint32_t, sequence)
  OV_HEADER_FIELD(uint32_t, ack)
  OV_HEADER_FIELD(uint32_t, ackBitfield)
  OV_HEADER_FIELD(uint8_t, type)
  // The retry count is signed: it widens with its sign.
  int retries_get() { return $self->retries; }
  void retries_set(int value) {
    if ($self) $self->retries = static_cast<int8_t>(value);
  }
  unsigned long long time_get() { return $self->time; }
  void time_set(unsigned long long value) {
    if ($self) $self->time = value;
  }
  OV_HEADER_FIELD(uint32_t, clientSlots)
  OV_HEADER_FIELD(uint16_t, groupID)
  OV_HEADER_FIELD(uint16_t, groupSize)
}

bool OrvantaPrefix(QF::FileHandle& file);
%newobject OvHost::ConstructPacketBody;
namespace OvHost {
QF::FileHandle* ConstructPacketBody(std::vector< char >& buffer, UDPPacketHeader header);
}
#endif
