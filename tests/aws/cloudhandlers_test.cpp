// The three cloud handlers over the simulated cloud back end, with a real user authenticator
// whose renewed log-in is answered by the HTTPS stub.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "aws/cloudcall.h"
#include "aws/ec2handler.h"
#include "aws/s3handler.h"
#include "aws/ssmhandler.h"
#include "configsettings/configmanager.h"
#include "online/userauthenticator/userauthenticator.h"
#include "platform/csharpcallback.h"
#include "support/freshprocess.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/simcloud.h"
#include "support/tempdir.h"

namespace {

using Cloud::Outcome;
using Cloud::TransferStatus;
using Auth = UserAuthenticator;

const Outcome kExpired = Outcome::Failure("ExpiredToken", "The security token has expired");

// Counts the host's callbacks; optionally calls back into the handler from inside one.
class CountingCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override {
    ++performed;
    if (onCall) onCall();
  }
  void CancelCallback() override {
    ++cancelled;
    if (onCall) onCall();
  }
  std::atomic<int> performed{0};
  std::atomic<int> cancelled{0};
  std::function<void()> onCall;
};

bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class CloudHandlersTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    // A renewed log-in with token "tok-1" succeeds with new keys; with "tok-old" it is refused.
    m_stub = OvTest::StartTrustedStub(OvTest::JsonOf(R"({
      "/v1/loginWithToken/tok-1/c/": [{"json": {"user_token": "tok-1",
          "aws_key_id": "K-RENEWED", "aws_key_secret": "S", "aws_session_token": "T",
          "aws_key_expiration": "2999-01-01T00:00:00", "aws_role_id": "a:b:c",
          "aws_key_id_dydb_s3": "K3-RENEWED", "aws_key_secret_dydb_s3": "S3",
          "aws_session_token_dydb_s3": "T3", "aws_key_expiration_dydb_s3": "2999-01-01T00:00:00",
          "aws_role_id_dydb_s3": "r:folder"}}],
      "/v1/loginWithToken/tok-old/c/": [{"json": {"message": "expired"}}]
    })"));
    ASSERT_TRUE(m_stub);
    ConfigManager::m_variables.SetStringVariable("accountBaseUrl", m_stub->BaseUrl());
    ConfigManager::m_variables.SetStringVariable("userDataBucket", "user-data");
  }
  void TearDown() override {
    for (const char* name : {"accountBaseUrl", "webCaBundle", "userDataBucket"})
      ConfigManager::m_variables.SetStringVariable(name, "");
  }
  // An authenticator holding an account with both credential sets.
  static std::unique_ptr<Auth> Account(const std::string& token = "tok-1",
                                       const std::string& machineRole = "a:b:c") {
    Auth::UserCredentials c;
    c.version = 1;
    c.email = "a@b.com";
    c.userToken = token;
    c.userTokenExpiration = "2999-01-01T00:00:00";
    c.ec2_ssm_creds = {"K1", "SECRET-EC2", "2999-01-01T00:00:00", "ST1", machineRole};
    c.dydb_s3_creds = {"K2", "SECRET-S3", "2999-01-01T00:00:00", "ST2", "arn:x:folder"};
    c.rememberMe = true;
    OvTest::WriteFile(Auth::CachePath(), Auth::EncodeCache(c));
    return std::make_unique<Auth>();
  }

  OvTest::SimCloudScope m_cloud;
  std::unique_ptr<OvTest::HttpsStub> m_stub;
};

TEST(CloudUserID, IsTheTextAfterTheLastColon) {
  const std::pair<const char*, const char*> cases[] = {
      {"a:b:c", "c"}, {"abc", "abc"}, {"a::c", "c"}, {"a:", ""}, {"", ""}, {":", ""}};
  for (const auto& [role, id] : cases) EXPECT_EQ(CloudCall::UserIDOfRole(role), id) << role;
}

