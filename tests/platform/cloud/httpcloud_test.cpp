// The cloud back end over HTTP, driven through the handlers as the host drives them: storage
// against s3rver (an S3-compatible server from npm) behind a gate that checks every request's
// signature with botocore (s3rver itself takes any Signature Version 4 of a known key), and
// machines and commands against a loopback service of the test's own that checks the same.
#include "platform/cloud/httpcloud.h"

#include "platform/cloud/sigv4.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "aws/ec2handler.h"
#include "aws/s3handler.h"
#include "aws/ssmhandler.h"
#include "configsettings/configmanager.h"
#include "online/userauthenticator/userauthenticator.h"
#include "platform/csharpcallback.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/peerprocess.h"
#include "support/python.h"
#include "support/pythonpeer.h"
#include "support/tempdir.h"

namespace {

using Auth = UserAuthenticator;

// SetUp checks this path before starting node, so a missing install fails at once with a hint
// instead of after the 20 second wait for the port.
const char kS3rverScript[] = "/usr/local/lib/orvanta-npm/node_modules/s3rver/bin/s3rver.js";
// s3rver's one account.
const char kS3rverKey[] = "S3RVER";

// The wait loops read these counters and do not call Update again, so a count may rise on another
// thread while the test polls it; hence the atomics. Counting, instead of setting a flag, lets a
// test tell exactly one report from a repeated one.
class HttpCloudCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++performed; }
  void CancelCallback() override { ++cancelled; }
  std::atomic<int> performed{0};
  std::atomic<int> cancelled{0};
};

// Polls about once a millisecond on the calling thread, so a condition may safely write to the
// test's locals. The condition is tested before the deadline: one that already holds returns true
// even with a timeout of 0. The steady clock keeps changes of the system time from stretching or
// cutting the wait.
bool HttpCloudWaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// An authenticator whose storage credentials are `key` and `secret`, storage folder "folder".
std::unique_ptr<Auth> HttpCloudAccount(const std::string& key, const std::string& secret) {
  Auth::UserCredentials c;
  c.version = 1;
  c.email = "a@b.com";
  c.userToken = "tok";
  c.userTokenExpiration = "2999-01-01T00:00:00";
  // The last piece between colons is what the tests see again: "a:b:c" makes the machine service
  // report the user "c", and "arn:x:folder" below makes GetUserFolder return "folder". Changing
  // either string changes those expectations.
  c.ec2_ssm_creds = {key, secret, "2999-01-01T00:00:00", "", "a:b:c"};
  c.dydb_s3_creds = {key, secret, "2999-01-01T00:00:00", "", "arn:x:folder"};
  c.rememberMe = true;
  // The credentials reach the authenticator through its cache file, since the constructor below
  // takes no arguments. The file must therefore be written before the object is made.
  OvTest::WriteFile(Auth::CachePath(), Auth::EncodeCache(c));
  return std::make_unique<Auth>();
}

// The botocore-checked peers (tests/platform/cloud/cloudpeer.py).
std::unique_ptr<OvTest::PythonPeer> HttpCloudPeer(const std::vector<std::string>& args) {
  // The first argument picks the peer's role, "storage" or "machines"; the others are the key id,
  // the secret and, for storage, the port to pass requests on to.
  return std::make_unique<OvTest::PythonPeer>(
      OvTest::ReadFile(OV_TEST_SOURCE_DIR "/platform/cloud/cloudpeer.py"), args);
}

// A request goes from the handler to the gate and from there to s3rver, both started anew for each
// test over a data folder inside that test's home. Objects therefore do not carry over from one
// test to the next.
class S3rverTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_TRUE(std::filesystem::exists(kS3rverScript))
        << "s3rver is missing: run scripts/install-deps.sh";
    const int port = m_s3rverPort = OvTest::FreePort();
    std::filesystem::create_directories(Home() / "s3rver");
    // The bucket is made by s3rver itself at start, so the tests can upload without a call that
    // creates it.
    m_server = std::make_unique<OvTest::PeerProcess>(
        std::vector<std::string>{"node", kS3rverScript, "-d", (Home() / "s3rver").string(), "-a",
                                 "127.0.0.1", "-p", std::to_string(port), "--configure-bucket",
                                 "user-data"},
        (Home() / "s3rver.log").string());
    // Starting the process does not mean it is listening yet. The gate forwards to this port, so
    // it is started only after the port answers.
    ASSERT_TRUE(OvTest::WaitForPort(port, std::chrono::seconds(20))) << m_server->Output();
    m_gate = HttpCloudPeer({"storage", kS3rverKey, kS3rverKey, std::to_string(port)});
    ASSERT_TRUE(m_gate->Ready() && m_gate->Port() > 0) << m_gate->FirstLine();
    // The endpoint is the gate's port, not s3rver's. Pointing it at s3rver would still let the
    // transfers run, but nothing would check their signatures.
    ConfigManager::m_variables.SetStringVariable(
        "cloudStorageEndpoint", "http://127.0.0.1:" + std::to_string(m_gate->Port()));
    // The bucket goes into the path, as in /user-data/folder/x, because a numeric loopback address
    // cannot carry it as a subdomain. The paths expected from the gate depend on this.
    ConfigManager::m_variables.SetBoolVariable("cloudPathStyle", true);
    ConfigManager::m_variables.SetStringVariable("userDataBucket", "user-data");
  }
  // The configuration is static and outlives the fixture. An endpoint left in place would send
  // later tests to a port whose server has stopped.
  void TearDown() override {
    for (const char* name : {"cloudStorageEndpoint", "userDataBucket", "cloudCredentialsFile"})
      ConfigManager::m_variables.SetStringVariable(name, "");
  }
  std::unique_ptr<OvTest::PeerProcess> m_server;
  // Declared after m_server and so destroyed before it: the gate goes away while the server it
  // forwards to is still there.
  std::unique_ptr<OvTest::PythonPeer> m_gate;
  // Kept so that a test can reach the store directly, past the gate.
  int m_s3rverPort = 0;
};

