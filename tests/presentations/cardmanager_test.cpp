// The card manager's storage without a Core: the card database's keys and listing, saving a
// card with its picture and thumbnail (read back with python3-plyvel and pngcheck), card
// files, damaged values, and a manager whose database did not open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <leveldb/db.h>

#include "foundation/voxels/raster.h"
#include "platform/csharpcallback.h"
#include "presentations/cardmanager.h"
#include "qfframework/stringconversions.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// Stands in for the host: each void callback adds one, so a test can tell "not called" from
// "called twice".
class CountingCallback : public CSharpCallback {
 public:
  void PerformVoidCallback() override { ++calls; }
  int calls = 0;
};

// Tests build the CardManager themselves instead of finding one here, because several must prepare
// the cards folder first, or close the manager and look at what it left on disk.
class CardStoreTest : public OvTest::TempHomeTest {
 protected:
  fs::path CardsFolder() const { return Home() / ".local" / "share" / "Orvanta" / "cards"; }
  // Without a user-dirs entry the pictures folder is the home folder itself.
  fs::path PicturesFolder() const { return Home() / "Orvanta"; }

  // Only the title is set, so every other field keeps its default and a listed card can be
  // recognised by its title alone.
  static CardRecord Named(const std::string& title) {
    CardRecord card;
    card.m_title = title;
    return card;
  }
  // Puts raw bytes under a key with LevelDB itself (the manager must be closed).
  void PutRaw(const std::string& key, const std::string& value) {
    leveldb::DB* raw = nullptr;
    // The default options do not create a missing database, so a CardManager must have been opened
    // and closed in this home before the call.
    leveldb::Options options;
    ASSERT_TRUE(leveldb::DB::Open(options, CardsFolder().string(), &raw).ok());
    // Deleting the DB object is what releases LevelDB's lock on the folder. The unique_ptr does
    // that even when the ASSERT below returns early, and a CardManager opened afterwards depends
    // on it.
    std::unique_ptr<leveldb::DB> db(raw);
    ASSERT_TRUE(db->Put(leveldb::WriteOptions(), key, value).ok());
  }
};

// PNG width and height from its header (IHDR follows the 8-byte signature).
glm::ivec2 PngSize(const std::string& png) {
  // 24 bytes cover the signature (8), the chunk's length and type (4 + 4), width (4) and height
  // (4). Shorter data gives (-1, -1), which equals no real picture size.
  if (png.size() < 24) return glm::ivec2(-1);
  // Joins four bytes, highest first: 1000 is stored as 00 00 03 E8, and 3 * 256 + 232 = 1000. The
  // uint8_t casts keep bytes from 0x80 up from being sign-extended and spoiling the OR.
  auto be = [&](size_t at) {
    return int(uint8_t(png[at]) << 24 | uint8_t(png[at + 1]) << 16 | uint8_t(png[at + 2]) << 8 |
               uint8_t(png[at + 3]));
  };
  return glm::ivec2(be(16), be(20));
}

}  // namespace