TEST_F(CloudHandlersTest, MachinesAreListedByTheUserTagInReservationOrder) {
  auto auth = Account();
  EC2Handler ec2(auth.get());
  ec2.SetCredentials();
  EXPECT_EQ(ec2.GetUserID(), "c");
  m_cloud->SetReservations({{{{"i-1", "running"}, {"i-2", "stopped"}}}, {{{"i-3", "pending"}}}});
  const std::vector<EC2Handler::InstanceDetails> machines = ec2.DescribeInstances();
  ASSERT_EQ(machines.size(), 3u);
  EXPECT_EQ(machines[0].instanceID, "i-1");
  EXPECT_EQ(machines[1].instanceState, "stopped");
  EXPECT_EQ(machines[2].instanceID, "i-3");
  const auto calls = m_cloud->Calls("DescribeInstances");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"tag:UserID", "c"}));
  EXPECT_EQ(calls[0].accessKeyID, "K1");

  EXPECT_TRUE(ec2.StartInstance("i-2"));
  EXPECT_TRUE(ec2.StopInstance("i-1"));
  EXPECT_EQ(m_cloud->Calls("StartInstances").at(0).arguments, std::vector<std::string>{"i-2"});
  EXPECT_EQ(m_cloud->Calls("StopInstances").at(0).arguments, std::vector<std::string>{"i-1"});

  OvTest::LogCapture log;
  m_cloud->Script("StartInstances", {Outcome::Failure("InvalidInstanceID", "no such machine")});
  EXPECT_FALSE(ec2.StartInstance("i-9"));
  EXPECT_TRUE(log.Contains("E: EC2 error starting instance i-9: no such machine")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/aws/ec2handler")) << log.Text();
}

TEST_F(CloudHandlersTest, AnExpiredTokenRenewsTheClientAndIsRepeatedOnce) {
  auto auth = Account();
  EC2Handler ec2(auth.get());
  ec2.SetCredentials();
  m_cloud->SetReservations({{{{"i-1", "running"}}}});
  {
    OvTest::LogCapture log;
    m_cloud->Script("DescribeInstances", {kExpired});
    EXPECT_EQ(ec2.DescribeInstances().size(), 1u);
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
    const auto calls = m_cloud->Calls("DescribeInstances");
    ASSERT_EQ(calls.size(), 2u);
    // The repeat goes through a client made from the renewed keys.
    EXPECT_EQ(calls[0].accessKeyID, "K1");
    EXPECT_EQ(calls[1].accessKeyID, "K-RENEWED");
  }
  {
    // Expired again after the renewal: a failure, never a third request.
    OvTest::LogCapture log;
    m_cloud->Script("StopInstances", {kExpired, kExpired});
    EXPECT_FALSE(ec2.StopInstance("i-1"));
    EXPECT_EQ(m_cloud->Calls("StopInstances").size(), 2u);
    EXPECT_TRUE(log.Contains("E: EC2 error stopping instance i-1: The security token has expired"))
        << log.Text();
  }
  {
    // Only the exact name renews.
    m_cloud->Script("StartInstances", {Outcome::Failure("expiredtoken", "x"),
                                       Outcome::Failure("ExpiredTokenException", "y")});
    EXPECT_FALSE(ec2.StartInstance("i-1"));
    EXPECT_FALSE(ec2.StartInstance("i-1"));
    EXPECT_EQ(m_cloud->Calls("StartInstances").size(), 2u);
  }
}

TEST_F(CloudHandlersTest, AFailedRenewalReportsTheFirstErrorWithoutARepeat) {
  auto auth = Account("tok-old");
  EC2Handler ec2(auth.get());
  ec2.SetCredentials();
  OvTest::LogCapture log;
  m_cloud->Script("DescribeInstances", {kExpired});
  EXPECT_TRUE(ec2.DescribeInstances().empty());
  EXPECT_EQ(m_cloud->Calls("DescribeInstances").size(), 1u);
  EXPECT_TRUE(log.Contains("E: EC2 error describing instances: The security token has expired"))
      << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/aws/ec2handler")) << log.Text();
  EXPECT_TRUE(log.Contains("line:")) << log.Text();
}

