// ovApplication: the application object.
//
// The execution driver holds exactly one. It sets the screen metrics, runs `SetupFileSystem`
// and `Init` on the thread that owns the OpenGL context, drives the frame (`Update`,
// `DrawAll`) and feeds it the window's input; the managed host reaches it through the
// driver. `Init` starts the engine under it (configuration, text program, online service,
// Core, camera and controllers, toolchain, frame buffers, codecs); `Free` releases what
// `Init` created and may be called any number of times (only the first after `Init` does
// anything; the others log that the application was already freed). The destructor of a
// started application calls `Free`.
//
// Copies: pointers and plain values are copied as they are (no object they designate is
// created, copied or freed); the GL objects (the three frame buffers and the post-processing
// chain) are never shared: a copy gets empty ones and an assigned-to application releases its
// own. The driver resets a stopped application by assigning a fresh one after `Free`.
// Ownership: the application owns Core, the controllers, the scene, the about-box parser,
// the version checker and the usage reporter; it shares the toolchain.
// Thread safety: none of its own; the thread that owns the GL context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"
#include "keptscene.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qffbo.h"
#include "qfframework/qffilesystem/qffilehandle.h"
#include "qfframework/qfscene/postprocessing.h"
#include "qfframework/qfscreenbuffersizes.h"

class Core;
class VersionChecker;
class UsageReporter;
class VRSelector;
class Toolchain;
class AboutJSONParser;
class BaseProject;
class VoxelProject;
class MultiplayerServer;
class DesktopMouseController;
struct ServerInfo;
enum class TypingKey : int32_t;
namespace StateSync {
class WorldState;
}
namespace QF {
class CameraFreeFlightController;
class Scene;
}  // namespace QF
namespace VoiceCmd {
class VoiceCommandManager;
}

class ovApplication {
 public:
  ovApplication();
  ~ovApplication();
  ovApplication(const ovApplication& other);
  ovApplication& operator=(const ovApplication& other);

  // ---- Pictures not shown in the window (ovapplicationoffscreen.cpp). Each renders the scene
  // of the current view into the application's own frame buffers and reads it back, bottom
  // row first: RGBA8 with alpha, else RGB8. They change the camera's projection (the stereo
  // panorama and the cube map also its place) and the VR viewport; foveation and head
  // clipping are restored, also when a step throws.
  // One picture of `size` with a vertical field of view of `fieldOfView` degrees.
  virtual Raster OffScreenRender(glm::ivec2 size, bool withAlpha, float fieldOfView);
  // The drawing of `OffScreenRender` without the read-back: the picture stays in the
  // off-screen target, whose colour texture is left bound to unit 0 for a read that does not
  // wait (`FrameReadback`). False when nothing was drawn (no core, no GL, an empty size).
  bool OffScreenDraw(glm::ivec2 size, float fieldOfView);
  // Binds the off-screen target's colour texture to unit 0 (after `OffScreenDraw`).
  void BindOffScreenPicture();
  // A top-bottom stereo panorama of n x n, n = size rounded down to a multiple of 4 (2 for
  // the phone mode of "videoCaptureMode"), from six cube faces per eye.
  virtual Raster OffScreenRenderStereoVR(int size);
  // The texture bound on GL_TEXTURE_2D of the active unit, level 0, as a picture of `size`.
  // A texture of another size gives a zero picture (reported).
  virtual Raster GrabScreen(glm::ivec2 size, bool withAlpha);
  // Writes the room's six cube faces "xp.tga" ... "zn.tga" (512 x 512, 24-bit) into the working
  // folder; a face that cannot be written is reported by name.
  void GenerateCubeMap();

  // Where one pixel (j, k) of a panorama of W x H table entries takes its colour: the cube
  // face (0 down, 1 to 4 around from the left, 5 up) and the position on a face of f pixels.
  struct StereoSample {
    int face = 0;
    double u = 0.0, v = 0.0;
  };
  static StereoSample StereoLookup(int j, int k, int width, int height, int faceSize, bool phone);

