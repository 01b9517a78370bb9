/*
 * Implements the machine, command and storage clients and the transfer manager over HTTP. A client
 * turns a call into an HttpCall, SignedService signs and sends it with repeats, and OutcomeOf
 * reduces the reply to success or a named error; the client then reads its result from the XML or
 * JSON body. HttpTransfers runs uploads and downloads as pool jobs on an HttpStorage and talks to
 * the caller through the callbacks and the handle, whose cancel flag is polled while data moves.
 * SettingsBackend picks these classes only where an endpoint and credentials are set, and the
 * unavailable ones otherwise.
 */
#include "platform/cloud/httpcloud.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <curl/curl.h>
#include <json/value.h>
#include <json/writer.h>
#include <pugixml.hpp>

#include "configsettings/configmanager.h"
#include "platform/cloud/httpexchange.h"
#include "platform/cloud/sigv4.h"
#include "printfunc.h"
#include "qfframework/qfjson.h"

namespace Cloud {

Endpoint Endpoint::Parse(const std::string& address) {
  Endpoint endpoint;
  const size_t colon = address.find("://");
  if (colon == std::string::npos) return endpoint;
  endpoint.scheme = address.substr(0, colon);
  std::string rest = address.substr(colon + 3);
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  // A host and an optional port, nothing else: a path, user or query would change what is
  // signed and where the keys go.
  const bool plain = !rest.empty() && rest.find_first_of("/?#@ \t\r\n") == std::string::npos;
  endpoint.authority = rest;
  endpoint.valid = plain && (endpoint.scheme == "http" || endpoint.scheme == "https");
  return endpoint;
}

namespace {

constexpr int kHttpCloudAttempts = 3;
constexpr int kDefaultMaxDownloadMiB = 65536;

// The setting "cloudMaxDownloadMiB"; unset or not positive, 64 GiB.
uint64_t MaxDownloadBytes() {
  const int mib = ConfigManager::GetIntVariable("cloudMaxDownloadMiB");
  // Widened to 64 bits before the shift: 65536 MiB is 68719476736 bytes, more than an int holds.
  return uint64_t(mib > 0 ? mib : kDefaultMaxDownloadMiB) << 20;
}

// Says whether Send should repeat the request. A cancelled or oversized transfer would only end
// the same way again, so those are ruled out before the status is looked at. Status 0 is repeated
// along with the server errors listed; other statuses, such as 403 or 404, are final.
bool Transient(const HttpReply& reply) {
  if (reply.stopped || reply.tooLong) return false;
  return reply.status == 0 || reply.status == 500 || reply.status == 502 || reply.status == 503 ||
         reply.status == 504;
}

// ---- Signed requests to one service --------------------------------------------------------

// The error a reply names: S3's <Error><Code>, EC2's <Response><Errors><Error><Code>, or the
// JSON services' "__type" and "message".
Outcome OutcomeOf(const HttpReply& reply) {
  // Cancellation comes first, so that it is reported as such even when the broken-off request also
  // left a transport error.
  if (reply.stopped) return Outcome::Failure("RequestCancelled", "the transfer was cancelled");
  if (!reply.transportError.empty()) return Outcome::Failure("NetworkError", reply.transportError);
  if (reply.status >= 200 && reply.status < 300) return {};
  std::string name, message;
  pugi::xml_document document;
  // The body's form decides, not its content type: JSON text and an empty body do not load as XML
  // and go to the other branch.
  if (document.load_buffer(reply.body.data(), reply.body.size())) {
    const pugi::xpath_node code = document.select_node("//*[local-name()='Code']");
    const pugi::xpath_node text = document.select_node("//*[local-name()='Message']");
    if (code) name = code.node().text().get();
    if (text) message = text.node().text().get();
  } else {
    Json::Value json;
    if (QF::ParseJson(reply.body, json) && json.isObject()) {
      name = json.get("__type", "").asString();
      // Keeps what follows the last '#': in "a.b#Denied" the sign is at 3, so the name starts at 4
      // and is "Denied". Without one the text is kept whole.
      name = name.substr(name.rfind('#') == std::string::npos ? 0 : name.rfind('#') + 1);
      message = json.isMember("message") ? json["message"].asString()
                                         : json.get("Message", "").asString();
    }
  }
  for (const auto& [header, value] : reply.headers)
    if (name.empty() && header == "x-amzn-errortype") name = value.substr(0, value.find(':'));
  // A failure leaves here with a name and a message even when the body is empty: a bare 404
  // becomes "HttpStatus404".
  if (name.empty()) name = "HttpStatus" + std::to_string(reply.status);
  if (message.empty()) message = "the service answered with status " + std::to_string(reply.status);
  return Outcome::Failure(name, message);
}

class SignedService {
 public:
  SignedService(Endpoint endpoint, Credentials credentials, std::string region, std::string service)
      : m_endpoint(std::move(endpoint)),
        m_credentials(std::move(credentials)),
        m_region(std::move(region)),
        m_service(std::move(service)) {}