// Fills the file eight bytes at a time from a fixed seed, so each run gets the same content. A
// size that is no multiple of 8 ends in zero bytes: of 20 bytes, 16 are random and the last 4 stay
// zero. The content is returned for comparison with what comes back.
std::string HttpCloudRandomFile(const std::filesystem::path& path, size_t bytes) {
  std::string data(bytes, '\0');
  std::mt19937_64 random(95);
  for (size_t i = 0; i + 8 <= bytes; i += 8) {
    const uint64_t v = random();
    std::memcpy(&data[i], &v, 8);
  }
  OvTest::WriteFile(path, data);
  return data;
}

TEST_F(S3rverTest, TheTransferManagerMovesALargeFileInPartsAndBack) {
  auto auth = HttpCloudAccount(kS3rverKey, kS3rverKey);
  S3Handler s3(auth.get());
  s3.SetCredentials();
  ASSERT_EQ(s3.GetUserFolder(), "folder");
  const std::filesystem::path local = Home() / "big.bin";
  // 64 shifted left by 20 is 67,108,864 bytes, large enough for the transfer to be split into
  // parts and to last long enough for progress to be seen and a cancel to land midway.
  const std::string data = HttpCloudRandomFile(local, size_t(64) << 20);

  // Up, in parts, with progress between the ends.
  HttpCloudCallback uploaded;
  // An upload takes the full key, folder included, while downloads, cancels and deletes take the
  // name inside the user's folder: "folder/big.bin" here is "big.bin" further down.
  s3.AddUploadTask(local.string(), "folder/big.bin", nullptr, &uploaded);
  s3.Update();
  // A copy of the task list taken right after Update, while the upload is still running; its
  // handle tells whether the transfer was split.
  const std::deque<S3TransferTask> running = s3.GetTasks();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_TRUE(running[0].transferHandle->IsMultipart());
  // Progress falls back to 0 once nothing is running, so a value between the ends has to be caught
  // inside the wait. It stays 0 if no poll ever saw one, and the check after the wait then fails.
  float midway = 0.0f;
  ASSERT_TRUE(HttpCloudWaitFor(
      [&] {
        const float p = s3.GetProgress();
        if (p > 0.0f && p < 1.0f) midway = p;
        // Waiting for either count ends the wait as soon as the transfer reports, also when it
        // failed. The check that follows tells the two outcomes apart without running into the
        // timeout.
        return uploaded.performed + uploaded.cancelled > 0;
      },
      120000));
  EXPECT_EQ(uploaded.performed, 1);
  EXPECT_GT(midway, 0.0f);
  EXPECT_EQ(s3.GetProgress(), 0.0f);

  // Listed by the folder's prefix, with its size.
  const std::map<std::string, size_t> files = s3.ListFiles();
  ASSERT_EQ(files.count("big.bin"), 1u);
  EXPECT_EQ(files.at("big.bin"), data.size());

  // Down, byte for byte.
  const std::filesystem::path copy = Home() / "copy.bin";
  HttpCloudCallback downloaded;
  s3.AddDownloadTask("big.bin", copy.string(), nullptr, &downloaded);
  s3.Update();
  ASSERT_TRUE(
      HttpCloudWaitFor([&] { return downloaded.performed + downloaded.cancelled > 0; }, 120000));
  EXPECT_EQ(downloaded.performed, 1);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 64 MiB strings on a mismatch.
  EXPECT_TRUE(OvTest::ReadFile(copy) == data) << "the download differs";
  EXPECT_FALSE(std::filesystem::exists(copy.string() + ".part"));

  // A download cancelled midway leaves no file, whole or partial.
  const std::filesystem::path cancelled = Home() / "cancelled.bin";
  HttpCloudCallback stopped;
  s3.AddDownloadTask("big.bin", cancelled.string(), nullptr, &stopped);
  s3.Update();
  // Some bytes must have arrived before the cancel, or it could hit a transfer that has not begun
  // and prove nothing about cleaning up a partial file.
  ASSERT_TRUE(HttpCloudWaitFor([&] { return s3.GetProgress() > 0.0f; }, 60000));
  // The transfer is named by the same pair it was added with, the name in the folder and the local
  // path.
  EXPECT_TRUE(s3.CancelTransfer("big.bin", cancelled.string()));
  // The files are looked at only after the callback has come, since the transfer may still be
  // writing when CancelTransfer returns.
  ASSERT_TRUE(HttpCloudWaitFor([&] { return stopped.performed + stopped.cancelled > 0; }, 60000));
  EXPECT_EQ(stopped.cancelled, 1);
  EXPECT_FALSE(std::filesystem::exists(cancelled));
  EXPECT_FALSE(std::filesystem::exists(cancelled.string() + ".part"));

  // What another S3 client (botocore's) reads of the object from the store itself: the file,
  // put together from its parts.
  std::string out;
  // The script uses s3rver's own port, so neither the gate nor the code under test takes part in
  // this read. The raw string is broken in two to put the port number in.
  ASSERT_EQ(OvTest::RunPython(R"(
import hashlib, botocore.session
from botocore.config import Config
s3 = botocore.session.get_session().create_client("s3", endpoint_url="http://127.0.0.1:)" +
                                  std::to_string(m_s3rverPort) + R"(", region_name="us-east-1",
    aws_access_key_id="S3RVER", aws_secret_access_key="S3RVER", config=Config(s3={"addressing_style": "path"}))
o = s3.get_object(Bucket="user-data", Key="folder/big.bin")
print(o["ContentLength"], hashlib.sha256(o["Body"].read()).hexdigest())
)",
                              &out),
            0)
      << out;
  // Python's print puts one space between the two values and a newline at the end, so the expected
  // text is "67108864", a space, the hash in hex and a newline.
  EXPECT_EQ(out, std::to_string(data.size()) + " " + Cloud::Sha256Hex(data) + "\n");

  // Deleted, and gone from the listing.
  EXPECT_TRUE(s3.DeleteS3File("big.bin"));
  EXPECT_EQ(s3.ListFiles().count("big.bin"), 0u);
}

