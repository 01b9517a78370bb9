// The cloud services the engine uses: machines (list by tag, start, stop), remote commands,
// storage (delete, list by prefix) and a transfer manager that moves files to and from
// storage on a pool of threads.
//
// Only these calls exist; the handlers in sources/aws/ build on them. A back end makes the
// clients. Unless a test installs another, services whose endpoint is set go over HTTP
// (httpcloud.h); the others fail every call with "ServiceUnavailable" / "cloud services are
// not available in this build" (one warning per run) and end their transfers CANCELED.
//
// Thread safety: clients may be used from any thread. A transfer manager delivers its
// callbacks on the threads of its `ThreadPool`, never on the thread that called it.
// `SetBackend` is for test set-up, with no client in use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Cloud {

// An access key ID, a secret key and a session token.
struct Credentials {
  std::string accessKeyID;
  std::string secretKey;
  std::string sessionToken;
  bool IsEmpty() const { return accessKeyID.empty() && secretKey.empty() && sessionToken.empty(); }
};

// How a service call ended: on failure the error's exception name and message.
struct Outcome {
  bool success = true;
  std::string exceptionName;
  std::string message;
  static Outcome Failure(std::string name, std::string text) {
    return {false, std::move(name), std::move(text)};
  }
};

// An outcome with the call's result (meaningful on success only).
template <class T>
struct ResultOutcome : Outcome {
  T result{};
  ResultOutcome() = default;
  ResultOutcome(const Outcome& outcome) : Outcome(outcome) {}  // NOLINT: failures convert
};

// ---- Machines ----------------------------------------------------------------------------

struct Instance {
  std::string instanceID;
  std::string stateName;  // "pending", "running", "stopped"...
};
struct Reservation {
  std::vector<Instance> instances;
};

class MachineClient {
 public:
  virtual ~MachineClient() = default;
  // The instances matching one filter (a name such as "tag:UserID" and its values).
  virtual ResultOutcome<std::vector<Reservation>> DescribeInstances(
      const std::string& filterName, const std::vector<std::string>& filterValues) = 0;
  virtual Outcome StartInstances(const std::vector<std::string>& instanceIDs) = 0;
  virtual Outcome StopInstances(const std::vector<std::string>& instanceIDs) = 0;
};

// ---- Commands ----------------------------------------------------------------------------

struct CommandRequest {
  std::vector<std::string> instanceIDs;
  std::string documentName;
  std::map<std::string, std::vector<std::string>> parameters;
};

// A sent command on one machine as the service reports it.
struct CommandStatus {
  std::string status;  // "Pending", "InProgress", "Success", "Failed", "TimedOut"...
  std::string output;  // what the command printed, as far as the service keeps it
};

class CommandClient {
 public:
  virtual ~CommandClient() = default;
  // Success means the service accepted the command, not that it ran.
  virtual Outcome SendCommand(const CommandRequest& request) = 0;
  // The same with the command's ID on success (empty where the back end does not give one).
  virtual ResultOutcome<std::string> SendCommandForID(const CommandRequest& request) {
    return ResultOutcome<std::string>(SendCommand(request));
  }
  // The status of a sent command on one of its machines.
  virtual ResultOutcome<CommandStatus> GetCommandStatus(const std::string& commandID,
                                                        const std::string& instanceID);
};

// ---- Storage -----------------------------------------------------------------------------

struct StoredObject {
  std::string key;
  uint64_t size = 0;
};
// One page of a listing. A truncated page continues after `nextMarker` (or, when that is
// empty, after the page's last key).
struct ObjectListing {
  std::vector<StoredObject> objects;
  bool isTruncated = false;
  std::string nextMarker;
};

class StorageClient {
 public:
  virtual ~StorageClient() = default;
  virtual Outcome DeleteObject(const std::string& bucket, const std::string& key) = 0;
  // The keys after `marker` ("" from the start) that begin with `prefix`.
  virtual ResultOutcome<ObjectListing> ListObjects(const std::string& bucket,
                                                   const std::string& prefix,
                                                   const std::string& marker) = 0;
};

// ---- Transfers ---------------------------------------------------------------------------

