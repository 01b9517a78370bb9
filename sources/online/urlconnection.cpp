#include "online/urlconnection.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
// Body buffers up to kLargeBody come from the shared pool in two sizes, so that one reply
// after another reuses the same warm memory. A longer body grows in pages of its own (the
// memory file's own growth: no copy, nothing touched ahead of the bytes) that go back to
// the system with the response: a single large reply must not leave its size idle in the
// pool.
constexpr uint64_t kSmallBody = 64ull << 10;
constexpr uint64_t kLargeBody = 1ull << 20;
// Downloads into files, when the settings name no limits.
constexpr int kDefaultDownloadSeconds = 1800;
constexpr uint64_t kDefaultMaxDownloadMegabytes = 4096;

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

// "scheme://host:port" of a URL, in lower case, with the scheme's port when none is given;
// "" when it does not parse.
std::string UrlOrigin(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return "";
  std::string origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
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
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return UrlConnection::VERIFICATION_FAILED;
    default:
      return previous;
  }
}

uint64_t BodyCapacity(curl_off_t announced) {
  if (announced < 0 || uint64_t(announced) < kSmallBody) return kSmallBody;
  return kLargeBody;
}

// Statuses whose Location is followed (libcurl's own set).
bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The status of a reply from its status line ("HTTP/1.1 302 Found"); 0 when unreadable.
long StatusOf(const std::string& line) {
  const size_t space = line.find(' ');
  return space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
}

