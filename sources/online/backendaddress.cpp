#include "online/backendaddress.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>
#include <set>

#include "configsettings/configmanager.h"
#include "printfunc.h"

namespace Online {
namespace {

std::mutex g_warnedMutex;
std::set<std::string>& Warned() {
  static std::set<std::string> warned;
  return warned;
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

namespace {

// The parts of an address as libcurl, which will send to it, reads them.
struct AddressParts {
  bool parsed = false;
  bool userInformation = false;
  std::string host;  // lower case; an IPv6 host in brackets
};

AddressParts PartsOf(const std::string& address) {
  AddressParts parts;
  CURLU* url = curl_url();
  if (url == nullptr) return parts;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    parts.userInformation = curl_url_get(url, CURLUPART_USER, &text, 0) != CURLUE_NO_USER ||
                            curl_url_get(url, CURLUPART_PASSWORD, &text, 0) != CURLUE_NO_PASSWORD;
    curl_free(text);
    text = nullptr;
    if (curl_url_get(url, CURLUPART_HOST, &text, 0) == CURLUE_OK && text != nullptr &&
        *text != '\0') {
      parts.host = text;
      for (char& c : parts.host) c = char(std::tolower(static_cast<unsigned char>(c)));
      parts.parsed = true;
    }
    curl_free(text);
  }
  curl_url_cleanup(url);
  return parts;
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  if (!StartsWith(host, "127.")) return false;
  // Four decimal parts, so that "127.evil.example" is not taken for loopback.
  int parts = 0, digits = 0;
  for (char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

}  // namespace

bool IsAcceptedBaseAddress(const std::string& address) {
  const bool https = StartsWith(address, "https://");
  if (!https && !StartsWith(address, "http://")) return false;
  // Parsed as libcurl parses it, so that the host checked is the host sent to: in
  // "http://127.0.0.1:1@192.0.2.1" the loopback address is user information.
  const AddressParts parts = PartsOf(address);
  if (!parts.parsed || parts.userInformation) return false;
  return https || IsLoopbackHost(parts.host);
}

bool HasUserInformation(const std::string& address) {
  return PartsOf(address).userInformation;
}

std::string CheckedBackendAddress(const char* settingName, const std::string& value) {
  if (value.empty()) {
    bool first;
    {
      std::lock_guard<std::mutex> lock(g_warnedMutex);
      first = Warned().insert(settingName).second;
    }
    if (first) PrintFunc(1, "%s is not set", settingName);
    return "";
  }
  if (HasUserInformation(value)) {
    // The value itself is not logged: it may hold a password.
    PrintFunc(2, "%s must not hold user information", settingName);
    return "";
  }
  if (!IsAcceptedBaseAddress(value)) {
    PrintFunc(2, "%s must be an https address", settingName);
    return "";
  }
  std::string base = value;
  while (!base.empty() && base.back() == '/') base.pop_back();
  base += '/';
  return base;
}

std::string BackendAddress(const char* settingName) {
  return CheckedBackendAddress(settingName, ConfigManager::GetStringVariable(settingName));
}

void ResetBackendAddressWarnings() {
  std::lock_guard<std::mutex> lock(g_warnedMutex);
  Warned().clear();
}

}  // namespace Online
