// Test helper: the recording HTTP(S) server webpeer.py (see the script for its paths) on a
// free loopback port, through PythonPeer. Every request it sees comes back as one JSON line.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <json/value.h>

#include "support/pythonpeer.h"

namespace OvTest {

class WebPeer {
 public:
  enum class Mode { Http, Https, QuietHttps, FullBacklog };
  // Https serves the test CA's server certificate (`GetTestCertificates`), or the
  // certificate and key given. QuietHttps records nothing (for long runs nobody reads).
  explicit WebPeer(Mode mode = Mode::Http, const std::string& certFile = "",
                   const std::string& keyFile = "");

  bool Ready() const { return m_peer->Ready(); }
  int Port() const { return m_peer->Port(); }
  // "http://127.0.0.1:PORT" + path (https for Https).
  std::string Url(const std::string& path) const;
  // The next request the server saw ({"method", "path", "headers": [[name, value]...],
  // "body", "t"}), waiting at most `timeoutMs`.
  std::optional<Json::Value> NextRequest(int timeoutMs = 5000);
  // The value of the first header of that name (any case) in a recorded request.
  static std::optional<std::string> Header(const Json::Value& request, const std::string& name);

 private:
  Mode m_mode;
  std::unique_ptr<PythonPeer> m_peer;
};

}  // namespace OvTest