// The request's header lines as libcurl is given them (a line "Name: " with an empty value
// goes as "Name;", which libcurl sends as an empty header), leaving credentials out when
// `withCredentials` is false.
curl_slist* HeaderList(const std::vector<std::string>& lines, bool withCredentials) {
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    const size_t colon = line.find(':');
    const std::string name = line.substr(0, colon);
    if (!withCredentials && IsSensitiveHeader(name)) continue;
    const bool empty = colon != std::string::npos && line.size() <= colon + 2;
    curl_slist* extended = curl_slist_append(list, empty ? (name + ";").c_str() : line.c_str());
    if (extended == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = extended;
  }
  return list;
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
  // Redirects are followed by RunRequest, one transfer per hop; the body of a reply that
  // will be followed is dropped.
  bool followRedirects = false;
  bool redirectReply = false;
  // Downloads into a file: the time they must end by (0: none) and the most bytes.
  int64_t downloadDeadline = 0;
  int downloadSeconds = 0;
  uint64_t downloadBound = UINT64_MAX;
  // A PUT's body file, read at `uploadOffset` by the transfer; -1 when none is open.
  int uploadFd = -1;
  uint64_t uploadSize = 0;
  uint64_t uploadOffset = 0;

  ~TransferState() { CloseUpload(); }
  void CloseUpload() {
    if (uploadFd >= 0) ::close(uploadFd);
    uploadFd = -1;
    uploadSize = 0;
    uploadOffset = 0;
  }
  // Opens the body of a PUT; false (logged) when it is not a regular file that opens.
  bool OpenUpload(const std::string& path) {
    CloseUpload();
    if (path.empty()) return true;
    uploadFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (uploadFd < 0 || ::fstat(uploadFd, &status) != 0 || !S_ISREG(status.st_mode)) {
      PRINTFUNC_LOCATED(1, "Cannot read the upload body from %s", path.c_str());
      CloseUpload();
      return false;
    }
    uploadSize = uint64_t(status.st_size);
    return true;
  }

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
    redirectReply = false;
    deadlineLogged.store(false);
    downloadDeadline = 0;
    downloadBound = UINT64_MAX;
    if (!bodyFilePath.empty()) {
      downloadSeconds = ConfigManager::GetIntVariable("webDownloadSeconds");
      if (downloadSeconds <= 0) downloadSeconds = kDefaultDownloadSeconds;
      downloadDeadline = QF::GetTimeMilliseconds() + int64_t(downloadSeconds) * 1000;
      const int megabytes = ConfigManager::GetIntVariable("webMaxDownloadMegabytes");
      downloadBound =
          (megabytes > 0 ? uint64_t(megabytes) : kDefaultMaxDownloadMegabytes) * (1ull << 20);
    }
  }
  // Before the next hop of a redirect: the new reply starts from nothing.
  void NextHop() {
    uploadOffset = 0;  // a followed PUT sends its body again
    redirectReply = false;
    bodyStarted = false;
    received.store(0);
    percent.store(0);
    lastActivity.store(QF::GetTimeMilliseconds());
  }
  // A download past its deadline; logged once by whoever sees it first.
  bool PastDeadline() {
    if (downloadDeadline == 0 || QF::GetTimeMilliseconds() <= downloadDeadline) return false;
    if (!deadlineLogged.exchange(true))
      PRINTFUNC_LOCATED(1, "Download not finished within %d s", downloadSeconds);
    return true;
  }
  std::atomic<bool> deadlineLogged{false};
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
    curl_off_t announced = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (!bodyFilePath.empty()) {
      // A plain body cannot pass its announced length; a decoded one is held to the setting.
      if (announced >= 0 && !HasContentEncoding()) downloadBound = uint64_t(announced);
      return OpenBodyFile();
    }
    // A plain body announced longer than the limit will pass it: stop before holding any.
    if (announced > 0 && uint64_t(announced) > maxBodyBytes && !HasContentEncoding()) {
      PRINTFUNC_LOCATED(1, "Reply body exceeds %llu bytes", (unsigned long long)maxBodyBytes);
      return false;
    }
    const uint64_t capacity =
        std::min<uint64_t>(BodyCapacity(announced), std::max(kSmallBody, maxBodyBytes + 1));
    const BufferPool& pool = BufferPool::Shared();
    try {
      // Past kLargeBody the file leaves the pool for pages of its own (a null buffer).
      auto grow = [pool](uint64_t minimum, uint64_t& granted) -> BufferPool::Buffer {
        if (minimum > kLargeBody) return nullptr;
        granted = minimum;
        return pool.Acquire(minimum);
      };
      auto* file = new QF::MemoryFileAppenable(pool.Acquire(capacity), capacity, grow);
      response->SetBody(QF::FileHandle::FileHandle_FromFile(file, ""));
      // A long announced body gets its whole room at once, so that it never grows by steps.
      if (announced > 0 && uint64_t(announced) >= capacity && !HasContentEncoding() &&
          !file->Reserve(uint64_t(announced) + 1))
        throw std::bad_alloc();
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
      m_maxConnections(static_cast<unsigned>(maxConnections)),  // its 32 bits, as given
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
  if (line.compare(0, 4, "HTTP") == 0) {
    t.headerLines.clear();
    t.redirectReply = false;
  }
  if (line.empty() && t.followRedirects && !t.headerLines.empty() &&
      IsRedirectStatus(StatusOf(t.headerLines.front())))
    t.redirectReply = std::any_of(t.headerLines.begin(), t.headerLines.end(), [](const auto& l) {
      return strncasecmp(l.c_str(), "Location:", 9) == 0;
    });
  t.headerLines.push_back(std::move(line));
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* self) {
  TransferState& t = *static_cast<TransferState*>(self);
  t.lastActivity.store(QF::GetTimeMilliseconds());
  const size_t bytes = size * count;
  if (t.cancelled.load()) return 0;
  if (t.redirectReply) return bytes;  // the next hop's reply is the one that counts
  if (!t.bodyStarted && !t.StartBody()) return 0;
  if (t.bodyFile) {
    if (t.PastDeadline()) return 0;
    if (t.received.load() + bytes > t.downloadBound) {
      PRINTFUNC_LOCATED(1, "Download exceeds %llu bytes", (unsigned long long)t.downloadBound);
      return 0;
    }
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

size_t OnUploadRead(char* buffer, size_t size, size_t count, void* self) {
  TransferState& t = *static_cast<TransferState*>(self);
  t.lastActivity.store(QF::GetTimeMilliseconds());
  if (t.cancelled.load()) return CURL_READFUNC_ABORT;
  if (t.uploadFd < 0 || t.uploadOffset >= t.uploadSize) return 0;
  const size_t wanted = size_t(std::min<uint64_t>(size * count, t.uploadSize - t.uploadOffset));
  ssize_t got;
  do {
    got = ::pread(t.uploadFd, buffer, wanted, off_t(t.uploadOffset));
  } while (got < 0 && errno == EINTR);
  // A file that shrank or fails to read must not pass for a shorter complete body.
  if (got <= 0) {
    PRINTFUNC_LOCATED(1, "Upload body ended after %llu of %llu bytes",
                      (unsigned long long)t.uploadOffset, (unsigned long long)t.uploadSize);
    return CURL_READFUNC_ABORT;
  }
  t.uploadOffset += uint64_t(got);
  return size_t(got);
}

int OnProgress(void* self, curl_off_t expected, curl_off_t received, curl_off_t uploadTotal,
               curl_off_t uploaded) {
  TransferState& t = *static_cast<TransferState*>(self);
  if (t.cancelled.load()) return 1;
  if (t.uploadFd >= 0 && !t.redirectReply)
    t.request.NotifyUploadProgress(uint64_t(std::max<curl_off_t>(uploadTotal, 0)),
                                   uint64_t(std::max<curl_off_t>(uploaded, 0)));
  const int percent =
      expected > 0 ? int(std::lround(double(received) * 100.0 / double(expected))) : 0;
  // The counts of a reply that will be followed are not the request's.
  if (!t.redirectReply) {
    t.percent.store(percent);
    t.request.NotifyProgress(percent);
    // A size probe: the size is what the caller wanted, the body is not.
    if (expected > 0 && t.request.NotifySize(double(expected))) return 1;
  }
  if (t.PastDeadline()) return 1;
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

bool UrlConnection::SetTransferOptions() {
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
  // Redirects are followed hop by hop in RunRequest: libcurl would send our own credential
  // headers on to any host.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  t->followRedirects = m_settings.m_doRedirect;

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
  if (!SetTransferOptions()) return fail();
  if (request.GetMethod() == UrlRequest::PUT) {
    if (!m_transfer->OpenUpload(request.GetUploadFile())) return fail();
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &OnUploadRead);
    curl_easy_setopt(handle, CURLOPT_READDATA, m_transfer.get());
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(m_transfer->uploadSize));
  }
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
  TransferState& t = *m_transfer;
  CURLcode result = CURLcode(PerformFollowingRedirects(request));
  // The handle must not keep pointing into the request's record.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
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

int UrlConnection::PerformFollowingRedirects(const UrlRequest& request) {
  CURL* handle = static_cast<CURL*>(m_handle);
  TransferState& t = *m_transfer;
  const std::string firstUrl = request.GetUrl();
  const std::string origin = UrlOrigin(firstUrl);
  // An https request never continues in the clear.
  const bool https = strncasecmp(firstUrl.c_str(), "https://", 8) == 0;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> hopHeaders(nullptr,
                                                                         &curl_slist_free_all);
  for (long hops = 0;; ++hops) {
    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK || !t.followRedirects || t.cancelled.load()) return result;
    long status = 0;
    char* location = nullptr;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (!IsRedirectStatus(status) || location == nullptr) return CURLE_OK;
    if (hops == kMaxRedirects) {
      std::snprintf(m_errorText, sizeof m_errorText, "Maximum (%ld) redirects followed",
                    kMaxRedirects);
      return CURLE_TOO_MANY_REDIRECTS;
    }
    const std::string next = location;  // libcurl's copy goes with the next transfer
    if (curl_easy_setopt(handle, CURLOPT_URL, next.c_str()) != CURLE_OK) return CURLE_OUT_OF_MEMORY;
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, https ? "https" : "http,https");
    // As libcurl does: 303 asks for a GET, and so do 301 and 302 after a POST.
    const UrlRequest::Method method = request.GetMethod();
    if (status == 303 || ((status == 301 || status == 302) && method == UrlRequest::POST)) {
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    // Credentials go to the origin they were given for, never on to another host, port or
    // scheme.
    const bool sameOrigin = !origin.empty() && UrlOrigin(next) == origin;
    hopHeaders.reset(HeaderList(request.GetHeaders(), sameOrigin));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, hopHeaders.get());
    t.NextHop();
  }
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
  m_transfer->CloseUpload();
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
