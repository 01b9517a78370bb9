#include "support/webpeer.h"

#include <json/reader.h>
#include <strings.h>

#include <fstream>
#include <sstream>

#include "support/httpsstub.h"

namespace OvTest {

namespace {
std::string Script() {
  std::ifstream in(std::string(OV_TEST_SOURCE_DIR) + "/support/webpeer.py");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
}  // namespace

WebPeer::WebPeer(Mode mode, const std::string& certFile, const std::string& keyFile)
    : m_mode(mode) {
  std::vector<std::string> args;
  if (mode == Mode::Https || mode == Mode::QuietHttps) {
    const TestCertificates& certificates = GetTestCertificates();
    args = {"--tls", certFile.empty() ? certificates.certFile : certFile,
            keyFile.empty() ? certificates.keyFile : keyFile};
    if (mode == Mode::QuietHttps) args.push_back("--quiet");
  } else if (mode == Mode::FullBacklog) {
    args = {"--full-backlog"};
  }
  m_peer = std::make_unique<PythonPeer>(Script(), args);
}

std::string WebPeer::Url(const std::string& path) const {
  const bool tls = m_mode == Mode::Https || m_mode == Mode::QuietHttps;
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

std::optional<Json::Value> WebPeer::NextRequest(int timeoutMs) {
  const std::optional<std::string> line = m_peer->ReadLine(timeoutMs);
  if (!line) return std::nullopt;
  Json::Value value;
  std::istringstream in(*line);
  Json::CharReaderBuilder builder;
  if (!Json::parseFromStream(builder, in, &value, nullptr)) return std::nullopt;
  return value;
}

std::optional<std::string> WebPeer::Header(const Json::Value& request, const std::string& name) {
  for (const Json::Value& header : request["headers"])
    if (strcasecmp(header[0].asCString(), name.c_str()) == 0) return header[1].asString();
  return std::nullopt;
}

}  // namespace OvTest
