// The camera tool over a full Core (no GL): the viewfinder projection, one photo at a time,
// saving without the prompt, the dated picture file checked with pngcheck and PIL, the TV,
// the upload's object names and bound, safe picture paths and the two hands' menus.
#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "aws/s3handler.h"
#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "presentations/cardmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "statesync/worldstate.h"
#include "support/defaultsettings.h"
#include "support/fakevr.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/components/cameratool/cameratoollogic.h"
#include "toolchain/components/cameratool/cameratoolmenuhandler.h"
#include "virtualdisplay/confirmationprompt.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// Both hands hold a camera tool over one Core, the right one primary, so a case can let one hand
// get in the other's way. No frame loop runs here: a case plays the buttons and calls Update
// itself, and a photo gets from stage to stage only through those calls, so their number and order
// matter.
class CameraToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    for (bool right : {true, false}) {
      auto tool = std::make_shared<Tool>(m_core.get(), "CameraTool");
      tool->SetIsPrimary(right);
      tool->AddComponent<CameraToolLogic>()->Initialize();
      tool->AddComponent<CameraToolMenuHandler>();
      auto controller = std::make_shared<OvTest::FakeController>();
      controller->SetIsRightHand(right);
      tool->SetController(controller);
      (right ? m_right : m_left) = tool;
      (right ? m_rightController : m_leftController) = controller;
    }
    // The flag is static and shared by both hands, so it outlives the tools: a case that stopped
    // in mid-photo would leave it set, and the next case in the same process would find its
    // triggers refused.
    CameraToolLogic::SetPhotoInProgress(false);
  }
  void TearDown() override {
    // The menus go first, each unregistered before it is deleted so that no event reaches a freed
    // element. Then the tools, which were built with a bare pointer to the Core, and the Core
    // last.
    for (GUIElement* menu : m_loaded) {
      menu->UnregisterEvents();
      delete menu;
    }
    m_right.reset();
    m_left.reset();
    m_core.reset();
  }
  // Needs a tool built by SetUp: the component is dereferenced with no check for null.
  CameraToolLogic& Logic(const std::shared_ptr<Tool>& tool) {
    return *tool->Find<CameraToolLogic>();
  }
  CameraToolMenuHandler& Menu(const std::shared_ptr<Tool>& tool) {
    return *dynamic_cast<CameraToolMenuHandler*>(tool->GetMenuHandler());
  }
  // Trigger down and up on the right hand, then the frames that arm the capture and take the
  // photo.
  void TakePhoto() {
    // A failed ASSERT in a helper returns from the helper only; the case that called it carries on
    // with its next line.
    ASSERT_TRUE(
        Logic(m_right).OnButtonPress(m_rightController, nullptr, QF::VR::IController::Trigger));
    EXPECT_TRUE(Logic(m_right).IsAiming());
    Logic(m_right).Update(0.01f);
    ASSERT_TRUE(
        Logic(m_right).OnButtonUnpress(m_rightController, nullptr, QF::VR::IController::Trigger));
    Logic(m_right).Update(0.01f);  // the receiver
    Logic(m_right).Update(0.01f);  // the photo
  }

  // An empty relative path resolves to the pictures folder itself. The result goes through a
  // string because the file system returns a Boost path and the checks use std::filesystem.
  static std::filesystem::path PicturesFolder() {
    return std::filesystem::path(
        QF::FileSystem::GetAbsolutePath("", QF::Location::UserPictures).string());
  }
  // A photo taken with the right hand whose frame, at the size the camera asks for, is
  // handed over as the capture does; saved from the question. Returns the saved path, relative
  // to the pictures folder, once the background writes are done.
  std::string SavePhotoOf(const Raster& frame) {
    // The panel is free for the question (an earlier save leaves its notification up).
    m_core->GetVirtualDisplay()->SetViewVisible(7, false);
    // EXPECT here, and ADD_FAILURE with a return below, because the ASSERT macros compile only in
    // functions that return void.
    EXPECT_TRUE(
        Logic(m_right).OnButtonPress(m_rightController, nullptr, QF::VR::IController::Trigger));
    Logic(m_right).Update(0.01f);
    EXPECT_TRUE(
        Logic(m_right).OnButtonUnpress(m_rightController, nullptr, QF::VR::IController::Trigger));
    Logic(m_right).Update(0.01f);  // the receiver
    // The receiver is fetched after the Update that arms the capture. Without GL nothing renders a
    // frame for it, so the helper delivers one, and does so before the next Update, which turns it
    // into the photo.
    CaptureManager* capture = m_core->GetCaptureManager();
    const std::shared_ptr<CaptureReciever> receiver = capture->GetCaptureReceiver();
    if (!receiver) {
      ADD_FAILURE() << "no capture receiver";
      return {};
    }
    // Raster sizes have three components; the depth is dropped to compare with the receiver's
    // width and height.
    EXPECT_EQ(receiver->GetSize(), glm::ivec2(frame.GetSize()));
    capture->DeliverFrame(frame);
    Logic(m_right).Update(0.01f);  // the photo
    EXPECT_EQ(Logic(m_right).GetPhoto().GetSize(), frame.GetSize());
    Logic(m_right).Update(0.01f);  // the question
    ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
    EXPECT_TRUE(prompt->IsShown());
    m_core->GetVirtualDisplay()->SetViewVisible(7, false);
    // Answers count from 0 in the order of the labels: Cancel, Show on TV, Save.
    prompt->Answer(2);  // "Save"
    // The answer ends the photo at once, while the file may still be on its way to disk. The wait
    // below lets callers open the file, and its bound of 30 seconds turns a stuck task into a
    // failure instead of a hang.
    EXPECT_FALSE(CameraToolLogic::GetPhotoInProgress());
    EXPECT_TRUE(TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(30)));
    return Logic(m_right).GetLastSaved();
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  OvTest::DefaultSettings m_settings;
  std::unique_ptr<Core> m_core;
  std::shared_ptr<Tool> m_right, m_left;
  std::shared_ptr<OvTest::FakeController> m_rightController, m_leftController;
  // Menus a case has loaded and must free; TearDown deletes just those listed here.
  std::vector<GUIElement*> m_loaded;
};