TEST_F(CloudHandlersTest, WithoutCredentialsCallsFailWithoutARequest) {
  auto auth = Account();
  EC2Handler ec2(auth.get());
  SSMHandler ssm(auth.get());
  OvTest::LogCapture log;
  // Before the first hand-over, and after the log-out's clearing.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(ec2.DescribeInstances().empty());
    EXPECT_FALSE(ec2.StartInstance("i-1"));
    EXPECT_FALSE(ssm.SendPowerShellCommand("i-1", "dir", ""));
    ec2.SetCredentials();
    ssm.SetCredentials();
    ec2.ClearCredentials();
    ssm.ClearCredentials();
  }
  EXPECT_TRUE(m_cloud->Calls().empty());
  EXPECT_EQ(ec2.GetUserID(), "");
  EXPECT_TRUE(log.Contains("E: EC2 error describing instances: no cloud credentials are set"))
      << log.Text();
  EXPECT_TRUE(log.Contains("E: SSM error running PowerShell command: no cloud credentials are set"))
      << log.Text();
}

TEST_F(CloudHandlersTest, PowerShellCommandsNameTheirWorkingDirectoryOnlyWhenGiven) {
  auto auth = Account();
  SSMHandler ssm(auth.get());
  ssm.SetCredentials();
  EXPECT_TRUE(ssm.SendPowerShellCommand("i-1", "Get-Date", ""));
  EXPECT_TRUE(ssm.SendPowerShellCommand("i-2", "dir", "C:\\Data"));
  const auto calls = m_cloud->Calls("SendCommand");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command.instanceIDs, std::vector<std::string>{"i-1"});
  EXPECT_EQ(calls[0].command.documentName, "AWS-RunPowerShellScript");
  EXPECT_EQ(calls[0].command.parameters,
            (std::map<std::string, std::vector<std::string>>{{"commands", {"Get-Date"}}}));
  EXPECT_EQ(calls[1].command.parameters.at("workingDirectory"),
            std::vector<std::string>{"C:\\Data"});

  OvTest::LogCapture log;
  m_cloud->Script("SendCommand", {kExpired, Outcome::Failure("InvalidInstanceId", "not managed")});
  EXPECT_FALSE(ssm.SendPowerShellCommand("i-3", "dir", ""));
  EXPECT_EQ(m_cloud->Calls("SendCommand").size(), 4u);
  EXPECT_EQ(m_cloud->Calls("SendCommand")[3].accessKeyID, "K-RENEWED");
  EXPECT_TRUE(log.Contains("E: SSM error running PowerShell command: not managed")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/aws/ssmhandler")) << log.Text();
}

// ---- Storage ------------------------------------------------------------------------------

class S3HandlerTest : public CloudHandlersTest {
 protected:
  void SetUp() override {
    CloudHandlersTest::SetUp();
    m_auth = Account();
    m_s3 = std::make_unique<S3Handler>(m_auth.get());
    m_s3->SetCredentials();
  }
  void TearDown() override {
    m_cloud->ReleaseTransfers();
    m_s3.reset();
    CloudHandlersTest::TearDown();
  }
  bool QueueEmpties() {
    return WaitFor([&] { return m_s3->GetTasks().empty(); });
  }
  std::unique_ptr<Auth> m_auth;
  std::unique_ptr<S3Handler> m_s3;
};

TEST_F(S3HandlerTest, TransfersRunOneAtATimeOldestFirst) {
  EXPECT_EQ(m_s3->GetUserFolder(), "folder");
  m_cloud->HoldTransfers(true);
  CountingCallback started, completed;
  m_s3->AddDownloadTask("notes/a.txt", "/tmp/x/a.txt", &started, &completed);
  m_s3->AddUploadTask("/tmp/x/b.txt", "folder/b.txt");
  EXPECT_FALSE(m_s3->GetIsInProgress());  // queued, none started
  m_s3->Update();
  m_s3->Update();  // a running front task is left alone
  EXPECT_TRUE(m_s3->GetIsInProgress());
  EXPECT_EQ(started.performed, 1);
  const auto downloads = m_cloud->Calls("DownloadFile");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].arguments,
            (std::vector<std::string>{"user-data", "folder/notes/a.txt", "/tmp/x/a.txt"}));
  EXPECT_TRUE(WaitFor([&] { return m_s3->GetProgress() == 0.5f; }));

  m_cloud->ReleaseTransfers();
  ASSERT_TRUE(WaitFor([&] { return completed.performed == 1; }));
  EXPECT_EQ(m_s3->GetProgress(), 0.0f);
  EXPECT_FALSE(m_s3->GetIsInProgress());
  // The second starts only at the next Update.
  EXPECT_TRUE(m_cloud->Calls("UploadFile").empty());
  m_s3->Update();
  const auto uploads = m_cloud->Calls("UploadFile");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].arguments,
            (std::vector<std::string>{"/tmp/x/b.txt", "user-data", "folder/b.txt",
                                      "application/octet-stream"}));
  EXPECT_TRUE(QueueEmpties());
}