  // Sends the call to `authority` (the endpoint's unless given) with `path` (encoded) and
  // `query`, signed; repeats transient failures.
  HttpReply Send(HttpCall call, const std::string& path, const HeaderList& query,
                 const std::string& authority = "") const {
    const std::string host = authority.empty() ? m_endpoint.authority : authority;
    const std::string queryText = QueryString(query);
    call.url = m_endpoint.scheme + "://" + host + path + (queryText.empty() ? "" : "?" + queryText);
    // The hash goes into the signature, so it must cover exactly the bytes sent: for a file,
    // bodyLength bytes from bodyOffset. It is worked out once, as the body is the same in each
    // attempt.
    std::string payload = call.bodyFile.empty()
                              ? Sha256Hex(call.body)
                              : Sha256HexOfFile(call.bodyFile, call.bodyOffset, call.bodyLength);
    // A SHA-256 in hex is never empty, so an empty string stands for a file that could not be
    // read. Returning here sends nothing, and OutcomeOf reports a NetworkError.
    if (payload.empty()) {
      HttpReply reply;
      reply.transportError = "cannot read " + call.bodyFile;
      return reply;
    }
    // These must be in call.headers before SignV4 sees them, or they would be sent unsigned.
    call.headers.emplace_back("host", host);
    if (m_service == "s3") call.headers.emplace_back("x-amz-content-sha256", payload);
    HttpReply reply;
    for (int attempt = 1; attempt <= kHttpCloudAttempts; ++attempt) {
      // Each attempt starts from the unsigned call and signs with the current time; signing the
      // same copy twice would pile up two sets of signature headers.
      HttpCall signedCall = call;
      const HeaderList added = SignV4({call.method, path, query, call.headers, payload},
                                      m_credentials, m_region, m_service, std::time(nullptr));
      signedCall.headers.insert(signedCall.headers.end(), added.begin(), added.end());
      // libcurl names the host itself; the signed one must be the one sent.
      reply = PerformHttp(signedCall);
      if (!Transient(reply) || attempt == kHttpCloudAttempts) break;
      // Waits 200 ms after the first attempt and 400 ms after the second, on the calling thread;
      // the third reply is returned whatever it says.
      std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
    return reply;
  }

  const Endpoint& GetEndpoint() const { return m_endpoint; }

 private:
  const Endpoint m_endpoint;
  const Credentials m_credentials;
  const std::string m_region;
  const std::string m_service;
};

// ---- Storage -------------------------------------------------------------------------------

// A bucket name as DNS allows it: it becomes part of a host name or a path.
bool ValidBucket(const std::string& bucket) {
  // The set leaves out '/', '@', ':' and '%', so the bucket can be put into a host name or path
  // without encoding. "My_data" fails on the M and the underscore.
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  return std::all_of(bucket.begin(), bucket.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

Outcome BadBucket(const std::string& bucket) {
  return Outcome::Failure("InvalidBucketName", "\"" + bucket + "\" is not a bucket name");
}

// An absent element gives an empty string, not an error: pugixml's null nodes can be read. Callers
// that need the value test for empty.
std::string XmlText(const pugi::xml_node& node, const char* name) {
  return node.child(name).text().get();
}

class HttpStorage : public StorageClient {
 public:
  HttpStorage(Endpoint endpoint, Credentials credentials, std::string region, bool pathStyle)
      : m_service(std::move(endpoint), std::move(credentials), std::move(region), "s3"),
        m_pathStyle(pathStyle) {}

  Outcome DeleteObject(const std::string& bucket, const std::string& key) override {
    if (!ValidBucket(bucket)) return BadBucket(bucket);
    return OutcomeOf(Send(Call("DELETE"), bucket, key, {}));
  }

  ResultOutcome<ObjectListing> ListObjects(const std::string& bucket, const std::string& prefix,
                                           const std::string& marker) override {
    if (!ValidBucket(bucket)) return BadBucket(bucket);
    HeaderList query = {{"prefix", prefix}};
    if (!marker.empty()) query.emplace_back("marker", marker);
    const HttpReply reply = Send(Call("GET"), bucket, "", query);
    ResultOutcome<ObjectListing> outcome(OutcomeOf(reply));
    if (!outcome.success) return outcome;
    pugi::xml_document document;
    const pugi::xml_node root = document.load_buffer(reply.body.data(), reply.body.size())
                                    ? document.child("ListBucketResult")
                                    : pugi::xml_node();
    // Catches a successful reply with some other body, which would otherwise look like an empty
    // bucket.
    if (!root)
      return Outcome::Failure("MalformedReply", "the storage listing is not a ListBucketResult");
    for (const pugi::xml_node item : root.children("Contents"))
      outcome.result.objects.push_back(
          {XmlText(item, "Key"), std::strtoull(XmlText(item, "Size").c_str(), nullptr, 10)});
    outcome.result.isTruncated = std::string(XmlText(root, "IsTruncated")) == "true";
    outcome.result.nextMarker = XmlText(root, "NextMarker");
    return outcome;
  }

  // The object to a local file (written whole or not at all is the caller's business).
  Outcome GetObject(const std::string& bucket, const std::string& key, const std::string& file,
                    std::function<bool(uint64_t, uint64_t)> progress, uint64_t* total) {
    if (!ValidBucket(bucket)) return BadBucket(bucket);
    HttpCall call = Call("GET");
    call.outFile = file;
    const uint64_t bound = MaxDownloadBytes();
    call.maxFile = bound;
    call.progress = std::move(progress);
    const HttpReply reply = Send(std::move(call), bucket, key, {});
    // Tested before OutcomeOf, which does not look at tooLong and so could not name the cause.
    if (reply.tooLong)
      return Outcome::Failure("ObjectTooLarge", "the object is larger than the " +
                                                    std::to_string(bound >> 20) +
                                                    " MiB a download may take");
    for (const auto& [name, value] : reply.headers)
      if (name == "content-length" && total) *total = std::strtoull(value.c_str(), nullptr, 10);
    return OutcomeOf(reply);
  }

  Outcome PutObject(const std::string& bucket, const std::string& key, const std::string& file,
                    uint64_t size, const std::string& contentType,
                    const std::map<std::string, std::string>& metadata,
                    std::function<bool(uint64_t, uint64_t)> progress) {
    if (!ValidBucket(bucket)) return BadBucket(bucket);
    HttpCall call = Call("PUT");
    call.bodyFile = file;
    call.bodyLength = size;
    call.progress = std::move(progress);
    AddObjectHeaders(call, contentType, metadata);
    return OutcomeOf(Send(std::move(call), bucket, key, {}));
  }

  // Starts a multipart upload and gives the ID that the part, complete and abort calls must
  // repeat. Content type and metadata can be passed only here, as those later calls take neither.
  ResultOutcome<std::string> CreateMultipartUpload(
      const std::string& bucket, const std::string& key, const std::string& contentType,
      const std::map<std::string, std::string>& metadata) {
    if (!ValidBucket(bucket)) return BadBucket(bucket);
    HttpCall call = Call("POST");
    AddObjectHeaders(call, contentType, metadata);
    const HttpReply reply = Send(std::move(call), bucket, key, {{"uploads", ""}});
    ResultOutcome<std::string> outcome(OutcomeOf(reply));
    if (!outcome.success) return outcome;
    pugi::xml_document document;
    if (document.load_buffer(reply.body.data(), reply.body.size()))
      outcome.result = XmlText(document.child("InitiateMultipartUploadResult"), "UploadId");
    if (outcome.result.empty())
      return Outcome::Failure("MalformedReply", "the service gave no upload ID");
    return outcome;
  }

  // One part; its ETag on success.
  ResultOutcome<std::string> UploadPart(const std::string& bucket, const std::string& key,
                                        const std::string& uploadID, int part,
                                        const std::string& file, uint64_t offset, uint64_t length,
                                        std::function<bool(uint64_t, uint64_t)> progress) {
    HttpCall call = Call("PUT");
    call.bodyFile = file;
    call.bodyOffset = offset;
    call.bodyLength = length;
    call.progress = std::move(progress);
    const HttpReply reply = Send(std::move(call), bucket, key,
                                 {{"partNumber", std::to_string(part)}, {"uploadId", uploadID}});
    ResultOutcome<std::string> outcome(OutcomeOf(reply));
    for (const auto& [name, value] : reply.headers)
      if (name == "etag") outcome.result = value;
    if (outcome.success && outcome.result.empty())
      return Outcome::Failure("MalformedReply", "the service gave no ETag");
    return outcome;
  }

  Outcome CompleteMultipartUpload(const std::string& bucket, const std::string& key,
                                  const std::string& uploadID,
                                  const std::vector<std::string>& etags) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("CompleteMultipartUpload");
    // Part numbers count from 1 and come from the position: etags[0] is part 1, etags[2] is part
    // 3. The list must therefore be in upload order without gaps.
    for (size_t i = 0; i < etags.size(); ++i) {
      pugi::xml_node part = root.append_child("Part");
      part.append_child("PartNumber").text().set(int(i + 1));
      part.append_child("ETag").text().set(etags[i].c_str());
    }
    std::ostringstream xml;
    document.save(xml, "", pugi::format_raw);
    HttpCall call = Call("POST");
    call.body = xml.str();
    call.headers.emplace_back("content-type", "application/xml");
    const HttpReply reply = Send(std::move(call), bucket, key, {{"uploadId", uploadID}});
    // The service may report a failure inside a 200 reply.
    if (reply.status == 200 && reply.body.find("<Error>") != std::string::npos) {
      // OutcomeOf takes a 200 for success without reading the body. The changed status makes it
      // read Code and Message from there.
      HttpReply failed = reply;
      failed.status = 500;
      return OutcomeOf(failed);
    }
    return OutcomeOf(reply);
  }

  // Differs from DeleteObject's request by the uploadId parameter alone; without it the same
  // request would delete the stored object.
  Outcome AbortMultipartUpload(const std::string& bucket, const std::string& key,
                               const std::string& uploadID) {
    return OutcomeOf(Send(Call("DELETE"), bucket, key, {{"uploadId", uploadID}}));
  }

 private:
  static HttpCall Call(const char* method) {
    HttpCall call;
    call.method = method;
    return call;
  }
  // Called before Send so that the headers are signed too. A metadata entry "owner" is sent as
  // "x-amz-meta-owner".
  static void AddObjectHeaders(HttpCall& call, const std::string& contentType,
                               const std::map<std::string, std::string>& metadata) {
    if (!contentType.empty()) call.headers.emplace_back("content-type", contentType);
    for (const auto& [name, value] : metadata)
      call.headers.emplace_back("x-amz-meta-" + name, value);
  }
  HttpReply Send(HttpCall call, const std::string& bucket, const std::string& key,
                 const HeaderList& query) const {
    // For endpoint "host", bucket "data" and key "a", path style asks host for "/data/a", and the
    // other style asks data.host for "/a". An empty key addresses the bucket: "/data", or "/" on
    // data.host. The bucket's host is passed to SignedService so that the same name is signed and
    // used in the URL.
    const std::string keyPath = key.empty() ? "" : "/" + UriEncode(key, true);
    if (m_pathStyle) return m_service.Send(std::move(call), "/" + bucket + keyPath, query);
    return m_service.Send(std::move(call), keyPath.empty() ? "/" : keyPath, query,
                          bucket + "." + m_service.GetEndpoint().authority);
  }

  SignedService m_service;
  const bool m_pathStyle;
};

// ---- Transfers -----------------------------------------------------------------------------

class HttpTransfers : public TransferManager, public std::enable_shared_from_this<HttpTransfers> {
 public:
  HttpTransfers(std::shared_ptr<StorageClient> client, ThreadPool& pool,
                TransferCallbacks callbacks)
      : m_client(std::move(client)), m_pool(pool), m_callbacks(std::move(callbacks)) {}

  TransferHandlePtr UploadFile(const std::string& localFile, const std::string& bucket,
                               const std::string& key, const std::string& contentType,
                               const std::map<std::string, std::string>& metadata) override {
    std::error_code error;
    // Measured here only to set the handle's multipart flag. Upload measures again on the pool,
    // where an unreadable file is reported through the error callback rather than to this caller.
    const uint64_t size = std::filesystem::file_size(localFile, error);
    auto handle = std::make_shared<TransferHandle>(TransferDirection::UPLOAD, bucket, key,
                                                   localFile, !error && size > kMultipartThreshold);
    Post(handle,
         [this, handle, contentType, metadata] { return Upload(handle, contentType, metadata); });
    return handle;
  }

  TransferHandlePtr DownloadFile(const std::string& bucket, const std::string& key,
                                 const std::string& localFile) override {
    auto handle =
        std::make_shared<TransferHandle>(TransferDirection::DOWNLOAD, bucket, key, localFile);
    Post(handle, [this, handle] { return Download(handle); });
    return handle;
  }

  TransferHandlePtr RetryUpload(const std::string& localFile,
                                const TransferHandlePtr& failed) override {
    // The handle does not keep the content type or metadata of the first attempt, so the new one
    // goes out with a general type and no metadata.
    return UploadFile(localFile, failed->GetBucketName(), failed->GetKey(),
                      "application/octet-stream", {});
  }
  TransferHandlePtr RetryDownload(const TransferHandlePtr& failed) override {
    return DownloadFile(failed->GetBucketName(), failed->GetKey(), failed->GetTargetFilePath());
  }

  void AbortMultipartUpload(const TransferHandlePtr& handle) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_aborted.push_back(handle.get());
    }
    // Cancelling comes after the entry is stored: the pool thread may see the flag at once and ask
    // WasAborted, and would report CANCELED if the entry were not there yet.
    handle->Cancel();
  }

