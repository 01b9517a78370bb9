/*
 * Stands in for the cloud services in tests: small client classes turn each service call into a
 * record on one shared SimCloud and return the outcome it hands back. Machine, command and storage
 * clients answer at once on the caller's thread, while transfers are queued on a thread pool and
 * played through the callbacks. All scripts, records and canned data live in SimCloud behind one
 * mutex. Clients hold a plain pointer to it, so the SimCloud must outlive them and every queued
 * transfer.
 */
#include "support/simcloud.h"

#include <chrono>

namespace OvTest {

namespace {

using Cloud::Outcome;
using Cloud::TransferStatus;

// Answers machine calls under the access key it was made with, so a test can tell from the record
// which credentials were used.
class SimMachines : public Cloud::MachineClient {
 public:
  SimMachines(SimCloud* cloud, Cloud::Credentials credentials)
      : m_cloud(cloud), m_credentials(std::move(credentials)) {}
  Cloud::ResultOutcome<std::vector<Cloud::Reservation>> DescribeInstances(
      const std::string& filterName, const std::vector<std::string>& values) override {
    // The filter name comes first and its values follow: filter "state" with values "a" and "b" is
    // recorded as state, a, b.
    std::vector<std::string> arguments{filterName};
    arguments.insert(arguments.end(), values.begin(), values.end());
    Cloud::ResultOutcome<std::vector<Cloud::Reservation>> outcome =
        m_cloud->Record({"DescribeInstances", m_credentials.accessKeyID, arguments, {}});
    // The filter is not applied: each successful call gets the whole list from SetReservations,
    // and a failed one keeps an empty result.
    if (outcome.success) outcome.result = m_cloud->Reservations();
    return outcome;
  }
  Outcome StartInstances(const std::vector<std::string>& ids) override {
    return m_cloud->Record({"StartInstances", m_credentials.accessKeyID, ids, {}});
  }
  Outcome StopInstances(const std::vector<std::string>& ids) override {
    return m_cloud->Record({"StopInstances", m_credentials.accessKeyID, ids, {}});
  }

 private:
  SimCloud* m_cloud;
  Cloud::Credentials m_credentials;
};

class SimCommands : public Cloud::CommandClient {
 public:
  SimCommands(SimCloud* cloud, Cloud::Credentials credentials)
      : m_cloud(cloud), m_credentials(std::move(credentials)) {}
  Outcome SendCommand(const Cloud::CommandRequest& request) override {
    // The request goes into the call's command field and the arguments stay empty, unlike the
    // other operations.
    return m_cloud->Record({"SendCommand", m_credentials.accessKeyID, {}, request});
  }

 private:
  SimCloud* m_cloud;
  Cloud::Credentials m_credentials;
};

class SimStorage : public Cloud::StorageClient {
 public:
  SimStorage(SimCloud* cloud, Cloud::Credentials credentials)
      : m_cloud(cloud), m_credentials(std::move(credentials)) {}
  Outcome DeleteObject(const std::string& bucket, const std::string& key) override {
    return m_cloud->Record({"DeleteObject", m_credentials.accessKeyID, {bucket, key}, {}});
  }
  Cloud::ResultOutcome<Cloud::ObjectListing> ListObjects(const std::string& bucket,
                                                         const std::string& prefix,
                                                         const std::string& marker) override {
    Cloud::ResultOutcome<Cloud::ObjectListing> outcome =
        m_cloud->Record({"ListObjects", m_credentials.accessKeyID, {bucket, prefix, marker}, {}});
    // Record has released the mutex by now, so Page can take it again; a failed listing never
    // reaches the stored objects.
    if (outcome.success) outcome.result = m_cloud->Page(prefix, marker);
    return outcome;
  }