// Threads that run posted work in order of posting, each job on whichever thread is free.
// The destructor finishes the queued work, then joins.
class ThreadPool {
 public:
  explicit ThreadPool(size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  void Submit(std::function<void()> job);
  size_t GetThreadCount() const { return m_threads.size(); }

 private:
  void Run();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

enum class TransferStatus { NOT_STARTED, IN_PROGRESS, CANCELED, FAILED, COMPLETED, ABORTED };
enum class TransferDirection { UPLOAD, DOWNLOAD };

// One transfer as its manager reports it. The manager writes the state; anyone may read it.
class TransferHandle {
 public:
  TransferHandle(TransferDirection direction, std::string bucket, std::string key,
                 std::string targetFilePath, bool multipart = false)
      : m_direction(direction),
        m_bucket(std::move(bucket)),
        m_key(std::move(key)),
        m_targetFilePath(std::move(targetFilePath)),
        m_multipart(multipart) {}
  virtual ~TransferHandle() = default;

  TransferStatus GetStatus() const { return m_status.load(); }
  uint64_t GetBytesTransferred() const { return m_bytesTransferred.load(); }
  uint64_t GetBytesTotalSize() const { return m_bytesTotal.load(); }
  TransferDirection GetTransferDirection() const { return m_direction; }
  const std::string& GetBucketName() const { return m_bucket; }
  const std::string& GetKey() const { return m_key; }
  // The local file: read by an upload, written by a download.
  const std::string& GetTargetFilePath() const { return m_targetFilePath; }
  bool IsMultipart() const { return m_multipart; }
  bool ShouldContinue() const { return !m_cancelled.load(); }
  // Asks the transfer to stop; it ends CANCELED.
  void Cancel() { m_cancelled = true; }

  // For the manager.
  void UpdateStatus(TransferStatus status) { m_status = status; }
  void SetBytes(uint64_t transferred, uint64_t total) {
    m_bytesTotal = total;
    m_bytesTransferred = transferred;
  }

 private:
  const TransferDirection m_direction;
  const std::string m_bucket;
  const std::string m_key;
  const std::string m_targetFilePath;
  const bool m_multipart;
  std::atomic<TransferStatus> m_status{TransferStatus::NOT_STARTED};
  std::atomic<uint64_t> m_bytesTransferred{0};
  std::atomic<uint64_t> m_bytesTotal{0};
  std::atomic<bool> m_cancelled{false};
};
using TransferHandlePtr = std::shared_ptr<TransferHandle>;

class TransferManager;
struct TransferCallbacks {
  std::function<void(const TransferManager*, const TransferHandlePtr&)> statusUpdated;
  std::function<void(const TransferManager*, const TransferHandlePtr&)> uploadProgress;
  std::function<void(const TransferManager*, const TransferHandlePtr&)> downloadProgress;
  std::function<void(const TransferManager*, const TransferHandlePtr&, const Outcome&)> error;
};

class TransferManager {
 public:
  virtual ~TransferManager() = default;
  virtual TransferHandlePtr UploadFile(const std::string& localFile, const std::string& bucket,
                                       const std::string& key, const std::string& contentType,
                                       const std::map<std::string, std::string>& metadata) = 0;
  virtual TransferHandlePtr DownloadFile(const std::string& bucket, const std::string& key,
                                         const std::string& localFile) = 0;
  // A new attempt of a failed transfer; the new handle replaces the old one.
  virtual TransferHandlePtr RetryUpload(const std::string& localFile,
                                        const TransferHandlePtr& failed) = 0;
  virtual TransferHandlePtr RetryDownload(const TransferHandlePtr& failed) = 0;
  // Ends a multipart upload; it reports ABORTED.
  virtual void AbortMultipartUpload(const TransferHandlePtr& handle) = 0;
};

// ---- Back ends ---------------------------------------------------------------------------

class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::shared_ptr<MachineClient> MakeMachineClient(const Credentials& credentials,
                                                           const std::string& region) = 0;
  virtual std::shared_ptr<CommandClient> MakeCommandClient(const Credentials& credentials,
                                                           const std::string& region) = 0;
  virtual std::shared_ptr<StorageClient> MakeStorageClient(const Credentials& credentials,
                                                           const std::string& region) = 0;
  // A manager over `client` whose work and callbacks run on `pool`. The caller keeps the pool
  // alive until the manager is released and the pool's work has finished (the pool's
  // destructor waits for it): a job may hold the manager to its end.
  virtual std::shared_ptr<TransferManager> MakeTransferManager(
      std::shared_ptr<StorageClient> client, ThreadPool& pool, TransferCallbacks callbacks) = 0;
};

// The back end in use unless `SetBackend` installed another: the HTTP one for the services
// whose endpoint setting names one (platform/cloud/httpcloud.h), the failing one otherwise.
Backend& GetBackend();
// The back end whose every call fails (kUnavailableName, one warning per run).
Backend& GetUnavailableBackend();
// Installs `backend` (null restores the default).
void SetBackend(std::shared_ptr<Backend> backend);

// The default back end's error.
inline constexpr char kUnavailableName[] = "ServiceUnavailable";
inline constexpr char kUnavailableMessage[] = "cloud services are not available in this build";

}  // namespace Cloud
