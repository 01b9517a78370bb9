// The application's frame drawing with a recording VR back end: how eyes are finished, what
// an iconified window draws, the skybox's refresh, the program record, the order of the
// volumes, the menus in front of a volume that reaches nearer than they do, and the picture
// kept when the transfer-function editor opens.
#include "ovapplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gl/glloader.h"
#include "platform/openvr/desktopruntime.h"

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "hud/hud.h"
#include "keyframes/cameravaluetrack.h"
#include "menustates/menustatemachine.h"
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "multiplayer/udppacketheader.h"
#include "narration/narrationplayer.h"
#include "network/packet.h"
#include "projectfileio/projectio.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfrenderproxy.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfcamerafreeflightcontroller.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vivevr/vivevr.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/blockproject.h"
#include "support/frameapp.h"
#include "support/logcapture.h"
#include "support/loopbacksession.h"
#include "support/simopenvr.h"
#include "support/tempdir.h"
#include "support/wait.h"
#include "toolchain/toolchain.h"

namespace {

// A back end with `eyes` eyes of 32 x 32 drawn into framebuffer 0; it records its calls.
class RecordingVR : public QF::VR::IVR {
 public:
  explicit RecordingVR(int eyes) : m_eyes(eyes) {}
  bool Init(int, int) override { return true; }
  void CreateBuffers() override {}
  void GetEyeView(int eye, QF::VR::EyeView& out) override {
    calls.push_back("view " + std::to_string(eye));
    out.width = out.height = 32;
  }
  void FinishEye(int eye) override { calls.push_back("finish " + std::to_string(eye)); }
  void FinishEyeMultisampled(int eye, int samples) override {
    calls.push_back("finish " + std::to_string(eye) + " x" + std::to_string(samples));
  }
  unsigned GetEyeDepthTexture(int) override { return 0; }
  void SetWindowSize(const QF::ScreenBufferSizes&) override { calls.push_back("window"); }
  void SubmitFrame(const QF::ScreenBufferSizes&) override { calls.push_back("submit"); }
  int GetEyeCount() override { return m_eyes; }
  glm::vec3 GetHeadPosition() override { return glm::vec3(0.0f); }
  void Update(float) override {}
  void DispatchEvents(QF::VR::IControllerEventHandler&) override {}
  bool IsHmdAvailable() override { return true; }
  std::vector<std::shared_ptr<QF::VR::IDevice>>& GetDevices() override { return m_devices; }
  std::vector<std::shared_ptr<QF::VR::IDevice>> m_devices;
  int GetTrackingSpace() override { return 1; }
  int GetHardwareType() override { return 5; }

  std::vector<std::string> calls;

 private:
  int m_eyes;
};

// The OpenVR back end, counting the eye copies the frame asks for and makes; with `copy`
// false it refuses them, so that every eye is drawn.
class CopyCountingVR : public ViveVR {
 public:
  bool CopyEye(int from, int to) override {
    ++asked;
    const bool copied = copy && ViveVR::CopyEye(from, to);
    copies += copied ? 1 : 0;
    return copied;
  }
  bool copy = true;
  int asked = 0;
  int copies = 0;
};

// An eye's resolved picture, RGBA row by row from the bottom.
std::vector<uint8_t> EyePixels(const ViveVR& vr, int eye) {
  const glm::ivec2 size = vr.GetRenderSize();
  std::vector<uint8_t> pixels(size_t(size.x) * size_t(size.y) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, vr.GetEyeFramebuffer(eye).resolveFramebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return pixels;
}

// How many different colours a picture holds.
size_t Colours(const std::vector<uint8_t>& pixels) {
  std::vector<uint32_t> colours;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4)
    colours.push_back(uint32_t(pixels[i]) | uint32_t(pixels[i + 1]) << 8 |
                      uint32_t(pixels[i + 2]) << 16);
  std::sort(colours.begin(), colours.end());
  return size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// Counts the octree tab's refresh requests.
class RefreshCounter : public QF::EventReceiver<QF::BasicEvents::GUIAction> {
 public:
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& event) override {
    if (event.action == "button_octreeTab" && event.argument == "refresh") ++count;
  }
  int count = 0;
};

// A volume project that records the order in which projects draw.
class OrderedProject : public VoxelProject {
 public:
  OrderedProject(const char* name, std::vector<std::string>* order) : m_order(order) {
    SetProjectName(name);
  }
  void OnNonUIRender(int, bool, QF::Camera*) override { m_order->push_back(GetProjectName()); }

 private:
  std::vector<std::string>* m_order;
};

class FrameDrawTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    FrameAppTest::SetUp();
    m_saved = App().GetCore()->GetVRSelector()->GetVR();
    RoomManager* room = App().GetCore()->GetRoom();
    m_tables = room->GetTableMode();
    m_chairs = room->GetChairCount();
    for (size_t i = 0; i < m_furnitureShown.size(); ++i)
      m_furnitureShown[i] = Furniture(i) && Furniture(i)->GetVisible();
  }
  void TearDown() override {
    App().GetCore()->GetVRSelector()->SetVR(m_saved);
    // The seating a test set out or put away (the room's and the skies' pictures), and what
    // of it stands: seating OFF keeps the tables and chairs of the layout before standing.
    RoomManager* room = App().GetCore()->GetRoom();
    room->SetTableSeating(m_tables);
    room->SetChairCount(m_chairs);
    for (size_t i = 0; i < m_furnitureShown.size(); ++i)
      if (Furniture(i)) Furniture(i)->SetVisible(m_furnitureShown[i]);
    App().OnIconifyEvent(false);
    ConfigManager::SetBoolVariable("MSAA", false);
    FrameAppTest::TearDown();
  }
  std::shared_ptr<RecordingVR> UseVR(int eyes) {
    auto vr = std::make_shared<RecordingVR>(eyes);
    App().GetCore()->GetVRSelector()->SetVR(vr);
    return vr;
  }
  // A microscope's stack in view (below).
  static VoxelProject* OpenStackInView(const std::filesystem::path& folder);
  std::shared_ptr<QF::VR::IVR> m_saved;
  // The conference table, the round table and the chairs.
  static QF::Mesh* Furniture(size_t i) {
    RoomManager* room = App().GetCore()->GetRoom();
    return i == 0 ? room->GetTable() : i == 1 ? room->GetRoundTable() : room->GetChair();
  }
  uint8_t m_tables = 0;
  int m_chairs = 0;
  std::array<bool, 3> m_furnitureShown{};
};

