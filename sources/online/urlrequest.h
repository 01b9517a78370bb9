// Web requests as the engine's clients describe them, and the replies they get.
//
// `UrlRequest` is a small handle over one shared request record: copies are the same
// request (the caller's, the queued and the running one), so a change made through one is
// seen through all, and two handles are equal exactly when they share the record. A request
// carries its URL, method, header lines and the function called once when it has finished.
// While a worker runs it, every change is refused with a logged warning.
//
// `UrlResponse` is what one run of a request produced: the status code, the reply headers
// (by exact name, the last of a repeated name kept) and the body. The request service
// (online/requestservice.h) makes it, and one of its workers fills it; callers read it in
// the finished callback, or after `IsFinished` or `IsError` turned true.
//
// Header values are never logged: requests carry tokens in them.
// Thread safety: the request's setters and getters lock its record, its state is atomic.
// A response is written by one worker only, before its request's callback runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

namespace WebUtils {

class UrlResponse;
using UrlResponsePtr = std::shared_ptr<UrlResponse>;

class UrlRequest {
 public:
  enum Method : int32_t { NONE = 0, GET = 1, POST = 2, DELETE = 3 };
  enum State : int32_t { ERROR = 0, READY = 1, RUNNING = 2, FINISHED = 3 };
  // Called once with the response when a worker has handled the request, whatever the
  // outcome, also when the request was cancelled (then with code 0 and an error state).
  using Callback = std::function<void(UrlResponsePtr)>;

  // A new request: no URL, method NONE, no headers, no callback, state READY.
  UrlRequest();
  static UrlRequest Create() { return UrlRequest(); }

  // Each setter is refused on a RUNNING request: it logs a warning (with the URL, except
  // for SetUrl) and leaves the record unchanged.
  void SetMethod(Method method);
  // Stores the URL and makes the request READY again (how a finished request is reused).
  void SetUrl(const std::string& url);
  // Appends the header line name + ": " + value.
  void AddHeader(const std::string& name, const std::string& value);
  // Replaces the finished callback. Set it before the request is queued.
  void SetCallback(Callback callback);

  State GetState() const;
  void SetState(State state);
  std::string GetUrl() const;
  Method GetMethod() const;
  // The header lines in the order added.
  std::vector<std::string> GetHeaders() const;

  // Puts method, URL and headers on a libcurl easy handle (a `CURL*`). False, with the
  // warning "Request is not initialized properly", when the request is not READY; the
  // header list stays owned by the record, which the caller keeps alive while it runs.
  bool ApplyToHandle(void* curlHandle) const;
  // Calls the callback with `response` when one is set.
  void NotifyFinished(const UrlResponsePtr& response) const;

  bool operator==(const UrlRequest& other) const { return m_record == other.m_record; }
  bool operator!=(const UrlRequest& other) const { return m_record != other.m_record; }

 private:
  struct Record;
  std::shared_ptr<Record> m_record;
};

class UrlResponse {
 public:
  UrlResponse() = default;
  UrlResponse(const UrlResponse&) = delete;
  UrlResponse& operator=(const UrlResponse&) = delete;

  // The HTTP status of the final reply; 0 when none arrived.
  int GetResponseCode() const { return m_responseCode; }
  // ERROR: the transfer failed or was cancelled, or the status was 400 or more.
  bool IsError() const { return m_state.load() == UrlRequest::ERROR; }
  // FINISHED: the transfer completed with a status below 400.
  bool IsFinished() const { return m_state.load() == UrlRequest::FINISHED; }
  UrlRequest::State GetState() const { return UrlRequest::State(m_state.load()); }

  // The value of the reply header of exactly that name, or null.
  const char* GetHeader(const std::string& name) const;
  // The body bytes in place and their count (the pointer is null for an empty body).
  void GetData(const uint8_t*& data, size_t& size) const;
  void GetDataAsString(std::string& out) const;
  // The body parsed as JSON when the reply's content type ("Content-type", "Content-Type"
  // or "content-type") begins with "application/json" or "application/vnd.api+json";
  // otherwise, and for a body that does not parse, a null value.
  Json::Value ParseJson() const;

  // Written by the worker that runs the request.
  void SetResponseCode(int code) { m_responseCode = code; }
  void SetState(UrlRequest::State state) { m_state.store(state); }
  void SetHeader(const std::string& name, const std::string& value) { m_headers[name] = value; }
  void ClearHeaders() { m_headers.clear(); }
  // The body storage; a worker lends its own buffer here and takes it back afterwards.
  std::vector<uint8_t>& Body() { return m_body; }

 private:
  std::atomic<int32_t> m_state{UrlRequest::READY};
  int m_responseCode = 0;
  std::map<std::string, std::string> m_headers;
  std::vector<uint8_t> m_body;
};

namespace Detail {
inline void AppendUrlPart(std::string& url, const std::string& part) {
  url += part;
  url += '/';
}
}  // namespace Detail

// The parts joined, each followed by "/": the parts a, b and c give "a/b/c/". Parts are
// taken as they are: callers encode what must be encoded.
template <typename... Parts>
std::string JoinUrlPath(const Parts&... parts) {
  std::string url;
  (Detail::AppendUrlPart(url, std::string(parts)), ...);
  return url;
}

}  // namespace WebUtils
