// The volume library over a private data root: the file's layout and its older forms,
// entries, hashes and folders as a second instance reads them back from the file,
// citations and signature states, mandatory projects, renames with their files, a save
// that cannot write, concurrent callers and the host's callback.
#include "datalibraries/volumelibrary.h"

#include <signal.h>
#include <sys/resource.h>

#include <json/json.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <thread>

#include "libraryfixture.h"
#include "platform/csharpcallback.h"
#include "projectfileio/projectio.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/python.h"

namespace {

namespace fs = std::filesystem;
using Entry = VolumeLibrary::LibraryEntry;

const char kFile[] = "OrvantaProjectsLibrary.json";

// Every field of an entry that differs from the default entry's, for comparing whole
// entries: "name path=... shown=... signed=1 mandatory remote".
std::string Describe(const Entry& e) {
  // The default entry gives an empty text, so a test's expected line names only what it cares
  // about. Type and signature state are written as numbers, which keeps values without a name
  // visible.
  std::string text = e.name;
  auto add = [&text](const std::string& field, const std::string& value) {
    if (!value.empty()) text += " " + field + value;
  };
  add("path=", e.path);
  add("shown=", e.displayPath);
  if (e.type != Entry::DENSE) add("type=", std::to_string(e.type));
  if (e.isSigned != Entry::UNKNOWN) add("signed=", std::to_string(e.isSigned));
  if (e.grade != 0) add("grade=", std::to_string(e.grade));
  add("notes=", e.notes);
  add("voxel=", e.voxelSize);
  add("thumb=", e.thumbnail);
  add("created=", e.creationDate);
  add("data=", e.dataType);
  if (e.mandatory) text += " mandatory";
  if (!e.local) text += " remote";
  return text;
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  // An empty item after others shows as a trailing comma: {"Other", ""} gives "Other,".
  // FolderOperations relies on this to see the top-level folder in the list.
  for (const std::string& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// The whole content of a library: entries, folders, synced folders, hashes.
std::string Content(const VolumeLibrary& lib) {
  // Two libraries are compared by comparing these texts. A hash is looked up by way of its entry,
  // so one that names a project without entry does not appear here.
  std::string text;
  for (const Entry& e : lib.GetLibraryEntries()) {
    text += Describe(e) + "\n";
    const std::string hash = lib.GetHashByProject(e.name);
    if (!hash.empty()) text += "  hash " + hash + "\n";
  }
  return text + "folders " + Join(lib.GetFolders()) + "\nsynced " + Join(lib.GetFolders(true));
}

// The default path is absolute, so the library stores it as given, and it names no real file:
// tests that need the file pass their own path.
Entry Make(const std::string& name, const std::string& displayPath = "",
           const std::string& path = "") {
  Entry e;
  e.name = name;
  e.displayPath = displayPath;
  e.path = path.empty() ? "/p/" + name + ".ovg" : path;
  return e;
}

class VolumeLibraryTest : public OvTest::LibraryTest {
 protected:
  // What another instance reads from the file: the persisted content.
  std::string Persisted() {
    // A fresh instance shares no memory with the one under test, so a change that was made but not
    // saved shows as a difference from Content() of the first.
    VolumeLibrary other;
    other.ReloadLibrary();
    return Content(other);
  }
  // The value of a Python expression over the file as Python's json reads it (as `d`).
  std::string PyJson(const std::string& expression) {
    // Python's parser is independent of JsonCpp, so it sees the file as other programs would. Its
    // error output is joined to the result, and a failing expression therefore shows up in the
    // comparison. The result is JSON itself: d['Version'] gives "1.2" with its quotes.
    std::string out;
    OvTest::RunCommand("/usr/bin/python3 -c " +
                           OvTest::ShellQuote("import json, sys\nd = json.load(open(sys.argv[1]))\n"
                                              "print(json.dumps(" +
                                              expression + ", sort_keys=True))") +
                           " " + OvTest::ShellQuote((Root() / kFile).string()) + " 2>&1",
                       &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Nothing but the library file and the named others: no temporary or backup files.
  void ExpectOnlyLibraryFiles(std::vector<std::string> others = {}) {
    // The library file is added here, so callers name only the others. Folders are ignored and
    // only the top level is looked at. Both lists are sorted because a directory is listed in no
    // fixed order.
    others.push_back(kFile);
    std::sort(others.begin(), others.end());
    std::vector<std::string> files;
    for (const auto& item : fs::directory_iterator(Root()))
      if (item.is_regular_file()) files.push_back(item.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, others);
  }
};

TEST(VolumeLibraryEntry, DefaultsAndTypeNames) {
  const Entry e;
  EXPECT_EQ(Describe(e), "");
  EXPECT_EQ(e.isSigned, Entry::UNKNOWN);
  EXPECT_TRUE(e.local);
  // Numbers outside the two known types give an empty name instead of failing.
  const std::pair<int, const char*> names[] = {{0, "dense"}, {1, "sparse"}, {2, ""}, {-1, ""}};
  for (const auto& [type, name] : names) EXPECT_EQ(Entry::GetTypeString(type), name) << type;
}

TEST_F(VolumeLibraryTest, FreshDataRootGetsTheEmptyDocument) {
  VolumeLibrary lib;
  // Asking for the path already creates the file, holding "{}"; only the reload turns that into
  // the full document. The order of the calls in this test matters for that reason.
  const std::string path = lib.GetFilePath();
  EXPECT_TRUE(path.ends_with("/Orvanta/OrvantaProjectsLibrary.json")) << path;
  EXPECT_EQ(path, (Root() / kFile).string());
  EXPECT_EQ(Read(kFile), "{}");
  lib.ReloadLibrary();
  EXPECT_EQ(Read(kFile),
            "{\n   \"Folders\" : [],\n   \"Projects\" : null,\n   \"SyncedFolders\" : [],\n"
            "   \"Version\" : \"1.2\"\n}\n");
  EXPECT_EQ(Tree(Root()), std::vector<std::string>{kFile});
}

// Older files and forms are read, converted where their version says so, and written back
// as 1.2; the older files themselves stay as they were.
TEST_F(VolumeLibraryTest, OlderFilesAndFormsAreReadAndRewritten) {
  // The oldest form has no version and no "Projects": the whole document is the map of records.
  // Its folder "Library\Scans" is expected to come out as "Scans".
  const std::string brain =
      R"({"Brain":{"name":"Brain","path":"/d/Brain.ovg","displayPath":"Library\\Scans"}})";
  const std::string brainEntry = "Brain path=/d/Brain.ovg shown=Scans\n";
  // Each case puts `files` into an empty data root, reloads and compares the whole content. In the
  // 1.1 case "Library" itself goes and "Library\Scans" becomes "Scans", while the synced folders
  // stay as they are. In the array case type names are case-sensitive: "Sparse" is not known, so B
  // keeps the default type and shows none.
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    bool pathFirst;  // GetFilePath prepares the file before the reload
    std::string content;
  } cases[] = {
      {"oldest file", {{"ProjectLibrary.json", brain}}, false, brainEntry + "folders \nsynced "},
      {"oldest file, path asked first",
       {{"ProjectLibrary.json", brain}},
       true,
       brainEntry + "folders \nsynced "},
      {"older name wins over oldest",
       {{"OrvantaLibrary.json", R"({"Version":"1.2","Projects":{"A":{"name":"A"}}})"},
        {"ProjectLibrary.json", brain}},
       false,
       "A\nfolders \nsynced "},
      {"version 1.1 drops the Library folder",
       {{"OrvantaLibrary.json",
         R"({"Version":"1.1","Folders":["Library","Library\\Scans","Other"],)"
         R"("SyncedFolders":["Library\\Sync"],"Projects":{"A":{"name":"A","displayPath":"Library"}}})"}},
       false,
       "A\nfolders Scans,Other\nsynced Library\\Sync"},
      {"version 1.2 keeps it",
       {{kFile, R"({"Version":"1.2","Folders":["Library\\Scans"],)"
                R"("Projects":{"A":{"name":"A","displayPath":"Library\\Scans"}}})"}},
       false,
       "A shown=Library\\Scans\nfolders Library\\Scans\nsynced "},
      {"no version is 1.0 and keeps it",
       {{kFile,
         R"({"Folders":["Library\\Scans"],"Projects":{"A":{"name":"A","displayPath":"Library\\Scans"}}})"}},
       false,
       "A shown=Library\\Scans\nfolders Library\\Scans\nsynced "},
      {"records in an array, comments, later duplicates win",
       {{kFile,
         "// saved by hand\n{\"Projects\":[{\"name\":\"A\",\"type\":\"sparse\",\"notes\":\"1\"},"
         "{\"name\":\"B\",\"type\":\"Sparse\",\"local\":false,\"mandatory\":true,"
         "\"signed\":1,\"grade\":3},{\"name\":\"A\",\"type\":\"sparse\",\"notes\":\"2\"}],"
         "\"Hashes\":{\"h\":\"B\"}}"}},
       false,
       "A type=1 notes=2\nB signed=1 grade=3 mandatory remote\n  hash h\nfolders \nsynced "},
      {"an interrupted older save's backup is restored",
       {{std::string(kFile) + ".bak", R"({"Version":"1.2","Projects":{"A":{"name":"A"}}})"},
        {"ProjectLibrary.json", brain}},
       false,
       "A\nfolders \nsynced "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the previous case would otherwise take part in the choice of which one is
    // read.
    fs::remove_all(Root());
    for (const auto& [name, text] : c.files) Write(name, text);
    VolumeLibrary lib;
    if (c.pathFirst) lib.GetFilePath();
    lib.ReloadLibrary();
    EXPECT_EQ(Content(lib), c.content);
    // Nothing was saved explicitly, so this holds only if the reload itself wrote the converted
    // content.
    EXPECT_EQ(Persisted(), c.content);
    EXPECT_EQ(PyJson("d['Version']"), "\"1.2\"");
    std::vector<std::string> others;
    for (const auto& [name, text] : c.files) {
      // The current file is rewritten and the backup is used up; any other older file must keep
      // its exact text. That the backup is gone is checked by ExpectOnlyLibraryFiles.
      if (name == kFile || name == std::string(kFile) + ".bak") continue;
      EXPECT_EQ(Read(name), text) << name;
      others.push_back(name);
    }
    ExpectOnlyLibraryFiles(others);
  }
  // The oldest file's record sits under "Projects" of the rewritten file.
  EXPECT_EQ(PyJson("list(d['Projects'])"), "[\"A\"]");
}

// The file is written in JsonCpp's styled layout byte for byte: read back with JsonCpp
// and written again with its styled writer it comes out the same, for texts of any bytes
// (control characters, NULs, every length of UTF-8 sequence, broken ones) and folder lists
// on one line and on many.
TEST_F(VolumeLibraryTest, TheFileIsInTheStyledLayout) {
  // The seed is fixed, so a round that fails does so again on the next run.
  std::mt19937 random(7);
  auto text = [&random](size_t most, bool nul) {
    // Besides plain and escaped characters there are whole UTF-8 sequences of two to four bytes,
    // sequences cut short, an overlong form, a surrogate, a five-byte form and stray bytes. Joined
    // at random they also form new combinations at the seams.
    static const std::vector<std::string> pieces = {"a",
                                                    "Z",
                                                    "/",
                                                    "\\",
                                                    "\"",
                                                    " ",
                                                    "\n",
                                                    "\t",
                                                    "\b",
                                                    "\f",
                                                    "\r",
                                                    "\x01",
                                                    "\x1f",
                                                    "\x7f",
                                                    "\xC3\xA9",
                                                    "\xE2\x82\xAC",
                                                    "\xF0\x9F\x98\x80",
                                                    "\xC3",
                                                    "\xE2\x82",
                                                    "\xF0\x9F\x98",
                                                    "\xC0\x80",
                                                    "\xED\xA0\x80",
                                                    "\xF8\x88\x80\x80\x80",
                                                    "\xFF",
                                                    "\x80",
                                                    "0123456789"};
    std::string s;
    // `most` counts pieces, not bytes: a text(4, ...) can reach 40 bytes when it draws the ten
    // digits four times.
    const size_t n = random() % (most + 1);
    for (size_t i = 0; i < n; ++i) s += pieces[random() % pieces.size()];
    // The NUL is inserted separately because a piece made from a literal would end at it. It goes
    // into the middle, where it can also split a multi-byte sequence; an empty text becomes a
    // single NUL.
    if (nul && random() % 4 == 0) s.insert(s.size() / 2, 1, '\0');
    return s;
  };
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(Root());
    VolumeLibrary lib;
    lib.ReloadLibrary();
    // Round 0 always has no entries, which covers the form where "Projects" is null.
    const int entries = round == 0 ? 0 : int(random() % 6);
    for (int i = 0; i < entries; ++i) {
      // The prefix "n" with the number keeps names distinct and not empty, since an entry without
      // a name is not stored. Names are made without NULs, the other texts with them.
      Entry e = Make("n" + std::to_string(i) + text(3, false), text(8, true), text(8, true));
      e.notes = text(12, true);
      e.voxelSize = text(4, true);
      e.thumbnail = text(4, true);
      e.creationDate = text(4, true);
      e.dataType = text(4, true);
      e.grade = int(random() % 2001) - 1000;
      e.isSigned = int(random() % 3);
      // The third value, 2, is a type without a name, so the writer also has to cope with an entry
      // whose type has no text.
      e.type = Entry::Type(random() % 3);
      e.mandatory = random() % 2;
      e.local = random() % 2;
      // False puts off the save; the one SaveLibrary below writes the entries and folders
      // together.
      lib.PutEntry(e, random() % 2 ? text(5, false) : "", false);
    }
    for (bool synced : {false, true}) {
      const size_t folders = random() % 30;
      for (size_t i = 0; i < folders; ++i)
        lib.AddFolder(std::to_string(i) + text(round % 2 ? 1 : 6, true), synced, false);
    }
    lib.SaveLibrary();
    const std::string file = Read(kFile);
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value document;
    std::string errors;
    ASSERT_TRUE(reader->parse(file.data(), file.data() + file.size(), &document, &errors))
        << errors;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // JsonCpp marks StyledWriter as deprecated, but its layout is the one the file is held to, so
    // the warning is switched off for this line alone.
    EXPECT_EQ(Json::StyledWriter().write(document), file);
#pragma GCC diagnostic pop
  }
}

TEST_F(VolumeLibraryTest, CitationsGoToTheProjectAndSignaturesAreSettled) {
  const fs::path plain = Sample(Home() / "p", "S");
  const fs::path sealed = Sample(Home() / "q", "T");
  ASSERT_TRUE(ProjectIO::Sign(sealed.string()));
  // Four records for four outcomes: S has a citation and an unsettled state, T a signed project, U
  // the same file as S but no "signed" field, and G a file that does not exist.
  Write(
      kFile,
      "{\"Version\":\"1.2\",\"Projects\":{"
      "\"S\":{\"name\":\"S\",\"path\":\"" +
          plain.string() +
          "\",\"citation\":\"C1\",\"signed\":2},"
          "\"T\":{\"name\":\"T\",\"path\":\"" +
          sealed.string() +
          "\",\"signed\":2},"
          "\"U\":{\"name\":\"U\",\"path\":\"" +
          plain.string() +
          "\"},"
          "\"G\":{\"name\":\"G\",\"path\":\"/nowhere/G.ovg\",\"citation\":\"C2\",\"signed\":2}}}");
  OvTest::LogCapture log;
  VolumeLibrary lib;
  lib.ReloadLibrary();
  // A recorded state of 2 (unknown) makes the library look into the project file and settle on 0
  // or 1. U has no such field, so it stays unknown although its file is the one that settled S.
  EXPECT_EQ(lib.GetEntry("S").isSigned, Entry::NOT_SIGNED);
  EXPECT_EQ(lib.GetEntry("T").isSigned, Entry::SIGNED);
  EXPECT_EQ(lib.GetEntry("U").isSigned, Entry::UNKNOWN);  // the file is not examined
  EXPECT_EQ(lib.GetEntry("G").isSigned, Entry::UNKNOWN);  // no project file to examine
  EXPECT_TRUE(log.Contains("the citation of /nowhere/G.ovg is dropped")) << log.Text();
  // No record keeps its citation: that of S now lies in the project, that of G is lost with a
  // warning, as there is no file to take it.
  EXPECT_EQ(PyJson("[r.get('citation') for r in d['Projects'].values()]"),
            "[null, null, null, null]");
  EXPECT_EQ(PyJson("[d['Projects'][n]['signed'] for n in 'GSTU']"), "[2, 0, 1, 2]");
  // The closed project's database is packed into its archive: unpacked, plyvel reads it.
  const fs::path unpacked = Home() / "unpacked";
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c 'import zipfile, sys; "
                               "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                               OvTest::ShellQuote((Home() / "p" / "S.ovm").string()) + " " +
                               OvTest::ShellQuote(unpacked.string())),
            0);
  const auto records = OvTest::DumpLevelDB(unpacked);
  ASSERT_TRUE(records.count("citation"));
  // The citation is stored as a four-byte length, lowest byte first, and then the text: 02 00 00
  // 00 is 2, and 43 31 is "C1".
  EXPECT_EQ(OvTest::Hex(records.at("citation")), "02 00 00 00 43 31");
}

TEST_F(VolumeLibraryTest, EntriesAndHashesPersist) {
  VolumeLibrary lib;
  lib.ReloadLibrary();
  // Each field gets a value other than its default, so one that is lost on the way shows up in
  // Describe().
  Entry full = Make("Full", "Scans");
  full.type = Entry::SPARSE;
  full.notes = "n \"quoted\"\nline";
  full.voxelSize = "1x1x2";
  full.thumbnail = "iVBOR";
  full.creationDate = "2024-01-02";
  full.dataType = "16-Bit";
  full.isSigned = Entry::SIGNED;
  full.grade = -4;
  full.mandatory = true;
  full.local = false;
  lib.PutEntry(full);
  EXPECT_EQ(Describe(lib.GetEntry("Full")), Describe(full));

  // A hash names the entry it was last given to.
  lib.PutEntry(Make("A"), "h1");
  lib.PutEntry(Make("B"), "h1");
  EXPECT_EQ(lib.GetProjectByHash("h1").name, "B");
  EXPECT_EQ(lib.GetHashByProject("A"), "");
  // A project file's hash field is NUL-padded: the padding is not part of the hash, and a
  // field of NULs alone is none.
  lib.PutEntry(Make("C"), "abc" + std::string(253, '\0'));
  lib.PutEntry(Make("D"), std::string(256, '\0'));
  EXPECT_EQ(lib.GetHashByProject("C"), "abc");
  EXPECT_EQ(lib.GetProjectByHash("abc" + std::string(253, '\0')).name, "C");
  EXPECT_EQ(lib.GetHashByProject("D"), "");
  EXPECT_EQ(Describe(lib.GetProjectByHash("unknown")), Describe(Entry()));
  // Two entries of one path: the first by name.
  lib.PutEntry(Make("Z", "", "/p/shared.ovg"));
  lib.PutEntry(Make("Y", "", "/p/shared.ovg"));
  EXPECT_EQ(lib.GetEntryFromPath("/p/shared.ovg").name, "Y");
  EXPECT_TRUE(lib.HasProjectFile("/p/shared.ovg"));
  EXPECT_FALSE(lib.HasProjectFile("/p/other.ovg"));
  EXPECT_EQ(Persisted(), Content(lib));

  // An entry without a name is not stored, and the file is not written.
  const std::string before = Read(kFile);
  // Comparing the text would not notice a save that writes the same bytes again; the time of the
  // last write does.
  const auto written = fs::last_write_time(Root() / kFile);
  lib.PutEntry(Make(""), "h9");
  // The hash given along with the nameless entry is not kept either.
  EXPECT_EQ(lib.GetProjectByHash("h9").name, "");
  EXPECT_EQ(Read(kFile), before);
  EXPECT_EQ(fs::last_write_time(Root() / kFile), written);

  // Without saving, the change stays in memory until the next save.
  lib.PutEntry(Make("Later"), "", false);
  EXPECT_EQ(Read(kFile), before);
  lib.SaveLibrary();
  EXPECT_EQ(Persisted(), Content(lib));
  ExpectOnlyLibraryFiles();

  // A hash whose project has no entry gives the default entry.
  Write(kFile, R"({"Hashes":{"h7":"Nobody"},"Projects":{"A":{"name":"A"}}})");
  lib.ReloadLibrary();
  EXPECT_EQ(Describe(lib.GetProjectByHash("h7")), Describe(Entry()));
  EXPECT_EQ(lib.GetHashByProject("Nobody"), "h7");
  // Deleting a name without entry is reported; its hash mapping goes all the same.
  OvTest::LogCapture log;
  lib.DeleteEntry("Nobody");
  EXPECT_TRUE(log.Contains("No such entry in the volume library: Nobody")) << log.Text();
  EXPECT_EQ(lib.GetHashByProject("Nobody"), "");
  EXPECT_TRUE(lib.HasEntry("A"));
  EXPECT_EQ(Persisted(), Content(lib));
}

// Folder operations on a library read from a file, checked in memory and as another
// instance reads the file afterwards.
TEST_F(VolumeLibraryTest, FolderOperations) {
  // "Scans2" begins like "Scans" without lying in it, so an operation that compares prefixes
  // without the "\" would wrongly reach it. Both folder lists hold "Scans", which shows that a
  // change to one leaves the other alone.
  const std::string start =
      R"({"Folders":["Scans","Scans\\2019","Scans2","Other"],"SyncedFolders":["Scans","Scans\\2019","X"],)"
      R"("Projects":{"a":{"name":"a","displayPath":"Scans"},"b":{"name":"b","displayPath":"Scans\\2019"},)"
      R"("c":{"name":"c","displayPath":"Scans2"},"m":{"name":"m","displayPath":"Scans","mandatory":true}}})";
  auto entries = [](const VolumeLibrary& lib) {
    std::string text;
    for (const Entry& e : lib.GetLibraryEntries()) text += e.name + ":" + e.displayPath + " ";
    return text;
  };
  // In a plain delete the mandatory entry m survives and moves to the top level, while the synced
  // delete takes it as well. A rename carries sub-folders and entries along. Adding a listed
  // folder moves it to the end and drops the sub-folders listed under it: "Scans" gives
  // "Scans2,Other,Scans".
  const struct {
    const char* name;
    std::function<void(VolumeLibrary&)> change;
    const char* folders;
    const char* synced;
    const char* entries;
    bool unchanged = false;  // nothing changes, nothing is written
  } cases[] = {
      {"delete with entries", [](VolumeLibrary& l) { l.DeleteFolder("Scans"); }, "Scans2,Other",
       "Scans,Scans\\2019,X", "c:Scans2 m: "},
      {"delete synced with entries", [](VolumeLibrary& l) { l.DeleteFolder("Scans", true, true); },
       "Scans,Scans\\2019,Scans2,Other", "X", "c:Scans2 "},
      {"delete without entries", [](VolumeLibrary& l) { l.DeleteFolder("Scans", false); },
       "Scans2,Other", "Scans,Scans\\2019,X", "a:Scans b:Scans\\2019 c:Scans2 m:Scans "},
      {"rename", [](VolumeLibrary& l) { l.UpdateFolder("Scans", "Data"); },
       "Data,Data\\2019,Scans2,Other", "Scans,Scans\\2019,X",
       "a:Data b:Data\\2019 c:Scans2 m:Data "},
      {"rename onto a listed folder", [](VolumeLibrary& l) { l.UpdateFolder("Scans", "Other"); },
       "Scans,Scans\\2019,Scans2,Other", "Scans,Scans\\2019,X",
       "a:Scans b:Scans\\2019 c:Scans2 m:Scans ", true},
      {"rename of an unlisted folder", [](VolumeLibrary& l) { l.UpdateFolder("Nope", "Data"); },
       "Scans,Scans\\2019,Scans2,Other", "Scans,Scans\\2019,X",
       "a:Scans b:Scans\\2019 c:Scans2 m:Scans ", true},
      {"add over its sub-folder", [](VolumeLibrary& l) { l.AddFolder("Scans\\2019"); },
       "Scans,Scans2,Other,Scans\\2019", "Scans,Scans\\2019,X",
       "a:Scans b:Scans\\2019 c:Scans2 m:Scans "},
      {"add a parent", [](VolumeLibrary& l) { l.AddFolder("Scans"); }, "Scans2,Other,Scans",
       "Scans,Scans\\2019,X", "a:Scans b:Scans\\2019 c:Scans2 m:Scans "},
      {"entry in a new synced folder",
       [](VolumeLibrary& l) {
         // The entry is only returned, not put into the library, so "n" is missing from the
         // expected entries. What does change is the folder list: "New" is added to the synced
         // folders, and without a folder argument the empty top-level name is added to the plain
         // ones.
         const Entry e = l.CreateEntryFromPath("/p/n.ovg", "n", "New", true);
         EXPECT_EQ(e.displayPath, "New");
         EXPECT_EQ(e.path, "/p/n.ovg");
       },
       "Scans,Scans\\2019,Scans2,Other", "Scans,Scans\\2019,X,New",
       "a:Scans b:Scans\\2019 c:Scans2 m:Scans "},
      {"entry at the top level", [](VolumeLibrary& l) { l.CreateEntryFromPath("/p/n.ovg", "n"); },
       "Scans,Scans\\2019,Scans2,Other,", "Scans,Scans\\2019,X",
       "a:Scans b:Scans\\2019 c:Scans2 m:Scans "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(kFile, start);
    VolumeLibrary lib;
    lib.ReloadLibrary();
    // Read after the reload, which rewrites the file in its own layout; the text in `start` would
    // never match.
    const std::string text = Read(kFile);
    const auto written = fs::last_write_time(Root() / kFile);
    c.change(lib);
    EXPECT_EQ(Join(lib.GetFolders()), c.folders);
    EXPECT_EQ(Join(lib.GetFolders(true)), c.synced);
    EXPECT_EQ(entries(lib), c.entries);
    if (c.unchanged) {
      EXPECT_EQ(Read(kFile), text);  // nothing changed, nothing written
      EXPECT_EQ(fs::last_write_time(Root() / kFile), written);
    }
    // No case calls SaveLibrary, so each folder operation must have saved by itself.
    EXPECT_EQ(Persisted(), Content(lib));
  }
}

TEST_F(VolumeLibraryTest, MandatoryProjectsAreAlwaysListed) {
  // Three projects in the mandatory folder: M unsigned, H signed, and K, whose name the user's own
  // library file already uses for another project.
  const fs::path m = Sample(Root() / "mandatory", "M");
  const fs::path h = Sample(Root() / "mandatory", "H");
  ASSERT_TRUE(ProjectIO::Sign(h.string()));
  Sample(Root() / "mandatory", "K");
  Write(kFile, R"({"Projects":{"K":{"name":"K","path":"/mine/K.ovg","notes":"mine"}}})");
  VolumeLibrary lib;
  lib.ReloadLibrary();

  const Entry entry = lib.GetEntry("M");
  std::string created;
  {
    ProjectIO::Project project = ProjectIO::OpenProject(m.string());
    created = project.GetProjectCreationTime();
  }
  Entry expected = Make("M", "", m.string());
  // A mandatory project is entered as signed even though M itself was never signed. Its creation
  // date and data type come from the project file, and it lies at the top level.
  expected.isSigned = Entry::SIGNED;
  expected.creationDate = created;
  expected.dataType = "8-Bit";
  expected.mandatory = true;
  EXPECT_EQ(Describe(entry), Describe(expected));
  // The unsigned sample has no hash; the sealed one has its digest, which names it.
  EXPECT_EQ(lib.GetHashByProject("M"), "");
  const std::string hash = lib.GetHashByProject("H");
  EXPECT_EQ(hash.size(), 64u) << hash;
  EXPECT_EQ(lib.GetProjectByHash(hash).name, "H");
  // An entry of the same name stays as it was.
  EXPECT_EQ(Describe(lib.GetEntry("K")), "K path=/mine/K.ovg notes=mine");
  EXPECT_EQ(Persisted(), Content(lib));

  // Deleting a mandatory entry has no lasting effect: it is back at once with the same fields.
  lib.DeleteEntry("M");
  EXPECT_EQ(Describe(lib.GetEntry("M")), Describe(entry));
  // Until now the user's own K hid the mandatory project of that name. With it gone, the mandatory
  // one takes its place.
  lib.DeleteEntry("K");
  EXPECT_TRUE(lib.GetEntry("K").mandatory);
}

TEST_F(VolumeLibraryTest, ImportedProjectsAreEnteredUnderTheirStem) {
  // The dot in the name checks that only the last extension is cut: "Brain.2019.ovg" must be
  // entered as "Brain.2019", not "Brain".
  const fs::path plain = Sample(Home() / "p", "Brain.2019");
  VolumeLibrary lib;
  lib.ReloadLibrary();
  lib.PutEntry(Make("Brain.2019", "Scans"));
  EXPECT_TRUE(lib.ImportProject(plain.string()));
  // The import replaces the entry of that name as a whole: the folder "Scans" is gone, and the
  // state is read from the file, 0 for not signed.
  EXPECT_EQ(Describe(lib.GetEntry("Brain.2019")),
            "Brain.2019 path=" + plain.string() + " signed=0");
  const std::string before = Content(lib);
  OvTest::WriteFile(Home() / "p" / "x.ovg", "not a project");
  EXPECT_FALSE(lib.ImportProject((Home() / "p" / "x.ovg").string()));
  EXPECT_FALSE(lib.ImportProject(boost::filesystem::path("/nowhere/y.ovg")));
  // A file that is not a project and a file that does not exist are both refused before anything
  // in the library changes.
  EXPECT_EQ(Content(lib), before);
  EXPECT_EQ(Persisted(), before);
}

// A project given by a path relative to the working folder is stored by its absolute path,
// so that it opens from any other working folder; a missing file is said by name.
TEST_F(VolumeLibraryTest, RelativePathsAreStoredAbsolute) {
  const fs::path plain = Sample(Home() / "proj" / "a", "a");
  // The working folder belongs to the whole process, so it is put back at the end of the test for
  // those that run after it.
  const fs::path previous = fs::current_path();
  fs::current_path(Home());
  VolumeLibrary lib;
  lib.ReloadLibrary();
  lib.PutEntry(Make("put", "Scans", "proj/a/a.ovg"));
  // The "./" in the middle must vanish, so that this path and "proj/a/a.ovg" are stored and found
  // as the same one.
  EXPECT_TRUE(lib.ImportProject(std::string("proj/./a/a.ovg")));
  EXPECT_TRUE(lib.HasProjectFile("proj/a/a.ovg"));
  EXPECT_EQ(lib.GetEntryFromPath("proj/a/a.ovg").name, lib.GetEntry("a").name);
  fs::create_directories(Home() / "elsewhere");
  // From here on the relative path leads nowhere; only the stored absolute paths still reach the
  // project.
  fs::current_path(Home() / "elsewhere");
  for (const char* name : {"put", "a"}) {
    EXPECT_EQ(lib.GetEntry(name).path, plain.string()) << name;
    EXPECT_EQ(VolumeLibrary::MissingFileMessage(lib.GetEntry(name)), "") << name;
  }
  // A changed copy is enough, because the message is made from the entry passed in and not from
  // the library.
  VolumeLibrary::LibraryEntry gone = lib.GetEntry("a");
  gone.path = (Home() / "gone.ovg").string();
  EXPECT_EQ(VolumeLibrary::MissingFileMessage(gone),
            "The file of project a is missing: " + gone.path);
  // A relative path typed into the library file is read against the file's folder, not the
  // working folder, and saved whole.
  const fs::path typed = Sample(Root() / "typed" / "t", "t");
  Write(kFile,
        "{\"Version\":\"1.2\",\"Projects\":{\"t\":{\"name\":\"t\",\"path\":\"typed/./t/t.ovg\"}}}");
  // The working folder is still "elsewhere", so resolving the path against it instead of the
  // library file's folder would give a different result.
  VolumeLibrary reread;
  reread.ReloadLibrary();
  EXPECT_EQ(reread.GetEntry("t").path, typed.string());
  EXPECT_EQ(VolumeLibrary::MissingFileMessage(reread.GetEntry("t")), "");
  reread.SaveLibrary();
  EXPECT_EQ(PyJson("d['Projects']['t']['path']"), "\"" + typed.string() + "\"");
  fs::current_path(previous);
}

TEST_F(VolumeLibraryTest, RenamesMoveTheProjectFilesAndNeverReplaceAnother) {
  const fs::path dir = Home() / "p";
  // The contents differ from file to file, so a moved file can be told from another one that took
  // its name.
  const std::map<std::string, std::string> files{
      {"Old.ovg", "g"}, {"Old.ovm", "m"}, {"Old.bak", "b"}, {"cells.ims", "i"}};
  // Each use starts from the same state: fresh project files, no library file, and the three
  // entries Old, Cells and Taken. The mark, the notes and the hash on Old show what a rename
  // carries over.
  auto setUp = [&](VolumeLibrary& lib) {
    fs::remove_all(dir);
    fs::remove(Root() / kFile);
    lib.ReloadLibrary();
    for (const auto& [name, bytes] : files) OvTest::WriteFile(dir / name, bytes);
    Entry old = Make("Old", "Scans", (dir / "Old.ovg").string());
    old.mandatory = true;
    old.notes = "kept";
    lib.PutEntry(old, "h");
    Entry cells = Make("Cells", "", (dir / "cells.ims").string());
    cells.isSigned = Entry::NOT_SIGNED;
    lib.PutEntry(cells);
    lib.PutEntry(Make("Taken"));
  };
  {
    VolumeLibrary lib;
    setUp(lib);
    EXPECT_EQ(lib.RenameEntry("New", (dir / "Old.ovg").string()), (dir / "New.ovg").string());
    // The .ovg, .ovm and .bak files share one stem and move together; if only the first moved, the
    // project would lose the files that belong to it.
    EXPECT_EQ(Tree(dir), (std::vector<std::string>{"New.bak", "New.ovg", "New.ovm", "cells.ims"}));
    EXPECT_EQ(OvTest::ReadFile(dir / "New.ovm"), "m");
    EXPECT_FALSE(lib.HasEntry("Old"));
    // Folder and notes follow to the new name, but the mandatory mark does not.
    EXPECT_EQ(Describe(lib.GetEntry("New")),
              "New path=" + (dir / "New.ovg").string() + " shown=Scans notes=kept");
    EXPECT_EQ(lib.GetHashByProject("New"), "h");
    // An HDF5 volume keeps its file.
    EXPECT_EQ(lib.RenameEntry("Cells2", (dir / "cells.ims").string()),
              (dir / "cells.ims").string());
    EXPECT_EQ(lib.GetEntry("Cells2").path, (dir / "cells.ims").string());
    EXPECT_TRUE(fs::exists(dir / "cells.ims"));
    EXPECT_EQ(Persisted(), Content(lib));
  }
  // In each case the rename must return an empty path and change neither files nor entries. In the
  // second one only the companion file New.ovm is in the way, so checking for New.ovg alone would
  // overwrite it. The empty log text of the last case matches any output.
  const struct {
    const char* name;
    std::string newName;
    std::string path;
    std::function<void()> prepare;
    const char* log;
  } refusals[] = {
      {"another entry has the name", "Taken", (dir / "Old.ovg").string(), [] {},
       "an entry of that name exists"},
      {"a target file exists", "New", (dir / "Old.ovg").string(),
       [&] { OvTest::WriteFile(dir / "New.ovm", "other"); }, "New.ovm exists"},
      {"a name reaching out of the folder", "../New", (dir / "Old.ovg").string(), [] {},
       "Invalid name: ../New"},
      {"an empty name", "", (dir / "Old.ovg").string(), [] {}, "Invalid name: "},
      {"no entry has the path", "New", (dir / "Nope.ovg").string(), [] {}, ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    VolumeLibrary lib;
    setUp(lib);
    c.prepare();
    // Taken after prepare(), so the obstacle itself is part of it. It covers the whole home folder
    // and not only the project's, so a file that "../New" had put one level up would be seen.
    const std::vector<std::string> before = Tree(Home());
    const std::string content = Content(lib);
    OvTest::LogCapture log;
    EXPECT_EQ(lib.RenameEntry(c.newName, c.path), "");
    EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    EXPECT_EQ(Tree(Home()), before);
    EXPECT_EQ(Content(lib), content);
  }
}

// A save that cannot write reports it and leaves the old file whole; the change stays in
// memory and reaches the file with the next save that can write.
TEST_F(VolumeLibraryTest, AFailedSaveLeavesTheOldFile) {
  VolumeLibrary lib;
  lib.ReloadLibrary();
  for (int i = 0; i < 20; ++i) lib.PutEntry(Make("E" + std::to_string(i)), "", false);
  lib.SaveLibrary();
  const std::string before = Read(kFile);
  // The file must be well above the limit set below, or the save would succeed and the test would
  // prove nothing.
  ASSERT_GT(before.size(), 2000u);
  // Files may not grow past 1 KiB: the temporary file's write fails (EFBIG, not a signal).
  struct sigaction ignore {
  }, saved{};
  // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error that
  // the library can report.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  rlimit limit{}, old{};
  getrlimit(RLIMIT_FSIZE, &old);
  limit = old;
  // Only the soft limit is lowered: a process without privileges could not raise the hard limit
  // again.
  limit.rlim_cur = 1024;
  setrlimit(RLIMIT_FSIZE, &limit);
  OvTest::LogCapture log;
  lib.PutEntry(Make("Added"));
  // The limit holds for any file this process writes, so it is lifted before the checks and the
  // next save.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_TRUE(log.Contains("E: Failed to save volume library: can not write")) << log.Text();
  // The old content survives because the write that failed went to a temporary file, which must be
  // cleaned up as well.
  EXPECT_EQ(Read(kFile), before);
  ExpectOnlyLibraryFiles();
  lib.SaveLibrary();
  EXPECT_EQ(Persisted(), Content(lib));
  EXPECT_NE(Persisted().find("Added path="), std::string::npos);
}

// Host threads change one library at once: every entry reaches the file.
TEST_F(VolumeLibraryTest, ConcurrentChangesAllReachTheFile) {
  VolumeLibrary lib;
  lib.ReloadLibrary();
  std::vector<std::thread> threads;
  // Eight threads with 100 entries each make 800 distinct names and as many hashes. Each PutEntry
  // also saves, so writes to the file compete as well as changes in memory, with lookups running
  // in between.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&lib, t] {
      for (int i = 0; i < 100; ++i) {
        const std::string name = "t" + std::to_string(t) + "e" + std::to_string(i);
        lib.PutEntry(Make(name), "h" + name);
        lib.GetEntry(name);
        lib.GetFolders();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(lib.GetLibraryEntries().size(), 800u);
  // Counted in the file itself: a save that wrote an older state over a newer one would leave
  // fewer than 800.
  EXPECT_EQ(PyJson("[len(d['Projects']), len(d['Hashes'])]"), "[800, 800]");
  EXPECT_EQ(Persisted(), Content(lib));
}

TEST_F(VolumeLibraryTest, RemoteProjectCallbackReachesTheHost) {
  // Declared before the library, the recorder is destroyed after it, so the pointer handed over
  // stays valid for as long as the library lives.
  struct Recorder : CSharpCallback {
    std::vector<std::string> texts;
    int voids = 0;
    void PerformVoidCallback() override { ++voids; }
    void PerformVoidCallbackStringArg(const std::string& text) override { texts.push_back(text); }
  } recorder;
  VolumeLibrary lib;
  // Without a callback set, before the first and after the null one, a trigger does nothing. Only
  // "Remote" is recorded, and it arrives through the variant that takes a text, not the void one.
  lib.TriggerRemoteProjectOpenedCallback("none");
  lib.SetRemoteProjectOpenedCallback(&recorder);
  lib.TriggerRemoteProjectOpenedCallback("Remote");
  lib.SetRemoteProjectOpenedCallback(nullptr);
  lib.TriggerRemoteProjectOpenedCallback("after");
  EXPECT_EQ(recorder.texts, std::vector<std::string>{"Remote"});
  EXPECT_EQ(recorder.voids, 0);
}

}  // namespace
