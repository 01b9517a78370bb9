// Cloud storage, structure downloads and the catalogue records as the managed host reaches
// them: the host's callback objects are directors whose delegates native code calls, here on
// the simulated cloud's transfer threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "aws/s3handler.h"
#include "configsettings/configmanager.h"
#include "generated/hostrecorder.h"
#include "online/userauthenticator/userauthenticator.h"
#include "support/simcloud.h"
#include "support/tempdir.h"

extern "C" {
// These declarations have C linkage, so parameter types are not part of the symbol name. A
// signature that differs from its definition still links and then passes wrong arguments; change
// both together.
void CSharp_CSharpCallback_PerformVoidCallbackStringArg(void* callback, const char* text);
void CSharp_CSharpCallback_PerformVoidCallbackIntArg(void* callback, int value);

void* CSharp_new_path(const char* text);
void CSharp_delete_path(void* path);
void* CSharp_new_S3Handler(void* authenticator);
void CSharp_delete_S3Handler(void* handler);
void CSharp_S3Handler_SetCredentials(void* handler);
// Source and destination cross as path handles, while the upload exports take the key as plain
// text. Either callback may be null.
void CSharp_S3Handler_AddDownloadTask__SWIG_0(void* handler, void* source, void* destination,
                                             void* started, void* completed);
void CSharp_S3Handler_AddUploadTask__SWIG_0(void* handler, void* source, const char* key,
                                           void* started, void* completed);
void CSharp_S3Handler_AddUploadTask__SWIG_2(void* handler, void* source, const char* key);
void CSharp_S3Handler_Update(void* handler);
// Flags cross as unsigned int: 1 when a transfer was cancelled, 0 when the call was refused.
unsigned int CSharp_S3Handler_CancelTransfer(void* handler, void* source, void* destination);
// Hands over a map that the caller frees with CSharp_delete_StringToSizeMap.
void* CSharp_S3Handler_ListFiles(void* handler);
unsigned int CSharp_StringToSizeMap_size(void* map);
void CSharp_delete_StringToSizeMap(void* map);

void* CSharp_new_S3TransferTask();
void CSharp_S3TransferTask_sourcePath_set(void* task, void* path);
void* CSharp_S3TransferTask_sourcePath_get(void* task);
void CSharp_S3TransferTask_transferHandle_set(void* task, void* handle);
void* CSharp_S3TransferTask_transferHandle_get(void* task);
void CSharp_delete_S3TransferTask(void* task);
void* CSharp_new_MolecularDownloader();
void CSharp_MolecularDownloader_Cancel(void* downloader);
int CSharp_MolecularDownloader_GetState(void* downloader);
void CSharp_delete_MolecularDownloader(void* downloader);
void* CSharp_new_ViewProject();
int CSharp_ViewProject_id_get(void* project);
const char* CSharp_ViewProject_citation_get(void* project);
float CSharp_ViewProject_dataSizeMB_get(void* project);
unsigned int CSharp_ViewProject_published_get(void* project);
void CSharp_delete_ViewProject(void* project);
void* CSharp_new_PresentationsDataSupplier();
int CSharp_PresentationsDataSupplier_GetDownloadPercentage(void* supplier);
void CSharp_delete_PresentationsDataSupplier(void* supplier);
void* CSharp_new_EC2Handler(void* authenticator);
void CSharp_EC2Handler_SetCredentials(void* handler);
void* CSharp_EC2Handler_DescribeInstances(void* handler);
void CSharp_delete_EC2Handler(void* handler);
unsigned int CSharp_InstanceDetailsList_size(void* list);
void* CSharp_InstanceDetailsList_getitem(void* list, int index);
const char* CSharp_EC2Handler_InstanceDetails_instanceState_get(void* details);
void CSharp_delete_InstanceDetailsList(void* list);
void* CSharp_new_QuilloraRelay();
void CSharp_QuilloraRelay_SetRoomManager(void* relay, void* room, void* account);
const char* CSharp_QuilloraRelay_QuilloraAddress(void* relay);
void CSharp_delete_QuilloraRelay(void* relay);
void* CSharp_new_DBAccessor();
void* CSharp_DBAccessor_GetDirectories(void* accessor);
unsigned int CSharp_StringList_size(void* list);
void CSharp_delete_StringList(void* list);
void CSharp_delete_DBAccessor(void* accessor);
}

