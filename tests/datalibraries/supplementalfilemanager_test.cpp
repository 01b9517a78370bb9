// The supplemental file manager over a full Core: letterboxing to 3:2, stepping through the
// active slides, what each kind of path shows or clears, cards shown by their picture, the
// shared picture followed while connected, a changed active folder, and opening a card file.
#include "datalibraries/supplementalfilemanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "capture/saveimage.h"
#include "core.h"
#include "datalibraries/libraryfiles.h"
#include "datalibraries/supplementallibrary.h"
#include "multiplayer/multiplayerclient.h"
#include "presentations/cardmanager.h"
#include "presentations/podium.h"
#include "presentations/preview.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/stringconversions.h"
#include "roommanager/roommanager.h"
#include "statesync/worldstate.h"
#include "support/rasterbytes.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;


// First channel of a pixel in slice 0. It assumes three bytes per pixel, so x = 2 reads byte 6 of
// the row.
uint8_t At(const Raster& r, int x, int y) {
  return r.GetScanLinePtr(y, 0)[x * 3];
}

// Runs the manager inside a whole Core. Slides() puts files on disk and into the active list, the
// tests then set an index, a path or the shared state, and they read the outcome from the
// manager's image name and the room's display state, which is 1 for a shown picture and 0 for
// none.
class SupplementalFileManagerTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    // The loader is shared by the whole process, so its folder is remembered here and put back in
    // TearDown for the tests that follow.
    m_guiFolder = GUILoader::GetInstance().GetGUIFolder();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    // The Core owns these objects; the pointers are good only until TearDown resets it.
    m_files = m_core->GetSupplementalFileManager();
    m_library = m_core->GetSupplementalLibrary();
    m_room = m_core->GetRoom();
  }
  void TearDown() override {
    m_core.reset();
    GUILoader::GetInstance().SetGUIFolder(m_guiFolder);
  }
  // Real pictures in the supplemental folder, active in this order.
  void Slides(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      const std::string path = DataLibraries::DataPath("supplemental/" + name).string();
      fs::create_directories(fs::path(path).parent_path());
      // A PNG name gets a real picture, since the manager has to load it; other names get plain
      // text.
      if (SupplementalLibrary::GetFileFormat(name) == SupplementalLibrary::PNG)
        ASSERT_TRUE(WritePngFileNow(OvTest::FilledRgb(30, 20, 90), path));
      else
        OvTest::WriteFile(path, "text");
      m_library->AddPath("supplemental/" + name);
    }
    m_library->SetActiveFilesList("");
    // The tests rely on exact slide numbers, which hold only if each name given is active. A
    // failure here leaves the helper, not the test that called it.
    ASSERT_EQ(m_library->GetActiveFilesList().size(), names.size());
  }

  std::unique_ptr<Core> m_core;
  SupplementalFileManager* m_files = nullptr;
  SupplementalLibrary* m_library = nullptr;
  RoomManager* m_room = nullptr;
  std::string m_guiFolder;
};

}  // namespace

TEST(SupplementalLetterbox, PicturesAreCentredOnA3To2Canvas) {
  struct Case {
    glm::ivec2 picture, canvas, offset;
  };
  // The canvas only grows, in one direction. 1000 x 500 is too wide: the height becomes 1000 * 2 /
  // 3 = 666, rounded down, with (666 - 500) / 2 = 83 rows above. 600 x 600 is too narrow: the
  // width becomes 600 * 3 / 2 = 900, with 150 columns on the left. 300 x 200 already fits.
  const Case cases[] = {
      {{1000, 500}, {1000, 666}, {0, 83}},
      {{600, 600}, {900, 600}, {150, 0}},
      {{300, 200}, {300, 200}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.x << " x " << c.picture.y);
    const Raster out =
        SupplementalFileManager::Letterbox(OvTest::FilledRgb(c.picture.x, c.picture.y, 255));
    ASSERT_EQ(glm::ivec2(out.GetSize()), c.canvas);
    // Two opposite corners of the picture must be white, and the pixel just outside must be black.
    // Where the offset is zero there is no pixel outside to look at.
    EXPECT_EQ(At(out, c.offset.x, c.offset.y), 255);
    EXPECT_EQ(At(out, c.offset.x + c.picture.x - 1, c.offset.y + c.picture.y - 1), 255);
    if (c.offset.y > 0) {
      EXPECT_EQ(At(out, c.offset.x, c.offset.y - 1), 0);
    }
    if (c.offset.x > 0) {
      EXPECT_EQ(At(out, c.offset.x - 1, c.offset.y), 0);
    }
  }
  EXPECT_FALSE(SupplementalFileManager::Letterbox(Raster()).Valid());
}

