/*
 * Runs the authenticator against a local HTTPS stub and a temporary home folder, checking what it
 * sends, what it keeps in memory and what it leaves in its cache file. SetUp gives the stub its
 * scripted replies and points the two account addresses at it; a path's replies are used in order,
 * so the order of calls in a test decides which result it gets. Constructing an authenticator
 * already reads the cache and may send a refresh, so tests write the cache first and then
 * construct. The expected record and the scripted account reply hold the same values and must be
 * changed together.
 */
#include "online/userauthenticator/userauthenticator.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "platform/csharpcallback.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using Auth = UserAuthenticator;

// "a:>?" and "a:??" encode to "YTo+Pw==" and "YTo/Pw==": both replaced characters and the
// padding.
const std::string kPlusLogin = "YTo-Pw==";
// The two logins select different scripts: the stub gives the full account for kPlusLogin and
// three unusable replies for this one.
const std::string kSlashLogin = "YTo_Pw==";

// The two credential sets carry different keys, secrets, session tokens and roles, so a field
// stored in the wrong set makes the record comparison fail.
const char kAccountReply[] = R"({
  "user_token": "tok-1", "user_token_expiration": "2999-01-01T00:00:00",
  "first_name": "Ada", "last_name": "Lee", "user_role": "arn:x::role", "user_email": "a@b.com",
  "aws_key_id": "K1", "aws_key_secret": "SECRET-EC2", "aws_key_expiration": "2999-01-01T00:00:00",
  "aws_session_token": "ST1", "aws_role_id": "arn:x::role",
  "aws_key_id_dydb_s3": "K2", "aws_key_secret_dydb_s3": "SECRET-S3",
  "aws_key_expiration_dydb_s3": "2999-01-01T00:00:00", "aws_session_token_dydb_s3": "ST2",
  "aws_role_id_dydb_s3": "r2", "admin_id": "adm"})";

class UserAuthenticatorTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    Json::Value routes = OvTest::JsonOf(R"({
      "/v1/login/YTo_Pw==/": [{"json": {"message": "no token"}},
                              {"json": {"user_token": 5}},
                              {"text": "<html>", "type": "text/html"}],
      "/v1/loginWithToken/tok-1/c/": [{"json": {"user_token": "other", "aws_key_id": "K9",
                                        "aws_key_expiration": "2999-01-01T00:00:00",
                                        "aws_key_expiration_dydb_s3": "2999-01-01T00:00:00",
                                        "admin_id": "adm2", "first_name": "Changed"}}],
      "/v1/loginWithToken/t%2F1/id/": [{"json": {"user_token": "t2"}}],
      "/v1/account/users/": [{"json": {"data": {"id": "1"}}},
                             {"status": 422, "json": {"errors": [{"code": "EMAIL_TAKEN"}]}},
                             {"status": 422, "json": {"errors": [{"code": "EMAIL_INVALID"}]}},
                             {"status": 422, "json": {"errors": [{"code": "FOO"}]}}],
      "/v1/account/passwords/": [{"status": 500}],
      "/v1/account/users/a%40b.com/actions/update-password/": [{"json": {"meta": {}}},
                             {"status": 403, "json": {"errors": [{"code": "WRONG"}]}}]
    })");
    // Added outside the literal so that the path is built from the same constant the tests expect.
    routes["/v1/login/" + kPlusLogin + "/"][0]["json"] = OvTest::JsonOf(kAccountReply);
    m_stub = OvTest::StartTrustedStub(routes);
    ASSERT_TRUE(m_stub);
    // Set only now, because the base address comes from the running stub.
    ConfigManager::m_variables.SetStringVariable("accountBaseUrl", m_stub->BaseUrl());
    ConfigManager::m_variables.SetStringVariable("accountServiceUrl",
                                                 m_stub->BaseUrl() + "/account/");
  }
  // The configuration variables are static and outlive the fixture, so what a test sets has to be
  // cleared here or the next test would see it.
  void TearDown() override {
    for (const char* name : {"accountBaseUrl", "accountServiceUrl", "webCaBundle"})
      ConfigManager::m_variables.SetStringVariable(name, "");
    ConfigManager::m_variables.SetBoolVariable("webDebugLog", false);
  }
  static bool CacheExists() { return fs::exists(Auth::CachePath()); }
  Auth::UserCredentials LoggedInRecord() const {
    Auth::UserCredentials c;
    c.version = 1;
    c.email = "a@b.com";
    c.userToken = "tok-1";
    c.userTokenExpiration = "2999-01-01T00:00:00";
    c.ec2_ssm_creds = {"K1", "SECRET-EC2", "2999-01-01T00:00:00", "ST1", "arn:x::role"};
    c.dydb_s3_creds = {"K2", "SECRET-S3", "2999-01-01T00:00:00", "ST2", "r2"};
    c.adminID = "adm";
    c.firstName = "Ada";
    c.lastName = "Lee";
    c.role = "arn:x::role";
    c.rememberMe = true;
    return c;
  }
  void WriteCache(const std::string& bytes) const { OvTest::WriteFile(Auth::CachePath(), bytes); }
  std::unique_ptr<OvTest::HttpsStub> m_stub;
};

