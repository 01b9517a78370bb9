// The main menu in a started engine: opening one project or two from the list, a damaged
// file that leaves no project and no stuck menu, and a library thumbnail made with Pillow
// that reads back from its texture pixel for pixel.
#include "menustates/mainmenustate/mainmenustate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/volumelibrary.h"
#include "executiondriver.h"
#include "menustates/menustatemachine.h"
#include "ovapplication.h"
#include "platform/gl/glloader.h"
#include "presentations/cardmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "sphinxvoicecontroller/voicecommandmanager.h"
#include "support/enginerun.h"
#include "support/gridproject.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

namespace fs = std::filesystem;
using Types = std::vector<uint8_t>;

// Drives the project list in a complete engine: AddSample writes a project and enters it in the
// library, ShowList opens the list and runs a frame to build it, and Send clicks an item. The
// tests then read the state stack, the core's projects and the textures.
class MainMenuEngineTest : public OvTest::EngineTest {
 protected:
  void SetUp() override {
    OvTest::EngineTest::SetUp();
    ASSERT_EQ(m_driver.Initialize(false), 0);
    m_app = m_driver.GetApp();
    m_core = m_app->GetCore();
    m_menus = m_core->GetMenuStateMachine();
    m_library = m_core->GetVolumeLibrary();
    m_folder = m_cwd->Path() / "projects";
    // These settings are static and decide what the list shows, so they are fixed here whatever an
    // earlier test left in them.
    ConfigManager::m_variables.SetBoolVariable("showPresentationsInMainMenu", false);
    ConfigManager::m_variables.SetBoolVariable("useProjectGridView", false);
  }
  // Runs a whole engine frame, not just the menus. It captures stdout, and gtest allows one
  // capture at a time, so it must not be called inside another.
  void Frame() {
    testing::internal::CaptureStdout();
    m_driver.Update();
    testing::internal::GetCapturedStdout();
  }
  // A small project in the library under `name`; returns its file.
  fs::path AddSample(const std::string& name, const std::string& thumbnail = "") {
    OvTest::GridProjectSpec spec;
    spec.blockSize = glm::ivec3(32);
    OvTest::WriteGridProject(m_folder, name, spec);
    // The entry points to name/name.ovg below the projects folder, the place where
    // WriteGridProject puts the file. The thumbnail is the image as base64 text.
    VolumeLibrary::LibraryEntry entry;
    entry.name = name;
    entry.path = (m_folder / name / (name + ".ovg")).string();
    entry.thumbnail = thumbnail;
    m_library->PutEntry(entry, "", false);
    return entry.path;
  }
  // The project list over the empty base, built.
  MainMenuState* ShowList() {
    testing::internal::CaptureStdout();
    m_app->OpenProjectList();
    testing::internal::GetCapturedStdout();
    // The cast gives null if another state is on top. The frame that follows builds the items,
    // which do not exist right after the push.
    auto* menu = dynamic_cast<MainMenuState*>(m_menus->GetCurrentState());
    Frame();
    return menu;
  }
  void Send(const std::string& action, const std::string& argument = "") {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    testing::internal::CaptureStdout();
    m_core->GetEventManager()->Emit(event, 1);
    testing::internal::GetCapturedStdout();
  }

  ExecutionDriver m_driver;
  ovApplication* m_app = nullptr;
  Core* m_core = nullptr;
  MenuStateMachine* m_menus = nullptr;
  VolumeLibrary* m_library = nullptr;
  fs::path m_folder;
};

}  // namespace

TEST_F(MainMenuEngineTest, AClickOpensTheProject) {
  AddSample("stack");
  ASSERT_NE(ShowList(), nullptr);
  // Made visible so that the check below can see the opening hide it.
  m_core->GetVirtualDisplay()->SetViewVisible(0, true);
  Send("dense_voxel_action", "stack");
  // Listed from the bottom: the base is 0 and the project list 1, which stays on the stack beneath
  // the states that opening a project pushes.
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 1, 7, 3}));
  ASSERT_NE(m_core->GetCurrentProject(), nullptr);
  EXPECT_EQ(m_core->GetCurrentProject()->GetProjectName(), "stack");
  EXPECT_EQ(m_core->GetCurrentProject()->GetCurrentFrameId(), 0);
  EXPECT_FALSE(m_core->GetVirtualDisplay()->IsViewVisible(0));
  EXPECT_TRUE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
  EXPECT_EQ(m_core->GetAttachedProject(), nullptr);
  // A further frame must leave the stack alone, so no late step pushes or pops anything.
  Frame();
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 1, 7, 3}));
}

TEST_F(MainMenuEngineTest, TwoProjectsOpenSideBySide) {
  AddSample("left");
  AddSample("right");
  ShowList();
  Send("select_multiple");
  Frame();
  // In two-project mode a click only fills a slot, and nothing opens before confirm_selection. The
  // order counts: the first click becomes the core's project and the second the attached one.
  Send("dense_voxel_action", "left");
  Send("dense_voxel_action", "right");
  Send("confirm_selection");
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 1, 7, 3}));
  ASSERT_NE(m_core->GetProject(), nullptr);
  VoxelProject* attached = m_core->GetAttachedProject();
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(m_core->GetProject()->GetProjectName(), "left");
  EXPECT_EQ(attached->GetProjectName(), "right");
  EXPECT_TRUE(attached->GetIsBound());
  EXPECT_NE(m_core->GetCurrentProject(), attached);
  Frame();
}

