/*
 * Runs one blocking libcurl transfer and turns its outcome into a reply value. PerformHttp keeps
 * an exchange record on its stack and gives its address to the read, write, header and progress
 * callbacks, which libcurl calls while curl_easy_perform runs. The write and progress callbacks
 * can't return a reason for stopping, so they set a flag and return a value that makes libcurl
 * fail. PerformHttp then reads the flags to choose the error text.
 */
#include "platform/cloud/httpexchange.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include <curl/curl.h>

#include "configsettings/configmanager.h"

namespace Cloud {

namespace {

struct HttpExchange {
  const HttpCall* call = nullptr;
  HttpReply* reply = nullptr;
  CURL* handle = nullptr;
  std::FILE* in = nullptr;
  uint64_t inLeft = 0;
  size_t bodyAt = 0;
  std::FILE* out = nullptr;
  uint64_t outBytes = 0;
  bool outTooLong = false;
  bool outFailed = false;
};

size_t HttpCloudRead(char* buffer, size_t size, size_t count, void* user) {
  auto* x = static_cast<HttpExchange*>(user);
  const size_t room = size * count;
  if (x->in) {
    // The minimum is taken in 64 bits before narrowing, so the chunk fits `room` however long the
    // range is. Once `inLeft` is 0 nothing is read, and the 0 returned tells libcurl that the
    // upload is over.
    const size_t want = size_t(std::min<uint64_t>(room, x->inLeft));
    const size_t got = want ? std::fread(buffer, 1, want, x->in) : 0;
    if (got < want) return CURL_READFUNC_ABORT;  // the file shrank under us
    x->inLeft -= got;
    return got;
  }
  const size_t n = std::min(room, x->call->body.size() - x->bodyAt);
  std::memcpy(buffer, x->call->body.data() + x->bodyAt, n);
  x->bodyAt += n;
  return n;
}

size_t HttpCloudWrite(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<HttpExchange*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(x->handle, CURLINFO_RESPONSE_CODE, &status);
  // Only a 2xx body goes to the file; an error reply's text stays in memory for the caller, under
  // the `maxBody` limit.
  if (!x->call->outFile.empty() && status >= 200 && status < 300) {
    // Checked before the write: with `maxFile` 100 and 90 bytes counted, a chunk of 20 stops the
    // transfer and adds nothing to the file.
    if (x->call->maxFile != 0 && x->outBytes + n > x->call->maxFile) {
      x->reply->tooLong = x->outTooLong = true;
      return 0;
    }
    x->outBytes += n;
    // Opening waits for the first accepted chunk, so an error reply doesn't truncate a file
    // already there.
    if (!x->out) x->out = std::fopen(x->call->outFile.c_str(), "wb");
    if (!x->out || std::fwrite(data, 1, n, x->out) != n) {
      x->outFailed = true;
      return 0;
    }
    return n;
  }
  if (x->reply->body.size() + n > x->call->maxBody) {
    x->reply->tooLong = true;
    return 0;
  }
  x->reply->body.append(data, n);
  return n;
}

// libcurl calls this once per header line, the status line and the closing blank line included.
// "ETag: abc" becomes the pair "etag", "abc"; repeated names stay separate entries.
size_t HttpCloudHeader(char* data, size_t size, size_t count, void* user) {
  auto* x = static_cast<HttpExchange*>(user);
  const std::string line(data, size * count);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.pop_back();
    std::string name = line.substr(0, colon);
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    x->reply->headers.emplace_back(name, value);
  } else if (line.rfind("HTTP/", 0) == 0) {
    x->reply->headers.clear();  // a new reply (after a 100 Continue)
  }
  return size * count;
}

// libcurl passes the download counts first, while `progress` takes sent before received. A nonzero
// return aborts the transfer.
int HttpCloudProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  auto* x = static_cast<HttpExchange*>(user);
  if (x->call->progress && !x->call->progress(uint64_t(sent), uint64_t(received))) {
    x->reply->stopped = true;
    return 1;
  }
  return 0;
}

void HttpCloudInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

HttpReply PerformHttp(const HttpCall& call) {
  HttpCloudInit();
  HttpReply reply;
  HttpExchange x;
  x.call = &call;
  x.reply = &reply;
  x.handle = curl_easy_init();
  if (!x.handle) {
    reply.transportError = "libcurl could not make a handle";
    return reply;
  }
  CURL* h = x.handle;
  curl_easy_setopt(h, CURLOPT_URL, call.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // several threads make calls.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl would otherwise merge "a/../b" into "b": another object than the one signed for.
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string bundle = ConfigManager::GetStringVariable("webCaBundle");
  if (!bundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, bundle.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  // A stalled peer: less than one byte a second for a minute ends the exchange.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, HttpCloudWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, HttpCloudHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, HttpCloudProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &x);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  const bool sends = call.method == "PUT" || call.method == "POST";
  if (sends) {
    if (!call.bodyFile.empty()) {
      x.in = std::fopen(call.bodyFile.c_str(), "rb");
      // Opening and seeking come before the transfer, so an unreadable file costs no connection;
      // this early return has to release the handle itself.
      if (!x.in || fseeko(x.in, off_t(call.bodyOffset), SEEK_SET) != 0) {
        if (x.in) std::fclose(x.in);
        curl_easy_cleanup(h);
        reply.transportError = "cannot read " + call.bodyFile;
        return reply;
      }
      x.inLeft = call.bodyLength;
    }
    // Upload mode makes libcurl send a PUT fed by HttpCloudRead; for POST the custom request below
    // changes just the verb.
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, HttpCloudRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &x);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE,
                     curl_off_t(call.bodyFile.empty() ? call.body.size() : call.bodyLength));
  }
  if (call.method == "HEAD") curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  if (call.method != "GET" && call.method != "PUT")
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : call.headers)
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  // A stop asked for by `progress` gets no error text here: the caller sees `stopped` and a status
  // of 0.
  if (code != CURLE_OK && !reply.stopped) {
    reply.transportError = error[0] ? error : curl_easy_strerror(code);
    if (reply.tooLong)
      reply.transportError = "the reply is longer than " +
                             std::to_string(x.outTooLong ? call.maxFile : uint64_t(call.maxBody)) +
                             " bytes";
    if (x.outFailed) reply.transportError = "cannot write " + call.outFile;
  }
  // The status line may have arrived before the failure: a 200 cut off halfway is reported as 0,
  // so a partial body isn't taken for a full reply.
  if (code != CURLE_OK) reply.status = 0;
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  if (x.in) std::fclose(x.in);
  // fclose flushes buffered data, so a full disk may show up only here; an earlier error text is
  // kept.
  if (x.out && std::fclose(x.out) != 0 && reply.transportError.empty()) {
    reply.transportError = "cannot write " + call.outFile;
    reply.status = 0;
  }
  return reply;
}

}  // namespace Cloud
