#include "network/tcppacketmanager.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "logratelimit.h"
#include "printfunc.h"
#include "qfframework/qftime.h"

struct TCPPacketManager::Connection {
  Connection(Platform::Socket s, uint32_t n, uint32_t a, uint16_t p)
      : socket(std::move(s)), number(n), address(a), port(p) {}

  Platform::Socket socket;
  const uint32_t number;
  const uint32_t address;
  const uint16_t port;
  std::atomic<bool> closed{false};
  // The send worker's: the connection has received every byte since a message boundary.
  bool inSync = false;
};

size_t TCPPacketManager::MessageCursor::Advance(const uint8_t* data, size_t size) {
  size_t first = AtBoundary() ? 0 : kNone;
  size_t offset = 0;
  while (offset < size) {
    if (m_remaining == 0) {
      const size_t take = std::min(sizeof m_header - m_headerBytes, size - offset);
      std::memcpy(m_header + m_headerBytes, data + offset, take);
      m_headerBytes += take;
      offset += take;
      if (m_headerBytes < sizeof m_header) break;
      uint64_t length = 0;
      for (int i = 7; i >= 0; --i) length = (length << 8) | m_header[i];
      m_headerBytes = 0;
      // The length counts its own 8 bytes; 0 is a keep-alive, and shorter ones carry no body.
      m_remaining = length > 8 ? length - 8 : 0;
    } else {
      const size_t take = size_t(std::min<uint64_t>(m_remaining, size - offset));
      m_remaining -= take;
      offset += take;
    }
    if (m_remaining == 0 && first == kNone) first = offset;
  }
  return first;
}

TCPPacketManager::TCPPacketManager(uint16_t firstPort, uint16_t lastPort)
    : m_listening(false), m_socket(firstPort, lastPort) {
  SetReceiveLimit(kReceiveBacklogBytes);
  m_sendLimit = kDefaultSendQueueBytes;
}

TCPPacketManager::TCPPacketManager(uint16_t port) : m_listening(true), m_socket(port, 0) {
  SetReceiveLimit(kReceiveBacklogBytes);
  m_sendLimit = kDefaultSendQueueBytes;
}

void TCPPacketManager::SetSendQueueLimit(uint64_t bytes, SendOverflow overflow) {
  std::lock_guard<std::mutex> lock(m_sendLock);
  m_sendLimit = bytes;
  m_overflow = overflow;
}

uint64_t TCPPacketManager::GetSendQueueLimit() {
  std::lock_guard<std::mutex> lock(m_sendLock);
  return m_sendLimit;
}

uint64_t TCPPacketManager::GetQueuedSendBytes() {
  std::lock_guard<std::mutex> lock(m_sendLock);
  return m_toSendBytes;
}

TCPPacketManager::~TCPPacketManager() {
  PrintFunc(0, "TCPPacketManager. Waiting for workers to finish");
  Close();
  PrintFunc(0, "TCPPacketManager. Done, all workers are deleted");
}

void TCPPacketManager::Init() {
  std::lock_guard<std::mutex> lock(m_closeLock);
  if (!m_sender.joinable()) ClearStop();
}

void TCPPacketManager::StartWorkersLocked(bool accept) {
  ClearStop();
  m_receiver = std::thread(&TCPPacketManager::ReceiveWorker, this);
  m_sender = std::thread(&TCPPacketManager::SendWorker, this);
  if (accept) m_acceptor = std::thread(&TCPPacketManager::AcceptWorker, this);
}

void TCPPacketManager::JoinWorkersLocked() {
  SignalStop();
  for (std::thread* worker : {&m_sender, &m_receiver, &m_acceptor})
    if (worker->joinable()) worker->join();
}

