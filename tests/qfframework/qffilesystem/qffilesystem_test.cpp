// Name resolution for the resources, the working directory and the user's folders.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "qfframework/qffilesystem/qfzipwriter.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace {

namespace fs = boost::filesystem;
using QF::FileSystem;
using QF::IFile;
namespace Location = QF::Location;

// These tests run FileSystem against real files beneath Home() and compare its answers with what
// boost::filesystem or a plain read finds on disk. Search paths and archives live in a registry
// that belongs to the process, not to a fixture object, so what one test adds is still registered
// when the next one runs.
class FileSystemTest : public OvTest::TempHomeTest {
 protected:
  // The default place, with the product folder included. It does not follow XDG_DATA_HOME, so a
  // test that sets that variable has to build its own path.
  fs::path LocalApp() const { return fs::path(Home().string()) / ".local/share/Orvanta"; }
};

// Pins each number, so inserting or reordering a location fails here.
// AbsolutePathsAreReturnedUnchanged casts 0 to 12 straight to the type and relies on these values
// having no gap.
TEST_F(FileSystemTest, LocationValuesAreFixed) {
  struct Case {
    Location::Type type;
    int value;
  } cases[] = {
      {Location::Resources, 0},       {Location::RoamingAppData, 1}, {Location::LocalAppData, 2},
      {Location::UserPictures, 3},    {Location::UserVideos, 4},     {Location::ProgramData, 5},
      {Location::ProgramFiles, 6},    {Location::Documents, 7},      {Location::Temp, 8},
      {Location::WorkingDir, 9},      {Location::UserMusic, 10},     {Location::User, 11},
      {Location::InstallationDir, 12}};
  for (const Case& c : cases) EXPECT_EQ(static_cast<int>(c.type), c.value);
}

TEST_F(FileSystemTest, LocalAppDataCreatesTheProductFolderAndFolderNames) {
  // A file name: the product folder appears, the missing file is not valid.
  QF::FileHandle missing = FileSystem::OpenFile("x.txt", IFile::FILE_READ, Location::LocalAppData);
  // The open found no file and still made the folder: resolving a name in LocalAppData has an
  // effect on disk even when reading.
  EXPECT_TRUE(fs::is_directory(LocalApp()));
  EXPECT_FALSE(missing.Valid());
  // An invalid handle still carries the path that was tried. A miss in Resources differs, as its
  // handle has an empty path.
  EXPECT_EQ(missing.GetPath(), LocalApp() / "x.txt");
  EXPECT_FALSE(fs::exists(LocalApp() / "x.txt"));

  // A name without an extension is a folder; nested names get their folders.
  FileSystem::OpenFile("logs", IFile::FILE_READ, Location::LocalAppData);
  EXPECT_TRUE(fs::is_directory(LocalApp() / "logs"));
  QF::FileHandle nested =
      FileSystem::OpenFile("a/b/c.bin", IFile::FILE_WRITE, Location::LocalAppData);
  ASSERT_TRUE(nested.Valid());
  EXPECT_TRUE(nested.WriteString("abc"));
  // Closed before the file is read back by another route, so that no written bytes are still
  // waiting in the handle.
  nested.Close();
  EXPECT_EQ(OvTest::ReadFile((LocalApp() / "a/b/c.bin").string()), "abc");
  EXPECT_TRUE(FileSystem::IsFile("a/b/c.bin", Location::LocalAppData));
  EXPECT_FALSE(FileSystem::IsFile("a/b", Location::LocalAppData));
  // A missing name here resolves to the place it would have. For WorkingDir and Resources a
  // missing relative name gives an empty path instead.
  EXPECT_EQ(FileSystem::GetAbsolutePath("nope.txt", Location::LocalAppData),
            LocalApp() / "nope.txt");

  // XDG_DATA_HOME moves it.
  m_env.Set("XDG_DATA_HOME", Home().string() + "/data");
  // The calls above used the default folder, so this passes only if the variable is looked up
  // again after it changes. Opening for writing creates the file although nothing is written to
  // it.
  FileSystem::OpenFile("y.txt", IFile::FILE_WRITE, Location::LocalAppData);
  EXPECT_TRUE(fs::is_regular_file(fs::path(Home().string()) / "data/Orvanta/y.txt"));
}

