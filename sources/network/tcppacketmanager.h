// TCPPacketManager: the reliable byte stream beside the datagrams, for transfers that must
// arrive whole and in order (files, long state blobs).
//
// Stream format: messages of a uint64 little-endian length that counts its own 8 bytes,
// then the body; a length of 0 is a keep-alive of exactly 8 zero bytes. Owners push a
// message as packets of at most 32,768 bytes (between `SetTransferInProgress(true)` and
// `(false)`) and reassemble received messages themselves from chunks of at most 1,400 bytes,
// cut anywhere. A received chunk carries its connection's number in its port (1 for the
// first connection of the manager, 2 for the next, ...) and the peer's address.
//
// The connecting side binds the first free local port of its range and connects within
// 3 seconds. While it has heard nothing for over a second it sends a keep-alive, then one
// about every second, except while a transfer is in progress or after the system refused
// the connection. When a send fails, or the peer closed the connection, the next packet
// reconnects to the same server: the packet that failed is dropped, and so are the queued
// rest of its message, so that the new connection starts on a message boundary.
//
// The listening side accepts connections (from anyone, or only from `SetAcceptedPeer`); a
// newer connection replaces the older one, which reads the end of its stream. With a token
// set, a connection counts only once its first 16 bytes are the greeting (the length 16 and
// the token, as a message of its own) within kGreetingTimeoutMs: anyone else sharing the
// peer's address is closed and replaces nothing. At most kMaxGreetingsWaiting connections
// wait for their greeting, the oldest going first. The connecting side sends the greeting
// set with `SetGreeting` first on every connection it makes. Every packet
// goes to every connection; while none exists the front packet waits. A failed send closes
// only that connection. A connection joins the stream at a message boundary.
//
// Receiving pauses while the received queue holds more than 16 MiB of blocks: the peer is
// held by flow control and nothing is lost. Chunks live in pooled 2 KiB blocks; what
// arrives in small pieces is joined into the last queued chunk of its connection (up to
// 1,400 bytes), so a peer sending single bytes fills blocks instead of taking one per byte.
// The send queue holds at most `SetSendQueueLimit` bytes of blocks (64 MiB by default; a
// packet alone always fits): past it a push is refused, or every connection is closed and
// the queue emptied, as the owner chose; either way with a warning and a false push.
// Ownership: owners hold the manager in a shared pointer. `Close` ends the workers; queued
// packets stay for a later `Connect`. Destruction ends the workers within one poll.
// Thread safety: see PacketManager. `Connect`, `Listen`, `Close` and destruction are the
// owner's and serialised by their own mutex; no worker joins another or itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "network/packetmanager.h"
#include "network/tcpsocket.h"

class TCPPacketManager final : public PacketManager {
 public:
  static constexpr size_t kChunkSize = 1400;
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int64_t kKeepAliveAfterMs = 1000;
  static constexpr uint64_t kReceiveBacklogBytes = 16ull << 20;
  static constexpr uint64_t kDefaultSendQueueBytes = 64ull << 20;
  // What a push past the send queue's limit does.
  enum class SendOverflow {
    Refuse,  // the push returns false and nothing is queued: push it again later
    Close,   // every connection closes, the queue empties, the push returns false; the
             // next push starts a new message (the connecting side reconnects for it)
  };
  // The receive worker leaves the reading to an owner that popped within this time.
  static constexpr int kOwnerReadBackOffMs = 20;
  static constexpr size_t kGreetingBytes = 16;
  static constexpr int kGreetingTimeoutMs = 3000;
  static constexpr size_t kMaxGreetingsWaiting = 8;

  // The connecting side, binding local ports from `firstPort` to `lastPort`.
  TCPPacketManager(uint16_t firstPort, uint16_t lastPort);
  // The listening side, on `port`.
  explicit TCPPacketManager(uint16_t port);
  ~TCPPacketManager();

  // Clears the stop flag. Called once after construction, on both sides.
  void Init();
  // Connects to `address`:`port` and starts the workers; an earlier connection is closed
  // first. False, with a warning and no worker, when no local port of the range is free
  // ("E: No free local port in %u-%u"), or the peer refuses or does not answer within
  // 3 seconds, or the system refuses the connection (then no keep-alives follow).
  // REQUIRES: the connecting side.
  bool Connect(uint32_t address, uint16_t port);
  // Listens and starts the accept, receive and send workers; false when listening failed
  // (printed; the workers run all the same, and accept nothing).
  // REQUIRES: the listening side.
  bool Listen();
  void Close() override;
  // Sends at once when nothing waits before it and one connection is in step. False when
  // the send queue is full (see `SendOverflow`).
  bool PushPacket(const Network::Packet& packet) override;
  // The send queue's limit in bytes of blocks (0: none) and what a push past it does.
  void SetSendQueueLimit(uint64_t bytes, SendOverflow overflow);
  uint64_t GetSendQueueLimit();
  // Bytes of blocks in the send queue.
  uint64_t GetQueuedSendBytes();
  // Reads from the single connection itself when nothing is queued.
  Network::Packet PopPacket() override;
  // Drops every packet not yet sent; the next packet pushed starts a new message.
  void ClearSendQueue();
  // Marks a message being pushed in several packets: no keep-alive goes out meanwhile.
  void SetTransferInProgress(bool inProgress) { m_transferInProgress.store(inProgress); }
  bool IsTransferInProgress() const { return m_transferInProgress.load(); }
  // The listening side accepts connections from `address` only; 0 (the default) accepts
  // anyone. A refused connection is closed at once, with "W: TCP slot %u refused a
  // connection from %s" naming the listening port.
  // With a `token` other than 0, a connection from `address` must greet with it first.
  void SetAcceptedPeer(uint32_t address, uint64_t token = 0) {
    m_acceptedToken.store(token);
    m_acceptedPeer.store(address);
  }
  // The connecting side: the token greeted with on every connection from now on (0: none).
  // Takes effect with the next connection.
  void SetGreeting(uint64_t token) { m_greeting.store(token); }
  // Whether the listening side holds a connection (a greeted one, when a token is set).
  bool HasConnection();
  // The listening port, or the local port of the current connection (0 when none).
  uint16_t GetPort();

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;
  // Where the outgoing stream stands within its messages.
  class MessageCursor {
   public:
    static constexpr size_t kNone = SIZE_MAX;
    bool AtBoundary() const { return m_remaining == 0 && m_headerBytes == 0; }
    // Walks `size` outgoing bytes; the offset of the first message boundary among them
    // (0 when they start on one, `size` when they end on one), or kNone.
    size_t Advance(const uint8_t* data, size_t size);
    void Reset() { m_remaining = m_headerBytes = 0; }