TEST(UserAuthenticatorStatic, LogInComponentAndExpiry) {
  EXPECT_EQ(Auth::EncodeLogin("a", ">?"), kPlusLogin);
  EXPECT_EQ(Auth::EncodeLogin("a", "??"), kSlashLogin);

  // A date that cannot be read or does not exist counts as expired: an empty text, month 13, or 30
  // February, which even the leap year 2024 lacks.
  const std::pair<const char*, bool> cases[] = {
      {"2999-01-01T00:00:00", false}, {"1999-01-01T00:00:00", true}, {"", true},
      {"2024-13-45T99:99:99", true},  {"2024-02-30T00:00:00", true}, {"garbage", true}};
  for (const char* zone : {"UTC", "America/New_York"}) {
    OvTest::ScopedEnv env;
    env.Set("TZ", zone);
    // The C library takes up a changed TZ for its local-time functions here; without the call the
    // zone might not apply.
    tzset();
    for (const auto& [text, expired] : cases)
      EXPECT_EQ(Auth::IsExpired(text), expired) << text << " in " << zone;
    // One hour either side of now, in UTC: a local-time conversion would be an hour off on
    // the day daylight saving changes, and hours off everywhere west of Greenwich.
    for (int offset : {-3600, 3600}) {
      const time_t t = time(nullptr) + offset;
      std::tm utc{};
      gmtime_r(&t, &utc);
      char text[32];
      strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
      EXPECT_EQ(Auth::IsExpired(text), offset < 0) << text << " in " << zone;
    }
  }
  // Runs after the loop's ScopedEnv has ended, so the C library does not keep the last zone tried
  // for later tests.
  tzset();
}

