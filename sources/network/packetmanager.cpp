/*
 * Hands packets between the owner's thread and the workers through two queues, each under its own
 * lock. Received packets are counted per sender and in bytes as they enter; a pop undoes both
 * counts and wakes a receiver that the byte limit had paused. On the send side, the idle mark
 * tells a push whether to signal, and the busy flag keeps waiters from taking an empty queue for a
 * finished one. A queue and its byte total must change under the same hold of its lock.
 */
#include "network/packetmanager.h"

#include <chrono>

namespace {

uint64_t SenderOf(const Network::Packet& packet) {
  return (uint64_t(packet.GetAddress()) << 16) | packet.GetPort();
}

// One fewer packet of `sender` in the queue's counts.
void Release(std::unordered_map<uint64_t, uint32_t>& held, uint64_t sender) {
  auto found = held.find(sender);
  // Erasing at zero keeps the map to senders that have packets queued.
  if (found != held.end() && --found->second == 0) held.erase(found);
}

uint32_t HeldBy(const std::unordered_map<uint64_t, uint32_t>& held, uint64_t sender) {
  auto found = held.find(sender);
  return found == held.end() ? 0 : found->second;
}

}  // namespace

Network::Packet PacketManager::PopPacket() {
  bool resume = false;
  Network::Packet packet;
  {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    if (m_received.empty()) return packet;
    packet = std::move(m_received.front());
    m_received.pop_front();
    m_receivedBytes -= packet.GetHeldBytes();
    Release(m_heldBySender, SenderOf(packet));
    if (m_receivePaused && m_receivedBytes <= m_receiveLimit) {
      m_receivePaused = false;
      resume = true;
    }
  }
  // Signalled after the lock is released, so the woken worker does not run straight into it.
  if (resume) m_receiveWake.Signal();
  return packet;
}

bool PacketManager::PushPacket(const Network::Packet& packet) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (SendQueueFullLocked(packet)) return false;
    wake = QueueToSendLocked(packet);
  }
  if (wake) m_sendWake.Signal();
  return true;
}

bool PacketManager::QueueToSendLocked(const Network::Packet& packet, uint32_t remainderOf) {
  // Sequences start at 1, which leaves 0 free to mean "not from the queue".
  m_toSend.push_back(Queued{packet, m_nextSequence++, remainderOf});
  m_toSendBytes += packet.GetHeldBytes();
  return TakeSenderIdleLocked();
}

void PacketManager::PopFrontToSendLocked() {
  m_toSendBytes -= m_toSend.front().packet.GetHeldBytes();
  m_toSend.pop_front();
}

void PacketManager::ClearToSendLocked() {
  m_toSend.clear();
  m_toSendBytes = 0;
}

size_t PacketManager::GetReceivedCount() {
  std::lock_guard<std::mutex> lock(m_receiveLock);
  return m_received.size();
}

bool PacketManager::WaitUntilSent(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_sendLock);
  m_drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [this] { return (m_toSend.empty() && !m_sendBusy) || Stopping(); });
  // Checked again because a timeout or a stop also ends the wait, with packets possibly left.
  return m_toSend.empty() && !m_sendBusy;
}

void PacketManager::SetReceiveLimit(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_receiveLock);
  m_receiveLimit = bytes;
}

bool PacketManager::QueueReceived(Network::Packet packet, size_t maxCount) {
  std::lock_guard<std::mutex> lock(m_receiveLock);
  const uint64_t sender = SenderOf(packet);
  bool dropped = false;
  // With maxCount 4, A holding 3 and B 1, a packet from B passes the test (3 > 2) and evicts A's
  // oldest; at 2 each, B's next is refused (2 <= 3).
  if (m_received.size() >= maxCount) {
    // Full: the heaviest sender gives up its oldest packet, unless this one's sender would
    // then hold as many as it (with one sender, or senders of one packet each, the arriving
    // packet is the one dropped). The heaviest holds two or more, most of them near the
    // front: the search is short while it floods.
    if (HeldBy(m_heldBySender, m_heaviestSender) <= HeldBy(m_heldBySender, sender) + 1)
      return false;
    for (auto it = m_received.begin(); it != m_received.end(); ++it) {
      if (SenderOf(*it) != m_heaviestSender) continue;
      m_receivedBytes -= it->GetHeldBytes();
      m_received.erase(it);
      Release(m_heldBySender, m_heaviestSender);
      dropped = true;
      break;
    }
    if (!dropped) return false;
  }
  const uint32_t held = ++m_heldBySender[sender];
  if (sender != m_heaviestSender && held > HeldBy(m_heldBySender, m_heaviestSender))
    m_heaviestSender = sender;
  // Must precede the move below, which takes the block out of `packet`.
  m_receivedBytes += packet.GetHeldBytes();
  m_received.push_back(std::move(packet));
  if (m_receiveLimit > 0 && m_receivedBytes > m_receiveLimit) m_receivePaused = true;
  // False here means another packet was evicted; this one is queued all the same.
  return !dropped;
}

