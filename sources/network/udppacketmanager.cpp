#include "network/udppacketmanager.h"

#include <cerrno>
#include <cstdio>
#include <new>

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
  if (!m_receiver.joinable() && !Stopping())
    m_receiver = std::thread(&UDPPacketManager::ReceiveWorker, this);
}

void UDPPacketManager::JoinWorkers() {
  SignalStop();
  // The receive worker is started by the send worker: once that has ended, nobody else
  // touches the thread object.
  if (m_sender.joinable()) m_sender.join();
  if (m_receiver.joinable()) m_receiver.join();
  DiscardUnsent();
}

void UDPPacketManager::Close() {
  JoinWorkers();
  std::lock_guard<std::mutex> lock(m_lock);
  m_closed.store(true);
  m_socket.Close();
}

void UDPPacketManager::PushPacket(const Network::Packet& packet) {
  if (!m_closed.load()) {
    PacketManager::PushPacket(packet);
    return;
  }
  // No worker is left to take it: the send fails here, on the closed socket, as every
  // send after Close does.
  Send(packet);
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

void UDPPacketManager::ReceiveWorker() {
  // The next datagram lands in `block`, a pooled 32 KiB block.
  Network::Packet block;
  const uint16_t smallCapacity = Network::Packet::GetPooledCapacity(1);
  Platform::PollEntry entries[2];
  entries[0].descriptor = m_socket.Descriptor();
  entries[0].wantRead = true;
  entries[1].descriptor = m_receiveWake.Descriptor();
  entries[1].wantRead = true;
  while (!Stopping()) {
    try {
      if (!block.HasData()) block = Network::Packet::Uninitialised(uint16_t(kMaxDatagram));
    } catch (const std::bad_alloc&) {
      PrintFunc(2, "UDPPacketManager cannot receive: out of memory");
      WaitForReceiveWake(kWorkerPeriodMs);
      continue;
    }
    uint32_t address = 0;
    uint16_t port = 0;
    const long received = m_socket.Receive(block.GetData(), kMaxDatagram, address, port);
    if (received < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EAGAIN && error != EWOULDBLOCK) {
        PRINTFUNC_LOCATED(1, "recvfrom");
        // A lasting failure is reported at most every 10 ms.
        WaitForReceiveWake(10);
        continue;
      }
      CountDrop(false);
      Platform::Poll(entries, 2, kWorkerPeriodMs);
      if (entries[1].readable) m_receiveWake.Drain();
      continue;
    }
    if (size_t(received) > kMaxDatagram) {
      std::printf("Error at recvfrom(): %ld\n", long(EMSGSIZE));
      PRINTFUNC_LOCATED(1,
                        "UDPPacketManager dropped a datagram of %ld bytes from %s (at most %zu "
                        "are taken)",
                        received, Platform::FormatIPv4(address).c_str(), kMaxDatagram);
      continue;
    }
    Network::Packet packet;
    try {
      if (received <= smallCapacity) {
        packet = Network::Packet(block.GetData(), uint16_t(received));
      } else {
        packet = std::move(block);
        packet.Shrink(uint16_t(received));
      }
    } catch (const std::bad_alloc&) {
      PrintFunc(1, "UDPPacketManager dropped a datagram of %ld bytes: out of memory", received);
      continue;
    }
    packet.SetEndpoint(port, address);
    CountDrop(!QueueReceived(std::move(packet), kMaxQueued));
  }
}

void UDPPacketManager::SendWorker() {
  Network::Packet packet;
  while (!Stopping()) {
    if (!TakeToSend(packet)) {
      WaitForSendWake(kWorkerPeriodMs);
      continue;
    }
    Send(packet);
    packet = Network::Packet();
  }
}

void UDPPacketManager::Send(const Network::Packet& packet) {
  if (packet.IsBroadcast()) m_socket.SetBroadcast(true);
  for (;;) {
    const long sent =
        m_socket.Send(packet.GetData(), packet.GetSize(), packet.GetAddress(), packet.GetPort());
    if (sent >= 0) {
      // A socket made with port 0 has its port now: receiving can begin.
      if (!m_receiver.joinable() && !m_closed.load()) {
        std::lock_guard<std::mutex> lock(m_lock);
        StartReceiverLocked();
      }
      break;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      if (Stopping()) break;
      WaitForSendWake(kWorkerPeriodMs, m_socket.Descriptor());
      continue;
    }
    ReportSendFailure(__LINE__);
    break;
  }
  if (packet.IsBroadcast()) m_socket.SetBroadcast(false);
}