TEST_F(S3rverTest, ListingsStartAfterTheirMarkerAndSmallFilesGoInOnePiece) {
  auto auth = HttpCloudAccount(kS3rverKey, kS3rverKey);
  S3Handler s3(auth.get());
  s3.SetCredentials();
  // Names with spaces and signs are encoded in paths and queries.
  const std::vector<std::string> names = {"a b.txt", "c+d=e.txt", "sub/dir/f.txt"};
  for (const std::string& name : names) {
    const std::filesystem::path local = Home() / "small.txt";
    OvTest::WriteFile(local, "contents of " + name);
    // A new callback for each file, living on this pass's stack. The wait below keeps it alive
    // until the transfer has reported to it.
    HttpCloudCallback done;
    s3.AddUploadTask(local.string(), "folder/" + name, nullptr, &done);
    s3.Update();
    ASSERT_TRUE(HttpCloudWaitFor([&] { return done.performed + done.cancelled > 0; }, 20000))
        << name;
    EXPECT_EQ(done.performed, 1) << name;
  }
  const std::map<std::string, size_t> files = s3.ListFiles();
  for (const std::string& name : names) {
    ASSERT_EQ(files.count(name), 1u) << name;
    // The content holds the name, so sizes differ between names of different length: "contents of
    // a b.txt" is 19 bytes. A listing that mixed up entries would show here.
    EXPECT_EQ(files.at(name), ("contents of " + name).size());
  }
  // The storage client's own pages, one key at a time through the marker.
  std::shared_ptr<Cloud::StorageClient> client =
      Cloud::GetBackend().MakeStorageClient({kS3rverKey, kS3rverKey, ""}, "us-east-1");
  // The client works on whole keys with the bucket given, whereas the handler adds and strips the
  // folder. The prefix "folder/sub/" matches one of the three objects, and an empty marker starts
  // at the beginning.
  const Cloud::ResultOutcome<Cloud::ObjectListing> page =
      client->ListObjects("user-data", "folder/sub/", "");
  ASSERT_TRUE(page.success) << page.message;
  ASSERT_EQ(page.result.objects.size(), 1u);
  EXPECT_EQ(page.result.objects[0].key, "folder/sub/dir/f.txt");
  // The marker itself is left out. Of the three keys in byte order, "folder/a b.txt" is skipped,
  // which leaves "folder/c+d=e.txt" and "folder/sub/dir/f.txt".
  const Cloud::ResultOutcome<Cloud::ObjectListing> after =
      client->ListObjects("user-data", "folder/", "folder/a b.txt");
  ASSERT_TRUE(after.success) << after.message;
  ASSERT_EQ(after.result.objects.size(), 2u);
  EXPECT_EQ(after.result.objects[0].key, "folder/c+d=e.txt");
  // Downloads of a missing key fail (and are retried) and leave no file.
  HttpCloudCallback missing;
  s3.AddDownloadTask("nothing.txt", (Home() / "nothing.txt").string(), nullptr, &missing);
  s3.Update();
  // The wait covers the retries as well, since the callback reports the end of the whole task and
  // not of one attempt.
  ASSERT_TRUE(HttpCloudWaitFor([&] { return missing.performed + missing.cancelled > 0; }, 20000));
  EXPECT_EQ(missing.cancelled, 1);
  EXPECT_FALSE(std::filesystem::exists(Home() / "nothing.txt"));
  EXPECT_FALSE(std::filesystem::exists(Home() / "nothing.txt.part"));
}

