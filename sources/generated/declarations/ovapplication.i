/* `ovApplication`: the application object the execution driver holds. The host reaches it
 * through the driver (or makes one of its own), feeds it the window's input and asks it for
 * pictures: the three picture operations are virtual, and each shorter form passes the
 * defaults (no alpha, a field of view of 60 degrees) to the virtual one.
 *
 * The stereo panorama is square: the host's form keeps its (size, flag) arguments, renders at
 * the width and says in the log when a different height or the flag was asked for. A window
 * of the host's own cannot be embedded here: `InjectHWND` says so in the log and keeps the
 * engine's window.
 */

%{
#include "ovapplication.h"

namespace {
// The square panorama of the width; a different height or alpha is not what it renders.
Raster OvStereoPanorama(ovApplication& application, glm::ivec2 size, bool withAlpha) {
  if (size.y != size.x || withAlpha) {
    PrintFunc(1,
              "OffScreenRenderStereoVR: renders a square panorama of %d without alpha "
              "(asked: %d x %d%s)",
              size.x, size.x, size.y, withAlpha ? " with alpha" : "");
  }
  return application.OffScreenRenderStereoVR(size.x);
}
}  // namespace
%}

namespace QF {
class CameraFreeFlightController;
}
class AboutJSONParser;
class MultiplayerServer;
class UsageReporter;
class VersionChecker;

class ovApplication {
 public:
  ovApplication();
  ~ovApplication();

  int Init();
  void Update(float seconds);
  void DrawAll();
  void Free();
  void GenerateCubeMap();
  void CloseOpenedProject();
  void OpenHelpMenu();
  void OpenProjectList();
  void OnShow();
  void SetupFileSystem();
  void SetDPI(int x, int y);
  void SetHasGlfw(bool hasGlfw);
  void OnIconifyEvent(bool iconified);
  void OnHotKey(int id);
  void OnKeyPressed(QF::BasicEvents::OnKeyEvent const & event);
  void OnCharEvent(QF::BasicEvents::OnCharEvent const & event);
  void OnMouseMove(QF::BasicEvents::OnMouseMoveEvent const & event);
  void OnMousePressed(QF::BasicEvents::OnMouseButtonEvent const & event);
  void OnScrollEvent(QF::BasicEvents::OnScrollEvent const & event);
  void OnJoystickMove(QF::BasicEvents::OnJoystickMoveEvent const & event);
  void SetScreenViewportSize(QF::ScreenBufferSizes const & sizes);
  void SetVRViewportSize(QF::ScreenBufferSizes const & sizes);
  bool OpenProjectByPath(std::string const & path, std::string const & attachedPath,
                         bool placeholder);
  std::vector< ServerInfo > DiscoverLocalServers();
  virtual Raster GrabScreen(glm::ivec2 size, bool withAlpha);
  virtual Raster OffScreenRender(glm::ivec2 size, bool withAlpha, float fieldOfView);
  Core *GetCore() const;
  AboutJSONParser *GetAboutJSONParser() const;
  QF::CameraFreeFlightController *GetCameraController() const;
  MultiplayerServer *GetLocalServer() const;
  UsageReporter *GetUsageReporter() const;
  VersionChecker *GetVersionChecker() const;
  bool GetHasGlfw() const;
  int GetSwapInterval() const;
  std::string GetBuildNumber() const;
  std::string GetGitDescribe() const;

  %extend {
    bool OpenProjectByPath(std::string const & path, std::string const & attachedPath) {
      return $self->OpenProjectByPath(path, attachedPath, false);
    }
    bool OpenProjectByPath(std::string const & path) {
      return $self->OpenProjectByPath(path, "", false);
    }
    Raster GrabScreen(glm::ivec2 size) { return $self->GrabScreen(size, false); }
    Raster OffScreenRender(glm::ivec2 size, bool withAlpha) {
      return $self->OffScreenRender(size, withAlpha, 60.0f);
    }
    Raster OffScreenRender(glm::ivec2 size) { return $self->OffScreenRender(size, false, 60.0f); }
    Raster OffScreenRenderStereoVR(glm::ivec2 size, bool withAlpha) {
      return OvStereoPanorama(*$self, size, withAlpha);
    }
    Raster OffScreenRenderStereoVR(glm::ivec2 size) {
      return OvStereoPanorama(*$self, size, false);
    }
    void InjectHWND(void *hwnd) {
      (void)hwnd;
      PrintFunc(1, "Embedding a host window is not supported here");
    }
  }
};
