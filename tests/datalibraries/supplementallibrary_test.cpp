// The supplemental library over a private data root: formats, the index, the active files
// list, adding pictures and files, re-ordering, renames, removals and slide-show archives.
#include "datalibraries/supplementallibrary.h"

#include "configsettings/configmanager.h"
#include "datalibraries/libraryfiles.h"
#include "libraryfixture.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/logcapture.h"
#include "support/python.h"

namespace {

namespace fs = std::filesystem;
using Path = SupplementalLibrary::Path;
using Library = SupplementalLibrary;

// Python() puts these lines in front of each script, so a script can use zipfile, json, Image and
// `folder`, its first argument, without importing anything. The closing newline lets the script
// start on a line of its own.
const std::string kSupplementalPython =
    "import sys, zipfile, json\nfrom PIL import Image\nfolder = sys.argv[1]\n";

// Pairs files on disk with a hand-written index, so a test can give the library duplicates, gaps
// or broken entries and then reload it. Python scripts make the inputs and examine the results
// without going through the library.
class SupplementalLibraryTest : public OvTest::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // The config variable is reached by static calls and SetActiveFilesList writes it, so a folder
    // chosen in one test would still be active in the next one run in the same process.
    ConfigManager::SetStringVariable("activeSupplementalDirectory", "");
  }
  void Python(const std::string& script, std::string* output = nullptr) {
    std::string text;
    // ASSERT needs a function returning void, hence the output pointer. On failure it leaves only
    // this helper: the test goes on and `output` keeps its old value.
    ASSERT_EQ(OvTest::RunPythonIn(Home().string(), kSupplementalPython + script, &text), 0) << text;
    if (output) *output = text;
  }
  // Files below the supplemental folder and the index that lists them with these indices.
  void Files(const std::vector<std::pair<std::string, int>>& entries) {
    // One entry {"supplemental/a.png", 1} gives [{"index": 1, "path": "supplemental/a.png"}].
    // Paths go in unescaped, so they must hold no quote or backslash.
    std::string index = "[";
    for (const auto& [path, position] : entries) {
      // The name alone decides what is created: a path without extension becomes a folder, any
      // other a one-byte file.
      if (Path(path).extension().empty())
        fs::create_directories(Root() / path);
      else
        Write(path, "x");
      // At the first entry the text is just "[", size 1, so no comma is put in front. An empty
      // list ends up as "[]".
      index += std::string(index.size() > 1 ? "," : "") +
               "{\"index\": " + std::to_string(position) + ", \"path\": \"" + path + "\"}";
    }
    Write("supplementalLibrary.json", index + "]");
  }
  static std::vector<int> Indices(const Library& library, const std::vector<std::string>& paths) {
    std::vector<int> indices;
    for (const std::string& p : paths) indices.push_back(library.GetIndexByPath(p));
    return indices;
  }
};