 private:
  // Runs the transfer on the pool; reports IN_PROGRESS, then its end, and an error first
  // when it failed.
  void Post(const TransferHandlePtr& handle, std::function<Outcome()> work) {
    // The queue holds a weak pointer, so waiting jobs do not keep a released manager alive; such a
    // job ends without a report and the handle stays NOT_STARTED. Once running, `manager` keeps it
    // alive to the end, which also makes the raw `this` inside `work` valid. weak_from_this needs
    // the manager to be owned by a shared_ptr, as MakeTransferManager makes it.
    std::weak_ptr<HttpTransfers> self = weak_from_this();
    m_pool.Submit([self, handle, work = std::move(work)] {
      const std::shared_ptr<HttpTransfers> manager = self.lock();
      if (!manager) return;
      manager->Report(handle, TransferStatus::IN_PROGRESS);
      const Outcome outcome = work();
      TransferStatus status = TransferStatus::COMPLETED;
      // The cancel flag outranks the outcome: a cancelled request comes back as a failure, yet it
      // must not be reported as FAILED or reach the error callback.
      if (!handle->ShouldContinue()) {
        status = manager->WasAborted(handle) ? TransferStatus::ABORTED : TransferStatus::CANCELED;
      } else if (!outcome.success) {
        status = TransferStatus::FAILED;
        if (manager->m_callbacks.error) manager->m_callbacks.error(manager.get(), handle, outcome);
      }
      manager->Report(handle, status);
    });
  }

