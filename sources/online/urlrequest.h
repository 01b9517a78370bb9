// Web requests as the engine's clients describe them, and the replies they get.
//
// `UrlRequest` is a small handle over one shared request record: copies are the same
// request (the caller's, the queued and the running one), so a change made through one is
// seen through all, and two handles are equal exactly when they share the record. A request
// carries its URL, method, header lines, data (a POST's body, or a GET's query without the
// "?") and its callbacks: the finished callback runs once when the request has been handled,
// whatever the outcome; the progress and size callbacks run on the transfer's thread while
// it runs. While a connection runs it, every change of method, URL, headers, data or
// options is refused with a logged warning and leaves the record as it was.
// A request starts READY; a connection makes it RUNNING, then FINISHED (a status below
// 400) or ERROR; `SetUrl` makes it READY again for reuse.
//
// `UrlResponse` is what one run of a request produced: the status code, the reply headers
// (by exact name, the last of a repeated name kept) and the body, a memory file. The request
// service (online/requestservice.h) makes it and a connection (online/urlconnection.h) fills
// it; callers read it in the finished callback, or after `IsFinished` or `IsError` turned
// true.
//
// Secrets: header values are never logged; logged URLs lose their query and user
// information, and a request marked `SetSecret` shows only its scheme, host and port.
// Thread safety: the request's setters and getters lock its record, its state is atomic;
// the callbacks are stored without a lock and are set before the request is queued. A
// response is written by one connection only, before its request's callback runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace WebUtils {

class UrlResponse;
using UrlResponsePtr = std::shared_ptr<UrlResponse>;

class UrlRequest {
 public:
  enum Method : int32_t { NONE = 0, GET = 1, POST = 2, DELETE = 3, PUT = 4 };
  enum State : int32_t { ERROR = 0, READY = 1, RUNNING = 2, FINISHED = 3 };
  // Called once with the response when the request has been handled, whatever the outcome;
  // a request that never ran (cancelled while queued, dropped at shutdown) gets code 0 and
  // an ERROR response.
  using Callback = std::function<void(UrlResponsePtr)>;
  // The download percentage, 0 to 100.
  using ProgressCallback = std::function<void(int)>;
  // The size the server announced, in bytes. Setting one makes a GET a size probe: the
  // transfer stops as soon as the size is known.
  using SizeCallback = std::function<void(double)>;
  // A PUT's bytes to send in all and sent so far, on every progress call of its transfer.
  using UploadProgressCallback = std::function<void(uint64_t total, uint64_t sent)>;

  // A new request: no URL, method NONE, no headers, no data, no callbacks, state READY.
  UrlRequest();
  static UrlRequest Create() { return UrlRequest(); }

  // Each setter is refused on a RUNNING request: it logs a warning (naming the URL as logs
  // show it, except for SetUrl) and leaves the record unchanged.
  void SetMethod(Method method);
  // Stores the URL and makes the request READY again (how a finished request is reused).
  void SetUrl(const std::string& url);
  // Appends the header line name + ": " + value. An empty value is sent as an empty header.
  void AddHeader(const std::string& name, const std::string& value);
  void ClearHeaders();
  // A POST's body, or a GET's query (without the "?"). Nothing is encoded.
  void SetData(const std::string& data);
  // Appends "&" when there is data already, then key + "=" + value; nothing is encoded.
  void AddQueryParameter(const std::string& key, const std::string& value);
  void ClearData();
  // A secret request's URL is logged as its scheme, host and port only (its path or query
  // carry something private).
  void SetSecret(bool secret);
  // Streams the reply body into `path` instead of memory: the file is replaced only when
  // the request ends FINISHED, so a failed download leaves an existing file as it was. An
  // empty path keeps the body in memory.
  void SetBodyFile(const std::string& path);
  // A PUT's body, streamed from the file at `path` and never held whole: the file is opened
  // and its size taken when a connection attaches the request (a file that does not open
  // then fails the attach). Without one a PUT sends an empty body.
  void SetUploadFile(const std::string& path);
  // The most bytes a body held in memory may have; a longer one aborts the transfer as an
  // ERROR. 0 lets no body byte in: a reply without a length stops at its first one. Until
  // set (kMaxBodyFromSetting), the setting "webMaxBodyBytes" (256 MiB) holds.
  static constexpr uint64_t kMaxBodyFromSetting = UINT64_MAX;
  void SetMaxBodyBytes(uint64_t bytes);