TEST(CameraViewfinder, ProjectionRowsAreExact) {
  const glm::mat4 p = CameraToolLogic::ViewfinderProjection();
  // These are the rows of a symmetric GL perspective matrix. 1.7320508 is 1 / tan(30 degrees), a
  // vertical angle of 60 degrees, and 1.7320508 / 1.0825317 gives an aspect of 1.6. The third row
  // follows from near 0.07 and far 100: -(100.07 / 99.93) = -1.0014 and -(2 * 100 * 0.07 / 99.93)
  // = -0.1401.
  const float rows[4][4] = {{1.0825317f, 0, 0, 0},
                            {0, 1.7320508f, 0, 0},
                            {0, 0, -1.0014009f, -0.14009806f},
                            {0, 0, -1, 0}};
  // glm indexes the column first, hence p[c][r] against rows[r][c]. A failure prints the row and
  // column as two digits.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c][r], rows[r][c], 1e-6f) << r << c;
}

TEST_F(CameraToolTest, SkippingTheQuestionSavesAfterTheFlashAndBlocksTheOtherHand) {
  ConfigManager::SetBoolVariable("cameraToolSkipConfirmation", true);
  TakePhoto();
  // One Update after the photo is too early for the save, so the flag is still set; that window is
  // what the left hand's press below needs.
  Logic(m_right).Update(0.01f);
  EXPECT_TRUE(CameraToolLogic::GetPhotoInProgress());
  EXPECT_FALSE(m_core->GetConfirmationPrompt()->IsShown());
  // The other hand's trigger only gets the message.
  EXPECT_TRUE(Logic(m_left).OnButtonPress(m_leftController, nullptr, QF::VR::IController::Trigger));
  EXPECT_FALSE(Logic(m_left).IsAiming());
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().text,
            "Picture already taken with other camera hand");
  EXPECT_EQ(m_core->GetHUD()->GetLastMessage().milliseconds, 2000);
  // At most ten steps of 0.01 s, twice the 0.05 s of flash checked below, so a flag that never
  // clears fails the case instead of looping for ever.
  for (int i = 0; i < 10 && CameraToolLogic::GetPhotoInProgress(); ++i)
    Logic(m_right).Update(0.01f);
  EXPECT_FALSE(CameraToolLogic::GetPhotoInProgress());
  EXPECT_TRUE(Logic(m_right).IsIdle());
  // The tolerance allows for 0.01f steps whose float sum lands just under 0.05.
  EXPECT_GE(Logic(m_right).GetFlashTime(), 0.05f - 1e-6f);
  // Without a project: the pictures folder's "YYYY-MM-DD_HH-MM-SS.png".
  EXPECT_TRUE(std::regex_match(Logic(m_right).GetLastSaved(),
                               std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.png)")))
      << Logic(m_right).GetLastSaved();
  EXPECT_FLOAT_EQ(m_core->GetMenuStateMachine()->GetNotificationTimer(), 1.5f);
}

// A frame as the capture renders it: GL's row order, the bottom row first, here red, the
// others grey ramps by row.
Raster CameraTestFrame(glm::ivec2 size) {
  Raster frame = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(size, 1));
  for (int y = 0; y < size.y; ++y) {
    uint8_t* row = frame.GetScanLinePtr(y, 0);
    // The greys run from 20 to 219, so they fit a byte and cannot be taken for the 255 and 0 of
    // the red row. Row 1439 gets 1439 % 200 + 20 = 59.
    const uint8_t grey = uint8_t(y % 200 + 20);
    for (int x = 0; x < size.x; ++x) {
      row[3 * x] = y == 0 ? 255 : grey;
      row[3 * x + 1] = y == 0 ? 0 : grey;
      row[3 * x + 2] = y == 0 ? 0 : grey;
    }
  }
  return frame;
}

