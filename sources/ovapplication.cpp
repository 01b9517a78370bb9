/*
 * Brings the engine up, takes it down again and passes window changes on to it. Start-up runs in
 * dependency order: settings and locale, then the core, then the controllers, menus, toolchain and
 * scene, which are built on the core. Without a window it stops after the core and the reporting
 * helpers. Teardown goes the other way, with the core deleted after the objects that were given
 * it; the core pointer also tells whether there is anything left to free. Some members are owned
 * here and others are borrowed from the core, and the two kinds are released differently.
 */
#include "ovapplication.h"

#include <boost/filesystem/path.hpp>
#include <boost/locale/generator.hpp>
#include <boost/locale/util.hpp>

#include <cctype>
#include <cstdio>
#include <locale>

#include "aboutjsonparser.h"
#include "audio/audioscene.h"
#include "avatarmanager/avatarmanager.h"
#include "capture/dronecamera.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "desktopaim.h"
#include "foundation/learningmodules/learningmodulestate.h"
#include "foundation/voxels/readers/dicomreader.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "inputmanager/inputmanager.h"
#include "ipc/ddehandler.h"
#include "keyframes/keyframemanager.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menustatemachine.h"
#include "online/requestservice.h"
#include "platform/cloudsdk.h"
#include "platform/gl/glloader.h"
#include "platform/knownfolders.h"
#include "platform/openvr/desktopruntime.h"
#include "platform/videomemory.h"
#include "printfunc.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qfmaterials/qfparameter.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/desktopmousecontroller.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfcamerafreeflightcontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "screensaver/screensaver.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "toolchain/toolchain.h"
#include "tutorial/tutorial.h"
#include "usagereporter/usagereporter.h"
#include "versionchecker.h"

namespace {

// Every subscription made at start-up takes every kind of its event.
constexpr uint64_t kAllKinds = ~0ull;

// Takes the pointer by reference so that the member itself becomes null. A member that was null
// already passes through unharmed, since deleting null does nothing.
template <typename T>
void DeleteAndClear(T*& member) {
  delete member;
  member = nullptr;
}

// The process-wide locale: the system's, always with UTF-8 as its character set, so that
// paths and texts convert the same way whatever the environment names.
void InstallLocale() {
  std::string name = boost::locale::util::get_system_locale();
  // Cuts the character set and the modifier off the name: "de_DE.ISO-8859-1@euro" becomes "de_DE",
  // and ".UTF-8" is appended below. Without the cut the name would carry two character sets.
  const size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  boost::locale::generator generator;
  const std::locale locale = generator(name + ".UTF-8");
  std::locale::global(locale);
  // Boost's paths hold a locale of their own, which setting the global one does not replace once
  // it is in use, so it is set here as well.
  boost::filesystem::path::imbue(locale);
}

void SetGlobalVec3(QF::MaterialLibrary& library, const char* name, const glm::vec3& value) {
  // A global that the library does not know is skipped silently.
  if (QF::Parameter* parameter = library.GetGlobal(name))
    parameter->SetVec3(library.GetGlobalValues(), value);
}

// The camera track's nine key frames: the room's "Camera_000" to "Camera_008" at these
// times (milliseconds).
void AddCameraTrack(Core* core, QF::Mesh* room) {
  // Entry i belongs to node i, so "Camera_003" gets 6001. The pairs 6000/6001, 9000/9001 and
  // 15000/15001 place two poses one millisecond apart, which leaves practically no time for a move
  // between them.
  static const int kTimes[9] = {0, 3000, 6000, 6001, 9000, 9001, 15000, 15001, 19000};
  if (!room) {
    // A build without the room's scene (the host program, the tests) runs this way on
    // purpose: nothing is wrong, so it is information, not a warning.
    PrintFunc(0, "The room has no scene: the camera track starts empty");
    return;
  }
  std::shared_ptr<ITrack> track = core->GetKeyFrameManager()->GetKeyFrameTrack(0);
  for (int i = 0; i < 9; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Camera_%03d", i);
    QF::Mesh* node = room->FindByName(name);
    if (!node) {
      PrintFunc(1, "The room has no node %s: the camera track skips it", name);
      // The later nodes keep their own times: without "Camera_004", "Camera_005" still lands on
      // 9001.
      continue;
    }
    track->AddKeyFrame(kTimes[i], 0, *node->GetWorldMatrix());
  }
}

}  // namespace

ovApplication::ovApplication() = default;

ovApplication::~ovApplication() {
  // One that never started has nothing to free and nothing to report.
  if (m_started) Free();
}

ovApplication::ovApplication(const ovApplication& other) {
  *this = other;
}

