#include "network/udppacketmanager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "printfunc.h"

namespace {
constexpr const char* kSource = "sources/network/udppacketmanager";
}

UDPPacketManager::UDPPacketManager(uint16_t localPort)
    : m_socket(Platform::Socket::Open(Platform::Socket::Kind::Datagram)) {
  if (!m_socket.Valid()) {
    std::printf("Error at socket(): %ld\n", long(errno));
    return;
  }
  if (localPort != 0) {
    if (m_socket.Bind(localPort))
      m_bound = true;
    else
      std::printf("bind failed with error: %d\n", errno);
  }
}

UDPPacketManager::~UDPPacketManager() {
  PrintFunc(0, "UDPPacketManager. Waiting for workers to finish");
  JoinWorkers();
  PrintFunc(0, "UDPPacketManager. Done, all workers are deleted");
}

void UDPPacketManager::Start() {
  m_scratch.resize(kMaxDatagram);
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_bound) StartReceiverLocked();
  m_sender = std::thread(&UDPPacketManager::SendWorker, this);
}

void UDPPacketManager::StartReceiverLocked() {
  if (!m_receiver.joinable() && !Stopping())
    m_receiver = std::thread(&UDPPacketManager::ReceiveWorker, this);
}

void UDPPacketManager::JoinWorkers() {
  SignalStop();
  m_socket.Shutdown();
  // The receive worker is started by the send worker: once that has ended, nobody else
  // touches the thread object.
  if (m_sender.joinable()) m_sender.join();
  if (m_receiver.joinable()) m_receiver.join();
  DiscardUnsent();
}

void UDPPacketManager::Close() {
  JoinWorkers();
  m_socket.Close();
}

uint16_t UDPPacketManager::GetPort() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_bound ? m_socket.GetLocalPort() : 0;
}

void UDPPacketManager::ReceiveWorker() {
  while (!Stopping()) {
    const int ready = m_socket.WaitReadable(kWorkerPeriodMs);
    if (ready <= 0 || Stopping()) continue;
    uint32_t address = 0;
    uint16_t port = 0;
    const long received = m_socket.ReceiveFrom(m_scratch.data(), m_scratch.size(), address, port);
    if (received < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      PrintFunc(1, "recvfrom");
      PrintFuncNoLevel("File:%s\nline:%d\n", kSource, __LINE__);
      continue;
    }
    if (size_t(received) > m_scratch.size()) {
      PrintFunc(1,
                "UDPPacketManager dropped a datagram of %ld bytes from %s (at most %zu are taken)",
                received, Platform::FormatIPv4(address).c_str(), m_scratch.size());
      continue;
    }
    try {
      Network::Packet packet(m_scratch.data(), static_cast<uint16_t>(received));
      packet.SetEndpoint(port, address);
      QueueReceived(std::move(packet));
    } catch (const std::bad_alloc&) {
      PrintFunc(1, "UDPPacketManager dropped a datagram of %ld bytes: out of memory", received);
    }
  }
}

void UDPPacketManager::SendWorker() {
  Network::Packet packet;
  while (!Stopping()) {
    if (!TakeToSend(packet)) continue;
    if (packet.IsBroadcast() && !m_socket.SetBroadcast(true))
      std::printf("setsockopt failed with error: %d\n", errno);
    const long sent =
        m_socket.SendTo(packet.GetData(), packet.GetSize(), packet.GetAddress(), packet.GetPort());
    if (sent < 0) {
      PrintFunc(1, "sendto");
      PrintFuncNoLevel("File:%s\nline:%d\n", kSource, __LINE__);
    } else {
      // A socket made with port 0 has its port now: receiving can begin.
      std::lock_guard<std::mutex> lock(m_lock);
      m_bound = true;
      StartReceiverLocked();
    }
    if (packet.IsBroadcast() && !m_socket.SetBroadcast(false))
      std::printf("setsockopt failed with error: %d\n", errno);
    packet = Network::Packet();
  }
}