TEST_F(CardStoreTest, TheCardStoreIsTheOwnersAloneWhateverTheUmask) {
  // With a zero umask no permission bits are taken away, so the modes found below are the ones the
  // store asks for itself. The umask belongs to the whole process and is put back once the manager
  // has closed.
  const mode_t saved = umask(0);
  {
    // The inner scope ends the manager before the umask is restored, so files written while
    // closing are covered too.
    CardManager cards;
    ASSERT_TRUE(cards.HasDatabase());
  }
  umask(saved);
  struct stat info {};
  ASSERT_EQ(stat(CardsFolder().c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const auto& entry : fs::directory_iterator(CardsFolder())) {
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << entry.path();
  }
}

TEST_F(CardStoreTest, AProjectListsItsOwnCardsOnly) {
  CardManager cards;
  ASSERT_TRUE(cards.HasDatabase());
  // The names surround "Brain::" in byte order: '-' and '2' sort before ':', while 'Z' sorts after
  // it. A listing that compared only "Brain", or that started or stopped one key off, would pick
  // up a neighbour.
  for (const char* key : {"Brain-old::x", "Brain2::c", "Brain::a", "Brain::b", "BrainZ::c",
                          "Brain::sub::id", "Bz::d"}) {
    const std::string text = key;
    // Splits at the first "::", so "Brain::sub::id" is saved as project "Brain" with identifier
    // "sub::id". The listing is expected to name that card "id", the part after the last
    // separator.
    const size_t split = text.find("::");
    ASSERT_TRUE(cards.SaveCardToDB(text.substr(0, split), text.substr(split + 2), Named(key)));
  }
  const ProjectCards brain = cards.GetProjectCards("Brain");
  std::vector<std::string> ids;
  // Joining identifier and title shows up a card listed under another card's identifier, which two
  // separate lists could hide.
  for (const auto& [id, card] : brain) ids.push_back(id + "=" + card.m_title);
  EXPECT_EQ(ids, (std::vector<std::string>{"a=Brain::a", "b=Brain::b", "id=Brain::sub::id"}));
  EXPECT_EQ(cards.GetProjectCards("Brain2").size(), 1u);
  EXPECT_TRUE(cards.GetProjectCards("Br").empty()) << "Brain-old... are other projects";
  EXPECT_TRUE(cards.GetProjectCards("Brain:").empty()) << "a name with ':' finds nothing";
  EXPECT_TRUE(cards.GetProjectCards("Nothing").empty());

  EXPECT_EQ(cards.GetCard("Brain", "b").m_title, "Brain::b");
  // A frame of -1 is the default card's, and is how a caller sees that no card was found.
  EXPECT_EQ(cards.GetCard("Brain", "zz").m_currentFrame, -1);
  EXPECT_TRUE(cards.DeleteCard("Brain", "b"));
  EXPECT_TRUE(cards.DeleteCard("Brain", "b")) << "an absent card deletes fine";
  EXPECT_EQ(cards.GetCard("Brain", "b").m_title, "");
  // Three cards were listed before; removing "b" leaves "a" and "id", and the second delete took
  // nothing else.
  EXPECT_EQ(cards.GetProjectCards("Brain").size(), 2u);
}

TEST_F(CardStoreTest, OnlyOtherProjectsGiveNoCards) {
  CardManager cards;
  // "Brain2::c" sorts before "Brain::" and "Bz::d" after it, so the first key at or after
  // "Brain::" belongs to another project and must not be listed.
  ASSERT_TRUE(cards.SaveCardToDB("Brain2", "c", Named("c")));
  ASSERT_TRUE(cards.SaveCardToDB("Bz", "d", Named("d")));
  EXPECT_TRUE(cards.GetProjectCards("Brain").empty());
}

TEST_F(CardStoreTest, CardIdentifiersAreVersion4Uuids) {
  // 32 lower-case hex digits without dashes (12 + 1 + 3 + 1 + 15). The 13th is the version, 4, and
  // the 17th holds the variant bits, which allow only 8, 9, a or b.
  const std::regex uuid("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  // A set drops repeats, so its size reaches 200 only when all the identifiers differ.
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = CardManager::NewCardId();
    ASSERT_TRUE(std::regex_match(id, uuid)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST_F(CardStoreTest, ASavedCardHasItsPictureThumbnailAndARandomKey) {
  // Held by pointer so that the test can close the database before the dump at the end.
  auto cards = std::make_unique<CardManager>();
  CountingCallback saved;
  cards->SetCardSavedCallback(&saved);
  Raster image = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(1000, 750, 1));
  for (int y = 0; y < 750; ++y) {
    uint8_t* row = image.GetScanLinePtr(y, 0);
    // The cast keeps the low eight bits, so the pattern repeats without overflowing: i = 100, y =
    // 3 gives 703, stored as 191. Neighbouring bytes and rows differ, so the encoder gets a real
    // picture and not a flat colour.
    for (int i = 0; i < 1000 * 3; ++i) row[i] = uint8_t(i * 7 + y);
  }
  CardRecord card;
  card.m_projectName = "Brain";
  card.m_title = "view";
  // The path is relative to the pictures folder: the project's name, then a file named by the time
  // to the second.
  const std::string relative = cards->SaveCard(card, image);
  EXPECT_TRUE(
      std::regex_match(relative, std::regex(R"(Brain/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.png)")))
      << relative;

  // The task stores the card; its completion calls back on the frame thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Waits for both the callback and the picture file, since one does not prove the other. The
  // deadline turns a save that never completes into a failed ASSERT instead of a hang.
  while ((saved.calls == 0 || !fs::exists(PicturesFolder() / relative)) &&
         std::chrono::steady_clock::now() < deadline) {
    // Completions run inside Update on the calling thread; without this call the count would stay
    // 0.
    TaskManager::GetInstance()->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(saved.calls, 1);
  const ProjectCards listed = cards->GetProjectCards("Brain");
  ASSERT_EQ(listed.size(), 1u);
  // Refers into `listed`, which must outlive it.
  const CardRecord& stored = listed.begin()->second;
  EXPECT_EQ(stored.m_title, "view");
  const std::string full = Base64Decode(stored.m_imageDataFull);
  const std::string thumbnail = Base64Decode(stored.m_imageDataThumbnail);
  EXPECT_EQ(PngSize(full), glm::ivec2(1000, 750));
  // An eighth of each side with the fraction dropped: 1000 / 8 = 125 and 750 / 8 = 93.75, giving
  // 93.
  EXPECT_EQ(PngSize(thumbnail), glm::ivec2(125, 93));
  OvTest::TempDir check;
  OvTest::WriteFile(check / "full.png", full);
  OvTest::WriteFile(check / "thumbnail.png", thumbnail);
  for (const fs::path& png :
       {check / "full.png", check / "thumbnail.png", PicturesFolder() / relative}) {
    std::string output;
    // pngcheck exits with 0 only for a well-formed file. Its error stream is joined to the output
    // so that a failure shows the reason.
    EXPECT_EQ(OvTest::RunCommand("pngcheck " + png.string() + " 2>&1", &output), 0) << output;
  }

  // What reached the disk, read with another LevelDB reader.
  cards.reset();
  // LevelDB lets one opener at a time into a folder, so the manager had to be destroyed before
  // this second reader could open it.
  const std::map<std::string, std::string> records = OvTest::DumpLevelDB(CardsFolder());
  ASSERT_EQ(records.size(), 1u);
  const std::string key = records.begin()->first;
  EXPECT_TRUE(
      std::regex_match(key, std::regex("Brain::[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}")))
      << key;
}

TEST_F(CardStoreTest, DamagedCardsAreWarnedAboutAndPassedOver) {
  {
    CardManager cards;
    ASSERT_TRUE(cards.SaveCardToDB("Brain", "good", Named("good")));
  }
  // Five bytes are fewer than the twelve of the position a card begins with, so reading fails at
  // the first field.
  PutRaw("Brain::bad", "short");
  CardManager cards;
  // Capturing starts once the manager is open, so the text holds what the reads log and not what
  // opening logs.
  OvTest::LogCapture log;
  EXPECT_EQ(cards.GetCard("Brain", "bad").m_title, "");
  EXPECT_TRUE(log.Contains("W: Card Brain::bad is damaged: IO Error. Failed on")) << log.Text();
  // One damaged value must not end the listing: "bad" sorts before "good", so the good card is
  // reached only by going on past it.
  const ProjectCards listed = cards.GetProjectCards("Brain");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed.begin()->first, "good");
}

TEST_F(CardStoreTest, CardFilesHoldOneCard) {
  OvTest::TempDir folder;
  CardRecord card = Named("on file");
  card.m_currentFrame = 3;
  // The pose is needed here: the second project's fields are written only for a card with one, and
  // without it m_projectName_2 would read back empty.
  card.m_hasPose = true;
  card.m_has_2 = true;
  card.m_projectName_2 = "second";
  const std::string path = (folder / "a.ovc").string();
  ASSERT_TRUE(CardManager::SaveCardToFile(card, path));
  const CardRecord read = CardManager::GetSupplementalCard(path);
  EXPECT_EQ(read.m_title, "on file");
  EXPECT_EQ(read.m_currentFrame, 3);
  EXPECT_EQ(read.m_projectName_2, "second");

  EXPECT_EQ(CardManager::GetSupplementalCard((folder / "missing.ovc").string()).m_currentFrame, -1);
  // Saving does not create missing parent folders; it reports false.
  EXPECT_FALSE(CardManager::SaveCardToFile(card, (folder / "no" / "such" / "folder.ovc").string()));

  // A file cut short reads as a default card, with the warning.
  const std::string bytes = OvTest::ReadFile(path);
  // Fifty bytes end inside the scene rotation, which takes bytes 40 to 55, so the title is never
  // reached.
  OvTest::WriteFile(folder / "cut.ovc", bytes.substr(0, 50));
  OvTest::LogCapture log;
  EXPECT_EQ(CardManager::GetSupplementalCard((folder / "cut.ovc").string()).m_title, "");
  EXPECT_TRUE(log.Contains("W: Card " + (folder / "cut.ovc").string() + " is damaged: "))
      << log.Text();
}

TEST_F(CardStoreTest, WithoutADatabaseEveryOperationGivesNothing) {
  // A file where the database's folder belongs: LevelDB cannot open it.
  OvTest::WriteFile(CardsFolder(), "not a folder");
  // Must exist before the manager, whose constructor is where the failed open is logged.
  OvTest::LogCapture log;
  CardManager cards;
  EXPECT_FALSE(cards.HasDatabase());
  EXPECT_TRUE(log.Contains("The card database")) << log.Text();
  EXPECT_FALSE(cards.SaveCardToDB("Brain", "a", Named("a")));
  EXPECT_FALSE(cards.DeleteCard("Brain", "a"));
  EXPECT_EQ(cards.GetCard("Brain", "a").m_currentFrame, -1);
  EXPECT_TRUE(cards.GetProjectCards("Brain").empty());
  EXPECT_EQ(cards.CreateCard().m_title, "") << "no Core: a default card";
}

TEST_F(CardStoreTest, TheTreeViewCallbacksRunOnlyWhenSet) {
  CardManager cards;
  // These two calls have no callback to run; getting past them without a crash is the check, and
  // they must not be counted later.
  cards.RefreshProjectTreeView();
  cards.RefreshPresentationTreeView();
  // Two counters with different expected counts, 1 and 2, reveal callbacks that were stored the
  // wrong way round.
  CountingCallback projects, presentations;
  cards.SetRefreshProjectTreeViewCallback(&projects);
  cards.SetRefreshPresentationTreeViewCallback(&presentations);
  cards.RefreshProjectTreeView();
  cards.RefreshPresentationTreeView();
  cards.RefreshPresentationTreeView();
  EXPECT_EQ(projects.calls, 1);
  EXPECT_EQ(presentations.calls, 2);
  // A null callback unsets the earlier one, so the count stays at 1 after another refresh.
  cards.SetRefreshProjectTreeViewCallback(nullptr);
  cards.RefreshProjectTreeView();
  EXPECT_EQ(projects.calls, 1);
}

TEST_F(CardStoreTest, TheWaitingSharedCardIsSetWithADefaultCard) {
  CardManager cards;
  // Only the flag is given, so the card paired with it has to be a default one.
  cards.SetIsRestoringSharedCard(true);
  const auto waiting = cards.GetIsRestoringSharedCard();
  EXPECT_TRUE(waiting.first);
  EXPECT_EQ(waiting.second.m_currentFrame, -1);
  EXPECT_EQ(waiting.second.m_projectName, "");
}
