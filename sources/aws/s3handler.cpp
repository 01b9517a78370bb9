#include "aws/s3handler.h"

#include "aws/cloudcall.h"
#include "configsettings/configmanager.h"
#include "online/userauthenticator/userauthenticator.h"
#include "platform/csharpcallback.h"
#include "platform/processorcount.h"
#include "printfunc.h"

namespace {
constexpr char kS3Source[] = "sources/aws/s3handler";
constexpr char kS3Region[] = "us-east-1";

bool IsFinalTransferStatus(Cloud::TransferStatus status) {
  return status != Cloud::TransferStatus::FAILED && status != Cloud::TransferStatus::IN_PROGRESS &&
         status != Cloud::TransferStatus::NOT_STARTED;
}
}  // namespace

S3Handler::S3Handler(UserAuthenticator* authenticator) : m_userAuthenticator(authenticator) {}

S3Handler::~S3Handler() {
  std::shared_ptr<Cloud::TransferHandle> running;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_transferManager) ConfigManager::SetVariableChangedCallback({});
    if (!m_tasks.empty()) running = m_tasks.front().transferHandle;
    m_tasks.clear();
  }
  if (running) running->Cancel();
  // Each pool finishes its work (which may still call back here) before the handler's
  // members go.
  m_transferManager.reset();
  m_executor.reset();
  while (!m_retired.empty()) {
    auto [manager, pool] = std::move(m_retired.back());
    m_retired.pop_back();
    manager.reset();
    pool.reset();
  }
}

std::string S3Handler::Bucket() const { return ConfigManager::GetStringVariable("userDataBucket"); }

Cloud::Outcome S3Handler::NoBucket() {
  return Cloud::Outcome::Failure("NoBucket", "the setting \"userDataBucket\" names no bucket");
}

std::string S3Handler::UserFolderKey(const std::string& name) const {
  return m_userFolder + "/" + name;
}

void S3Handler::MakeClient() {
  m_credentials = CloudCall::StorageCredentials(*m_userAuthenticator);
  m_s3Client = Cloud::GetBackend().MakeStorageClient(m_credentials, kS3Region);
}

void S3Handler::SetCredentials() {
  if (!m_userAuthenticator) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    MakeClient();
    m_userFolder = CloudCall::UserIDOfRole(m_userAuthenticator->GetAwsRoleID_DYDB_S3());
    const unsigned hardware = Platform::UsableProcessorCount();
    if (m_transferManager) m_retired.emplace_back(m_transferManager, m_executor);
    m_executor = std::make_shared<Cloud::ThreadPool>(hardware > 1 ? hardware - 1 : 1);
    Cloud::TransferCallbacks callbacks;
    callbacks.statusUpdated = [this](const Cloud::TransferManager* manager,
                                     const Cloud::TransferHandlePtr& handle) {
      OnTransferStatusUpdated(manager, handle);
    };
    callbacks.uploadProgress = [this](const Cloud::TransferManager* manager,
                                      const Cloud::TransferHandlePtr& handle) {
      OnTransferProgress(manager, handle);
    };
    callbacks.downloadProgress = callbacks.uploadProgress;
    callbacks.error = [this](const Cloud::TransferManager* manager,
                             const Cloud::TransferHandlePtr& handle, const Cloud::Outcome& error) {
      OnTransferError(manager, handle, error);
    };
    m_transferManager =
        Cloud::GetBackend().MakeTransferManager(m_s3Client, *m_executor, std::move(callbacks));
  }
  ConfigManager::SetVariableChangedCallback([this] { UploadConfiguration(); });
}

void S3Handler::ClearCredentials() {
  ConfigManager::SetVariableChangedCallback({});
  std::lock_guard<std::mutex> lock(m_mutex);
  m_credentials = {};
  m_userFolder.clear();
  m_s3Client.reset();
  // The old user's transfers stop being started; one running may still end on its pool.
  if (m_transferManager) m_retired.emplace_back(m_transferManager, m_executor);
  m_transferManager.reset();
  m_executor.reset();
}

std::string S3Handler::GetUserFolder() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_userFolder;
}

void S3Handler::AddDownloadTask(const boost::filesystem::path& source,
                                const boost::filesystem::path& destination,
                                CSharpCallback* started, CSharpCallback* completed) {
  // Runs inside `Update`, under `m_mutex`: the key takes the folder of that moment.
  Enqueue(source, destination, started, completed, [this, source, destination] {
    return m_transferManager->DownloadFile(Bucket(), UserFolderKey(source.string()),
                                           destination.string());
  });
}

