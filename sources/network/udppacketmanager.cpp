#include "network/udppacketmanager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "logratelimit.h"
#include "printfunc.h"
#include "qfframework/qftime.h"

UDPPacketManager::UDPPacketManager(uint16_t localPort) : m_socket(localPort) {}

UDPPacketManager::~UDPPacketManager() {
  PrintFunc(0, "UDPPacketManager. Waiting for workers to finish");
  JoinWorkers();
  PrintFunc(0, "UDPPacketManager. Done, all workers are deleted");
}

void UDPPacketManager::Start() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_closed.load() || m_sender.joinable()) return;
  ClearStop();
  if (m_socket.IsBound()) StartReceiverLocked();
  m_sender = std::thread(&UDPPacketManager::SendWorker, this);
}

void UDPPacketManager::StartReceiverLocked() {
  if (m_receiver.joinable() || Stopping()) return;
  m_receiving.store(true);
  m_receiver = std::thread(&UDPPacketManager::ReceiveWorker, this);
}

void UDPPacketManager::JoinWorkers() {
  SignalStop();
  if (m_sender.joinable()) m_sender.join();
  // Nobody starts a receive worker once the stop flag is up.
  std::thread receiver;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    receiver = std::move(m_receiver);
  }
  if (receiver.joinable()) receiver.join();
  m_receiving.store(false);
  DiscardUnsent();
}

void UDPPacketManager::Close() {
  JoinWorkers();
  std::lock_guard<std::mutex> lock(m_lock);
  m_closed.store(true);
  m_socket.Close();
}

bool UDPPacketManager::PushPacket(const Network::Packet& packet) {
  if (m_closed.load()) {
    // No worker is left to take it: the send fails here, on the closed socket, as every
    // send after Close does.
    if (SendOnce(packet) != SendResult::Failed) return true;
    ReportSendFailure(__LINE__);
    return false;
  }
  SendResult result = SendResult::WouldBlock;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    // Nothing before it: it goes now, on this thread. The lock keeps the worker and other
    // pushers out meanwhile, so the order stays.
    if (m_toSend.empty() && !m_sendBusy && !Stopping()) result = SendOnce(packet);
    if (result == SendResult::WouldBlock) wake = QueueToSendLocked(packet);
  }
  if (result == SendResult::Failed) ReportSendFailure(__LINE__);
  if (wake) m_sendWake.Signal();
  return result != SendResult::Failed;
}

Network::Packet UDPPacketManager::PopPacket() {
  Network::Packet packet = PacketManager::PopPacket();
  if (packet.HasData() || !m_receiving.load()) return packet;
  // Nothing queued: take what the socket has, unless the receive worker is at it.
  std::unique_lock<std::mutex> lock(m_receiveSocketLock, std::try_to_lock);
  if (!lock.owns_lock()) return packet;
  packet = PacketManager::PopPacket();
  if (packet.HasData()) return packet;
  m_lastOwnerRead.store(QF::GetTimeMilliseconds());
  // Dropped datagrams (oversize ones) are skipped, a bounded number of them per pop.
  int error = 0;
  for (int attempt = 0; attempt < kMaxSkippedPerPop; ++attempt)
    if (ReceiveOne(packet, error) || error != 0) break;
  return packet;
}

void UDPPacketManager::SetAcceptedSender(uint32_t address, uint16_t port) {
  m_acceptedSender.store(address == 0 ? 0 : (uint64_t(address) << 32) | port);
}

uint16_t UDPPacketManager::GetPort() {
  std::lock_guard<std::mutex> lock(m_lock);
  return !m_closed.load() && m_socket.IsBound() ? m_socket.GetPort() : 0;
}

void UDPPacketManager::ReportSendFailure(int line) {
  PrintFunc(1, "sendto");
  PrintFuncNoLevel("File:%s\nline:%d\n", __FILE__, line);
}

void UDPPacketManager::CountDrop(bool dropped) {
  if (dropped) ++m_dropped;
  if (m_dropped == 0) return;
  const int64_t now = QF::GetTimeMilliseconds();
  if (m_lastDropWarning != 0 && now - m_lastDropWarning < 1000) return;
  PrintFunc(1, "UDPPacketManager dropped %u datagrams (queue full)", m_dropped);
  m_dropped = 0;
  m_lastDropWarning = now;
}

