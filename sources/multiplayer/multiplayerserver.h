// MultiplayerServer: the local multi-user server.
//
// So far it keeps what the monitor's status lines read (running, its name, its clients) as
// plain values; serving a session comes with the multi-user server.
// Thread safety: the name is read and written under the server's mutex (the server's own
// threads set it); the rest belongs to the frame thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class MultiplayerServer {
 public:
  struct ClientInfo {
    uint32_t ip = 0;  // IPv4, most significant byte printed first
    int32_t port = 0;
    int32_t loss = 0;  // per cent
    std::string name;
  };

  MultiplayerServer() = default;
  MultiplayerServer(const MultiplayerServer&) = delete;
  MultiplayerServer& operator=(const MultiplayerServer&) = delete;

  bool IsRunning() const { return m_running; }
  void SetIsRunning(bool running) { m_running = running; }
  std::string GetServerName() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_name;
  }
  void SetServerName(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_name = name;
  }
  const std::vector<ClientInfo>& GetClientInfo() const { return m_clients; }
  void SetClientInfo(std::vector<ClientInfo> clients) { m_clients = std::move(clients); }

 private:
  mutable std::mutex m_mutex;
  std::string m_name;
  std::vector<ClientInfo> m_clients;
  bool m_running = false;
};
