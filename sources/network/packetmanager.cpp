#include "network/packetmanager.h"

#include <chrono>

Network::Packet PacketManager::PopPacket() {
  std::lock_guard<std::mutex> lock(m_receiveLock);
  if (m_received.empty()) return Network::Packet();
  Network::Packet packet = std::move(m_received.front());
  m_received.pop_front();
  return packet;
}

void PacketManager::PushPacket(const Network::Packet& packet) {
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_toSend.push_back(packet);
  }
  m_sendWanted.notify_one();
}

size_t PacketManager::GetReceivedCount() {
  std::lock_guard<std::mutex> lock(m_receiveLock);
  return m_received.size();
}

bool PacketManager::WaitUntilSent(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_sendLock);
  m_drained.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [this] { return m_toSend.empty() || Stopping(); });
  return m_toSend.empty();
}

void PacketManager::QueueReceived(Network::Packet packet) {
  std::lock_guard<std::mutex> lock(m_receiveLock);
  m_received.push_back(std::move(packet));
}

bool PacketManager::TakeToSend(Network::Packet& packet) {
  std::unique_lock<std::mutex> lock(m_sendLock);
  if (m_toSend.empty()) {
    m_drained.notify_all();
    m_sendWanted.wait_for(lock, std::chrono::milliseconds(kWorkerPeriodMs),
                          [this] { return !m_toSend.empty() || Stopping(); });
  }
  if (m_toSend.empty() || Stopping()) return false;
  packet = std::move(m_toSend.front());
  m_toSend.pop_front();
  return true;
}

void PacketManager::DiscardUnsent() {
  std::deque<Network::Packet> dropped;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    dropped.swap(m_toSend);
  }
  m_drained.notify_all();
}

void PacketManager::SignalStop() {
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    m_stop.store(true, std::memory_order_release);
  }
  m_sendWanted.notify_all();
  m_drained.notify_all();
}