ovApplication& ovApplication::operator=(const ovApplication& other) {
  // Without this test a self-assignment would go on to throw away the object's own GL targets
  // below.
  if (this == &other) return *this;
  // GL objects are never shared: two holders would delete them twice.
  m_offscreenMultisample = QF::FBO();
  // The targets are replaced by empty ones and not copied, so the assigned object has to
  // initialize its own before it can draw into them.
  m_offscreen = QF::FBO();
  m_postProcessingCopy = QF::FBO();
  m_postProcessing.Destroy();
  m_hwnd = other.m_hwnd;
  m_cameraController = other.m_cameraController;
  m_mouseController = other.m_mouseController;
  m_lastMousePosition = other.m_lastMousePosition;
  m_vrViewport = other.m_vrViewport;
  m_screenViewport = other.m_screenViewport;
  m_versionChecker = other.m_versionChecker;
  m_usageReporter = other.m_usageReporter;
  m_voiceCommandManager = other.m_voiceCommandManager;
  m_dpiX = other.m_dpiX;
  m_dpiY = other.m_dpiY;
  m_vrSelector = other.m_vrSelector;
  m_toolchain = other.m_toolchain;
  m_scene = other.m_scene;
  m_core = other.m_core;
  m_iconified = other.m_iconified;
  m_hasGlfw = other.m_hasGlfw;
  m_aboutParser = other.m_aboutParser;
  m_buildNumber = other.m_buildNumber;
  m_gitDescribe = other.m_gitDescribe;
  m_lastClientState = other.m_lastClientState;
  m_lastUserId = other.m_lastUserId;
  m_skyboxCache = other.m_skyboxCache;
  m_recordedCameraPreviousMatrix = other.m_recordedCameraPreviousMatrix;
  m_recordedCameraPreviousPosition = other.m_recordedCameraPreviousPosition;
  m_lastPresenterHead = other.m_lastPresenterHead;
  m_cloudSdkLogLevel = other.m_cloudSdkLogLevel;
  m_started = other.m_started;
  m_frameDrawn = other.m_frameDrawn;
  m_startedDDE = other.m_startedDDE;
  return *this;
}