// Keys with "." and ".." segments go out as they are, so the signature covers the path the
// service gets. (s3rver itself stores objects under path.join of the key, which merges such
// segments, so a listing there shows the merged names: the gate's record of each request's
// path is what shows the key arrived whole.)
TEST_F(S3rverTest, KeysWithDotSegmentsAreSignedAndSentAsTheyAre) {
  auto auth = HttpCloudAccount(kS3rverKey, kS3rverKey);
  S3Handler s3(auth.get());
  s3.SetCredentials();
  // Runs one transfer to its end and returns whether it was performed exactly once. A cancelled or
  // timed-out transfer gives false, and the callback is local because nothing outlives the call.
  const auto transfer = [&](bool upload, const std::filesystem::path& local,
                            const std::string& name) {
    HttpCloudCallback done;
    if (upload)
      s3.AddUploadTask(local.string(), "folder/" + name, nullptr, &done);
    else
      s3.AddDownloadTask(name, local.string(), nullptr, &done);
    s3.Update();
    EXPECT_TRUE(HttpCloudWaitFor([&] { return done.performed + done.cancelled > 0; }, 30000))
        << name;
    return done.performed == 1;
  };
  // What the gate heard, up to and including the line that starts with `until`.
  const auto heard = [&](const std::string& until) {
    std::vector<std::string> lines;
    while (const std::optional<std::string> line = m_gate->ReadLine(10000)) {
      lines.push_back(*line);
      if (line->rfind(until, 0) == 0) break;
    }
    return lines;
  };
  // The names cover a ".." segment, a "." segment, and dots that form no such segment: ".." inside
  // a name and a file name with a leading dot.
  for (const std::string name : {"dots/a/../b.bin", "dots/./c.bin", "dots/x..y/.hidden"}) {
    const std::string path = "/user-data/folder/" + name;
    const std::string data = "contents of " + name;
    OvTest::WriteFile(Home() / "up.bin", data);
    EXPECT_TRUE(transfer(true, Home() / "up.bin", name)) << name;
    std::vector<std::string> lines = heard("ok PUT " + path);
    ASSERT_FALSE(lines.empty()) << name;
    // The gate's line ends with the size of the request's body. For "dots/./c.bin" the content is
    // 24 bytes, so the line is "ok PUT /user-data/folder/dots/./c.bin 24"; GET and DELETE send no
    // body and end in 0.
    EXPECT_EQ(lines.back(), "ok PUT " + path + " " + std::to_string(data.size())) << name;
    const std::filesystem::path copy = Home() / "down.bin";
    EXPECT_TRUE(transfer(false, copy, name)) << name;
    EXPECT_EQ(OvTest::ReadFile(copy), data) << name;
    lines = heard("ok GET " + path);
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_EQ(lines.back(), "ok GET " + path + " 0") << name;
    // This is the one name of the three that path.join leaves alone, so it is the one that can be
    // looked up in s3rver's listing.
    if (name == "dots/x..y/.hidden") {
      EXPECT_EQ(s3.ListFiles().count(name), 1u);
    }
    EXPECT_TRUE(s3.DeleteS3File(name)) << name;
    lines = heard("ok DELETE " + path);
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_EQ(lines.back(), "ok DELETE " + path + " 0") << name;
    // By now the list holds what the gate reported since the GET, including the listing request
    // made for the last name, so a refusal of any of these is caught too.
    for (const std::string& line : lines)
      EXPECT_EQ(line.rfind("refused", 0), std::string::npos) << line;
  }
  EXPECT_EQ(s3.ListFiles().count("dots/x..y/.hidden"), 0u);
}