   private:
    uint64_t m_remaining = 0;  // body bytes of the current message still to come
    uint8_t m_header[8] = {};
    size_t m_headerBytes = 0;  // of a header cut across packets
  };
  enum class SendResult { Sent, Failed, Stopped };
  enum class ReadResult { Got, None, Closed };

  void StartWorkersLocked(bool accept);
  void JoinWorkersLocked();
  void ReceiveWorker();
  void SendWorker();
  void AcceptWorker();
  // Queues what `connection` has, up to a fair share.
  void ReadFrom(const ConnectionPtr& connection);
  // One chunk of at most 1,400 bytes; a closed or broken connection is dropped.
  // REQUIRES: m_receiveSocketLock is held.
  ReadResult ReceiveChunk(const ConnectionPtr& connection, Network::Packet& chunk);
  SendResult SendAll(Connection& connection, const uint8_t* data, size_t size);
  // Sends `packet` on this thread when nothing waits before it, else queues it (or the rest
  // of it); sets `wake` when the send worker must be woken and `lost` to a connection whose
  // stream was cut. REQUIRES: the send lock is held.
  void PushLocked(const Network::Packet& packet, bool& wake, ConnectionPtr& lost);
  // The connecting side's reconnect after a failure, on the send worker.
  bool Reconnect();
  ConnectionPtr AddConnection(Platform::Socket socket, uint32_t address, uint16_t port);
  // The connecting side's greeting on a new connection; false when it could not go out.
  bool Greet(Platform::Socket& socket);
  // A connection waiting for its greeting (listening side, the accept worker's).
  struct Waiting {
    Platform::Socket socket;
    uint32_t address = 0;
    uint16_t port = 0;
    uint8_t bytes[kGreetingBytes] = {};
    size_t got = 0;
    int64_t deadlineMs = 0;
  };
  // Reads what `waiting` sent of its greeting; true when it is done with (admitted or
  // refused).
  bool ReadGreeting(Waiting& waiting);
  // Takes `connection` out of the list and ends it (shutting down its sending side first
  // when asked); its descriptor closes with the last worker's reference.
  void DropConnection(const ConnectionPtr& connection, bool shutdownFirst);
  void SignalWorkers() override { m_acceptWake.Signal(); }

  const bool m_listening;
  Network::TCPSocket m_socket;
  Platform::WakeEvent m_acceptWake;
  std::mutex m_closeLock;  // Connect, Listen, Close and the workers' start and end
  std::thread m_receiver;
  std::thread m_sender;
  std::thread m_acceptor;

  // Under the send lock (the base's).
  std::vector<ConnectionPtr> m_connections;
  Network::Packet m_keepAlive;
  bool m_cleared = false;

  // Held while a chunk moves from a connection to the queue or to a popping owner, so that
  // chunks keep their order.
  std::mutex m_receiveSocketLock;
  // Under the receive-socket lock: the one connection pops read from, as of a version of
  // the connection list.
  ConnectionPtr m_popConnection;
  uint64_t m_popVersion = UINT64_MAX;
  // When the connecting side last heard from its peer (monotonic milliseconds).
  std::atomic<int64_t> m_lastActivity{0};
  // When a pop last read from the connection itself.
  std::atomic<int64_t> m_lastOwnerRead{0};
  std::atomic<uint64_t> m_connectionsVersion{0};
  std::atomic<uint32_t> m_connectionCount{0};
  std::atomic<uint32_t> m_serverAddress{0};
  std::atomic<uint16_t> m_serverPort{0};
  std::atomic<uint32_t> m_acceptedPeer{0};
  std::atomic<uint64_t> m_acceptedToken{0};
  std::atomic<uint64_t> m_greeting{0};
  std::atomic<bool> m_connectFailed{false};
  std::atomic<bool> m_transferInProgress{false};
  // The send worker's while it holds a packet (`m_sendBusy`); a push's under the send lock
  // otherwise. Each connection's `inSync` goes with it.
  MessageCursor m_cursor;
  SendOverflow m_overflow = SendOverflow::Refuse;  // under the send lock
};