TEST_F(FrameDrawTest, EyesAreFinishedAsTheMultisamplingSettingSays) {
  const struct {
    bool msaa;
    std::vector<std::string> calls;
  } cases[] = {
      {false, {"window", "view 0", "finish 0", "view 1", "finish 1", "submit"}},
      {true, {"window", "view 0", "finish 0 x16", "view 1", "finish 1 x16", "submit"}},
  };
  for (const auto& c : cases) {
    auto vr = UseVR(2);
    ConfigManager::SetBoolVariable("MSAA", c.msaa);
    App().DrawAll();
    EXPECT_EQ(vr->calls, c.calls) << c.msaa;
    EXPECT_EQ(QF::Shader::s_currentProgram, -1);
  }
}

TEST_F(FrameDrawTest, AnIconifiedWindowDrawsOnlyThePanelsAndTheHooks) {
  Core* core = App().GetCore();
  auto vr = UseVR(1);
  // The panel pass lays out a shown progress bar; the HUD adds its message quads to Core's
  // renderer, which only the eyes draw and clear.
  HUD* hud = core->GetHUD();
  hud->ShowProgressBar();
  GUIElement* bar = hud->GetLayout() ? hud->GetLayout()->FindElement("ProgressBar") : nullptr;
  ASSERT_NE(bar, nullptr);
  bar->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Rel, 0.0f);
  hud->ShowMessage("iconified", 60000);
  const size_t quads = core->GetGeometryRenderer()->GetQuads().size();
  const int offScreen = core->GetCaptureManager()->GetOffScreenHookCount();
  const int done = core->GetCaptureManager()->GetRenderDoneHookCount();
  App().OnIconifyEvent(true);
  App().DrawAll();
  EXPECT_TRUE(vr->calls.empty());
  bool laidOut = false;
  for (const LayoutConstraint& c : bar->GetLayoutConstraints())
    laidOut = laidOut || (c.kind == LayoutConstraint::Top && c.value == 50.0f);
  EXPECT_TRUE(laidOut);
  EXPECT_EQ(core->GetGeometryRenderer()->GetQuads().size(), quads + 6);  // message and panel
  EXPECT_EQ(core->GetCaptureManager()->GetOffScreenHookCount(), offScreen + 1);
  EXPECT_EQ(core->GetCaptureManager()->GetRenderDoneHookCount(), done);
  EXPECT_EQ(QF::Shader::s_currentProgram, -1);
  hud->HideProgressBar();
  hud->ShowMessage("", 0);
  core->GetGeometryRenderer()->Clear(false);
  // With a headset the eyes are drawn even then.
  core->GetVRSelector()->SetCurrentState(2);
  App().DrawAll();
  core->GetVRSelector()->SetCurrentState(0);
  EXPECT_EQ(vr->calls, (std::vector<std::string>{"window", "view 0", "finish 0", "submit"}));
}

TEST_F(FrameDrawTest, ANewSkyboxHidesTheWindowsAndRefreshesTheTabOnce) {
  Core* core = App().GetCore();
  UseVR(1);
  RefreshCounter refreshes;
  core->GetEventManager()->Subscribe<QF::BasicEvents::GUIAction>(&refreshes, ~uint64_t(0));
  const int skybox = ConfigManager::GetIntVariable("skyboxID");
  const int hidden = core->GetRoom()->GetHideWindowsCalls();
  ConfigManager::SetIntVariable("skyboxID", -3);
  App().DrawAll();
  EXPECT_EQ(core->GetRoom()->GetHideWindowsCalls(), hidden + 1);
  EXPECT_TRUE(core->GetRoom()->GetWindowsHidden());
  EXPECT_EQ(refreshes.count, 1);
  App().DrawAll();
  EXPECT_EQ(core->GetRoom()->GetHideWindowsCalls(), hidden + 1);
  EXPECT_EQ(refreshes.count, 1);
  ConfigManager::SetIntVariable("skyboxID", skybox);
  App().DrawAll();
  EXPECT_FALSE(core->GetRoom()->GetWindowsHidden());
  EXPECT_EQ(refreshes.count, 2);
  // Showing or hiding the room refreshes the tab as well.
  const int visible = core->GetRoom()->GetRoomVisibilityState();
  App().ToggleVisibleRoom();
  EXPECT_EQ(core->GetRoom()->GetRoomVisibilityState(), 1 - visible);
  App().ToggleVisibleRoom();
  EXPECT_EQ(refreshes.count, 4);
  core->GetEventManager()->Unsubscribe<QF::BasicEvents::GUIAction>(&refreshes);
}

TEST_F(FrameDrawTest, TheFartherProjectDrawsFirst) {
  Core* core = App().GetCore();
  UseVR(1);
  std::vector<std::string> order;
  const struct {
    glm::vec3 main, attached;
    bool attachedCurrent;
    std::vector<std::string> order;
  } cases[] = {
      {{0, 0, 1.4f}, {0, 5, 1.4f}, false, {"attached", "main"}},
      {{0, 5, 1.4f}, {0, 0, 1.4f}, false, {"main", "attached"}},
      // At equal distances the current project comes first.
      {{1, 0, 1.4f}, {-1, 0, 1.4f}, true, {"attached", "main"}},
      {{1, 0, 1.4f}, {-1, 0, 1.4f}, false, {"main", "attached"}},
  };
  for (const auto& c : cases) {
    auto* main = new OrderedProject("main", &order);
    auto* attached = new OrderedProject("attached", &order);
    main->Init();
    attached->Init();
    core->SetProject(main);
    core->SetAttachedProject(attached);
    main->GetTransformation()->SetWorldPosition(c.main);
    attached->GetTransformation()->SetWorldPosition(c.attached);
    attached->SetIsCurrent(c.attachedCurrent);
    order.clear();
    App().DrawAll();
    EXPECT_EQ(order, c.order);
    core->CloseProjects();
  }
}

