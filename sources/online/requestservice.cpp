#include "online/requestservice.h"

#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "configsettings/configmanager.h"
#include "printfunc.h"

namespace WebUtils {

namespace {

constexpr long kConnectTimeoutSeconds = 5;
constexpr long kLowSpeedBytesPerSecond = 1;
constexpr long kLowSpeedSeconds = 20;
constexpr long kMaxRedirects = 5;
constexpr const char* kUserAgent = "Orvanta";

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
      PRINTFUNC_LOCATED(2, "Curl initialization failed");
  });
}

// A reply header line ("Name:  value") as a name and a value; false for the status line,
// the blank line and lines with nothing after the colon.
bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  size_t nameEnd = colon;
  while (nameEnd > 0 && (line[nameEnd - 1] == ' ' || line[nameEnd - 1] == ':')) --nameEnd;
  size_t valueStart = colon + 1;
  while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == ':'))
    ++valueStart;
  if (valueStart >= line.size()) return false;
  name = line.substr(0, nameEnd);
  value = line.substr(valueStart);
  return true;
}

}  // namespace

struct Service::Worker {
  std::thread thread;
  CURL* handle = nullptr;
  std::string systemCaFile;  // libcurl's built-in CA file, for requests without a bundle
  char errorText[CURL_ERROR_SIZE] = {};
  // Kept from request to request: it is lent to each response and taken back when the
  // response is no longer held elsewhere.
  std::vector<uint8_t> body;
  std::vector<std::string> headerLines;
  UrlResponse* receiving = nullptr;

  std::mutex mutex;  // guards `current` and `active`
  UrlRequest current;
  bool active = false;
  std::atomic<bool> cancel{false};

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    Worker* worker = static_cast<Worker*>(self);
    if (worker->cancel.load()) return 0;
    std::vector<uint8_t>& body = worker->receiving->Body();
    body.insert(body.end(), reinterpret_cast<uint8_t*>(data),
                reinterpret_cast<uint8_t*>(data) + size * count);
    return size * count;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    Worker* worker = static_cast<Worker*>(self);
    if (worker->cancel.load()) return 0;
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
      line.pop_back();
    // A redirect or an interim reply starts a new header block: keep only the last.
    if (line.compare(0, 5, "HTTP/") == 0) worker->headerLines.clear();
    worker->headerLines.push_back(std::move(line));
    return size * count;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Worker*>(self)->cancel.load() ? 1 : 0;
  }
};

Service* Service::GetInstance() {
  static Service instance(2);
  return &instance;
}

Service::Service(unsigned workerCount) {
  InitCurlOnce();
  if (workerCount == 0) workerCount = 1;
  for (unsigned i = 0; i < workerCount; ++i) {
    auto worker = std::make_unique<Worker>();
    CURL* handle = curl_easy_init();
    worker->handle = handle;
    if (handle != nullptr) {
      char* builtIn = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn != nullptr)
        worker->systemCaFile = builtIn;
      curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, worker->errorText);
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Worker::OnBody);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, worker.get());
      curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Worker::OnHeader);
      curl_easy_setopt(handle, CURLOPT_HEADERDATA, worker.get());
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Worker::OnProgress);
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, worker.get());
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
      curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
      curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
      curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
      curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
      curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
      curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
      curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    }
    m_workers.push_back(std::move(worker));
  }
  for (auto& worker : m_workers) {
    Worker* w = worker.get();
    w->thread = std::thread([this, w] { WorkerLoop(*w); });
  }
}

Service::~Service() {
  std::deque<Bond> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    dropped.swap(m_queue);
  }
  for (Bond& bond : dropped) FinishUnrun(bond);
  for (auto& worker : m_workers) worker->cancel.store(true);
  m_wake.notify_all();
  for (auto& worker : m_workers) {
    if (worker->thread.joinable()) worker->thread.join();
    if (worker->handle != nullptr) curl_easy_cleanup(worker->handle);
  }
}

UrlResponsePtr Service::AddRequest(UrlRequest request, CustomPayloadPtr payload) {
  auto response = std::make_shared<UrlResponse>();
  bool stopped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    stopped = m_stop;
    if (!stopped) m_queue.push_back(Bond{request, response, std::move(payload)});
  }
  if (stopped) {
    Bond bond{request, response, nullptr};
    FinishUnrun(bond);
  } else {
    m_wake.notify_one();
  }
  return response;
}

bool Service::Cancel(UrlRequest& request) {
  bool queued = false;
  Bond removed;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
      if (it->request == request) {
        removed = std::move(*it);
        m_queue.erase(it);
        queued = true;
        break;
      }
    }
  }
  if (queued) {
    FinishUnrun(removed);
    return false;
  }
  for (auto& worker : m_workers) {
    std::lock_guard<std::mutex> lock(worker->mutex);
    if (worker->active && worker->current == request) {
      worker->cancel.store(true);
      return true;
    }
  }
  return false;
}