TEST_F(S3rverTest, ADownloadLargerThanTheBoundFailsAndLeavesNoFile) {
  auto auth = HttpCloudAccount(kS3rverKey, kS3rverKey);
  S3Handler s3(auth.get());
  s3.SetCredentials();
  // Two MiB against the bound of one set below. The bound is set after the upload, so it is the
  // download alone that meets it.
  HttpCloudRandomFile(Home() / "two.bin", size_t(2) << 20);
  HttpCloudCallback up;
  s3.AddUploadTask((Home() / "two.bin").string(), "folder/two.bin", nullptr, &up);
  s3.Update();
  ASSERT_TRUE(HttpCloudWaitFor([&] { return up.performed + up.cancelled > 0; }, 30000));
  ASSERT_EQ(up.performed, 1);
  ConfigManager::m_variables.SetIntVariable("cloudMaxDownloadMiB", 1);
  OvTest::LogCapture log;
  HttpCloudCallback down;
  s3.AddDownloadTask("two.bin", (Home() / "copy.bin").string(), nullptr, &down);
  s3.Update();
  ASSERT_TRUE(HttpCloudWaitFor([&] { return down.performed + down.cancelled > 0; }, 60000));
  // Put back as soon as the transfer has ended, because the setting is shared with the tests that
  // run later in this process.
  ConfigManager::m_variables.SetIntVariable("cloudMaxDownloadMiB", 0);
  EXPECT_EQ(down.cancelled, 1);
  EXPECT_FALSE(std::filesystem::exists(Home() / "copy.bin"));
  EXPECT_FALSE(std::filesystem::exists(Home() / "copy.bin.part"));
  EXPECT_TRUE(log.Contains("the object is larger than the 1 MiB a download may take"))
      << log.Text();
}

TEST_F(S3rverTest, AWrongSecretIsTheServicesSignatureMismatch) {
  std::shared_ptr<Cloud::StorageClient> client =
      Cloud::GetBackend().MakeStorageClient({kS3rverKey, "not-the-secret", ""}, "us-east-1");
  const Cloud::ResultOutcome<Cloud::ObjectListing> listing =
      client->ListObjects("user-data", "folder/", "");
  EXPECT_FALSE(listing.success);
  // The gate rejects the signature, so this name has come from the reply's error body through the
  // client to the caller.
  EXPECT_EQ(listing.exceptionName, "SignatureDoesNotMatch");
  // Through the handler: its failure report names the service's message, never the secret.
  auto auth = HttpCloudAccount(kS3rverKey, "not-the-secret");
  S3Handler s3(auth.get());
  s3.SetCredentials();
  OvTest::LogCapture log;
  // A failed listing gives an empty map, the same as an empty folder; the log line checked below
  // is what tells them apart.
  EXPECT_TRUE(s3.ListFiles().empty());
  EXPECT_FALSE(s3.DeleteS3File("x"));
  EXPECT_TRUE(
      log.Contains("E: S3 error listing files: The request signature we calculated does not match"))
      << log.Text();
  EXPECT_EQ(log.Text().find("not-the-secret"), std::string::npos) << log.Text();
}

TEST_F(S3rverTest, CredentialsComeFromAFileOnlyTheUserCanRead) {
  const std::filesystem::path file = Home() / "credentials";
  // The mode is set separately after the write, so the process's umask does not decide which modes
  // this test runs with.
  OvTest::WriteFile(file,
                    "[default]\naws_access_key_id = S3RVER\naws_secret_access_key = S3RVER\n");
  ConfigManager::m_variables.SetStringVariable("cloudCredentialsFile", file.string());
  ::chmod(file.c_str(), 0644);
  OvTest::LogCapture log;
  // Empty credentials make the back end turn to the configured file. With mode 0644 the file is
  // refused, and the call ends with the same name as when no back end is configured.
  const auto refused =
      Cloud::GetBackend().MakeStorageClient({}, "us-east-1")->ListObjects("user-data", "", "");
  EXPECT_EQ(refused.exceptionName, Cloud::kUnavailableName);
  EXPECT_TRUE(log.Contains("is readable by others; it must be mode 0600")) << log.Text();
  ::chmod(file.c_str(), 0600);
  // The file's content and the setting are unchanged from the refused call. Only the mode differs,
  // 0600 instead of 0644, so the mode alone decides.
  const auto listed =
      Cloud::GetBackend().MakeStorageClient({}, "us-east-1")->ListObjects("user-data", "", "");
  EXPECT_TRUE(listed.success) << listed.exceptionName << ": " << listed.message;
  EXPECT_EQ(log.Text().find("aws_secret"), std::string::npos);
}

// One service plays both the machine and the command endpoint and prints a line for each request.
// Heard takes these lines in order, so a test has to read or drop the lines of earlier requests
// before it can check a later one. With no line within 5 seconds it returns "(nothing)", which
// fails the comparison instead of hanging.
class MachineServiceTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_service = HttpCloudPeer({"machines", "K1", "SECRET-EC2"});
    ASSERT_TRUE(m_service->Ready() && m_service->Port() > 0) << m_service->FirstLine();
    const std::string address = "http://127.0.0.1:" + std::to_string(m_service->Port());
    ConfigManager::m_variables.SetStringVariable("cloudMachineEndpoint", address);
    ConfigManager::m_variables.SetStringVariable("cloudCommandEndpoint", address);
  }
  void TearDown() override {
    for (const char* name : {"cloudMachineEndpoint", "cloudCommandEndpoint"})
      ConfigManager::m_variables.SetStringVariable(name, "");
  }
  // The service's report of the next request.
  std::string Heard() { return m_service->ReadLine(5000).value_or("(nothing)"); }
  std::unique_ptr<OvTest::PythonPeer> m_service;
};