  void Report(const TransferHandlePtr& handle, TransferStatus status) {
    handle->UpdateStatus(status);
    if (m_callbacks.statusUpdated) m_callbacks.statusUpdated(this, handle);
  }

  bool WasAborted(const TransferHandlePtr& handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = std::find(m_aborted.begin(), m_aborted.end(), handle.get());
    if (found == m_aborted.end()) return false;
    // An entry serves once. Left in the list, it could match a later handle created at the same
    // address.
    m_aborted.erase(found);
    return true;
  }

  // The progress of one request within the transfer: `done` bytes before it.
  std::function<bool(uint64_t, uint64_t)> Progress(const TransferHandlePtr& handle, uint64_t done,
                                                   uint64_t total) {
    // `last` keeps repeated calls with unchanged counts from reaching the callback, while the
    // cancel flag is still returned each time. Send copies the call for each attempt, so a
    // repeated request starts with `last` at 0 and the reported bytes can fall back to near
    // `done`.
    const bool upload = handle->GetTransferDirection() == TransferDirection::UPLOAD;
    return [this, handle, done, total, upload, last = uint64_t(0)](uint64_t sent,
                                                                   uint64_t received) mutable {
      const uint64_t moved = upload ? sent : received;
      if (moved != last) {
        last = moved;
        // With done 8, total 20 and 3 bytes moved, the handle shows 11 of 20. A download passes 0
        // for both, so its total grows with what has arrived; taking the larger value keeps the
        // total from falling below the bytes moved.
        handle->SetBytes(done + moved, std::max(total, done + moved));
        const auto& callback = upload ? m_callbacks.uploadProgress : m_callbacks.downloadProgress;
        if (callback) callback(this, handle);
      }
      return handle->ShouldContinue();
    };
  }

