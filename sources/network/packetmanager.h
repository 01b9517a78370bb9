// PacketManager: the queues shared by the UDP and TCP packet managers. The owner's thread
// pushes packets to send and pops received ones; the manager's worker threads do all socket
// work and meet the owner only in these two locked queues.
//
// Workers wait at most 100 ms at a time, so that they notice the stop flag promptly.
// Thread safety: every public operation may be called from any thread. The receive lock
// guards the received queue; the send lock guards the send queue and its two conditions;
// no code holds both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "network/packet.h"

class PacketManager {
 public:
  PacketManager(const PacketManager&) = delete;
  PacketManager& operator=(const PacketManager&) = delete;

  // The oldest received packet, or an empty packet (no data, size 0) when none waits.
  Network::Packet PopPacket();
  // Queues a copy for sending and wakes the send worker.
  void PushPacket(const Network::Packet& packet);
  size_t GetReceivedCount();
  // Waits until the send queue is empty or the workers stop, at most `timeoutMs`; true when
  // it is empty.
  bool WaitUntilSent(int timeoutMs);
  // Ends the transport: the workers end and the socket closes. Queued packets stay unsent.
  virtual void Close() = 0;

 protected:
  static constexpr int kWorkerPeriodMs = 100;

  PacketManager() = default;
  ~PacketManager() = default;

  void QueueReceived(Network::Packet packet);
  // The next packet to send, waiting up to one worker period; false when none came or the
  // workers are stopping.
  bool TakeToSend(Network::Packet& packet);
  // Drops every packet still waiting to be sent.
  void DiscardUnsent();
  // Raises the stop flag and wakes every waiter.
  void SignalStop();
  bool Stopping() const { return m_stop.load(std::memory_order_acquire); }

  std::atomic<bool> m_stop{false};

 private:
  std::mutex m_receiveLock;
  std::deque<Network::Packet> m_received;
  std::mutex m_sendLock;
  std::condition_variable m_sendWanted;
  std::condition_variable m_drained;
  std::deque<Network::Packet> m_toSend;
};
