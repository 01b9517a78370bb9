#include "online/urlconnection.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "configsettings/configmanager.h"
#include "foundation/memorymanagement/bufferpool.h"
#include "platform/filereplace.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qftime.h"

namespace WebUtils {

namespace {

constexpr long kMaxRedirects = 5;
constexpr uint64_t kDefaultMaxBodyBytes = 256ull << 20;
// Body buffers come in two pooled sizes, so that one reply after another reuses the same
// warm memory; a longer announced body gets a buffer of its own size class.
constexpr uint64_t kSmallBody = 64ull << 10;
constexpr uint64_t kLargeBody = 1ull << 20;

bool IsBlank(unsigned char c) {
  return c == ' ' || c == '\t';
}

// A reply header line ("Name:  value") as a name and a value; false for lines without a
// colon (the status line, the blank line) and lines with nothing after it.
bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  size_t nameEnd = colon;
  while (nameEnd > 0 && (IsBlank(line[nameEnd - 1]) || line[nameEnd - 1] == ':')) --nameEnd;
  size_t valueStart = colon + 1;
  while (valueStart < line.size() && (IsBlank(line[valueStart]) || line[valueStart] == ':'))
    ++valueStart;
  if (valueStart >= line.size()) return false;
  name = line.substr(0, nameEnd);
  value = line.substr(valueStart);
  return true;
}

bool IsSensitiveHeader(const std::string& name) {
  static const char* const kNames[] = {"Authorization", "Proxy-Authorization",
                                       "token-authorization", "Cookie", "Set-Cookie"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](const char* n) { return strcasecmp(n, name.c_str()) == 0; });
}

// A header line as logs may show it: credentials and cookies as "<redacted>", URLs (the
// request line's target, a Location) as `LoggedUrl` shows them.
std::string LoggedHeaderLine(const std::string& line, bool secret) {
  const size_t colon = line.find(':');
  const size_t space = line.find(' ');
  if (space != std::string::npos && (colon == std::string::npos || space < colon)) {
    // "GET /path?query HTTP/1.1"
    const size_t second = line.find(' ', space + 1);
    if (second != std::string::npos && line.compare(second + 1, 5, "HTTP/") == 0)
      return line.substr(0, space + 1) +
             LoggedUrl(line.substr(space + 1, second - space - 1), secret) + line.substr(second);
    return line;
  }
  if (colon == std::string::npos) return line;
  const std::string name = line.substr(0, colon);
  if (IsSensitiveHeader(name)) return name + ": <redacted>";
  if (strcasecmp(name.c_str(), "Location") == 0) {
    size_t value = colon + 1;
    while (value < line.size() && IsBlank(line[value])) ++value;
    return name + ": " + LoggedUrl(line.substr(value), secret);
  }
  return line;
}

// Unsigned, so that the bytes of a UTF-8 value are never taken for blanks.
std::string TrimmedLine(const char* data, size_t size) {
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(data);
  const unsigned char* end = begin + size;
  while (begin < end && *begin <= 0x20) ++begin;
  while (end > begin && end[-1] <= 0x20) --end;
  return std::string(reinterpret_cast<const char*>(begin), size_t(end - begin));
}

UrlConnection::ErrorType MapError(CURLcode code, UrlConnection::ErrorType previous) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return UrlConnection::UNSUPPORTED_PROTOCOL;
    case CURLE_URL_MALFORMAT:
      return UrlConnection::URL_MALFORMAT;
    case CURLE_TOO_MANY_REDIRECTS:
      return UrlConnection::TOO_MANY_REDIRECTS;
    case CURLE_COULDNT_RESOLVE_HOST:
      return UrlConnection::COULDNT_RESOLVE_HOST;
    case CURLE_COULDNT_CONNECT:
      return UrlConnection::COULDNT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return UrlConnection::TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
      return UrlConnection::SSL_CONNECT_ERROR;
    case CURLE_ABORTED_BY_CALLBACK:
      return UrlConnection::CONNECTION_CANCELLED;
    default:
      return previous;
  }
}

uint64_t BodyCapacity(curl_off_t announced) {
  if (announced < 0 || uint64_t(announced) < kSmallBody) return kSmallBody;
  if (uint64_t(announced) < kLargeBody) return kLargeBody;
  uint64_t capacity = kLargeBody;
  while (capacity <= uint64_t(announced)) capacity <<= 1;
  return capacity;
}

}  // namespace

