// The narration library over a private data root: first starts, creating, positions,
// renames, removals, thumbnails, damaged index elements and paths that leave the folder.
#include "datalibraries/narrationlibrary.h"

#include <json/json.h>

#include "libraryfixture.h"
#include "platform/csharpcallback.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"

namespace {

namespace fs = std::filesystem;
using Path = NarrationLibrary::Path;

class NarrationLibraryTest : public OvTest::LibraryTest {
 protected:
  // A narration record file below the data root.
  void Narration(const std::string& relative) {
    NarrationFile record;
    record.header.formatVersion = 1;
    // A failed ASSERT returns from this helper alone and the calling test carries on, so later
    // failures in a test may stem from a record that was never written.
    ASSERT_TRUE(WriteNarrationFile(record, relative));
  }
  // Narrations made here differ in name alone. The recording "voice" and the project "p" are what
  // the thumbnail test expects to find again in the file, so the two have to change together.
  Path CreateNamed(NarrationLibrary& library, const std::string& name) {
    QF::FileHandle recording = NewMemoryFileHandle();
    recording.Write("voice", 5);
    return library.CreateNarrationFile(5, name, recording, 3, {"p"}, {}, NewMemoryFileHandle());
  }
  // Collecting the positions in a map lets a test compare a complete order in one step, and a
  // failure prints all paths with their positions.
  std::map<std::string, int> Positions(const NarrationLibrary& library,
                                       const std::vector<std::string>& paths) {
    std::map<std::string, int> positions;
    for (const std::string& p : paths) positions[p] = library.GetIndexByPath(p);
    return positions;
  }
};

// Stands in for the host's callback object: it keeps the texts in the order they arrive and counts
// the calls without argument.
class Recorder : public CSharpCallback {
 public:
  void PerformVoidCallbackStringArg(const std::string& text) override { texts.push_back(text); }
  void PerformVoidCallback() override { ++calls; }
  std::vector<std::string> texts;
  int calls = 0;
};

TEST_F(NarrationLibraryTest, FirstStartsBuildTheIndexFromTheFolder) {
  {
    NarrationLibrary library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetFiles().empty());
    // An index without entries is saved as the JSON value null, not as an empty array, so loading
    // has to accept null as well.
    EXPECT_EQ(Read("narrationLibrary.json"), "null\n");
  }
  // With the index gone, the next library is at a first start again, this time with files to find
  // in the folder.
  fs::remove(Root() / "narrationLibrary.json");
  Narration("narration/a.ovn");
  Narration("narration/b.ovn");
  Narration("narration/x/c.ovn");
  NarrationLibrary library;
  library.ReloadLibrary();
  std::vector<std::string> files;
  for (const Path& p : library.GetFiles()) files.push_back(p.generic_string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files,
            (std::vector<std::string>{"narration/a.ovn", "narration/b.ovn", "narration/x/c.ovn"}));
  EXPECT_EQ(library.GetFolders(), (std::vector<Path>{"narration/x"}));
  // The positions given to entries found on disk are not tied to a certain order, so a set is
  // compared. It still proves that the two files and the folder x share one numbering from 0 to 2
  // without a duplicate.
  std::set<int> top;
  for (const char* p : {"narration/a.ovn", "narration/b.ovn", "narration/x"})
    top.insert(library.GetIndexByPath(p));
  EXPECT_EQ(top, (std::set<int>{0, 1, 2}));
  // Numbering starts afresh inside a folder: c.ovn has position 0 in x although a top-level entry
  // has 0 too.
  EXPECT_EQ(library.GetIndexByPath("narration/x/c.ovn"), 0);
}