TEST_F(CameraToolTest, APhotoWithoutAProjectIsADatedRgbPngInThePictures) {
  const std::string relative = SavePhotoOf(CameraTestFrame({2560, 1440}));
  EXPECT_TRUE(std::regex_match(relative, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.png)")))
      << relative;
  const std::filesystem::path file = PicturesFolder() / relative;
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
  std::string out;
  EXPECT_EQ(OvTest::RunCommand("pngcheck " + OvTest::ShellQuote(file.string()), &out), 0) << out;
  EXPECT_NE(out.find("2560x1440, 24-bit RGB"), std::string::npos) << out;
  // The two pixels prove the vertical flip: the top row must hold grey 59, from frame row 1439,
  // and the bottom row the red of frame row 0. Without the flip the red would be on top. A failed
  // assert makes Python exit with a nonzero status, and its message ends up in the output shown.
  const std::string script = R"(
import sys
from PIL import Image
with Image.open(sys.argv[1]) as image:
    assert image.format == 'PNG', image.format
    assert image.size == (2560, 1440), image.size
    assert image.mode == 'RGB', image.mode
    # The picture's top row is the frame's last row, its bottom row the frame's first.
    assert image.getpixel((7, 0)) == (1439 % 200 + 20,) * 3, image.getpixel((7, 0))
    assert image.getpixel((2559, 1439)) == (255, 0, 0), image.getpixel((2559, 1439))
print('ok')
)";
  EXPECT_EQ(OvTest::RunPythonIn(file.string(), script, &out), 0) << out;
}

TEST_F(CameraToolTest, APhotoOfAProjectIsItsCardImageInsideThePictures) {
  struct Case {
    const char* project;
    const char* folder;
  };
  // In "../x" both dots and the slash each become an underscore, which gives "___x".
  for (const Case& c : {Case{"Lab", "Lab"}, Case{"../x", "___x"}}) {
    auto* project = new VoxelProject(m_core.get(), false);
    project->SetProjectName(c.project);
    m_core->SetProject(project);
    const std::string relative = SavePhotoOf(CameraTestFrame({2560, 1440}));
    EXPECT_TRUE(std::regex_match(
        relative,
        std::regex(std::string(c.folder) + R"(/\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.png)")))
        << relative;
    // Both sides are made canonical, so links and ".." are resolved before comparing. The file's
    // grandparent must then be the pictures folder itself: exactly one folder deep, and not
    // outside it.
    const std::filesystem::path file =
        std::filesystem::weakly_canonical(PicturesFolder() / relative);
    EXPECT_EQ(file.parent_path().parent_path(), std::filesystem::weakly_canonical(PicturesFolder()))
        << file;
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  }
}

TEST_F(CameraToolTest, TheQuestionOffersTheTVAndComesBack) {
  TakePhoto();
  Logic(m_right).Update(0.01f);
  ConfirmationPrompt* prompt = m_core->GetConfirmationPrompt();
  ASSERT_TRUE(prompt->IsShown());
  EXPECT_EQ(prompt->GetTitle(), "Save the photo?");
  EXPECT_EQ(prompt->GetLabels(), (std::array<std::string, 3>{"Cancel", "Show on TV", "Save"}));
  // While it is up the triggers are not the camera's.
  EXPECT_FALSE(
      Logic(m_left).OnButtonPress(m_leftController, nullptr, QF::VR::IController::Trigger));
  EXPECT_FALSE(
      Logic(m_right).OnButtonUnpress(m_rightController, nullptr, QF::VR::IController::Trigger));
  // "Show on TV" as the panel answers it: the panel goes, the callback runs.
  m_core->GetVirtualDisplay()->SetViewVisible(7, false);
  prompt->Answer(1);
  EXPECT_EQ(m_core->GetWorldState()->GetSupplementalImageName(), "TVImage.png");
  // Showing the photo on the TV does not settle it, so the camera stays taken until Cancel or
  // Save.
  EXPECT_TRUE(CameraToolLogic::GetPhotoInProgress());
  // The photo still waits: the next update offers the prompt again.
  Logic(m_right).Update(0.01f);
  EXPECT_TRUE(prompt->IsShown());
  m_core->GetVirtualDisplay()->SetViewVisible(7, false);
  prompt->Answer(0);
  EXPECT_FALSE(CameraToolLogic::GetPhotoInProgress());
  EXPECT_TRUE(Logic(m_right).IsIdle());
}