void S3Handler::AddUploadTask(const boost::filesystem::path& source,
                              const std::string& destinationKey, CSharpCallback* started,
                              CSharpCallback* completed) {
  Enqueue(source, destinationKey, started, completed, [this, source, destinationKey] {
    return m_transferManager->UploadFile(source.string(), Bucket(), destinationKey,
                                         "application/octet-stream", {});
  });
}

void S3Handler::Enqueue(const boost::filesystem::path& source,
                        const boost::filesystem::path& destination, CSharpCallback* started,
                        CSharpCallback* completed,
                        std::function<std::shared_ptr<Cloud::TransferHandle>()> start) {
  S3TransferTask task;
  task.sourcePath = source;
  task.destinationPath = destination;
  task.transferStartedCallback = started;
  task.transferCompletedCallback = completed;
  task.StartTransfer = std::move(start);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks.push_back(std::move(task));
}

void S3Handler::Notify(const Notifications& notifications) {
  for (const std::function<void()>& notify : notifications) notify();
}

void S3Handler::Update() {
  std::lock_guard<std::recursive_mutex> order(m_notifyMutex);
  CSharpCallback* started = nullptr;
  CSharpCallback* cancelled = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tasks.empty() || m_tasks.front().transferHandle || !m_transferManager) return;
    S3TransferTask& front = m_tasks.front();
    if (Bucket().empty()) {
      CloudCall::ReportFailure(kS3Source, __LINE__,
                               "S3 error transferring " + front.sourcePath.string() + ": ",
                               NoBucket().message);
    } else if (front.StartTransfer) {
      front.transferHandle = front.StartTransfer();
    }
    if (!front.transferHandle) {
      // A task that cannot start ends cancelled, so that the queue moves on.
      cancelled = front.transferCompletedCallback;
      m_tasks.pop_front();
    } else {
      started = front.transferStartedCallback;
    }
  }
  if (started) started->PerformVoidCallback();
  if (cancelled) cancelled->CancelCallback();
}

void S3Handler::OnTransferStatusUpdated(const Cloud::TransferManager*,
                                        const std::shared_ptr<Cloud::TransferHandle>& handle) {
  std::lock_guard<std::recursive_mutex> order(m_notifyMutex);
  Notifications notifications;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the front task's current attempt speaks for it; an earlier attempt's late report
    // does not.
    if (m_tasks.empty() || !m_tasks.front().transferHandle ||
        m_tasks.front().transferHandle != handle)
      return;
    S3TransferTask& front = m_tasks.front();
    const Cloud::TransferStatus status = handle->GetStatus();
    bool finished = IsFinalTransferStatus(status);
    if (status == Cloud::TransferStatus::FAILED) {
      if (front.retries < kMaxRetries && m_transferManager) {
        ++front.retries;
        const bool download = handle->GetTransferDirection() == Cloud::TransferDirection::DOWNLOAD;
        front.transferHandle = download
                                   ? m_transferManager->RetryDownload(handle)
                                   : m_transferManager->RetryUpload(handle->GetTargetFilePath(),
                                                                    handle);
        finished = !front.transferHandle;
      } else {
        PrintFunc(2, "Transfer of %s failed %d times; giving up", front.sourcePath.string().c_str(),
                  front.retries + 1);
        PrintFuncNoLevel("File:%s\nline:%d\n", kS3Source, __LINE__);
        finished = true;
      }
    }
    if (finished) {
      if (CSharpCallback* completed = front.transferCompletedCallback) {
        if (status == Cloud::TransferStatus::COMPLETED)
          notifications.push_back([completed] { completed->PerformVoidCallback(); });
        else
          notifications.push_back([completed] { completed->CancelCallback(); });
      }
      m_tasks.pop_front();
      m_progress = 0.0f;
    }
  }
  Notify(notifications);
}

void S3Handler::OnTransferProgress(const Cloud::TransferManager*,
                                   const std::shared_ptr<Cloud::TransferHandle>& handle) {
  const uint64_t total = handle->GetBytesTotalSize();
  m_progress = total == 0 ? 0.0f
                          : static_cast<float>(handle->GetBytesTransferred()) /
                                static_cast<float>(total);
}

void S3Handler::OnTransferError(const Cloud::TransferManager*,
                                const std::shared_ptr<Cloud::TransferHandle>&,
                                const Cloud::Outcome& error) {
  PrintFunc(2, "%s", error.message.c_str());
  PrintFuncNoLevel("File:%s\nline:%d\n", kS3Source, __LINE__);
}

