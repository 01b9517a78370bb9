// Test helper: the HTTPS stub (httpsstub.py) on a free loopback port, with a certificate
// issued by a test CA that `openssl req` made for this process. What the stub answers is
// given as JSON (its "routes" and "cutout" members, see the script); the requests it saw
// are read back from its log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "support/peerprocess.h"
#include "support/tempdir.h"

namespace OvTest {

// JSON text as a value; a parse failure is a test failure (and gives null).
Json::Value JsonOf(const std::string& text);

// The test CA's certificate file and the server's certificate and key (for IP 127.0.0.1),
// made once; and a certificate of the same CA for the name "other.invalid" only.
struct TestCertificates {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  std::string otherCertFile;
  std::string otherKeyFile;
  bool ok = false;
};
const TestCertificates& GetTestCertificates();

class HttpsStub {
 public:
  explicit HttpsStub(const Json::Value& answers);
  HttpsStub(const HttpsStub&) = delete;
  HttpsStub& operator=(const HttpsStub&) = delete;

  // The stub runs and told its port; otherwise Output() says why.
  bool Ready() const { return m_port > 0; }
  int Port() const { return m_port; }
  // "https://127.0.0.1:PORT/v1".
  std::string BaseUrl() const;
  std::string Output() const { return m_process ? m_process->Output() : std::string(); }
  // The requests seen so far, in arrival order: {"method", "path", "headers": {...}}.
  std::vector<Json::Value> Requests() const;
  std::vector<std::string> Paths() const;

 private:
  TempDir m_dir;
  std::unique_ptr<PeerProcess> m_process;
  int m_port = -1;
};

// A stub that answers `routes` (the script's "routes" member), with the setting
// "webCaBundle" naming the test CA so that the engine's requests trust it. Null, with a test
// failure saying why, when the certificates or the stub could not be made.
std::unique_ptr<HttpsStub> StartTrustedStub(const Json::Value& routes);

}  // namespace OvTest