namespace {

using Cloud::TransferStatus;
using OvTest::HostRecorder;

// Polls until the condition holds or about five seconds have passed. A timeout returns false
// instead of failing the test, so callers wrap the result in ASSERT_TRUE or EXPECT_TRUE. The
// condition runs on the calling thread while transfers go on elsewhere, so it may read only state
// that can be shared between threads.
bool WaitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    // The deadline is looked at only after the condition has failed, so a condition that already
    // holds succeeds without sleeping.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What the host's delegates heard. The delegates are plain functions (as the host's are), so
// the record is one per process; each test starts it afresh.
struct Heard {
  // The counters are atomic because transfer threads raise them while the test thread polls them.
  std::atomic<int> performed{0}, cancelled{0};
  // Starts true and can only be lowered by NoteThread, so a single delegate call on the host's
  // thread is remembered until the next SetUp.
  std::atomic<bool> offHostThread{true};
  std::thread::id host;
  // Text and number are not atomic: the tests trigger those two delegates by direct calls and read
  // the values afterwards on the same thread.
  std::string text;
  int number = 0;
};
// The function-local static is built on first use, and the language makes that initialisation safe
// even if two threads arrive together.
Heard& Record() {
  static Heard heard;
  return heard;
}
// Compares the calling thread with the one SetUp stored, so the host id must be in place before
// any transfer can end.
void NoteThread() {
  if (std::this_thread::get_id() == Record().host) Record().offHostThread = false;
}
// The thread is noted before the counter is raised. A test that sees the count change therefore
// also sees the final value of offHostThread for that call.
void OnPerform() {
  NoteThread();
  ++Record().performed;
}
void OnCancel() {
  NoteThread();
  ++Record().cancelled;
}
// Assigning to the string copies the characters, so the record does not depend on how long the
// caller's buffer lives.
void OnText(const char* text) { Record().text = text; }
void OnNumber(int value) { Record().number = value; }

// A host callback object with every delegate connected.
void* HostCallback() {
  void* callback = CSharp_new_CSharpCallback();
  // The slot between the number delegate and the cancel delegate is passed as null. The caller
  // owns the returned object and frees it with CSharp_delete_CSharpCallback.
  CSharp_CSharpCallback_director_connect(callback, &OnPerform, &OnText, &OnNumber, nullptr,
                                         &OnCancel);
  return callback;
}

// A host path handle for one call.
struct Path {
  // The handle lives exactly as long as this object, so a named local keeps it valid for several
  // exports. Do not copy a Path: both copies would delete the same handle.
  explicit Path(const std::string& text) : handle(CSharp_new_path(text.c_str())) {}
  ~Path() { CSharp_delete_path(handle); }
  void* handle;
};

// Fixture that gives each test a simulated cloud, a logged-in user and an S3 handler reached
// through the exports. Tests act through the flat functions and use Handler() to look at the
// native queue behind the handle.
class HostCloud : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_recorder = std::make_unique<HostRecorder>();
    // The record outlives each test, so counts and the thread flag are put back here before a
    // transfer can touch them.
    Record().performed = 0;
    Record().cancelled = 0;
    Record().offHostThread = true;
    Record().host = std::this_thread::get_id();
    // The setting is process-wide, which is why TearDown clears it again.
    ConfigManager::m_variables.SetStringVariable("userDataBucket", "user-data");
    UserAuthenticator::UserCredentials c;
    c.version = 1;
    c.email = "a@b.com";
    c.userToken = "tok-1";
    c.userTokenExpiration = "2999-01-01T00:00:00";
    // The two credential sets carry different keys, one for EC2 and one for the database and S3.
    // Their expirations lie centuries ahead, so they do not lapse during a run. The last field of
    // the S3 set ends in "folder", the same prefix the object keys in these tests use.
    c.ec2_ssm_creds = {"K1", "SECRET-EC2", "2999-01-01T00:00:00", "ST1", "a:b:c"};
    c.dydb_s3_creds = {"K2", "SECRET-S3", "2999-01-01T00:00:00", "ST2", "arn:x:folder"};
    c.rememberMe = true;
    // The login has to be on disk before the authenticator is constructed on the next line.
    OvTest::WriteFile(UserAuthenticator::CachePath(), UserAuthenticator::EncodeCache(c));
    m_auth = std::make_unique<UserAuthenticator>();
    m_s3 = CSharp_new_S3Handler(m_auth.get());
    // Credentials are set once here, so every test starts with a handler ready to queue and list.
    CSharp_S3Handler_SetCredentials(m_s3);
  }
  void TearDown() override {
    // Held transfers are let go first, so none is still waiting on the simulated cloud when the
    // handler is deleted.
    m_cloud->ReleaseTransfers();
    CSharp_delete_S3Handler(m_s3);
    ConfigManager::m_variables.SetStringVariable("userDataBucket", "");
  }
  // The opaque handle is the S3Handler itself, which lets tests inspect the task queue without
  // further exports.
  S3Handler& Handler() const { return *static_cast<S3Handler*>(m_s3); }
  // Tasks leave the queue while other threads run, so emptiness is waited for and not checked just
  // once.
  bool QueueEmpties() const {
    return WaitFor([&] { return Handler().GetTasks().empty(); });
  }

  // Members are destroyed in reverse order, so the simulated cloud goes last, after the
  // authenticator and the recorder. The handler is a raw handle freed in TearDown, while the
  // authenticator it was built with still exists.
  OvTest::SimCloudScope m_cloud;
  std::unique_ptr<HostRecorder> m_recorder;
  std::unique_ptr<UserAuthenticator> m_auth;
  void* m_s3 = nullptr;
};