namespace Detail {
// What the transfer's callbacks work on; one per connection, reset at every attach.
struct TransferState {
  CURL* handle = nullptr;
  UrlRequest request;
  UrlResponse* response = nullptr;
  std::vector<std::string> headerLines;
  std::atomic<bool> cancelled{false};
  std::atomic<int64_t> lastActivity{0};
  int64_t inactivityLimit = 600000;
  std::atomic<uint64_t> received{0};
  std::atomic<int> percent{0};
  bool secret = false;
  bool bodyStarted = false;
  uint64_t maxBodyBytes = kDefaultMaxBodyBytes;
  std::string bodyFilePath;
  std::unique_ptr<Platform::ReplacementFile> bodyFile;

  void Reset(CURL* h, const UrlRequest& r, UrlResponse* out, int64_t limit) {
    handle = h;
    request = r;
    response = out;
    headerLines.clear();
    cancelled.store(false);
    lastActivity.store(QF::GetTimeMilliseconds());
    inactivityLimit = limit;
    received.store(0);
    percent.store(0);
    secret = r.IsSecret();
    bodyStarted = false;
    maxBodyBytes = r.GetMaxBodyBytes();
    if (maxBodyBytes == UrlRequest::kMaxBodyFromSetting) {
      const int configured = ConfigManager::GetIntVariable("webMaxBodyBytes");
      maxBodyBytes = configured > 0 ? uint64_t(configured) : kDefaultMaxBodyBytes;
    }
    bodyFilePath = r.GetBodyFile();
    bodyFile.reset();
  }
  bool HasContentEncoding() const {
    return std::any_of(headerLines.begin(), headerLines.end(), [](const std::string& line) {
      return strncasecmp(line.c_str(), "Content-Encoding:", 17) == 0;
    });
  }
  bool OpenBodyFile() {
    bodyFile = std::make_unique<Platform::ReplacementFile>(bodyFilePath, ".download", 0644);
    if (bodyFile->Valid()) return true;
    PRINTFUNC_LOCATED(1, "Cannot write the reply body to %s", bodyFilePath.c_str());
    return false;
  }
  // Where the body goes, chosen at its first bytes, when the announced length is known.
  bool StartBody() {
    bodyStarted = true;
    if (!bodyFilePath.empty()) return OpenBodyFile();
    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // A plain body announced longer than the limit will pass it: stop before holding any.
    if (announced > 0 && uint64_t(announced) > maxBodyBytes && !HasContentEncoding()) {
      PRINTFUNC_LOCATED(1, "Reply body exceeds %llu bytes", (unsigned long long)maxBodyBytes);
      return false;
    }
    const uint64_t capacity =
        std::min<uint64_t>(BodyCapacity(announced), std::max(kSmallBody, maxBodyBytes + 1));
    const BufferPool& pool = BufferPool::Shared();
    try {
      auto grow = [pool](uint64_t minimum, uint64_t& granted) {
        granted = minimum;
        return pool.Acquire(minimum);
      };
      response->SetBody(QF::FileHandle::FileHandle_FromFile(
          new QF::MemoryFileAppenable(pool.Acquire(capacity), capacity, grow), ""));
    } catch (const std::bad_alloc&) {
      PRINTFUNC_LOCATED(2, "No memory for a reply body of %lld bytes", (long long)announced);
      return false;
    }
    return true;
  }
};

}  // namespace Detail

using Detail::TransferState;

std::string ConnectionSettings::DefaultUserAgent() {
  const std::string configured = ConfigManager::GetStringVariable("webUserAgent");
  return configured.empty() ? std::string("Orvanta") : configured;
}

ConnectionSettings::ConnectionSettings(unsigned connectTimeout, unsigned timeout, bool dumpRequest,
                                       bool enableCompression, int maxConnections, bool doRedirect,
                                       const std::string& userAgent)
    : m_timeout(timeout),
      m_doRedirect(doRedirect),
      m_connectTimeout(connectTimeout),
      m_maxConnections(unsigned(std::max(0, maxConnections))),
      m_userAgent(userAgent),
      m_enableCompression(enableCompression),
      m_dumpRequest(dumpRequest) {}