  // Mounts the data archive, reads the build information, loads the configuration and sets
  // the folders of shaders, GUI layouts and textures.
  void SetupFileSystem();
  // Start-up; 0 on success. Without a window only the configuration, the online service,
  // the library-only Core and the build number are set up.
  int Init();
  void Free();

  // One frame's advance of every manager; `seconds` is the frame's duration.
  void Update(float seconds);
  // One frame's drawing (ovapplicationdraw.cpp): the panels, every eye of the VR back end (the
  // monitor is the null back end's one eye) with the scene and the volumes, the monitor
  // overlay. Leaves framebuffer 0 bound, sRGB writes on and no current program recorded.
  void DrawAll();

  // Input handlers (the window callbacks call them on the frame thread).
  void OnKeyPressed(const QF::BasicEvents::OnKeyEvent& event);
  void OnCharEvent(const QF::BasicEvents::OnCharEvent& event);
  // A key of the window while someone types (the input manager's typing): handed to the
  // typist, true; false when nobody types, and the key goes on as usual.
  bool OnTypingKey(TypingKey key, int32_t action);
  void OnMouseMove(const QF::BasicEvents::OnMouseMoveEvent& event);
  void OnMousePressed(const QF::BasicEvents::OnMouseButtonEvent& event);
  void OnScrollEvent(const QF::BasicEvents::OnScrollEvent& event);
  void OnJoystickMove(const QF::BasicEvents::OnJoystickMoveEvent& event);
  // Id 100 (Alt+P) opens the profiler window; other ids do nothing.
  void OnHotKey(int id);
  void OnIconifyEvent(bool iconified) { m_iconified = iconified; }
  void OnShow();
  // Starts a video capture of the key-frame sequence into the videos folder (the R key).
  void StartKeyFrameCapture();
  // The pointer in normalised window units (x' = (2x - W) / H, y' = 1 - 2y / H).
  const glm::vec2& GetPointerPosition() const { return m_pointerPosition; }

  // ---- Opening and closing projects (ovapplicationprojects.cpp).
  // Registers the project file at `path` (UTF-8), and the one at `attachedPath` beside it
  // when that is not empty, in the volume library under their stems and hands a card naming
  // them to the card manager, which tells the session and opens them on a later frame. A
  // stem the library knows takes the library's entry (its path); "empty" and "empty2", the
  // placeholders, are always entered anew. `placeholder` asks the card manager to take the
  // session's names. False, with the library unchanged, when a path names no project file.
  bool OpenProjectByPath(const std::string& path, const std::string& attachedPath,
                         bool placeholder);
  // With a project open: closes the projects, leaves the empty base menu alone on the stack,
  // drops the voice command sets of the project and, unless a narration or presentation
  // plays, puts the camera and the world back to their defaults. Nothing without a project.
  void CloseOpenedProject();
  // CloseOpenedProject once `Core::MayCloseProjects` lets them close; a first failed save
  // keeps them open (the HUD says so) and answers false.
  bool CloseOpenedProjectIfSaved();
  // Closes the projects and leaves the base menu with the main menu over it, as
  // `Core::MayCloseProjects` lets them close (a first failed save keeps them open).
  void OpenProjectList();
  // Pops the menus down to the viewer of the open project (the base without one; never the
  // last state), pushes the help menu over it and opens the menus, with view 0 shown.
  void OpenHelpMenu();
  // Asks the local network for multi-user servers and returns those that answered within
  // 300 ms. Blocks the calling thread for those 300 ms.
  std::vector<ServerInfo> DiscoverLocalServers();
  // Core's locally hosted server; null without Core.
  MultiplayerServer* GetLocalServer() const;
  // Shows or hides the room, tells peers and asks a shown Rendering tab to refresh.
  void ToggleVisibleRoom();