bool TCPPacketManager::Connect(uint32_t address, uint16_t port) {
  std::lock_guard<std::mutex> lock(m_closeLock);
  if (m_listening) return false;
  if (m_sender.joinable()) {
    JoinWorkersLocked();
    std::vector<ConnectionPtr> old;
    {
      std::lock_guard<std::mutex> sendLock(m_sendLock);
      old.swap(m_connections);
    }
    for (const ConnectionPtr& connection : old) DropConnection(connection, true);
  }
  const std::string peer = Platform::FormatIPv4(address) + ":" + std::to_string(port);
  switch (m_socket.Connect(address, port, kConnectTimeoutMs, -1)) {
    case Network::TCPSocket::ConnectResult::Connected:
      break;
    case Network::TCPSocket::ConnectResult::NoFreePort:
      PrintFunc(2, "No free local port in %u-%u", unsigned(m_socket.GetFirstPort()),
                unsigned(m_socket.GetLastPort()));
      return false;
    case Network::TCPSocket::ConnectResult::AccessDenied:
      m_connectFailed.store(true);
      PrintFunc(1, "TCPPacketManager could not connect to %s: %s", peer.c_str(),
                std::strerror(errno));
      return false;
    case Network::TCPSocket::ConnectResult::Failed:
      PrintFunc(1, "TCPPacketManager could not connect to %s: %s", peer.c_str(),
                std::strerror(errno));
      return false;
  }
  Platform::Socket connected = m_socket.TakeConnected();
  if (!Greet(connected)) {
    PrintFunc(1, "TCPPacketManager could not greet %s: %s", peer.c_str(), std::strerror(errno));
    return false;
  }
  m_connectFailed.store(false);
  m_serverAddress.store(address);
  m_serverPort.store(port);
  AddConnection(std::move(connected), address, port);
  StartWorkersLocked(false);
  return true;
}