TEST_F(FileSystemTest, ResourcesSearchThePathsInOrder) {
  fs::path first = fs::path(Home().string()) / "res1", second = fs::path(Home().string()) / "res2";
  // The two copies of both.txt differ in text, so the content read shows which folder won.
  OvTest::WriteFile((second / "both.txt").string(), "second");
  OvTest::WriteFile((first / "both.txt").string(), "first");
  OvTest::WriteFile((second / "only2.txt").string(), "two");
  fs::create_directories(second / "dir");
  // The order of these two calls is the search order. Swapped, both.txt would resolve to the copy
  // in res2 and read "second".
  FileSystem::AddResourcesSearchPath(first);
  FileSystem::AddResourcesSearchPath(second);

  struct Case {
    const char* name;
    std::string content;  // empty: not found as a file
    fs::path absolute;
  } cases[] = {
      {"both.txt", "first", first / "both.txt"},
      {"only2.txt", "two", second / "only2.txt"},
      {"dir", "", second / "dir"},
      {"missing.txt", "", fs::path()},
  };
  for (const Case& c : cases) {
    // For "dir" the content is empty, so IsFile must be false, yet GetAbsolutePath must still find
    // second/dir: folders resolve but do not count as files. For "missing.txt" both the answer and
    // the path are empty.
    EXPECT_EQ(FileSystem::IsFile(c.name), !c.content.empty()) << c.name;
    EXPECT_EQ(FileSystem::GetAbsolutePath(c.name, Location::Resources), c.absolute) << c.name;
    if (!c.content.empty()) {
      QF::FileHandle h = FileSystem::OpenFile(c.name);
      ASSERT_TRUE(h.Valid()) << c.name;
      EXPECT_EQ(h.ReadToString(), c.content);
      EXPECT_EQ(h.GetPath(), c.absolute);
    }
  }
  QF::FileHandle none = FileSystem::OpenFile(std::string("missing.txt"));
  EXPECT_FALSE(none.Valid());
  EXPECT_TRUE(none.GetPath().empty());

  // Resources are read-only through these operations.
  FileSystem::Delete("both.txt", Location::Resources);
  // Delete returns no result to check, so the disk is examined instead.
  EXPECT_TRUE(fs::exists(first / "both.txt"));
  // The source still exists at this point, so the false comes from the location and not from a
  // missing file.
  EXPECT_FALSE(FileSystem::Rename("both.txt", "other.txt", Location::Resources));
}

TEST_F(FileSystemTest, AbsolutePathsAreReturnedUnchanged) {
  // Covers the whole range pinned in LocationValuesAreFixed; a new location needs a higher bound.
  // The file does not exist, which shows that an absolute name is not checked for existence even
  // in Resources and WorkingDir.
  for (int l = 0; l <= 12; ++l)
    EXPECT_EQ(FileSystem::GetAbsolutePath("/no/such/file.txt", static_cast<Location::Type>(l)),
              fs::path("/no/such/file.txt"))
        << l;
}

TEST_F(FileSystemTest, WorkingDirCopyRenameDelete) {
  fs::path dir(Home().string());
  fs::path src = dir / "src.txt";
  OvTest::WriteFile(src.string(), "payload");
  EXPECT_TRUE(FileSystem::IsFile(src, Location::WorkingDir));
  EXPECT_EQ(FileSystem::GetAbsolutePath(src, Location::WorkingDir), src);

  // Relative names resolve against the working directory.
  fs::path saved = fs::current_path();
  // The working directory belongs to the whole process. Until it is restored below, the checks are
  // EXPECT and not ASSERT, because a failing ASSERT would return early and leave later tests in
  // this folder.
  fs::current_path(dir);
  EXPECT_EQ(FileSystem::GetAbsolutePath("src.txt", Location::WorkingDir), dir / "src.txt");
  EXPECT_TRUE(FileSystem::GetAbsolutePath("none.txt", Location::WorkingDir).empty());
  fs::current_path(saved);

  // Copy into the user's folder, replacing what was there.
  OvTest::WriteFile((LocalApp() / "copy.txt").string(), "old content that is longer");
  FileSystem::Copy(src, Location::WorkingDir, "copy.txt", Location::LocalAppData);
  // The old text has 26 characters and the new one 7, so a copy that overwrote without truncating
  // would leave a tail and fail here.
  EXPECT_EQ(OvTest::ReadFile((LocalApp() / "copy.txt").string()), "payload");
  // A missing source is passed over quietly: an exception would fail the test, and no empty target
  // may be left behind. A missing destination parent does raise, as CopiesWholeFolders shows.
  FileSystem::Copy(dir / "absent.txt", Location::WorkingDir, "copy2.txt", Location::LocalAppData);
  EXPECT_FALSE(fs::exists(LocalApp() / "copy2.txt"));

  // Rename replaces an existing target; a missing source gives false.
  OvTest::WriteFile((LocalApp() / "target.txt").string(), "target");
  EXPECT_TRUE(FileSystem::Rename("copy.txt", "target.txt", Location::LocalAppData));
  EXPECT_EQ(OvTest::ReadFile((LocalApp() / "target.txt").string()), "payload");
  EXPECT_FALSE(fs::exists(LocalApp() / "copy.txt"));
  EXPECT_FALSE(FileSystem::Rename("copy.txt", "x.txt", Location::LocalAppData));

  // Delete removes files and whole folders.
  OvTest::WriteFile((dir / "tree/a/b.txt").string(), "b");
  FileSystem::Delete(dir / "tree", Location::WorkingDir);
  EXPECT_FALSE(fs::exists(dir / "tree"));
  FileSystem::Delete("target.txt", Location::LocalAppData);
  EXPECT_FALSE(fs::exists(LocalApp() / "target.txt"));
  FileSystem::Delete("never-there.txt", Location::LocalAppData);  // reports nothing
}

