// One libcurl transfer handle that runs one request at a time, and the settings it runs by.
//
// `AttachRequest` puts a request (online/urlrequest.h) on the handle, `RunRequest` performs
// the transfer on the calling thread and fills the response, `CancelRequest` stops it from
// any other thread. The handle is kept from request to request (each attach resets its
// options), so connections to a server stay open between requests.
//
// Every transfer: http and https only; redirects (when followed) at most 5, and from https
// only to https; credential headers (those the logs redact) only to the request's own
// scheme, host and port, never on to a redirect's other origin; peer and host verification
// on, against the CA file of the setting "webCaBundle" (empty: the system's store); the
// connect time-out; and the inactivity limit: a transfer that received nothing for longer
// than `m_timeout` is aborted (CONNECTION_CANCELLED). A reply of status 400 or more keeps its
// body and headers but ends ERROR. Bodies up to 1 MiB land in pooled buffers; longer ones in
// pages of their own that grow without copying and go back to the system with the response;
// one longer than the request's limit aborts the transfer. A body file (a download) must end
// within the setting "webDownloadSeconds" (1800) and hold at most its announced length, or
// "webMaxDownloadMegabytes" (4096) without one; past either the transfer fails and the
// partial file goes.
//
// Logs: failures as "Request ended with error : [%d] %s" (libcurl's code and text) and
// "Server returned error: [%ld]" with the reply's header lines. With the setting
// "webDebugLog" on, libcurl's header text (never bodies) is logged at information level.
// Values of Authorization, Proxy-Authorization, token-authorization, Cookie and Set-Cookie
// are logged as "<redacted>", and URLs as `LoggedUrl` shows them.
// Thread safety: attach and run belong to one thread at a time; cancel and the getters may
// be called from any thread. Lock order: the connection's mutex, then the request's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "online/curlinstance.h"
#include "online/urlrequest.h"

namespace WebUtils {

namespace Detail {
struct TransferState;
}

struct ConnectionSettings {
  // Arguments in this order, each optional: connect time-out (s), inactivity time-out (s),
  // dump-request flag, compression, maximum connections, redirects, user agent (default:
  // the setting "webUserAgent", "Orvanta" when it is empty).
  explicit ConnectionSettings(unsigned connectTimeout = 5, unsigned timeout = 20,
                              bool dumpRequest = true, bool enableCompression = true,
                              int maxConnections = 1, bool doRedirect = true,
                              const std::string& userAgent = DefaultUserAgent());
  static std::string DefaultUserAgent();

  unsigned int m_timeout;         // inactivity limit, seconds (0: none)
  bool m_doRedirect;              // follow redirects
  unsigned int m_connectTimeout;  // seconds for the connection phase
  unsigned int m_maxConnections;  // carried and copied; read by nothing
  std::string m_userAgent;        // the "User-Agent" of every request
  bool m_enableCompression;       // accept every encoding libcurl decodes
  bool m_dumpRequest;             // carried and copied; read by nothing
};

class UrlConnection {
 public:
  enum State : int32_t { ERROR = 0, IDLE = 1, RUNNING = 2 };
  // The last mapped failure of this connection; other failures and successes leave it.
  enum ErrorType : int32_t {
    SUCCESS = 0,
    UNSUPPORTED_PROTOCOL = 1,  // libcurl 1
    URL_MALFORMAT = 2,         // 3
    TOO_MANY_REDIRECTS = 3,    // 47
    COULDNT_RESOLVE_HOST = 4,  // 6
    COULDNT_CONNECT = 5,       // 7
    TIMEOUT = 6,               // 28
    SSL_CONNECT_ERROR = 7,     // 35
    CONNECTION_CANCELLED = 8,  // 42: cancelled, inactive too long, or a size probe
    VERIFICATION_FAILED = 9,   // 60, 77, 82, 83, 90, 91: the peer's certificate or its
                               // authority did not verify
  };

  explicit UrlConnection(const ConnectionSettings& settings = ConnectionSettings());
  ~UrlConnection();
  UrlConnection(const UrlConnection&) = delete;
  UrlConnection& operator=(const UrlConnection&) = delete;

  // ERROR when new or after a failure or cancel, RUNNING from a successful attach to the
  // end of the transfer, IDLE after an answered transfer (whatever its status).
  State GetState() const { return State(m_state.load()); }
  // True when the request now runs here. On a RUNNING connection: false, and only the
  // given request and response become ERROR ("Cannot run request, as connection still
  // running"). A request that is not READY, or options libcurl refuses: false, "failed to
  // run request", request, response and connection ERROR.
  bool AttachRequest(UrlRequest request, const UrlResponsePtr& response);
  // Performs the attached transfer and returns when it has ended; then the request and
  // response are FINISHED or ERROR and detached. Without an attached request it returns.
  void RunRequest();
  // Flags a running transfer to abort at its next callback; its request and the connection
  // become ERROR at once. False when nothing runs.
  bool CancelRequest();
  ErrorType GetLastError() const { return ErrorType(m_lastError.load()); }
  // The attached response; empty before an attach and after the transfer ended.
  UrlResponsePtr GetResponse() const;
  // Body bytes and download percentage of the current or last transfer; 0 before any.
  uint64_t GetReceivedDataSize() const;
  int GetProgress() const;
  bool HasUrlRequestAttached(const UrlRequest& request) const;

 private:
  // The options of one transfer; false when libcurl refused a verification option.
  bool SetTransferOptions();
  // Runs the transfer, following redirects one hop at a time; libcurl's result (a CURLcode).
  int PerformFollowingRedirects(const UrlRequest& request);
  void Detach();

  CurlInstance m_curl;  // first in, last out: the handle goes before the library
  std::atomic<int32_t> m_state{ERROR};
  UrlRequest m_request;
  const UrlRequest m_none;  // attached when nothing is
  UrlResponsePtr m_response;
  void* m_handle = nullptr;
  mutable std::mutex m_mutex;
  char m_errorText[256] = {};
  std::unique_ptr<Detail::TransferState> m_transfer;
  const ConnectionSettings m_settings;
  std::atomic<int32_t> m_lastError{SUCCESS};
};

}  // namespace WebUtils
