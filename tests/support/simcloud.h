// Test helper: a cloud back end in memory. Each service call is recorded; its outcome comes
// from a per-operation script (success when the script is empty). Transfers run on the
// handler's pool: each reports IN_PROGRESS, half its bytes, then its scripted final status
// (COMPLETED when none is scripted); while `holdTransfers` is set a transfer waits for
// `ReleaseTransfers` or its cancel. Installed for the fixture's life by `SimCloudScope`.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cloud/cloudservices.h"

namespace OvTest {

class SimCloud : public Cloud::Backend {
 public:
  struct Call {
    std::string operation;  // "DescribeInstances", "UploadFile", ...
    std::string accessKeyID;
    std::vector<std::string> arguments;
    Cloud::CommandRequest command;  // SendCommand only
  };

  // Scripts the next outcomes of `operation`.
  void Script(const std::string& operation, std::vector<Cloud::Outcome> outcomes);
  // Final statuses of the next transfer attempts, in order.
  void ScriptTransfers(std::vector<Cloud::TransferStatus> statuses);
  void SetReservations(std::vector<Cloud::Reservation> reservations);
  // The stored objects and how many a listing page holds.
  void SetObjects(std::vector<Cloud::StoredObject> objects, size_t pageSize);
  void HoldTransfers(bool hold);
  void ReleaseTransfers();

  std::vector<Call> Calls() const;
  std::vector<Call> Calls(const std::string& operation) const;
  int ClientsMade() const;

  std::shared_ptr<Cloud::MachineClient> MakeMachineClient(const Cloud::Credentials& credentials,
                                                          const std::string& region) override;
  std::shared_ptr<Cloud::CommandClient> MakeCommandClient(const Cloud::Credentials& credentials,
                                                          const std::string& region) override;
  std::shared_ptr<Cloud::StorageClient> MakeStorageClient(const Cloud::Credentials& credentials,
                                                          const std::string& region) override;
  std::shared_ptr<Cloud::TransferManager> MakeTransferManager(
      std::shared_ptr<Cloud::StorageClient> client, Cloud::ThreadPool& pool,
      Cloud::TransferCallbacks callbacks) override;

  // For the simulated clients.
  Cloud::Outcome Record(Call call);
  std::vector<Cloud::Reservation> Reservations() const;
  Cloud::ObjectListing Page(const std::string& prefix, const std::string& marker) const;
  Cloud::TransferStatus NextTransferStatus();
  // Waits while transfers are held; false when `handle` was cancelled meanwhile.
  bool WaitWhileHeld(const Cloud::TransferHandle& handle);

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_released;
  std::map<std::string, std::deque<Cloud::Outcome>> m_scripts;
  std::deque<Cloud::TransferStatus> m_transferStatuses;
  std::vector<Cloud::Reservation> m_reservations;
  std::vector<Cloud::StoredObject> m_objects;
  size_t m_pageSize = 1000;
  bool m_hold = false;
  std::vector<Call> m_calls;
  int m_clients = 0;
};

// Installs a fresh SimCloud as the back end while it lives.
class SimCloudScope {
 public:
  SimCloudScope() : m_cloud(std::make_shared<SimCloud>()) { Cloud::SetBackend(m_cloud); }
  ~SimCloudScope() {
    m_cloud->HoldTransfers(false);
    Cloud::SetBackend(nullptr);
  }
  SimCloudScope(const SimCloudScope&) = delete;
  SimCloudScope& operator=(const SimCloudScope&) = delete;
  SimCloud& operator*() const { return *m_cloud; }
  SimCloud* operator->() const { return m_cloud.get(); }

 private:
  std::shared_ptr<SimCloud> m_cloud;
};

}  // namespace OvTest
