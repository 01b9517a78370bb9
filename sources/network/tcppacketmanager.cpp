#include "network/tcppacketmanager.h"

#include <cerrno>
#include <cstring>

#include "printfunc.h"

TCPPacketManager::TCPPacketManager(uint16_t firstPort, uint16_t lastPort)
    : m_firstPort(firstPort), m_lastPort(lastPort) {}

TCPPacketManager::~TCPPacketManager() {
  JoinWorkers();
}

void TCPPacketManager::Init() {
  m_scratch.resize(kChunkSize);
}

void TCPPacketManager::JoinWorkers() {
  SignalStop();
  m_socket.Shutdown();
  if (m_sender.joinable()) m_sender.join();
  if (m_receiver.joinable()) m_receiver.join();
}

void TCPPacketManager::Close() {
  JoinWorkers();
  std::lock_guard<std::mutex> lock(m_lock);
  m_socket.Close();
}

uint16_t TCPPacketManager::GetPort() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_socket.Valid() ? m_socket.GetLocalPort() : 0;
}

bool TCPPacketManager::Connect(uint32_t address, uint16_t port) {
  Close();
  if (m_scratch.empty()) m_scratch.resize(kChunkSize);
  const std::string peer = Platform::FormatIPv4(address) + ":" + std::to_string(port);
  for (uint32_t local = m_firstPort; local <= m_lastPort; ++local) {
    Platform::Socket socket = Platform::Socket::Open(Platform::Socket::Kind::Stream);
    if (!socket.Valid()) {
      PrintFunc(1, "TCPPacketManager could not open a socket: %s", std::strerror(errno));
      return false;
    }
    // A port whose earlier connection is still closing may be bound again.
    if (!socket.Bind(static_cast<uint16_t>(local), true)) {
      if (errno == EADDRINUSE || errno == EACCES) continue;
      PrintFunc(1, "TCPPacketManager could not bind port %u: %s", local, std::strerror(errno));
      return false;
    }
    if (!socket.Connect(address, port, kConnectTimeoutMs)) {
      // The same local port already talks to that peer: the next one may not.
      if (errno == EADDRINUSE || errno == EADDRNOTAVAIL) continue;
      PrintFunc(1, "TCPPacketManager could not connect to %s: %s", peer.c_str(),
                std::strerror(errno));
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_socket = std::move(socket);
    }
    m_stop.store(false);
    m_receiver = std::thread(&TCPPacketManager::ReceiveWorker, this);
    m_sender = std::thread(&TCPPacketManager::SendWorker, this);
    return true;
  }
  PrintFunc(1, "TCPPacketManager found no free local port in %u-%u to reach %s", m_firstPort,
            m_lastPort, peer.c_str());
  return false;
}

void TCPPacketManager::ReceiveWorker() {
  while (!Stopping()) {
    const int ready = m_socket.WaitReadable(kWorkerPeriodMs);
    if (ready <= 0 || Stopping()) continue;
    const long received = m_socket.Receive(m_scratch.data(), m_scratch.size());
    if (received > 0) {
      try {
        QueueReceived(Network::Packet(m_scratch.data(), static_cast<uint16_t>(received)));
      } catch (const std::bad_alloc&) {
        PrintFunc(2, "TCPPacketManager lost %ld received bytes: out of memory", received);
      }
      continue;
    }
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (received == 0)
      PrintFunc(0, "TCPPacketManager: the peer closed the connection");
    else
      PrintFunc(1, "TCPPacketManager stopped receiving: %s", std::strerror(errno));
    return;
  }
}

void TCPPacketManager::SendWorker() {
  Network::Packet packet;
  while (!Stopping()) {
    if (!TakeToSend(packet)) continue;
    const uint8_t* data = packet.GetData();
    size_t left = packet.GetSize();
    while (left > 0 && !Stopping()) {
      const long sent = m_socket.Send(data, left);
      if (sent > 0) {
        data += sent;
        left -= size_t(sent);
      } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        m_socket.WaitWritable(kWorkerPeriodMs);
      } else {
        PrintFunc(1, "TCPPacketManager could not send %u bytes: %s", unsigned(packet.GetSize()),
                  std::strerror(errno));
        break;
      }
    }
    packet = Network::Packet();
  }
}
