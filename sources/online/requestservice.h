// The request service: runs the engine's web requests in the background.
//
// One process-wide service (`GetInstance`) starts two workers on first use. Each worker
// owns one libcurl easy handle and one body buffer, both kept from request to request, so
// connections stay open and bodies land in memory that is already in use. Requests are
// taken in arrival order; with two workers at most two transfers run at once.
//
// Every transfer verifies the peer's certificate and host name against the CA file of the
// setting "webCaBundle" (empty: the system's store), follows at most 5 redirects and only to
// https, gives up connecting after 5 s, and is aborted when it received less than 1 byte/s
// for 20 s. It sends "User-Agent: Orvanta" and accepts every encoding libcurl decodes.
//
// Every queued request calls its finished callback exactly once: after its transfer, or
// when it is cancelled (queued or running) or dropped at shutdown, then with code 0 and an
// ERROR response, so that no waiter hangs. Callbacks run on a worker thread (a queued request
// cancelled by `Cancel` or `CancelAll` calls back on the cancelling thread); a callback that
// throws is logged.
// Failures are logged as "Request ended with error : [%d] %s" (libcurl's code and text) or
// "Server returned error: [%ld]" with the reply's header lines; request headers, which carry
// tokens, are never logged.
// Thread safety: every operation may be called from any thread, also from a callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "online/urlrequest.h"

namespace WebUtils {

class Service {
 public:
  // An object of the caller's that the service keeps alive, untouched, until the request
  // has been handled.
  class CustomPayload {
   public:
    virtual ~CustomPayload() = default;
  };
  using CustomPayloadPtr = std::shared_ptr<CustomPayload>;

  // The process-wide service, started with two workers on the first call.
  static Service* GetInstance();

  // A service of its own with `workerCount` workers (at least one).
  explicit Service(unsigned workerCount);
  // Cancels what is queued and running (each callback still runs) and joins the workers.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Queues the request at the back and returns its response (READY until a worker ran it).
  UrlResponsePtr AddRequest(UrlRequest request, CustomPayloadPtr payload = nullptr);
  // A queued request is removed and called back as cancelled: false. A running one has its
  // transfer aborted (its callback follows on the worker): true. Unknown: false.
  bool Cancel(UrlRequest& request);
  // Cancels every queued and running request.
  void CancelAll();
  // True when nothing is queued and no worker runs a request.
  bool Finished() const;

 private:
  struct Bond {
    UrlRequest request;
    UrlResponsePtr response;
    CustomPayloadPtr payload;
  };
  struct Worker;

  void WorkerLoop(Worker& worker);
  void Run(Worker& worker, Bond& bond);
  // Ends a request that never ran: ERROR, code 0, callback.
  static void FinishUnrun(Bond& bond);

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Bond> m_queue;
  bool m_stop = false;
  std::vector<std::unique_ptr<Worker>> m_workers;
};

}  // namespace WebUtils
