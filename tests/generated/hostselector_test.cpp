// The VR selector, DDE, about-list and state-processor exports, called as flat functions with
// the host's callbacks recorded: the launch requests a same-user python3 client sends over
// the DDE socket, the event exports reaching their own receiver bases, and the registry's
// processors that no host frees.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aboutjsonparser.h"
#include "core.h"
#include "generated/hostrecorder.h"
#include "ipc/ddehandler.h"
#include "platform/csharpcallback.h"
#include "platform/messagebox.h"
#include "qfframework/qfvr/vrselector.h"
#include "statesync/istateprocessor.h"
#include "support/logcapture.h"
#include "support/peerprocess.h"
#include "support/tempdir.h"

extern "C" {
// These declarations are written by hand, and names with C linkage carry no parameter types. A
// signature that drifts from the export's definition still links and then misbehaves at run time,
// so change both together.
void* CSharp_new_AboutJSONParser();
void CSharp_delete_AboutJSONParser(void* parser);
void* CSharp_AboutJSONParser_GetLicenseEntry(void* parser, const char* name);
const char* CSharp_AboutJSONParser_AboutLicenseEntry_name_get(void* entry);
const char* CSharp_AboutJSONParser_AboutLicenseEntry_license_get(void* entry);
const char* CSharp_AboutJSONParser_AboutLicenseEntry_website_get(void* entry);
void CSharp_delete_AboutJSONParser_AboutLicenseEntry(void* entry);
void* CSharp_new_AboutJSONParser_LicenseJson();
void CSharp_delete_AboutJSONParser_LicenseJson(void* record);
void* CSharp_AboutJSONParser_LicenseJson_OrvantaLibs_get(void* record);
unsigned int CSharp_AboutJSONParser_LicenseJson_isValid_get(void* record);

void CSharp_VRSelector_EventReceiver_OnEvent__SWIG_0(void* selector, void* event);
void CSharp_VRSelector_EventReceiver_OnEvent__SWIG_1(void* selector, void* event);
void CSharp_VRSelector_EventReceiver_OnEvent__SWIG_2(void* selector, void* event);
unsigned int CSharp_VRSelector_TrySetState__SWIG_0(void* selector, int state);

void* CSharp_new_DDEHandler(void* core);
void CSharp_delete_DDEHandler(void* handler);
// Init and Free take no handler, because the listener and the pending texts belong to the process.
// A text can arrive and wait before any handler object exists; the two CheckFor exports, which do
// take a handler, act on it later.
int CSharp_DDEHandler_Init();
int CSharp_DDEHandler_Free();
void CSharp_DDEHandler_CheckForQuilloraLaunch(void* handler);
void CSharp_DDEHandler_CheckForPrivateServerLaunch(void* handler);
void CSharp_DDEHandler_SetQuilloraLinkCallback(void* handler, void* callback);
void CSharp_DDEHandler_SetQuilloraCheckEnabled(void* handler, unsigned int enabled);

void* CSharp_StateProcessorRegister_GetProcessorHash();
void CSharp_delete_IStateProcessorUser(void* processor);
void CSharp_delete_IStateProcessor(void* processor);
unsigned int CSharp_IStateProcessor_IsGlobalState(void* processor);
void* CSharp_IStateProcessorUser_SWIGUpcast(void* processor);
}

