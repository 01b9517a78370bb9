// The request service: runs the engine's web requests in the background.
//
// A queue of requests, a fixed number of workers and one connection (online/urlconnection.h)
// per worker: worker j runs its requests on connection j only, so each keeps its libcurl
// handle and its open connections from request to request. Requests are taken in arrival
// order; with two workers at most two transfers run at once.
//
// The process-wide service (`GetInstance`) starts itself with two workers and default
// settings on first use; a later `Init` is ignored. A service made with the default
// constructor queues requests until `Init` starts its workers.
//
// Every request added gets its finished callback exactly once: after its transfer, or when
// it is cancelled (queued or running), dropped at shutdown or added after it, then with
// code 0 and an ERROR response. Callbacks run on a worker thread; a queued request cancelled
// by `Cancel` or `CancelAll`, or dropped by `Shutdown`, calls back on the thread that
// dropped it, outside the service's lock. A callback that throws is logged.
// `Perform` runs a request and waits for its callback; it is for callers that need the
// answer before they go on (never on a request worker: that could wait for itself).
// Thread safety: every operation may be called from any thread, also from a callback. The
// service's mutex is never held while a connection's is taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/curlinstance.h"
#include "online/urlconnection.h"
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

  // What `Perform` waits on (internal).
  struct Completion;
  // One queued request with its response and payload.
  struct ResponceRequestBond {
    UrlRequest request;
    UrlResponsePtr response;
    CustomPayloadPtr payload;
    std::shared_ptr<Completion> completion;  // set for Perform's requests
  };

  // The process-wide service, started with two workers on the first call.
  static Service* GetInstance();

  // A service that queues requests until `Init`.
  Service();
  // A service started at once with `workerCount` workers (at least one).
  explicit Service(unsigned workerCount, const ConnectionSettings& settings = ConnectionSettings());
  // Shuts down if that was not done.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Makes `workerCount` connections from `settings` (at least one) and starts a worker on
  // each. A service that runs already ignores it ("I: Request service already runs with %d
  // workers"); one that was shut down refuses it.
  void Init(int workerCount, const ConnectionSettings& settings);
  // Drops what is queued (each called back as cancelled), cancels what runs and joins the
  // workers. Requests added later are called back as cancelled at once.
  void Shutdown();

  // Queues the request at the back and returns its response (READY until a worker ran it).
  UrlResponsePtr AddRequest(UrlRequest request, CustomPayloadPtr payload = nullptr);
  // Runs the request and returns once its finished callback has run. With
  // `maxWaitSeconds` > 0 a request still unanswered then is cancelled (and still waited
  // for, so that callback state never outlives the caller). On a request worker: refused
  // at once, "E: Blocking request on a request worker", an ERROR response with code 0.
  // `whileWaiting`, when given, runs on the calling thread about every 10 ms until the
  // request has ended (to hand a transfer's progress to objects of the caller's thread).
  UrlResponsePtr Perform(UrlRequest request, double maxWaitSeconds = 0,
                         const std::function<void()>& whileWaiting = {});
  // A request with the header "token-authorization" set to the token (also when empty).
  UrlRequest NewRequest();
  void SetToken(const std::string& token);

  // A queued request is removed and called back as cancelled: false. A running one has its
  // transfer aborted (its callback follows on the worker): true. Unknown: false.
  bool Cancel(UrlRequest& request);
  // Cancels every queued and running request.
  void CancelAll();
  // True when nothing is queued and no worker has a request.
  bool Finished() const;
  // Calls the bond's finished callback (logging one that throws).
  void OnRequestFinished(const ResponceRequestBond& bond);

 private:
  struct Slot {
    UrlRequest current;
    bool active = false;
    bool cancelPending = false;
  };

  UrlResponsePtr Enqueue(UrlRequest request, CustomPayloadPtr payload,
                         std::shared_ptr<Completion> completion);
  // The next bond, waiting while none is queued; an empty bond (no response) at shutdown.
  ResponceRequestBond TakeNextRequest(size_t worker);
  void WorkerLoop(size_t worker);
  // Ends a request that never ran: ERROR, code 0, callback, completion.
  void FinishUnrun(ResponceRequestBond& bond);
  void Complete(const ResponceRequestBond& bond);

  CurlInstance m_curl;  // first in, last out
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<ResponceRequestBond> m_queue;
  bool m_stop = false;
  bool m_shutDown = false;
  std::vector<Slot> m_slots;  // under the mutex
  std::vector<std::unique_ptr<UrlConnection>> m_connections;
  std::vector<std::thread> m_workers;
  std::string m_token;  // under the mutex
};

}  // namespace WebUtils