void Service::CancelAll() {
  std::deque<Bond> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_queue);
  }
  for (Bond& bond : dropped) FinishUnrun(bond);
  for (auto& worker : m_workers) {
    std::lock_guard<std::mutex> lock(worker->mutex);
    if (worker->active) worker->cancel.store(true);
  }
}

bool Service::Finished() const {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_queue.empty()) return false;
  }
  for (const auto& worker : m_workers) {
    std::lock_guard<std::mutex> lock(worker->mutex);
    if (worker->active) return false;
  }
  return true;
}

void Service::FinishUnrun(Bond& bond) {
  bond.request.SetState(UrlRequest::ERROR);
  bond.response->SetResponseCode(0);
  bond.response->SetState(UrlRequest::ERROR);
  try {
    bond.request.NotifyFinished(bond.response);
  } catch (const std::exception& e) {
    PRINTFUNC_LOCATED(2, "A request's finished callback failed: %s", e.what());
  } catch (...) {
    PRINTFUNC_LOCATED(2, "A request's finished callback failed");
  }
}

void Service::WorkerLoop(Worker& worker) {
  for (;;) {
    Bond bond;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_stop) return;  // what is still queued is called back by the destructor
      bond = std::move(m_queue.front());
      m_queue.pop_front();
      std::lock_guard<std::mutex> workerLock(worker.mutex);
      worker.current = bond.request;
      worker.active = true;
      worker.cancel.store(false);
    }
    try {
      Run(worker, bond);
    } catch (const std::exception& e) {
      PRINTFUNC_LOCATED(2, "A request's finished callback failed: %s", e.what());
    } catch (...) {
      PRINTFUNC_LOCATED(2, "A request's finished callback failed");
    }
    {
      std::lock_guard<std::mutex> workerLock(worker.mutex);
      worker.active = false;
      worker.current = UrlRequest();
    }
  }
}

void Service::Run(Worker& worker, Bond& bond) {
  UrlResponse& response = *bond.response;
  UrlRequest& request = bond.request;

  bool ran = false;
  if (worker.handle != nullptr && request.ApplyToHandle(worker.handle)) {
    ran = true;
    request.SetState(UrlRequest::RUNNING);
    response.SetState(UrlRequest::RUNNING);

    const std::string bundle = ConfigManager::GetStringVariable("webCaBundle");
    const std::string& caFile = bundle.empty() ? worker.systemCaFile : bundle;
    curl_easy_setopt(worker.handle, CURLOPT_CAINFO, caFile.empty() ? nullptr : caFile.c_str());

    worker.body.clear();
    response.Body().swap(worker.body);
    worker.headerLines.clear();
    worker.errorText[0] = '\0';
    worker.receiving = &response;
    const CURLcode result = curl_easy_perform(worker.handle);
    worker.receiving = nullptr;
    // The handle keeps a pointer to the record's header list: let go of it.
    curl_easy_setopt(worker.handle, CURLOPT_HTTPHEADER, nullptr);

    if (result != CURLE_OK || worker.cancel.load()) {
      const int code = result != CURLE_OK ? int(result) : int(CURLE_ABORTED_BY_CALLBACK);
      const char* text =
          worker.errorText[0] != '\0' ? worker.errorText : curl_easy_strerror(CURLcode(code));
      PRINTFUNC_LOCATED(1, "Request ended with error : [%d] %s", code, text);
      response.SetResponseCode(0);
      request.SetState(UrlRequest::ERROR);
      response.SetState(UrlRequest::ERROR);
    } else {
      long status = 0;
      curl_easy_getinfo(worker.handle, CURLINFO_RESPONSE_CODE, &status);
      response.SetResponseCode(int(status));
      std::string name, value;
      for (const std::string& line : worker.headerLines)
        if (SplitHeaderLine(line, name, value)) response.SetHeader(name, value);
      if (status < 400) {
        request.SetState(UrlRequest::FINISHED);
        response.SetState(UrlRequest::FINISHED);
      } else {
        PRINTFUNC_LOCATED(1, "Server returned error: [%ld]", status);
        for (const std::string& line : worker.headerLines)
          if (!line.empty()) PrintFunc(0, "%s", line.c_str());
        request.SetState(UrlRequest::ERROR);
        response.SetState(UrlRequest::ERROR);
      }
    }
  }
  if (!ran) {
    request.SetState(UrlRequest::ERROR);
    response.SetResponseCode(0);
    response.SetState(UrlRequest::ERROR);
  }

  request.NotifyFinished(bond.response);

  // Take the body buffer back when nobody else holds the response any more.
  if (ran && bond.response.use_count() == 1) worker.body.swap(response.Body());
}

}  // namespace WebUtils
