#include "support/httpsstub.h"

#include "configsettings/configmanager.h"

#include <json/reader.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "support/wait.h"

namespace OvTest {

Json::Value JsonOf(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << errors << "\n" << text;
  return value;
}

const TestCertificates& GetTestCertificates() {
  static TempDir dir;
  static const TestCertificates certificates = [] {
    TestCertificates c;
    c.caFile = (dir / "ca.pem").string();
    c.certFile = (dir / "server.pem").string();
    c.keyFile = (dir / "server.key").string();
    const std::string caKey = (dir / "ca.key").string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 ";
    const std::string ca = "openssl req -x509" + ec + "-keyout " + ShellQuote(caKey) + " -out " +
                           ShellQuote(c.caFile) +
                           " -subj /CN=OrvantaTestCA -addext basicConstraints=critical,CA:TRUE"
                           " -addext keyUsage=critical,keyCertSign";
    const std::string server = "openssl req -x509" + ec + "-keyout " + ShellQuote(c.keyFile) +
                               " -out " + ShellQuote(c.certFile) + " -CA " + ShellQuote(c.caFile) +
                               " -CAkey " + ShellQuote(caKey) +
                               " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1";
    c.otherCertFile = (dir / "other.pem").string();
    c.otherKeyFile = (dir / "other.key").string();
    const std::string other = "openssl req -x509" + ec + "-keyout " + ShellQuote(c.otherKeyFile) +
                              " -out " + ShellQuote(c.otherCertFile) + " -CA " +
                              ShellQuote(c.caFile) + " -CAkey " + ShellQuote(caKey) +
                              " -subj /CN=other.invalid -addext subjectAltName=DNS:other.invalid";
    c.ok = RunCommand(ca + " 2>/dev/null") == 0 && RunCommand(server + " 2>/dev/null") == 0 &&
           RunCommand(other + " 2>/dev/null") == 0;
    return c;
  }();
  return certificates;
}

HttpsStub::HttpsStub(const Json::Value& answers) {
  const TestCertificates& certificates = GetTestCertificates();
  if (!certificates.ok) return;
  Json::Value config = answers;
  config["cert"] = certificates.certFile;
  config["key"] = certificates.keyFile;
  config["log"] = (m_dir / "requests.jsonl").string();
  WriteFile(m_dir / "config.json", Json::writeString(Json::StreamWriterBuilder(), config));
  WriteFile(m_dir / "requests.jsonl", "");
  m_process = std::make_unique<PeerProcess>(
      std::vector<std::string>{"/usr/bin/python3",
                               std::string(OV_TEST_SOURCE_DIR) + "/support/httpsstub.py",
                               (m_dir / "config.json").string()},
      (m_dir / "output.txt").string());
  // The port counts only once its line is complete: under load the digits can reach the
  // output file after the prefix.
  const auto end = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(20));
  while (m_process->WaitForOutput("PORT ", std::chrono::seconds(20))) {
    const std::string output = m_process->Output();
    const std::size_t at = output.find("PORT ") + 5;
    if (output.find('\n', at) != std::string::npos) {
      std::istringstream(output.substr(at)) >> m_port;
      return;
    }
    if (std::chrono::steady_clock::now() >= end || !m_process->Running()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string HttpsStub::BaseUrl() const {
  return "https://127.0.0.1:" + std::to_string(m_port) + "/v1";
}

std::vector<Json::Value> HttpsStub::Requests() const {
  std::vector<Json::Value> requests;
  std::istringstream lines(ReadFile(m_dir / "requests.jsonl"));
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(lines, line)) {
    Json::Value value;
    std::istringstream in(line);
    if (Json::parseFromStream(builder, in, &value, nullptr)) requests.push_back(value);
  }
  return requests;
}

std::vector<std::string> HttpsStub::Paths() const {
  std::vector<std::string> paths;
  for (const Json::Value& request : Requests()) paths.push_back(request["path"].asString());
  return paths;
}

std::unique_ptr<HttpsStub> StartTrustedStub(const Json::Value& routes) {
  if (!GetTestCertificates().ok) {
    ADD_FAILURE() << "The test certificates could not be made";
    return nullptr;
  }
  ConfigManager::m_variables.SetStringVariable("webCaBundle", GetTestCertificates().caFile);
  Json::Value answers;
  answers["routes"] = routes;
  auto stub = std::make_unique<HttpsStub>(answers);
  if (!stub->Ready()) {
    ADD_FAILURE() << "The HTTPS stub did not start: " << stub->Output();
    return nullptr;
  }
  return stub;
}

}  // namespace OvTest
