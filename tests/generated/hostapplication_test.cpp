// The application's exports without a window, called as the managed host calls them: the
// settings (each change saved and announced once, a missing name or value refused before
// anything is stored), Core in the host's shape and the full one (the manager getters by
// name, projects handed over and freed once), and the application's arguments that are
// refused before the member runs.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "ovapplication.h"
#include "platform/csharpcallback.h"
#include "qfframework/qfscreenbuffersizes.h"
#include "generated/hostrecorder.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/plainproject.h"
#include "support/tempdir.h"

extern "C" {
// Objects cross as void* and flags as unsigned int, so the compiler cannot catch a handle of the
// wrong type. Each test has to pass the kind of object the export expects.
void CSharp_ConfigManager_LoadConfig();
void CSharp_ConfigManager_ResetVariable(const char* name);
int CSharp_ConfigManager_GetIntVariable(const char* name);
float CSharp_ConfigManager_GetFloatVariable(const char* name);
const char* CSharp_ConfigManager_GetStringVariable(const char* name);
void CSharp_ConfigManager_SetIntVariable(const char* name, int value);
void CSharp_ConfigManager_SetFloatVariable(const char* name, float value);
void CSharp_ConfigManager_SetStringVariable(const char* name, const char* value);
void CSharp_ConfigManager_SetVariableChangedCallback(void* callback);
void* CSharp_ConfigManager_CreateTempConfig();
void* CSharp_new_ConfigManager();
void CSharp_delete_ConfigManager(void* object);
const char* CSharp_path_string_(void* path);
void CSharp_delete_path(void* path);

void* CSharp_new_Core__SWIG_0();
void* CSharp_new_Core__SWIG_1(void* size, unsigned int full);
void* CSharp_new_Core__SWIG_2(void* size);
void CSharp_delete_Core(void* core);
void CSharp_Core_SetProject(void* core, void* project);
void CSharp_Core_CloseProjects(void* core);
void* CSharp_Core_GetProject(void* core);
unsigned int CSharp_Core_HasAttachedProject(void* core);
void* CSharp_Core_GetAttachedProject(void* core);
void CSharp_Core_CloseOrvantaFromLayoutManager(void* core);
void CSharp_Core_SetCloseOrvantaFromLayoutManagerCallback(void* core, void* callback);
void CSharp_Core_SetBuildNumber(void* core, int number);
int CSharp_Core_GetBuildNumber(void* core);

void* CSharp_new_ovApplication();
void CSharp_delete_ovApplication(void* app);
int CSharp_ovApplication_GetSwapInterval(void* app);
void CSharp_ovApplication_InjectHWND(void* app, void* window);
unsigned int CSharp_ovApplication_OpenProjectByPath__SWIG_0(void* app, const char* path,
                                                            const char* second,
                                                            unsigned int placeholder);
unsigned int CSharp_ovApplication_OpenProjectByPath__SWIG_1(void* app, const char* path,
                                                            const char* second);
void* CSharp_ovApplication_OffScreenRender__SWIG_0(void* app, void* size, unsigned int alpha,
                                                   float fieldOfView);
void* CSharp_ovApplication_GrabScreen__SWIG_1(void* app, void* size);
void* CSharp_ovApplication_OffScreenRenderStereoVR__SWIG_0(void* app, void* size,
                                                           unsigned int alpha);
void CSharp_ovApplication_OnKeyPressed(void* app, void* event);
void CSharp_ovApplication_OnCharEvent(void* app, void* event);
void CSharp_ovApplication_OnMouseMove(void* app, void* event);
void CSharp_ovApplication_OnMousePressed(void* app, void* event);
void CSharp_ovApplication_OnScrollEvent(void* app, void* event);
void CSharp_ovApplication_OnJoystickMove(void* app, void* event);
void CSharp_ovApplication_SetScreenViewportSize(void* app, void* sizes);
void CSharp_ovApplication_SetVRViewportSize(void* app, void* sizes);
void* CSharp_ovApplication_GetCore(void* app);

void* CSharp_new_ExecutionDriver();
void CSharp_delete_ExecutionDriver(void* driver);
void* CSharp_ExecutionDriver_GetHWND(void* driver);
void* CSharp_ExecutionDriver_GetApp(void* driver);
unsigned int CSharp_ExecutionDriver_IsGoingToExit(void* driver);
void CSharp_ExecutionDriver_DoUpdateFinalize();

void* CSharp_new_ScreenBufferSizes();
void CSharp_delete_ScreenBufferSizes(void* sizes);
int CSharp_ScreenBufferSizes_m_windowWidth_get(void* sizes);
}

