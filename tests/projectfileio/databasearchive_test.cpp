// A project's database archive that does not read whole: it is never written over, its whole
// entries are read back (compared with python3-plyvel's reading of the original), and a
// process that only reads writes neither the archive nor its backup.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "projectfileio/databasearchive.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "support/tempdir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace ProjectIO;

// Every key and value of a LevelDB folder, or of the database packed in a zip archive, as
// python3-plyvel reads them ("key=value" lines, sorted by key).
std::string Dump(const stdfs::path& where, bool archive) {
  std::string out;
  const std::string script =
      "import plyvel, sys, tempfile, zipfile\n"
      "path = sys.argv[1]\n"
      "if sys.argv[2] == 'zip':\n"
      "    d = tempfile.mkdtemp()\n"
      "    zipfile.ZipFile(path).extractall(d)\n"
      "    path = d\n"
      "for k, v in plyvel.DB(path):\n"
      "    print(k.hex() + '=' + v.hex())\n";
  const int status =
      OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                             OvTest::ShellQuote(where.string()) + (archive ? " zip" : " folder"),
                         &out);
  return status == 0 ? out : "python3-plyvel failed";
}

// The dump without the "currentExp" record, which every opening writes.
std::string WithoutOpeningRecord(const std::string& dump) {
  const std::string key = "63757272656e74457870=";  // "currentExp"
  std::string kept;
  size_t start = 0;
  for (size_t end; (end = dump.find('\n', start)) != std::string::npos; start = end + 1)
    if (dump.compare(start, key.size(), key) != 0) kept += dump.substr(start, end - start + 1);
  return kept;
}

class DamagedArchive : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    folder = Home() / "p";
    ovm = folder / "p.ovm";
    bak = folder / "p.bak";
    live = stdfs::path(GetLiveDatabaseFolder(folder.string(), "p").string());
    Project p = CreateProject(Home().string(), "p");
    p.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 0);
    p.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(4)), 0, 0, MemoryReservation(), false);
    p.FinilizeConversion();
    p.SetVoxelUnit("nm");
    DBAccessor db = p.GetDBAccessor();
    for (int i = 0; i < 200; ++i)
      db.Put("default::point" + std::to_string(i), std::string(40, char('a' + i % 26)));
  }
  void TearDown() override { SetReadingOnly(false); }

  stdfs::path folder, ovm, bak, live;
};

// The local header of the entry named `name`: its offset in the archive.
size_t LocalHeaderOf(const std::string& archive, const std::string& name) {
  for (size_t at = archive.find("PK\x03\x04"); at != std::string::npos;
       at = archive.find("PK\x03\x04", at + 1)) {
    uint16_t length = 0;
    std::memcpy(&length, archive.data() + at + 26, 2);
    if (archive.compare(at + 30, length, name) == 0) return at;
  }
  return std::string::npos;
}

