// UDPPacketManager: the datagram transport of the multi-user client and server.
//
// A manager bound to a fixed port receives from `Start` on; one made with port 0 is bound by
// the system at its first send and receives from then on. Received datagrams queue with
// their sender's address and port, in arrival order, at most 4,096 of them. Past that the
// sender holding the most of the queue loses its oldest one (the arrival itself when its
// sender holds about as many): a flooding peer's datagrams are dropped, not those of the
// peers beside it. One warning per second counts the drops. A datagram longer than 32,768 bytes is dropped with a
// warning (one line a second, with a count of the others, as for every failure that a
// sender can cause). Packets to send go to their own address and port, with broadcast permission
// switched on for that one send when the packet asks for it; a failed send is reported
// ("sendto" and the location) and the packet dropped.
//
// An owner in a session with one peer names it with `SetAcceptedSender`: datagrams from any
// other address or port are then dropped as they are read, before they reach the queue,
// with one warning a second that counts them; a flood from elsewhere then costs the receive
// worker's reads but neither the queue nor the owner's frame.
//
// Memory: each datagram is received straight into a pooled 32 KiB block; one that fits a
// 2 KiB block moves to one, so that a full queue of ordinary datagrams holds 8 MiB, not
// 128 MiB.
// Ownership: owners hold the manager in a shared pointer. `Close` ends both workers and
// closes the socket; from then on every push is reported as a failed send. Destruction ends
// the workers within one poll. Packets still queued are dropped.
// Thread safety: see PacketManager; `Start`, `Close` and destruction belong to the owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "network/packetmanager.h"
#include "network/udpsocket.h"

class UDPPacketManager final : public PacketManager {
 public:
  static constexpr size_t kMaxDatagram = 32768;
  static constexpr size_t kMaxQueued = 4096;
  // The receive worker leaves the reading to an owner that popped within this time.
  static constexpr int kOwnerReadBackOffMs = 20;
  // Dropped datagrams a pop skips at most before it gives up for this call.
  static constexpr int kMaxSkippedPerPop = 64;

  // Opens the socket and binds it to `localPort` on every local address unless it is 0.
  // Failures are printed ("Error at socket(): %ld", "bind failed with error: %d") and leave
  // the socket unbound.
  explicit UDPPacketManager(uint16_t localPort);
  ~UDPPacketManager();

  // Starts the send worker, and the receive worker when the socket is bound.
  // REQUIRES: called once.
  void Start();
  // Sends at once when nothing waits before it. After Close a push is dropped at once and
  // reported as a failed send. False when the send failed at once.
  bool PushPacket(const Network::Packet& packet) override;
  // Takes a waiting datagram from the socket itself when none is queued.
  Network::Packet PopPacket() override;
  void Close() override;
  // The bound local port; 0 while unbound or closed.
  uint16_t GetPort();
  // Takes datagrams only from `address`:`port` from now on; address 0 takes them from
  // anyone again (the default).
  void SetAcceptedSender(uint32_t address, uint16_t port);

 private:
  enum class SendResult { Sent, WouldBlock, Failed };
  void ReceiveWorker();
  void SendWorker();
  // One attempt, without waiting; a failure is printed but not yet logged.
  SendResult SendOnce(const Network::Packet& packet);
  // One datagram from the socket (under the receive-socket lock): false when none waits or
  // it was dropped (errors and oversize datagrams are reported here).
  bool ReceiveOne(Network::Packet& packet, int& error);
  void ReportSendFailure(int line);
  void CountDrop(bool flush);
  void StartReceiverLocked();
  void JoinWorkers();

  std::mutex m_lock;  // the receive worker's start, the closed flag
  Network::UDPSocket m_socket;
  std::atomic<bool> m_closed{false};
  std::atomic<bool> m_receiving{false};
  std::atomic<int64_t> m_lastOwnerRead{0};
  // The accepted sender: the address in the high 32 bits, the port in the low 16; 0 for
  // anyone. One word, so that a reader never sees the address of one and the port of another.
  std::atomic<uint64_t> m_acceptedSender{0};
  // Held while a datagram moves from the socket to the queue or to a popping owner, so
  // that datagrams keep their order; also guards `m_block`.
  std::mutex m_receiveSocketLock;
  Network::Packet m_block;  // a pooled 32 KiB block the next datagram lands in
  std::thread m_receiver;
  std::thread m_sender;
  // The receive worker's: datagrams dropped since the last warning, and when it was given.
  uint32_t m_dropped = 0;
  int64_t m_lastDropWarning = 0;
};