TEST_F(NarrationLibraryTest, CreatedNarrationsTakeTheFirstPlaceAndFreeNames) {
  NarrationLibrary library;
  library.ReloadLibrary();
  Recorder recorder;
  library.SetNarrationStrSavedCallback(&recorder);
  EXPECT_EQ(CreateNamed(library, "intro"), Path("narration/intro.ovn"));
  EXPECT_EQ(CreateNamed(library, "intro"), Path("narration/intro2.ovn"));
  EXPECT_EQ(CreateNamed(library, "intro"), Path("narration/intro3.ovn"));
  EXPECT_EQ(recorder.texts, (std::vector<std::string>{"narration/intro.ovn", "narration/intro2.ovn",
                                                      "narration/intro3.ovn"}));
  // A new narration enters at 0 and pushes the others down by one. "intro" thus goes from 0 to 1
  // to 2 while the third one stays at 0.
  EXPECT_EQ(
      Positions(library, {"narration/intro.ovn", "narration/intro2.ovn", "narration/intro3.ovn"}),
      (std::map<std::string, int>{
          {"narration/intro.ovn", 2}, {"narration/intro2.ovn", 1}, {"narration/intro3.ovn", 0}}));
  // HasCollision takes the bare file name with its extension and distinguishes upper and lower
  // case.
  EXPECT_TRUE(library.HasCollision("intro2.ovn"));
  EXPECT_FALSE(library.HasCollision("INTRO2.ovn"));
  EXPECT_EQ(library.GetPathFromFilename("intro3.ovn"), Path("narration/intro3.ovn"));

  // A second library reads the same index back.
  NarrationLibrary again;
  again.ReloadLibrary();
  EXPECT_EQ(again.GetIndexByPath("narration/intro3.ovn"), 0);
  EXPECT_EQ(again.GetFiles().size(), 3u);

  OvTest::LogCapture log;
  EXPECT_TRUE(CreateNamed(library, "a/b").empty());
  // The message shows "a/b.ovn", so the extension is added before the name is checked. The caller
  // learns of the refusal by the empty path.
  EXPECT_TRUE(log.Contains("Invalid name: a/b.ovn"));
}

TEST_F(NarrationLibraryTest, PositionsMoveWithRemovalsAndUpdates) {
  for (const char* name : {"a", "b", "c", "d"})
    Narration(std::string("narration/") + name + ".ovn");
  // Elements are counted from 0, so the one with the text index is entry 5 and the one leaving the
  // folder is entry 6. X.OVN has no file on disk and shares position 3 with d.ovn, yet it must be
  // kept.
  Write("narrationLibrary.json",
        R"([{"index": 0, "path": "narration/a.ovn"}, {"index": 1, "path": "narration/b.ovn"},
            {"index": 2, "path": "narration/c.ovn"}, {"index": 3, "path": "narration/X.OVN"},
            {"index": 3, "path": "narration/d.ovn"}, {"index": "x", "path": "narration/e.ovn"},
            {"index": 1, "path": "../z.ovn"}])");
  OvTest::LogCapture log;
  NarrationLibrary library;
  library.ReloadLibrary();
  EXPECT_TRUE(log.Contains("W: narration library entry 5 skipped: its index is not an integer"));
  EXPECT_TRUE(log.Contains("W: narration library entry 6 skipped"));
  const auto files = library.GetFiles();
  EXPECT_NE(std::find(files.begin(), files.end(), Path("narration/X.OVN")), files.end());

  const std::vector<std::string> all = {"narration/a.ovn", "narration/b.ovn", "narration/c.ovn",
                                        "narration/d.ovn"};
  // The first number is the new position and the second the old one. Moving d from 3 to 0 raises
  // a, b and c by one; the reverse call lowers them again and restores the starting order.
  library.UpdateIndex(0, 3, "narration/d.ovn");
  EXPECT_EQ(Positions(library, all),
            (std::map<std::string, int>{{all[0], 1}, {all[1], 2}, {all[2], 3}, {all[3], 0}}));
  library.UpdateIndex(3, 0, "narration/d.ovn");
  EXPECT_EQ(Positions(library, all),
            (std::map<std::string, int>{{all[0], 0}, {all[1], 1}, {all[2], 2}, {all[3], 3}}));
  const std::string saved = Read("narrationLibrary.json");
  // A move to the same position must leave the saved index byte for byte as it was.
  library.UpdateIndex(2, 2, "narration/c.ovn");
  EXPECT_EQ(Read("narrationLibrary.json"), saved);

  EXPECT_TRUE(library.RemoveFile("narration/b.ovn"));
  EXPECT_FALSE(fs::exists(Root() / "narration" / "b.ovn"));
  // Removing b at position 1 closes the gap: a stays at 0, c goes from 2 to 1 and d from 3 to 2.
  EXPECT_EQ(library.GetIndexByPath("narration/a.ovn"), 0);
  EXPECT_EQ(library.GetIndexByPath("narration/c.ovn"), 1);
  EXPECT_EQ(library.GetIndexByPath("narration/d.ovn"), 2);
  EXPECT_FALSE(library.RemoveFile("narration/none.ovn"));

  // Dropping the messages of the reload leaves just those of the refused calls for the checks
  // below.
  log.Clear();
  EXPECT_FALSE(library.RemoveFile("../z.ovn"));
  library.UpdateIndex(1, 0, "/etc/passwd");
  library.ImportFile((Root() / "narration" / "a.ovn").string(), "../../");
  EXPECT_TRUE(log.Contains("W: Invalid library path: ../z.ovn"));
  EXPECT_TRUE(log.Contains("W: Invalid library path: /etc/passwd"));
  // The message shows the target as it was joined: "narration/", then the given folder "../../",
  // then the file name of the source.
  EXPECT_TRUE(log.Contains("W: Invalid library path: narration/../../a.ovn"));
  EXPECT_FALSE(fs::exists(Home() / ".local" / "a.ovn"));
}