  void SetCallback(Callback callback);
  void SetProgressCallback(ProgressCallback callback);
  void SetSizeCallback(SizeCallback callback);
  void SetUploadProgressCallback(UploadProgressCallback callback);

  State GetState() const;
  void SetState(State state);
  std::string GetUrl() const;
  // The URL as logs may show it (see the top of this file).
  std::string GetLoggedUrl() const;
  Method GetMethod() const;
  // The header lines in the order added.
  std::vector<std::string> GetHeaders() const;
  std::string GetData() const;
  bool IsSecret() const;
  std::string GetBodyFile() const;
  std::string GetUploadFile() const;
  uint64_t GetMaxBodyBytes() const;

  // Puts URL, method, data and headers on a libcurl easy handle (a `CURL*`) and makes the
  // request RUNNING. False, with the warning "Request is not initialized properly", when the
  // request is not READY. The handle reads the record's data and header list in place: the
  // record outlives the transfer, and the refusals keep them unchanged meanwhile.
  bool ApplyToHandle(void* curlHandle) const;
  // Calls the finished callback with `response` when one is set.
  void NotifyFinished(const UrlResponsePtr& response) const;
  void NotifyProgress(int percent) const;
  // False when no size callback is set.
  bool NotifySize(double bytes) const;
  void NotifyUploadProgress(uint64_t total, uint64_t sent) const;

  bool operator==(const UrlRequest& other) const { return m_record == other.m_record; }
  bool operator!=(const UrlRequest& other) const { return m_record != other.m_record; }

 private:
  struct Record;
  // Locks the record; false (with the refusal logged) when it is running.
  bool Refuse(const char* what) const;
  std::shared_ptr<Record> m_record;
};

using UrlRequestPtr = std::shared_ptr<UrlRequest>;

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
  bool IsSucceeded() const { return IsFinished(); }
  bool IsFailed() const { return IsError(); }
  UrlRequest::State GetState() const { return UrlRequest::State(m_state.load()); }

  // The value of the reply header of exactly that name, or null.
  const char* GetHeader(const std::string& name) const;
  const std::map<std::string, std::string>& GetHeaders() const { return m_headers; }
  // The body bytes in place and their count (the pointer is null for an empty body; a body
  // streamed into a file is not held here).
  void GetData(const uint8_t*& data, size_t& size) const;
  void GetDataAsString(std::string& out) const;
  // The body parsed as JSON when the reply's content type ("Content-type", "Content-Type"
  // or "content-type", the first that exists) begins with "application/json" or
  // "application/vnd.api+json"; otherwise, and for a body that does not parse, a null value.
  Json::Value ParseJson() const;

  // Written by the connection that runs the request.
  void SetResponseCode(int code) { m_responseCode = code; }
  void SetState(UrlRequest::State state) { m_state.store(state); }
  // Inserts, or replaces the value of an existing name.
  void SetHeader(const std::string& name, const std::string& value) { m_headers[name] = value; }
  void ClearHeaders() { m_headers.clear(); }
  // The body; empty until the first byte arrives. The transfer appends to it.
  QF::FileHandle& GetBody() { return m_body; }
  void SetBody(QF::FileHandle body) { m_body = std::move(body); }

 private:
  std::atomic<int32_t> m_state{UrlRequest::READY};
  int m_responseCode = 0;
  std::map<std::string, std::string> m_headers;
  QF::FileHandle m_body;
};

// Percent-encodes `input` into `output` (cleared first): digits, ASCII letters and
// "$-_.+!*'()," stay, every other byte, the zero byte included, becomes "%" and two
// upper-case hexadecimal digits. Always true.
bool UrlEncode(const std::string& input, std::string& output);

// `url` as logs may show it: without user information, query and fragment; with `secret`,
// only its scheme, host and port, then "/…".
std::string LoggedUrl(const std::string& url, bool secret);

namespace Detail {
inline void AppendUrlPart(std::string& url, const std::string& part) {
  url += part;
  url += '/';
}
}  // namespace Detail

// The parts joined, each followed by "/": the parts a, b and c give "a/b/c/"; an empty part
// leaves two "/" in a row. Parts are taken as they are: callers encode what must be
// encoded.
template <typename... Parts>
std::string JoinUrl(const Parts&... parts) {
  std::string url;
  (Detail::AppendUrlPart(url, std::string(parts)), ...);
  return url;
}
template <typename... Parts>
std::string JoinUrlPath(const Parts&... parts) {
  return JoinUrl(parts...);
}

}  // namespace WebUtils