TEST_F(S3HandlerTest, FailedTransfersAreRetriedAtMostTwice) {
  struct Case {
    int failures;
    bool completes;
    int performed, cancelled;
  };
  // 2 failures then success; 3 failures (2 retries) and the task gives up, as a missing
  // file would otherwise retry forever.
  const Case cases[] = {{2, true, 1, 0}, {3, false, 0, 1}};
  for (const Case& c : cases) {
    std::vector<TransferStatus> statuses(c.failures, TransferStatus::FAILED);
    if (c.completes) statuses.push_back(TransferStatus::COMPLETED);
    m_cloud->ScriptTransfers(statuses);
    const size_t retriesBefore = m_cloud->Calls("RetryUpload").size();
    CountingCallback completed;
    OvTest::LogCapture log;
    m_s3->AddUploadTask("/tmp/missing.bin", "folder/missing.bin", nullptr, &completed);
    m_s3->Update();
    ASSERT_TRUE(WaitFor([&] { return completed.performed + completed.cancelled == 1; }))
        << c.failures;
    EXPECT_EQ(completed.performed, c.performed) << c.failures;
    EXPECT_EQ(completed.cancelled, c.cancelled) << c.failures;
    EXPECT_EQ(m_cloud->Calls("RetryUpload").size() - retriesBefore,
              static_cast<size_t>(std::min(c.failures, S3Handler::kMaxRetries)));
    EXPECT_TRUE(log.Contains("E: simulated failure")) << log.Text();  // the error callback
    EXPECT_TRUE(QueueEmpties());
  }
}

TEST_F(S3HandlerTest, CancellingStopsTheRunningTransferOrRemovesQueuedOnes) {
  {
    OvTest::LogCapture log;
    EXPECT_FALSE(m_s3->CancelTransfer("a", "b"));
    EXPECT_TRUE(log.Contains("E: Can't cancel transfer now; no transfer is in progress."))
        << log.Text();
  }
  m_cloud->HoldTransfers(true);
  CountingCallback runningDone, startedA, doneA, startedA2, doneB;
  m_s3->AddDownloadTask("run.bin", "/tmp/run.bin", nullptr, &runningDone);
  m_s3->AddDownloadTask("a.bin", "/tmp/a.bin", &startedA, &doneA);
  m_s3->AddDownloadTask("b.bin", "/tmp/b.bin", nullptr, &doneB);
  m_s3->AddDownloadTask("a.bin", "/tmp/a.bin", &startedA2, nullptr);
  m_s3->Update();
  ASSERT_TRUE(WaitFor([&] { return m_s3->GetProgress() == 0.5f; }));

  // No match: true, nothing changes. Two queued matches: both go, the rest keep their order.
  EXPECT_TRUE(m_s3->CancelTransfer("nothing", "/tmp/nothing"));
  EXPECT_EQ(m_s3->GetTasks().size(), 4u);
  EXPECT_TRUE(m_s3->CancelTransfer("a.bin", "/tmp/a.bin"));
  const auto left = m_s3->GetTasks();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].sourcePath, "run.bin");
  EXPECT_EQ(left[1].sourcePath, "b.bin");
  EXPECT_EQ(startedA.cancelled + doneA.cancelled + startedA2.cancelled, 3);

  // The running one ends cancelled when its manager says so; progress returns to 0.
  EXPECT_TRUE(m_s3->CancelTransfer("run.bin", "/tmp/run.bin"));
  ASSERT_TRUE(WaitFor([&] { return runningDone.cancelled == 1; }));
  EXPECT_EQ(runningDone.performed, 0);
  EXPECT_EQ(m_s3->GetProgress(), 0.0f);
  EXPECT_EQ(m_s3->GetTasks().size(), 1u);
  EXPECT_EQ(doneB.cancelled, 0);
}