TEST_F(MachineServiceTest, MachinesAreListedStartedAndStoppedByTheUsersTag) {
  auto auth = HttpCloudAccount("K1", "SECRET-EC2");
  EC2Handler ec2(auth.get());
  ec2.SetCredentials();
  using Details = std::vector<std::pair<std::string, std::string>>;
  // Reduces each machine to its id and state for a plain comparison. One call follows the pages
  // and so leaves two lines in the service's report.
  auto listed = [&] {
    Details out;
    for (const EC2Handler::InstanceDetails& d : ec2.DescribeInstances())
      out.emplace_back(d.instanceID, d.instanceState);
    return out;
  };
  // The user "c" owns two of the three machines, one page each.
  EXPECT_EQ(listed(), (Details{{"i-1", "stopped"}, {"i-2", "running"}}));
  EXPECT_EQ(Heard(), "ok DescribeInstances c page 0");
  EXPECT_EQ(Heard(), "ok DescribeInstances c page 1");
  EXPECT_TRUE(ec2.StartInstance("i-1"));
  EXPECT_EQ(Heard(), "ok StartInstances i-1");
  EXPECT_TRUE(ec2.StopInstance("i-2"));
  EXPECT_EQ(Heard(), "ok StopInstances i-2");
  EXPECT_EQ(listed(), (Details{{"i-1", "running"}, {"i-2", "stopped"}}));
  // Drops the two page reports of the second listing, which were checked in full the first time.
  Heard();
  Heard();
  OvTest::LogCapture log;
  EXPECT_FALSE(ec2.StartInstance("i-9"));
  EXPECT_TRUE(
      log.Contains("E: EC2 error starting instance i-9: The instance ID 'i-9' does not exist"))
      << log.Text();
}

TEST_F(MachineServiceTest, ACommandIsSentAndItsStatusRead) {
  auto auth = HttpCloudAccount("K1", "SECRET-EC2");
  SSMHandler ssm(auth.get());
  ssm.SetCredentials();
  EXPECT_TRUE(ssm.SendPowerShellCommand("i-1", "Get-ChildItem", "C:\\data"));
  // Parameter values are lists even when there is one value. In this raw string the two
  // backslashes are the JSON escape for one, while the argument passed above holds a single
  // backslash.
  EXPECT_EQ(Heard(),
            R"(ok SendCommand {"DocumentName": "AWS-RunPowerShellScript", "InstanceIds": ["i-1"], )"
            R"("Parameters": {"commands": ["Get-ChildItem"], "workingDirectory": ["C:\\data"]}})");
  const std::string id = ssm.GetLastCommandID();
  EXPECT_EQ(id, "c-1");
  // The service answers the first status call with InProgress and the next with Success, so both
  // the order and the number of these calls matter.
  EXPECT_EQ(ssm.GetCommandStatus(id, "i-1"), "InProgress");
  EXPECT_EQ(ssm.GetCommandStatus(id, "i-1"), "Success");
  // No working directory: no such parameter.
  EXPECT_TRUE(ssm.SendPowerShellCommand("i-2", "dir", ""));
  // These two lines belong to the status calls above, which have to be dropped before the second
  // command's line can be read.
  Heard();
  Heard();
  EXPECT_EQ(Heard(),
            R"(ok SendCommand {"DocumentName": "AWS-RunPowerShellScript", "InstanceIds": ["i-2"], )"
            R"("Parameters": {"commands": ["dir"]}})");
  OvTest::LogCapture log;
  // An unknown command yields an empty status instead of an error value, so the reason is to be
  // found in the log alone.
  EXPECT_EQ(ssm.GetCommandStatus("c-9", "i-1"), "");
  EXPECT_TRUE(log.Contains("E: SSM error reading the command's status: no such invocation"))
      << log.Text();
}

TEST_F(MachineServiceTest, AWrongSecretIsRefusedByBothServices) {
  auto auth = HttpCloudAccount("K1", "WRONG");
  EC2Handler ec2(auth.get());
  SSMHandler ssm(auth.get());
  ec2.SetCredentials();
  ssm.SetCredentials();
  OvTest::LogCapture log;
  EXPECT_TRUE(ec2.DescribeInstances().empty());
  EXPECT_FALSE(ssm.SendPowerShellCommand("i-1", "dir", ""));
  // Reads the first line reported, which belongs to the DescribeInstances call because it was sent
  // first.
  EXPECT_EQ(Heard(), "refused signature does not match");
  EXPECT_TRUE(log.Contains("E: EC2 error describing instances: AWS was not able to validate"))
      << log.Text();
  EXPECT_TRUE(
      log.Contains("E: SSM error running PowerShell command: The request signature we calculated"))
      << log.Text();
  EXPECT_EQ(log.Text().find("WRONG"), std::string::npos) << log.Text();
}