// REQUIRES: m_receiveSocketLock is held. `error` is 0 after a datagram that was dropped
// (another one may wait), the failure's errno when none could be read (EAGAIN: none waits).
bool UDPPacketManager::ReceiveOne(Network::Packet& packet, int& error) {
  error = 0;
  try {
    if (!m_block.HasData()) m_block = Network::Packet::Uninitialised(uint16_t(kMaxDatagram));
  } catch (const std::bad_alloc&) {
    PrintFunc(2, "UDPPacketManager cannot receive: out of memory");
    error = ENOMEM;
    return false;
  }
  uint32_t address = 0;
  uint16_t port = 0;
  const long received = m_socket.Receive(m_block.GetData(), kMaxDatagram, address, port);
  if (received < 0) {
    error = errno == EWOULDBLOCK ? EAGAIN : errno;
    if (error != EAGAIN && error != EINTR) {
      static LogRateLimit s_failed;
      PrintFuncLimited(s_failed, 1, "recvfrom failed: %s (%s:%d)", std::strerror(error), __FILE__,
                       __LINE__);
    }
    return false;
  }
  const uint64_t accepted = m_acceptedSender.load(std::memory_order_relaxed);
  if (accepted != 0 && accepted != ((uint64_t(address) << 32) | port)) {
    static LogRateLimit s_foreign;
    PrintFuncLimited(s_foreign, 1,
                     "UDPPacketManager dropped a datagram from %s:%u (not the accepted sender)",
                     Platform::FormatIPv4(address).c_str(), unsigned(port));
    return false;
  }
  if (size_t(received) > kMaxDatagram) {
    // Anyone may send these: one line a second, with the count of the others.
    static LogRateLimit s_oversize;
    PrintFuncLimited(s_oversize, 1,
                     "UDPPacketManager dropped a datagram of %ld bytes from %s (at most %zu "
                     "are taken)",
                     received, Platform::FormatIPv4(address).c_str(), kMaxDatagram);
    return false;
  }
  try {
    // A datagram that fits a small block moves to one: a queue of ordinary datagrams then
    // holds 2 KiB each, not 32.
    if (received <= Network::Packet::GetPooledCapacity(1)) {
      packet = Network::Packet(m_block.GetData(), uint16_t(received));
    } else {
      packet = std::move(m_block);
      m_block = Network::Packet();
      packet.Shrink(uint16_t(received));
    }
  } catch (const std::bad_alloc&) {
    PrintFunc(1, "UDPPacketManager dropped a datagram of %ld bytes: out of memory", received);
    return false;
  }
  packet.SetEndpoint(port, address);
  return true;
}

void UDPPacketManager::ReceiveWorker() {
  Platform::PollEntry entries[2];
  entries[0].descriptor = m_socket.Descriptor();
  entries[0].wantRead = true;
  entries[1].descriptor = m_receiveWake.Descriptor();
  entries[1].wantRead = true;
  while (!Stopping()) {
    int error = 0;
    {
      std::lock_guard<std::mutex> lock(m_receiveSocketLock);
      Network::Packet packet;
      if (ReceiveOne(packet, error)) {
        CountDrop(!QueueReceived(std::move(packet), kMaxQueued));
        continue;
      }
    }
    if (error == 0 || error == EINTR) continue;
    if (error != EAGAIN) {
      // A lasting failure is reported at most every 10 ms.
      WaitForReceiveWake(10);
      continue;
    }
    CountDrop(false);
    // While the owner reads for itself, the worker steps back: two readers of one socket
    // only get in each other's way.
    const bool ownerReads =
        QF::GetTimeMilliseconds() - m_lastOwnerRead.load() < kOwnerReadBackOffMs;
    entries[0].wantRead = !ownerReads;
    Platform::Poll(entries, 2, ownerReads ? kOwnerReadBackOffMs : kWorkerPeriodMs);
    if (entries[1].readable) m_receiveWake.Drain();
    if (ownerReads && !entries[0].readable) continue;
  }
}

void UDPPacketManager::SendWorker() {
  Network::Packet packet;
  while (!Stopping()) {
    if (!TakeToSend(packet)) {
      WaitForSendWake(kWorkerPeriodMs);
      continue;
    }
    SendResult result;
    while ((result = SendOnce(packet)) == SendResult::WouldBlock && !Stopping())
      WaitForSendWake(kWorkerPeriodMs, m_socket.Descriptor());
    if (result == SendResult::Failed) ReportSendFailure(__LINE__);
    packet = Network::Packet();
    SendDone();
  }
}

UDPPacketManager::SendResult UDPPacketManager::SendOnce(const Network::Packet& packet) {
  if (packet.IsBroadcast()) m_socket.SetBroadcast(true);
  const long sent =
      m_socket.Send(packet.GetData(), packet.GetSize(), packet.GetAddress(), packet.GetPort());
  const int error = errno;
  if (packet.IsBroadcast()) m_socket.SetBroadcast(false);
  if (sent >= 0) {
    // A socket made with port 0 has its port now: receiving can begin.
    if (!m_receiving.load() && !m_closed.load()) {
      std::lock_guard<std::mutex> lock(m_lock);
      StartReceiverLocked();
    }
    return SendResult::Sent;
  }
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR ? SendResult::WouldBlock
                                                                   : SendResult::Failed;
}