TEST_F(S3HandlerTest, CallbacksMayCallTheHandler) {
  CountingCallback started, completed;
  std::atomic<int> inProgressSeen{0};
  started.onCall = [&] { inProgressSeen += m_s3->GetIsInProgress() ? 1 : 0; };
  completed.onCall = [&] {
    m_s3->GetIsInProgress();
    m_s3->Update();  // starts the next task from the pool thread
    m_s3->AddUploadTask("/tmp/c.txt", "folder/c.txt");
  };
  m_s3->AddUploadTask("/tmp/a.txt", "folder/a.txt", &started, &completed);
  m_s3->AddUploadTask("/tmp/b.txt", "folder/b.txt");
  m_s3->Update();
  ASSERT_TRUE(WaitFor([&] { return completed.performed == 1; }));
  EXPECT_EQ(inProgressSeen, 1);
  EXPECT_TRUE(WaitFor([&] { return m_cloud->Calls("UploadFile").size() == 2; }));
  ASSERT_TRUE(WaitFor([&] { return m_s3->GetTasks().size() == 1; }));  // b.txt done
  m_s3->Update();
  EXPECT_TRUE(WaitFor([&] { return m_cloud->Calls("UploadFile").size() == 3; }));
}

TEST_F(S3HandlerTest, ListingFollowsEveryPageAndDeletingNamesTheUsersKey) {
  std::vector<Cloud::StoredObject> objects{{"folder/", 0}};
  for (int i = 0; i < 2499; ++i) {
    char name[32];
    snprintf(name, sizeof name, "folder/f%04d", i);
    objects.push_back({name, static_cast<uint64_t>(i)});
  }
  objects.push_back({"other/f0001", 5});  // another user's
  m_cloud->SetObjects(objects, 1000);
  const std::map<std::string, size_t> files = m_s3->ListFiles();
  EXPECT_EQ(files.size(), 2500u);
  EXPECT_EQ(files.count(""), 1u);  // the folder's own key
  EXPECT_EQ(files.at("f2498"), 2498u);
  const auto pages = m_cloud->Calls("ListObjects");
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].arguments, (std::vector<std::string>{"user-data", "folder/", ""}));
  EXPECT_EQ(pages[1].arguments[2], "folder/f0998");

  EXPECT_TRUE(m_s3->DeleteS3File("sub/x.txt"));
  EXPECT_EQ(m_cloud->Calls("DeleteObject").at(0).arguments,
            (std::vector<std::string>{"user-data", "folder/sub/x.txt"}));

  OvTest::LogCapture log;
  m_cloud->Script("DeleteObject", {Outcome::Failure("AccessDenied", "denied")});
  m_cloud->Script("ListObjects", {Outcome(), Outcome::Failure("AccessDenied", "no list")});
  EXPECT_FALSE(m_s3->DeleteS3File("sub/x.txt"));
  EXPECT_TRUE(m_s3->ListFiles().empty());  // a failing second page loses the whole listing
  EXPECT_TRUE(log.Contains("E: S3 error deleting x.txt: denied")) << log.Text();
  EXPECT_TRUE(log.Contains("E: S3 error listing files: no list")) << log.Text();
  EXPECT_TRUE(log.Contains("File:sources/aws/s3handler")) << log.Text();

  // Without a bucket nothing is asked of the service, and a queued task ends cancelled.
  ConfigManager::m_variables.SetStringVariable("userDataBucket", "");
  const size_t requests = m_cloud->Calls().size();
  CountingCallback completed;
  m_s3->AddUploadTask("/tmp/a.txt", "folder/a.txt", nullptr, &completed);
  m_s3->Update();
  EXPECT_EQ(completed.cancelled, 1);
  EXPECT_TRUE(m_s3->GetTasks().empty());
  EXPECT_FALSE(m_s3->DeleteS3File("x"));
  EXPECT_TRUE(m_s3->ListFiles().empty());
  EXPECT_EQ(m_cloud->Calls().size(), requests);
  EXPECT_TRUE(log.Contains(
      "E: S3 error transferring /tmp/a.txt: the setting \"userDataBucket\" names no bucket"))
      << log.Text();
  ConfigManager::m_variables.SetStringVariable("userDataBucket", "user-data");

  // An expired token renews the client once.
  m_cloud->Script("DeleteObject", {kExpired});
  EXPECT_TRUE(m_s3->DeleteS3File("y"));
  const auto deletes = m_cloud->Calls("DeleteObject");
  EXPECT_EQ(deletes.back().accessKeyID, "K3-RENEWED");
}

