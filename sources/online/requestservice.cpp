/*
 * Runs web requests on a fixed set of workers, each with its own connection. A request enters
 * through Enqueue, waits in the queue, is moved into a worker's slot by TakeNextRequest, and ends
 * with its callback followed by its completion, which wakes a waiting Perform. Requests that never
 * reach a worker take the same last two steps through FinishUnrun. The service's mutex guards the
 * queue, the slots, the stop flags and the token; callbacks and calls into connections happen
 * after it is released, because a callback may call the service again.
 */
#include "online/requestservice.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "printfunc.h"

namespace WebUtils {

namespace {
// Set on the service's workers: a blocking request there could wait for itself.
thread_local bool t_onRequestWorker = false;
constexpr auto kCancelledWaitWarning = std::chrono::seconds(5);
constexpr auto kWhileWaitingStep = std::chrono::milliseconds(10);
}  // namespace

// Shared by the waiting caller and the bond. The flag is what counts: it covers spurious wake-ups
// and a request that ended before the wait began.
struct Service::Completion {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
};

Service* Service::GetInstance() {
  static Service instance(2);
  // Registered after the instance, so it runs before the instance goes at exit: by then
  // the main thread's log state is gone, and the last release of the library stays silent.
  static const bool quietAtExit = [] { return std::atexit(&CurlInstance::ProcessExiting) == 0; }();
  (void)quietAtExit;
  return &instance;
}

Service::Service() = default;

Service::Service(unsigned workerCount, const ConnectionSettings& settings) {
  Init(int(workerCount), settings);
}

Service::~Service() {
  Shutdown();
}

void Service::Init(int workerCount, const ConnectionSettings& settings) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_shutDown) {
    PrintFunc(1, "Request service was shut down; it does not start again");
    return;
  }
  if (!m_workers.empty()) {
    PrintFunc(0, "Request service already runs with %d workers", int(m_workers.size()));
    return;
  }
  // A count of 0 or below still gives one worker.
  const size_t count = size_t(std::max(1, workerCount));
  for (size_t j = 0; j < count; ++j)
    m_connections.push_back(std::make_unique<UrlConnection>(settings));
  m_slots.resize(count);
  // Connections and slots are complete before the first thread starts. Workers read the connection
  // list without the lock, so it must not change while they run.
  for (size_t j = 0; j < count; ++j) m_workers.emplace_back([this, j] { WorkerLoop(j); });
}

void Service::Shutdown() {
  std::deque<ResponceRequestBond> dropped;
  std::vector<UrlConnection*> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shutDown) return;
    m_shutDown = true;
    m_stop = true;
    // Taken out under the lock but called back after it, since a callback that adds a request
    // would otherwise lock the same mutex twice.
    dropped.swap(m_queue);
    for (auto& connection : m_connections) connections.push_back(connection.get());
  }
  // Each sleeping worker has to wake to see the stop flag, or its join would never return.
  m_wake.notify_all();
  for (ResponceRequestBond& bond : dropped) FinishUnrun(bond);
  // A worker inside a transfer returns once the cancelled transfer aborted and its
  // callback ran.
  for (UrlConnection* connection : connections) connection->CancelRequest();
  for (std::thread& worker : m_workers)
    if (worker.joinable()) worker.join();
}

UrlResponsePtr Service::Enqueue(UrlRequest request, CustomPayloadPtr payload,
                                std::shared_ptr<Completion> completion) {
  ResponceRequestBond bond{request, std::make_shared<UrlResponse>(), std::move(payload),
                           std::move(completion)};
  UrlResponsePtr response = bond.response;
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested under the same lock as the push, so no request can slip into the queue after Shutdown
    // has emptied it.
    stopped = m_stop;
    if (!stopped) m_queue.push_back(bond);
  }
  if (stopped)
    FinishUnrun(bond);
  else
    m_wake.notify_one();
  return response;
}

UrlResponsePtr Service::AddRequest(UrlRequest request, CustomPayloadPtr payload) {
  return Enqueue(std::move(request), std::move(payload), nullptr);
}

UrlResponsePtr Service::Perform(UrlRequest request, double maxWaitSeconds,
                               const std::function<void()>& whileWaiting) {
  if (t_onRequestWorker) {
    PrintFunc(2, "Blocking request on a request worker");
    ResponceRequestBond bond{request, std::make_shared<UrlResponse>(), nullptr, nullptr};
    FinishUnrun(bond);
    return bond.response;
  }
  auto completion = std::make_shared<Completion>();
  UrlResponsePtr response = Enqueue(request, nullptr, completion);
  std::unique_lock<std::mutex> lock(completion->mutex);
  // True once the request has ended; false at `until`. The caller's step runs unlocked.
  const auto waitUntil = [&](std::chrono::steady_clock::time_point until) {
    // Without `whileWaiting` the step is the full time, so a failed wait has reached `until` and
    // returns before the empty function could be called. With it, the wait is cut into 10 ms
    // steps.
    for (;;) {
      const auto step = whileWaiting ? std::min(until, std::chrono::steady_clock::now() +
                                                           kWhileWaitingStep)
                                     : until;
      if (completion->done.wait_until(lock, step, [&] { return completion->finished; }))
        return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      // Unlocked so that the worker can mark the request finished while the caller's step runs.
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
  };
  if (maxWaitSeconds > 0) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(maxWaitSeconds));
    if (!waitUntil(deadline)) {
      // Cancelling a request that is still queued completes it on this very thread, and Complete
      // locks this mutex, so holding it here would deadlock.
      lock.unlock();
      Cancel(request);
      lock.lock();
    }
  }
  // A cancelled transfer ends at its next progress call, within about a second; the
  // callback follows. Waiting on is what keeps the caller's callback state alive.
  while (!waitUntil(std::chrono::steady_clock::now() + kCancelledWaitWarning)) {
    // Without a time limit nothing was cancelled, so the wait just goes on silently.
    if (maxWaitSeconds > 0)
      PrintFunc(1, "Still waiting for a cancelled request to end [%s]",
                request.GetLoggedUrl().c_str());
  }
  return response;
}