  Outcome Upload(const TransferHandlePtr& handle, const std::string& contentType,
                 const std::map<std::string, std::string>& metadata) {
    // Null for any other kind of client, as the multipart and file calls are not part of
    // StorageClient.
    auto* storage = dynamic_cast<HttpStorage*>(m_client.get());
    if (!storage)
      return Outcome::Failure("NoStorage", "the transfer manager has no storage client");
    const std::string& file = handle->GetTargetFilePath();
    std::error_code error;
    const uint64_t size = std::filesystem::file_size(file, error);
    if (error) return Outcome::Failure("NoSuchFile", "cannot read " + file);
    handle->SetBytes(0, size);
    // A file of exactly the threshold goes in one request. UploadFile sets the multipart flag by
    // the same comparison, and the two must stay in step.
    if (size <= kMultipartThreshold)
      return storage->PutObject(handle->GetBucketName(), handle->GetKey(), file, size, contentType,
                                metadata, Progress(handle, 0, size));
    const ResultOutcome<std::string> created = storage->CreateMultipartUpload(
        handle->GetBucketName(), handle->GetKey(), contentType, metadata);
    if (!created.success) return created;
    std::vector<std::string> etags;
    Outcome outcome;
    // Parts go one after another and stop at the first failure or cancel. If the part size were 8,
    // a file of 20 would give offsets 0, 8 and 16 with lengths 8, 8 and 4, as parts 1 to 3.
    for (uint64_t offset = 0; offset < size && outcome.success && handle->ShouldContinue();
         offset += kUploadPartBytes) {
      const uint64_t length = std::min(kUploadPartBytes, size - offset);
      const ResultOutcome<std::string> part = storage->UploadPart(
          handle->GetBucketName(), handle->GetKey(), created.result, int(etags.size() + 1), file,
          offset, length, Progress(handle, offset, size));
      outcome = part;
      if (part.success) etags.push_back(part.result);
    }
    // A cancel between two parts leaves `outcome` a success, so the flag is tested as well;
    // completing then would publish a shortened object.
    if (outcome.success && handle->ShouldContinue())
      outcome = storage->CompleteMultipartUpload(handle->GetBucketName(), handle->GetKey(),
                                                 created.result, etags);
    // Lets the service discard the parts it has stored. The request has no progress function, so
    // the cancel flag does not stop it, and its own result is dropped so that the caller gets the
    // original error.
    if (!outcome.success || !handle->ShouldContinue())
      storage->AbortMultipartUpload(handle->GetBucketName(), handle->GetKey(), created.result);
    return outcome;
  }

