// UDPPacketManager: the datagram transport of the multi-user client and server.
//
// A manager bound to a fixed port receives from `Start` on; one made with port 0 is bound by
// the system at its first send and receives from then on. Received datagrams queue with
// their sender's address and port; a datagram longer than 32,768 bytes is dropped with a
// warning. Packets to send go to their own address and port, with broadcast permission
// switched on for that one send when the packet asks for it; a failed send is reported and
// the packet dropped.
//
// Ownership: owners hold the manager in a shared pointer; `Close` or destruction ends both
// workers (within one worker period) and closes the socket. Packets still queued are dropped.
// Thread safety: see PacketManager; `Start`, `Close` and destruction belong to the owner.
#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "network/packetmanager.h"
#include "platform/sockets.h"

class UDPPacketManager final : public PacketManager {
 public:
  static constexpr size_t kMaxDatagram = 32768;

  // Opens the socket and binds it to `localPort` on every local address unless it is 0.
  // Failures are printed ("Error at socket(): %ld", "bind failed with error: %d") and leave
  // the socket unbound.
  explicit UDPPacketManager(uint16_t localPort);
  ~UDPPacketManager();

  // Starts the send worker, and the receive worker when the socket is bound.
  // REQUIRES: called once.
  void Start();
  void Close() override;
  // The bound local port; 0 while unbound.
  uint16_t GetPort();

 private:
  void ReceiveWorker();
  void SendWorker();
  void StartReceiverLocked();
  void JoinWorkers();

  std::mutex m_lock;  // the bound flag and the receive worker's start
  Platform::Socket m_socket;
  bool m_bound = false;
  std::thread m_receiver;
  std::thread m_sender;
  std::vector<uint8_t> m_scratch;
};