TEST_F(DamagedArchive, IsKeptAsItIsAndItsWholeEntriesAreReadBack) {
  const std::string original = OvTest::ReadFile(ovm);
  ASSERT_GT(original.size(), 1000u);
  const std::string records = Dump(ovm, true);
  ASSERT_NE(records.find("="), std::string::npos) << records;
  std::mt19937 random(115);
  std::string noise(5000, '\0');
  for (char& c : noise) c = char(random());
  std::string oversized = original;
  const size_t logHeader = LocalHeaderOf(original, "LOG");
  ASSERT_NE(logHeader, std::string::npos);
  oversized[logHeader + 26] = '\xff';
  oversized[logHeader + 27] = '\xff';

  enum Expect { kAllBack, kWholeOnesBack, kRefused };
  struct Case {
    const char* name;
    std::string bytes;
    Expect expect;
    const char* damage;
  } cases[] = {
      {"cut by its last 10 bytes", original.substr(0, original.size() - 10), kAllBack,
       "no end of central directory"},
      {"an oversized entry name", oversized, kAllBack, "an entry name of 65535 bytes"},
      {"cut at half", original.substr(0, original.size() / 2), kWholeOnesBack,
       "no end of central directory"},
      {"an empty file", "", kRefused, "an empty file"},
      {"5,000 random bytes", noise, kRefused, "not an archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(live);
    stdfs::remove(bak);
    OvTest::WriteFile(ovm, c.bytes);
    std::string problem, notice;
    bool opened = false;
    {
      Project p = OpenProject(folder.string());
      ASSERT_EQ(p.GetStatus(), PS_VALID);
      problem = p.GetImplementation()->GetDatabaseProblem();
      notice = p.GetImplementation()->GetDatabaseNotice();
      opened = p.GetDBAccessor().IsOpen();
      if (opened && c.expect == kAllBack) {
        EXPECT_EQ(p.GetVoxelUnit(), "nm");
      }
    }
    EXPECT_EQ(OvTest::ReadFile(ovm), c.bytes) << "the damaged archive was written over";
    EXPECT_FALSE(stdfs::exists(bak)) << "a backup was made of a damaged archive";
    if (c.expect == kRefused) {
      EXPECT_FALSE(opened);
      EXPECT_NE(problem.find(ovm.string()), std::string::npos) << problem;
      EXPECT_NE(problem.find(c.damage), std::string::npos) << problem;
      EXPECT_FALSE(stdfs::exists(live)) << "no empty database is left in its place";
      continue;
    }
    // Cut at half, the entries before the cut may not make a database: then it is refused.
    if (c.expect == kWholeOnesBack && !opened) {
      EXPECT_NE(problem.find(ovm.string()), std::string::npos) << problem;
      continue;
    }
    ASSERT_TRUE(opened) << problem;
    EXPECT_NE(notice.find(ovm.string()), std::string::npos) << notice;
    EXPECT_NE(notice.find(c.damage), std::string::npos) << notice;
    // The closing did not pack over the damaged archive: the records stay in the live folder.
    ASSERT_TRUE(stdfs::exists(live / "CURRENT"));
    const std::string back = Dump(live, false);
    if (c.expect == kAllBack) {
      EXPECT_EQ(WithoutOpeningRecord(back), WithoutOpeningRecord(records));
    } else {
      // Every record read back is the original's.
      size_t start = 0;
      for (size_t end; (end = back.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_NE(records.find(back.substr(start, end - start + 1)), std::string::npos);
    }
  }
}

// With the damaged archive moved aside the live folder's records are saved again.
TEST_F(DamagedArchive, TheRecordsReadBackAreSavedOnceTheDamagedFileIsMovedAside) {
  const std::string original = OvTest::ReadFile(ovm);
  const std::string records = Dump(ovm, true);
  OvTest::WriteFile(ovm, original.substr(0, original.size() - 10));
  { Project p = OpenProject(folder.string()); }
  stdfs::rename(ovm, folder / "p.ovm.damaged");
  { Project p = OpenProject(folder.string()); }
  EXPECT_FALSE(stdfs::exists(live));
  EXPECT_EQ(WithoutOpeningRecord(Dump(ovm, true)), WithoutOpeningRecord(records));
}

// A process that only reads writes neither the archive nor a backup, and leaves no live
// folder behind; a writing one backs the archive it read up once its own save succeeded.
TEST_F(DamagedArchive, AReadingProcessWritesNeitherArchiveNorBackup) {
  const std::string original = OvTest::ReadFile(ovm);
  SetReadingOnly(true);
  {
    Project p = OpenProject(folder.string());
    EXPECT_EQ(p.GetVoxelUnit(), "nm");
    EXPECT_FALSE(p.GetImplementation()->SavesDatabase());
  }
  EXPECT_EQ(OvTest::ReadFile(ovm), original);
  EXPECT_FALSE(stdfs::exists(bak));
  EXPECT_FALSE(stdfs::exists(live));
  SetReadingOnly(false);
  { Project p = OpenProject(folder.string()); }
  EXPECT_EQ(OvTest::ReadFile(bak), original);
}

// Packing refuses a live folder without files: it would become an empty archive.
TEST_F(DamagedArchive, PackingNeverWritesAnEmptyArchive) {
  const std::string original = OvTest::ReadFile(ovm);
  const stdfs::path empty = Home() / "empty";
  stdfs::create_directories(empty);
  std::string problem;
  EXPECT_FALSE(PackDatabaseFolder(empty.string(), ovm.string(), 0, {}, &problem));
  EXPECT_NE(problem.find("holds no files"), std::string::npos) << problem;
  EXPECT_EQ(OvTest::ReadFile(ovm), original);
  EXPECT_TRUE(stdfs::exists(empty));
}

// What another process wrote is never saved over: a save finds the archive is not the one its
// records were read from and refuses, the records staying in the live folder (and its origin
// beside it) until the newer archive is moved aside.
TEST_F(DamagedArchive, ASaveNeverWritesOverWhatAnotherProcessWrote) {
  // The other process's project: another archive, renamed over this one's as a save does.
  {
    Project q = CreateProject((Home() / "other").string(), "q");
    q.Init(UINT8, SingleChannel, glm::ivec3(4), 1, 0);
    q.AddBlock(Raster::ConstructEmpty(Raster::R8, glm::ivec3(4)), 0, 0, MemoryReservation(), false);
    q.FinilizeConversion();
    q.SetVoxelUnit("mm");
  }
  const std::string theirs = OvTest::ReadFile(Home() / "other" / "q" / "q.ovm");
  const std::string before = OvTest::ReadFile(ovm);
  {
    Project p = OpenProject(folder.string());
    ASSERT_TRUE(p.GetDBAccessor().IsOpen());
    OvTest::WriteFile(folder / "p.ovm.new", theirs);
    stdfs::rename(folder / "p.ovm.new", ovm);
    p.GetDBAccessor().Put("default::mine", std::string("kept"));
    auto* standard = dynamic_cast<ProjectImplStandard*>(p.GetImplementation().get());
    std::string problem;
    EXPECT_FALSE(standard->SaveDatabase(problem));
    EXPECT_NE(problem.find("cannot save " + ovm.string() + ": another process"), std::string::npos)
        << problem;
    EXPECT_NE(problem.find(live.string()), std::string::npos) << problem;
  }  // the closing's save is refused as well
  EXPECT_EQ(OvTest::ReadFile(ovm), theirs);
  EXPECT_FALSE(stdfs::exists(bak)) << "a backup was made by a refused save";
  ASSERT_TRUE(stdfs::exists(live / "CURRENT"));
  // Opened again, the kept records are shown, said to be unsaved, and still not saved.
  {
    Project p = OpenProject(folder.string());
    std::string value;
    EXPECT_TRUE(p.GetDBAccessor().Get("default::mine", value));
    EXPECT_NE(p.GetImplementation()->GetDatabaseNotice().find("another process has written it"),
              std::string::npos)
        << p.GetImplementation()->GetDatabaseNotice();
  }
  EXPECT_EQ(OvTest::ReadFile(ovm), theirs);
  // Moved aside, the newer archive stays whole, and the kept records are saved in its place.
  stdfs::rename(ovm, folder / "theirs.ovm");
  { Project p = OpenProject(folder.string()); }
  EXPECT_EQ(OvTest::ReadFile(folder / "theirs.ovm"), theirs);
  EXPECT_NE(Dump(ovm, true).find("64656661756c743a3a6d696e65=6b657074"), std::string::npos)
      << "default::mine=kept was not saved";
  EXPECT_FALSE(stdfs::exists(live));
  EXPECT_NE(before, OvTest::ReadFile(ovm));
}

// The backup is only ever an archive that was read whole, and it moves only with a save that
// succeeded: a damaged archive never becomes it, and neither does one another process wrote.
TEST_F(DamagedArchive, TheBackupIsOnlyAnArchiveReadWhole) {
  const std::string original = OvTest::ReadFile(ovm);
  {
    Project p = OpenProject(folder.string());
    EXPECT_FALSE(stdfs::exists(bak)) << "the opening made the backup before any save";
  }
  ASSERT_EQ(OvTest::ReadFile(bak), original);
  const std::string saved = OvTest::ReadFile(ovm);
  // An opening that saves twice (an import, then its closing) backs up what it opened.
  {
    Project p = OpenProject(folder.string());
    p.GetDBAccessor().Put("default::more", std::string("x"));
    std::string problem;
    ASSERT_TRUE(
        dynamic_cast<ProjectImplStandard*>(p.GetImplementation().get())->SaveDatabase(problem))
        << problem;
  }
  ASSERT_EQ(OvTest::ReadFile(bak), saved);
  // One bit of an entry's data: the entry is named, the rest read back, nothing moves.
  const std::string last = OvTest::ReadFile(ovm);
  std::string damaged = last;
  const size_t current = LocalHeaderOf(last, "CURRENT");
  ASSERT_NE(current, std::string::npos);
  damaged[current + 30 + 7 + 20 + 3] ^= 0x20;
  OvTest::WriteFile(ovm, damaged);
  {
    Project p = OpenProject(folder.string());
    const std::string notice = p.GetImplementation()->GetDatabaseNotice();
    EXPECT_NE(notice.find("entry CURRENT: its CRC does not match"), std::string::npos) << notice;
    size_t entries = 0;
    for (size_t at = last.find("PK\x03\x04"); at != std::string::npos;
         at = last.find("PK\x03\x04", at + 1))
      ++entries;
    EXPECT_NE(notice.find(std::to_string(entries - 1) + " of " + std::to_string(entries) +
                          " entries were whole"),
              std::string::npos)
        << notice;
    EXPECT_TRUE(p.GetImplementation()->IsDatabasePartial());
    EXPECT_EQ(p.GetVoxelUnit(), "nm");
  }
  EXPECT_EQ(OvTest::ReadFile(ovm), damaged);
  EXPECT_EQ(OvTest::ReadFile(bak), saved);
}

}  // namespace