// Core's manager getters: the data libraries (with the card manager) every shape has, and
// the managers only the full shape makes.
#define OV_CORE_LIBRARIES(X) \
  X(VolumeLibrary) \
  X(SupplementalLibrary) \
  X(NarrationLibrary) \
  X(PresentationLibrary) \
  X(PythonScriptLibrary) \
  X(TeleprompterScriptLibrary) \
  X(ShaderSettingLibrary) \
  X(CardManager)
// Each of the two lists is expanded three times: into the getter declarations, the lookup table
// and the list of names. A manager is therefore added in one place, and which list it stands in
// decides whether the host's shape is expected to have it.
#define OV_CORE_MANAGERS(X) \
  X(AudioRecorder) \
  X(AudioScene) \
  X(AvatarManager) \
  X(CloudXRConcierge) \
  X(Camera) \
  X(CaptureManager) \
  X(ConfettiManager) \
  X(ConfirmationPrompt) \
  X(DDEHandler) \
  X(QuilloraRelay) \
  X(DroneCamera) \
  X(EC2Handler) \
  X(EventManager) \
  X(FlipMenu) \
  X(GeometryRenderer) \
  X(HUD) \
  X(ImageArc) \
  X(ImageRender) \
  X(InputManager) \
  X(InstancedMeshRenderer) \
  X(KeyFrameManager) \
  X(LabelTextureFactory) \
  X(LearningModuleState) \
  X(LocalServer) \
  X(MaskOctreeExtractor) \
  X(MaterialFactory) \
  X(MenuStateMachine) \
  X(MonitorLaser) \
  X(MultiplayerClient) \
  X(NNGListener) \
  X(NarrationPlayer) \
  X(ObjectScene) \
  X(Podium) \
  X(PresentationManager) \
  X(PresentationsDataSupplier) \
  X(Preview) \
  X(Room) \
  X(S3Handler) \
  X(SSMHandler) \
  X(ScreenSaver) \
  X(ServerSecretaryRelay) \
  X(SupplementalFileManager) \
  X(Tablet) \
  X(Teleprompter) \
  X(UserAuthenticator) \
  X(UserGeometrySync) \
  X(VRSelector) \
  X(VRWorldTransform) \
  X(ViewDataSupplier) \
  X(VirtualDisplay) \
  X(VoiceCommandManager) \
  X(WorldState) \
  X(Wristwatch)
// The name is pasted into the export's name: Room becomes void* CSharp_Core_GetRoom(void* core). A
// name without a matching export fails at link time.
#define OV_DECLARE_GETTER(name) void* CSharp_Core_Get##name(void* core);
extern "C" {
// The expansion has to stand inside extern "C"; otherwise the declarations would get C++ names and
// not match the exports.
OV_CORE_LIBRARIES(OV_DECLARE_GETTER)
OV_CORE_MANAGERS(OV_DECLARE_GETTER)
}