UrlConnection::UrlConnection(const ConnectionSettings& settings)
    : m_handle(curl_easy_init()),
      m_transfer(std::make_unique<TransferState>()),
      m_settings(settings) {}

UrlConnection::~UrlConnection() {
  if (m_handle != nullptr) curl_easy_cleanup(static_cast<CURL*>(m_handle));
}

namespace {

size_t OnHeader(char* data, size_t size, size_t count, void* self) {
  TransferState& t = *static_cast<TransferState*>(self);
  t.lastActivity.store(QF::GetTimeMilliseconds());
  if (t.cancelled.load()) return 0;
  std::string line = TrimmedLine(data, size * count);
  // The status line of a new reply (after a redirect or an interim reply): only the last
  // reply's headers count.
  if (line.compare(0, 4, "HTTP") == 0) t.headerLines.clear();
  t.headerLines.push_back(std::move(line));
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* self) {
  TransferState& t = *static_cast<TransferState*>(self);
  t.lastActivity.store(QF::GetTimeMilliseconds());
  const size_t bytes = size * count;
  if (t.cancelled.load()) return 0;
  if (!t.bodyStarted && !t.StartBody()) return 0;
  if (t.bodyFile) {
    if (!t.bodyFile->WriteAll(data, bytes)) {
      PRINTFUNC_LOCATED(1, "Cannot write the reply body to %s", t.bodyFilePath.c_str());
      return 0;
    }
  } else {
    if (t.received.load() + bytes > t.maxBodyBytes) {
      PRINTFUNC_LOCATED(1, "Reply body exceeds %llu bytes", (unsigned long long)t.maxBodyBytes);
      return 0;
    }
    QF::FileHandle& body = t.response->GetBody();
    if (!body.Valid() || !body.Write(data, bytes)) return 0;
  }
  t.received.fetch_add(bytes);
  return bytes;
}

int OnProgress(void* self, curl_off_t expected, curl_off_t received, curl_off_t, curl_off_t) {
  TransferState& t = *static_cast<TransferState*>(self);
  if (t.cancelled.load()) return 1;
  const int percent =
      expected > 0 ? int(std::lround(double(received) * 100.0 / double(expected))) : 0;
  t.percent.store(percent);
  t.request.NotifyProgress(percent);
  // A size probe: the size is what the caller wanted, the body is not.
  if (expected > 0 && t.request.NotifySize(double(expected))) return 1;
  if (t.inactivityLimit > 0 &&
      QF::GetTimeMilliseconds() - t.lastActivity.load() > t.inactivityLimit)
    return 1;
  return 0;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  if (type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
  const TransferState& t = *static_cast<TransferState*>(self);
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && data[end] != '\n') ++end;
    const std::string line = TrimmedLine(data + start, end - start);
    if (!line.empty()) PrintFunc(0, "%s", LoggedHeaderLine(line, t.secret).c_str());
    start = end + 1;
  }
  return 0;
}

}  // namespace

bool UrlConnection::SetTransferOptions(const std::string& url) {
  CURL* handle = static_cast<CURL*>(m_handle);
  TransferState* t = m_transfer.get();
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, t);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, t);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, m_errorText);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, m_settings.m_doRedirect ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An https request never continues in the clear.
  const bool https = strncasecmp(url.c_str(), "https://", 8) == 0;
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");

  const CURLcode verifyPeer = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  if (verifyPeer != CURLE_OK) {
    AssertMessage(__FILE__, __LINE__, "verifyPeer == CURLE_OK", "Curl peer verification failed.");
    return false;
  }
  const CURLcode verifyHost = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (verifyHost != CURLE_OK) {
    AssertMessage(__FILE__, __LINE__, "verifyHost == CURLE_OK", "Curl host verification failed.");
    return false;
  }
  const std::string bundle = ConfigManager::GetStringVariable("webCaBundle");
  if (!bundle.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, bundle.c_str());

  if (m_settings.m_enableCompression) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(m_settings.m_connectTimeout));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, m_settings.m_userAgent.c_str());
  if (ConfigManager::GetBoolVariable("webDebugLog")) {
    // Verbose output goes to the debug function only, never to stderr.
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &OnDebug);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, t);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  }
  return true;
}