TEST_F(NarrationLibraryTest, FoldersRenameAndGoWithEverythingBelow) {
  NarrationLibrary library;
  library.ReloadLibrary();
  library.CreateFolder((Root() / "narration" / "a").string());
  Narration("narration/a/c.ovn");
  // The source already lies in the folder it is imported to, so the import has to cope with source
  // and target being the same path.
  library.ImportFile((Root() / "narration" / "a" / "c.ovn").string(), "a/");
  // Position 4 is far beyond the number of entries. It serves as a mark: finding it again after
  // the rename proves that the entry kept its place and was not numbered anew.
  library.UpdateIndex(4, 0, "narration/a/c.ovn");
  // Renaming a folder must also rewrite the paths of the entries below it, otherwise the index
  // would go on naming narration/a/c.ovn, which no longer exists.
  library.RenameFile("narration/a", "narration/b");
  EXPECT_TRUE(fs::exists(Root() / "narration" / "b" / "c.ovn"));
  const auto files = library.GetFiles();
  EXPECT_NE(std::find(files.begin(), files.end(), Path("narration/b/c.ovn")), files.end());
  EXPECT_EQ(std::find(files.begin(), files.end(), Path("narration/a/c.ovn")), files.end());
  EXPECT_EQ(library.GetIndexByPath("narration/b/c.ovn"), 4);
  EXPECT_EQ(library.GetFolders(), (std::vector<Path>{"narration/b"}));

  EXPECT_TRUE(library.RemoveFile("narration/b"));
  EXPECT_FALSE(fs::exists(Root() / "narration" / "b"));
  EXPECT_TRUE(library.GetFiles().empty());
  EXPECT_TRUE(library.GetFolders().empty());
  // With the folder and all below it gone, the index is back to the form it has when empty.
  EXPECT_EQ(Read("narrationLibrary.json"), "null\n");

  OvTest::LogCapture log;
  // The folder would lie inside the data root but outside narration, which is already enough for a
  // refusal.
  library.CreateFolder((Root() / "elsewhere").string());
  EXPECT_TRUE(log.Contains("W: Invalid library path"));
  EXPECT_FALSE(fs::exists(Root() / "elsewhere"));
}

TEST_F(NarrationLibraryTest, ThumbnailsLeaveTheRecordingAsItWas) {
  NarrationLibrary library;
  library.ReloadLibrary();
  const Path path = CreateNamed(library, "t");
  // CreateNamed passes an empty file as its last argument, so a new narration has no picture yet.
  EXPECT_FALSE(library.GetThumbnailImage(path).Valid());
  Raster picture = Raster::ConstructEmpty(Raster::RGB8, glm::ivec3(5, 2, 1));
  // The mark sits in the second row, so the round trip has to keep both the row order and the row
  // length to bring it back at the same place.
  picture.GetScanLinePtr(1, 0)[2] = 7;
  library.SetThumbnailImage(path, picture);
  const Raster back = library.GetThumbnailImage(path);
  EXPECT_EQ(back.GetSize(), glm::ivec3(5, 2, 1));
  EXPECT_EQ(back.GetScanLinePtr(1, 0)[2], 7);
  // The file is opened without the library, so the checks see what is stored on disk. Setting a
  // picture rewrites a record that also holds the recording and the project names, and neither may
  // be lost.
  QF::FileHandle file =
      QF::FileSystem::OpenFile(path, QF::IFile::FILE_READ, QF::Location::ProgramData);
  NarrationFile record;
  QFSerialisation::Read(file, record);
  EXPECT_EQ(record.narration.recording.ReadToString(), "voice");
  EXPECT_EQ(record.projectNames, (std::vector<std::string>{"p"}));
  // Masking with perms::all leaves the mode bits, which must be 0600: read and write for the
  // owner, nothing for group or others.
  EXPECT_EQ(fs::status(Root() / path.string()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  Recorder recorder;
  library.SetNarrationVRDeleteCallback(&recorder);
  library.NarrationDeletedFromVR();
  EXPECT_EQ(recorder.calls, 1);
}

}  // namespace