namespace {

using OvTest::ExpectRaisedNull;
using OvTest::HostRecorder;

// ---- the settings

class HostSettings : public OvTest::TempHomeTest {
 protected:
  // The order matters: the temporary home and the resources have to be in place before the
  // settings are loaded. The count and the recorder are cleared last, so a test sees only what its
  // own body causes.
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    CSharp_ConfigManager_LoadConfig();
    // The lambda keeps this fixture's address, so it must not be called after the fixture is gone.
    ConfigManager::SetVariableChangedCallback([this] { ++m_changes; });
    m_changes = 0;
    HostRecorder::Clear();
  }
  void TearDown() override { ConfigManager::Init(); }
  std::filesystem::path ConfigFile() const {
    return Home() / ".local/share/Orvanta/config.xml";
  }
  // What xmllint reads of one variable's value in the saved file.
  std::string SavedValue(const std::string& type, const std::string& name) const {
    // Reading the file with a separate tool checks that it is well-formed XML without relying on
    // ConfigManager to read back its own output. For int and x the query is
    // string(/config/int[@name="x"]/@value). A variable that is not there gives an empty string.
    // The name goes into the query unescaped, so it must not contain quotes.
    std::string out;
    OvTest::RunCommand("xmllint --xpath 'string(/config/" + type + "[@name=\"" + name +
                           "\"]/@value)' " + OvTest::ShellQuote(ConfigFile().string()),
                       &out);
    // One line end is removed, the one xmllint prints after the result; without this "3" would be
    // compared with "3" and a newline.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  HostRecorder m_recorder;
  int m_changes = 0;
};

TEST_F(HostSettings, EachTypedSetterSavesTheFileAndAnnouncesOnce) {
  CSharp_ConfigManager_SetIntVariable("x", 3);
  EXPECT_EQ(SavedValue("int", "x"), "3");
  EXPECT_EQ(m_changes, 1);
  EXPECT_EQ(CSharp_ConfigManager_GetIntVariable("x"), 3);

  CSharp_ConfigManager_SetFloatVariable("f", 0.25f);
  // The saved text is compared as a number, so 0.25 and 0.250000 would both pass. 0.25 has an
  // exact binary form, which makes the equality check reliable.
  EXPECT_EQ(std::stof(SavedValue("float", "f")), 0.25f);
  EXPECT_EQ(CSharp_ConfigManager_GetFloatVariable("f"), 0.25f);
  // Quotes and angle brackets have to be escaped inside an XML attribute. Both xmllint and the
  // getter must give back the original text.
  CSharp_ConfigManager_SetStringVariable("s", "a \"quoted\" <text>");
  EXPECT_EQ(SavedValue("string", "s"), "a \"quoted\" <text>");
  EXPECT_STREQ(CSharp_ConfigManager_GetStringVariable("s"), "a \"quoted\" <text>");
  // One announcement for each of the three setters; the getters called in between add none.
  EXPECT_EQ(m_changes, 3);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostSettings, AMissingValueOrNameIsRefusedAndNothingIsSaved) {
  CSharp_ConfigManager_SetStringVariable("s", "kept");
  CSharp_ConfigManager_SetIntVariable("x", 3);
  // The two setters above have announced their changes, so the count starts again before the
  // refused calls.
  m_changes = 0;
  // The whole file is kept for comparison, so an added entry would be noticed as well as a changed
  // value.
  const std::string before = OvTest::ReadFile(ConfigFile());

  // The two refusals differ. A null value raises an exception in the host, while a null name, in
  // the cases below, is logged as an error and raises nothing.
  CSharp_ConfigManager_SetStringVariable("s", nullptr);
  ExpectRaisedNull("null string");

  // std::function lets exports with different signatures share one list. The getter cases also
  // check their answer inside the lambda: 0 for the int and null for the string.
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* exportName;
  };
  const std::vector<Case> cases = {
      {"int", [] { CSharp_ConfigManager_SetIntVariable(nullptr, 4); },
       "CSharp_ConfigManager_SetIntVariable"},
      {"float", [] { CSharp_ConfigManager_SetFloatVariable(nullptr, 4.0f); },
       "CSharp_ConfigManager_SetFloatVariable"},
      {"string", [] { CSharp_ConfigManager_SetStringVariable(nullptr, "y"); },
       "CSharp_ConfigManager_SetStringVariable"},
      {"reset", [] { CSharp_ConfigManager_ResetVariable(nullptr); },
       "CSharp_ConfigManager_ResetVariable"},
      {"get int", [] { EXPECT_EQ(CSharp_ConfigManager_GetIntVariable(nullptr), 0); },
       "CSharp_ConfigManager_GetIntVariable"},
      {"get string",
       [] { EXPECT_EQ(CSharp_ConfigManager_GetStringVariable(nullptr), nullptr); },
       "CSharp_ConfigManager_GetStringVariable"},
  };
  for (const Case& c : cases) {
    // A new capture for each case makes the count of one line refer to that call alone. The ASSERT
    // guards the index into Lines() that follows.
    OvTest::LogCapture log;
    c.call();
    ASSERT_EQ(log.Lines().size(), 1u) << c.what << ": " << log.Text();
    EXPECT_EQ(log.Lines()[0], std::string("E: ") + c.exportName + ": no variable name");
    EXPECT_TRUE(HostRecorder::Exceptions().empty()) << c.what;
  }
  EXPECT_EQ(m_changes, 0);
  EXPECT_EQ(OvTest::ReadFile(ConfigFile()), before);
  EXPECT_EQ(CSharp_ConfigManager_GetIntVariable("x"), 3);
  EXPECT_STREQ(CSharp_ConfigManager_GetStringVariable("s"), "kept");
}