 private:
  SimCloud* m_cloud;
  Cloud::Credentials m_credentials;
};

// Plays uploads and downloads on the pool. It must be owned by a shared_ptr, because Run takes a
// weak reference to it for the queued job.
class SimTransfers : public Cloud::TransferManager,
                     public std::enable_shared_from_this<SimTransfers> {
 public:
  SimTransfers(SimCloud* cloud, Cloud::ThreadPool& pool, Cloud::TransferCallbacks callbacks)
      : m_cloud(cloud), m_pool(pool), m_callbacks(std::move(callbacks)) {}

  Cloud::TransferHandlePtr UploadFile(const std::string& localFile, const std::string& bucket,
                                      const std::string& key, const std::string& contentType,
                                      const std::map<std::string, std::string>&) override {
    // The outcome is dropped: a script for "UploadFile" does not change how the transfer ends,
    // which ScriptTransfers decides. The key ID is empty because no credentials reach this class.
    // The same holds for the other transfer calls.
    m_cloud->Record({"UploadFile", "", {localFile, bucket, key, contentType}, {}});
    return Run(Cloud::TransferDirection::UPLOAD, bucket, key, localFile);
  }
  Cloud::TransferHandlePtr DownloadFile(const std::string& bucket, const std::string& key,
                                        const std::string& localFile) override {
    m_cloud->Record({"DownloadFile", "", {bucket, key, localFile}, {}});
    return Run(Cloud::TransferDirection::DOWNLOAD, bucket, key, localFile);
  }
  Cloud::TransferHandlePtr RetryUpload(const std::string& localFile,
                                       const Cloud::TransferHandlePtr& failed) override {
    m_cloud->Record({"RetryUpload", "", {localFile, failed->GetKey()}, {}});
    // A retry is a fresh handle with its own run and its own scripted status; the failed handle is
    // only read for bucket and key.
    return Run(Cloud::TransferDirection::UPLOAD, failed->GetBucketName(), failed->GetKey(),
               localFile);
  }
  Cloud::TransferHandlePtr RetryDownload(const Cloud::TransferHandlePtr& failed) override {
    m_cloud->Record({"RetryDownload", "", {failed->GetKey()}, {}});
    return Run(Cloud::TransferDirection::DOWNLOAD, failed->GetBucketName(), failed->GetKey(),
               failed->GetTargetFilePath());
  }
  void AbortMultipartUpload(const Cloud::TransferHandlePtr& handle) override {
    m_cloud->Record({"AbortMultipartUpload", "", {handle->GetKey()}, {}});
    // Cancelling makes ShouldContinue false, which ends the wait of a held transfer.
    handle->Cancel();
  }

 private:
  Cloud::TransferHandlePtr Run(Cloud::TransferDirection direction, const std::string& bucket,
                               const std::string& key, const std::string& file) {
    auto handle = std::make_shared<Cloud::TransferHandle>(direction, bucket, key, file);
    // A weak reference keeps the queued job from prolonging the manager's life. If the manager is
    // gone when the job starts, the handle is never played and no callback is made.
    std::weak_ptr<SimTransfers> self = weak_from_this();
    m_pool.Submit([self, handle] {
      if (auto manager = self.lock()) manager->Play(handle);
    });
    return handle;
  }

  // Runs one transfer from start to end on a pool thread. Callbacks are made without SimCloud's
  // mutex held, so they may call back into it.
  void Play(const Cloud::TransferHandlePtr& handle) {
    const bool upload = handle->GetTransferDirection() == Cloud::TransferDirection::UPLOAD;
    auto& progress = upload ? m_callbacks.uploadProgress : m_callbacks.downloadProgress;
    handle->UpdateStatus(TransferStatus::IN_PROGRESS);
    if (m_callbacks.statusUpdated) m_callbacks.statusUpdated(this, handle);
    handle->SetBytes(50, 100);
    if (progress) progress(this, handle);
    // Stays CANCELED when the wait reports a cancel, and then no scripted status is used up: the
    // next transfer gets it.
    TransferStatus final = TransferStatus::CANCELED;
    if (m_cloud->WaitWhileHeld(*handle)) final = m_cloud->NextTransferStatus();
    // Only a completed transfer reports 100 of 100 bytes; a failed or cancelled one stops at 50.
    if (final == TransferStatus::COMPLETED) {
      handle->SetBytes(100, 100);
      if (progress) progress(this, handle);
    }
    // The error is reported before the final status, so the error callback still sees the handle
    // as IN_PROGRESS.
    if (final == TransferStatus::FAILED && m_callbacks.error)
      m_callbacks.error(this, handle, Outcome::Failure("NoSuchKey", "simulated failure"));
    handle->UpdateStatus(final);
    if (m_callbacks.statusUpdated) m_callbacks.statusUpdated(this, handle);
  }

  SimCloud* m_cloud;
  Cloud::ThreadPool& m_pool;
  Cloud::TransferCallbacks m_callbacks;
};

}  // namespace

// Appends to what is already queued. The operation must match the recorded name exactly, such as
// "ListObjects", or the script is never reached.
void SimCloud::Script(const std::string& operation, std::vector<Outcome> outcomes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (Outcome& outcome : outcomes) m_scripts[operation].push_back(std::move(outcome));
}

void SimCloud::ScriptTransfers(std::vector<TransferStatus> statuses) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_transferStatuses.insert(m_transferStatuses.end(), statuses.begin(), statuses.end());
}

