// Service: the online request service (HTTP requests on worker threads).
//
// So far it keeps the settings and worker count it is started with and starts no thread;
// requests come with the online services. `m_dumpRequest` logs whole requests, tokens
// included, so it stays off unless a developer turns it on.
// Thread safety: started once during start-up; the settings are read-only afterwards.
#pragma once

#include <string>

struct ConnectionSettings {
  int m_timeout = 0;  // seconds
  bool m_doRedirect = false;
  int m_connectTimeout = 0;  // seconds
  int m_maxConnections = 0;
  std::string m_userAgent;
  bool m_enableCompression = false;
  bool m_dumpRequest = false;
};

class Service {
 public:
  static Service& GetInstance() {
    static Service service;
    return service;
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  void Init(int workers, const ConnectionSettings& settings) {
    m_workers = workers;
    m_settings = settings;
  }
  int GetWorkerCount() const { return m_workers; }
  const ConnectionSettings& GetSettings() const { return m_settings; }

 private:
  Service() = default;
  int m_workers = 0;
  ConnectionSettings m_settings;
};