TEST_F(HostSettings, TheCallbackAndTheTemporaryCopyCrossAsHandles) {
  CSharp_ConfigManager_SetVariableChangedCallback(nullptr);
  ExpectRaisedNull("std::function< void () > const & type is null");
  int calls = 0;
  std::function<void()> callback = [&calls] { ++calls; };
  // The handle is the address of a std::function. It replaces the fixture's callback rather than
  // joining it, so the next change raises calls to 1 and leaves m_changes at 0.
  CSharp_ConfigManager_SetVariableChangedCallback(&callback);
  CSharp_ConfigManager_SetIntVariable("x", 5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(m_changes, 0);

  // The answer is a handle to a path, which the caller frees with CSharp_delete_path. The copy is
  // compared with the file that the change of x to 5 has just saved.
  void* copy = CSharp_ConfigManager_CreateTempConfig();
  ASSERT_NE(copy, nullptr);
  // The text is copied into a std::string, so the checks do not depend on how long the exported
  // pointer stays valid.
  const std::string copied = CSharp_path_string_(copy);
  EXPECT_EQ(std::filesystem::path(copied).filename(), "temp_config.xml");
  EXPECT_EQ(OvTest::ReadFile(copied), OvTest::ReadFile(ConfigFile()));
  CSharp_delete_path(copy);

  void* object = CSharp_new_ConfigManager();
  EXPECT_NE(object, nullptr);
  CSharp_delete_ConfigManager(object);
  // Deleting a null handle has to pass quietly; the check below would show a raised exception.
  CSharp_delete_ConfigManager(nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

// ---- Core

class CountedProject : public OvTest::PlainProject {
 public:
  // The counter is held by reference and has to outlive the project. After the project should be
  // gone, 0 means it was leaked and 2 that it was deleted twice.
  explicit CountedProject(int& deletions) : m_deletions(deletions) {}
  ~CountedProject() override { ++m_deletions; }

 private:
  int& m_deletions;
};

// The comma at the end belongs to the macro because the expansions stand side by side in an
// initializer list: Room gives {"Room", CSharp_Core_GetRoom}, as one entry.
#define OV_GETTER_ENTRY(name) {#name, CSharp_Core_Get##name},
#define OV_GETTER_NAME(name) #name,
const std::vector<std::pair<std::string, void* (*)(void*)>> kGetters = {
    OV_CORE_LIBRARIES(OV_GETTER_ENTRY) OV_CORE_MANAGERS(OV_GETTER_ENTRY)};
const std::vector<std::string> kLibraries = {OV_CORE_LIBRARIES(OV_GETTER_NAME)};
const std::vector<std::string> kManagers = {OV_CORE_MANAGERS(OV_GETTER_NAME)};

// The fixture holds no Core: each test makes the shape it needs through the exports and deletes it
// itself.
class HostCore : public ::testing::Test {
 protected:
  // The address the getter export of that manager answers.
  static void* Get(void* core, const std::string& manager) {
    // A name missing from the table is reported as a failure. The null answer alone would not show
    // it, since many checks expect null for a manager that the shape does not have.
    for (const auto& [name, getter] : kGetters)
      if (name == manager) return getter(core);
    ADD_FAILURE() << "no export for " << manager;
    return nullptr;
  }
  OvTest::DefaultSettings m_settings;
  HostRecorder m_recorder;
};

TEST_F(HostCore, TheHostsShapeHoldsOnlyTheLibrariesAndTheCardManager) {
  void* core = CSharp_new_Core__SWIG_0();
  ASSERT_NE(core, nullptr);
  for (const std::string& name : kLibraries) EXPECT_NE(Get(core, name), nullptr) << name;
  for (const std::string& name : kManagers) EXPECT_EQ(Get(core, name), nullptr) << name;
  // Not being null does not prove that the right library was answered. Comparing with the C++
  // getter would catch an export that hands out another object.
  EXPECT_EQ(Get(core, "VolumeLibrary"),
            static_cast<void*>(static_cast<Core*>(core)->GetVolumeLibrary()));
  CSharp_delete_Core(core);
  CSharp_delete_Core(nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostCore, TheFullShapeAnswersEveryManagerItOwns) {
  const glm::ivec2 dpi(72, 72);
  // The export takes a void*, so the const has to be cast away from the size.
  void* core = CSharp_new_Core__SWIG_2(const_cast<glm::ivec2*>(&dpi));
  ASSERT_NE(core, nullptr);
  for (const std::string& name : kLibraries) EXPECT_NE(Get(core, name), nullptr) << name;
  for (const std::string& name : kManagers) EXPECT_NE(Get(core, name), nullptr) << name;
  EXPECT_EQ(Get(core, "CaptureManager"),
            static_cast<void*>(static_cast<Core*>(core)->GetCaptureManager()));
  CSharp_delete_Core(core);

  // The flag: false makes the libraries only.
  core = CSharp_new_Core__SWIG_1(const_cast<glm::ivec2*>(&dpi), 0);
  // One manager and one library stand for their groups here; the loops above and in the test
  // before go through the full lists.
  EXPECT_EQ(Get(core, "VirtualDisplay"), nullptr);
  EXPECT_NE(Get(core, "ShaderSettingLibrary"), nullptr);
  CSharp_delete_Core(core);

  // A null size is refused before a Core is made: the answer is null, so there is nothing to
  // delete, and the host gets the exception.
  EXPECT_EQ(CSharp_new_Core__SWIG_1(nullptr, 1), nullptr);
  ExpectRaisedNull("Attempt to dereference null glm::ivec2");
  EXPECT_EQ(CSharp_new_Core__SWIG_2(nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null glm::ivec2");
}

TEST_F(HostCore, AProjectHandedToCoreIsFreedOnceByCore) {
  void* core = CSharp_new_Core__SWIG_0();
  int firstDeleted = 0;
  int secondDeleted = 0;
  auto* first = new CountedProject(firstDeleted);
  CSharp_Core_SetProject(core, first);
  // Comparing void pointers compares bare addresses, and a base part need not start where the
  // whole object does. The project is therefore converted to BaseProject first.
  EXPECT_EQ(CSharp_Core_GetProject(core), static_cast<void*>(static_cast<BaseProject*>(first)));
  EXPECT_FALSE(CSharp_Core_HasAttachedProject(core));
  EXPECT_EQ(CSharp_Core_GetAttachedProject(core), nullptr);
  // A second project replaces (and frees) the first.
  auto* second = new CountedProject(secondDeleted);
  CSharp_Core_SetProject(core, second);
  // The first project has to be gone as soon as it is replaced, not only when the projects are
  // closed.
  EXPECT_EQ(firstDeleted, 1);
  CSharp_Core_CloseProjects(core);
  EXPECT_EQ(secondDeleted, 1);
  EXPECT_EQ(CSharp_Core_GetProject(core), nullptr);
  // Closing again with no project held must do nothing. The counts are read once more after Core
  // is deleted, so a second free by this call or by the destructor would show as 2.
  CSharp_Core_CloseProjects(core);
  CSharp_delete_Core(core);
  EXPECT_EQ(firstDeleted, 1);
  EXPECT_EQ(secondDeleted, 1);

  // A project still held when Core goes is freed with it.
  core = CSharp_new_Core__SWIG_0();
  int heldDeleted = 0;
  CSharp_Core_SetProject(core, new CountedProject(heldDeleted));
  CSharp_delete_Core(core);
  EXPECT_EQ(heldDeleted, 1);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

TEST_F(HostCore, TheCloseRequestReachesTheStoredCallback) {
  void* core = CSharp_new_Core__SWIG_0();
  CSharp_Core_SetBuildNumber(core, 20240102);
  EXPECT_EQ(CSharp_Core_GetBuildNumber(core), 20240102);
  // The callback lives on the stack and Core is given only its address. Core must not delete it,
  // and the address must not be used after this test returns; the null set below takes it out
  // again.
  struct Counting : CSharpCallback {
    int calls = 0;
    void PerformVoidCallback() override { ++calls; }
  } callback;
  CSharp_Core_SetCloseOrvantaFromLayoutManagerCallback(core, &callback);
  CSharp_Core_CloseOrvantaFromLayoutManager(core);
  EXPECT_EQ(callback.calls, 1);
  // Without one the request is only logged.
  CSharp_Core_SetCloseOrvantaFromLayoutManagerCallback(core, nullptr);
  OvTest::LogCapture log;
  // With no callback stored, the request leaves one line in the log, and the count staying at 1
  // shows that the earlier callback was really dropped.
  CSharp_Core_CloseOrvantaFromLayoutManager(core);
  EXPECT_EQ(callback.calls, 1);
  EXPECT_EQ(log.Lines().size(), 1u) << log.Text();
  CSharp_delete_Core(core);
}

// ---- the application and the driver, not started

TEST(HostApplication, NullRecordsAndTextsAreRefusedBeforeTheMemberRuns) {
  HostRecorder recorder;
  // The application is made but not started, so a refusal cannot lean on a window or a Core.
  // GetCore still answers null at the end of the test.
  void* app = CSharp_new_ovApplication();
  ASSERT_NE(app, nullptr);
  // A plain function pointer is enough here because all the listed exports take the application
  // and one record and return nothing.
  struct Case {
    void (*call)(void*, void*);
    const char* message;
  };
  const std::vector<Case> cases = {
      {CSharp_ovApplication_OnKeyPressed, "QF::BasicEvents::OnKeyEvent const & type is null"},
      {CSharp_ovApplication_OnCharEvent, "QF::BasicEvents::OnCharEvent const & type is null"},
      {CSharp_ovApplication_OnMouseMove, "QF::BasicEvents::OnMouseMoveEvent const & type is null"},
      {CSharp_ovApplication_OnMousePressed,
       "QF::BasicEvents::OnMouseButtonEvent const & type is null"},
      {CSharp_ovApplication_OnScrollEvent, "QF::BasicEvents::OnScrollEvent const & type is null"},
      {CSharp_ovApplication_OnJoystickMove,
       "QF::BasicEvents::OnJoystickMoveEvent const & type is null"},
      {CSharp_ovApplication_SetScreenViewportSize, "QF::ScreenBufferSizes const & type is null"},
      {CSharp_ovApplication_SetVRViewportSize, "QF::ScreenBufferSizes const & type is null"},
  };
  for (const Case& c : cases) {
    c.call(app, nullptr);
    ExpectRaisedNull(c.message);
  }

  EXPECT_FALSE(CSharp_ovApplication_OpenProjectByPath__SWIG_0(app, nullptr, "", 0));
  ExpectRaisedNull("null string");
  // The path is given this time, so the refusal must come from the second text: each string
  // argument has its own null check.
  EXPECT_FALSE(CSharp_ovApplication_OpenProjectByPath__SWIG_1(app, "a.ovg", nullptr));
  ExpectRaisedNull("null string");
  // The size gets the other wording, "Attempt to dereference null", which SWIG uses for parameters
  // taken by value. The records above are taken by const reference and get "type is null".
  EXPECT_EQ(CSharp_ovApplication_OffScreenRender__SWIG_0(app, nullptr, 0, 60.0f), nullptr);
  ExpectRaisedNull("Attempt to dereference null glm::ivec2");
  EXPECT_EQ(CSharp_ovApplication_GrabScreen__SWIG_1(app, nullptr), nullptr);
  ExpectRaisedNull("Attempt to dereference null glm::ivec2");
  EXPECT_EQ(CSharp_ovApplication_OffScreenRenderStereoVR__SWIG_0(app, nullptr, 0), nullptr);
  ExpectRaisedNull("Attempt to dereference null glm::ivec2");

  // A record the host made is taken: the viewport is stored.
  void* sizes = CSharp_new_ScreenBufferSizes();
  // A new record starts with width 0, so the 640 read back from the application can only have come
  // through the setter.
  EXPECT_EQ(CSharp_ScreenBufferSizes_m_windowWidth_get(sizes), 0);
  static_cast<QF::ScreenBufferSizes*>(sizes)->m_windowWidth = 640;
  CSharp_ovApplication_SetScreenViewportSize(app, sizes);
  EXPECT_EQ(static_cast<ovApplication*>(app)->GetScreenViewportSize().m_windowWidth, 640);
  CSharp_delete_ScreenBufferSizes(sizes);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());

  EXPECT_EQ(CSharp_ovApplication_GetSwapInterval(app), 1);
  // An application that has not been started has no Core, so a host has to expect null from this
  // export until then.
  EXPECT_EQ(CSharp_ovApplication_GetCore(app), nullptr);
  CSharp_delete_ovApplication(app);
  CSharp_delete_ovApplication(nullptr);
}

TEST(HostApplication, AHostWindowIsNotEmbedded) {
  HostRecorder recorder;
  void* driver = CSharp_new_ExecutionDriver();
  // Before a start the driver has no window but already has its application, which GetApp hands
  // out below.
  EXPECT_EQ(CSharp_ExecutionDriver_GetHWND(driver), nullptr);
  EXPECT_FALSE(CSharp_ExecutionDriver_IsGoingToExit(driver));
  CSharp_ExecutionDriver_DoUpdateFinalize();
  void* app = CSharp_ExecutionDriver_GetApp(driver);
  ASSERT_NE(app, nullptr);
  OvTest::LogCapture log;
  int window = 0;
  // The address of a local int serves as a window handle that is not null. The call must only
  // warn, and GetHWND staying null shows that the address was not taken over.
  CSharp_ovApplication_InjectHWND(app, &window);
  // The whole log is compared, so a second message would fail the test as well as a different one.
  EXPECT_EQ(log.Text(), "W: Embedding a host window is not supported here\n");
  EXPECT_EQ(CSharp_ExecutionDriver_GetHWND(driver), nullptr);
  // The application came from the driver and is not deleted separately.
  CSharp_delete_ExecutionDriver(driver);
  CSharp_delete_ExecutionDriver(nullptr);
  EXPECT_TRUE(HostRecorder::Exceptions().empty());
}

}  // namespace
