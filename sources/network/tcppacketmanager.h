// TCPPacketManager: the reliable byte stream beside the datagrams, for transfers that must
// arrive whole and in order (files, long state blobs).
//
// The connecting side binds the first free local port of its range at `Connect` and
// connects within 3 seconds. Received bytes queue as chunks of at most 1,400 bytes, cut
// anywhere: owners join them into messages themselves (uint64 length, the 8 length bytes
// included, then the body; a length of 0 carries nothing). Packets to send go out whole,
// in order, to the connected peer; their endpoint is ignored. A failed send is reported
// and the packet dropped. The peer closing the connection ends receiving.
//
// Ownership and thread safety as for UDPPacketManager.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "network/packetmanager.h"
#include "platform/sockets.h"

class TCPPacketManager final : public PacketManager {
 public:
  static constexpr size_t kChunkSize = 1400;
  static constexpr int kConnectTimeoutMs = 3000;

  // The connecting side, binding local ports from `firstPort` to `lastPort`.
  TCPPacketManager(uint16_t firstPort, uint16_t lastPort);
  ~TCPPacketManager();

  // Sizes the receive buffer. REQUIRES: called once, before `Connect`.
  void Init();
  // Connects to `address`:`port` from the first free local port of the range and starts the
  // workers; an earlier connection is closed first. False, with a warning and no worker,
  // when no local port is free or the peer refuses or does not answer within 3 seconds.
  bool Connect(uint32_t address, uint16_t port);
  void Close() override;
  // Drops every packet not yet sent.
  void ClearSendQueue() { DiscardUnsent(); }
  // Marks a message being pushed in several packets (read by keep-alive logic).
  void SetTransferInProgress(bool inProgress) { m_transferInProgress.store(inProgress); }
  bool IsTransferInProgress() const { return m_transferInProgress.load(); }
  // The local port of the connection, 0 when not connected.
  uint16_t GetPort();

 private:
  void ReceiveWorker();
  void SendWorker();
  void JoinWorkers();

  const uint16_t m_firstPort;
  const uint16_t m_lastPort;
  std::mutex m_lock;  // the socket's replacement against GetPort
  Platform::Socket m_socket;
  std::thread m_receiver;
  std::thread m_sender;
  std::vector<uint8_t> m_scratch;
  std::atomic<bool> m_transferInProgress{false};
};