void PacketManager::QueueReceivedJoined(Network::Packet chunk, uint16_t limit) {
  {
    std::lock_guard<std::mutex> lock(m_receiveLock);
    if (!m_received.empty()) {
      // The queued packet is the queue's alone: pops move packets out, never copy them.
      Network::Packet& last = m_received.back();
      // Append stays inside a block that is already counted, so neither the byte total nor the
      // sender's count changes.
      if (last.GetPort() == chunk.GetPort() && last.GetAddress() == chunk.GetAddress() &&
          last.Append(chunk.GetData(), chunk.GetSize(), limit))
        return;
    }
  }
  // The lock above must be released first: QueueReceived takes the same non-recursive mutex.
  QueueReceived(std::move(chunk));
}

uint64_t PacketManager::GetReceivedBytes() {
  std::lock_guard<std::mutex> lock(m_receiveLock);
  return m_receivedBytes;
}

bool PacketManager::ReceivePaused() {
  std::lock_guard<std::mutex> lock(m_receiveLock);
  return m_receivePaused;
}

void PacketManager::MarkSenderIdleLocked() {
  m_senderIdle = true;
  m_drained.notify_all();
}

// Clearing the mark lets only the first push of a burst signal the worker.
bool PacketManager::TakeSenderIdleLocked() {
  const bool idle = m_senderIdle;
  m_senderIdle = false;
  return idle;
}

bool PacketManager::TakeToSend(Network::Packet& packet) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  if (m_toSend.empty()) {
    // Marked under the same lock as the empty check, so no push can slip in between and leave the
    // worker unsignalled.
    MarkSenderIdleLocked();
    return false;
  }
  packet = m_toSend.front().packet;
  PopFrontToSendLocked();
  // Set before the lock is released, or WaitUntilSent could see an empty queue while this packet
  // is still going out.
  m_sendBusy = true;
  return true;
}

void PacketManager::SendDone() {
  std::lock_guard<std::mutex> lock(m_sendLock);
  m_sendBusy = false;
  if (m_toSend.empty()) m_drained.notify_all();
}

void PacketManager::DiscardUnsent() {
  std::deque<Queued> dropped;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    // The swap moves the packets out, so their blocks are released after the lock.
    dropped.swap(m_toSend);
    m_toSendBytes = 0;
  }
  m_drained.notify_all();
}

void PacketManager::WaitForSendWake(int timeoutMs, int descriptor) {
  Platform::PollEntry entries[2];
  entries[0].descriptor = m_sendWake.Descriptor();
  entries[0].wantRead = true;
  entries[1].descriptor = descriptor;
  entries[1].wantWrite = true;
  Platform::Poll(entries, 2, timeoutMs);
  if (entries[0].readable) m_sendWake.Drain();
}

void PacketManager::WaitForReceiveWake(int timeoutMs) {
  Platform::PollEntry entry;
  entry.descriptor = m_receiveWake.Descriptor();
  entry.wantRead = true;
  Platform::Poll(&entry, 1, timeoutMs);
  if (entry.readable) m_receiveWake.Drain();
}

void PacketManager::SignalStop() {
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    // Stored under the send lock so that WaitUntilSent cannot miss the notification between
    // testing its condition and going to sleep.
    m_stop.store(true, std::memory_order_release);
  }
  m_drained.notify_all();
  m_stopEvent.Signal();
  m_sendWake.Signal();
  m_receiveWake.Signal();
  SignalWorkers();
}

void PacketManager::ClearStop() {
  m_stopEvent.Drain();
  m_stop.store(false, std::memory_order_release);
}