bool TCPPacketManager::Greet(Platform::Socket& socket) {
  const uint64_t token = m_greeting.load();
  if (token == 0) return true;
  uint8_t greeting[kGreetingBytes];
  const uint64_t length = kGreetingBytes;
  std::memcpy(greeting, &length, 8);
  std::memcpy(greeting + 8, &token, 8);
  // A fresh connection's send buffer is empty: 16 bytes go at once unless it broke.
  size_t sent = 0;
  for (int attempt = 0; sent < sizeof greeting && attempt < 100; ++attempt) {
    const long n = socket.Send(greeting + sent, sizeof greeting - sent);
    if (n > 0) {
      sent += size_t(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      socket.WaitWritable(kWorkerPeriodMs);
    } else {
      return false;
    }
  }
  return sent == sizeof greeting;
}

bool TCPPacketManager::HasConnection() {
  std::lock_guard<std::mutex> lock(m_sendLock);
  for (const ConnectionPtr& connection : m_connections)
    if (!connection->closed.load()) return true;
  return false;
}

bool TCPPacketManager::ReadGreeting(Waiting& waiting) {
  for (;;) {
    const long n =
        waiting.socket.Receive(waiting.bytes + waiting.got, kGreetingBytes - waiting.got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return QF::GetTimeMilliseconds() >= waiting.deadlineMs;  // silent too long: refused
    if (n <= 0) return true;                                   // closed or broken before it greeted
    waiting.got += size_t(n);
    if (waiting.got < kGreetingBytes) continue;
    uint64_t length = 0, token = 0;
    std::memcpy(&length, waiting.bytes, 8);
    std::memcpy(&token, waiting.bytes + 8, 8);
    const uint64_t wanted = m_acceptedToken.load();
    if (length == kGreetingBytes && wanted != 0 && token == wanted &&
        waiting.address == m_acceptedPeer.load()) {
      AddConnection(std::move(waiting.socket), waiting.address, waiting.port);
    } else {
      static LogRateLimit s_strangers;
      PrintFuncLimited(s_strangers, 1,
                       "TCP slot %u refused a connection from %s: no greeting of its client",
                       unsigned(m_socket.GetPort()), Platform::FormatIPv4(waiting.address).c_str());
    }
    return true;
  }
}

bool TCPPacketManager::Listen() {
  std::lock_guard<std::mutex> lock(m_closeLock);
  if (!m_listening || m_sender.joinable()) return false;
  const bool listening = m_socket.Listen();
  StartWorkersLocked(true);
  return listening;
}

void TCPPacketManager::Close() {
  std::lock_guard<std::mutex> lock(m_closeLock);
  JoinWorkersLocked();
  std::vector<ConnectionPtr> connections;
  {
    std::lock_guard<std::mutex> sendLock(m_sendLock);
    connections.swap(m_connections);
    m_keepAlive = Network::Packet();
  }
  m_connectionsVersion.fetch_add(1);
  // A pop on another thread may be reading from one of them.
  std::lock_guard<std::mutex> readLock(m_receiveSocketLock);
  m_popConnection = nullptr;
  for (const ConnectionPtr& connection : connections) {
    connection->closed.store(true);
    if (!connection->socket.ShutdownSend() && errno != ENOTCONN)
      std::printf("client TCP shutdown failed with error: %d\n", errno);
    if (!connection->socket.Close())
      std::printf("client TCP closesocket failed with error: %d\n", errno);
  }
  m_serverAddress.store(0);
  m_serverPort.store(0);
}

void TCPPacketManager::ClearSendQueue() {
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    ClearToSendLocked();
    m_cleared = true;
  }
  m_drained.notify_all();
  m_sendWake.Signal();
}

uint16_t TCPPacketManager::GetPort() {
  if (m_listening) return m_socket.GetPort();
  std::lock_guard<std::mutex> lock(m_sendLock);
  for (const ConnectionPtr& connection : m_connections)
    if (!connection->closed.load()) return connection->socket.GetLocalPort();
  return 0;
}

TCPPacketManager::ConnectionPtr TCPPacketManager::AddConnection(Platform::Socket socket,
                                                                uint32_t address, uint16_t port) {
  // Writes are whole packets already: holding small ones back would only add latency.
  socket.SetNoDelay();
  auto connection =
      std::make_shared<Connection>(std::move(socket), ++m_connectionCount, address, port);
  std::vector<ConnectionPtr> replaced;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    replaced.swap(m_connections);
    m_connections.push_back(connection);
  }
  m_connectionsVersion.fetch_add(1);
  // A newer connection replaces the older one, which reads the end of its stream.
  for (const ConnectionPtr& old : replaced) {
    old->closed.store(true);
    old->socket.Shutdown();
  }
  m_receiveWake.Signal();
  m_sendWake.Signal();
  return connection;
}

void TCPPacketManager::DropConnection(const ConnectionPtr& connection, bool shutdownFirst) {
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    const auto found = std::find(m_connections.begin(), m_connections.end(), connection);
    if (found != m_connections.end()) m_connections.erase(found);
  }
  m_connectionsVersion.fetch_add(1);
  if (connection->closed.exchange(true)) return;
  if (shutdownFirst && !connection->socket.ShutdownSend() && errno != ENOTCONN)
    std::printf("client TCP shutdown failed with error: %d\n", errno);
  // Both directions end now: a worker still polling or sending on it wakes up. The
  // descriptor itself closes with the last reference, never under a worker's feet.
  connection->socket.Shutdown();
}

