// Test helper: one started application per test program on the test context, for the frame
// drawing and the off-screen pictures.
//
// `FrameApp` is an ovApplication whose off-screen renders are counted (by size) before they
// run. `FrameAppTest` gives every test the program's one application, started once (data
// archive, settings in a temporary HOME, Core and every manager) on the GL context of
// `GLContextTest`, with a 64 x 64 screen and no project open. Tests restore what they change;
// where the world and the monitor's camera stand is put back after every test, as the engine
// moves them itself (a capture's end, a new VR back end, a session) where no test can see, and
// the menus a test left open (an assertion that ended it early) are closed, and the HUD's
// message and warning taken down.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "ovapplication.h"
#include "support/glcontext.h"

class VoxelProject;

namespace OvTest {

class FrameApp : public ovApplication {
 public:
  Raster OffScreenRender(glm::ivec2 size, bool withAlpha, float fieldOfView) override {
    renderSizes.push_back(size);
    return ovApplication::OffScreenRender(size, withAlpha, fieldOfView);
  }
  std::vector<glm::ivec2> renderSizes;
};

// A dark room with its windows closed (no sky, the room's brightness 0, not automatic), so that
// only the volume is lit, while it lives; the settings it found are put back at its end.
class DarkRoom {
 public:
  DarkRoom();
  ~DarkRoom();
  DarkRoom(const DarkRoom&) = delete;
  DarkRoom& operator=(const DarkRoom&) = delete;

 private:
  bool m_automatic;
  float m_brightness;
  int m_skybox;
};

class FrameAppTest : public GLContextTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static FrameApp& App();
  // Writes `folder`/bright, a project of one 16^3 block of grey 200, opens it as the main
  // project into its place in the room (its centre at (0, 0.25, 1.4)) and puts the monitor's
  // camera 2 m in front of it, looking at it.
  static VoxelProject* OpenBrightBlockInView(const std::filesystem::path& folder);
  // Keeps, and puts back, where the world and the monitor's camera stand, for tests that move
  // the viewer as a person does.
  void SaveView();
  void RestoreView();

 private:
  struct View {
    glm::vec3 worldPosition{0.0f};
    float worldAngle = 0.0f;
    glm::vec3 cameraPosition{0.0f};
    glm::vec3 cameraDirection{0.0f, 1.0f, 0.0f};
    glm::vec3 cameraUp{0.0f, 0.0f, 1.0f};
  };
  static View CurrentView();
  static void PutView(const View& view);
  View m_saved;  // by SaveView
  View m_found;  // at the test's start
  size_t m_foundMenuStates = 0;  // the menu stack's depth at the test's start
  bool m_foundMenusOpen = false;
  std::string m_foundTabletTab;  // the tablet's page and whether it is shown
  bool m_foundTabletShown = false;
};

}  // namespace OvTest
