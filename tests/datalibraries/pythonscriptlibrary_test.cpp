// The Python script library over a private data root: its records file byte for byte,
// the folder scan that starts it, additions, removals and reordering with the changed flag.
#include "datalibraries/pythonscriptlibrary.h"

#include "libraryfixture.h"
#include "support/leveldbdump.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<boost::filesystem::path>;

const char kRecords[] = "pythonScripts/PythonScriptRecords.bin";

// A records file: the count, then name and path of each record.
std::string RecordsFile(const std::vector<std::pair<std::string, std::string>>& records) {
  auto text = [](const std::string& s) {
    const uint32_t n = uint32_t(s.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + s;
  };
  const uint32_t n = uint32_t(records.size());
  std::string bytes{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
  for (const auto& [name, path] : records) bytes += text(name) + text(path);
  return bytes;
}

using PythonScriptLibraryTest = OvTest::LibraryTest;

TEST_F(PythonScriptLibraryTest, WithoutTheFolderItIsCreatedAndNothingIsWritten) {
  PythonScriptLibrary lib;
  lib.ReloadLibrary();
  EXPECT_TRUE(fs::is_directory(Root() / "pythonScripts"));
  EXPECT_TRUE(fs::is_empty(Root() / "pythonScripts"));
  EXPECT_TRUE(lib.GetScriptNames().empty());
  EXPECT_FALSE(lib.GetIsDirty());
}

// Without a records file the ".py" files of the folder (compared with case) become the
// records, in the order the folder lists them, and the records file is written.
TEST_F(PythonScriptLibraryTest, TheFolderScanStartsTheRecords) {
  for (const char* name : {"a.py", "c.d.py", "b.txt", "A.PY"})
    Write(std::string("pythonScripts/") + name, "x");
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& item : fs::directory_iterator(Root() / "pythonScripts")) {
    const std::string name = item.path().filename().string();
    if (name.ends_with(".py")) {
      const std::string stem = name.substr(0, name.size() - 3);
      expected.emplace_back(stem, "pythonScripts/" + stem);
    }
  }
  ASSERT_EQ(expected.size(), 2u);
  PythonScriptLibrary lib;
  lib.ReloadLibrary();
  EXPECT_EQ(lib.GetScriptNames(), (Names{expected[0].first, expected[1].first}));
  EXPECT_EQ(Read(kRecords), RecordsFile(expected));
  EXPECT_TRUE(lib.GetIsDirty());

  // Once there is a records file, it alone is the list.
  Write(kRecords, RecordsFile({{"x", "pythonScripts/x"}}));
  lib.SetIsDirty(false);
  lib.ReloadLibrary();
  EXPECT_EQ(lib.GetScriptNames(), Names{"x"});
  EXPECT_TRUE(lib.GetIsDirty());
  EXPECT_EQ(OvTest::Hex(Read(kRecords)),
            "01 00 00 00 01 00 00 00 78 0F 00 00 00 70 79 74 68 6F 6E 53 63 72 69 70 74 73 2F 78");
  Write(kRecords, RecordsFile({}));
  lib.ReloadLibrary();
  EXPECT_TRUE(lib.GetScriptNames().empty());
}

TEST_F(PythonScriptLibraryTest, AddRemoveAndReorder) {
  PythonScriptLibrary lib;
  lib.ReloadLibrary();
  lib.ReloadLibrary();  // the folder exists now: an empty list is written
  lib.SetIsDirty(false);
  EXPECT_TRUE(lib.AddScript("one", "/elsewhere/one.py"));
  EXPECT_TRUE(lib.GetIsDirty());
  EXPECT_TRUE(lib.AddScript("two", "pythonScripts/two"));
  EXPECT_TRUE(lib.AddScript("One", "p"));
  EXPECT_TRUE(lib.AddScript("two", "second"));
  EXPECT_EQ(Read(kRecords), RecordsFile({{"one", "/elsewhere/one.py"},
                                         {"two", "pythonScripts/two"},
                                         {"One", "p"},
                                         {"two", "second"}}));
  EXPECT_TRUE(lib.HasScript("One"));
  EXPECT_FALSE(lib.HasScript("ONE"));

  // Removing takes the first record of the name and the one file both records name.
  Write("pythonScripts/two.py", "print(2)");
  lib.RemoveScript("two");
  EXPECT_FALSE(fs::exists(Root() / "pythonScripts" / "two.py"));
  EXPECT_EQ(Read(kRecords),
            RecordsFile({{"one", "/elsewhere/one.py"}, {"One", "p"}, {"two", "second"}}));

  lib.IncreasePosition("one");
  EXPECT_EQ(lib.GetScriptNames(), (Names{"One", "one", "two"}));
  EXPECT_EQ(Read(kRecords),
            RecordsFile({{"One", "p"}, {"one", "/elsewhere/one.py"}, {"two", "second"}}));
  lib.DecreasePosition("two");
  EXPECT_EQ(lib.GetScriptNames(), (Names{"One", "two", "one"}));

  // At the ends of the list, and for names not listed, nothing moves, nothing is written
  // and the flag stays as it was.
  lib.SetIsDirty(false);
  const auto written = fs::last_write_time(Root() / kRecords);
  lib.IncreasePosition("one");
  lib.DecreasePosition("One");
  lib.IncreasePosition("absent");
  lib.RemoveScript("absent");
  EXPECT_EQ(lib.GetScriptNames(), (Names{"One", "two", "one"}));
  EXPECT_EQ(fs::last_write_time(Root() / kRecords), written);
  EXPECT_FALSE(lib.GetIsDirty());
}

}  // namespace