  // REQUIRES: Core exists (after a successful `Init`).
  void InjectHWND(void* hwnd);
  void SetDPI(int x, int y) {
    m_dpiX = x;
    m_dpiY = y;
  }
  glm::ivec2 GetDPI() const { return {m_dpiX, m_dpiY}; }
  void SetHasGlfw(bool hasGlfw) { m_hasGlfw = hasGlfw; }
  bool GetHasGlfw() const { return m_hasGlfw; }
  // The swap interval a host paces its frames by: one vertical blank per frame.
  int GetSwapInterval() const { return 1; }
  // The window's size; the drone camera films at it, so that its picture fills the window.
  void SetScreenViewportSize(const QF::ScreenBufferSizes& sizes);
  void SetVRViewportSize(const QF::ScreenBufferSizes& sizes) { m_vrViewport = sizes; }
  const QF::ScreenBufferSizes& GetScreenViewportSize() const { return m_screenViewport; }

  std::string GetBuildNumber() const { return m_buildNumber; }
  std::string GetGitDescribe() const { return m_gitDescribe; }
  Core* GetCore() const { return m_core; }
  QF::CameraFreeFlightController* GetCameraController() const { return m_cameraController; }
  // The monitor eye's kept scene: how many frames copied it back instead of drawing it.
  const KeptScene& GetKeptScene() const { return m_keptScene; }
  // The next frame draws its scene whatever the last one drew.
  void DropKeptScene() { m_keptScene.Drop(); }
  DesktopMouseController* GetMouseController() const { return m_mouseController; }
  VersionChecker* GetVersionChecker() const { return m_versionChecker; }
  UsageReporter* GetUsageReporter() const { return m_usageReporter; }
  AboutJSONParser* GetAboutJSONParser() const { return m_aboutParser; }
  QF::Scene* GetScene() const { return m_scene; }
  const std::shared_ptr<Toolchain>& GetToolchain() const { return m_toolchain; }

  // Reads "BUILD: " and "GIT_DESCRIBE: " lines (each value its first blank-delimited token,
  // at most 255 bytes; a later line replaces an earlier one) and logs every line.
  static void ParseBuildInfo(const std::string& text, std::string& buildNumber,
                             std::string& gitDescribe);
  // The data archive candidates in the order they are tried: beside the engine's library,
  // in the installed share folder, then "../data.qf" and "data.qf" under the working
  // directory.
  static std::vector<std::string> DataArchiveCandidates();
  // The first candidate that opens; a handle that is not valid when none does.
  static QF::FileHandle OpenDataArchive();
  // Opens the data archive and adds it to the file system's resources; the archive's handle,
  // not valid when there is none.
  static QF::FileHandle MountDataArchive();

  // The build number Core gets from the build string: 0 for "local", else its leading
  // decimal integer (0 when there is none).
  static int ParseBuildNumber(const std::string& build);

 private:
  // Pixels per radian of a view are its framebuffer height times 3 / pi.
  static constexpr float kPixelsPerRadianPerPixel = 0.95492965f;

  // A built-in key released; true when it is consumed rather than dispatched.
  bool HandleBuiltInKey(int key);
  // The frame drawing's parts (ovapplicationdraw.cpp).
  // The scene of one eye or picture into the bound framebuffer; `depthTexture` is the GL
  // name of its depth texture, handed to the volumes.
  // The bytes of everything the monitor eye's scene (steps 6 to 14 of NonGUIDraw) is drawn
  // from but what the frame's quiet test covers; equal keys draw equal scenes.
  std::vector<uint8_t> SceneKey(int depthTexture, uint32_t eyeTarget, int skybox, bool watchShown);
  void NonGUIDraw(int depthTexture, bool multisample, bool offscreen, bool captureView,
                  float fieldOfView);
  void PreDrawGUI();
  void DrawGUI(bool drawMenus, bool);
  void DrawPostProcessing(bool);
  void DrawMonitorOnly();
  void DrawDebugGUI();
  // The camera's projection from the four positive tangents of an eye's field of view.
  void SetFOV(float left, float right, float up, float down);
  // Looks along `direction`; the world turns by its heading. A direction without a
  // horizontal part keeps the heading.
  void SetCameraTransformation(const glm::vec3& position, const glm::vec3& direction);
  void ResetCameraTransformation();
  // The camera of a picture taken while a recorded narration plays, smoothed.
  void FollowRecordedCamera(bool stereo);
  // Emits "button_octreeTab" "refresh" on the menus' event channel.
  void RefreshOctreeTab();
  // The main project as a volume project; null without one.
  static VoxelProject* MainProject(Core* core);
  // A vec3 field of the shared state.
  static glm::vec3 SharedVec3(const StateSync::WorldState& shared, uint64_t offset);