TEST_F(UserAuthenticatorTest, LogInRemembersTheAccountInAnOwnerOnlyCache) {
  OvTest::LogCapture capture;
  // Debug logging is switched on so that the search for secrets at the end covers the most
  // talkative setting.
  ConfigManager::m_variables.SetBoolVariable("webDebugLog", true);
  {
    // The scope destroys this authenticator before the restarted one is built, so the latter can
    // know the account only from the file.
    Auth auth;
    EXPECT_FALSE(auth.IsLoggedIn());
    EXPECT_EQ(auth.LogIn({"a", ">?", true}), Auth::OK);
    EXPECT_TRUE(auth.IsLoggedIn());
    EXPECT_EQ(auth.GetCredentials(), LoggedInRecord());
    EXPECT_EQ(auth.GetAwsTokenSecret_DYDB_S3(), "SECRET-S3");
  }
  const Json::Value request = m_stub->Requests().at(0);
  EXPECT_EQ(request["method"].asString(), "POST");
  EXPECT_EQ(request["path"].asString(), "/v1/login/" + kPlusLogin + "/");
  EXPECT_EQ(request["headers"]["Accept"].asString(), "application/vnd.api+json");

  struct stat info {};
  ASSERT_EQ(stat(Auth::CachePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The layout read by an outside reader: int32, 13 strings, 4 strings, one byte.
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(Auth::CachePath(), R"(
import struct, sys
data = open(sys.argv[1], "rb").read()
version, = struct.unpack_from("<i", data, 0); at = 4
strings = []
for _ in range(17):
    n, = struct.unpack_from("<i", data, at); at += 4
    strings.append(data[at:at + n].decode()); at += n
assert at + 1 == len(data), (at, len(data))
print(version, "|".join(strings), data[at])
)",
                                &out),
            0)
      << out;
  // The first 13 strings are the email, the user token, its expiry and two sets of five credential
  // fields; the last four are the names, the role and the admin id. The leading 1 is the version
  // and the final 1 the remember flag.
  EXPECT_EQ(out,
            "1 a@b.com|tok-1|2999-01-01T00:00:00|K1|SECRET-EC2|2999-01-01T00:00:00|ST1|arn:x::role|"
            "K2|SECRET-S3|2999-01-01T00:00:00|ST2|r2|Ada|Lee|arn:x::role|adm 1\n");

  // A new run finds the account with fresh credentials: nothing is sent.
  Auth restarted;
  EXPECT_EQ(restarted.GetCredentials(), LoggedInRecord());
  // Still the one login request from above, so the restart neither logged in again nor refreshed.
  EXPECT_EQ(m_stub->Requests().size(), 1u);

  // The encoded login is searched for as well as the password, because base64 is readable by
  // anyone who decodes it.
  for (const std::string& line : capture.Lines())
    for (const char* secret : {">?", kPlusLogin.c_str(), "tok-1", "SECRET-EC2", "SECRET-S3"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(UserAuthenticatorTest, FailedOrForgettingLogInsLeaveNoCache) {
  Auth auth;
  // The login succeeds, yet without the remember flag nothing may reach the disk.
  EXPECT_EQ(auth.LogIn({"a", ">?", false}), Auth::OK);
  EXPECT_FALSE(CacheExists());

  // Gives the first failing attempt a valid cache to remove. The two after it start without one
  // and show that a failure does not create it, although they ask to be remembered.
  WriteCache(Auth::EncodeCache(LoggedInRecord()));
  // No token, a token of the wrong type, then an HTML page.
  const Auth::Result expected[] = {Auth::REJECTED, Auth::REJECTED, Auth::NO_REPLY};
  for (Auth::Result result : expected) {
    EXPECT_EQ(auth.LogIn({"a", "??", true}), result);
    EXPECT_EQ(auth.GetUserToken(), "tok-1");  // the earlier token stays
    EXPECT_EQ(auth.GetEmail(), "a");          // as given to this attempt
    EXPECT_FALSE(CacheExists());
  }
}

TEST_F(UserAuthenticatorTest, StartUpRefreshesStaleCloudCredentialsOnly) {
  Auth::UserCredentials stale = LoggedInRecord();
  // Only this set is stale; the user token is still valid, which is what allows a refresh without
  // a password.
  stale.ec2_ssm_creds.awsTokenExpiration = "2001-01-01T00:00:00";
  // The part after "::" ends the refresh path: "a::c" gives "/c/".
  stale.ec2_ssm_creds.awsRoleID = "a::c";
  WriteCache(Auth::EncodeCache(stale));
  Auth auth;
  // The constructor alone has sent this request; no method has been called yet.
  ASSERT_EQ(m_stub->Paths().size(), 1u);
  EXPECT_EQ(m_stub->Paths()[0], "/v1/loginWithToken/tok-1/c/");
  Auth::UserCredentials refreshed = stale;
  // Both sets are replaced whole, not merged: the reply has no secret, so "SECRET-EC2" becomes
  // empty, and the second set loses K2 although it had not expired.
  refreshed.ec2_ssm_creds = {"K9", "", "2999-01-01T00:00:00", "", ""};
  refreshed.dydb_s3_creds = {"", "", "2999-01-01T00:00:00", "", ""};
  refreshed.adminID = "adm2";
  EXPECT_EQ(auth.GetCredentials(), refreshed);  // user token and names unchanged
}

TEST_F(UserAuthenticatorTest, ExpiredOrDamagedCachesStartLoggedOut) {
  Auth::UserCredentials expired = LoggedInRecord();
  expired.userTokenExpiration = "1999-01-01T00:00:00";
  // The cloud credentials are stale too, which would call for a refresh if the user token were
  // still valid. The empty path list below shows that an expired token prevents it.
  expired.ec2_ssm_creds.awsTokenExpiration = "";
  const std::string whole = Auth::EncodeCache(LoggedInRecord());
  std::string hugeString = whole;
  // Bytes 4 to 7 hold the length of the first string, after the four-byte version. Little-endian
  // 00 00 00 80 is 0x80000000, which is negative as an int32. The explicit count of 4 is needed
  // because the literal starts with zero bytes.
  hugeString.replace(4, 4, std::string("\x00\x00\x00\x80", 4));  // a 2^31 length
  // An expired cache is removed without the damage warning; the other three must log it. Ten bytes
  // hold the version, the email's length and only "a@" of its seven characters, and the last case
  // lacks just the final remember byte.
  const std::pair<std::string, bool> cases[] = {{Auth::EncodeCache(expired), false},
                                                {whole.substr(0, 10), true},
                                                {hugeString, true},
                                                {whole.substr(0, whole.size() - 1), true}};
  for (const auto& [bytes, damaged] : cases) {
    WriteCache(bytes);
    OvTest::LogCapture capture;
    Auth auth;
    EXPECT_FALSE(auth.IsLoggedIn());
    EXPECT_EQ(auth.GetCredentials().email, "");
    EXPECT_FALSE(CacheExists());
    EXPECT_EQ(capture.Contains("W: Credential cache is damaged and was removed"), damaged);
  }
  EXPECT_TRUE(m_stub->Paths().empty());

  // A link in the cache's place is not followed: it goes, and what it points at stays.
  const fs::path elsewhere = Home() / "elsewhere.bin";
  OvTest::WriteFile(elsewhere, whole);
  // The loop has left no cache, as creating the link requires. The target is a valid cache, so
  // following the link would log the account in.
  fs::create_symlink(elsewhere, Auth::CachePath());
  Auth linked;
  EXPECT_FALSE(linked.IsLoggedIn());
  // Asks about the link itself; fs::exists would follow it and could not tell a link from its
  // target.
  EXPECT_FALSE(fs::is_symlink(Auth::CachePath()));
  EXPECT_EQ(OvTest::ReadFile(elsewhere), whole);
}

TEST_F(UserAuthenticatorTest, AccountService) {
  Auth auth;
  const Auth::NewUserFields user{"Ada", "Lee", "a@b.com", "pw"};
  // One result for each scripted reply, in order. The unknown code "FOO" in the fourth falls back
  // to NO_REPLY.
  const Auth::Result expected[] = {Auth::OK, Auth::EMAIL_TAKEN, Auth::EMAIL_INVALID,
                                   Auth::NO_REPLY};
  for (Auth::Result result : expected) EXPECT_EQ(auth.CreateNewUser(user), result);
  const Json::Value create = m_stub->Requests().at(0);
  EXPECT_EQ(create["headers"]["Accept"].asString(), "application/vnd.api+json");
  EXPECT_EQ(create["headers"]["Content-Type"].asString(), "application/vnd.api+json");
  std::string out;
  // Python parses the body and compares values, so key order and spacing do not matter.
  // toStyledString quotes the body as a JSON string, which Python reads as a string literal.
  EXPECT_EQ(OvTest::RunPython("import json\nassert json.loads(" +
                                  Json::Value(create["body"].asString()).toStyledString() +
                                  ") == {'data': {'type': 'users', 'attributes': {'firstName': "
                                  "'Ada', 'lastName': 'Lee', 'email': 'a@b.com', 'password': "
                                  "'pw'}}}\n",
                              &out),
            0)
      << out;

  // The result is 0 even for a server error, so callers cannot learn from it whether the mail was
  // accepted.
  EXPECT_EQ(auth.ResetPassword("a@b.com"), 0);  // answered 500
  EXPECT_EQ(m_stub->Requests().back()["body"].asString(),
            "{\"meta\":{\"deliver\":true,\"email\":\"a@b.com\"}}\n");

  const size_t before = m_stub->Requests().size();
  // Refused before anything is sent, since there is no token or account email yet.
  EXPECT_EQ(auth.UpdatePassword({"old", "new"}), Auth::NOT_LOGGED_IN);
  EXPECT_EQ(m_stub->Requests().size(), before);

  // Supplies the token for the Authorization header and the email for the path, where "@" is
  // escaped as %40.
  ASSERT_EQ(auth.LogIn({"a", ">?", false}), Auth::OK);
  EXPECT_EQ(auth.UpdatePassword({"old", "new"}), Auth::OK);
  const Json::Value change = m_stub->Requests().back();
  EXPECT_EQ(change["path"].asString(), "/v1/account/users/a%40b.com/actions/update-password/");
  EXPECT_EQ(change["headers"]["Authorization"].asString(), "Bearer tok-1");
  EXPECT_EQ(change["body"].asString(),
            "{\"meta\":{\"newPassword\":\"new\",\"oldPassword\":\"old\"}}\n");
  // The same call now gets the second scripted reply, a 403.
  EXPECT_EQ(auth.UpdatePassword({"old", "new"}), Auth::REJECTED);

  EXPECT_EQ(auth.LogOut(), 0);
  EXPECT_FALSE(auth.IsLoggedIn());
}

TEST_F(UserAuthenticatorTest, TokenLogInCallsTheHostOnceOnSuccess) {
  struct Host : CSharpCallback {
    int calls = 0;
    void PerformVoidCallback() override { ++calls; }
  } host;
  // Declared after the host so that it is destroyed first: it is given a pointer to it.
  Auth auth;
  // The slash in the token is escaped as %2F and so stays within one path segment: "t/1" asks for
  // "t%2F1".
  EXPECT_EQ(auth.LogInWithToken("t/1", "id"), Auth::OK);  // no callback set: nothing called
  auth.SetLoginStatusBarCallback(&host);
  EXPECT_EQ(auth.LogInWithToken("t/1", "id"), Auth::OK);
  EXPECT_EQ(auth.GetUserToken(), "t2");
  EXPECT_EQ(auth.LogInWithToken("unknown", "id"), Auth::REJECTED);  // a JSON 404
  const size_t before = m_stub->Requests().size();
  // A ".." segment could be resolved as a step up the path, and an empty id would leave an empty
  // segment. Both are refused without a request.
  EXPECT_EQ(auth.LogInWithToken("..", "id"), Auth::NO_REPLY);
  EXPECT_EQ(auth.LogInWithToken("t", ""), Auth::NO_REPLY);
  EXPECT_EQ(m_stub->Requests().size(), before);
  // Three logins ran after the callback was set with a failing result and one with success; only
  // the success counts.
  EXPECT_EQ(host.calls, 1);
}

TEST_F(UserAuthenticatorTest, UnsetAddressesSendNothing) {
  // Replaces the stub's addresses from SetUp with an empty one and one that is not https; the stub
  // keeps running to show that nothing reaches it.
  ConfigManager::m_variables.SetStringVariable("accountBaseUrl", "");
  ConfigManager::m_variables.SetStringVariable("accountServiceUrl", "http://example.org");
  OvTest::LogCapture capture;
  Auth auth;
  EXPECT_EQ(auth.LogIn({"a", ">?", true}), Auth::NO_REPLY);
  EXPECT_EQ(auth.CreateNewUser({"A", "B", "c@d.e", "pw"}), Auth::NO_REPLY);
  EXPECT_TRUE(capture.Contains("E: accountServiceUrl must be an https address"));
  EXPECT_TRUE(m_stub->Paths().empty());
  EXPECT_FALSE(CacheExists());
}

}  // namespace