TEST_F(CameraToolTest, UploadsNameTheUserFolderAndEndAtTheirBound) {
  const std::string relative = "Lab/2024-05-01_13-45-09.png";
  const boost::filesystem::path local =
      QF::FileSystem::GetAbsolutePath(relative, QF::Location::UserPictures);
  std::filesystem::create_directories(std::filesystem::path(local.string()).parent_path());
  // The file is in place, with content, before the first call, so these uploads do not depend on a
  // background write.
  OvTest::WriteFile(std::filesystem::path(local.string()), "not empty");
  S3Handler s3(nullptr);
  CameraToolLogic::UploadRequest request{relative, local.string(), "adm", "u_x.com", true, true};
  EXPECT_TRUE(CameraToolLogic::UploadPhoto(request, &s3));
  // With no admin id the leading component goes together with its slash, so the name starts at the
  // user's folder.
  request.adminId.clear();
  EXPECT_TRUE(CameraToolLogic::UploadPhoto(request, &s3));
  ASSERT_EQ(s3.GetTasks().size(), 2u);
  // The slash in "Lab/2024-..." turns into an underscore, which keeps the object directly in the
  // user's folder.
  EXPECT_EQ(s3.GetTasks()[0].destinationPath, "adm/u_x.com/Lab_2024-05-01_13-45-09.png");
  EXPECT_EQ(s3.GetTasks()[1].destinationPath, "u_x.com/Lab_2024-05-01_13-45-09.png");
  EXPECT_EQ(s3.GetTasks()[0].sourcePath, local);
  // Not logged in, or not bound: nothing.
  for (auto [loggedIn, bound] : {std::pair{false, true}, std::pair{true, false}}) {
    // Each round switches off one condition and leaves the other on, so each is shown to be enough
    // to refuse the upload.
    request.loggedIn = loggedIn;
    request.autoBind = bound;
    EXPECT_FALSE(CameraToolLogic::UploadPhoto(request, &s3));
  }
  EXPECT_EQ(s3.GetTasks().size(), 2u);
  // A file that never comes ends the wait at its bound, with a warning.
  OvTest::LogCapture log;
  request = {"Lab/missing.png", "", "", "f", true, true};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CameraToolLogic::UploadPhoto(request, &s3, std::chrono::milliseconds(300)));
  // Far above the 300 ms bound, to leave room for a slow machine while still catching a wait that
  // ignores the bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(log.Contains("Photo upload skipped: Lab/missing.png was not written")) << log.Text();
  EXPECT_EQ(s3.GetTasks().size(), 2u);
}

TEST(CameraPictureNames, ProjectNamesStayOnePathComponent) {
  struct Case {
    const char* name;
    const char* safe;
  };
  // Separators of both kinds, dots in ".." and control characters become underscores one for one.
  // An empty name gives "_", so the folder part of a path is never empty.
  const Case cases[] = {{"Lab", "Lab"}, {"../x", "___x"}, {"a/b\\c", "a_b_c"},
                        {"..", "__"},   {"", "_"},        {"tab\tname", "tab_name"}};
  for (const Case& c : cases) EXPECT_EQ(CardManager::SafePathComponent(c.name), c.safe) << c.name;
}

TEST_F(CameraToolTest, EachHandsMenuRefreshesAfterTheOthersChange) {
  // The menus are listed as they are loaded, so TearDown frees them even if an ASSERT ends the
  // case early.
  m_loaded.push_back(Menu(m_right).LoadMenu());
  m_loaded.push_back(Menu(m_left).LoadMenu());
  CaptureManager* capture = m_core->GetCaptureManager();
  // Starts from clean flags, so what is read later comes from the events alone. The pair is right
  // hand first, left hand second: a change made on one hand marks only the other.
  capture->SetAreMenusDirty({false, false});
  Menu(m_right).EventReceiver_OnEvent({"skip_save_confirmation", "", 1, 0.0f});
  EXPECT_TRUE(ConfigManager::GetBoolVariable("cameraToolSkipConfirmation"));
  EXPECT_EQ(capture->GetAreMenusDirty(), std::make_pair(false, true));
  // The left menu's Update reads the setting again and clears its own flag.
  Menu(m_left).Update(0.01f);
  auto* box =
      dynamic_cast<CheckBox*>(Menu(m_left).menu->FindElement("skip_save_confirmation_checkbox"));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->IsChecked());
  EXPECT_EQ(capture->GetAreMenusDirty(), std::make_pair(false, false));
  Menu(m_left).EventReceiver_OnEvent({"high_res_camera_capture", "", 1, 0.0f});
  EXPECT_TRUE(ConfigManager::GetBoolVariable("highResCameraCapture"));
  EXPECT_EQ(capture->GetAreMenusDirty(), std::make_pair(true, false));
}

}  // namespace