void TCPPacketManager::AcceptWorker() {
  std::vector<Waiting> waiting;
  std::vector<Platform::PollEntry> entries;
  while (!Stopping()) {
    entries.assign(2 + waiting.size(), Platform::PollEntry());
    entries[0].descriptor = m_socket.Descriptor();
    entries[0].wantRead = true;
    entries[1].descriptor = m_acceptWake.Descriptor();
    entries[1].wantRead = true;
    for (size_t i = 0; i < waiting.size(); ++i) {
      entries[2 + i].descriptor = waiting[i].socket.Descriptor();
      entries[2 + i].wantRead = true;
    }
    Platform::Poll(entries.data(), entries.size(), kWorkerPeriodMs);
    if (entries[1].readable) m_acceptWake.Drain();
    if (Stopping()) break;
    // Greetings: read what came, and give up on those silent too long.
    for (size_t i = waiting.size(); i-- > 0;)
      if (ReadGreeting(waiting[i])) waiting.erase(waiting.begin() + long(i));
    if (!entries[0].readable) continue;
    for (;;) {
      uint32_t address = 0;
      uint16_t port = 0;
      Platform::Socket accepted = m_socket.Accept(address, port);
      if (!accepted.Valid()) {
        // Failures other than "none waiting" (a full descriptor table, a connection gone
        // before it was taken) are printed by the socket; listening goes on after a pause.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
          Platform::PollEntry wake = entries[1];
          Platform::Poll(&wake, 1, kWorkerPeriodMs);
        }
        break;
      }
      const uint32_t wanted = m_acceptedPeer.load();
      if (wanted != 0 && address != wanted) {
        // Anyone may knock: one line a second, with the count of the others.
        static LogRateLimit s_refused;
        PrintFuncLimited(s_refused, 1, "TCP slot %u refused a connection from %s",
                         unsigned(m_socket.GetPort()), Platform::FormatIPv4(address).c_str());
        continue;  // `accepted` closes here
      }
      if (m_acceptedToken.load() == 0) {
        AddConnection(std::move(accepted), address, port);
        continue;
      }
      // It counts once it greets; meanwhile the connection it would replace goes on.
      if (waiting.size() >= kMaxGreetingsWaiting) waiting.erase(waiting.begin());
      Waiting entry;
      entry.socket = std::move(accepted);
      entry.address = address;
      entry.port = port;
      entry.deadlineMs = QF::GetTimeMilliseconds() + kGreetingTimeoutMs;
      if (!ReadGreeting(entry)) waiting.push_back(std::move(entry));
    }
  }
}

void TCPPacketManager::ReceiveWorker() {
  m_lastActivity.store(QF::GetTimeMilliseconds());
  std::vector<ConnectionPtr> targets;
  std::vector<Platform::PollEntry> entries;
  uint64_t seenVersion = UINT64_MAX;
  while (!Stopping()) {
    const uint64_t version = m_connectionsVersion.load();
    if (version != seenVersion) {
      seenVersion = version;
      std::lock_guard<std::mutex> lock(m_sendLock);
      targets = m_connections;
    }
    // Paused while the queue is full, and while the owner reads for itself: two readers of
    // one stream only get in each other's way.
    const bool ownerReads =
        QF::GetTimeMilliseconds() - m_lastOwnerRead.load() < kOwnerReadBackOffMs;
    const bool paused = ownerReads || ReceivePaused();
    entries.resize(targets.size() + 1);
    for (size_t i = 0; i < targets.size(); ++i) {
      entries[i] = Platform::PollEntry();
      entries[i].descriptor = targets[i]->socket.Descriptor();
      entries[i].wantRead = !paused && !targets[i]->closed.load();
    }
    entries.back() = Platform::PollEntry();
    entries.back().descriptor = m_receiveWake.Descriptor();
    entries.back().wantRead = true;

    const bool keepingAlive =
        !m_listening && !m_transferInProgress.load() && !m_connectFailed.load();
    int timeout = ownerReads ? kOwnerReadBackOffMs : kWorkerPeriodMs;
    if (keepingAlive) {
      const int64_t due = m_lastActivity.load() + kKeepAliveAfterMs + 1 - QF::GetTimeMilliseconds();
      timeout = int(std::clamp<int64_t>(due, 0, timeout));
    }
    Platform::Poll(entries.data(), entries.size(), timeout);
    if (entries.back().readable) m_receiveWake.Drain();
    for (size_t i = 0; i < targets.size() && !Stopping(); ++i)
      if (entries[i].readable) ReadFrom(targets[i]);

    // The connecting side keeps a silent connection alive, and finds out whether it still
    // is: a keep-alive that fails to go out reconnects.
    const int64_t now = QF::GetTimeMilliseconds();
    if (keepingAlive && now - m_lastActivity.load() > kKeepAliveAfterMs) {
      static const uint8_t kZeros[8] = {};
      bool wake = false;
      try {
        Network::Packet keepAlive(kZeros, sizeof kZeros);
        keepAlive.SetEndpoint(m_serverPort.load(), m_serverAddress.load());
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_keepAlive = std::move(keepAlive);
        wake = TakeSenderIdleLocked();
      } catch (const std::bad_alloc&) {
      }
      if (wake) m_sendWake.Signal();
      m_lastActivity.store(now);
    }
  }
}