TEST_F(FrameDrawTest, TheMonitorShowsTheVolume) {
  // A project of one bright 16^3 block, opened into its place in the room, in front of the
  // monitor's camera.
  OvTest::TempDir folder;
  VoxelProject* project = OpenBrightBlockInView(folder.Path());
  Core* core = App().GetCore();
  // A dark room around it with its windows closed (no sky), so that only the volume is lit.
  const OvTest::DarkRoom dark;
  glm::ivec4 centre(0), corner(-1);
  for (int frame = 0; frame < 20; ++frame) {
    App().Update(0.016f);
    App().DrawAll();
    uint8_t pixels[8] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels + 4);
    centre = glm::ivec4(pixels[0], pixels[1], pixels[2], pixels[3]);
    corner = glm::ivec4(pixels[4], pixels[5], pixels[6], pixels[7]);
    if (centre.r > 0 && project->GetOctree()->CanKeyFramingProceed()) break;
  }
  EXPECT_GT(centre.r, 100);
  EXPECT_EQ(glm::ivec3(corner), glm::ivec3(0));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  // Closed while its folder is still there.
  core->CloseProjects();
}

// Writes `folder`/stack, 48 x 48 x 12 voxels of 0.25 x 0.25 x 1 um in 16-bit words holding
// 12-bit values in their high bits (a noise floor of 80 to 300 and three blobs up to 3900 at three
// depths), and opens it in view as `OpenBrightBlockInView` opens its block.
VoxelProject* FrameDrawTest::OpenStackInView(const std::filesystem::path& folder) {
  OvTest::BlockProjectSpec spec;
  spec.type = ProjectIO::UINT16;
  spec.blockSize = glm::ivec3(48, 48, 12);
  spec.height = 0;
  spec.voxelSize = glm::vec3(0.25f, 0.25f, 1.0f);
  OvTest::MakeBlockProject(folder.string(), "stack", spec, [](const glm::ivec3& p, int, int) {
    uint32_t hash =
        uint32_t(p.x) * 73856093u ^ uint32_t(p.y) * 19349663u ^ uint32_t(p.z) * 83492791u;
    hash = (hash ^ (hash >> 13)) * 1274126177u;
    float value = 80.0f + float(hash % 221u);
    const glm::vec3 blobs[] = {{14, 16, 2}, {30, 28, 6}, {20, 36, 10}};
    for (const glm::vec3& centre : blobs) {
      // In micrometres: the blobs are round although the voxels are not.
      const glm::vec3 d = (glm::vec3(p) - centre) * glm::vec3(0.25f, 0.25f, 1.0f) / 2.5f;
      value += 3600.0f * std::max(0.0f, 1.0f - glm::dot(d, d));
    }
    // The 12 bits in the word's high end, as such cameras write them.
    return uint32_t(std::min(value, 4095.0f)) << 4;
  }).Close();
  Core* core = App().GetCore();
  auto* project = new VoxelProject(core, false);
  core->SetProject(project);
  project->Init();
  project->OpenProjectFile((folder / "stack" / "stack.ovg").string().c_str(), false, true);
  QF::Camera* camera = core->GetCamera();
  camera->SetPosition(glm::vec3(0.0f, -2.0f, 1.4f));
  camera->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
  camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
  return project;
}

// The desktop headset's two eyes are one view: the second eye's picture is the first's,
// copied, and byte for byte what drawing it gives (drawn both ways in a frame, on a stack as a
// microscope writes it); a headset whose eyes differ in place and field draws both.
// A program of its own: after a headset drew, the monitor's next pictures in the same
// application are not those the other frame tests expect.
class HeadsetEyesTest : public FrameDrawTest {};

TEST_F(HeadsetEyesTest, TheDesktopHeadsetsSecondEyeIsTheFirstEyesPictureCopied) {
  Core* core = App().GetCore();
  VRSelector* selector = core->GetVRSelector();
  OvTest::TempDir folder;
  VoxelProject* project = OpenStackInView(folder.Path());
  // The headset moves the world and the camera to its head.
  SaveView();
  struct Restore {
    VRSelector* selector;
    std::function<void()> view;
    ~Restore() {
      selector->SetCurrentState(0);
      // The headsets' hands leave the tools, as a monitor has none.
      App().GetToolchain()->OnControllersChanged({}, nullptr, nullptr);
      Platform::OpenVR::SetRuntime(nullptr);
      view();
    }
  } restore{selector, [this] { RestoreView(); }};
  selector->SetCurrentState(2);
  // Draws frames until the stack's blocks are in and the eyes' targets have held a frame of
  // this view (the first frame after another back end drew casts the volume again with a new
  // ray jitter); then one frame, with the eyes' pictures.
  const auto frame = [&](CopyCountingVR& vr) {
    for (int i = 0; i < 400 && !project->GetOctree()->CanKeyFramingProceed(); ++i) {
      App().Update(0.016f);
      App().DrawAll();
    }
    EXPECT_TRUE(project->GetOctree()->CanKeyFramingProceed());
    for (int i = 0; i < 2; ++i) {
      App().Update(0.016f);
      App().DrawAll();
    }
    App().Update(0.016f);
    App().DrawAll();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return std::array<std::vector<uint8_t>, 2>{EyePixels(vr, 0), EyePixels(vr, 1)};
  };
  const auto start = [&] {
    auto vr = std::make_shared<CopyCountingVR>();
    EXPECT_TRUE(vr->Init(0, 0));
    vr->CreateBuffers();
    selector->SetVR(vr);
    return vr;
  };
  {
    SCOPED_TRACE("the desktop headset");
    // A window of 96 x 64 pixels: eyes of 96 x 128.
    Platform::OpenVR::SetRuntime(std::make_shared<Platform::OpenVR::DesktopRuntime>([] {
      Platform::OpenVR::DesktopInput input;
      input.window = true;
      input.windowSize = input.framebufferSize = glm::ivec2(96, 64);
      return input;
    }));
    std::shared_ptr<CopyCountingVR> vr = start();
    ASSERT_EQ(vr->GetRenderSize(), glm::ivec2(96, 128));
    vr->copy = false;
    const auto drawn = frame(*vr);
    EXPECT_EQ(vr->copies, 0);
    EXPECT_GE(vr->asked, 1);
    // The second eye's picture made unlike any drawing: only a copy brings the first eye's.
    glBindFramebuffer(GL_FRAMEBUFFER, vr->GetEyeFramebuffer(1).resolveFramebuffer);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    vr->copy = true;
    const int asked = vr->asked;
    const auto copied = frame(*vr);
    EXPECT_GE(vr->copies, 1);
    EXPECT_EQ(vr->copies, vr->asked - asked);
    // The stack and the room, not a cleared target.
    EXPECT_GT(Colours(drawn[0]), 50u);
    EXPECT_TRUE(drawn[1] == drawn[0]) << "the second eye drawn is not the first";
    EXPECT_TRUE(copied[1] == copied[0]) << "the copy is not the first eye's picture";
    selector->SetVR(nullptr);
  }
  {
    SCOPED_TRACE("a headset whose eyes differ");
    OvTest::ScopedOpenVR runtime;
    runtime->Add(0, Platform::OpenVR::HMD);
    std::shared_ptr<CopyCountingVR> vr = start();
    const auto pictures = frame(*vr);
    EXPECT_EQ(vr->asked, 0);
    EXPECT_GT(Colours(pictures[0]), 50u);
    EXPECT_GT(Colours(pictures[1]), 50u);
    EXPECT_FALSE(pictures[1] == pictures[0]);
    selector->SetVR(nullptr);
  }
  core->CloseProjects();
}