void SimCloud::SetReservations(std::vector<Cloud::Reservation> reservations) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_reservations = std::move(reservations);
}

// Objects must be in ascending key order, since Page compares keys with the marker and stops at
// the first full page.
void SimCloud::SetObjects(std::vector<Cloud::StoredObject> objects, size_t pageSize) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_objects = std::move(objects);
  m_pageSize = pageSize;
}

void SimCloud::HoldTransfers(bool hold) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = hold;
  }
  // Notified after the lock is given up, so a woken transfer can take the mutex at once. Setting
  // the hold also notifies, and waiters then just go back to waiting.
  m_released.notify_all();
}

void SimCloud::ReleaseTransfers() { HoldTransfers(false); }

std::vector<SimCloud::Call> SimCloud::Calls() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls;
}

std::vector<SimCloud::Call> SimCloud::Calls(const std::string& operation) const {
  std::vector<Call> calls;
  // Works on the copy from the other overload, which locks by itself; locking here as well would
  // deadlock on the non-recursive mutex.
  for (const Call& call : Calls())
    if (call.operation == operation) calls.push_back(call);
  return calls;
}

int SimCloud::ClientsMade() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_clients;
}

// The region is ignored and not recorded. Each request makes a new client and counts it, even for
// the same credentials.
std::shared_ptr<Cloud::MachineClient> SimCloud::MakeMachineClient(
    const Cloud::Credentials& credentials, const std::string&) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_clients;
  return std::make_shared<SimMachines>(this, credentials);
}

std::shared_ptr<Cloud::CommandClient> SimCloud::MakeCommandClient(
    const Cloud::Credentials& credentials, const std::string&) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_clients;
  return std::make_shared<SimCommands>(this, credentials);
}

std::shared_ptr<Cloud::StorageClient> SimCloud::MakeStorageClient(
    const Cloud::Credentials& credentials, const std::string&) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_clients;
  return std::make_shared<SimStorage>(this, credentials);
}

// Transfer managers are not counted in ClientsMade, and the storage client passed in is not used.
std::shared_ptr<Cloud::TransferManager> SimCloud::MakeTransferManager(
    std::shared_ptr<Cloud::StorageClient>, Cloud::ThreadPool& pool,
    Cloud::TransferCallbacks callbacks) {
  return std::make_shared<SimTransfers>(this, pool, std::move(callbacks));
}

// Takes the operation's next scripted outcome, or a default one when none is left, and logs the
// call either way. With one failure scripted for "StopInstances", the first call fails and the
// second succeeds.
Outcome SimCloud::Record(Call call) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Outcome outcome;
  auto script = m_scripts.find(call.operation);
  if (script != m_scripts.end() && !script->second.empty()) {
    outcome = script->second.front();
    script->second.pop_front();
  }
  // Moved only after the script lookup, which still needs the operation name.
  m_calls.push_back(std::move(call));
  return outcome;
}

std::vector<Cloud::Reservation> SimCloud::Reservations() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_reservations;
}

// Lists the objects that have the prefix and a key after the marker. With keys a/1, a/2, a/3 and a
// page size of 2, an empty marker gives a/1 and a/2, truncated; marker a/2 then gives a/3, not
// truncated.
Cloud::ObjectListing SimCloud::Page(const std::string& prefix, const std::string& marker) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  Cloud::ObjectListing page;
  for (const Cloud::StoredObject& object : m_objects) {
    if (object.key.compare(0, prefix.size(), prefix) != 0) continue;
    if (!marker.empty() && object.key <= marker) continue;
    // Tested only when a further match turns up, so a page that is exactly full with nothing
    // behind it is not marked truncated.
    if (page.objects.size() == m_pageSize) {
      page.isTruncated = true;
      break;
    }
    page.objects.push_back(object);
  }
  return page;
}

TransferStatus SimCloud::NextTransferStatus() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_transferStatuses.empty()) return TransferStatus::COMPLETED;
  const TransferStatus status = m_transferStatuses.front();
  m_transferStatuses.pop_front();
  return status;
}

bool SimCloud::WaitWhileHeld(const Cloud::TransferHandle& handle) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The wait is cut into 2 ms slices because a cancel changes only the handle and does not notify
  // m_released.
  while (m_hold && handle.ShouldContinue())
    m_released.wait_for(lock, std::chrono::milliseconds(2));
  // Asked again after the loop, so a transfer cancelled before it ran is caught even when nothing
  // is held.
  return handle.ShouldContinue();
}

}  // namespace OvTest
