#include "online/urlrequest.h"

#include <curl/curl.h>
#include <json/reader.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "printfunc.h"

namespace WebUtils {

struct UrlRequest::Record {
  ~Record() { curl_slist_free_all(headers); }

  mutable std::mutex mutex;
  std::string url;
  Method method = NONE;
  curl_slist* headers = nullptr;
  std::vector<std::string> headerLines;
  std::atomic<int32_t> state{READY};
  Callback callback;
};

UrlRequest::UrlRequest() : m_record(std::make_shared<Record>()) {}

void UrlRequest::SetMethod(Method method) {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (m_record->state.load() == RUNNING) {
    PRINTFUNC_LOCATED(1, "Cannot modify method of a running request [%s]", m_record->url.c_str());
    return;
  }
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
  if (m_record->state.load() == RUNNING) {
    PRINTFUNC_LOCATED(1, "Cannot modify headers of a running request [%s]", m_record->url.c_str());
    return;
  }
  std::string line = name + ": " + value;
  curl_slist* extended = curl_slist_append(m_record->headers, line.c_str());
  if (extended == nullptr) return;  // out of memory: the list is unchanged
  m_record->headers = extended;
  m_record->headerLines.push_back(std::move(line));
}

void UrlRequest::SetCallback(Callback callback) {
  m_record->callback = std::move(callback);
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

UrlRequest::Method UrlRequest::GetMethod() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->method;
}

std::vector<std::string> UrlRequest::GetHeaders() const {
  std::lock_guard<std::mutex> lock(m_record->mutex);
  return m_record->headerLines;
}

bool UrlRequest::ApplyToHandle(void* curlHandle) const {
  CURL* handle = static_cast<CURL*>(curlHandle);
  std::lock_guard<std::mutex> lock(m_record->mutex);
  if (m_record->state.load() != READY) {
    PRINTFUNC_LOCATED(1, "Request is not initialized properly");
    return false;
  }
  curl_easy_setopt(handle, CURLOPT_URL, m_record->url.c_str());
  // The handle is reused from request to request: undo what an earlier one set.
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  switch (m_record->method) {
    case GET:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case POST:
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
      break;
    case DELETE:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    case NONE:
      // Nothing was asked for: a plain GET rather than the previous request's method.
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, m_record->headers);
  return true;
}

void UrlRequest::NotifyFinished(const UrlResponsePtr& response) const {
  if (m_record->callback) m_record->callback(response);
}

const char* UrlResponse::GetHeader(const std::string& name) const {
  const auto found = m_headers.find(name);
  return found == m_headers.end() ? nullptr : found->second.c_str();
}

void UrlResponse::GetData(const uint8_t*& data, size_t& size) const {
  data = m_body.empty() ? nullptr : m_body.data();
  size = m_body.size();
}

void UrlResponse::GetDataAsString(std::string& out) const {
  out.assign(reinterpret_cast<const char*>(m_body.data()), m_body.size());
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

  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  const char* begin = reinterpret_cast<const char*>(m_body.data());
  if (!reader->parse(begin, begin + m_body.size(), &value, nullptr)) return Json::Value();
  return value;
}

}  // namespace WebUtils
