#include "versionchecker.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>
#include <vector>

#include <json/value.h>

#include "configsettings/configmanager.h"
#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "online/urlrequest.h"
#include "platform/messagebox.h"
#include "qfframework/qfjson.h"

namespace {

// The reply's body as a JSON object; anything else (a failed transfer, no JSON, another
// value) is an empty object.
Json::Value ReplyObject(const WebUtils::UrlResponsePtr& response) {
  Json::Value reply(Json::objectValue);
  if (!response || !response->IsFinished()) return reply;
  std::string text;
  response->GetDataAsString(text);
  Json::Value parsed;
  if (QF::ParseJson(text, parsed) && parsed.isObject()) reply = parsed;
  return reply;
}

// The back end's address, or "" when none is set (then nothing is sent, silently: a site
// without a back end is not told so at every start).
std::string BaseAddress() {
  if (ConfigManager::GetStringVariable(VersionChecker::kBaseSetting).empty()) return "";
  return Online::BackendAddress(VersionChecker::kBaseSetting);
}

}  // namespace

int VersionChecker::ParseVersion(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

VersionChecker::VersionChecker(const std::string& buildNumber)
    : m_isLocal(buildNumber == "local"), m_shared(std::make_shared<Shared>()) {
  m_currentVersion = m_isLocal ? kLocalBuild : ParseVersion(buildNumber);
  CheckForUpdate();
}

void VersionChecker::CheckForUpdate() {
  const std::string base = BaseAddress();
  if (base.empty()) return;
  WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
  request.SetMethod(WebUtils::UrlRequest::GET);
  request.SetUrl(base + WebUtils::JoinUrl("serverApp", "latestVersion"));
  request.AddQueryParameter("version", std::to_string(m_currentVersion));
  const int current = m_currentVersion;
  request.SetCallback([shared = m_shared, current, base](WebUtils::UrlResponsePtr response) {
    const Json::Value reply = ReplyObject(response);
    if (!reply.isMember("version")) {
      shared->status = kNoVersion;
      return;
    }
    const Json::Value& version = reply["version"];
    const int latest =
        version.isString() || version.isNumeric() ? ParseVersion(version.asString()) : 0;
    if (latest <= current) {
      shared->status = kCurrent;
      return;
    }
    QueryInstallerName(shared, base);
  });
  WebUtils::Service::GetInstance()->AddRequest(request);
}

void VersionChecker::QueryInstallerName(const std::shared_ptr<Shared>& shared,
                                        const std::string& base) {
  WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
  request.SetMethod(WebUtils::UrlRequest::GET);
  request.SetUrl(base + WebUtils::JoinUrl("serverApp", "getInstallerName"));
  request.SetCallback([shared](WebUtils::UrlResponsePtr response) {
    const Json::Value reply = ReplyObject(response);
    if (!reply.isMember("fileName") || !reply["fileName"].isString()) return;
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->installerName = reply["fileName"].asString();
    }
    shared->status = kUpdateAvailable;
  });
  // The back end answers the second question better after a short pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  WebUtils::Service::GetInstance()->AddRequest(request);
}

int VersionChecker::IsUpdateAvailable() const { return m_shared->status.load(); }

std::string VersionChecker::GetUpdateInstallerName() const {
  std::lock_guard<std::mutex> lock(m_shared->mutex);
  return m_shared->installerName;
}

int VersionChecker::AskShouldUpdate() {
  const std::string setting = "OrvantaUpdate" + std::to_string(m_suppressionNumber);
  if (ConfigManager::GetBoolVariable(setting.c_str())) return 1;
  const int answer = QF::ShowMessageBox(
      QF::MessageBoxKind::Question, "Update Available",
      "A new version of Orvanta is available. Would you like to install it now?",
      {"Yes", "No", "Don't ask again"});
  if (answer == 0) return 6;
  if (answer == 2) ConfigManager::SetBoolVariable(setting.c_str(), true);
  return 7;
}