  // The frame update's parts (ovapplicationupdate.cpp).
  void SyncSharedProjects(bool narrationPlaying);
  void PushMonitorText(bool projectOpen, bool connected);
  void SyncTransformations();
  void UpdateAvatarLabels();
  void FollowPresenter();

  QF::FBO m_offscreenMultisample;
  QF::FBO m_offscreen;
  QF::FBO m_postProcessingCopy;
  void* m_hwnd = nullptr;
  QF::CameraFreeFlightController* m_cameraController = nullptr;
  DesktopMouseController* m_mouseController = nullptr;
  glm::vec2 m_lastMousePosition{0.0f};
  QF::ScreenBufferSizes m_vrViewport;
  QF::ScreenBufferSizes m_screenViewport;
  VersionChecker* m_versionChecker = nullptr;
  UsageReporter* m_usageReporter = nullptr;
  VoiceCmd::VoiceCommandManager* m_voiceCommandManager = nullptr;
  int m_dpiX = 0;
  int m_dpiY = 0;
  VRSelector* m_vrSelector = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  QF::Scene* m_scene = nullptr;
  Core* m_core = nullptr;
  bool m_iconified = false;
  glm::vec2 m_pointerPosition{0.0f};
  bool m_hasGlfw = false;
  AboutJSONParser* m_aboutParser = nullptr;
  std::string m_buildNumber;
  std::string m_gitDescribe;
  int m_lastClientState = 1;
  int m_lastUserId = -1;
  // The skybox the scene pass applied last; the start-up "skyboxID" once `Init` ran.
  int m_skyboxCache = -1;
  int m_refusedSkybox = 0;  // the last session sky refused (0: none), warned about once
  glm::mat4 m_recordedCameraPreviousMatrix{1.0f};
  glm::vec3 m_recordedCameraPreviousPosition{0.0f};
  glm::mat4 m_lastPresenterHead{1.0f};
  int m_cloudSdkLogLevel = 0;
  // `Init` ran: destruction then frees (or reports that it was freed already).
  bool m_started = false;
  // The last frame was drawn, which empties Core's geometry renderer after drawing.
  bool m_frameDrawn = true;
  // `Init` started this process's launch-request service, which `Free` then stops.
  bool m_startedDDE = false;
  PostProcessing m_postProcessing;
  // The monitor eye's scene (everything before the volumes), kept while nothing it is drawn
  // from changes; see SceneKey.
  KeptScene m_keptScene;
  // The texture writes of the volumes' own streaming and drawing, of the overlay drawn after
  // the eye and of the kept scene itself: they change nothing the scene shows.
  uint64_t m_sceneBlindTextureWrites = 0;
  // The draws made while the managers advance and the panels are drawn, but the volumes':
  // they may change a texture the scene shows.
  uint64_t m_sceneFeedDraws = 0;
};

// Exported: always -1, whatever the build (the member of that name gives the build string).
extern "C" int GetBuildNumber();
// "rrggbbaa" in lower-case hexadecimal from 0xAARRGGBB.
std::string argbInt2rgbaHexStr(const uint32_t& argb);