TEST_F(SupplementalLibraryTest, FormatsByExtension) {
  // Only names are judged; none of these files exist. The extension matches in either case and as
  // a whole, so "a.pngx" is unknown. A name without extension counts as a folder, even the empty
  // one, while the lone dot of "name." is an extension that is not known.
  const std::pair<const char*, Library::SupplementalFileFormat> cases[] = {
      {"a.png", Library::PNG},     {"a.PNG", Library::PNG},     {"a.ovc", Library::OVC},
      {"folder", Library::Folder}, {"a.jpg", Library::Unknown}, {"a.pngx", Library::Unknown},
      {"name.", Library::Unknown}, {"", Library::Folder},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(Library::GetFileFormat(name), format) << name;
}

TEST_F(SupplementalLibraryTest, IndexAndActiveFilesList) {
  {
    Library library;
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetIndexMap().empty());
    // A library without entries is written as JSON null, not as an empty array. The reload must
    // accept that, and also an object where the array belongs.
    EXPECT_EQ(Read("supplementalLibrary.json"), "null\n");
    Write("supplementalLibrary.json", "{}");
    library.ReloadLibrary();
    EXPECT_TRUE(library.GetIndexMap().empty());
  }
  // Two entries share index 1: the one the folder lists later stays; a folder expands in place.
  Files({{"supplemental/a.png", 1},
         {"supplemental/b.png", 1},
         {"supplemental/c.ovc", 0},
         {"supplemental/sub", 2},
         {"supplemental/sub/d.png", 1},
         {"supplemental/sub/e.png", 0},
         {"supplemental/bad", 5}});
  // Folder listings come in no fixed order, so the test asks for the same listing and works out
  // which of the two files with index 1 survives. If a.png is listed before b.png, b.png is the
  // later one and stays.
  std::vector<std::string> listed;
  QF::FileSystem::GetFileList((Root() / "supplemental").string() + "/*", listed, false);
  const std::string later = std::find(listed.begin(), listed.end(), "a.png") <
                                    std::find(listed.begin(), listed.end(), "b.png")
                                ? "supplemental/b.png"
                                : "supplemental/a.png";
  Library library;
  library.ReloadLibrary();
  std::vector<std::string> active;
  for (const Path& p : library.GetActiveFilesList()) active.push_back(p.generic_string());
  // By index: c.ovc (0), the survivor (1), then sub (2) replaced by its own files in their own
  // order, e.png (0) before d.png (1). The folder "bad" (5) is empty and adds nothing.
  EXPECT_EQ(active, (std::vector<std::string>{"supplemental/c.ovc", later, "supplemental/sub/e.png",
                                              "supplemental/sub/d.png"}));
  EXPECT_TRUE(library.GetIsActiveDirectoryDirty());
  // A bare file name is enough to find a file in a sub-folder; the answer is relative to the data
  // root.
  EXPECT_EQ(library.GetPath("e.png"), "supplemental/sub/e.png");
  EXPECT_TRUE(library.HasFile("c.ovc"));

  library.SetActiveFilesList("sub");
  EXPECT_EQ(ConfigManager::GetStringVariable("activeSupplementalDirectory"), "sub");
  // With "sub" active only its two files, d.png and e.png, are left.
  EXPECT_EQ(library.GetActiveFilesList().size(), 2u);
  OvTest::LogCapture log;
  // A folder that climbs out of the supplemental folder is not taken: the active path becomes
  // empty.
  library.SetActiveFilesList("../..");
  EXPECT_EQ(library.GetActivePath(), Path());

  // Three broken entries, each skipped by itself with its position in the array, counted from 0.
  // The third lacks an index and also leaves the data root, so only the start of its message is
  // checked, not which reason is given.
  Write("supplementalLibrary.json",
        R"([{"index": "x", "path": "supplemental/a.png"}, 4, {"path": "../../z"}])");
  library.ReloadLibrary();
  EXPECT_TRUE(log.Contains("W: supplemental library entry 0 skipped: its index is not an integer"));
  EXPECT_TRUE(log.Contains("W: supplemental library entry 1 skipped: not an object"));
  EXPECT_TRUE(log.Contains("W: supplemental library entry 2 skipped"));
}

TEST_F(SupplementalLibraryTest, AddedPicturesAreBoundedAndOtherFilesCopied) {
  // The sizes straddle the limit of 1080: square at the limit, one pixel over it, and two widths
  // whose scaled sizes are not whole numbers. The .ovc file holds each byte value once, so a copy
  // that treats it as text would show.
  Python(
      "for w, h in [(2000, 1000), (1920, 1080), (1081, 10), (2131, 100), (1080, 1080)]:\n"
      "    Image.new('RGB', (w, h), (10, 20, 30)).save('%s/p%dx%d.png' % (folder, w, h))\n"
      "open(folder + '/v.ovc', 'wb').write(bytes(range(256)))\n");
  Library library;
  library.ReloadLibrary();
  for (const char* name :
       {"p2000x1000.png", "p1920x1080.png", "p1081x10.png", "p2131x100.png", "p1080x1080.png"})
    library.AddFile((Home() / name).string(), "");
  library.AddFile((Home() / "v.ovc").string(), "");
  EXPECT_EQ(Read("supplemental/v.ovc"), OvTest::ReadFile(Home() / "v.ovc"));
  EXPECT_EQ(library.GetIndexByPath("supplemental/p2000x1000.png"), 0);
  EXPECT_EQ(library.GetIndexByPath("supplemental/v.ovc"), 5);
  std::string sizes;
  // Pillow reads the stored pictures. The three colour values differ, so swapped channels would
  // show, and an added alpha channel would print a fourth number.
  Python(
      "import glob, os\n"
      "for p in sorted(glob.glob(folder + '/.local/state/Orvanta/supplemental/*.png')):\n"
      "    im = Image.open(p); print(os.path.basename(p), im.size[0], im.size[1], im.getpixel((0, "
      "0)))\n",
      &sizes);
  // Sizes are cut, not rounded: 1080 * 1080 / 1920 = 607.5 gives 607, and 10 * 1080 / 1081 = 9.99
  // gives 9. The width 1079 for 2131 is part of the expected result too; exact whole-number
  // arithmetic would give 1080 there.
  EXPECT_EQ(sizes,
            "p1080x1080.png 1080 1080 (10, 20, 30)\np1081x10.png 1080 9 (10, 20, 30)\n"
            "p1920x1080.png 1080 607 (10, 20, 30)\np2000x1000.png 1080 540 (10, 20, 30)\n"
            "p2131x100.png 1079 50 (10, 20, 30)\n");
  library.AddPath("supplemental/p1080x1080.png");
  // Adding a listed path again moves it to the end instead of listing it twice: it had index 4 and
  // is now the last of six.
  EXPECT_EQ(library.GetIndexByPath("supplemental/p1080x1080.png"), 5);

  OvTest::LogCapture log;
  library.AddFile((Home() / "v.ovc").string(), "../");
  library.AddFile((Home() / "missing.ovc").string(), "");
  EXPECT_TRUE(log.Contains("W: Invalid library path: supplemental/../v.ovc"));
  EXPECT_TRUE(log.Contains("E: Copying the supplemental file failed for"));
  // The failed copy must leave no entry behind, or the index would name a file that does not
  // exist.
  EXPECT_FALSE(library.GetIndexMap().count("supplemental/missing.ovc"));
}

