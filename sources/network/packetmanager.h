// PacketManager: the queues shared by the UDP and TCP packet managers. The owner's thread
// pushes packets to send and pops received ones; the manager's worker threads do all socket
// work and meet the owner only in these two locked queues.
//
// Workers wait on events, not on timers: each polls its sockets and its own wake event,
// which a push, a stop or a new connection signals; a poll lasts at most 100 ms. A push
// signals the send worker only when it went idle, so a busy stream costs no wake-ups.
// The managers may also move bytes on the owner's thread: a push finds nothing queued and
// the send worker holding no packet, and sends at once (in order, under the send lock); a
// pop finds nothing queued and reads what the socket has. A quiet exchange then costs no
// hand-over between threads; the workers take over whenever the socket would block.
// Queued packets carry sequence numbers, so that a worker that sent the front packet
// removes it only if it is still the front (the queue may have been cleared meanwhile).
// Thread safety: every public operation may be called from any thread. The receive lock
// guards the received queue; the send lock guards the send queue and what the subclasses
// keep beside it; no code holds both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "network/packet.h"
#include "platform/sockets.h"

class PacketManager {
 public:
  PacketManager(const PacketManager&) = delete;
  PacketManager& operator=(const PacketManager&) = delete;

  // Waits until every queued packet has been sent (or dropped) or the workers stop, at most
  // `timeoutMs`; true when nothing is left to send.
  virtual bool WaitUntilSent(int timeoutMs);
  // The oldest received packet, or an empty packet (no data, size 0) when none waits.
  virtual Network::Packet PopPacket();
  // Queues a copy for sending and wakes the send worker; false when the packet was refused
  // (see the managers).
  virtual bool PushPacket(const Network::Packet& packet);
  // Ends the transport; see the managers.
  virtual void Close() = 0;
  virtual size_t GetReceivedCount();
  // While the received queue holds more than `bytes` (of blocks, see `GetReceivedBytes`),
  // the receive worker pauses (`ReceivePaused`); a pop that brings the backlog down to the
  // limit wakes it. 0: no limit. The managers set their own at construction.
  void SetReceiveLimit(uint64_t bytes);

 protected:
  static constexpr int kWorkerPeriodMs = 100;

  struct Queued {
    Network::Packet packet;
    uint64_t sequence = 0;
    // The rest of a packet whose first bytes went out on the pushing thread, for that
    // connection only (TCP); 0 for a whole packet.
    uint32_t remainderOf = 0;
  };

  PacketManager() = default;
  ~PacketManager() = default;

  // Appends a received packet; true when nothing was dropped. With `maxCount` packets
  // waiting already, room is made by dropping the oldest packet of the sender (address and
  // port) that holds the most of the queue, unless the arriving packet's sender holds about
  // as many itself: then the arriving packet is dropped. A flood from one sender thus costs
  // its own packets, not those of a peer that sends a few (a bound that dropped the newest
  // would take every peer's packets while the flood keeps the queue full); with one sender
  // the oldest stay. The order of arrival is kept.
  bool QueueReceived(Network::Packet packet, size_t maxCount = SIZE_MAX);
  // Appends the bytes of a received chunk to the last queued one when that came from the
  // same endpoint and can take them within `limit` bytes, else queues the chunk: a stream
  // that arrives in tiny pieces then fills its blocks instead of holding one per piece.
  void QueueReceivedJoined(Network::Packet chunk, uint16_t limit);
  // Memory held by the received queue: the bytes of its packets' blocks, not only of their
  // payload, so that a peer sending tiny pieces cannot make the queue hold far more than
  // its limit.
  uint64_t GetReceivedBytes();
  bool ReceivePaused();

  // The front packet to send, taken off the queue and held (`m_sendBusy`) until
  // `SendDone`; false (and the send worker counts as idle) when the queue is empty.
  bool TakeToSend(Network::Packet& packet);
  void SendDone();
  // Appends a packet under the held send lock; true when the send worker must be woken.
  bool QueueToSendLocked(const Network::Packet& packet, uint32_t remainderOf = 0);
  // Takes the front packet off the send queue, or empties it (under the send lock).
  void PopFrontToSendLocked();
  void ClearToSendLocked();
  // Whether queueing `packet` would pass the send queue's limit (under the send lock). A
  // packet alone in the queue always fits.
  bool SendQueueFullLocked(const Network::Packet& packet) const {
    return m_sendLimit > 0 && m_toSendBytes > 0 &&
           m_toSendBytes + packet.GetHeldBytes() > m_sendLimit;
  }
  // Drops every packet still waiting to be sent.
  void DiscardUnsent();
  // Waits for the send wake event (or `descriptor` when >= 0 to become writable) up to
  // `timeoutMs`, then drains the event.
  void WaitForSendWake(int timeoutMs, int descriptor = -1);
  // The same for the receive worker, over its own event.
  void WaitForReceiveWake(int timeoutMs);
  // Raises the stop flag and signals every wake event (the subclasses' too, through
  // `SignalWorkers`).
  void SignalStop();
  // Clears the stop flag and the stop event for workers that start again.
  void ClearStop();
  bool Stopping() const { return m_stop.load(std::memory_order_acquire); }
  // Marks the send worker idle (under the send lock): the next push signals it.
  void MarkSenderIdleLocked();
  // Whether the send worker went idle, clearing the mark (under the send lock): a caller
  // that queued work for it then signals `m_sendWake`.
  bool TakeSenderIdleLocked();
  virtual void SignalWorkers() {}

  std::atomic<bool> m_stop{false};
  // Signalled at stop only, and readable until restart: a long wait (a connect) polls it.
  Platform::WakeEvent m_stopEvent;
  Platform::WakeEvent m_sendWake;
  Platform::WakeEvent m_receiveWake;

  // Under the send lock.
  std::mutex m_sendLock;
  std::deque<Queued> m_toSend;
  uint64_t m_nextSequence = 1;
  // The send worker holds a packet it took: a push must queue behind it.
  bool m_sendBusy = false;
  // The memory held by the queued packets (their blocks), and the limit of it (0: none).
  uint64_t m_toSendBytes = 0;
  uint64_t m_sendLimit = 0;
  std::condition_variable m_drained;  // the owner's WaitUntilSent

 private:
  std::mutex m_receiveLock;
  std::deque<Network::Packet> m_received;
  // Packets each sender (address and port) holds in the received queue, and the sender
  // last seen holding the most (a sender that passes its count takes its place; pops do not
  // move it, so it may since hold fewer than another, by less than what it lost).
  std::unordered_map<uint64_t, uint32_t> m_heldBySender;
  uint64_t m_heaviestSender = 0;
  uint64_t m_receivedBytes = 0;
  uint64_t m_receiveLimit = 0;
  bool m_receivePaused = false;
  bool m_senderIdle = false;
};
