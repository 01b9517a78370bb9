// Network::Packet: one datagram or TCP chunk with its IPv4 endpoint, the unit that the packet
// managers queue in both directions.
//
// A small value type over shared bytes: copies share them, and the last copy gives them
// back. Bytes of up to 2 KiB (every multi-user datagram and stream chunk) and of up to
// 32 KiB (the largest datagram, the packets messages are cut into) live in blocks reused
// from two process-wide free lists, so that a steady packet stream touches no fresh memory;
// larger packets get a buffer of their exact size. A packet holds at most 65,535 bytes.
// For a received packet the endpoint is the sender's; for one to send, the destination.
// Thread safety: copies may live and die on different threads; the bytes themselves are
// written only by the thread that made the packet, before it shares them.
#pragma once

#include <cstdint>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace Network {

class Packet {
 public:
  // No data, size 0, no endpoint, not a broadcast: what an empty queue gives.
  Packet() = default;
  // A copy of `size` bytes. Throws std::bad_alloc when no memory is left.
  Packet(const void* bytes, uint16_t size);
  // `size` bytes left for the caller to fill.
  static Packet Uninitialised(uint16_t size);
  // The bytes a pooled block for `size` bytes really holds (at least `size`): a receiver
  // may fill that much and `Shrink` to what arrived.
  static uint16_t GetPooledCapacity(uint16_t size);
  Packet(const Packet& other) noexcept;
  Packet(Packet&& other) noexcept;
  Packet& operator=(Packet other) noexcept;
  ~Packet();

  bool HasData() const { return m_block != nullptr; }
  uint8_t* GetData();
  const uint8_t* GetData() const;
  uint16_t GetSize() const { return m_size; }
  uint32_t GetAddress() const { return m_address; }
  uint16_t GetPort() const { return m_port; }
  bool IsBroadcast() const { return m_broadcast; }
  void SetEndpoint(uint16_t port, uint32_t address) {
    m_port = port;
    m_address = address;
  }
  void SetBroadcast(bool broadcast) { m_broadcast = broadcast; }
  // Drops the bytes past `size` (a receiver filled fewer than it made room for). A larger
  // size changes nothing. REQUIRES: no other copy reads the bytes yet.
  void Shrink(uint16_t size);
  // Appends `size` bytes when this packet is the only holder of its bytes and they fit both
  // its block and `limit` bytes in all; false (nothing changed) otherwise.
  bool Append(const void* bytes, uint16_t size, uint16_t limit);
  // The memory the bytes hold: the whole block (header included) however few bytes it
  // carries; 0 without data. What a queue of packets really costs.
  uint32_t GetHeldBytes() const;

  // Bytes of the idle pooled blocks (for diagnostics and tests).
  static uint64_t GetIdlePoolBytes();

 private:
  struct Block;
  void Release();

  Block* m_block = nullptr;
  uint32_t m_address = 0;
  uint16_t m_size = 0;
  uint16_t m_port = 0;
  bool m_broadcast = false;
};

// A handle over the packet's bytes (no copy: the packet must outlive the handle); reads,
// and writes inside its size, go straight to the shared bytes. An empty packet gives an
// empty handle.
QF::FileHandle ConstructFileHandle(Packet& packet);

}  // namespace Network