TEST_F(SupplementalLibraryTest, RemovingAndReordering) {
  const std::vector<std::string> five = {"supplemental/a.png", "supplemental/b.png",
                                         "supplemental/c.png", "supplemental/d.png",
                                         "supplemental/e.png"};
  std::vector<std::pair<std::string, int>> entries;
  for (int i = 0; i < 5; ++i) entries.push_back({five[size_t(i)], i});
  Files(entries);
  Library library;
  library.ReloadLibrary();
  library.RemoveFile(five[1]);
  EXPECT_FALSE(fs::exists(Root() / five[1]));
  // Removal closes the gap: c, d and e each go down by one.
  EXPECT_EQ(Indices(library, {five[0], five[2], five[3], five[4]}), (std::vector<int>{0, 1, 2, 3}));

  Files({{five[0], 0},
         {five[1], 1},
         {five[2], 2},
         {five[3], 3},
         {five[4], 4},
         {"supplemental/f.png", 5}});
  library.ReloadLibrary();
  // The arguments are new index, old index, path. f.png goes from 5 to 2, and the entries at 2, 3
  // and 4 each move up by one to make room; the next call undoes exactly that.
  library.UpdateIndex(2, 5, "supplemental/f.png");
  EXPECT_EQ(Indices(library, {five[2], five[3], five[4], "supplemental/f.png"}),
            (std::vector<int>{3, 4, 5, 2}));
  library.UpdateIndex(5, 2, "supplemental/f.png");
  EXPECT_EQ(Indices(library, {five[2], five[3], five[4], "supplemental/f.png"}),
            (std::vector<int>{2, 3, 4, 5}));

  // The file goes too, so that the folder holds just the five files the new index names.
  fs::remove(Root() / "supplemental" / "f.png");
  Files({{five[0], 0}, {five[1], 1}, {five[2], 2}, {five[3], 3}, {five[4], 4}});
  library.ReloadLibrary();
  // With equal source and target only the position changes: b.png goes from 1 to 3, while c.png
  // and d.png move down to 1 and 2.
  library.MoveFilePath(five[1], five[1], 3);
  EXPECT_EQ(Indices(library, five), (std::vector<int>{0, 3, 1, 2, 4}));

  // A folder renamed: everything below follows, with its index.
  fs::create_directories(Root() / "supplemental" / "old" / "in");
  Write("supplemental/old/in/x.png", "x");
  library.AddFolder((Root() / "supplemental" / "new2").string());
  library.RemoveFile("supplemental/new2");
  library.AddPath("supplemental/old/in/x.png");
  // The file gets a chosen index, 7, so that the rename below can be seen to carry it over.
  library.UpdateIndex(7, library.GetIndexByPath("supplemental/old/in/x.png"),
                      "supplemental/old/in/x.png");
  library.RenameFile("supplemental/old", "supplemental/renamed");
  EXPECT_TRUE(fs::exists(Root() / "supplemental" / "renamed" / "in" / "x.png"));
  EXPECT_EQ(library.GetIndexByPath("supplemental/renamed/in/x.png"), 7);
  EXPECT_FALSE(library.GetIndexMap().count("supplemental/old/in/x.png"));
}