// Reads the leading digits and ignores what follows: "1234-beta" gives 1234, while "beta" and an
// empty text give 0.
int ovApplication::ParseBuildNumber(const std::string& build) {
  if (build == "local") return 0;
  long long value = 0;
  for (char c : build) {
    // The cast matters because isdigit is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    value = value * 10 + (c - '0');
    // Testing after each digit keeps the sum far below the limit of long long however long the
    // text is. "2147483648" is one too large for an int and gives 0x7FFFFFFF.
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int>(value);
}

int ovApplication::Init() {
  m_started = true;
  // The settings come first because later steps read and write them, such as "skyboxID" and
  // "avatarName".
  ConfigManager::Init();
  InstallLocale();
  // Without a window there is no GL context: no program, no clear state, no GL query.
  if (m_hasGlfw && QF::GL::IsLoaded()) {
    QF::Shader* text =
        QF::ShaderManager::GetInstance().GetProgram("textShader.fs", "textShader.vs", "");
    TextEngine::GetInstance().SetShader(text);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
  }
  // The request service starts its two workers here; its connection settings (timeouts,
  // redirects, the user agent, compression) are its own, and it never logs a request's
  // headers, which carry the user's tokens.
  WebUtils::Service::GetInstance();

  // Everything below that asks for a camera, an event manager or a menu machine gets it from this
  // object, so it has to exist before those steps.
  m_core = new Core(glm::ivec2(m_dpiX, m_dpiY), m_hasGlfw);
  if (m_hasGlfw && QF::GL::IsLoaded()) {
    int figures[4];
    m_core->SetVRamSizeGLint(Platform::QueryFreeVideoMemoryKiB(figures));
  }
  m_aboutParser = new AboutJSONParser();
  m_aboutParser->ParseAboutInfo();
  m_versionChecker = new VersionChecker(m_buildNumber);
  m_usageReporter = new UsageReporter(m_buildNumber);
  // The core takes the build as a number, whereas the version checker and the usage reporter above
  // take the text as it stands.
  m_core->SetBuildNumber(ParseBuildNumber(m_buildNumber));
  // A run without a window ends here, still with success. The controllers, toolchain, scene and
  // offscreen targets are not created then, so code that uses them must expect that.
  if (!m_hasGlfw) return 0;

  QF::Camera* camera = m_core->GetCamera();
  camera->SetNearFar(0.07f, 100.0f);
  camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));

  int skybox = ConfigManager::GetIntVariable("skyboxID");
  // Values below -1 are raised to -1, and the corrected value is what gets written back: a setting
  // of -5 is -1 afterwards.
  if (skybox < -1) skybox = -1;
  // The setting reads -1 only while the room's node is fetched, and gets its value back right
  // after. The local variable carries the real choice meanwhile and is used again for the scene,
  // so these lines must keep their order.
  ConfigManager::SetIntVariable("skyboxID", -1);
  QF::Mesh* room = m_core->GetRoom()->GetNode();
  ConfigManager::SetIntVariable("skyboxID", skybox);
  AddCameraTrack(m_core, room);

  Tutorial::GetInstance().Init(m_core);
  QF::VRWorldTransform* world = m_core->GetVRWorldTransform();
  world->SetPosition(glm::vec3(0.0f, -1.5f, 1.5f));

  QF::EventManager* events = m_core->GetEventManager();
  m_cameraController = new QF::CameraFreeFlightController(world, true);
  m_cameraController->SetCamera(camera);
  m_cameraController->SetSpeed(1.0f);
  events->Subscribe<QF::BasicEvents::OnMouseButtonEvent>(m_cameraController, kAllKinds);
  events->Subscribe<QF::BasicEvents::OnMouseMoveEvent>(m_cameraController, kAllKinds);
  events->Subscribe<QF::BasicEvents::OnKeyEvent>(m_cameraController, kAllKinds);
  events->Subscribe<QF::BasicEvents::OnJoystickMoveEvent>(m_cameraController, kAllKinds);

  m_mouseController = new DesktopMouseController(camera);
  m_mouseController->SetCore(m_core);
  events->Subscribe<QF::BasicEvents::OnKeyEvent>(m_mouseController, kAllKinds);
  events->Subscribe<QF::BasicEvents::OnScrollEvent>(m_mouseController, kAllKinds);
  events->Subscribe<QF::BasicEvents::OnMouseButtonEvent>(m_mouseController, kAllKinds);
  events->Subscribe<QF::BasicEvents::OnMouseMoveEvent>(m_mouseController, kAllKinds);

  MenuStateMachine* menus = m_core->GetMenuStateMachine();
  menus->PushState<EmptyMenuState>();
  // Borrowed from the core, like the VR selector further down: Free clears both pointers without
  // deleting them.
  m_voiceCommandManager = m_core->GetVoiceCommandManager();
  m_voiceCommandManager->RegisterInputActions(m_core->GetInputManager());

  QF::MaterialLibrary& materials = QF::MaterialLibrary::GetInstance();
  SetGlobalVec3(materials, "u_sunDirection", glm::vec3(1.0f));
  SetGlobalVec3(materials, "u_sunLuminance", glm::vec3(1.0f));
  SetGlobalVec3(materials, "u_skyLuminance", glm::vec3(0.5f));

  // Held by a shared pointer because several parts are handed it below. It is initialized and
  // given its usage reporter before the menus, the screen saver, the learning module state and the
  // VR selector receive it.
  m_toolchain = std::make_shared<Toolchain>(m_core);
  m_toolchain->Init();
  m_toolchain->SetUsageReporter(m_usageReporter);
  menus->Init(m_toolchain);
  m_core->GetScreenSaver()->SetToolchain(m_toolchain);
  m_core->GetLearningModuleState()->SetToolchain(m_toolchain);

  // The headset button starts the desktop headset while the setting is on; a runtime a host
  // or test installed first stays.
  // Its hand aims through this application's scene.
  SetDesktopAimCore(m_core);
  // While a line of text is typed its keys are not the headset's.
  Platform::OpenVR::UseDesktopRuntime(
      [] { return ConfigManager::GetBoolVariable("desktopHeadset"); }, DesktopCurrentAim(),
      DesktopKeysTaken());
  // Its Init needs the toolchain, so this has to follow the toolchain's own start.
  m_vrSelector = m_core->GetVRSelector();
  m_vrSelector->Init(events, menus, m_toolchain);
  events->Subscribe<QF::BasicEvents::OnMouseButtonEvent>(m_vrSelector, kAllKinds);
  events->Subscribe<QF::BasicEvents::OnMouseMoveEvent>(m_vrSelector, kAllKinds);
  events->Subscribe<QF::BasicEvents::GUIAction>(m_vrSelector, kAllKinds);

  m_scene = new QF::Scene();
  m_scene->SetSkybox(true, skybox);
  // Starts out equal to the number the scene was just given, so the two agree from the first
  // frame.
  m_skyboxCache = skybox;

  // The handler captures this object's address. A copy of the application does not get a handler
  // of its own: the key keeps toggling the room through the object that Init ran on.
  m_core->GetInputManager()->AddActionHandler(
      QF::BasicEvents::Key_N, QF::BasicEvents::Release,
      new FunctionActionHandler(QF::BasicEvents::Release, [this] { ToggleVisibleRoom(); }));
  // Switched off at every windowed start, whatever the loaded settings say.
  ConfigManager::SetBoolVariable("dvrStressTest", false);

  // The targets start at one by one pixel: they exist from here on, but with no useful size yet.
  m_offscreen.Init(1, 1, true, false, true, true);
  m_offscreenMultisample.InitMultisample(1, 1, true, false, true, true);
  RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
  DICOMReader::RegisterDecoderCodecs();

  // A name that is already set stays; only an empty one is replaced by the system's user name.
  if (ConfigManager::GetStringVariable("avatarName").empty())
    ConfigManager::SetStringVariable("avatarName", Platform::GetUserName());
  m_core->GetAvatarManager()->AddModel(-1, "");
  // The service is the process's: an application that found it running (another engine of
  // this process started it) leaves it to that engine, also at its end.
  if (!m_core->IsSecondEngine() && !DDEHandler::IsServing())
    m_startedDDE = m_core->GetDDEHandler()->Init() == 1;
  m_postProcessing.Init();
  m_postProcessingCopy.Init(1, 1, true, true, true, true);
  m_cloudSdkLogLevel = 4;
  CloudSdk::Init(m_cloudSdkLogLevel);
  m_core->GetAudioScene()->SetUserGain(0, 1.0f);
  return 0;
}