TEST_F(S3HandlerTest, ConfigurationChangesAreUploadedOnlyWhileLoggedIn) {
  OvTest::AddShippedResources();
  ConfigManager::LoadConfig();
  ConfigManager::m_variables.SetStringVariable("accountBaseUrl", m_stub->BaseUrl());
  m_s3->SetCredentials();  // loading replaced nothing of the handler's, but be explicit
  ConfigManager::SetStringVariable("userDataBucket", "user-data");
  auto tasks = m_s3->GetTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].destinationPath, "folder/config.xml");
  EXPECT_EQ(tasks[0].sourcePath.filename(), "temp_config.xml");

  m_s3->ClearCredentials();
  EXPECT_EQ(m_s3->GetUserFolder(), "");
  ConfigManager::SetBoolVariable("webDebugLog", false);
  EXPECT_EQ(m_s3->GetTasks().size(), 1u);
  // Without a client nothing is asked of the service and nothing queued starts.
  OvTest::LogCapture log;
  EXPECT_TRUE(m_s3->ListFiles().empty());
  EXPECT_FALSE(m_s3->DeleteS3File("x"));
  m_s3->Update();
  EXPECT_TRUE(m_cloud->Calls().empty());
  EXPECT_TRUE(log.Contains("E: S3 error listing files: no cloud credentials are set"))
      << log.Text();
}

TEST_F(CloudHandlersTest, TheDefaultBackEndFailsEveryCallWithOneWarning) {
  // The warning comes once per process: checked in a process of its own, as other tests of
  // the program meet the default back end too.
  const auto checks = [&] {
    Cloud::SetBackend(nullptr);
    OvTest::LogCapture log;
    auto auth = Account();
    EC2Handler ec2(auth.get());
    SSMHandler ssm(auth.get());
    S3Handler s3(auth.get());
    ec2.SetCredentials();
    ssm.SetCredentials();
    s3.SetCredentials();
    EXPECT_TRUE(ec2.DescribeInstances().empty());
    EXPECT_FALSE(ec2.StartInstance("i-1"));
    EXPECT_FALSE(ssm.SendPowerShellCommand("i-1", "dir", ""));
    EXPECT_FALSE(s3.DeleteS3File("x"));
    EXPECT_TRUE(s3.ListFiles().empty());
    CountingCallback completed;
    s3.AddDownloadTask("x", (Home() / "x").string(), nullptr, &completed);
    s3.Update();
    ASSERT_TRUE(WaitFor([&] { return completed.cancelled == 1; }));
    EXPECT_TRUE(WaitFor([&] { return s3.GetTasks().empty(); }));
    int warnings = 0;
    for (const std::string& line : log.Lines())
      if (line.find("W: Cloud: cloud services are not available in this build") == 0) ++warnings;
    EXPECT_EQ(warnings, 1) << log.Text();
    EXPECT_TRUE(log.Contains(
        "E: EC2 error describing instances: cloud services are not available in this build"))
        << log.Text();
    EXPECT_TRUE(log.Contains("E: S3 error listing files: cloud services are not available"))
        << log.Text();
  };
  OV_EXPECT_IN_FRESH_PROCESS(checks());
}

}  // namespace
