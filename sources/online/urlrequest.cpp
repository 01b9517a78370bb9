#include "online/urlrequest.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "printfunc.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfjson.h"

namespace WebUtils {

struct UrlRequest::Record {
  ~Record() { curl_slist_free_all(headers); }

  mutable std::mutex mutex;
  std::string url;
  std::string data;
  Method method = NONE;
  // What the handle is given: libcurl sends "Name;" as an empty header "Name:", while
  // "Name: " would be dropped.
  curl_slist* headers = nullptr;
  std::vector<std::string> headerLines;
  bool secret = false;
  std::string bodyFile;
  std::string uploadFile;
  uint64_t maxBodyBytes = kMaxBodyFromSetting;
  std::atomic<int32_t> state{READY};
  Callback callback;
  ProgressCallback progress;
  SizeCallback size;
  UploadProgressCallback uploadProgress;
};

UrlRequest::UrlRequest() : m_record(std::make_shared<Record>()) {}

// REQUIRES: the record's mutex is held.
bool UrlRequest::Refuse(const char* what) const {
  if (m_record->state.load() != RUNNING) return false;
  PRINTFUNC_LOCATED(1, "Cannot modify %s of a running request [%s]", what,
                    LoggedUrl(m_record->url, m_record->secret).c_str());
  return true;
}

void UrlRequest::SetMethod(Method method) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("method")) return;
  m_record->method = method;
}

void UrlRequest::SetUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (m_record->state.load() == RUNNING) {
    PRINTFUNC_LOCATED(1, "Cannot modify url of a running request");
    return;
  }
  m_record->state.store(READY);
  m_record->url = url;
}

void UrlRequest::AddHeader(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("headers")) return;
  std::string line = name + ": " + value;
  const std::string sent = value.empty() ? name + ";" : line;
  curl_slist* extended = curl_slist_append(m_record->headers, sent.c_str());
  if (extended == nullptr) return;  // out of memory: the list is unchanged
  m_record->headers = extended;
  m_record->headerLines.push_back(std::move(line));
}

void UrlRequest::ClearHeaders() {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("headers")) return;
  curl_slist_free_all(m_record->headers);
  m_record->headers = nullptr;
  m_record->headerLines.clear();
}

void UrlRequest::SetData(const std::string& data) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("data")) return;
  m_record->data = data;
}

void UrlRequest::AddQueryParameter(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("data")) return;
  if (!m_record->data.empty()) m_record->data += '&';
  m_record->data += key + "=" + value;
}

void UrlRequest::ClearData() {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("data")) return;
  m_record->data.clear();
}

void UrlRequest::SetSecret(bool secret) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("options")) return;
  m_record->secret = secret;
}

void UrlRequest::SetBodyFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("options")) return;
  m_record->bodyFile = path;
}

void UrlRequest::SetUploadFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("options")) return;
  m_record->uploadFile = path;
}

void UrlRequest::SetMaxBodyBytes(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (Refuse("options")) return;
  m_record->maxBodyBytes = bytes;
}

void UrlRequest::SetCallback(Callback callback) {
  m_record->callback = std::move(callback);
}
void UrlRequest::SetProgressCallback(ProgressCallback callback) {
  m_record->progress = std::move(callback);
}
void UrlRequest::SetSizeCallback(SizeCallback callback) {
  m_record->size = std::move(callback);
}
void UrlRequest::SetUploadProgressCallback(UploadProgressCallback callback) {
  m_record->uploadProgress = std::move(callback);
}

UrlRequest::State UrlRequest::GetState() const {
  return State(m_record->state.load());
}

void UrlRequest::SetState(State state) {
  m_record->state.store(state);
}

std::string UrlRequest::GetUrl() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->url;
}

std::string UrlRequest::GetLoggedUrl() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return LoggedUrl(m_record->url, m_record->secret);
}

UrlRequest::Method UrlRequest::GetMethod() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->method;
}

std::vector<std::string> UrlRequest::GetHeaders() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->headerLines;
}

std::string UrlRequest::GetData() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->data;
}

bool UrlRequest::IsSecret() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->secret;
}

std::string UrlRequest::GetBodyFile() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->bodyFile;
}

std::string UrlRequest::GetUploadFile() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->uploadFile;
}