TEST_F(HostCloud, DelegatesHearTheEndOfEachTransferOnItsWorkerThread) {
  struct Case {
    const char* name;
    // One scripted outcome for each attempt, in order.
    std::vector<TransferStatus> attempts;
    bool cancelWhileRunning;
    int performed, cancelled;
  };
  // These cases pin the retry limit at three attempts. Two failures and a completion give one
  // perform and no cancel; a third failure gives one cancel and no perform. Failed attempts that
  // are retried are not reported to the host.
  const Case cases[] = {
      {"completed", {TransferStatus::COMPLETED}, false, 1, 0},
      {"failed twice, then completed",
       {TransferStatus::FAILED, TransferStatus::FAILED, TransferStatus::COMPLETED}, false, 1, 0},
      {"failed three times",
       {TransferStatus::FAILED, TransferStatus::FAILED, TransferStatus::FAILED}, false, 0, 1},
      {"cancelled", {}, true, 0, 1},
  };
  Path local((Home() / "a.bin").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record().performed = 0;
    Record().cancelled = 0;
    m_cloud->ScriptTransfers(c.attempts);
    // Passing false also lifts a hold, so each case sets its own state and inherits nothing from
    // the one before.
    m_cloud->HoldTransfers(c.cancelWhileRunning);
    void* completed = HostCallback();
    // The started callback is null, so each count below comes from the completed callback alone.
    CSharp_S3Handler_AddUploadTask__SWIG_0(m_s3, local.handle, "folder/a.bin", nullptr, completed);
    CSharp_S3Handler_Update(m_s3);
    if (c.cancelWhileRunning) {
      Path key("folder/a.bin");
      // The held transfer cannot finish by itself, so once it is in progress the cancel is sure to
      // meet a running transfer.
      ASSERT_TRUE(WaitFor([&] { return Handler().GetIsInProgress(); }));
      EXPECT_EQ(CSharp_S3Handler_CancelTransfer(m_s3, local.handle, key.handle), 1u);
    }
    // Waits for either delegate, so a transfer that ends the wrong way fails on the counts below
    // and not by a timeout.
    ASSERT_TRUE(WaitFor([] { return Record().performed + Record().cancelled > 0; }));
    // The queue is drained before the counts are read and the callback is deleted, so the task is
    // finished with both.
    EXPECT_TRUE(QueueEmpties());
    EXPECT_EQ(Record().performed, c.performed);
    EXPECT_EQ(Record().cancelled, c.cancelled);
    // The flag is not reset between cases, so it covers every delegate call made so far in this
    // test.
    EXPECT_TRUE(Record().offHostThread);
    CSharp_delete_CSharpCallback(completed);
  }
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostCloud, TasksWithoutCallbacksAndRefusedPaths) {
  m_cloud->HoldTransfers(true);
  Path local((Home() / "b.bin").string());
  CSharp_S3Handler_AddUploadTask__SWIG_2(m_s3, local.handle, "folder/b.bin");
  // The task is inspected before Update is called, while it is still queued.
  ASSERT_EQ(Handler().GetTasks().size(), 1u);
  EXPECT_EQ(Handler().GetTasks().front().transferStartedCallback, nullptr);
  EXPECT_EQ(Handler().GetTasks().front().transferCompletedCallback, nullptr);
  CSharp_S3Handler_Update(m_s3);
  m_cloud->ReleaseTransfers();
  EXPECT_TRUE(QueueEmpties());

  void* callback = HostCallback();
  // The null destination is refused before anything is queued: one exception, an empty queue and
  // no delegate call, although the callback is given for both the start and the end.
  CSharp_S3Handler_AddDownloadTask__SWIG_0(m_s3, local.handle, nullptr, callback, callback);
  ASSERT_EQ(HostRecorder::Exceptions().size(), 1u);
  EXPECT_EQ(HostRecorder::Exceptions()[0].message, "boost::filesystem::path const & type is null");
  EXPECT_TRUE(Handler().GetTasks().empty());
  // A null source here raises a different message from the one above. The export returns 0 without
  // cancelling anything.
  EXPECT_EQ(CSharp_S3Handler_CancelTransfer(m_s3, nullptr, local.handle), 0u);
  EXPECT_EQ(HostRecorder::Exceptions().back().message,
            "Attempt to dereference null boost::filesystem::path");
  CSharp_S3Handler_AddUploadTask__SWIG_0(m_s3, local.handle, nullptr, callback, callback);
  EXPECT_EQ(HostRecorder::Exceptions().back().message, "null string");
  EXPECT_TRUE(Handler().GetTasks().empty());
  // None of the refused calls may reach the host's delegates, neither as a completion nor as a
  // cancellation.
  EXPECT_EQ(Record().performed + Record().cancelled, 0);

  // The other delegates of the director, and the record's path refusing null.
  CSharp_CSharpCallback_PerformVoidCallbackStringArg(callback, "progress");
  CSharp_CSharpCallback_PerformVoidCallbackIntArg(callback, 42);
  EXPECT_EQ(Record().text, "progress");
  EXPECT_EQ(Record().number, 42);
  CSharp_delete_CSharpCallback(callback);
  void* task = CSharp_new_S3TransferTask();
  CSharp_S3TransferTask_sourcePath_set(task, local.handle);
  // The refused null must leave the path set on the line before; the comparison below checks its
  // value.
  CSharp_S3TransferTask_sourcePath_set(task, nullptr);
  EXPECT_EQ(HostRecorder::Exceptions().back().message, "boost::filesystem::path const & type is null");
  EXPECT_EQ(*static_cast<boost::filesystem::path*>(CSharp_S3TransferTask_sourcePath_get(task)),
            *static_cast<boost::filesystem::path*>(local.handle));
  CSharp_S3TransferTask_transferHandle_set(task, nullptr);
  EXPECT_EQ(HostRecorder::Exceptions().back().message,
            "std::shared_ptr< Cloud::TransferHandle > const & type is null");
  // The getter returns the address of the member inside the task, not a copy. It is valid only
  // while the task lives and is not freed separately.
  EXPECT_EQ(CSharp_S3TransferTask_transferHandle_get(task),
            &static_cast<S3TransferTask*>(task)->transferHandle);
  CSharp_delete_S3TransferTask(task);
}