// REQUIRES: m_receiveSocketLock is held.
TCPPacketManager::ReadResult TCPPacketManager::ReceiveChunk(const ConnectionPtr& connection,
                                                            Network::Packet& chunk) {
  for (;;) {
    try {
      chunk = Network::Packet::Uninitialised(uint16_t(kChunkSize));
    } catch (const std::bad_alloc&) {
      PrintFunc(2, "TCPPacketManager cannot receive: out of memory");
      return ReadResult::None;
    }
    const long received = connection->socket.Receive(chunk.GetData(), kChunkSize);
    if (received > 0) {
      chunk.Shrink(uint16_t(received));
      chunk.SetEndpoint(uint16_t(connection->number), connection->address);
      m_lastActivity.store(QF::GetTimeMilliseconds());
      return ReadResult::Got;
    }
    chunk = Network::Packet();
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::None;
    if (received < 0 && !connection->closed.load()) {
      static LogRateLimit s_failed;
      PrintFuncLimited(s_failed, 1, "Error at TCPSocket's recvfrom(): %ld", long(errno));
    }
    // The peer closed the connection, or it broke. On the connecting side the next send
    // finds no connection and reconnects.
    DropConnection(connection, m_listening);
    return ReadResult::Closed;
  }
}

void TCPPacketManager::ReadFrom(const ConnectionPtr& connection) {
  // A fair share per poll, so that one busy connection does not starve the others.
  for (int i = 0; i < 64; ++i) {
    std::lock_guard<std::mutex> lock(m_receiveSocketLock);
    Network::Packet chunk;
    if (ReceiveChunk(connection, chunk) != ReadResult::Got) return;
    QueueReceivedJoined(std::move(chunk), uint16_t(kChunkSize));
    if (ReceivePaused()) return;
  }
}

Network::Packet TCPPacketManager::PopPacket() {
  Network::Packet packet = PacketManager::PopPacket();
  if (packet.HasData()) return packet;
  // Nothing queued: take what the connection has, unless the receive worker is at it.
  std::unique_lock<std::mutex> lock(m_receiveSocketLock, std::try_to_lock);
  if (!lock.owns_lock()) return packet;
  const uint64_t version = m_connectionsVersion.load();
  if (version != m_popVersion) {
    m_popVersion = version;
    std::lock_guard<std::mutex> sendLock(m_sendLock);
    m_popConnection = m_connections.size() == 1 ? m_connections.front() : nullptr;
  }
  if (!m_popConnection || m_popConnection->closed.load()) return packet;
  m_lastOwnerRead.store(QF::GetTimeMilliseconds());
  packet = PacketManager::PopPacket();
  if (!packet.HasData()) ReceiveChunk(m_popConnection, packet);
  return packet;
}