UrlRequest Service::NewRequest() {
  std::string token;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    token = m_token;
  }
  UrlRequest request = UrlRequest::Create();
  request.AddHeader("token-authorization", token);
  return request;
}

void Service::SetToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_token = token;
}

bool Service::Cancel(UrlRequest& request) {
  ResponceRequestBond removed;
  bool queued = false;
  bool taken = false;
  std::vector<UrlConnection*> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
      // Queue and slots are searched under one lock, and TakeNextRequest moves a request between
      // them under the same lock, so it cannot be missed on its way.
      if (it->request == request) {
        removed = std::move(*it);
        m_queue.erase(it);
        queued = true;
        break;
      }
    }
    if (!queued) {
      for (Slot& slot : m_slots) {
        if (slot.active && slot.current == request) {
          // Taken, maybe not yet on its connection: the worker cancels it once it is.
          slot.cancelPending = true;
          taken = true;
        }
      }
      for (auto& connection : m_connections) connections.push_back(connection.get());
    }
  }
  if (queued) {
    FinishUnrun(removed);
    return false;
  }
  // A request that was taken but is not yet attached is found on no connection; `taken` then makes
  // the answer true, and the worker acts on the pending flag.
  for (UrlConnection* connection : connections)
    if (connection->HasUrlRequestAttached(request)) return connection->CancelRequest() || taken;
  return taken;
}

void Service::CancelAll() {
  std::deque<ResponceRequestBond> dropped;
  std::vector<UrlConnection*> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_queue);
    // The flag reaches workers that hold a request but have not attached it yet; the connection
    // calls below reach transfers already attached.
    for (Slot& slot : m_slots)
      if (slot.active) slot.cancelPending = true;
    for (auto& connection : m_connections) connections.push_back(connection.get());
  }
  for (ResponceRequestBond& bond : dropped) FinishUnrun(bond);
  for (UrlConnection* connection : connections) connection->CancelRequest();
}

bool Service::Finished() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_queue.empty()) return false;
  // A slot is cleared after the callback and the completion, so this can still be false inside a
  // callback or just after Perform has returned.
  for (const Slot& slot : m_slots)
    if (slot.active) return false;
  return true;
}

void Service::OnRequestFinished(const ResponceRequestBond& bond) {
  // An exception leaving a worker's thread function would end the process, and one passing through
  // here would skip Complete and leave Perform waiting.
  try {
    bond.request.NotifyFinished(bond.response);
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "A request's finished callback failed: %s", e.what());
  } catch (...) {
    PRINTFUNC_LOCATED(2, "A request's finished callback failed");
  }
}

void Service::Complete(const ResponceRequestBond& bond) {
  if (!bond.completion) return;
  // The flag is set under the mutex so that the change cannot fall between the waiter's test and
  // its sleep, which would lose the wake-up.
  std::lock_guard<std::mutex> lock(bond.completion->mutex);
  bond.completion->finished = true;
  bond.completion->done.notify_all();
}

void Service::FinishUnrun(ResponceRequestBond& bond) {
  bond.request.SetState(UrlRequest::ERROR);
  bond.response->SetResponseCode(0);
  bond.response->SetState(UrlRequest::ERROR);
  // The states are set first so that the callback sees the error, and the completion comes last so
  // that Perform returns after the callback.
  OnRequestFinished(bond);
  Complete(bond);
}

Service::ResponceRequestBond Service::TakeNextRequest(size_t worker) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
  // An empty queue after the wait means that the service is stopping.
  if (m_queue.empty()) return ResponceRequestBond();
  ResponceRequestBond bond = std::move(m_queue.front());
  m_queue.pop_front();
  Slot& slot = m_slots[worker];
  // Filled in the same locked step as the removal from the queue, so Cancel and Finished see the
  // request in one place or the other.
  slot.current = bond.request;
  slot.active = true;
  slot.cancelPending = false;
  return bond;
}

void Service::WorkerLoop(size_t worker) {
  t_onRequestWorker = true;
  UrlConnection& connection = *m_connections[worker];
  for (;;) {
    ResponceRequestBond bond = TakeNextRequest(worker);
    if (!bond.response) return;
    // A request that cannot be attached skips the transfer but is still called back and completed
    // below.
    if (connection.AttachRequest(bond.request, bond.response)) {
      bool cancel;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Read after attaching. A cancel that came earlier has left its flag here, and a later one
        // finds the request on the connection, so neither is lost.
        cancel = m_slots[worker].cancelPending || m_stop;
      }
      if (cancel) connection.CancelRequest();
      connection.RunRequest();
    }
    OnRequestFinished(bond);
    Complete(bond);
    // Declared after the bond, this lock is released before the bond goes, so the bond's hold on
    // the caller's payload is dropped outside the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_slots[worker] = Slot();
  }
}

}  // namespace WebUtils