void ovApplication::Free() {
  // The null core marks an application that is already freed. Returning here keeps the shutdown
  // calls below, several of them process-wide, from running a second time.
  if (!m_core) {
    PRINTFUNC_LOCATED(
        1, "ovApplication::Free() was called, but ovApplication has already been freed!");
    return;
  }
  // The desktop hand aims through the core, so the link is cut before the scene and the core go
  // away.
  ClearDesktopAimCore(m_core);
  RenderSchemes::Free();
  DeleteAndClear(m_scene);
  DeleteAndClear(m_cameraController);
  DeleteAndClear(m_mouseController);
  DeleteAndClear(m_aboutParser);
  DeleteAndClear(m_versionChecker);
  DeleteAndClear(m_usageReporter);
  // Drops this object's reference only; the toolchain is destroyed when its last holder lets go.
  m_toolchain.reset();
  m_vrSelector = nullptr;
  m_voiceCommandManager = nullptr;
  // Deleted after the scene, the controllers and this object's hold on the toolchain, since the
  // controllers and the toolchain were built with the core or with parts of it.
  DeleteAndClear(m_core);
  TextEngine::GetInstance().Shutdown();
  DICOMReader::CleanupDecoderCodecs();
  // The flag is set only when this application's own Init of the service returned 1, so a service
  // that another engine runs is left alone.
  if (m_startedDDE) DDEHandler::Free();
  m_startedDDE = false;
  CloudSdk::Shutdown();
}

void ovApplication::SetScreenViewportSize(const QF::ScreenBufferSizes& sizes) {
  // Kept even when there is no core or drone camera yet, so the size is recorded in either case.
  m_screenViewport = sizes;
  DroneCamera* drone = m_core ? m_core->GetDroneCamera() : nullptr;
  if (!drone) return;
  const QF::ScreenBufferSizes held = drone->GetCaptureSize();
  // All four figures are compared, since the framebuffer can change while the window does not: a
  // 1920 by 1080 window may go from 1920 by 1080 pixels to 3840 by 2160. A call with unchanged
  // sizes does not reach the camera.
  if (held.m_framebufferWidth != sizes.m_framebufferWidth ||
      held.m_framebufferHeight != sizes.m_framebufferHeight ||
      held.m_windowWidth != sizes.m_windowWidth || held.m_windowHeight != sizes.m_windowHeight)
    drone->SetCaptureSize(sizes);
}

void ovApplication::InjectHWND(void* hwnd) {
  m_hwnd = hwnd;
  // Before Init and after Free there is no core, and the handle is just stored.
  if (m_core) m_core->InjectHWND(hwnd);
}

// Exported under its plain C name, so a host can look it up in the library. It gives -1 whatever
// build number the application holds.
extern "C" __attribute__((visibility("default"))) int GetBuildNumber() {
  return -1;
}

// Moves the alpha byte from the front to the end: 0x80FF4020 gives "ff402080". Each byte is padded
// to two digits, so the text is always eight characters, and the ninth place in the buffer is for
// the terminating zero.
std::string argbInt2rgbaHexStr(const uint32_t& argb) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", (argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu,
                argb & 0xFFu, argb >> 24);
  return text;
}
