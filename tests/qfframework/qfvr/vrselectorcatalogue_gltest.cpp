// The overlay's "catalogue" button on the started application: the next frame is rendered off
// screen at 2560 x 1440 and written, without a project, as "<local date and time>.png" in the
// working folder (checked with pngcheck and PIL), with a project as the card's picture; a
// picture that cannot be written is reported, and nothing half-written stays behind.
#include "qfframework/qfvr/vrselector.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "projectfileio/projectio.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/frameapp.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

class CatalogueTest : public OvTest::FrameAppTest {
 protected:
  // The press says on the shared application's HUD where the picture went, or warns that it
  // could not be written, for seconds: taken down, so that the next test's HUD shows only its
  // own message.
  void TearDown() override {
    if (HUD* hud = App().GetCore()->GetHUD()) {
      hud->ShowWarning("", 0);
      hud->ShowMessage("", 0);
    }
    FrameAppTest::TearDown();
  }
  VRSelector* Selector() { return App().GetCore()->GetVRSelector(); }
  void Press() {
    QF::BasicEvents::GUIAction action;
    action.action = "catalogue";
    Selector()->EventReceiver_OnEvent(action);
  }
  // One drawn frame, the workers' writes, and the update that reports them.
  void Frame() {
    App().DrawAll();
    ASSERT_TRUE(TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(60)));
    App().Update(0.016f);
  }
  static std::set<fs::path> Entries(const fs::path& folder) {
    std::set<fs::path> entries;
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder)) entries.insert(entry.path());
    return entries;
  }
  // What PIL reads: "<width> <height> <mode> <brightest channel value>".
  static std::string ReadWithPil(const fs::path& png) {
    std::string out;
    OvTest::RunCommand(
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "im.load(); print(im.size[0], im.size[1], im.mode, max(b[1] for b in im.getextrema()))' " +
            OvTest::ShellQuote(png.string()) + " 2>&1",
        &out);
    return out;
  }
  static void ExpectValidPng(const fs::path& png) {
    std::string out;
    EXPECT_EQ(OvTest::RunCommand("pngcheck -v " + OvTest::ShellQuote(png.string()) + " 2>&1", &out),
              0)
        << out;
    EXPECT_NE(out.find("2560 x 1440 image, 24-bit RGB"), std::string::npos) << out;
  }
};