TEST_F(SupplementalFileManagerTest, SlideIndicesWrapAndClear) {
  Slides({"a.png", "b.png", "c.png"});
  m_files->SetSlideIndex(1);
  EXPECT_EQ(m_files->GetSlideIndex(), 1);
  EXPECT_EQ(m_files->GetDisplayImageName(), "b.png");
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  struct Case {
    int index, after;
    std::string shown;
  };
  // Three slides give four positions, since index 3, one past the last slide, shows nothing. Going
  // back from 0 therefore reaches 3 before "c.png", and 4 wraps round to 0.
  const Case cases[] = {{3, 3, ""}, {-1, 3, ""}, {4, 0, "a.png"}, {2, 2, "c.png"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    m_files->SetSlideIndex(c.index);
    EXPECT_EQ(m_files->GetSlideIndex(), c.after);
    EXPECT_EQ(m_files->GetDisplayImageName(), c.shown);
    EXPECT_EQ(m_room->GetDisplayState(), c.shown.empty() ? 0 : 1);
  }
}

TEST_F(SupplementalFileManagerTest, AnEmptyListGoesBackToZeroAndClears) {
  // With no slides the empty position is the only one, so index 3 ends at 0.
  m_files->SetSlideIndex(3);
  EXPECT_EQ(m_files->GetSlideIndex(), 0);
  EXPECT_EQ(m_room->GetDisplayState(), 0);
}

TEST_F(SupplementalFileManagerTest, EachKindOfPathShowsClearsOrDoesNothing) {
  Slides({"a.png", "notes.txt"});
  m_files->SetDisplayImage("supplemental/a.png");
  EXPECT_EQ(m_files->GetDisplayImageName(), "a.png");
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  // Not there, or outside the data root: nothing changes.
  for (const char* path : {"supplemental/missing.png", "../Orvanta/supplemental/a.png"}) {
    m_files->SetDisplayImage(path);
    EXPECT_EQ(m_files->GetDisplayImageName(), "a.png") << path;
    EXPECT_EQ(m_room->GetDisplayState(), 1) << path;
  }
  // A file that exists but is not a picture clears the display, whereas a missing one leaves the
  // old picture up.
  m_files->SetDisplayImage("supplemental/notes.txt");
  EXPECT_EQ(m_files->GetDisplayImageName(), "");
  EXPECT_EQ(m_room->GetDisplayState(), 0);
}

TEST_F(SupplementalFileManagerTest, ACardShowsItsPicture) {
  const std::vector<uint8_t> png = Raster2PNG(OvTest::FilledRgb(64, 32, 40));
  CardRecord card;
  // The card carries its picture as Base64 text of a whole PNG file.
  card.m_imageDataFull = Base64Encode(png.data(), unsigned(png.size()));
  const fs::path file = DataLibraries::DataPath("supplemental/view.ovc").string();
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(CardManager::SaveCardToFile(card, file.string()));
  m_library->AddPath("supplemental/view.ovc");
  m_files->SetDisplayImage("supplemental/view.ovc");
  // The card's own file name is reported, although the picture shown is decoded into
  // _ovcThumbnail.png in the data root, byte for byte the PNG stored above.
  EXPECT_EQ(m_files->GetDisplayImageName(), "view.ovc");
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  EXPECT_EQ(OvTest::ReadFile(DataLibraries::DataPath("_ovcThumbnail.png").string()),
            std::string(png.begin(), png.end()));
}

TEST_F(SupplementalFileManagerTest, WhileConnectedOnlyTheSharedNameShows) {
  Slides({"a.png"});
  ServerInfo server;
  server.address = 0x7F000001;
  m_core->GetMultiplayerClient()->Connect(server, "");
  // The steps below mean something only in the connected state, so the test stops here without it.
  ASSERT_EQ(m_core->GetMultiplayerClient()->GetState(), MultiplayerClient::State::Connected);
  // In a session a local choice is not shown directly; Update() follows the name in the world
  // state, which is still empty.
  m_files->SetDisplayImage("supplemental/a.png");
  EXPECT_EQ(m_files->GetDisplayImageName(), "");
  EXPECT_EQ(m_room->GetDisplayState(), 0);
  m_files->Update();
  EXPECT_EQ(m_room->GetDisplayState(), 0);

  // The session names the picture: the library's file is shown.
  m_core->GetWorldState()->SetSupplementalImage("a.png", QF::FileHandle());
  m_files->Update();
  EXPECT_EQ(m_files->GetDisplayImageName(), "a.png");
  EXPECT_EQ(m_room->GetDisplayState(), 1);
  // A picture the library does not have comes as bytes.
  const std::vector<uint8_t> png = Raster2PNG(OvTest::FilledRgb(10, 10, 7));
  // Wraps the PNG in a memory file, in the way a picture from another member of the session
  // arrives.
  auto* memory = new QF::MemoryFileAppenable();
  QF::FileHandle bytes(memory, {});
  bytes.Write(png.data(), png.size());
  m_core->GetWorldState()->SetSupplementalImage("peer.png", bytes);
  m_files->Update();
  EXPECT_EQ(m_files->GetDisplayImageName(), "peer.png");
  // The received bytes are saved unchanged under a fixed name in the data root, while the display
  // keeps the shared name.
  EXPECT_EQ(OvTest::ReadFile(DataLibraries::DataPath("_supplementalImage.png").string()),
            std::string(png.begin(), png.end()));
  // An empty shared name takes the picture down at the next Update().
  m_core->GetWorldState()->SetSupplementalImage("", QF::FileHandle());
  m_files->Update();
  EXPECT_EQ(m_files->GetDisplayImageName(), "");
  EXPECT_EQ(m_room->GetDisplayState(), 0);
}

TEST_F(SupplementalFileManagerTest, ANewActiveFolderResetsTheIndexAndTheSlidePreview) {
  Slides({"a.png", "b.png"});
  m_files->SetSlideIndex(0);
  Preview* preview = m_core->GetPodium()->GetSlidePreview();
  ASSERT_NE(preview, nullptr);
  // Cleared first, so that a dirty preview afterwards can only come from the folder change.
  preview->SetDirty(false);
  m_library->SetIsActiveDirectoryDirty(true);
  m_files->Update();
  // The reset goes to the empty position after the last slide, which is 2 for two slides, and not
  // to the first slide.
  EXPECT_EQ(m_files->GetSlideIndex(), 2);
  EXPECT_TRUE(preview->IsDirty());
  // Update() takes the flag back, so one folder change causes one reset.
  EXPECT_FALSE(m_library->GetIsActiveDirectoryDirty());
}

TEST_F(SupplementalFileManagerTest, LaunchingACardFileRestoresIt) {
  CardRecord card;
  card.m_projectName = "Brain";
  const fs::path file = DataLibraries::DataPath("supplemental/b.ovc").string();
  fs::create_directories(file.parent_path());
  ASSERT_TRUE(CardManager::SaveCardToFile(card, file.string()));
  m_files->LaunchOVC("supplemental/b.ovc");
  // Outside a session the card's names go into the shared state and the card waits for the
  // restore job.
  std::string opened;
  m_core->GetWorldState()->ReadSection(0, opened);
  EXPECT_EQ(opened, "Brain");
  EXPECT_TRUE(m_core->GetCardManager()->GetIsRestoringSharedCard().first);
}
