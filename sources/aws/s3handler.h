// S3Handler: files moved between the local disk and the user's folder in the user-data
// bucket (the setting "userDataBucket"), the folder listed and files deleted from it.
//
// Transfers are queued as `S3TransferTask` values and run one at a time, oldest first: the
// first `Update` after the front task ends starts the next. A failed transfer is retried at
// most `kMaxRetries` times; the completed callback hears `PerformVoidCallback` when the
// transfer completes and `CancelCallback` when it ends otherwise. The host's callbacks run
// with no lock of the handler held, in the order of the events, so they may call the handler.
// While credentials are set, every change of a configuration variable queues an upload of
// the configuration file to "<folder>/config.xml".
// `SetCredentials` takes the storage credentials (read at that moment) and makes the client,
// thread pool and transfer manager; `ClearCredentials` forgets the credentials, the folder and
// the client: listing and deleting then fail at once and no queued task starts.
// Thread safety: every operation may be called from any thread, except that credentials must
// not change while `DeleteS3File` or `ListFiles` runs. The transfer manager calls the
// `OnTransfer*` operations on its pool threads.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "platform/cloud/cloudservices.h"

class CSharpCallback;
class UserAuthenticator;

// One queued transfer; a plain value the host may build and read.
struct S3TransferTask {
  // Download: the file's name inside the user's folder; upload: the local file.
  boost::filesystem::path sourcePath;
  // Download: the local file to write; upload: the full object key.
  boost::filesystem::path destinationPath;
  // Starts the transfer and returns its handle.
  std::function<std::shared_ptr<Cloud::TransferHandle>()> StartTransfer;
  CSharpCallback* transferStartedCallback = nullptr;    // not owned, may be null
  CSharpCallback* transferCompletedCallback = nullptr;  // not owned, may be null
  std::shared_ptr<Cloud::TransferHandle> transferHandle;  // empty until started
  int retries = 0;                                        // failed attempts retried so far
};

class S3Handler {
 public:
  // A transfer that fails three times ends (cancelled), as a missing file would otherwise
  // be retried forever.
  static constexpr int kMaxRetries = 2;

  explicit S3Handler(UserAuthenticator* authenticator);
  ~S3Handler();
  S3Handler(const S3Handler&) = delete;
  S3Handler& operator=(const S3Handler&) = delete;

  void SetCredentials();
  void ClearCredentials();

  void AddDownloadTask(const boost::filesystem::path& source,
                       const boost::filesystem::path& destination,
                       CSharpCallback* started = nullptr, CSharpCallback* completed = nullptr);
  // `destinationKey` is the full object key; callers put the user's folder in it.
  void AddUploadTask(const boost::filesystem::path& source, const std::string& destinationKey,
                     CSharpCallback* started = nullptr, CSharpCallback* completed = nullptr);
  // Starts the front task when it has not been started.
  void Update();
  // Cancels the running front transfer with these paths, or removes the queued tasks that have
  // them. False, with an error, when the queue is empty.
  bool CancelTransfer(boost::filesystem::path source, boost::filesystem::path destination);
  bool GetIsInProgress() const;
  float GetProgress() const { return m_progress.load(); }
  // A copy of the queue, front first.
  std::deque<S3TransferTask> GetTasks() const;

  std::string GetUserFolder() const;
  bool DeleteS3File(const boost::filesystem::path& name);
  // Names inside the user's folder and their sizes in bytes, every page of the listing.
  std::map<std::string, size_t> ListFiles();

  // The transfer manager's callbacks.
  void OnTransferStatusUpdated(const Cloud::TransferManager* manager,
                               const std::shared_ptr<Cloud::TransferHandle>& handle);
  void OnTransferProgress(const Cloud::TransferManager* manager,
                          const std::shared_ptr<Cloud::TransferHandle>& handle);
  void OnTransferError(const Cloud::TransferManager* manager,
                       const std::shared_ptr<Cloud::TransferHandle>& handle,
                       const Cloud::Outcome& error);

 private:
  // The host callbacks one step decided on, run after `m_mutex` is released.
  using Notifications = std::vector<std::function<void()>>;
  void Notify(const Notifications& notifications);
  void Enqueue(const boost::filesystem::path& source, const boost::filesystem::path& destination,
               CSharpCallback* started, CSharpCallback* completed,
               std::function<std::shared_ptr<Cloud::TransferHandle>()> start);
  void UploadConfiguration();
  void MakeClient();
  std::string Bucket() const;
  static Cloud::Outcome NoBucket();
  std::string UserFolderKey(const std::string& name) const;

  UserAuthenticator* m_userAuthenticator;  // not owned
  Cloud::Credentials m_credentials;
  std::shared_ptr<Cloud::StorageClient> m_s3Client;
  std::shared_ptr<Cloud::ThreadPool> m_executor;
  std::shared_ptr<Cloud::TransferManager> m_transferManager;
  std::string m_userFolder;
  std::deque<S3TransferTask> m_tasks;
  // Managers and pools replaced or dropped while a transfer may still run on them; released
  // (pool last) when the handler goes.
  std::vector<std::pair<std::shared_ptr<Cloud::TransferManager>,
                        std::shared_ptr<Cloud::ThreadPool>>> m_retired;
  mutable std::mutex m_mutex;  // guards the members above once the transfer manager exists
  // Held (outside `m_mutex`) from a queue step until its host callbacks have run, so that
  // they run in the order of the steps; recursive, as a callback may call `Update`.
  std::recursive_mutex m_notifyMutex;
  std::atomic<float> m_progress{0.0f};
};