bool TCPPacketManager::PushPacket(const Network::Packet& packet) {
  bool wake = false;
  ConnectionPtr lost;
  std::vector<ConnectionPtr> overflowed;
  bool closeAll = false;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (SendQueueFullLocked(packet)) {
      static LogRateLimit s_refused;
      static LogRateLimit s_closed;
      if (m_overflow == SendOverflow::Refuse) {
        PrintFuncLimited(s_refused, 1,
                         "TCPPacketManager refused a packet: %llu bytes wait to be sent already",
                         static_cast<unsigned long long>(m_toSendBytes));
        return false;
      }
      PrintFuncLimited(s_closed, 1,
                       "TCPPacketManager closes its connections: %llu bytes wait to be sent "
                       "and the peer takes none",
                       static_cast<unsigned long long>(m_toSendBytes));
      ClearToSendLocked();
      m_cleared = true;
      overflowed = m_connections;
      closeAll = true;
    } else {
      PushLocked(packet, wake, lost);
    }
  }
  if (closeAll) {
    for (const ConnectionPtr& connection : overflowed) DropConnection(connection, false);
    m_drained.notify_all();
    m_sendWake.Signal();
    return false;
  }
  if (lost) DropConnection(lost, m_listening);
  if (wake) m_sendWake.Signal();
  return true;
}

void TCPPacketManager::PushLocked(const Network::Packet& packet, bool& wake, ConnectionPtr& lost) {
  size_t sent = 0;
  ConnectionPtr connection;
  // Nothing before it, and one connection in step: it goes now, on this thread. The lock
  // keeps the send worker and other pushers out meanwhile, so the order stays.
  if (m_toSend.empty() && !m_sendBusy && !m_cleared && !Stopping() && m_connections.size() == 1 &&
      m_connections.front()->inSync && !m_connections.front()->closed.load() &&
      packet.GetSize() > 0) {
    connection = m_connections.front();
    const long result = connection->socket.Send(packet.GetData(), packet.GetSize());
    sent = result > 0 ? size_t(result) : 0;
  }
  if (sent > 0) {
    m_cursor.Advance(packet.GetData(), packet.GetSize());
    if (sent == packet.GetSize()) {
      m_drained.notify_all();
      return;
    }
    // The socket took part of it: the send worker sends the rest to that connection.
    try {
      wake = QueueToSendLocked(
          Network::Packet(packet.GetData() + sent, uint16_t(packet.GetSize() - sent)),
          connection->number);
    } catch (const std::bad_alloc&) {
      PrintFunc(2, "TCPPacketManager lost %zu bytes to send: out of memory",
                packet.GetSize() - sent);
      lost = connection;  // its stream is cut: it goes
    }
  } else {
    // Nothing went (the socket is full, or failing): the send worker takes it from here.
    wake = QueueToSendLocked(packet);
  }
}

TCPPacketManager::SendResult TCPPacketManager::SendAll(Connection& connection, const uint8_t* data,
                                                       size_t size) {
  while (size > 0) {
    if (Stopping()) return SendResult::Stopped;
    const long sent = connection.socket.Send(data, size);
    if (sent > 0) {
      data += sent;
      size -= size_t(sent);
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      WaitForSendWake(kWorkerPeriodMs, connection.socket.Descriptor());
      continue;
    }
    // A peer that connects and resets again and again would write a line each time.
    static LogRateLimit s_sendFailed;
    if (!connection.closed.load())
      PrintFuncLimited(s_sendFailed, 1, "TCPPacketManager could not send to connection %u: %s",
                       unsigned(connection.number), std::strerror(errno));
    return SendResult::Failed;
  }
  return SendResult::Sent;
}

bool TCPPacketManager::Reconnect() {
  const uint32_t address = m_serverAddress.load();
  const uint16_t port = m_serverPort.load();
  // The wait for the peer ends early when the manager stops.
  const auto result = m_socket.Connect(address, port, kConnectTimeoutMs, m_stopEvent.Descriptor());
  if (result == Network::TCPSocket::ConnectResult::Connected) {
    Platform::Socket connected = m_socket.TakeConnected();
    if (Greet(connected)) {
      m_connectFailed.store(false);
      AddConnection(std::move(connected), address, port);
      return true;
    }
  }
  if (result == Network::TCPSocket::ConnectResult::AccessDenied) m_connectFailed.store(true);
  // A refusing peer is asked again for every packet pushed meanwhile.
  static LogRateLimit s_reconnectFailed;
  if (!Stopping())
    PrintFuncLimited(s_reconnectFailed, 1, "TCPPacketManager could not reconnect to %s:%u",
                     Platform::FormatIPv4(address).c_str(), unsigned(port));
  return false;
}