  Outcome Download(const TransferHandlePtr& handle) {
    auto* storage = dynamic_cast<HttpStorage*>(m_client.get());
    if (!storage)
      return Outcome::Failure("NoStorage", "the transfer manager has no storage client");
    const std::string& target = handle->GetTargetFilePath();
    // Data goes to a neighbour of the target and is renamed at the end, so an existing target is
    // replaced only by a finished download. The same directory keeps both names on one file
    // system, which rename needs.
    const std::string partial = target + ".part";
    uint64_t total = 0;
    Outcome outcome = storage->GetObject(handle->GetBucketName(), handle->GetKey(), partial,
                                         Progress(handle, 0, 0), &total);
    std::error_code error;
    if (outcome.success && handle->ShouldContinue()) {
      if (!std::filesystem::exists(partial, error))
        std::ofstream(partial, std::ios::binary);  // an empty object
      std::filesystem::rename(partial, target, error);
      if (error) outcome = Outcome::Failure("LocalFileError", "cannot write " + target);
      const uint64_t size = std::filesystem::file_size(target, error);
      handle->SetBytes(size, size);
    }
    // Clears what a failed or cancelled download left; after a rename there is nothing by that
    // name and the call does nothing.
    std::filesystem::remove(partial, error);
    return outcome;
  }

  std::shared_ptr<StorageClient> m_client;
  ThreadPool& m_pool;
  const TransferCallbacks m_callbacks;
  std::mutex m_mutex;
  std::vector<const TransferHandle*> m_aborted;
};

// ---- Machines ------------------------------------------------------------------------------

constexpr char kEc2Version[] = "2016-11-15";

class HttpMachines : public MachineClient {
 public:
  HttpMachines(Endpoint endpoint, Credentials credentials, std::string region)
      : m_service(std::move(endpoint), std::move(credentials), std::move(region), "ec2") {}

  ResultOutcome<std::vector<Reservation>> DescribeInstances(
      const std::string& filterName, const std::vector<std::string>& filterValues) override {
    ResultOutcome<std::vector<Reservation>> outcome;
    std::string nextToken;
    // Pages until the service gives no next token; a bound keeps a faulty peer from looping.
    for (int page = 0; page < 100; ++page) {
      HeaderList form = {
          {"Action", "DescribeInstances"}, {"Version", kEc2Version}, {"Filter.1.Name", filterName}};
      // Form names count from 1: two values become "Filter.1.Value.1" and "Filter.1.Value.2", both
      // under the one filter.
      for (size_t i = 0; i < filterValues.size(); ++i)
        form.emplace_back("Filter.1.Value." + std::to_string(i + 1), filterValues[i]);
      if (!nextToken.empty()) form.emplace_back("NextToken", nextToken);
      const HttpReply reply = Query(form);
      const Outcome status = OutcomeOf(reply);
      // A failure on a later page gives up the pages already gathered, so the caller does not take
      // part of the list for the whole.
      if (!status.success) return status;
      pugi::xml_document document;
      const pugi::xml_node root = document.load_buffer(reply.body.data(), reply.body.size())
                                      ? document.child("DescribeInstancesResponse")
                                      : pugi::xml_node();
      if (!root)
        return Outcome::Failure("MalformedReply",
                                "the machine listing is not a DescribeInstancesResponse");
      for (const pugi::xml_node item : root.child("reservationSet").children("item")) {
        Reservation reservation;
        for (const pugi::xml_node instance : item.child("instancesSet").children("item"))
          reservation.instances.push_back(
              {XmlText(instance, "instanceId"),
               instance.child("instanceState").child("name").text().get()});
        outcome.result.push_back(std::move(reservation));
      }
      nextToken = XmlText(root, "nextToken");
      if (nextToken.empty()) break;
    }
    return outcome;
  }

  Outcome StartInstances(const std::vector<std::string>& ids) override {
    return Change("StartInstances", ids);
  }
  Outcome StopInstances(const std::vector<std::string>& ids) override {
    return Change("StopInstances", ids);
  }