// The user folders are those xdg-user-dir names, whatever user-dirs.dirs says.
TEST_F(FileSystemTest, UserFoldersFollowXdgUserDir) {
  struct Folder {
    const char* name;
    Location::Type location;
  } folders[] = {{"DOCUMENTS", Location::Documents},
                 {"PICTURES", Location::UserPictures},
                 {"VIDEOS", Location::UserVideos},
                 {"MUSIC", Location::UserMusic}};
  const std::string dirs = Home().string() + "/.config/user-dirs.dirs";
  // Three situations: no configuration file at all, four kinds sharing one folder whose name
  // contains a space, and absolute paths outside the home folder.
  const std::string configurations[] = {
      "",
      "XDG_DOCUMENTS_DIR=\"$HOME/Docs Here\"\nXDG_PICTURES_DIR=\"$HOME/Docs Here\"\n"
      "XDG_VIDEOS_DIR=\"$HOME/Docs Here\"\nXDG_MUSIC_DIR=\"$HOME/Docs Here\"\n",
      "XDG_DOCUMENTS_DIR=\"/abs/d\"\nXDG_PICTURES_DIR=\"/abs/p\"\n"
      "XDG_VIDEOS_DIR=\"/abs/v\"\nXDG_MUSIC_DIR=\"/abs/m\"\n",
  };
  for (const std::string& text : configurations) {
    // Removed on each round so that the empty text really means an absent file. Removing a file
    // that is not there is no error.
    fs::remove(dirs);
    if (!text.empty()) OvTest::WriteFile(dirs, text);
    for (const Folder& f : folders) {
      std::string expected;
      // The expected value comes from the tool itself, so the test needs xdg-user-dir to be
      // installed. Without its output the comparison below would mean nothing, hence ASSERT.
      ASSERT_EQ(OvTest::RunCommand(std::string("xdg-user-dir ") + f.name, &expected), 0);
      // The tool ends its output with a newline, which would otherwise become part of the folder
      // name.
      while (!expected.empty() && (expected.back() == '\n' || expected.back() == '/'))
        expected.pop_back();
      // With the third configuration, DOCUMENTS prints "/abs/d" and a newline, which is trimmed to
      // "/abs/d", so the expected path is "/abs/d/Orvanta/x.txt".
      EXPECT_EQ(FileSystem::GetAbsolutePath("x.txt", f.location),
                fs::path(expected) / "Orvanta/x.txt")
          << f.name << " with " << text;
    }
  }
}

