// CloudXRConcierge: tells the cloud-session service which machine this is and in which state
// its session is.
//
// Reports are fire-and-forget: each is queued on the request service and the call returns
// at once; nobody reads the reply, and a failed report has no effect beyond the request
// service's log line. Nothing is sent while the setting "conciergeBaseUrl" is unset or not
// an https address. The concierge also keeps the last error text and a key text its caller
// hands it; the key is never logged in full.
// Thread safety: the frame thread; the requests run on the request service's workers and
// touch none of the concierge's members.
#pragma once

#include <cstdint>
#include <string>

class CloudXRConcierge {
 public:
  enum ServerStatus : int32_t { Launching = 0, Ready = 1, Active = 2, Stale = 3 };

  // `netRoot` is where the hardware address is read (tests pass a fake tree).
  explicit CloudXRConcierge(std::string netRoot = "/sys/class/net");
  CloudXRConcierge(const CloudXRConcierge&) = delete;
  CloudXRConcierge& operator=(const CloudXRConcierge&) = delete;

  // POSTs base/serverApp/acceptMacAddress/<address>/, the address of the first adapter as
  // "00:1A:2B:3C:4D:5E", or empty when there is none.
  void AcceptMacAddress();
  // POSTs base/serverApp/acceptServerStatus/<word>/; values outside 0-2 send "Stale".
  void AcceptServerStatus(ServerStatus status);
  // Logs "setting error message - %s" and keeps the text (null keeps "").
  void SetErrorMessage(const char* message);
  // Replaces the key. Clearing a key that was set logs the error "reset key: ****" with
  // only the old key's last 4 characters (none of a key that short), and the location line.
  void ResetKey(const std::string& key);

  // The word sent for a status.
  static const char* StatusWord(int32_t status);
  const std::string& GetErrorMessage() const { return m_errorMessage; }
  const std::string& GetKey() const { return m_key; }

 private:
  void Post(const char* action, const std::string& argument);

  std::string m_errorMessage;
  std::string m_key;
  std::string m_netRoot;
};