TEST(HttpCloudTransport, PeersAreVerifiedAndFailuresInTransitAreNamed) {
  // Cleared before the stub starts, since the bundle that makes the stub trusted is put in place
  // by StartTrustedStub and would be lost the other way round.
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  std::unique_ptr<OvTest::HttpsStub> stub =
      OvTest::StartTrustedStub(OvTest::JsonOf(R"({"/": [{"json": {"a": 1}}]})"));
  ASSERT_TRUE(stub);
  ConfigManager::m_variables.SetStringVariable("cloudMachineEndpoint",
                                               "https://127.0.0.1:" + std::to_string(stub->Port()));
  const std::shared_ptr<Cloud::MachineClient> client =
      Cloud::GetBackend().MakeMachineClient({"K", "S", ""}, "us-east-2");
  // Trusted through the CA bundle: the request arrives, and a reply that is no listing is
  // refused.
  EXPECT_EQ(client->DescribeInstances("tag:UserID", {"c"}).exceptionName, "MalformedReply");
  // One request for the refused reply: a malformed body is not tried again, unlike a failed
  // connection.
  ASSERT_EQ(stub->Paths().size(), 1u);
  // The system's store does not know the test's authority: no request is answered.
  ConfigManager::m_variables.SetStringVariable("webCaBundle", "");
  // The client is the one made while the bundle was set, so this also shows that the bundle
  // setting is looked at for each call and not fixed when the client is made.
  const Cloud::ResultOutcome<std::vector<Cloud::Reservation>> untrusted =
      client->DescribeInstances("tag:UserID", {"c"});
  EXPECT_EQ(untrusted.exceptionName, "NetworkError");
  // Still one path: the connection broke off in the TLS handshake, before any request was sent.
  EXPECT_EQ(stub->Paths().size(), 1u);
  // A closed port: three attempts, then the failure.
  ConfigManager::m_variables.SetStringVariable(
      "cloudMachineEndpoint", "http://127.0.0.1:" + std::to_string(OvTest::FreePort()));
  EXPECT_EQ(Cloud::GetBackend()
                .MakeMachineClient({"K", "S", ""}, "us-east-2")
                ->StartInstances({"i-1"})
                .exceptionName,
            "NetworkError");
  ConfigManager::m_variables.SetStringVariable("cloudMachineEndpoint", "");
  // With no endpoint, the failing default as before.
  EXPECT_EQ(Cloud::GetBackend()
                .MakeMachineClient({"K", "S", ""}, "us-east-2")
                ->StartInstances({"i-1"})
                .exceptionName,
            Cloud::kUnavailableName);
}