bool UrlConnection::AttachRequest(UrlRequest request, const UrlResponsePtr& response) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() == RUNNING) {
    PRINTFUNC_LOCATED(1, "Cannot run request, as connection still running");
    request.SetState(UrlRequest::ERROR);
    if (response) response->SetState(UrlRequest::ERROR);
    return false;
  }
  m_request = request;
  m_response = response;
  CURL* handle = static_cast<CURL*>(m_handle);
  const auto fail = [&] {
    PRINTFUNC_LOCATED(1, "failed to run request");
    m_state.store(ERROR);
    request.SetState(UrlRequest::ERROR);
    if (response) response->SetState(UrlRequest::ERROR);
    Detach();
    return false;
  };
  if (handle == nullptr || !response) return fail();
  // Nothing of an earlier request survives; open connections and caches do.
  curl_easy_reset(handle);
  m_errorText[0] = '\0';
  if (!request.ApplyToHandle(handle)) return fail();
  m_transfer->Reset(handle, request, response.get(), int64_t(m_settings.m_timeout) * 1000);
  if (!SetTransferOptions(request.GetUrl())) return fail();
  response->SetState(UrlRequest::RUNNING);
  m_state.store(RUNNING);
  return true;
}

void UrlConnection::RunRequest() {
  UrlResponsePtr response;
  UrlRequest request;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_response) return;
    response = m_response;
    request = m_request;
  }
  CURL* handle = static_cast<CURL*>(m_handle);
  CURLcode result = curl_easy_perform(handle);
  // The handle must not keep pointing into the request's record.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  TransferState& t = *m_transfer;
  // A cancel that came after the last callback still ends the request as cancelled: the
  // canceller was told it was.
  if (result == CURLE_OK && t.cancelled.load()) result = CURLE_ABORTED_BY_CALLBACK;

  bool finished = false;
  if (result != CURLE_OK) {
    const char* text = m_errorText[0] != '\0' ? m_errorText : curl_easy_strerror(result);
    PRINTFUNC_LOCATED(1, "Request ended with error : [%d] %s", int(result), text);
    m_lastError.store(MapError(result, GetLastError()));
  } else {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response->SetResponseCode(int(status));
    std::string name, value;
    for (const std::string& line : t.headerLines)
      if (SplitHeaderLine(line, name, value)) response->SetHeader(name, value);
    finished = status < 400;
    if (!finished) {
      PRINTFUNC_LOCATED(1, "Server returned error: [%ld]", status);
      for (const std::string& line : t.headerLines)
        if (!line.empty()) PrintFunc(0, "%s", LoggedHeaderLine(line, t.secret).c_str());
    }
  }
  if (finished && !t.bodyFilePath.empty()) {
    // An empty body still makes its (empty) file.
    if ((t.bodyFile || t.OpenBodyFile()) && !t.bodyFile->Commit()) {
      PRINTFUNC_LOCATED(1, "Cannot write the reply body to %s", t.bodyFilePath.c_str());
      finished = false;
    }
  }
  t.bodyFile.reset();  // an uncommitted download goes; the old file stays

  const UrlRequest::State outcome = finished ? UrlRequest::FINISHED : UrlRequest::ERROR;
  request.SetState(outcome);
  response->SetState(outcome);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.store(result == CURLE_OK ? IDLE : ERROR);
  Detach();
}

bool UrlConnection::CancelRequest() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_state.load() != RUNNING) return false;
  m_transfer->cancelled.store(true);
  m_request.SetState(UrlRequest::ERROR);
  m_state.store(ERROR);
  return true;
}

// REQUIRES: the mutex is held.
void UrlConnection::Detach() {
  m_request = m_none;
  m_response.reset();
  m_transfer->request = m_none;
  m_transfer->response = nullptr;
}

UrlResponsePtr UrlConnection::GetResponse() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_response;
}

uint64_t UrlConnection::GetReceivedDataSize() const {
  return m_transfer->received.load();
}

int UrlConnection::GetProgress() const {
  return m_transfer->percent.load();
}

bool UrlConnection::HasUrlRequestAttached(const UrlRequest& request) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_request == request;
}

}  // namespace WebUtils