TEST_F(FileSystemTest, SystemPathsDateAndNativeStrings) {
  // Has to exist before DumpSystemPaths runs, or the lines would not be captured.
  OvTest::LogCapture log;
  FileSystem::DumpSystemPaths();
  const std::string hyphens = "I: " + std::string(74, '-') + "\n";
  const std::string text = log.Text();
  // The first match must be at the very start and the last one at the very end, so the dump is
  // framed by two rules with the paths between them.
  EXPECT_EQ(text.find(hyphens), 0u);
  EXPECT_EQ(text.rfind(hyphens), text.size() - hyphens.size());
  // The dump lists base folders, without the product folder that LocalApp() adds.
  EXPECT_NE(text.find("I: ProgramData: " + Home().string() + "/.local/state\n"), std::string::npos);
  EXPECT_NE(text.find("I: LocalAppData: " + Home().string() + "/.local/share\n"),
            std::string::npos);

  // The date string is the local time as date(1) prints the second read just before or just
  // after it. The seconds are read here from the clock the engine reads (time(2), the
  // kernel's coarse clock, which may still be in the last second when date(1)'s own clock
  // has passed into the next).
  const time_t first = time(nullptr);
  const std::string now = FileSystem::GenDateTimeSecStr();
  const time_t last = time(nullptr);
  std::string before, after;
  OvTest::RunCommand("date -d @" + std::to_string(first) + " +%Y-%m-%d_%H-%M-%S", &before);
  OvTest::RunCommand("date -d @" + std::to_string(last) + " +%Y-%m-%d_%H-%M-%S", &after);
  // The output of date ends with a newline, so one is added to the engine's string before
  // comparing.
  EXPECT_TRUE(now + "\n" == before || now + "\n" == after) << now << " " << before << after;

  struct Case {
    // The parent keeps its trailing slash, and a bare name gives "./", so parent and file name can
    // simply be joined: "a/" and "b.txt" make "a/b.txt" again.
    const char* path;
    const char* parent;
  } cases[] = {{"name.txt", "./"}, {"a/b.txt", "a/"}, {"/x", "/"}, {"/a/b/c", "/a/b/"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FileSystem::GetNativeParentPathString(c.path), c.parent) << c.path;
    EXPECT_EQ(FileSystem::GetNativePathString(c.path), c.path);
  }
  // No length is passed, so the closing 0 marks the end; the path holds the three bytes before it.
  const uint8_t bytes[] = {0x61, 0xC3, 0xBC, 0};
  EXPECT_EQ(FileSystem::GetPathFromBytes(bytes).string(), "a\xc3\xbc");
}

TEST_F(FileSystemTest, FolderNamesExtensionlessFilesAndRefusedParents) {
  // An existing file without an extension opens as a file; no folder is attempted.
  OvTest::WriteFile((LocalApp() / "README").string(), "text");
  QF::FileHandle readme = FileSystem::OpenFile("README", IFile::FILE_READ, Location::LocalAppData);
  ASSERT_TRUE(readme.Valid());
  EXPECT_EQ(readme.ReadToString(), "text");
  // For a missing name without an extension the mode decides: writing creates a file, while
  // reading, as with "logs" below, creates a folder.
  QF::FileHandle created =
      FileSystem::OpenFile("NEWFILE", IFile::FILE_WRITE, Location::LocalAppData);
  EXPECT_TRUE(created.Valid());
  EXPECT_TRUE(fs::is_regular_file(LocalApp() / "NEWFILE"));
  // A folder is not a file: opening one gives an invalid handle.
  QF::FileHandle folder = FileSystem::OpenFile("logs", IFile::FILE_READ, Location::LocalAppData);
  EXPECT_FALSE(folder.Valid());
  EXPECT_TRUE(fs::is_directory(LocalApp() / "logs"));
  // The first open made the folder and this one finds it already there; both must give an invalid
  // handle.
  EXPECT_FALSE(FileSystem::OpenFile("logs", IFile::FILE_READ, Location::LocalAppData).Valid());

  // ".." never leaves a known folder's product folder.
  OvTest::LogCapture log;
  const fs::path documents = fs::path(Home().string());  // no user-dirs.dirs: Documents is ~
  // This is exactly the file that "../x.txt" would reach from the product folder. Since it exists,
  // the failures below come from refusing the name, not from a missing file.
  OvTest::WriteFile((documents / "x.txt").string(), "outside");
  EXPECT_FALSE(FileSystem::OpenFile("../x.txt", IFile::FILE_READ, Location::Documents).Valid());
  EXPECT_TRUE(FileSystem::GetAbsolutePath("../x.txt", Location::Documents).empty());
  EXPECT_FALSE(FileSystem::IsFile("../x.txt", Location::Documents));
  FileSystem::Delete("../x.txt", Location::Documents);
  EXPECT_FALSE(FileSystem::Rename("../x.txt", "y.txt", Location::Documents));
  // Shows that neither Delete nor Rename touched the file; Delete itself returns nothing to check.
  EXPECT_TRUE(fs::exists(documents / "x.txt"));
  EXPECT_TRUE(log.Contains("E: Refusing the name ../x.txt"));
  // An absolute name still names itself.
  EXPECT_EQ(FileSystem::GetAbsolutePath(documents / "x.txt", Location::Documents),
            documents / "x.txt");
}