void S3Handler::UploadConfiguration() {
  const std::string key = GetUserFolder() + "/config.xml";
  const boost::filesystem::path copy = ConfigManager::CreateTempConfig();
  if (!copy.empty()) AddUploadTask(copy, key);  // the copy's failure is reported there
}

bool S3Handler::CancelTransfer(boost::filesystem::path source,
                               boost::filesystem::path destination) {
  std::lock_guard<std::recursive_mutex> order(m_notifyMutex);
  Notifications notifications;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_tasks.empty()) {
      PrintFunc(2, "Can't cancel transfer now; no transfer is in progress.");
      PrintFuncNoLevel("File:%s\nline:%d\n", kS3Source, __LINE__);
      return false;
    }
    const S3TransferTask& front = m_tasks.front();
    if (front.sourcePath == source && front.destinationPath == destination &&
        front.transferHandle) {
      // The task stays until its manager reports the cancelled or aborted status.
      const std::shared_ptr<Cloud::TransferHandle>& handle = front.transferHandle;
      if (handle->GetTransferDirection() == Cloud::TransferDirection::DOWNLOAD ||
          !handle->IsMultipart() || !m_transferManager)
        handle->Cancel();
      else
        m_transferManager->AbortMultipartUpload(handle);
      return true;
    }
    for (auto task = m_tasks.begin(); task != m_tasks.end();) {
      // A started task that matches is the front one, handled above.
      if (task->sourcePath != source || task->destinationPath != destination ||
          task->transferHandle) {
        ++task;
        continue;
      }
      for (CSharpCallback* callback : {task->transferStartedCallback, task->transferCompletedCallback})
        if (callback) notifications.push_back([callback] { callback->CancelCallback(); });
      task = m_tasks.erase(task);
    }
  }
  Notify(notifications);
  return true;
}

bool S3Handler::GetIsInProgress() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_tasks.empty() && m_tasks.front().transferHandle;
}

std::deque<S3TransferTask> S3Handler::GetTasks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tasks;
}

bool S3Handler::DeleteS3File(const boost::filesystem::path& name) {
  const std::string bucket = Bucket();
  const std::string key = UserFolderKey(name.string());
  const Cloud::Outcome outcome = CloudCall::SendRenewingExpiredToken(
      m_userAuthenticator,
      [&] {
        std::shared_ptr<Cloud::StorageClient> client;
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          client = m_s3Client;
        }
        if (!client) return CloudCall::NoClient();
        return bucket.empty() ? NoBucket() : client->DeleteObject(bucket, key);
      },
      [this] {
        std::lock_guard<std::mutex> lock(m_mutex);
        MakeClient();
      });
  if (!outcome.success)
    CloudCall::ReportFailure(kS3Source, __LINE__,
                             "S3 error deleting " + name.filename().string() + ": ",
                             outcome.message);
  return outcome.success;
}

std::map<std::string, size_t> S3Handler::ListFiles() {
  const std::string bucket = Bucket();
  const std::string prefix = UserFolderKey("");
  std::map<std::string, size_t> files;
  std::string marker;
  for (;;) {
    const auto outcome = CloudCall::SendRenewingExpiredToken(
        m_userAuthenticator,
        [&]() -> Cloud::ResultOutcome<Cloud::ObjectListing> {
          std::shared_ptr<Cloud::StorageClient> client;
          {
            std::lock_guard<std::mutex> lock(m_mutex);
            client = m_s3Client;
          }
          if (!client) return CloudCall::NoClient();
          if (bucket.empty()) return NoBucket();
          return client->ListObjects(bucket, prefix, marker);
        },
        [this] {
          std::lock_guard<std::mutex> lock(m_mutex);
          MakeClient();
        });
    if (!outcome.success) {
      CloudCall::ReportFailure(kS3Source, __LINE__, "S3 error listing files: ", outcome.message);
      return {};
    }
    const Cloud::ObjectListing& page = outcome.result;
    for (const Cloud::StoredObject& object : page.objects)
      files[object.key.size() >= prefix.size() ? object.key.substr(prefix.size()) : ""] =
          static_cast<size_t>(object.size);
    if (!page.isTruncated || page.objects.empty()) break;
    const std::string next = page.nextMarker.empty() ? page.objects.back().key : page.nextMarker;
    if (next <= marker) break;  // a page that does not move on would repeat forever
    marker = next;
  }
  return files;
}