 private:
  Outcome Change(const char* action, const std::vector<std::string>& ids) {
    HeaderList form = {{"Action", action}, {"Version", kEc2Version}};
    for (size_t i = 0; i < ids.size(); ++i)
      form.emplace_back("InstanceId." + std::to_string(i + 1), ids[i]);
    return OutcomeOf(Query(form));
  }
  // The parameters travel in the body, so the signed query is empty and the signature covers them
  // through the body's hash.
  HttpReply Query(const HeaderList& form) const {
    HttpCall call;
    call.method = "POST";
    call.body = QueryString(form);
    call.headers.emplace_back("content-type", "application/x-www-form-urlencoded; charset=utf-8");
    return m_service.Send(std::move(call), "/", {});
  }
  SignedService m_service;
};

// ---- Commands ------------------------------------------------------------------------------

class HttpCommands : public CommandClient {
 public:
  HttpCommands(Endpoint endpoint, Credentials credentials, std::string region)
      : m_service(std::move(endpoint), std::move(credentials), std::move(region), "ssm") {}

  // The base class builds SendCommandForID on SendCommand; here it is the other way round, so both
  // overrides must stay. Without the one below, the two would call each other without end. The
  // conversion to Outcome drops the ID.
  Outcome SendCommand(const CommandRequest& request) override { return SendCommandForID(request); }

  ResultOutcome<std::string> SendCommandForID(const CommandRequest& request) override {
    Json::Value body;
    body["DocumentName"] = request.documentName;
    // Set before appending, so that an empty list is written as [] and not as null; the parameter
    // lists below do the same.
    body["InstanceIds"] = Json::arrayValue;
    for (const std::string& id : request.instanceIDs) body["InstanceIds"].append(id);
    body["Parameters"] = Json::objectValue;
    for (const auto& [name, values] : request.parameters) {
      Json::Value& list = body["Parameters"][name] = Json::arrayValue;
      for (const std::string& value : values) list.append(value);
    }
    Json::Value reply;
    ResultOutcome<std::string> outcome(Call("SendCommand", body, reply));
    if (!outcome.success) return outcome;
    outcome.result =
        reply["Command"].isObject() ? reply["Command"].get("CommandId", "").asString() : "";
    if (outcome.result.empty())
      return Outcome::Failure("MalformedReply", "the service gave no command ID");
    return outcome;
  }

  ResultOutcome<CommandStatus> GetCommandStatus(const std::string& commandID,
                                                const std::string& instanceID) override {
    Json::Value body;
    body["CommandId"] = commandID;
    body["InstanceId"] = instanceID;
    Json::Value reply;
    ResultOutcome<CommandStatus> outcome(Call("GetCommandInvocation", body, reply));
    if (!outcome.success) return outcome;
    outcome.result.status = reply.get("Status", "").asString();
    outcome.result.output = reply.get("StandardOutputContent", "").asString();
    if (outcome.result.status.empty())
      return Outcome::Failure("MalformedReply", "the service gave no status");
    return outcome;
  }

 private:
  // Posts one action and parses its answer into `reply`, which the callers read only on success.
  // The action is named by the x-amz-target header, such as "AmazonSSM.SendCommand", since the
  // path is "/" for each of them.
  Outcome Call(const char* action, const Json::Value& body, Json::Value& reply) {
    HttpCall call;
    call.method = "POST";
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    call.body = Json::writeString(writer, body);
    call.headers.emplace_back("content-type", "application/x-amz-json-1.1");
    call.headers.emplace_back("x-amz-target", std::string("AmazonSSM.") + action);
    const HttpReply answer = m_service.Send(std::move(call), "/", {});
    const Outcome outcome = OutcomeOf(answer);
    if (!outcome.success) return outcome;
    std::string reason;
    if (!QF::ParseJson(answer.body, reply, &reason))
      return Outcome::Failure("MalformedReply", "the command service's reply is not JSON: " + reason);
    // The callers look up members by name, which an array or plain value does not allow.
    if (!reply.isObject())
      return Outcome::Failure("MalformedReply", "the command service's reply is not a JSON object");
    return outcome;
  }
  SignedService m_service;
};

// ---- The back end --------------------------------------------------------------------------

class SettingsBackend : public Backend {
 public:
  // Settings are read whenever a client is made, so a change reaches later clients and not
  // existing ones. `keys` may differ from `credentials`, which is why the HTTP client gets the
  // former.
  std::shared_ptr<MachineClient> MakeMachineClient(const Credentials& credentials,
                                                   const std::string& region) override {
    Credentials keys;
    Endpoint endpoint;
    if (!Usable("cloudMachineEndpoint", credentials, keys, endpoint))
      return GetUnavailableBackend().MakeMachineClient(credentials, region);
    return std::make_shared<HttpMachines>(endpoint, keys, Region(region));
  }
  std::shared_ptr<CommandClient> MakeCommandClient(const Credentials& credentials,
                                                   const std::string& region) override {
    Credentials keys;
    Endpoint endpoint;
    if (!Usable("cloudCommandEndpoint", credentials, keys, endpoint))
      return GetUnavailableBackend().MakeCommandClient(credentials, region);
    return std::make_shared<HttpCommands>(endpoint, keys, Region(region));
  }
  std::shared_ptr<StorageClient> MakeStorageClient(const Credentials& credentials,
                                                   const std::string& region) override {
    Credentials keys;
    Endpoint endpoint;
    if (!Usable("cloudStorageEndpoint", credentials, keys, endpoint))
      return GetUnavailableBackend().MakeStorageClient(credentials, region);
    return std::make_shared<HttpStorage>(endpoint, keys, Region(region),
                                         ConfigManager::GetBoolVariable("cloudPathStyle"));
  }
  std::shared_ptr<TransferManager> MakeTransferManager(std::shared_ptr<StorageClient> client,
                                                       ThreadPool& pool,
                                                       TransferCallbacks callbacks) override {
    // Follows the kind of client: storage from the unavailable back end, or a null client, leads
    // to transfers that end CANCELED.
    if (!dynamic_cast<HttpStorage*>(client.get()))
      return GetUnavailableBackend().MakeTransferManager(std::move(client), pool,
                                                         std::move(callbacks));
    return std::make_shared<HttpTransfers>(std::move(client), pool, std::move(callbacks));
  }