TEST_F(FileSystemTest, CopiesWholeFolders) {
  const fs::path home(Home().string());
  OvTest::WriteFile((home / "src/a.txt").string(), "a");
  OvTest::WriteFile((home / "src/sub/b.bin").string(), std::string(5000, 'b'));
  // A file without an extension, two folders down, must arrive as a file and not as a folder.
  OvTest::WriteFile((home / "src/sub/deeper/c").string(), "c");
  FileSystem::Copy(home / "src", Location::WorkingDir, home / "dst", Location::WorkingDir);
  // diff -r exits with 0 only if both trees hold the same names and contents, so missing, extra
  // and altered files all show up.
  EXPECT_EQ(OvTest::RunCommand("diff -r " + OvTest::ShellQuote((home / "src").string()) + " " +
                               OvTest::ShellQuote((home / "dst").string())),
            0);
  // A destination whose parent is missing raises.
  EXPECT_THROW(
      FileSystem::Copy(home / "src", Location::WorkingDir, home / "no/dst", Location::WorkingDir),
      fs::filesystem_error);
}

// The archive and the search folder are set up once for the suite and shared through static
// members, so a test here should not change them. Both hold a both.txt with different text, which
// tells the two sources apart.
class FileSystemArchiveTest : public FileSystemTest {
 protected:
  // Mounts an archive and a search path for the suite.
  static void SetUpTestSuite() {
    s_root = new OvTest::TempDir();
    const fs::path root(s_root->Str());
    OvTest::WriteFile((root / "res/both.txt").string(), "from disk");
    OvTest::WriteFile((root / "res/disk.txt").string(), "disk only");
    QF::FileHandle out(new QF::DiskFile((root / "data.zip").string(), IFile::FILE_WRITE),
                       (root / "data.zip").string());
    {
      // The inner block destroys the writer before out is closed, so anything it writes as it goes
      // still has an open file.
      QF::ZipWriter writer(out);
      auto add = [&](const char* name, const std::string& bytes) {
        writer.AddFile(name, QF::FileHandle(new QF::MemoryFile(bytes.data(), bytes.size()), "src"),
                       30);
      };
      add("both.txt", "from archive");
      writer.AddDirectory("pics/");
      // Entered ahead of a.png, so the name order expected from the listing cannot be mere order
      // of entry.
      add("pics/b.png", "png");
      add("pics/a.png", "png");
      add("pics/\xc3\xa9.png", "png");
      add("pics/c.jpg", "jpg");
      add("empty.txt", "");
    }
    // The archive must be complete on disk before the reader below opens the same path.
    out.Close();
    s_archive = std::make_shared<QF::ZipReader>(
        QF::FileHandle(new QF::DiskFile((root / "data.zip").string(), IFile::FILE_READ),
                       (root / "data.zip").string()));
    FileSystem::AddArchive(s_archive);
    FileSystem::AddResourcesSearchPath(root / "res");
  }
  // The archive goes, and the folder: the suites after this one (in the same process when
  // the program runs whole) would otherwise read its files first. (The search path stays in
  // the registry, naming a folder that is gone.)
  static void TearDownTestSuite() {
    // Order matters: the archive is unregistered first, then this reference to the reader is
    // dropped, and only then is the folder holding data.zip deleted.
    FileSystem::RemoveArchive(s_archive);
    s_archive.reset();
    delete s_root;
    s_root = nullptr;
  }
  static inline OvTest::TempDir* s_root = nullptr;
  static inline QF::ZipReaderPtr s_archive;
};

