/* `WebUtils::Service`, the request service: a queue of web requests that its workers run, each
 * on a connection of its own (online/requestservice.h).
 *
 * Requests, responses, payloads and queue entries cross only as opaque objects: no class, no
 * operation of their own. A request is a handle on a shared record, so the caller's copy and
 * the queued one are the same request. `Cancel` answers nothing to Python; whether a queued or
 * a running request was hit shows only in its response.
 */

%{
#include "online/requestservice.h"
%}

namespace std {
template <class T> class shared_ptr;
}

namespace WebUtils {

class UrlRequest;
class UrlResponse;
typedef std::shared_ptr< WebUtils::UrlResponse > UrlResponsePtr;
struct ConnectionSettings;

class Service {
 public:
  class CustomPayload;
  typedef std::shared_ptr< WebUtils::Service::CustomPayload > CustomPayloadPtr;
  struct ResponceRequestBond;

  static WebUtils::Service *GetInstance();
  Service();
  ~Service();
  void Init(int workerCount, WebUtils::ConnectionSettings const &settings);
  WebUtils::UrlRequest NewRequest();
  WebUtils::UrlResponsePtr AddRequest(WebUtils::UrlRequest request,
                                      WebUtils::Service::CustomPayloadPtr payload = nullptr);
#ifdef SWIGPYTHON
  void Cancel(WebUtils::UrlRequest &request);
#else
  bool Cancel(WebUtils::UrlRequest &request);
#endif
  void CancelAll();
  bool Finished();  // (const in the engine; scripts name the service as `WebUtils::Service *`)
  void SetToken(std::string const &token);
  void OnRequestFinished(WebUtils::Service::ResponceRequestBond const &bond);
};

}  // namespace WebUtils