namespace {

namespace fs = std::filesystem;

using OvTest::HostRecorder;
std::string RaisedNull() { return HostRecorder::RaisedNull(); }

TEST(HostAbout, AnUnknownNameGivesAnEmptyEntryAndRecordsStartEmpty) {
  OvTest::HostRecorder recorder;
  void* parser = CSharp_new_AboutJSONParser();
  void* entry = CSharp_AboutJSONParser_GetLicenseEntry(parser, "no such library");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(CSharp_AboutJSONParser_AboutLicenseEntry_name_get(entry), "");
  EXPECT_STREQ(CSharp_AboutJSONParser_AboutLicenseEntry_license_get(entry), "");
  EXPECT_STREQ(CSharp_AboutJSONParser_AboutLicenseEntry_website_get(entry), "");
  CSharp_delete_AboutJSONParser_AboutLicenseEntry(entry);
  // Empties the recorder, so that the message read below can only come from the call with the null
  // name.
  OvTest::HostRecorder::Clear();
  EXPECT_EQ(CSharp_AboutJSONParser_GetLicenseEntry(parser, nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "null string");
  CSharp_delete_AboutJSONParser(parser);

  // The list field is a handle into the record: a change through it is the record's.
  void* record = CSharp_new_AboutJSONParser_LicenseJson();
  EXPECT_EQ(CSharp_AboutJSONParser_LicenseJson_isValid_get(record), 0u);
  // The void pointer carries no type, so this cast has to name exactly the vector type of the
  // record's field; the compiler cannot check it.
  auto* libs = static_cast<std::vector<AboutJSONParser::AboutLicenseEntry>*>(
      CSharp_AboutJSONParser_LicenseJson_OrvantaLibs_get(record));
  libs->push_back({"zlib", "Zlib", "https://zlib.net"});
  EXPECT_EQ(static_cast<AboutJSONParser::LicenseJson*>(record)->OrvantaLibs.size(), 1u);
  CSharp_delete_AboutJSONParser_LicenseJson(record);
}

// A selector whose three receivers record which one an event reached.
class RecordingSelector : public VRSelector {
 public:
  using VRSelector::VRSelector;
  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseButtonEvent&) override {
    reached.push_back("button");
  }
  void EventReceiver_OnEvent(const QF::BasicEvents::OnMouseMoveEvent&) override {
    reached.push_back("move");
  }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {
    reached.push_back("action");
  }
  // Kept in order of arrival, so one comparison checks both which receiver ran and how often.
  std::vector<std::string> reached;
};

TEST(HostSelector, ObjectsOfACoreRefuseANullOne) {
  OvTest::HostRecorder recorder;
  EXPECT_EQ(CSharp_new_DDEHandler(nullptr), nullptr);
  EXPECT_EQ(RaisedNull(), "Attempt to dereference null Core");
}

TEST(HostSelector, EachEventExportReachesItsOwnReceiver) {
  OvTest::HostRecorder recorder;
  Core core;
  RecordingSelector selector(&core);
  QF::BasicEvents::OnMouseButtonEvent button{};
  QF::BasicEvents::OnMouseMoveEvent move{};
  QF::BasicEvents::GUIAction action;
  // The exports take void pointers, which drop the type. Converting to the base first means the
  // address handed over is that of the VRSelector part, whatever the layout of the derived class.
  VRSelector* handle = &selector;
  // The calls run in the order 1, 2, 0, and each receiver writes its own word. Two exports wired
  // to each other's receiver would therefore change the expected list.
  CSharp_VRSelector_EventReceiver_OnEvent__SWIG_1(handle, &move);
  CSharp_VRSelector_EventReceiver_OnEvent__SWIG_2(handle, &action);
  CSharp_VRSelector_EventReceiver_OnEvent__SWIG_0(handle, &button);
  EXPECT_EQ(selector.reached, (std::vector<std::string>{"move", "action", "button"}));

  // Index i here must match index i in the exports array below: the message names the event type
  // which that overload takes.
  const char* messages[] = {"QF::BasicEvents::OnMouseButtonEvent const & type is null",
                            "QF::BasicEvents::OnMouseMoveEvent const & type is null",
                            "QF::BasicEvents::GUIAction const & type is null"};
  void (*exports[])(void*, void*) = {CSharp_VRSelector_EventReceiver_OnEvent__SWIG_0,
                                     CSharp_VRSelector_EventReceiver_OnEvent__SWIG_1,
                                     CSharp_VRSelector_EventReceiver_OnEvent__SWIG_2};
  for (int i = 0; i < 3; ++i) {
    // Without this, a call that raised nothing could pass on the message left by the turn before.
    OvTest::HostRecorder::Clear();
    exports[i](handle, nullptr);
    EXPECT_EQ(RaisedNull(), messages[i]);
  }
  // The count is still the three from above, so no null event got as far as a receiver.
  EXPECT_EQ(selector.reached.size(), 3u);
}

TEST(HostStateProcessors, RegistryProcessorsAreNotFreedByTheHost) {
  OvTest::HostRecorder recorder;
  OvTest::LogCapture log;
  IStateProcessor* processor =
      StateProcessorRegister::GetProcessor(IStateProcessor::UserAudioBufferMeans);
  ASSERT_NE(processor, nullptr);
  auto* user = dynamic_cast<IStateProcessorUser*>(processor);
  ASSERT_NE(user, nullptr);
  // A base part may sit at a different address from the whole object. The export has to give the
  // same adjusted pointer that the compiler computes.
  EXPECT_EQ(CSharp_IStateProcessorUser_SWIGUpcast(user), static_cast<IStateProcessor*>(user));
  // Both delete exports are given an object the registry owns. They log an error and leave it
  // alone, which the lookups and the call further down rely on: had either freed it, they would
  // touch dead memory.
  CSharp_delete_IStateProcessorUser(user);
  CSharp_delete_IStateProcessor(processor);
  EXPECT_TRUE(log.Contains(
      "E: CSharp_delete_IStateProcessorUser: owned by the state processor registry"))
      << log.Text();
  EXPECT_TRUE(log.Contains("E: CSharp_delete_IStateProcessor: owned by the state processor registry"));
  // Still the registry's, still working.
  EXPECT_EQ(StateProcessorRegister::GetProcessor(IStateProcessor::UserAudioBufferMeans), processor);
  EXPECT_EQ(CSharp_IStateProcessor_IsGlobalState(processor), 0u);
  EXPECT_EQ(std::string(static_cast<const char*>(CSharp_StateProcessorRegister_GetProcessorHash())),
            StateProcessorRegister::GetProcessorHash());
}

// Records the boxes shown and the links the host receives.
struct Boxes {
  // Record is a static function with no object to write to, so the list is a function-local
  // static. It outlives each test, which is why SetUp empties it.
  static std::vector<std::pair<std::string, std::string>>& Shown() {
    static std::vector<std::pair<std::string, std::string>> shown;
    return shown;
  }
  // Answers at once and opens no window, so code that shows a box runs on without a user.
  static int Record(QF::MessageBoxKind, const std::string& caption, const std::string& text,
                    const std::vector<std::string>&) {
    Shown().emplace_back(caption, text);
    return 0;
  }
};

class LinkCallback : public CSharpCallback {
 public:
  void PerformVoidCallbackStringArg(const std::string& link) override { links.push_back(link); }
  std::vector<std::string> links;
};

// Gives each test its own runtime folder, a recording box handler and a Core. Init is left to the
// tests, since some of them change the environment first and the socket path follows from it.
class HostDDE : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_runtime = Home() / "run";
    fs::create_directories(m_runtime);
    fs::permissions(m_runtime, fs::perms::owner_all);
    m_env.Set("XDG_RUNTIME_DIR", m_runtime.string());
    Boxes::Shown().clear();
    QF::SetMessageBoxHandler(&Boxes::Record);
  }
  void TearDown() override {
    // Does no harm after a test that has already called Free, or whose Init failed: Free then just
    // answers 0.
    CSharp_DDEHandler_Free();
    QF::SetMessageBoxHandler(nullptr);
  }
  // A same-user client: connects, sends the text and closes.
  void Send(const std::string& text) {
    const std::string script =
        "import socket, sys\n"
        "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
        "s.connect(sys.argv[1])\n"
        "s.sendall(sys.argv[2].encode())\n"
        "s.close()\n";
    // Quoting keeps the multi-line script, the path and the text as one argument each. The error
    // stream joins the output, so a Python traceback shows up in the failure message.
    const std::string command = "/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                OvTest::ShellQuote(DDEHandler::GetSocketPath()) + " " +
                                OvTest::ShellQuote(text) + " 2>&1";
    std::string output;
    ASSERT_EQ(OvTest::RunCommand(command, &output), 0) << output;
  }
  // Waits until the listener has recorded what was sent.
  template <class Ready>
  static bool WaitFor(Ready ready) {
    // At most 500 waits of 10 ms, about 5 seconds. The condition is asked once more at the end, so
    // a result that arrives during the last wait still counts.
    for (int i = 0; i < 500 && !ready(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ready();
  }
  fs::path m_runtime;
  Core m_core;
};

TEST_F(HostDDE, TheSocketIsPrivateAndARoomCodeIsLookedUpAndCleared) {
  ASSERT_EQ(CSharp_DDEHandler_Init(), 1);
  EXPECT_EQ(CSharp_DDEHandler_Init(), 1);  // already serving
  const fs::path socket = m_runtime / "Orvanta" / "dde.sock";
  struct stat st {};
  ASSERT_EQ(stat(socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // The mask drops the file-type bits and leaves the permissions: read and write for the owner
  // only, and for the folder below, owner access only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(socket.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  void* handler = CSharp_new_DDEHandler(&m_core);
  // Two parts split by a double colon: the second one, ABC123, becomes the pending access code.
  Send("x::ABC123");
  ASSERT_TRUE(WaitFor([] { return DDEHandler::GetPendingAccessCode() == "ABC123"; }));
  CSharp_DDEHandler_CheckForPrivateServerLaunch(handler);
  ASSERT_EQ(Boxes::Shown().size(), 1u);
  EXPECT_EQ(Boxes::Shown()[0].first, "Invalid Access Code");
  EXPECT_EQ(Boxes::Shown()[0].second, "Could not find a server with access code: ABC123");
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "");
  // The first check used up the code, so a second one finds nothing to look up and shows no
  // further box.
  CSharp_DDEHandler_CheckForPrivateServerLaunch(handler);
  EXPECT_EQ(Boxes::Shown().size(), 1u);

  // Texts of neither form are ignored.
  for (const char* ignored : {"a:b", "a::b::c::d", "p::other::x::y"}) Send(ignored);
  // Serves as a marker. Connections are taken in turn, so once this code is pending the three
  // texts before it have been handled, and the empty link below is a real result rather than an
  // early look.
  Send("x::later");
  ASSERT_TRUE(WaitFor([] { return DDEHandler::GetPendingAccessCode() == "later"; }));
  EXPECT_EQ(DDEHandler::GetPendingDataSharingLink(), "");
  CSharp_delete_DDEHandler(handler);

  // The first Free ends the service and removes the socket file; the second finds nothing to end
  // and answers 0.
  EXPECT_EQ(CSharp_DDEHandler_Free(), 1);
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_EQ(CSharp_DDEHandler_Free(), 0);
}

// The limit has to cover the whole connection. With a byte every 1.5 s, a 2 s limit on each single
// read would never run out, and the seven bytes would hold the listener for about 9 s.
TEST_F(HostDDE, APeerTricklingItsTextIsDroppedAtItsDeadline) {
  ASSERT_EQ(CSharp_DDEHandler_Init(), 1);
  // A byte every 1.5 s: the peer's time ends after 2 s in all, and the next peer is heard.
  const std::string script =
      "import socket, sys, time\n"
      "s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
      "s.connect(sys.argv[1])\n"
      "for c in b'x::slow':\n"
      "    try:\n"
      "        s.send(bytes([c]))\n"
      "    except OSError:\n"
      "        break\n"
      "    time.sleep(1.5)\n";
  OvTest::PeerProcess trickle({"/usr/bin/python3", "-c", script, DDEHandler::GetSocketPath()},
                              (Home() / "trickle.log").string());
  // Gives the slow client time to connect first, so that the quick one has to queue behind it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  Send("x::quick");
  ASSERT_TRUE(WaitFor([] { return DDEHandler::GetPendingAccessCode() == "quick"; }));
  // The slow peer has about 1.7 s of its 2 s left when the clock starts, which leaves roughly a
  // second for starting Python and polling.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_NE(DDEHandler::GetPendingAccessCode(), "slow");
}

TEST_F(HostDDE, ADataSharingLinkWaitsForTheCheckAndReachesTheCallbackOnce) {
  ASSERT_EQ(CSharp_DDEHandler_Init(), 1);
  void* handler = CSharp_new_DDEHandler(&m_core);
  LinkCallback callback;
  CSharp_DDEHandler_SetQuilloraLinkCallback(handler, &callback);
  Send("x::quillora::r");
  // A text of three parts with quillora in the middle is kept whole as the link, not cut down to
  // its last part.
  ASSERT_TRUE(WaitFor([] { return DDEHandler::GetPendingDataSharingLink() == "x::quillora::r"; }));
  // A second link while one is pending is dropped.
  Send("y::quillora::second");
  // Goes into the access code, which is held apart from the link. Its arrival shows that the
  // second link has already been handled.
  Send("x::marker");
  ASSERT_TRUE(WaitFor([] { return DDEHandler::GetPendingAccessCode() == "marker"; }));

  // A check that is switched off must not use up the link: it stays pending for the enabled check
  // below.
  CSharp_DDEHandler_CheckForQuilloraLaunch(handler);  // the check is off
  EXPECT_TRUE(callback.links.empty());
  EXPECT_EQ(DDEHandler::GetPendingDataSharingLink(), "x::quillora::r");

  CSharp_DDEHandler_SetQuilloraCheckEnabled(handler, 1);
  CSharp_DDEHandler_CheckForQuilloraLaunch(handler);
  // The repeated call finds no pending link, so the callback still holds a single entry.
  CSharp_DDEHandler_CheckForQuilloraLaunch(handler);
  EXPECT_EQ(callback.links, (std::vector<std::string>{"x::quillora::r"}));
  EXPECT_EQ(DDEHandler::GetPendingDataSharingLink(), "");
  CSharp_delete_DDEHandler(handler);
}

TEST_F(HostDDE, APeerOfAnotherUserIsClosedUnread) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // A runtime folder the other user can reach (the test's home is private to us).
  char folder[] = "/tmp/ov-dde-XXXXXX";
  // Replaces the X characters in the array itself, so the name is read from it only afterwards.
  // The new folder is open to its owner alone; the execute bits added below let others pass
  // through without listing it.
  ASSERT_NE(mkdtemp(folder), nullptr);
  const fs::path runtime = folder;
  fs::permissions(runtime, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  m_env.Set("XDG_RUNTIME_DIR", runtime.string());
  ASSERT_EQ(CSharp_DDEHandler_Init(), 1);
  const fs::path socket = DDEHandler::GetSocketPath();
  // Opened up for the test only: the folder and socket keep other users out themselves.
  fs::permissions(socket.parent_path(), fs::perms::all);
  fs::permissions(socket, fs::perms::all);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The group changes first, because after setuid the process no longer has the right to change
    // it. Connecting comes last, so that the listener sees the other user's identity.
    const bool connected =
        setgid(65534) == 0 && setuid(65534) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // The listener may already have closed the connection: the text then goes nowhere, and
    // the write fails without a SIGPIPE.
    if (connected) (void)send(fd, "x::quillora::evil", 17, MSG_NOSIGNAL);
    // Leaves without running the test framework's or the parent's exit handlers in the copied
    // process. The status reports only whether the connection was made, since the write is allowed
    // to fail.
    _exit(connected ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Without a connection the empty link below would prove nothing, so the test stops here.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user could not connect";
  // The listener takes connections in turn: once our own later text is in, the other user's
  // connection has been dealt with, and its link is not pending.
  Send("x::own");
  ASSERT_TRUE(WaitFor([] { return DDEHandler::GetPendingAccessCode() == "own"; }));
  EXPECT_EQ(DDEHandler::GetPendingDataSharingLink(), "");
  // Called here rather than left to TearDown, so that the service has ended before its folder is
  // deleted.
  CSharp_DDEHandler_Free();
  fs::remove_all(runtime);
}

TEST_F(HostDDE, ATextIsCutAtItsFirstNulAndAtTwoHundredFiftyFiveBytes) {
  // The length is passed because the constructor would otherwise stop at the NUL. All 20 bytes go
  // in, and only the six before it, x::abc, are used, so the link-like rest has no effect.
  DDEHandler::HandleExecute(std::string("x::abc\0::quillora::z", 20));
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), "abc");
  DDEHandler::HandleExecute("x::" + std::string(300, 'k'));
  // The text is 3 + 300 = 303 bytes and is cut to 255; without the 3 bytes of the prefix, 252
  // remain. The new code also replaces the pending abc, whereas a second link is dropped while one
  // waits.
  EXPECT_EQ(DDEHandler::GetPendingAccessCode(), std::string(252, 'k'));
}

TEST_F(HostDDE, WithoutARuntimeFolderTheStateFolderServes) {
  m_env.Unset("XDG_RUNTIME_DIR");
  ASSERT_EQ(CSharp_DDEHandler_Init(), 1);
  EXPECT_TRUE(Boxes::Shown().empty());
  // The default state folder under the home is used, and the fallback is silent: no box was shown.
  EXPECT_EQ(DDEHandler::GetSocketPath(), (Home() / ".local/state/Orvanta/dde.sock").string());
  Send("x::fallback");
  ASSERT_TRUE(WaitFor([] { return DDEHandler::GetPendingAccessCode() == "fallback"; }));
  EXPECT_EQ(CSharp_DDEHandler_Free(), 1);
}

TEST_F(HostDDE, WithoutAPrivateFolderInitShowsTheFailureAndAnswersZero) {
  m_env.Unset("XDG_RUNTIME_DIR");
  // A state folder under a plain file cannot be made.
  OvTest::WriteFile(Home() / "plain", "");
  // The path runs through a regular file, so creating the folder fails even for root, which a
  // folder with tight permissions would not ensure.
  m_env.Set("XDG_STATE_HOME", (Home() / "plain" / "state").string());
  EXPECT_EQ(CSharp_DDEHandler_Init(), 0);
  ASSERT_EQ(Boxes::Shown().size(), 1u);
  EXPECT_EQ(Boxes::Shown()[0].first, "DdeInitialize failed");
  EXPECT_EQ(Boxes::Shown()[0].second, "DDE Failed to establish connection");
  // A failed Init leaves nothing serving, so there is nothing for Free to end.
  EXPECT_EQ(CSharp_DDEHandler_Free(), 0);
}

}  // namespace