TEST_F(HostCloud, TheListingCrossesAsTheHostsSizeMap) {
  // The second size is above 4294967295, so it would be cut short if sizes crossed as 32-bit
  // values.
  m_cloud->SetObjects({{"folder/a.bin", 10}, {"folder/b/c.txt", 5000000000ull}}, 1);
  void* sizes = CSharp_S3Handler_ListFiles(m_s3);
  ASSERT_NE(sizes, nullptr);
  EXPECT_EQ(CSharp_StringToSizeMap_size(sizes), 2u);
  const auto& map = *static_cast<std::map<std::string, unsigned long long>*>(sizes);
  // Keys come back relative to the user's folder: "folder/b/c.txt" is listed as "b/c.txt".
  EXPECT_EQ(map.at("b/c.txt"), 5000000000ull);
  CSharp_delete_StringToSizeMap(sizes);
}

TEST_F(HostCloud, MachinesCrossAsTheHostsListAndTheRelayTakesNullPointers) {
  // One reservation holds both machines, and the list must flatten it to two entries. Index 1 is
  // then "i-2", which is stopped.
  m_cloud->SetReservations({{{{"i-1", "running"}, {"i-2", "stopped"}}}});
  void* ec2 = CSharp_new_EC2Handler(m_auth.get());
  CSharp_EC2Handler_SetCredentials(ec2);
  void* machines = CSharp_EC2Handler_DescribeInstances(ec2);
  ASSERT_NE(machines, nullptr);
  ASSERT_EQ(CSharp_InstanceDetailsList_size(machines), 2u);
  EXPECT_STREQ(CSharp_EC2Handler_InstanceDetails_instanceState_get(
                   CSharp_InstanceDetailsList_getitem(machines, 1)),
               "stopped");
  CSharp_delete_InstanceDetailsList(machines);
  CSharp_delete_EC2Handler(ec2);
  // The null authenticator raises the host's exception and yields a null handler, so there is
  // nothing to delete.
  EXPECT_EQ(CSharp_new_EC2Handler(nullptr), nullptr);
  EXPECT_EQ(HostRecorder::Exceptions().back().message,
            "Attempt to dereference null UserAuthenticator");

  // Unset service address: no address, whoever is logged in.
  ConfigManager::m_variables.SetStringVariable("quilloraBaseUrl", "");
  void* relay = CSharp_new_QuilloraRelay();
  CSharp_QuilloraRelay_SetRoomManager(relay, nullptr, nullptr);
  EXPECT_STREQ(CSharp_QuilloraRelay_QuilloraAddress(relay), "");
  CSharp_QuilloraRelay_SetRoomManager(relay, nullptr, m_auth.get());
  EXPECT_STREQ(CSharp_QuilloraRelay_QuilloraAddress(relay), "");
  CSharp_delete_QuilloraRelay(relay);
  // The single exception is the one from the null authenticator. Neither SetRoomManager call added
  // another, so null room and account pointers are accepted.
  EXPECT_EQ(HostRecorder::Exceptions().size(), 1u);
}

