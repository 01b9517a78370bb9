/* `WebUtils::ConnectionSettings`, the plain record a request service copies into each of its
 * connections, and `WebUtils::UrlConnection`, one transfer handle that runs one request at a
 * time (online/urlconnection.h).
 *
 * The settings' last constructor argument, the user agent, is taken by value. Its fifth, the
 * connection count, is signed while the field is not: its 32 bits are stored as they are.
 * A connection's `RunRequest` performs the whole transfer on the calling thread.
 */

%{
#include "online/urlconnection.h"
%}

%naturalvar WebUtils::ConnectionSettings::m_userAgent;

namespace WebUtils {

class UrlRequest;
class UrlResponse;
typedef std::shared_ptr< WebUtils::UrlResponse > UrlResponsePtr;

struct ConnectionSettings {
  ConnectionSettings(unsigned int connectTimeout = 5, unsigned int timeout = 20,
                     bool dumpRequest = true, bool enableCompression = true,
                     int maxConnections = 1, bool doRedirect = true,
                     std::string userAgent = "Orvanta");
  unsigned int m_timeout;
  bool m_doRedirect;
  unsigned int m_connectTimeout;
  unsigned int m_maxConnections;
  std::string m_userAgent;
  bool m_enableCompression;
  bool m_dumpRequest;
};

class UrlConnection {
 public:
  enum class State : int32_t { ERROR = 0, IDLE = 1, RUNNING = 2 };
  // Python's table names the first nine kinds; a failed certificate check reaches scripts
  // as the number 9.
  enum class ErrorType : int32_t {
    SUCCESS = 0,
    UNSUPPORTED_PROTOCOL = 1,
    URL_MALFORMAT = 2,
    TOO_MANY_REDIRECTS = 3,
    COULDNT_RESOLVE_HOST = 4,
    COULDNT_CONNECT = 5,
    TIMEOUT = 6,
    SSL_CONNECT_ERROR = 7,
    CONNECTION_CANCELLED = 8,
#ifndef SWIGPYTHON
    VERIFICATION_FAILED = 9
#endif
  };

  UrlConnection(WebUtils::ConnectionSettings const &settings = WebUtils::ConnectionSettings());
  ~UrlConnection();
  WebUtils::UrlConnection::State GetState() const;
  bool AttachRequest(WebUtils::UrlRequest request, WebUtils::UrlResponsePtr const &response);
  void RunRequest();
  bool CancelRequest();
  WebUtils::UrlConnection::ErrorType GetLastError() const;
  WebUtils::UrlResponsePtr GetResponse() const;
  uint64_t GetReceivedDataSize() const;
  int GetProgress() const;
  bool HasUrlRequestAttached(WebUtils::UrlRequest const &request) const;
};

}  // namespace WebUtils