TEST_F(CatalogueTest, WithoutAProjectTheViewIsAPngNamedByDateInTheWorkingFolder) {
  ASSERT_EQ(Selector()->GetCurrentState(), 0);
  const fs::path folder = fs::current_path();
  const std::set<fs::path> before = Entries(folder);
  Press();
  EXPECT_EQ(Selector()->GetMessage(), "Saving image...");
  Frame();
  EXPECT_EQ(App().renderSizes, std::vector<glm::ivec2>{glm::ivec2(2560, 1440)});
  // One frame only: the receiver is done and gone.
  EXPECT_EQ(App().GetCore()->GetCaptureManager()->GetCaptureReceiver(), nullptr);
  App().DrawAll();
  EXPECT_EQ(App().renderSizes.size(), 1u);

  std::vector<fs::path> added;
  for (const fs::path& entry : Entries(folder))
    if (!before.count(entry)) added.push_back(entry);
  ASSERT_EQ(added.size(), 1u);
  const fs::path png = added[0];
  EXPECT_TRUE(std::regex_match(png.filename().string(),
                               std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png)")))
      << png;
  ExpectValidPng(png);
  const std::string pil = ReadWithPil(png);
  EXPECT_EQ(pil.rfind("2560 1440 RGB ", 0), 0u) << pil;
  EXPECT_EQ(Selector()->GetMessage(), "Saving image...");
  fs::remove(png);
}

TEST_F(CatalogueTest, APictureThatCannotBeWrittenIsReported) {
  // Folders stand where the picture of this or the next seconds would go.
  const fs::path folder = fs::current_path();
  std::vector<fs::path> blockers;
  const time_t now = time(nullptr);
  for (int i = 0; i < 5; ++i) {
    const time_t t = now + i;
    tm local{};
    localtime_r(&t, &local);
    char name[64];
    strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S.png", &local);
    blockers.push_back(folder / name);
    fs::create_directory(blockers.back());
  }
  const std::set<fs::path> before = Entries(folder);
  OvTest::LogCapture log;
  Press();
  Frame();
  EXPECT_EQ(Selector()->GetMessage(), "Could not save image");
  EXPECT_EQ(Selector()->GetMessageColor(), VRSelector::kRed);
  EXPECT_TRUE(log.Contains("E: Could not write ")) << log.Text();
  EXPECT_FALSE(log.Contains("Saved image")) << log.Text();
  // No temporary file left beside the target.
  EXPECT_EQ(Entries(folder), before);
  for (const fs::path& blocker : blockers) fs::remove(blocker);
  // The red message stays until the next one.
  App().Update(3.0f);
  EXPECT_EQ(Selector()->GetMessage(), "Could not save image");
  Press();
  EXPECT_EQ(Selector()->GetMessage(), "Saving image...");
  App().GetCore()->GetCaptureManager()->SetReciever(nullptr);
}

TEST_F(CatalogueTest, WithAProjectTheViewIsTheCardsPicture) {
  // A project of one bright 16^3 block in front of the monitor's camera.
  OvTest::TempDir data;
  VoxelProject* project = OpenBrightBlockInView(data.Path());
  Core* core = App().GetCore();
  // A dark room around it, so that only the volume is lit.
  const bool automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
  const float brightness = ConfigManager::GetFloatVariable("roomBrightness");
  ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
  ConfigManager::SetFloatVariable("roomBrightness", 0.0f);
  struct RoomBack {
    bool automatic;
    float brightness;
    ~RoomBack() {
      ConfigManager::SetBoolVariable("useAutoRoomBrightness", automatic);
      ConfigManager::SetFloatVariable("roomBrightness", brightness);
    }
  } roomBack{automatic, brightness};
  // Until the monitor shows the volume.
  int centre = 0;
  glm::ivec3 corner(0);  // the room around the volume, as the monitor shows it
  for (int frame = 0; frame < 40; ++frame) {
    App().Update(0.016f);
    App().DrawAll();
    uint8_t pixel[8] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel + 4);
    centre = pixel[0];
    corner = glm::ivec3(pixel[4], pixel[5], pixel[6]);
    if (centre > 0 && project->GetOctree()->CanKeyFramingProceed()) break;
  }
  ASSERT_GT(centre, 100);
  const fs::path pictures(
      QF::FileSystem::GetAbsolutePath("bright", QF::Location::UserPictures).string());
  const std::set<fs::path> before = Entries(pictures);
  const std::set<fs::path> workingBefore = Entries(fs::current_path());
  Press();
  EXPECT_EQ(Selector()->GetMessage(), "Saving image...");
  Frame();
  // The frame that took the picture still showed the volume on the monitor, at its size.
  uint8_t pixel[8] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel + 4);
  EXPECT_GT(int(pixel[0]), 100);
  EXPECT_EQ(glm::ivec3(pixel[4], pixel[5], pixel[6]), corner);
  std::vector<fs::path> added;
  for (const fs::path& entry : Entries(pictures))
    if (!before.count(entry)) added.push_back(entry);
  ASSERT_EQ(added.size(), 1u);
  ExpectValidPng(added[0]);
  const std::string pil = ReadWithPil(added[0]);
  ASSERT_EQ(pil.rfind("2560 1440 RGB ", 0), 0u) << pil;
  // The volume shows: some channel is far from black.
  EXPECT_GT(std::stoi(pil.substr(pil.rfind(' ') + 1)), 100) << pil;
  // Nothing in the working folder.
  EXPECT_EQ(Entries(fs::current_path()), workingBefore);
  fs::remove(added[0]);
  core->CloseProjects();
}

}  // namespace
