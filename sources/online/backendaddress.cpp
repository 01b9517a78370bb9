#include "online/backendaddress.h"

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

bool IsAcceptedBaseAddress(const std::string& address) {
  if (StartsWith(address, "https://")) return address.size() > 8;
  if (!StartsWith(address, "http://")) return false;
  // The host ends at the first "/", or at the port's ":" (a bracketed IPv6 host keeps its
  // colons inside the brackets).
  const std::string rest = address.substr(7);
  std::string host;
  if (StartsWith(rest, "[")) {
    host = rest.substr(0, rest.find(']') == std::string::npos ? 0 : rest.find(']') + 1);
  } else {
    host = rest.substr(0, rest.find_first_of(":/?#"));
  }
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