uint64_t UrlRequest::GetMaxBodyBytes() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->maxBodyBytes;
}

bool UrlRequest::ApplyToHandle(void* curlHandle) const {
  CURL* handle = static_cast<CURL*>(curlHandle);
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (m_record->state.load() != READY) {
    PRINTFUNC_LOCATED(1, "Request is not initialized properly");
    return false;
  }
  if (m_record->method == GET && !m_record->data.empty()) {
    const std::string address = m_record->url + "?" + m_record->data;
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());  // libcurl keeps a copy
  } else {
    curl_easy_setopt(handle, CURLOPT_URL, m_record->url.c_str());
  }
  // The handle is reused from request to request: undo what an earlier one set.
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  switch (m_record->method) {
    case GET:
    case NONE:  // nothing asked for: a plain GET rather than an earlier request's method
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case POST:
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_record->data.size()));
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, m_record->data.c_str());
      break;
    case DELETE:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case PUT:
      // The connection gives the body's reader and size.
      curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
      break;
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_record->headers);
  // Running from here on, under the same lock: no change can slip in between.
  m_record->state.store(RUNNING);
  return true;
}

void UrlRequest::NotifyFinished(const UrlResponsePtr& response) const {
  if (m_record->callback) m_record->callback(response);
}

void UrlRequest::NotifyProgress(int percent) const {
  if (m_record->progress) m_record->progress(percent);
}

bool UrlRequest::NotifySize(double bytes) const {
  if (!m_record->size) return false;
  m_record->size(bytes);
  return true;
}

void UrlRequest::NotifyUploadProgress(uint64_t total, uint64_t sent) const {
  if (m_record->uploadProgress) m_record->uploadProgress(total, sent);
}

const char* UrlResponse::GetHeader(const std::string& name) const {
  const auto found = m_headers.find(name);
  return found == m_headers.end() ? nullptr : found->second.c_str();
}

void UrlResponse::GetData(const uint8_t*& data, size_t& size) const {
  const bool held = m_body.Valid() && m_body.GetMemoryFile() != nullptr;
  size = held ? size_t(m_body.GetSize()) : 0;
  data = size > 0 ? m_body.GetPointerConst() : nullptr;
}

void UrlResponse::GetDataAsString(std::string& out) const {
  const uint8_t* data = nullptr;
  size_t size = 0;
  GetData(data, size);
  out.assign(reinterpret_cast<const char*>(data), size);
}

Json::Value UrlResponse::ParseJson() const {
  const char* type = GetHeader("Content-type");
  if (type == nullptr) type = GetHeader("Content-Type");
  if (type == nullptr) type = GetHeader("content-type");
  if (type == nullptr) return Json::Value();
  const auto startsWith = [type](const char* prefix) {
    return std::strncmp(type, prefix, std::strlen(prefix)) == 0;
  };
  if (!startsWith("application/json") && !startsWith("application/vnd.api+json"))
    return Json::Value();

  const uint8_t* data = nullptr;
  size_t size = 0;
  GetData(data, size);
  Json::Value value;
  const char* begin = reinterpret_cast<const char*>(data);
  QF::ParseJson(begin, begin + size, value);  // null when it does not parse
  return value;
}

bool UrlEncode(const std::string& input, std::string& output) {
  static const char kHex[] = "0123456789ABCDEF";
  output.clear();
  output.reserve(input.size() * 3);
  for (const char c : input) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= 'A' && byte <= 'Z') || std::strchr("$-_.+!*'(),", byte) != nullptr;
    // strchr finds the terminator too: the zero byte is never kept.
    if (kept && byte != 0) {
      output += c;
    } else {
      output += '%';
      output += kHex[byte >> 4];
      output += kHex[byte & 0xF];
    }
  }
  return true;
}

std::string LoggedUrl(const std::string& url, bool secret) {
  const size_t scheme = url.find("://");
  const size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
  size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);  // user information
  const std::string prefix =
      (scheme == std::string::npos ? std::string() : url.substr(0, authorityStart)) + authority;
  if (secret) return prefix + "/\u2026";
  const size_t pathEnd = url.find_first_of("?#", authorityEnd);
  return prefix + url.substr(authorityEnd,
                             (pathEnd == std::string::npos ? url.size() : pathEnd) - authorityEnd);
}

}  // namespace WebUtils
