/*
 * Runs work on a pool of threads, answers cloud calls with one fixed error where a service is not
 * set up, and decides which back end is in use. GetBackend gives the one installed by SetBackend,
 * or else the one built once from the settings, which in turn takes clients from
 * GetUnavailableBackend for services it cannot use. The unavailable clients go through
 * Unavailable, which logs once per process. Their transfers still report through callbacks on the
 * pool, so callers need no separate path.
 */
#include "platform/cloud/cloudservices.h"

#include "platform/cloud/httpcloud.h"
#include "printfunc.h"

namespace Cloud {

ThreadPool::ThreadPool(size_t threads) {
  // At least one thread, or submitted jobs would wait for ever. m_threads is declared last, so the
  // mutex, queue and flag exist before the first thread uses them.
  for (size_t i = 0; i < std::max<size_t>(1, threads); ++i)
    m_threads.emplace_back([this] { Run(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the lock, so that a thread between testing the flag and going to sleep cannot lose
    // the wake-up.
    m_stopping = true;
  }
  m_wake.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void ThreadPool::Submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void ThreadPool::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      // Empty here means the pool is stopping. While jobs are left they are still taken: with 3
      // queued at destruction, all 3 run before the threads leave.
      if (m_jobs.empty()) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    // Runs without the lock, so other threads can take work and the job itself may call Submit. A
    // job must not throw: an exception leaving a thread ends the process.
    job();
  }
}

namespace {

void WarnUnavailableOnce() {
  static std::once_flag warned;
  std::call_once(warned, [] { PrintFunc(1, "Cloud: %s", kUnavailableMessage); });
}

Outcome Unavailable() {
  WarnUnavailableOnce();
  return Outcome::Failure(kUnavailableName, kUnavailableMessage);
}

class UnavailableMachines : public MachineClient {
 public:
  ResultOutcome<std::vector<Reservation>> DescribeInstances(
      const std::string&, const std::vector<std::string>&) override {
    return Unavailable();
  }
  Outcome StartInstances(const std::vector<std::string>&) override { return Unavailable(); }
  Outcome StopInstances(const std::vector<std::string>&) override { return Unavailable(); }
};

class UnavailableCommands : public CommandClient {
 public:
  Outcome SendCommand(const CommandRequest&) override { return Unavailable(); }
  ResultOutcome<CommandStatus> GetCommandStatus(const std::string&, const std::string&) override {
    return Unavailable();
  }
};

class UnavailableStorage : public StorageClient {
 public:
  Outcome DeleteObject(const std::string&, const std::string&) override { return Unavailable(); }
  ResultOutcome<ObjectListing> ListObjects(const std::string&, const std::string&,
                                           const std::string&) override {
    return Unavailable();
  }
};

// Every transfer reports the error, then ends CANCELED, on the pool.
class UnavailableTransfers : public TransferManager,
                             public std::enable_shared_from_this<UnavailableTransfers> {
 public:
  UnavailableTransfers(ThreadPool& pool, TransferCallbacks callbacks)
      : m_pool(pool), m_callbacks(std::move(callbacks)) {}

  TransferHandlePtr UploadFile(const std::string& localFile, const std::string& bucket,
                               const std::string& key, const std::string&,
                               const std::map<std::string, std::string>&) override {
    return End(std::make_shared<TransferHandle>(TransferDirection::UPLOAD, bucket, key, localFile));
  }
  TransferHandlePtr DownloadFile(const std::string& bucket, const std::string& key,
                                 const std::string& localFile) override {
    return End(
        std::make_shared<TransferHandle>(TransferDirection::DOWNLOAD, bucket, key, localFile));
  }
  TransferHandlePtr RetryUpload(const std::string& localFile,
                                const TransferHandlePtr& failed) override {
    return UploadFile(localFile, failed->GetBucketName(), failed->GetKey(), "", {});
  }
  TransferHandlePtr RetryDownload(const TransferHandlePtr& failed) override {
    return DownloadFile(failed->GetBucketName(), failed->GetKey(), failed->GetTargetFilePath());
  }
  void AbortMultipartUpload(const TransferHandlePtr& handle) override { handle->Cancel(); }

 private:
  // Sets CANCELED before returning the handle, so the caller can see the end state at once; the
  // callbacks run on the pool, perhaps before this returns.
  TransferHandlePtr End(TransferHandlePtr handle) {
    const Outcome error = Unavailable();
    handle->UpdateStatus(TransferStatus::CANCELED);
    std::weak_ptr<UnavailableTransfers> self = weak_from_this();
    m_pool.Submit([self, handle, error] {
      // A manager released before the job runs gets no callbacks; one still alive is held until
      // the job ends.
      const std::shared_ptr<UnavailableTransfers> manager = self.lock();
      if (!manager) return;
      if (manager->m_callbacks.error) manager->m_callbacks.error(manager.get(), handle, error);
      if (manager->m_callbacks.statusUpdated)
        manager->m_callbacks.statusUpdated(manager.get(), handle);
    });
    return handle;
  }

  ThreadPool& m_pool;
  TransferCallbacks m_callbacks;
};

class UnavailableBackend : public Backend {
 public:
  std::shared_ptr<MachineClient> MakeMachineClient(const Credentials&,
                                                   const std::string&) override {
    return std::make_shared<UnavailableMachines>();
  }
  std::shared_ptr<CommandClient> MakeCommandClient(const Credentials&,
                                                   const std::string&) override {
    return std::make_shared<UnavailableCommands>();
  }
  std::shared_ptr<StorageClient> MakeStorageClient(const Credentials&,
                                                   const std::string&) override {
    return std::make_shared<UnavailableStorage>();
  }
  std::shared_ptr<TransferManager> MakeTransferManager(std::shared_ptr<StorageClient>,
                                                       ThreadPool& pool,
                                                       TransferCallbacks callbacks) override {
    return std::make_shared<UnavailableTransfers>(pool, std::move(callbacks));
  }
};

std::mutex g_backendMutex;
std::shared_ptr<Backend> g_backend;

}  // namespace

ResultOutcome<CommandStatus> CommandClient::GetCommandStatus(const std::string&,
                                                             const std::string&) {
  // For back ends that do not override it: the caller gets an ordinary failure instead of an empty
  // status.
  return Outcome::Failure("NotImplemented", "this back end does not report command status");
}

Backend& GetUnavailableBackend() {
  static UnavailableBackend unavailable;
  return unavailable;
}

Backend& GetBackend() {
  // Built on the first call, even if another back end is installed by then. The reference returned
  // below stays good only while its back end remains installed, since the lock ends with this
  // call.
  static const std::shared_ptr<Backend> settings = MakeSettingsBackend();
  std::lock_guard<std::mutex> lock(g_backendMutex);
  return g_backend ? *g_backend : *settings;
}

void SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(g_backendMutex);
  g_backend = std::move(backend);
}

}  // namespace Cloud
