#include "support/frameapp.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "roommanager/roommanager.h"
#include "support/blockproject.h"
#include "support/enginerun.h"
#include "support/tempdir.h"
#include "virtualdisplay/tablet.h"

namespace OvTest {

namespace {
struct Started {
  TempDir home;
  ScopedEnv env;
  std::unique_ptr<EngineWorkingDir> folder;
  FrameApp app;
};
Started* g_started = nullptr;

// The started application lives until the program ends, and with it its home and working
// folder, which go at exit: the application itself is left to the process's end (its GL
// objects would need the context, which is gone by then).
void RemoveStartedFolders() {
  if (!g_started) return;
  std::error_code ignored;
  std::filesystem::remove_all(g_started->home.Path(), ignored);
  if (g_started->folder) std::filesystem::remove_all(g_started->folder->Path(), ignored);
}
}  // namespace

DarkRoom::DarkRoom()
    : m_automatic(ConfigManager::GetBoolVariable("useAutoRoomBrightness")),
      m_brightness(ConfigManager::GetFloatVariable("roomBrightness")),
      m_skybox(ConfigManager::GetIntVariable("skyboxID")) {
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
  ConfigManager::SetFloatVariable("roomBrightness", 0.0f);
  ConfigManager::SetIntVariable("skyboxID", -1);
}

DarkRoom::~DarkRoom() {
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", m_automatic);
  ConfigManager::SetFloatVariable("roomBrightness", m_brightness);
  ConfigManager::SetIntVariable("skyboxID", m_skybox);
}

FrameApp& FrameAppTest::App() {
  return g_started->app;
}

VoxelProject* FrameAppTest::OpenBrightBlockInView(const std::filesystem::path& folder) {
  BlockProjectSpec spec;
  spec.blockSize = glm::ivec3(16);
  spec.height = 0;
  MakeBlockProject(folder.string(), "bright", spec, [](const glm::ivec3&, int, int) {
    return 200u;
  }).Close();
  Core* core = App().GetCore();
  auto* project = new VoxelProject(core, false);
  core->SetProject(project);
  project->Init();
  project->OpenProjectFile((folder / "bright" / "bright.ovg").string().c_str(), false, true);
  QF::Camera* camera = core->GetCamera();
  camera->SetPosition(glm::vec3(0.0f, -2.0f, 1.4f));
  camera->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
  return project;
}

FrameAppTest::View FrameAppTest::CurrentView() {
  Core* core = App().GetCore();
  View view;
  view.worldPosition = core->GetVRWorldTransform()->GetPosition();
  view.worldAngle = core->GetVRWorldTransform()->GetRotationAngle();
  view.cameraPosition = core->GetCamera()->GetPosition();
  view.cameraDirection = core->GetCamera()->GetViewDirection();
  view.cameraUp = core->GetCamera()->GetUpVector();
  return view;
}

void FrameAppTest::PutView(const View& view) {
  Core* core = App().GetCore();
  core->GetVRWorldTransform()->SetPosition(view.worldPosition);
  core->GetVRWorldTransform()->SetRotationAngle(view.worldAngle);
  core->GetCamera()->SetPosition(view.cameraPosition);
  core->GetCamera()->SetViewDirection(view.cameraDirection);
  core->GetCamera()->SetUpVector(view.cameraUp);
}

void FrameAppTest::SaveView() {
  m_saved = CurrentView();
}

void FrameAppTest::RestoreView() {
  PutView(m_saved);
}

void FrameAppTest::SetUp() {
  GLContextTest::SetUp();
  if (!g_started) {
    // Lives until the program ends: the engine's caches outlive any one test.
    g_started = new Started();
    std::atexit(RemoveStartedFolders);
    UseTemporaryHome(g_started->env, g_started->home.Path());
    g_started->folder = std::make_unique<EngineWorkingDir>();
    FrameApp& app = g_started->app;
    app.SetHasGlfw(true);
    app.SetDPI(72, 72);
    app.SetupFileSystem();
    ASSERT_EQ(app.Init(), 0);
  }
  App().SetScreenViewportSize(QF::ScreenBufferSizes{64, 64, 64, 64});
  App().renderSizes.clear();
  m_found = CurrentView();
  if (const MenuStateMachine* menus = App().GetCore()->GetMenuStateMachine()) {
    m_foundMenuStates = menus->GetStateCount();
    m_foundMenusOpen = menus->GetAreMenusOpen();
  }
  if (const Tablet* tablet = App().GetCore()->GetTablet()) {
    m_foundTabletTab = tablet->GetCurrentTab();
    m_foundTabletShown = tablet->IsVisible();
  }
}

void FrameAppTest::TearDown() {
  if (g_started && g_started->app.GetCore()) {
    // A menu a test opened and did not close (an assertion left it early) is closed, before
    // the projects it may show, so that the next test does not find it on top, as the
    // analyses and the panels ask for it.
    if (MenuStateMachine* menus = g_started->app.GetCore()->GetMenuStateMachine()) {
      while (menus->GetStateCount() > m_foundMenuStates) menus->PopState();
      if (menus->GetAreMenusOpen() != m_foundMenusOpen) menus->SetAreMenusOpen(m_foundMenusOpen);
    }
    // What the HUD still shows for seconds (a saved picture, a refused file, a closed
    // project) is taken down: the next test's frames are drawn with only its own message.
    if (HUD* hud = g_started->app.GetCore()->GetHUD()) {
      hud->ShowWarning("", 0);
      hud->ShowMessage("", 0);
    }
    // A thumbnail a test asked for (a narration's recording started) and drew no frame for
    // keeps the capture in its thumbnail mode, which places every later off-screen picture's
    // camera for the thumbnail: it is dropped.
    if (CaptureManager* capture = g_started->app.GetCore()->GetCaptureManager();
        capture && capture->GetIsThumbnailCapture()) {
      capture->SetReciever(nullptr);
      capture->SetIsThumbnailCapture(false);
    }
    // The tablet's page a test turned to: the whiteboard's is copied onto the room's TV in
    // every frame, shown or not, so that no later frame could keep its scene; and the TV is
    // cleared as leaving the whiteboard clears it.
    if (Tablet* tablet = g_started->app.GetCore()->GetTablet()) {
      if (!m_foundTabletTab.empty() && tablet->GetCurrentTab() != m_foundTabletTab) {
        const bool leftWhiteboard = tablet->GetCurrentTab() == "Whiteboard";
        tablet->ResetTabs();
        tablet->EnableTab(m_foundTabletTab);
        if (leftWhiteboard && g_started->app.GetCore()->GetRoom())
          g_started->app.GetCore()->GetRoom()->SetDisplayState(0);
      }
      if (tablet->IsVisible() != m_foundTabletShown) tablet->SetVisible(m_foundTabletShown);
    }
    g_started->app.GetCore()->CloseProjects();
    PutView(m_found);
  }
  GLContextTest::TearDown();
}

}  // namespace OvTest
