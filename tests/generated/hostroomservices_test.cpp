// The meeting room, the room directory, the account, usage reports and the version check as
// the managed host reaches them: the progress callbacks through host directors, and the web
// services against an HTTPS stub on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "configsettings/configmanager.h"
#include "generated/hostrecorder.h"
#include "online/userauthenticator/userauthenticator.h"
#include "platform/messagebox.h"
#include "roommanager/roommanager.h"
#include "support/defaultsettings.h"
#include "support/httpsstub.h"
#include "support/logcapture.h"
#include "usagereporter/usagereporter.h"

extern "C" {

// These exports are declared here by hand. C linkage leaves the linker only a name to match, so a
// parameter type that differs from the definition is not reported; change a declaration together
// with its export. Handles travel as void*, and flags as unsigned int, compared with 0u and 1u
// below.
void* CSharp_new_RoomManager();
void CSharp_delete_RoomManager(void* room);
void CSharp_RoomManager_SetProgressBarCallback(void* room, void* callback);
void CSharp_RoomManager_SetUpdateProgressBarCallback(void* room, void* callback);
void CSharp_RoomManager_SetCloseProgressBarCallback(void* room, void* callback);
void CSharp_RoomManager_OpenProgressBar(void* room, const char* caption);
void CSharp_RoomManager_UpdateProgressBar(void* room, float fraction);
void CSharp_RoomManager_CloseProgressBar(void* room);
unsigned int CSharp_RoomManager_HasProgressBar(void* room);
void CSharp_RoomManager_DisplayOffscreenCapture__SWIG_1(void* room, void* raster);
void CSharp_RoomManager_DisplayRaster__SWIG_1(void* room, void* raster);
void CSharp_RoomManager_SetSelectedChairTransform(void* room, void* chair);
void CSharp_RoomManager_SetHighlightedChair(void* room, unsigned int add, void* chair);
void* CSharp_RoomManager_GetChairTransforms(void* room);
void CSharp_delete_Mat4List(void* list);
void CSharp_RoomManager_PushTextline(void* room, const char* text);
void* CSharp_new_Raster();
void CSharp_delete_Raster(void* raster);

void* CSharp_new_ServerSecretaryRelay();
void CSharp_delete_ServerSecretaryRelay(void* relay);
void* CSharp_ServerSecretaryRelay_FindPrivateRoom(const char* code);
unsigned int CSharp_ServerSecretaryRelay_DeleteScheduledRoom(const char* code);
unsigned int CSharp_ServerSecretaryRelay_SchedulePrivateInstance(void* relay, void* room);
const char* CSharp_ServerInfo_name_get(void* info);
void CSharp_delete_ServerInfo(void* info);

void* CSharp_new_UserAuthenticator();
void CSharp_delete_UserAuthenticator(void* account);
int CSharp_UserAuthenticator_LogIn(void* account, void* fields);
void CSharp_UserAuthenticator_LogOut(void* account);
unsigned int CSharp_UserAuthenticator_IsLoggedIn(void* account);
const char* CSharp_UserAuthenticator_GetFirstName(void* account);
int CSharp_UserAuthenticator_LogInWithToken__SWIG_1(void* account, const char* identity,
                                                    const char* token);
void CSharp_UserAuthenticator_SetLoginStatusBarCallback(void* account, void* callback);
void* CSharp_new_UserAuthenticator_LoginFields();
void CSharp_UserAuthenticator_LoginFields_email_set(void* fields, const char* email);
void CSharp_UserAuthenticator_LoginFields_password_set(void* fields, const char* password);
void CSharp_delete_UserAuthenticator_LoginFields(void* fields);
void* CSharp_new_UserAuthenticator_UserCredentials();
int CSharp_UserAuthenticator_UserCredentials_version_get(void* credentials);
void* CSharp_UserAuthenticator_UserCredentials_ec2_ssm_creds_get(void* credentials);
void CSharp_UserAuthenticator_UserCredentials_dydb_s3_creds_set(void* credentials, void* value);
void CSharp_delete_UserAuthenticator_UserCredentials(void* credentials);
void* CSharp_new_UserAuthenticator_AWSCredentials();
void CSharp_UserAuthenticator_AWSCredentials_awsRoleID_set(void* credentials, const char* id);
const char* CSharp_UserAuthenticator_AWSCredentials_awsRoleID_get(void* credentials);
void CSharp_delete_UserAuthenticator_AWSCredentials(void* credentials);

void* CSharp_new_UsageReporter(const char* build);
void CSharp_delete_UsageReporter(void* reporter);
void CSharp_UsageReporter_LogEvent(void* reporter, const char* name);
void CSharp_UsageReporter_UpdateLogTime(void* reporter, const char* name, float seconds);
void* CSharp_new_UsageReporter_Session();
int CSharp_UsageReporter_Session_buildNumber_get(void* session);
void* CSharp_UsageReporter_Session_events_get(void* session);
void CSharp_delete_UsageReporter_Session(void* session);

void* CSharp_new_VersionChecker(const char* build);
void CSharp_delete_VersionChecker(void* checker);
void CSharp_VersionChecker_CheckForUpdate(void* checker);
int CSharp_VersionChecker_IsUpdateAvailable(void* checker);
const char* CSharp_VersionChecker_GetUpdateInstallerName(void* checker);
int CSharp_VersionChecker_GetBuildNumber(void* checker);
unsigned int CSharp_VersionChecker_IsLocalBuild(void* checker);
int CSharp_VersionChecker_AskShouldUpdate(void* checker);
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;

// What the host's delegates heard (plain functions, as the host's are).
struct RoomHeard {
  // Values are kept in the order the delegates heard them, so the tests compare whole lists and
  // notice a call too many as well as a wrong value.
  std::vector<float> fractions;
  std::vector<std::string> texts;
  // The callback objects below share this one counter, so it tells how often a perform was heard
  // but not which object it came through.
  int performed = 0;
};
// The static lives for the whole run and is shared by the tests in this program, which is why the
// fixture replaces it with an empty record before each one.
RoomHeard& RoomDelegates() {
  static RoomHeard heard;
  return heard;
}
void OnRoomPerform() { ++RoomDelegates().performed; }
// The characters are copied into a std::string, so the caller's buffer need not outlive the call.
// The pointer must not be null.
void OnRoomText(const char* text) { RoomDelegates().texts.emplace_back(text); }
void OnRoomFraction(float value) { RoomDelegates().fractions.push_back(value); }

// A host callback object with the delegates connected, freed with the test.
struct RoomCallback {
  // The handle has to exist before the delegates can be connected to it. The two nullptr slots
  // leave those kinds of callback without a delegate. The destructor frees the handle, so an
  // object is used where it is declared and not copied.
  RoomCallback() : handle(CSharp_new_CSharpCallback()) {
    CSharp_CSharpCallback_director_connect(handle, &OnRoomPerform, &OnRoomText, nullptr,
                                           &OnRoomFraction, nullptr);
  }
  ~RoomCallback() { CSharp_delete_CSharpCallback(handle); }
  void* handle;
};

// Waits (at most 5 s) for `done`.
bool WaitForReply(const std::function<bool()>& done) {
  // The steady clock does not jump when the system time is changed, so the limit stays five
  // seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The condition is tested before the clock, so one that already holds returns without sleeping.
  // If the deadline passes during the sleep, the condition still gets a last test before the wait
  // gives up.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class HostRoom : public ::testing::Test {
 protected:
  // A fixture that derives from this one and overrides SetUp has to call it, or it starts with
  // what the previous test's delegates heard.
  void SetUp() override { RoomDelegates() = RoomHeard(); }
  // Members are built in declaration order and destroyed in reverse, so the settings are in place
  // before the recorder and go after it.
  OvTest::DefaultSettings settings;
  HostRecorder recorder;
};

TEST_F(HostRoom, ProgressBarReachesTheHostsDelegates) {
  void* room = CSharp_new_RoomManager();
  // Without the host's callbacks nothing opens.
  CSharp_RoomManager_OpenProgressBar(room, "Saving");
  EXPECT_EQ(CSharp_RoomManager_HasProgressBar(room), 0u);

  // Three separate objects stand for the three roles. They are destroyed at the end of the scope,
  // after the room has been deleted, so the room never holds a freed callback.
  RoomCallback open, update, close;
  CSharp_RoomManager_SetProgressBarCallback(room, open.handle);
  CSharp_RoomManager_SetUpdateProgressBarCallback(room, update.handle);
  CSharp_RoomManager_SetCloseProgressBarCallback(room, close.handle);
  // Opening is heard through the text delegate with the caption, updating through the float
  // delegate and closing through the plain one, so each step can be told apart although the record
  // is shared.
  CSharp_RoomManager_OpenProgressBar(room, "Saving");
  EXPECT_EQ(CSharp_RoomManager_HasProgressBar(room), 1u);
  EXPECT_EQ(RoomDelegates().texts, std::vector<std::string>{"Saving"});

  // The five fractions lead to two calls: 0.5 arrives as 50 and 0.25 as 25, both exact in binary,
  // while 1.0, NaN and infinity are not passed on. The 0.25 comes last to show that the skipped
  // values do not stop later ones.
  for (float fraction : {0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(), 0.25f})
    CSharp_RoomManager_UpdateProgressBar(room, fraction);
  EXPECT_EQ(RoomDelegates().fractions, (std::vector<float>{50.0f, 25.0f}));

  // Closing performs its callback once and clears the state that HasProgressBar reads, so the
  // capture further down starts with no bar open.
  CSharp_RoomManager_CloseProgressBar(room);
  EXPECT_EQ(RoomDelegates().performed, 1);
  EXPECT_EQ(CSharp_RoomManager_HasProgressBar(room), 0u);

  // A rendered frame without a progress reports -1 (as -100), opening the bar first.
  RoomDelegates().fractions.clear();
  void* raster = CSharp_new_Raster();
  CSharp_RoomManager_DisplayOffscreenCapture__SWIG_1(room, raster);
  EXPECT_EQ(RoomDelegates().fractions, std::vector<float>{-100.0f});
  EXPECT_EQ(RoomDelegates().texts.back(), "Video Rendering");
  EXPECT_EQ(CSharp_RoomManager_HasProgressBar(room), 1u);
  // Each refused call is followed at once by its own check, which ties the message to that call
  // and not to the one after it.
  CSharp_RoomManager_DisplayOffscreenCapture__SWIG_1(room, nullptr);
  ExpectRaisedNull("Attempt to dereference null Raster");
  CSharp_RoomManager_DisplayRaster__SWIG_1(room, nullptr);
  ExpectRaisedNull("Attempt to dereference null Raster");
  CSharp_delete_Raster(raster);
  CSharp_delete_RoomManager(room);
}

TEST_F(HostRoom, ChairsTextAndTheirArgumentChecks) {
  void* room = CSharp_new_RoomManager();
  // The handle is used as the RoomManager's own address, which lets the test read state for which
  // it declares no export.
  auto* native = static_cast<RoomManager*>(room);
  // glm::mat4(3.0f) has 3 on the diagonal and 0 elsewhere, so it cannot be confused with the
  // identity matrix used further down.
  glm::mat4 chair(3.0f);
  CSharp_RoomManager_SetSelectedChairTransform(room, nullptr);
  ExpectRaisedNull("Attempt to dereference null glm::mat4");
  EXPECT_FALSE(native->GetChairSelected());
  // The wording differs from the call before: a null for a parameter taken by value reports a
  // dereference, and a null for a reference parameter reports that the reference type is null.
  CSharp_RoomManager_SetHighlightedChair(room, 1, nullptr);
  ExpectRaisedNull("glm::mat4 const & type is null");
  CSharp_RoomManager_SetHighlightedChair(room, 1, &chair);
  CSharp_RoomManager_SetSelectedChairTransform(room, &chair);
  // The list holds exactly one matrix, which also shows that the refused null call above added no
  // entry.
  EXPECT_EQ(native->GetHighlightedChairs(), std::vector<glm::mat4>{chair});
  EXPECT_TRUE(native->GetChairSelected());

  native->SetChairTransforms({glm::mat4(1.0f), chair});
  // The result is a vector the host must free. It is compared with the room's two chairs first and
  // released through the list's own delete export afterwards.
  auto* chairs = static_cast<std::vector<glm::mat4>*>(CSharp_RoomManager_GetChairTransforms(room));
  ASSERT_NE(chairs, nullptr);
  EXPECT_EQ(*chairs, (std::vector<glm::mat4>{glm::mat4(1.0f), chair}));
  CSharp_delete_Mat4List(chairs);

  // The host's text is never a format: percent signs arrive as they are.
  OvTest::LogCapture log;
  // Used as a printf format, this text would make %n store through an argument and %s read one,
  // and neither is passed. The expected text further down holds the same characters unchanged.
  CSharp_RoomManager_PushTextline(room, "50%n%s done");
  // Unlike the other null strings in these tests, a null line raises nothing in the host.
  CSharp_RoomManager_PushTextline(room, nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
  // The pushed line is looked for only after an update. A step of zero seconds is enough, and no
  // time passes that could age the text.
  native->Update(0.0f);
  EXPECT_EQ(native->GetShownText(), "\n50%n%s done\n");
  CSharp_delete_RoomManager(room);
}

// The account, the room directory and the version check against one HTTPS stub.
class HostServices : public HostRoom {
 protected:
  void SetUp() override {
    // Overriding SetUp replaces the base version, so it is called explicitly to clear the shared
    // delegate record.
    HostRoom::SetUp();
    // Each path maps to a list of replies that are used up in order. The path for version 1234 has
    // two: the first offers 1235, the second has no version member, and the version test depends
    // on meeting them in that order.
    Json::Value routes = OvTest::JsonOf(R"({
      "/v1/login/YTo-Pw==/": [{"json": {"user_token": "tok-1", "first_name": "Ada",
        "user_token_expiration": "2999-01-01T00:00:00", "user_email": "a@b.com"}}],
      "/v1/loginWithToken/tok-2/id-2/": [{"json": {"user_token": "tok-2"}}],
      "/v1/serverApp/findPrivateInstance/zzzzzz/": [{"status": 404}],
      "/v1/serverApp/latestVersion/?version=2147483647": [{"json": {"version": "1235"}}],
      "/v1/serverApp/latestVersion/?version=1234": [{"json": {"version": "1235"}},
                                                    {"json": {"build": "1236"}}],
      "/v1/serverApp/latestVersion/?version=1235": [{"json": {"version": "1235"}}],
      "/v1/serverApp/latestVersion/?version=7": [{"text": "<html>", "type": "text/html"}],
      "/v1/serverApp/getInstallerName/": [{"json": {"fileName": "setup.run"}}]
    })");
    m_stub = OvTest::StartTrustedStub(routes);
    // A fatal failure in SetUp makes the framework skip the test body, and returning here also
    // keeps the loop below from using a null stub.
    ASSERT_TRUE(m_stub);
    // Both services are pointed at the same stub, and their paths keep them apart. The address is
    // known only once the stub has started, so this step comes last.
    for (const char* name : {"accountBaseUrl", "roomDirectoryBaseUrl"})
      ConfigManager::m_variables.SetStringVariable(name, m_stub->BaseUrl());
  }
  // The settings and the message box handler are not members of the fixture and would carry over
  // into the next test. TearDown runs before the fixture's members are destroyed, so the stub
  // still exists while its address is being removed.
  void TearDown() override {
    for (const char* name : {"accountBaseUrl", "roomDirectoryBaseUrl", "webCaBundle"})
      ConfigManager::m_variables.SetStringVariable(name, "");
    // The test of the update question switches this flag on. Left on, it would suppress the
    // question in later tests.
    ConfigManager::m_variables.SetBoolVariable("OrvantaUpdate0", false);
    QF::SetMessageBoxHandler(nullptr);
  }
  std::unique_ptr<OvTest::HttpsStub> m_stub;
};

TEST_F(HostServices, AccountLogsInAndOut) {
  void* account = CSharp_new_UserAuthenticator();
  EXPECT_EQ(CSharp_UserAuthenticator_IsLoggedIn(account), 0u);
  void* fields = CSharp_new_UserAuthenticator_LoginFields();
  // The email and password together have to produce the exact login path in the route table, so
  // changing either one means changing the route as well.
  CSharp_UserAuthenticator_LoginFields_email_set(fields, "a");
  CSharp_UserAuthenticator_LoginFields_password_set(fields, ">?");
  EXPECT_EQ(CSharp_UserAuthenticator_LogIn(account, fields), 0);
  EXPECT_EQ(CSharp_UserAuthenticator_IsLoggedIn(account), 1u);
  EXPECT_STREQ(CSharp_UserAuthenticator_GetFirstName(account), "Ada");
  CSharp_UserAuthenticator_LogOut(account);
  EXPECT_EQ(CSharp_UserAuthenticator_IsLoggedIn(account), 0u);
  // A refused log-in returns 0, the same value as the successful one above. The result alone does
  // not tell them apart, which is why the raised exception is checked too.
  EXPECT_EQ(CSharp_UserAuthenticator_LogIn(account, nullptr), 0);
  ExpectRaisedNull("UserAuthenticator::LoginFields const & type is null");

  // The token log-in takes the identity first, and tells the status callback once.
  RoomCallback status;
  CSharp_UserAuthenticator_SetLoginStatusBarCallback(account, status.handle);
  // The arguments are identity then token, while the path in the route table has the token first:
  // tok-2, then id-2. The reply holds nothing but a token, and that is enough to count as logged
  // in.
  EXPECT_EQ(CSharp_UserAuthenticator_LogInWithToken__SWIG_1(account, "id-2", "tok-2"), 0);
  EXPECT_EQ(RoomDelegates().performed, 1);
  EXPECT_EQ(CSharp_UserAuthenticator_IsLoggedIn(account), 1u);
  EXPECT_EQ(CSharp_UserAuthenticator_LogInWithToken__SWIG_1(account, nullptr, "t"), 0);
  ExpectRaisedNull("null string");
  // The callback is detached before its object goes out of scope, and before the log-out, which
  // could otherwise reach it.
  CSharp_UserAuthenticator_SetLoginStatusBarCallback(account, nullptr);
  CSharp_UserAuthenticator_LogOut(account);
  CSharp_delete_UserAuthenticator_LoginFields(fields);
  CSharp_delete_UserAuthenticator(account);
}

TEST_F(HostServices, CredentialRecordsAndUsageCounts) {
  void* credentials = CSharp_new_UserAuthenticator_UserCredentials();
  EXPECT_EQ(CSharp_UserAuthenticator_UserCredentials_version_get(credentials), 1);
  // The getter returns the address of the member inside the record. A write through it changes the
  // record, and it must not be freed separately.
  void* ec2 = CSharp_UserAuthenticator_UserCredentials_ec2_ssm_creds_get(credentials);
  CSharp_UserAuthenticator_AWSCredentials_awsRoleID_set(ec2, "arn:x:role");
  EXPECT_EQ(static_cast<UserAuthenticator::UserCredentials*>(credentials)->ec2_ssm_creds.awsRoleID,
            "arn:x:role")
      << "the credential sets are answered in place";
  void* s3 = CSharp_new_UserAuthenticator_AWSCredentials();
  CSharp_UserAuthenticator_AWSCredentials_awsRoleID_set(s3, "r2");
  CSharp_UserAuthenticator_UserCredentials_dydb_s3_creds_set(credentials, s3);
  // The source is deleted before the record is read, so finding r2 afterwards shows that the
  // setter copied the value.
  CSharp_delete_UserAuthenticator_AWSCredentials(s3);
  EXPECT_EQ(static_cast<UserAuthenticator::UserCredentials*>(credentials)->dydb_s3_creds.awsRoleID,
            "r2");
  CSharp_UserAuthenticator_UserCredentials_dydb_s3_creds_set(credentials, nullptr);
  ExpectRaisedNull("Attempt to dereference null UserAuthenticator::AWSCredentials");
  CSharp_delete_UserAuthenticator_UserCredentials(credentials);

  void* reporter = CSharp_new_UsageReporter("42");
  CSharp_UsageReporter_LogEvent(reporter, "open");
  CSharp_UsageReporter_LogEvent(reporter, "open");
  // Times under one name add up, 1.5 + 2.0 = 3.5, just as the two open events count to 2.
  CSharp_UsageReporter_UpdateLogTime(reporter, "vr", 1.5f);
  CSharp_UsageReporter_UpdateLogTime(reporter, "vr", 2.0f);
  CSharp_UsageReporter_LogEvent(reporter, nullptr);
  ExpectRaisedNull("null string");
  const UsageReporter::Session session = static_cast<UsageReporter*>(reporter)->GetSession();
  EXPECT_EQ(session.buildNumber, 42);
  EXPECT_EQ(session.events.at("open"), 2);
  EXPECT_FLOAT_EQ(session.logTimes.at("vr"), 3.5f);
  CSharp_delete_UsageReporter(reporter);
  // A refused constructor returns a null handle, so there is nothing to delete.
  EXPECT_EQ(CSharp_new_UsageReporter(nullptr), nullptr);
  ExpectRaisedNull("null string");

  void* record = CSharp_new_UsageReporter_Session();
  EXPECT_EQ(CSharp_UsageReporter_Session_buildNumber_get(record), 0);
  EXPECT_EQ(CSharp_UsageReporter_Session_events_get(record),
            &static_cast<UsageReporter::Session*>(record)->events);
  CSharp_delete_UsageReporter_Session(record);
}

TEST_F(HostServices, RoomDirectoryNamesAnUnknownRoomDNE) {
  // The stub answers this code with 404. The caller still gets a record, which it must free, and
  // recognises the unknown room by its name. A null code, in contrast, yields no record at all.
  void* room = CSharp_ServerSecretaryRelay_FindPrivateRoom("zzzzzz");
  ASSERT_NE(room, nullptr);
  EXPECT_STREQ(CSharp_ServerInfo_name_get(room), "DNE");
  CSharp_delete_ServerInfo(room);
  EXPECT_EQ(CSharp_ServerSecretaryRelay_FindPrivateRoom(nullptr), nullptr);
  ExpectRaisedNull("null string");
  EXPECT_EQ(CSharp_ServerSecretaryRelay_DeleteScheduledRoom(nullptr), 0u);
  ExpectRaisedNull("null string");
  void* relay = CSharp_new_ServerSecretaryRelay();
  EXPECT_EQ(CSharp_ServerSecretaryRelay_SchedulePrivateInstance(relay, nullptr), 0u);
  ExpectRaisedNull("PrivateRoomInfo const & type is null");
  CSharp_delete_ServerSecretaryRelay(relay);
}

TEST_F(HostServices, VersionCheckStatuses) {
  struct Case {
    const char* build;
    int buildNumber;
    bool local;
    int status;
    const char* installer;
  };
  // The three build numbers 2147483647, 1234 and 1235 are all offered version 1235. Only 1234 is
  // lower, so it alone gets status 3 and an installer name; the other two count as current with
  // status 2.
  const Case cases[] = {
      {"local", 2147483647, true, 2, ""},  // a local build is always current
      {"1234", 1234, false, 3, "setup.run"},
      {"1235", 1235, false, 2, ""},
      {"7", 7, false, 1, ""},  // a reply that is no JSON holds no version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.build);
    // No CheckForUpdate call follows. Creating the checker and then polling its status is enough
    // to get an answer.
    void* checker = CSharp_new_VersionChecker(c.build);
    EXPECT_EQ(CSharp_VersionChecker_GetBuildNumber(checker), c.buildNumber);
    EXPECT_EQ(CSharp_VersionChecker_IsLocalBuild(checker), c.local ? 1u : 0u);
    // The answer arrives while the test is running, so the status is polled. The installer name is
    // read only after the expected status has been seen.
    EXPECT_TRUE(WaitForReply(
        [&] { return CSharp_VersionChecker_IsUpdateAvailable(checker) == c.status; }))
        << CSharp_VersionChecker_IsUpdateAvailable(checker);
    EXPECT_STREQ(CSharp_VersionChecker_GetUpdateInstallerName(checker), c.installer);
    CSharp_delete_VersionChecker(checker);
  }

  // The service's next answer for build 1234 holds no version: status 1.
  void* checker = CSharp_new_VersionChecker("1234");
  // This works only after the loop above has used up the first reply for 1234. The second is valid
  // JSON without a version, and it ends in the same status as a reply that is no JSON.
  EXPECT_TRUE(WaitForReply([&] { return CSharp_VersionChecker_IsUpdateAvailable(checker) == 1; }));
  EXPECT_STREQ(CSharp_VersionChecker_GetUpdateInstallerName(checker), "");
  // Gone before its reply arrives: the reply has nothing of the checker's to write into.
  CSharp_VersionChecker_CheckForUpdate(checker);
  CSharp_delete_VersionChecker(checker);
  EXPECT_EQ(CSharp_new_VersionChecker(nullptr), nullptr);
  ExpectRaisedNull("null string");
}

// The question box: which button the host's box reports, and what it answers.
int s_updateBoxAnswer = -1;
int s_updateBoxes = 0;
// The return value is the index of the chosen button, so with three labels 0 to 2 are buttons and
// -1 is none of them. The checks are EXPECT because the fatal ASSERT forms cannot be used in a
// function that returns a value.
int AnswerUpdateBox(QF::MessageBoxKind kind, const std::string& caption, const std::string& text,
              const std::vector<std::string>& labels) {
  ++s_updateBoxes;
  EXPECT_EQ(kind, QF::MessageBoxKind::Question);
  EXPECT_EQ(caption, "Update Available");
  EXPECT_EQ(text, "A new version of Orvanta is available. Would you like to install it now?");
  EXPECT_EQ(labels.size(), 3u);
  return s_updateBoxAnswer;
}

TEST_F(HostServices, AskShouldUpdateAnswersAndRemembersDontAskAgain) {
  // The address set by the fixture is emptied before the checker is created, so no version request
  // goes out and the status is still 0 at the end.
  ConfigManager::m_variables.SetStringVariable("roomDirectoryBaseUrl", "");
  void* checker = CSharp_new_VersionChecker("1");
  EXPECT_EQ(CSharp_VersionChecker_AskShouldUpdate(checker), 7) << "no box: not now";
  QF::SetMessageBoxHandler(&AnswerUpdateBox);
  s_updateBoxes = 0;
  // Button 0 gives 6. Button 1 and a box closed without a button both give 7, the same result as
  // when no handler is installed.
  for (const auto& [answer, result] : std::vector<std::pair<int, int>>{{0, 6}, {1, 7}, {-1, 7}}) {
    s_updateBoxAnswer = answer;
    EXPECT_EQ(CSharp_VersionChecker_AskShouldUpdate(checker), result) << answer;
  }
  // The first question came before the handler was installed and is not counted, which leaves the
  // three from the loop.
  EXPECT_EQ(s_updateBoxes, 3);
  s_updateBoxAnswer = 2;  // don't ask again
  // This choice answers 7 like a plain refusal, but it also stores the flag. The next call then
  // returns 1 without a box, so the count ends at 3 + 1 = 4.
  EXPECT_EQ(CSharp_VersionChecker_AskShouldUpdate(checker), 7);
  EXPECT_TRUE(ConfigManager::GetBoolVariable("OrvantaUpdate0"));
  EXPECT_EQ(CSharp_VersionChecker_AskShouldUpdate(checker), 1);
  EXPECT_EQ(s_updateBoxes, 4) << "a suppressed question shows no box";
  EXPECT_EQ(CSharp_VersionChecker_IsUpdateAvailable(checker), 0) << "nothing was asked";
  CSharp_delete_VersionChecker(checker);
}

}  // namespace