// Ticking the transfer function in the volume action menu keeps the picture the colour map
// made (the mean colour of the volume's pixels within 5 levels), and an opacity point the
// person drags down on the editor's histogram then changes it: on a bright block and on a
// stack as a microscope's camera writes it (12 bits in 16, z step 4 times the pixel, a noise
// floor, blobs at three depths).
TEST_F(FrameDrawTest, TheTransferFunctionEditorOpensOnThePictureOfTheColourMap) {
  for (const bool stack : {false, true}) {
    SCOPED_TRACE(stack ? "the stack" : "the bright block");
    OvTest::TempDir folder;
    VoxelProject* project =
        stack ? OpenStackInView(folder.Path()) : OpenBrightBlockInView(folder.Path());
    Core* core = App().GetCore();
    const OvTest::DarkRoom dark;
    RenderSchemes& schemes = *project->GetRenderSchemes();
    schemes.GetCurrentRender()->EnableOption("COLORMAP", true, true);
    // A built-in map that is no grey at the block's level (200 of 255).
    int map = -1;
    for (int i = 0; i < int(RenderSchemes::GetOldPalettes().size()) && map < 0; ++i) {
      RenderSchemes probe;
      probe.Deserialize(Json::Value("{\"Palette\": " + std::to_string(i) + "}"));
      const Raster raster = probe.GetRaster();
      if (!raster.Valid() || raster.GetDataType() != Raster::RGBA8) continue;
      const glm::ivec3 size = raster.GetSize();
      const uint8_t* texel =
          raster.GetScanLinePtr(int(float(size.y) * (1.0f - 200.0f / 255.0f)), 0) +
          (size.x / 2) * 4;
      const int spread =
          std::max({texel[0], texel[1], texel[2]}) - std::min({texel[0], texel[1], texel[2]});
      if (spread > 60) map = i;
    }
    ASSERT_GE(map, 0);
    schemes.SetCurrentPalette(map);

    // The settled picture: frames until three in a row differ by no more than the ray's
    // jitter (two levels at a pixel), for as long as a busy machine takes to bring the blocks
    // in (the frames come faster than the loads then).
    std::vector<uint8_t> pixels(64 * 64 * 4);
    const auto settled = [&] {
      std::vector<uint8_t> previous;
      int calm = 0;
      const auto deadline = std::chrono::steady_clock::now() + OvTest::Scaled(OvTest::kWaitBound);
      while (std::chrono::steady_clock::now() < deadline) {
        App().Update(0.016f);
        App().DrawAll();
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int largest = previous.empty() ? 255 : 0;
        for (size_t i = 0; i < previous.size(); ++i)
          largest = std::max(largest, std::abs(int(pixels[i]) - int(previous[i])));
        calm = largest <= 2 && project->GetOctree()->CanKeyFramingProceed() ? calm + 1 : 0;
        if (calm >= 2) return true;
        previous = pixels;
      }
      return false;
    };
    // The mean colour of the pixels the volume covers in the first picture: those of the map's
    // colour, not the black room nor the grey of the overlay's caption.
    std::vector<bool> lit(64 * 64, false);
    const auto mean = [&] {
      glm::dvec3 sum(0.0);
      int count = 0;
      for (size_t i = 0; i < lit.size(); ++i)
        if (lit[i]) {
          sum += glm::dvec3(pixels[4 * i], pixels[4 * i + 1], pixels[4 * i + 2]);
          ++count;
        }
      return count ? glm::vec3(sum / double(count)) : glm::vec3(-1.0f);
    };
    ASSERT_TRUE(settled());
    int covered = 0;
    for (size_t i = 0; i < lit.size(); ++i) {
      const uint8_t* p = &pixels[4 * i];
      lit[i] = std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40;
      covered += lit[i];
    }
    const glm::vec3 before = mean();

    MenuStateMachine* menus = core->GetMenuStateMachine();
    QF::EventManager* events = menus->GetEventManager();
    const auto send = [&](const char* action, uint64_t group, glm::vec2 value = glm::vec2(0.0f),
                          bool pressed = false) {
      QF::BasicEvents::GUIAction event;
      event.action = action;
      event.value = value.x;
      event.value2 = value.y;
      event.inProgress = pressed;
      events->Emit(event, group);
    };
    send("image_settings", 2);
    send("volaction_transferFunction", 1);
    auto* editor = dynamic_cast<TransferFunctionMenuState*>(menus->GetCurrentState());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(schemes.GetCurrentPaletteID(), RenderSchemes::k_transferFunctionPaletteID);
    ASSERT_TRUE(settled());
    const glm::vec3 opened = mean();

    // The top opacity point dragged from full to 0.3 on the histogram, in its panel units.
    GUIElement* histogram = editor->GetRoot()->FindElement("TransferFunctionHistogram");
    ASSERT_NE(histogram, nullptr);
    const auto at = [&](float x, float y) {
      return histogram->m_center - histogram->m_halfSize +
             2.0f * histogram->m_halfSize * glm::vec2(x, y);
    };
    const std::vector<TransferFunction::OpacityPoint> points =
        schemes.GetTransferFunction()->GetOpacityPoints();
    ASSERT_FALSE(points.empty());
    const TransferFunction::OpacityPoint top = points.back();
    send("dragHistogram", 1, at(top.first, top.second), true);
    send("dragHistogram", 1, at(top.first, 0.3f), true);
    send("dragHistogram", 1, at(top.first, 0.3f), false);
    EXPECT_NEAR(schemes.GetTransferFunction()->GetOpacityPoints().back().second, 0.3f, 0.01f);
    ASSERT_TRUE(settled());
    const glm::vec3 moved = mean();

    menus->SetAreMenusOpen(false);
    menus->PopToBaseState();
    // The stack stands small in the 64-pixel view, its blobs a few pixels each, half under the
    // overlay's caption: the change a dragged point makes is measured on the block.
    EXPECT_GT(covered, stack ? 8 : 100);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(opened[k], before[k], 5.0f) << "channel " << k;
    if (!stack) {
      EXPECT_GT(glm::length(moved - opened), 10.0f);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    core->CloseProjects();
  }
}

// A volume that reaches nearer to the eye than the menu display does not cover the menus:
// where the panel stands the picture is the panel, not the volume drawn over it.
TEST_F(FrameDrawTest, TheMenusStandInFrontOfAVolumeThatReachesNearer) {
  OvTest::TempDir folder;
  VoxelProject* project = OpenBrightBlockInView(folder.Path());
  Core* core = App().GetCore();
  // Large enough that its front, 2 m ahead, lies nearer than the display's 1.25 m.
  project->GetTransformation()->SetScale(2.0f);
  const bool automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
  const float brightness = ConfigManager::GetFloatVariable("roomBrightness");
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
  ConfigManager::SetFloatVariable("roomBrightness", 0.0f);
  const auto centre = [&] {
    App().Update(0.016f);
    App().DrawAll();
    uint8_t pixel[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return int(pixel[0]);
  };
  int closed = 0;
  for (int frame = 0; frame < 20; ++frame) {
    closed = centre();
    if (closed > 0 && project->GetOctree()->CanKeyFramingProceed()) break;
  }
  MenuStateMachine* menus = core->GetMenuStateMachine();
  menus->ToggleMenus();
  centre();
  // The panels fade in over half a second.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const int open = centre();
  menus->SetAreMenusOpen(false);
  menus->PopToBaseState();
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", automatic);
  ConfigManager::SetFloatVariable("roomBrightness", brightness);
  // The volume fills the middle of the view; with the menus open the dark panel does.
  EXPECT_GT(closed, 100);
  EXPECT_LT(open, 60);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  core->CloseProjects();
}

// The meeting room, its tables and chairs are part of the scene: the monitor's picture changes
// when the room is left out (skybox -2) and when a table or chairs stand in view. (The shipped
// room brightness follows the volume; the test sets a manual one.)
TEST_F(FrameDrawTest, TheRoomItsTablesAndChairsAreDrawn) {
  Core* core = App().GetCore();
  RoomManager* room = core->GetRoom();
  ASSERT_NE(room->GetChair(), nullptr);
  const int skybox = ConfigManager::GetIntVariable("skyboxID");
  const float brightness = ConfigManager::GetFloatVariable("roomBrightness");
  const bool automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
  ConfigManager::SetFloatVariable("roomBrightness", 1.0f);
  QF::Camera* camera = core->GetCamera();
  const auto picture = [&] {
    App().Update(0.016f);
    camera->SetPosition(glm::vec3(0.0f, -2.0f, 1.4f));
    camera->SetViewDirection(glm::vec3(0.0f, 1.0f, -0.5f));
    camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
    App().DrawAll();
    std::vector<uint8_t> pixels(64 * 64 * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  ConfigManager::SetIntVariable("skyboxID", -2);
  const std::vector<uint8_t> empty = picture();
  ConfigManager::SetIntVariable("skyboxID", 0);
  const std::vector<uint8_t> withRoom = picture();
  room->SetTableSeating(1);
  room->SetChairCount(0);
  const std::vector<uint8_t> withTable = picture();
  room->SetTableSeating(3);
  const std::vector<uint8_t> withChairs = picture();
  ConfigManager::SetIntVariable("skyboxID", skybox);
  ConfigManager::SetFloatVariable("roomBrightness", brightness);
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", automatic);
  // The lower half looks at the floor (the blue carpet): black without the room, lit with it.
  const size_t floor = (size_t(8) * 64 + 16) * 4;
  EXPECT_EQ(empty[floor], 0);
  EXPECT_GT(std::max({withRoom[floor], withRoom[floor + 1], withRoom[floor + 2]}), 20);
  EXPECT_NE(withTable, withRoom);
  EXPECT_NE(withChairs, withTable);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The sky of each choice of the configuration menu is drawn around the viewer (the room put
// away, so that only the sky is seen; a message of the HUD may still float in front): the three
// named skies differ from each other and from black, "None" is black and "Green Screen" the colour
// of "greenScreenColorARGB". A peer's shared value is read as the menu reads it: -1 and -2 are no
// sky and the green screen, also with the keep-floor-and-TV flag (XOR 8).
TEST_F(FrameDrawTest, EachSkyChoiceIsDrawnAroundTheViewer) {
  Core* core = App().GetCore();
  RoomManager* room = core->GetRoom();
  auto vr = UseVR(1);
  const int skybox = ConfigManager::GetIntVariable("skyboxID");
  const int green = ConfigManager::GetIntVariable("greenScreenColorARGB");
  const bool wasVisible = room->GetRoomVisibilityState() != 0;
  ConfigManager::SetIntVariable("greenScreenColorARGB", int(0xFF00FF00u));
  room->SetRoomVisibleState(0);
  room->SetTableSeating(0);
  QF::Camera* camera = core->GetCamera();
  // The mean colour of the lower half of the 32 x 32 eye (the monitor's overlay covers its
  // upper half), looking above the horizon.
  const auto meanColour = [&] {
    App().Update(0.016f);
    camera->SetPosition(glm::vec3(0.0f, -2.0f, 1.4f));
    camera->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.6f));
    camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
    App().DrawAll();
    std::vector<uint8_t> pixels(32 * 16 * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 32, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glm::vec3 sum(0.0f);
    for (size_t i = 0; i < pixels.size(); i += 4)
      sum += glm::vec3(pixels[i], pixels[i + 1], pixels[i + 2]);
    return sum / float(32 * 16);
  };
  std::vector<glm::vec3> named;
  for (int id : {0, 1, 2}) {
    ConfigManager::SetIntVariable("skyboxID", id);
    named.push_back(meanColour());
    EXPECT_GT(named.back().r + named.back().g + named.back().b, 30.0f) << id;
  }
  for (size_t a = 0; a < named.size(); ++a)
    for (size_t b = a + 1; b < named.size(); ++b)
      EXPECT_GT(glm::length(named[a] - named[b]), 10.0f) << a << " and " << b;
  ConfigManager::SetIntVariable("skyboxID", -1);
  EXPECT_LT(glm::length(meanColour()), 8.0f);
  ConfigManager::SetIntVariable("skyboxID", -2);
  const glm::vec3 screen = meanColour();
  EXPECT_GT(screen.g, 230.0f);
  EXPECT_LT(screen.r + screen.b, 12.0f);

  // A peer's value while a narration stands paused: the shared state holds the sky.
  NarrationPlayer* narration = core->GetNarrationPlayer();
  StateSync::WorldState* shared = core->GetWorldState();
  const int32_t before = shared->GetField<int32_t>(StateSync::RecordOffset::SkyboxID);
  const bool roomOn = shared->GetField<bool>(StateSync::RecordOffset::IsRoomOn);
  shared->SetField<bool>(StateSync::RecordOffset::IsRoomOn, false);
  ConfigManager::SetIntVariable("skyboxID", 1);
  narration->SetState(NarrationPlayer::Paused);
  shared->SetField<int32_t>(StateSync::RecordOffset::SkyboxID, -1);
  EXPECT_LT(glm::length(meanColour()), 8.0f);
  shared->SetField<int32_t>(StateSync::RecordOffset::SkyboxID, -2);
  EXPECT_GT(meanColour().g, 230.0f);
  // With the keep-floor-and-TV flag the id is still the green screen, around the kept floor
  // and TV.
  shared->SetField<int32_t>(StateSync::RecordOffset::SkyboxID, -2 ^ 8);
  const glm::vec3 kept = meanColour();
  EXPECT_GT(kept.g, kept.r + kept.b + 150.0f);
  EXPECT_TRUE(room->GetKeepTVandFloor());
  shared->SetField<int32_t>(StateSync::RecordOffset::SkyboxID, 2);
  EXPECT_LT(glm::length(meanColour() - named[2]), 3.0f);
  // Ids that name no sky here: the own sky (1) stays, with at most one line per refused value
  // (fewer when they come fast) and no request for a cube map that is not there.
  {
    OvTest::LogCapture log;
    for (const int32_t value : {3, 4, 7, -3, -7}) {
      for (int again = 0; again < 3; ++again) {
        shared->SetField<int32_t>(StateSync::RecordOffset::SkyboxID, value);
        EXPECT_LT(glm::length(meanColour() - named[1]), 3.0f) << value;
      }
    }
    size_t refusals = 0;
    for (const std::string& line : log.Lines()) {
      if (line.find("is none of this engine's") != std::string::npos) ++refusals;
      EXPECT_EQ(line.find("skybox_"), std::string::npos) << line;
    }
    EXPECT_GE(refusals, 1u) << log.Text();
    EXPECT_LE(refusals, 5u) << log.Text();
  }
  narration->SetState(NarrationPlayer::Idle);
  shared->SetField<int32_t>(StateSync::RecordOffset::SkyboxID, before);
  shared->SetField<bool>(StateSync::RecordOffset::IsRoomOn, roomOn);
  room->KeepFloorAndTV(false);
  room->SetRoomVisibleState(wasVisible ? 1 : 0);
  ConfigManager::SetIntVariable("skyboxID", skybox);
  ConfigManager::SetIntVariable("greenScreenColorARGB", green);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The room stands in front of the sky: looking at a wall with windows, the pixels of the wall
// are the same under every sky, and through the windows each sky shows exactly as it does with
// the room put away.
TEST_F(FrameDrawTest, TheSkyShowsOnlyWhereTheRoomLeavesItOpen) {
  Core* core = App().GetCore();
  RoomManager* room = core->GetRoom();
  auto vr = UseVR(1);
  const int skybox = ConfigManager::GetIntVariable("skyboxID");
  const bool wasVisible = room->GetRoomVisibilityState() != 0;
  const float brightness = ConfigManager::GetFloatVariable("roomBrightness");
  const bool automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
  ConfigManager::SetFloatVariable("roomBrightness", 1.0f);
  room->SetTableSeating(0);
  QF::Camera* camera = core->GetCamera();
  // The lower half of the 32 x 32 eye (the monitor's overlay covers its upper half), looking
  // at the side wall and its windows.
  const auto picture = [&] {
    App().Update(0.016f);
    camera->SetPosition(glm::vec3(0.0f, -1.0f, 1.4f));
    camera->SetViewDirection(glm::vec3(1.0f, 0.4f, 0.15f));
    camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
    App().DrawAll();
    std::vector<uint8_t> pixels(32 * 16 * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 32, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  std::vector<std::vector<uint8_t>> inRoom, skyAlone;
  for (int id : {0, 1, 2}) {
    ConfigManager::SetIntVariable("skyboxID", id);
    room->SetRoomVisibleState(1);
    inRoom.push_back(picture());
    room->SetRoomVisibleState(0);
    skyAlone.push_back(picture());
  }
  // The green screen is a plain colour under the floor and the TV it keeps: looking down, the
  // floor shows.
  const int green = ConfigManager::GetIntVariable("greenScreenColorARGB");
  ConfigManager::SetIntVariable("greenScreenColorARGB", int(0xFF00FF00u));
  ConfigManager::SetIntVariable("skyboxID", -2);
  room->SetRoomVisibleState(1);
  room->KeepFloorAndTV(true);
  App().Update(0.016f);
  camera->SetPosition(glm::vec3(0.0f, -1.0f, 1.4f));
  camera->SetViewDirection(glm::vec3(0.0f, 1.0f, -1.0f));
  camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
  App().DrawAll();
  std::vector<uint8_t> floor(32 * 16 * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(0, 0, 32, 16, GL_RGBA, GL_UNSIGNED_BYTE, floor.data());
  size_t greenPixels = 0;
  for (size_t p = 0; p < floor.size(); p += 4)
    greenPixels += floor[p + 1] > 200 && floor[p] < 30 && floor[p + 2] < 30 ? 1 : 0;
  EXPECT_LT(greenPixels, 32u * 16u / 4u);
  room->KeepFloorAndTV(false);
  ConfigManager::SetIntVariable("greenScreenColorARGB", green);
  room->SetRoomVisibleState(wasVisible ? 1 : 0);
  ConfigManager::SetIntVariable("skyboxID", skybox);
  ConfigManager::SetFloatVariable("roomBrightness", brightness);
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", automatic);
  // A frame of the restored settings puts the room's walls back as the sky has them.
  picture();
  size_t wall = 0, open = 0;
  for (size_t p = 0; p < inRoom[0].size(); p += 4) {
    const auto rgb = [p](const std::vector<uint8_t>& v) {
      return std::array<uint8_t, 3>{v[p], v[p + 1], v[p + 2]};
    };
    if (rgb(inRoom[0]) == rgb(inRoom[1]) && rgb(inRoom[1]) == rgb(inRoom[2])) {
      ++wall;
      continue;
    }
    ++open;
    for (size_t k = 0; k < inRoom.size(); ++k)
      EXPECT_EQ(rgb(inRoom[k]), rgb(skyAlone[k])) << "pixel " << p / 4 << ", sky " << k;
  }
  EXPECT_GT(wall, 32u * 16u / 5u);
  EXPECT_GT(open, 32u * 16u / 10u);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Another participant of the session is drawn where the shared state puts its head: the
// picture of the monitor's camera looking at that point changes when the slot is occupied,
// in the user's colour, and a red badge floats over the head while the user is muted.
TEST_F(FrameDrawTest, TheOtherParticipantIsDrawnWithItsBadge) {
  Core* core = App().GetCore();
  StateSync::WorldState* shared = core->GetWorldState();
  QF::Camera* camera = core->GetCamera();
  MultiplayerClient* client = core->GetMultiplayerClient();
  const glm::vec3 eye(0.0f, -2.0f, 1.5f), other(0.0f, -0.8f, 1.5f);
  // Slot 1's head 1.2 m in front of the camera, facing it (right -x, up +z, back +y).
  const glm::mat4 facing = glm::translate(glm::mat4(1.0f), other) *
                           glm::mat4(glm::vec4(-1, 0, 0, 0), glm::vec4(0, 0, 1, 0),
                                     glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 0, 1));
  // Green-dominated and red-dominated pixels of a picture of the camera looking at the head.
  std::function<glm::ivec2()> look;
  const auto picture = [&](uint32_t slots, uint32_t muted) {
    OvTest::JoinLoopbackSession(*client, slots);
    // The user holds slot 0, as the server tells a client that joins first; a client without
    // its slot would draw slot 0, where an earlier frame published the user's own head, as
    // another participant.
    client->SetUserId(0);
    EXPECT_EQ(client->GetClientSlots(), slots);
    std::array<float, 16> head;
    std::memcpy(head.data(), &facing[0][0], sizeof head);
    shared->SetField(StateSync::RecordOffset::HeadTransform + 64u, head);
    shared->SetField<uint32_t>(StateSync::RecordOffset::UserColors + 4, 0xFF20E020u);
    shared->SetField<uint32_t>(StateSync::RecordOffset::MutedUsers, muted);
    return look();
  };
  look = [&] {
    App().Update(0.016f);
    camera->SetPosition(eye);
    camera->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
    core->GetVRWorldTransform()->SetHeadPosition(glm::vec3(0.0f));
    core->GetVRWorldTransform()->SetPosition(eye);
    const Raster r = App().OffScreenRender(glm::ivec2(96, 64), false, 60.0f);
    core->GetGeometryRenderer()->Clear(false);
    glm::ivec2 counts(0);
    for (int y = 0; y < 64; ++y) {
      const uint8_t* row = r.GetScanLinePtr(y, 0);
      for (int x = 0; x < 96; ++x) {
        const int red = row[3 * x], green = row[3 * x + 1], blue = row[3 * x + 2];
        counts.x += green > red + 40 && green > blue + 40;
        counts.y += red > green + 80 && red > blue + 80;
      }
    }
    return counts;
  };
  const glm::ivec2 alone = picture(0b1u, 0u);
  const glm::ivec2 together = picture(0b11u, 0u);
  const glm::ivec2 muted = picture(0b11u, 0b10u);
  client->Disconnect();
  shared->SetField<uint32_t>(StateSync::RecordOffset::MutedUsers, 0u);
  // The session left, a narration paused draws none of its participants: its head stays out.
  NarrationPlayer* narration = core->GetNarrationPlayer();
  narration->SetState(NarrationPlayer::Paused);
  const glm::ivec2 left = look();
  narration->SetState(NarrationPlayer::Idle);
  EXPECT_EQ(left.x, 0);
  EXPECT_EQ(alone, glm::ivec2(0));
  // The head's frame in the user's colour, where the state puts it.
  EXPECT_GT(together.x, 20);
  EXPECT_EQ(together.y, 0);
  // The muted badge: a red disc over the head.
  EXPECT_GT(muted.y, 10);
}

// The head the other participants see looks where the monitor's camera looks, however the
// viewer was placed: by closing a project (back at the room's start, looking along +y) or by a
// key frame's viewpoint (looking along +x). Both had put it a quarter turn to the left.
TEST_F(FrameDrawTest, TheSharedHeadLooksWhereTheCameraLooks) {
  SaveView();
  Core* core = App().GetCore();
  QF::Camera* camera = core->GetCamera();
  const auto headForward = [&] {
    App().Update(0.016f);
    App().DrawAll();
    const auto m = core->GetWorldState()->GetField<std::array<float, 16>>(
        StateSync::RecordOffset::HeadTransform);
    return -glm::vec3(m[8], m[9], m[10]);
  };
  {
    SCOPED_TRACE("a project closed");
    OvTest::TempDir folder;
    OpenBrightBlockInView(folder.Path());
    testing::internal::CaptureStdout();
    App().CloseOpenedProject();
    testing::internal::GetCapturedStdout();
    const glm::vec3 forward = headForward();
    EXPECT_LT(glm::distance(forward, glm::vec3(0.0f, 1.0f, 0.0f)), 1e-3f)
        << forward.x << " " << forward.y << " " << forward.z;
    EXPECT_LT(glm::distance(forward, camera->GetViewDirection()), 1e-3f);
  }
  {
    SCOPED_TRACE("a key frame's viewpoint");
    CameraValueTrack track(core);
    // Looking along +x, z up: right -y, up +z, back -x.
    const glm::mat4 viewpoint(glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(-1, 0, 0, 0),
                              glm::vec4(0.5f, -1.0f, 1.5f, 1));
    track.AddKeyFrame(0, 0, viewpoint);
    track.Apply(0);
    const glm::vec3 forward = headForward();
    EXPECT_LT(glm::distance(forward, glm::vec3(1.0f, 0.0f, 0.0f)), 1e-3f)
        << forward.x << " " << forward.y << " " << forward.z;
    EXPECT_LT(glm::distance(forward, camera->GetViewDirection()), 1e-3f);
  }
  RestoreView();
}

}  // namespace

// The scene around the volumes (sky, room, panels) is kept while nothing it is drawn from
// changes, on a microscope's stack in view: a frame that copies it back shows what a full draw
// shows, and each kind of change (a HUD message, the menus opened, a tool picked, the window
// resized, the camera moved, a setting, the room's chairs) is drawn in the very next frame,
// as a full draw of the same state draws it, and not the kept picture.
TEST_F(FrameDrawTest, TheKeptSceneGivesWayToEveryChangeInTheNextFrame) {
  OvTest::TempDir folder;
  VoxelProject* project = OpenStackInView(folder.Path());
  Core* core = App().GetCore();
  RoomManager* room = core->GetRoom();
  MenuStateMachine* menus = core->GetMenuStateMachine();
  const KeptScene& kept = App().GetKeptScene();
  glm::ivec2 size(64, 64);
  const auto window = [&] {
    std::vector<uint8_t> pixels(size_t(size.x) * size_t(size.y) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  const auto frame = [&] {
    App().Update(0.016f);
    App().DrawAll();
    return window();
  };
  // The same state drawn whole: the kept scene forgotten, nothing advanced.
  const auto full = [&] {
    App().DropKeptScene();
    App().DrawAll();
    return window();
  };
  // Frames until one copies the scene back (the volume refined, the opening's messages gone).
  const auto settle = [&](std::vector<uint8_t>& picture) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      const int64_t restored = kept.GetRestoredCount();
      picture = frame();
      if (kept.GetRestoredCount() > restored && project->GetOctree()->CanKeyFramingProceed())
        return true;
    }
    return false;
  };
  const auto lit = [](const std::vector<uint8_t>& p) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < p.size(); i += 4) n += std::max({p[i], p[i + 1], p[i + 2]}) > 40;
    return n;
  };

  std::vector<uint8_t> still;
  ASSERT_TRUE(settle(still)) << "no frame kept its scene";
  EXPECT_EQ(still, full()) << "a kept scene differs from the scene drawn";
  // The blobs of the stack show in the middle.
  EXPECT_GT(lit(still), size_t(64));

  const float brightness = ConfigManager::GetFloatVariable("skyboxBrightness");
  const uint8_t tables = room->GetTableMode();
  const int chairs = room->GetChairCount();
  const struct {
    const char* change;
    std::function<void()> make, undo;
    // Menus fade in by the clock, the volume refines anew at another size: two draws of
    // those differ.
    bool steady;
    // The tool changes nothing this view shows: its frame must only be the full one.
    bool shows = true;
  } cases[] = {
      {"a HUD message", [&] { core->GetHUD()->ShowMessage("Kept", 60000); },
       [&] { core->GetHUD()->ShowMessage("", 0); }, true},
      {"the menus opened", [&] { menus->ToggleMenus(); },
       [&] {
         menus->SetAreMenusOpen(false);
         menus->PopToBaseState();
       },
       false},
      {"a tool picked", [&] { App().GetToolchain()->SetPrimaryTool("RoiTool"); }, [] {}, true,
       false},
      {"the window resized",
       [&] {
         size = glm::ivec2(48, 40);
         App().SetScreenViewportSize(QF::ScreenBufferSizes{48, 40, 48, 40});
       },
       [&] {
         size = glm::ivec2(64, 64);
         App().SetScreenViewportSize(QF::ScreenBufferSizes{64, 64, 64, 64});
       },
       false},
      {"the camera turned as a mouse-look drag turns it",
       [&] { App().GetCameraController()->Rotate(glm::radians(2.0f), 0.0f); },
       [&] { App().GetCameraController()->Rotate(glm::radians(-2.0f), 0.0f); }, true},
      {"the sky's brightness set",
       [&] { ConfigManager::SetFloatVariable("skyboxBrightness", brightness + 2.0f); },
       [&] { ConfigManager::SetFloatVariable("skyboxBrightness", brightness); }, true},
      {"the chairs set out",
       [&] {
         room->SetTableSeating(tables == 1 ? 2 : 1);
         room->SetChairCount(8);
       },
       [&] {
         room->SetTableSeating(tables);
         room->SetChairCount(chairs);
       },
       true},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> before;
    ASSERT_TRUE(settle(before)) << "no frame kept its scene before " << c.change;
    c.make();
    const std::vector<uint8_t> next = frame();
    if (c.steady) {
      EXPECT_EQ(next, full()) << c.change << ": the next frame is not the full one";
    }
    if (c.shows) {
      EXPECT_NE(next, before) << c.change << " does not show in the next frame";
    }
    c.undo();
  }

  // The volume's cast of a moving frame serves the still frame after it while the scene is the
  // same; a scene changed meanwhile shows as a full draw shows it.
  const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
  ASSERT_NE(dvr, nullptr);
  // After a turn, a still frame shows the last cast again (the scene it stops at was drawn
  // the same), as a full draw of the same state shows it.
  App().GetCameraController()->Rotate(glm::radians(2.0f), 0.0f);
  frame();
  bool reusedAfterTurn = false;
  int moving = 1;  // the frames of the turn
  for (int i = 0; i < 120 && !reusedAfterTurn; ++i) {
    const int64_t before = dvr->GetReusedFrameCount();
    const std::vector<uint8_t> next = frame();
    reusedAfterTurn = dvr->GetReusedFrameCount() > before;
    if (reusedAfterTurn) {
      EXPECT_EQ(next, full()) << "the first frame that reused the cast";
    }
    if (!reusedAfterTurn) ++moving;
  }
  EXPECT_TRUE(reusedAfterTurn);
  // The same turn back, and the chairs set out before the frame after its last.
  App().GetCameraController()->Rotate(glm::radians(-2.0f), 0.0f);
  for (int i = 0; i < moving; ++i) frame();
  room->SetTableSeating(tables == 1 ? 2 : 1);
  room->SetChairCount(8);
  const std::vector<uint8_t> changed = frame();
  EXPECT_EQ(changed, full()) << "the chairs set out after a turn";
  room->SetTableSeating(tables);
  room->SetChairCount(chairs);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  core->CloseProjects();
}