void TCPPacketManager::SendWorker() {
  std::vector<ConnectionPtr> targets;
  while (!Stopping()) {
    Network::Packet packet;
    uint64_t sequence = 0;
    uint32_t remainderOf = 0;
    {
      std::lock_guard<std::mutex> lock(m_sendLock);
      if (m_cleared) {
        // The owner dropped what was queued: what it pushes next starts a new message.
        m_cleared = false;
        m_cursor.Reset();
      }
      if (!m_toSend.empty()) {
        packet = m_toSend.front().packet;
        sequence = m_toSend.front().sequence;
        remainderOf = m_toSend.front().remainderOf;
        m_sendBusy = true;
      } else if (m_keepAlive.HasData() && !m_transferInProgress.load() && m_cursor.AtBoundary()) {
        packet = std::move(m_keepAlive);
        m_keepAlive = Network::Packet();
        m_sendBusy = true;
      } else {
        MarkSenderIdleLocked();
      }
      targets = m_connections;
    }
    if (!packet.HasData()) {
      WaitForSendWake(kWorkerPeriodMs);
      continue;
    }
    // Takes the packet off the queue (when it is still the front: the owner may have
    // cleared the queue meanwhile) and lets pushes send on their own thread again.
    const auto finish = [&] {
      std::lock_guard<std::mutex> lock(m_sendLock);
      if (sequence != 0 && !m_toSend.empty() && m_toSend.front().sequence == sequence)
        PopFrontToSendLocked();
      m_sendBusy = false;
      if (m_toSend.empty()) m_drained.notify_all();
    };
    const auto fail = [&](const ConnectionPtr& connection) {
      DropConnection(connection, m_listening);
      // The failed packet is not sent again; the new connection starts at the next
      // message boundary.
      if (!m_listening && !Stopping()) Reconnect();
    };

    if (remainderOf != 0) {
      // The rest of a packet begun on the pushing thread: for its connection only.
      for (const ConnectionPtr& connection : targets)
        if (connection->number == remainderOf &&
            SendAll(*connection, packet.GetData(), packet.GetSize()) == SendResult::Failed)
          fail(connection);
      finish();
      continue;
    }
    if (targets.empty()) {
      if (m_listening && m_cursor.AtBoundary()) {
        // The front packet stays and waits for a client.
        sequence = 0;
        finish();
        WaitForSendWake(kWorkerPeriodMs);
        continue;
      }
      if (!m_listening && Reconnect()) {
        std::lock_guard<std::mutex> lock(m_sendLock);
        targets = m_connections;
      }
      if (Stopping()) {
        sequence = 0;  // it stays queued for a later Connect
        finish();
        break;
      }
    }
    // A connection that joins on a boundary has the whole stream from there on.
    if (m_cursor.AtBoundary())
      for (const ConnectionPtr& connection : targets) connection->inSync = true;
    const size_t boundary = m_cursor.Advance(packet.GetData(), packet.GetSize());
    // Without a connection that is in step, a packet inside a message is dropped: the
    // rest of a message would reach a new connection cut.
    for (const ConnectionPtr& connection : targets) {
      size_t from = 0;
      if (!connection->inSync) {
        if (boundary == MessageCursor::kNone) continue;
        from = boundary;
      }
      const SendResult result =
          SendAll(*connection, packet.GetData() + from, packet.GetSize() - from);
      // Cut by Close: the packet counts as sent, the connections close anyway.
      if (result == SendResult::Stopped) break;
      if (result == SendResult::Sent) {
        if (boundary != MessageCursor::kNone) connection->inSync = true;
        continue;
      }
      fail(connection);
    }
    finish();
  }
}
