#include "cloudxr/cloudxrconcierge.h"

#include "online/backendaddress.h"
#include "online/requestservice.h"
#include "platform/hardwareaddress.h"
#include "printfunc.h"

CloudXRConcierge::CloudXRConcierge(std::string netRoot) : m_netRoot(std::move(netRoot)) {}

const char* CloudXRConcierge::StatusWord(int32_t status) {
  switch (status) {
    case Launching:
      return "Launching";
    case Ready:
      return "Ready";
    case Active:
      return "Active";
    default:
      return "Stale";
  }
}

void CloudXRConcierge::Post(const char* action, const std::string& argument) {
  const std::string base = Online::BackendAddress("conciergeBaseUrl");
  if (base.empty()) return;
  WebUtils::UrlRequest request = WebUtils::UrlRequest::Create();
  request.SetMethod(WebUtils::UrlRequest::POST);
  // The base ends in "/"; the address and the status word are the engine's own text.
  request.SetUrl(base + WebUtils::JoinUrlPath("serverApp", action, argument));
  WebUtils::Service::GetInstance()->AddRequest(request);
}

void CloudXRConcierge::AcceptMacAddress() {
  Post("acceptMacAddress", Platform::FirstHardwareAddress(m_netRoot));
}

void CloudXRConcierge::AcceptServerStatus(ServerStatus status) {
  Post("acceptServerStatus", StatusWord(status));
}

void CloudXRConcierge::SetErrorMessage(const char* message) {
  const std::string text = message ? message : "";
  PrintFunc(0, "setting error message - %s", text.c_str());
  m_errorMessage = text;
}

void CloudXRConcierge::ResetKey(const std::string& key) {
  if (!m_key.empty() && key.empty()) {
    // A key of 4 characters or fewer would be shown whole: then none of it is.
    const std::string tail = m_key.size() > 4 ? m_key.substr(m_key.size() - 4) : "";
    PRINTFUNC_LOCATED(2, "reset key: ****%s", tail.c_str());
  }
  m_key = key;
}