// A loopback service that answers every request with a body of 1,001 nested arrays: status
// 400 (an error reply that is no XML), or 200 for the command service's status calls.
const char kDeepJsonService[] = R"(
import http.server, sys
DEEP = b"[" * 1001 + b"]" * 1001
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *args):
        pass
    def answer(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
        ok = "GetCommandInvocation" in self.headers.get("X-Amz-Target", "")
        self.send_response(200 if ok else 400)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(DEEP)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(DEEP)
        print(self.command, self.path, flush=True)
    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = answer
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

// Sends the same reply through every kind of call: two transfers on pool threads and six direct
// calls. A parser that threw or recursed without a limit would end the process here instead of
// failing a check.
TEST(HttpCloudHostileReplies, ADeeplyNestedReplyFailsEachCallWithOneLine) {
  OvTest::PythonPeer service(kDeepJsonService);
  ASSERT_TRUE(service.Ready() && service.Port() > 0) << service.FirstLine();
  const std::string address = "http://127.0.0.1:" + std::to_string(service.Port());
  for (const char* name : {"cloudStorageEndpoint", "cloudMachineEndpoint", "cloudCommandEndpoint"})
    ConfigManager::m_variables.SetStringVariable(name, address);
  ConfigManager::m_variables.SetBoolVariable("cloudPathStyle", true);
  const Cloud::Credentials keys{"K", "S", ""};
  const std::shared_ptr<Cloud::StorageClient> storage =
      Cloud::GetBackend().MakeStorageClient(keys, "us-east-1");
  const std::shared_ptr<Cloud::MachineClient> machines =
      Cloud::GetBackend().MakeMachineClient(keys, "us-east-2");
  const std::shared_ptr<Cloud::CommandClient> commands =
      Cloud::GetBackend().MakeCommandClient(keys, "us-east-2");

  // The transfers run on the pool's threads, where a throw would end the process.
  OvTest::TempDir dir;
  OvTest::WriteFile(dir / "up.bin", "some bytes");
  Cloud::ThreadPool pool(2);
  std::mutex mutex;
  // Filled by the error callback on the pool's threads and read by the test thread, so both sides
  // hold the mutex.
  std::vector<Cloud::Outcome> transferErrors;
  Cloud::TransferCallbacks callbacks;
  callbacks.error = [&](const Cloud::TransferManager*, const Cloud::TransferHandlePtr&,
                        const Cloud::Outcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex);
    transferErrors.push_back(outcome);
  };
  const std::shared_ptr<Cloud::TransferManager> transfers =
      Cloud::GetBackend().MakeTransferManager(storage, pool, callbacks);
  const Cloud::TransferHandlePtr down =
      transfers->DownloadFile("user-data", "folder/x.bin", (dir / "x.bin").string());
  const Cloud::TransferHandlePtr up =
      transfers->UploadFile((dir / "up.bin").string(), "user-data", "folder/up.bin", "", {});
  // A transfer counts as ended in whatever state follows these two, so one that wrongly completed
  // or was cancelled also stops the wait and is then caught by the FAILED checks.
  const auto final = [](const Cloud::TransferHandlePtr& handle) {
    const Cloud::TransferStatus status = handle->GetStatus();
    return status != Cloud::TransferStatus::NOT_STARTED &&
           status != Cloud::TransferStatus::IN_PROGRESS;
  };
  ASSERT_TRUE(HttpCloudWaitFor([&] { return final(down) && final(up); }, 60000));
  EXPECT_EQ(down->GetStatus(), Cloud::TransferStatus::FAILED);
  EXPECT_EQ(up->GetStatus(), Cloud::TransferStatus::FAILED);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));

  // The checks after the loop pick entries 0 and 5 by position, so "list" must stay first and
  // "status" sixth. Results are dropped on the way into the common Outcome, as the checks need
  // only the success flag, name and message.
  std::vector<std::pair<std::string, Cloud::Outcome>> calls = {
      {"list", storage->ListObjects("user-data", "folder/", "")},
      {"delete", storage->DeleteObject("user-data", "folder/x.bin")},
      {"describe", machines->DescribeInstances("tag:UserID", {"c"})},
      {"start", machines->StartInstances({"i-1"})},
      {"send", commands->SendCommand({{"i-1"}, "AWS-RunShellScript", {{"commands", {"ls"}}}})},
      {"status", commands->GetCommandStatus("c-1", "i-1")},
  };
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Exactly two entries means that each of the failed transfers reported its error once, with no
    // repeat for each retry.
    ASSERT_EQ(transferErrors.size(), 2u);
    calls.emplace_back("download", transferErrors[0]);
    calls.emplace_back("upload", transferErrors[1]);
  }
  for (const auto& [what, outcome] : calls) {
    EXPECT_FALSE(outcome.success) << what;
    EXPECT_FALSE(outcome.message.empty()) << what;
    // The handlers put such messages into a log line, where a line break taken from the reply
    // would look like an entry of its own.
    EXPECT_EQ(outcome.message.find('\n'), std::string::npos) << what << ": " << outcome.message;
  }
  // The service's 400 has no XML to take an error name from, so the name is made from the status:
  // 400 gives "HttpStatus400".
  EXPECT_EQ(calls[0].second.exceptionName, "HttpStatus400");
  // The status call's reply is a success whose body is refused.
  EXPECT_EQ(calls[5].second.exceptionName, "MalformedReply");
  EXPECT_NE(calls[5].second.message.find("nested deeper than"), std::string::npos)
      << calls[5].second.message;
  for (const char* name : {"cloudStorageEndpoint", "cloudMachineEndpoint", "cloudCommandEndpoint"})
    ConfigManager::m_variables.SetStringVariable(name, "");
}

TEST(HttpCloudEndpoint, TakesOnlyAHostAndPortOverHttpOrHttps) {
  struct Case {
    const char* address;
    bool valid;
    const char* authority;
  };
  for (const Case& c :
       {Case{"https://s3.us-east-1.amazonaws.com", true, "s3.us-east-1.amazonaws.com"},
        Case{"http://127.0.0.1:9000/", true, "127.0.0.1:9000"}, Case{"ftp://host", false, ""},
        Case{"host:9000", false, ""}, Case{"https://user@host", false, ""},
        Case{"https://host/path", false, ""}, Case{"https://", false, ""}}) {
    const Cloud::Endpoint endpoint = Cloud::Endpoint::Parse(c.address);
    EXPECT_EQ(endpoint.valid, c.valid) << c.address;
    // The authority is compared for valid addresses alone; the empty strings in the other rows are
    // placeholders and say nothing about what Parse leaves there.
    if (c.valid) {
      EXPECT_EQ(endpoint.authority, c.authority) << c.address;
    }
  }
}

}  // namespace