TEST_F(FileSystemArchiveTest, ArchivesComeBeforeSearchPaths) {
  QF::FileHandle both = FileSystem::OpenFile("both.txt");
  ASSERT_TRUE(both.Valid());
  EXPECT_EQ(both.ReadToString(), "from archive");
  // A file from an archive has its entry name as path, with no disk folder in front.
  // GetAbsolutePath below likewise returns a relative path for an entry, so its result cannot be
  // assumed to exist on disk.
  EXPECT_EQ(both.GetPath(), fs::path("both.txt"));
  // The archive has no disk.txt, so the search goes on to the folder.
  EXPECT_EQ(FileSystem::OpenFile("disk.txt").ReadToString(), "disk only");
  EXPECT_EQ(FileSystem::OpenFileAuto("both.txt").ReadToString(), "from archive");

  EXPECT_TRUE(FileSystem::IsFile("pics/a.png"));
  EXPECT_TRUE(FileSystem::IsDirectory("pics"));
  EXPECT_FALSE(FileSystem::IsFile("pics"));
  EXPECT_EQ(FileSystem::GetAbsolutePath("pics/a.png", Location::Resources), fs::path("pics/a.png"));
  EXPECT_TRUE(FileSystem::IsNonEmptyFile("both.txt"));
  EXPECT_FALSE(FileSystem::IsNonEmptyFile("empty.txt"));
  EXPECT_TRUE(FileSystem::IsNonEmptyFile("disk.txt"));

  time_t a = 0, b = 0, c = 0;
  FileSystem::GetTimes("pics/a.png", a, b, c);
  // An entry reports the modification time of the archive file itself, and the same value for all
  // three times.
  EXPECT_EQ(a, fs::last_write_time(fs::path(s_root->Str()) / "data.zip"));
  EXPECT_EQ(b, a);
  EXPECT_EQ(c, a);

  // Listing an archive folder: its files (not folders), in name order, as UTF-8.
  std::vector<std::string> names{"kept"};
  // Results are appended, so "kept" stays in front and is not sorted in with the rest. The pattern
  // leaves out c.jpg. The last name follows b.png because its first byte, 0xC3, is greater than
  // the letter b.
  EXPECT_TRUE(FileSystem::GetFileList("pics/*.png", names, true));
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.png", "b.png", "\xc3\xa9.png"}));
  EXPECT_FALSE(FileSystem::GetFileList("nowhere/*", names));
}

TEST_F(FileSystemTest, ListingMatchesAndSortsByCreation) {
  const fs::path dir = fs::path(Home().string()) / "dir";
  for (const char* name : {"abc", "ac", "abbc", "x.png", "y.png", "z.jpg", "png"})
    OvTest::WriteFile((dir / name).string(), "x");
  // The dot is literal, so "*.png" does not match the file "png". "?" takes exactly one character:
  // "a?c" matches abc but neither ac nor abbc. "*" may take none, so "a*c" matches ac too.
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  } cases[] = {
      {dir.string() + "/*.png", {"x.png", "y.png"}},
      {dir.string() + "/a?c", {"abc"}},
      {dir.string() + "/a*c", {"abbc", "abc", "ac"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_TRUE(FileSystem::GetFileList(c.pattern, names)) << c.pattern;
    // Without the third argument no order is expected, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.pattern;
  }

  const fs::path ordered = fs::path(Home().string()) / "ordered";
  // Created in an order that is neither alphabetical nor its reverse, so only sorting by creation
  // yields c, a, b.
  for (const char* name : {"c", "a", "b"}) {
    OvTest::WriteFile((ordered / name).string(), name);
    // Keeps the timestamps apart; files made within one clock tick could share a time, leaving
    // their order open.
    usleep(20000);
  }
  std::vector<std::string> names;
  EXPECT_TRUE(FileSystem::GetFileList(ordered.string() + "/*", names, true));
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));

  // Three outcomes: true when the folder was made, false when it was already there, and an
  // exception when the parent is missing, since only one level is created.
  EXPECT_TRUE(FileSystem::MkDir(fs::path(Home().string()) / "made"));
  EXPECT_FALSE(FileSystem::MkDir(fs::path(Home().string()) / "made"));
  EXPECT_THROW(FileSystem::MkDir(fs::path(Home().string()) / "no/such/made"), fs::filesystem_error);
  EXPECT_TRUE(FileSystem::IsLocal(ordered / "a", Location::WorkingDir));
  EXPECT_FALSE(FileSystem::IsLocal(ordered / "none", Location::WorkingDir));
  // A socket is there for stat, but it does not open.
  const fs::path socketPath = ordered / "s.sock";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  // Binding is what makes the socket's entry in the folder; without it the check below would pass
  // merely because nothing is there.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_FALSE(FileSystem::IsLocal(socketPath, Location::WorkingDir));
  // Closing the descriptor leaves s.sock in the folder.
  close(listener);
}

}  // namespace