// Uses plain TEST with its own recorder, because these records need neither the simulated cloud
// nor a login.
TEST(HostCatalogue, NewRecordsAndStates) {
  OvTest::HostRecorder recorder;
  void* downloader = CSharp_new_MolecularDownloader();
  CSharp_MolecularDownloader_Cancel(downloader);
  // Cancelling a downloader that was never started still moves it to state 5.
  EXPECT_EQ(CSharp_MolecularDownloader_GetState(downloader), 5);
  CSharp_delete_MolecularDownloader(downloader);

  void* project = CSharp_new_ViewProject();
  EXPECT_EQ(CSharp_ViewProject_id_get(project), 0);
  EXPECT_STREQ(CSharp_ViewProject_citation_get(project), "");
  EXPECT_EQ(CSharp_ViewProject_dataSizeMB_get(project), 0.0f);
  EXPECT_EQ(CSharp_ViewProject_published_get(project), 0u);
  CSharp_delete_ViewProject(project);

  void* supplier = CSharp_new_PresentationsDataSupplier();
  EXPECT_EQ(CSharp_PresentationsDataSupplier_GetDownloadPercentage(supplier), 0);
  CSharp_delete_PresentationsDataSupplier(supplier);

  void* accessor = CSharp_new_DBAccessor();
  void* directories = CSharp_DBAccessor_GetDirectories(accessor);
  // An accessor with no directories returns an empty list and not null, and the caller frees that
  // list before the accessor.
  ASSERT_NE(directories, nullptr);
  EXPECT_EQ(CSharp_StringList_size(directories), 0u);
  CSharp_delete_StringList(directories);
  CSharp_delete_DBAccessor(accessor);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

}  // namespace