TEST_F(SupplementalLibraryTest, SlideShowsExportAndImportWithTheirIndices) {
  Library library;
  library.ReloadLibrary();
  // An empty folder: only "indices.json", holding null.
  library.AddFolder((Root() / "supplemental" / "empty").string());
  // The target is given without extension; the export appends ".ovSlides".
  library.ExportSlideShow("supplemental/empty", (Home() / "empty").string());
  std::string listing;
  Python(
      "z = zipfile.ZipFile(folder + '/empty.ovSlides')\n"
      "print([i.filename for i in z.infolist()], z.read('indices.json').decode().strip())\n",
      &listing);
  EXPECT_EQ(listing, "['indices.json'] null\n");

  // A folder with a sub-folder holding one picture.
  fs::create_directories(Root() / "supplemental" / "show" / "sub");
  Write("supplemental/show/sub/a.png", "png bytes");
  Write("supplemental/show/b.png", "more");
  library.ReloadLibrary();
  // With the index file gone, the reload lists the folder's content anew and gives out the indices
  // itself.
  fs::remove(Root() / "supplementalLibrary.json");
  library.ReloadLibrary();
  library.UpdateIndex(3, library.GetIndexByPath("supplemental/show/b.png"),
                      "supplemental/show/b.png");
  const std::map<Path, int32_t> before = library.GetIndexMap();
  library.ExportSlideShow("supplemental/show", (Home() / "show").string());
  Python(
      "z = zipfile.ZipFile(folder + '/show.ovSlides')\n"
      "print([(i.filename, i.compress_type) for i in z.infolist()])\n"
      "print(sorted((e['path'], e['index']) for e in json.loads(z.read('indices.json'))))\n",
      &listing);
  // rfind from position 0 tests for a prefix. The sub-folder comes first as an entry of its own,
  // "indices.json" last, and the 0 after each name is zipfile's code for stored without
  // compression.
  EXPECT_EQ(listing.rfind("[('sub/', 0), ", 0), 0u) << listing;
  EXPECT_NE(listing.find("('sub/a.png', 0)"), std::string::npos) << listing;
  EXPECT_NE(listing.find("('indices.json', 0)]"), std::string::npos) << listing;
  EXPECT_FALSE(fs::exists(Root() / "supplemental" / "show" / "indices.json"));

  library.RemoveFile("supplemental/show");
  EXPECT_FALSE(fs::exists(Root() / "supplemental" / "show"));
  const std::vector<Path> imported = library.ImportSlideShow((Home() / "show.ovSlides").string());
  ASSERT_FALSE(imported.empty());
  EXPECT_EQ(imported[0], Path("supplemental/show"));
  // The show folder itself, its sub-folder and two files; "indices.json" is read but not imported.
  EXPECT_EQ(imported.size(), 4u);
  for (const char* p :
       {"supplemental/show/sub", "supplemental/show/sub/a.png", "supplemental/show/b.png"})
    EXPECT_EQ(library.GetIndexByPath(p), before.at(p)) << p;
  // What lies inside the folder gets its old indices back, but the folder itself is put at the end
  // of its parent: beside "empty" that is index 1.
  EXPECT_EQ(library.GetIndexByPath("supplemental/show"),
            int(DataLibraries::ListNames((Root() / "supplemental").string()).size()) - 1);
  EXPECT_EQ(Read("supplemental/show/sub/a.png"), "png bytes");

  // An archive made on Windows, and one whose entry would leave the folder.
  Python(
      "z = zipfile.ZipFile(folder + '/win.ovSlides', 'w')\n"
      "z.writestr('d\\\\x.png', 'w')\n"
      "z.writestr('../../evil.png', 'e')\n"
      "z.writestr('indices.json', json.dumps([{'index': 4, 'path': 'd\\\\x.png'}, {'index': 1, "
      "'path': 'd'}, "
      "{'index': 2, 'path': '../../../etc'}]))\n"
      "z.close()\n");
  // The backslash in "d\x.png" has to become a folder separator both in the entry name and in the
  // index, or index 4 would not find its file. The three results are win, win/d and win/d/x.png;
  // the entry that climbs out is left out.
  const std::vector<Path> windows = library.ImportSlideShow((Home() / "win.ovSlides").string());
  EXPECT_EQ(Read("supplemental/win/d/x.png"), "w");
  EXPECT_FALSE(fs::exists(Root() / "evil.png"));
  EXPECT_FALSE(fs::exists(Root() / "supplemental" / "evil.png"));
  EXPECT_EQ(library.GetIndexByPath("supplemental/win/d/x.png"), 4);
  EXPECT_EQ(windows.size(), 3u);

  // A single file exports as a plain copy; a file that is no archive imports nothing.
  library.ExportSlideShow("supplemental/win/d/x.png", (Home() / "copy.png").string());
  EXPECT_EQ(OvTest::ReadFile(Home() / "copy.png"), "w");
  EXPECT_TRUE(library.ImportSlideShow((Home() / "copy.png").string()).empty());
}

}  // namespace