TEST_F(MainMenuEngineTest, ADamagedFileLeavesNoProjectAndNoStuckMenu) {
  const fs::path path = AddSample("cut");
  // The file is cut only after its entry was added. It still exists, so it is listed and can be
  // clicked, and the failure comes while it is being opened.
  fs::resize_file(path, fs::file_size(path) / 2);
  ShowList();
  OvTest::LogCapture log;
  Send("dense_voxel_action", "cut");
  EXPECT_TRUE(log.Contains("E: Could not open project " + path.string())) << log.Text();
  EXPECT_EQ(m_core->GetProject(), nullptr);
  // The failed opening unwinds to the bare base, the project list included. The voice states
  // shrink with it, and the mark for restoring a shared card is taken back.
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0}));
  EXPECT_EQ(m_core->GetVoiceCommandManager()->GetStates(), std::vector<int>({0}));
  EXPECT_FALSE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
  // Popped states are deleted in a later update, so these frames also show that their deletion
  // goes through.
  Frame();
  Frame();
  // The engine goes on: the list opens another project.
  AddSample("whole");
  ShowList();
  Send("dense_voxel_action", "whole");
  EXPECT_EQ(m_menus->GetStateTypes(), Types({0, 1, 7, 3}));
}

TEST_F(MainMenuEngineTest, ALibraryThumbnailReadsBackAsPillowsPixels) {
  OvTest::TempDir work;
  // The fixed seed makes the same picture in each run. The script saves it as PNG and then stores
  // the bytes Pillow decodes from that PNG, which serve as the reference. Alpha is random as well,
  // so a picture with its colours multiplied by alpha would not match.
  const std::string script =
      "import sys, random\n"
      "from PIL import Image\n"
      "random.seed(7)\n"
      "im = Image.new('RGBA', (135, 135))\n"
      "im.putdata([(random.randrange(256), random.randrange(256), random.randrange(256),\n"
      "             random.randrange(256)) for _ in range(135 * 135)])\n"
      "im.save(sys.argv[1] + '/thumb.png')\n"
      "open(sys.argv[1] + '/thumb.rgba', 'wb').write(Image.open(sys.argv[1] + '/thumb.png')"
      ".convert('RGBA').tobytes())\n";
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(work.Str(), script, &output), 0) << output;
  // The option -w0 keeps the base64 on one line, without the line breaks the tool would otherwise
  // insert.
  const std::string command = "base64 -w0 '" + (work / "thumb.png").string() + "' > '" +
                              (work / "thumb.b64").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string base64 = OvTest::ReadFile(work / "thumb.b64");
  const std::string expected = OvTest::ReadFile(work / "thumb.rgba");
  // 135 x 135 pixels of 4 bytes make 72900. A short reference would make the comparison at the end
  // worthless.
  ASSERT_EQ(expected.size(), 135u * 135u * 4u);

  AddSample("pictured", base64);
  MainMenuState* menu = ShowList();
  ASSERT_NE(menu, nullptr);
  // The picture is decoded by a background task. Waiting only finishes that part, and the texture
  // is in place after the next frame.
  ASSERT_TRUE(TaskManager::GetInstance()->WaitUntilIdleFor(std::chrono::seconds(20)));
  Frame();  // the completion uploads the picture
  auto* list = dynamic_cast<ScrollWindow*>(menu->GetRoot()->FindElement("ScrollList"));
  ASSERT_NE(list, nullptr);
  // The search goes through the item first, because each item has an element named "thumbnail".
  GUIElement* thumbnail = list->FindElement("pictured")->FindElement("thumbnail");
  const auto& textures = thumbnail->GetRenderProxy().GetMaterial()->GetTextures();
  ASSERT_FALSE(textures.empty());
  const std::shared_ptr<QF::Texture>& texture = textures[0];
  ASSERT_EQ(texture->GetWidth(), 135);
  ASSERT_EQ(texture->GetHeight(), 135);

  // The GL queries below act on the texture bound to the active unit, so it has to be bound before
  // them.
  texture->Bind(0);
  GLint format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  // The format is sRGB, yet glGetTexImage hands the stored bytes back without converting them to
  // linear values, so they can be compared with Pillow's directly.
  EXPECT_EQ(format, GL_SRGB8_ALPHA8);
  std::string pixels(expected.size(), '\0');
  // Packs the rows without padding, 540 bytes each, so the image fills the buffer exactly.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  texture->Unbind();
  // Compared inside EXPECT_TRUE, so a failure does not print 72900 bytes twice.
  EXPECT_TRUE(pixels == expected) << "the texture holds Pillow's pixels";
}