 private:
  static std::string Region(const std::string& asked) {
    const std::string setting = ConfigManager::GetStringVariable("cloudRegion");
    return setting.empty() ? asked : setting;
  }
  // An endpoint is set and usable, and there are credentials: the caller's or the file's.
  static bool Usable(const char* setting, const Credentials& given, Credentials& keys,
                     Endpoint& endpoint) {
    const std::string address = ConfigManager::GetStringVariable(setting);
    // No address is the ordinary unset case and stays silent; a malformed one is logged.
    if (address.empty()) return false;
    endpoint = Endpoint::Parse(address);
    if (!endpoint.valid) {
      Warn(std::string("the setting \"") + setting +
           "\" is not an http or https address of a host");
      return false;
    }
    keys = given;
    // Key and secret must both be given, or the caller's set is replaced as a whole, session token
    // included, so parts from two sources are not mixed. With no file named, the incomplete set
    // stays and the test at the end returns false.
    if (keys.accessKeyID.empty() || keys.secretKey.empty()) {
      const std::string file = ConfigManager::GetStringVariable("cloudCredentialsFile");
      std::string problem;
      if (!file.empty()) keys = ReadCredentialsFile(file, &problem);
      if (!problem.empty()) Warn(problem);
    }
    return !keys.accessKeyID.empty() && !keys.secretKey.empty();
  }
  // Usable runs for each client made, so the same problem would come up again and again; each text
  // is logged once per process. The mutex guards the list across threads.
  static void Warn(const std::string& text) {
    static std::mutex lock;
    static std::vector<std::string> said;
    std::lock_guard<std::mutex> guard(lock);
    if (std::find(said.begin(), said.end(), text) != said.end()) return;
    said.push_back(text);
    PrintFunc(1, "Cloud: %s", text.c_str());
  }
};

}  // namespace

Credentials ReadCredentialsFile(const std::string& path, std::string* problem) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (problem) *problem = "the credentials file " + path + " cannot be read";
    return {};
  }
  // Others who could read the keys could act as the user.
  if ((info.st_mode & 077) != 0 || info.st_uid != ::getuid()) {
    // Mode 0640 ends here, as 0640 & 077 is 040; 0600 gives 0 and passes if the file belongs to
    // the user running the process. Write permission for others is refused as well.
    if (problem)
      *problem = "the credentials file " + path + " is readable by others; it must be mode 0600";
    return {};
  }
  std::ifstream in(path);
  Credentials credentials;
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first '=', so a value may contain more: "aws_session_token = ab=c" gives
    // "ab=c". Lines without one, such as "[default]", are skipped, and when a name comes twice the
    // later line wins.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    auto trim = [](std::string text) {
      const size_t first = text.find_first_not_of(" \t\r");
      const size_t last = text.find_last_not_of(" \t\r");
      return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    };
    const std::string name = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
    if (name == "aws_access_key_id") credentials.accessKeyID = value;
    if (name == "aws_secret_access_key") credentials.secretKey = value;
    if (name == "aws_session_token") credentials.sessionToken = value;
  }
  if ((credentials.accessKeyID.empty() || credentials.secretKey.empty()) && problem)
    *problem = "the credentials file " + path + " names no access key and secret";
  return credentials;
}

std::shared_ptr<Backend> MakeSettingsBackend() {
  return std::make_shared<SettingsBackend>();
}

}  // namespace Cloud
