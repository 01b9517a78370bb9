// The teleprompter script library over a private data root: records and text files byte
// for byte, creating, reading, replacing, renaming and removing scripts, and the changed
// flag the teleprompter watches.
#include "datalibraries/teleprompterscriptlibrary.h"

#include <array>

#include "libraryfixture.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<boost::filesystem::path>;

const char kScriptRecords[] = "scripts/ScriptRecords.bin";

std::string ScriptText(const std::string& s) {
  const uint32_t n = uint32_t(s.size());
  return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + s;
}

// A records file: the count, then name, path and spare text of each record.
std::string RecordsFile(const std::vector<std::array<std::string, 3>>& records) {
  const uint32_t n = uint32_t(records.size());
  std::string bytes{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
  for (const auto& [name, path, spare] : records)
    bytes += ScriptText(name) + ScriptText(path) + ScriptText(spare);
  return bytes;
}

class TeleprompterScriptLibraryTest : public OvTest::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    m_lib.ReloadLibrary();  // creates the folder
    m_lib.ReloadLibrary();  // scans it: no scripts yet
    m_lib.SetIsDirty(false);
  }
  TeleprompterScriptLibrary m_lib;
};

TEST_F(TeleprompterScriptLibraryTest, RecordsAndTextFilesByteForByte) {
  EXPECT_TRUE(m_lib.CreateScript("intro", "abc"));
  EXPECT_TRUE(m_lib.GetIsDirty());
  EXPECT_EQ(OvTest::Hex(Read("scripts/intro.txt")), "03 00 00 00 61 62 63");
  EXPECT_EQ(Read(kScriptRecords), RecordsFile({{"intro", "scripts/intro.txt", ""}}));
  EXPECT_EQ(m_lib.GetScript("intro"), "abc");

  // A record read from the file keeps all three texts: (name n, path p, spare "") is 18 bytes.
  Write(kScriptRecords, RecordsFile({{"n", "p", ""}}));
  m_lib.ReloadLibrary();
  m_lib.ReplaceScriptText("n", "new");
  EXPECT_EQ(OvTest::Hex(Read(kScriptRecords)),
            "01 00 00 00 01 00 00 00 6E 01 00 00 00 70 00 00 00 00");
  EXPECT_EQ(m_lib.GetScript("n"), "new");

  // The scan of a folder without records file, in the order the folder lists the files.
  fs::remove(Root() / kScriptRecords);
  std::vector<std::array<std::string, 3>> scanned;
  for (const auto& item : fs::directory_iterator(Root() / "scripts")) {
    const std::string stem = item.path().stem().string();
    scanned.push_back({stem, "scripts/" + stem, ""});
  }
  m_lib.ReloadLibrary();
  EXPECT_EQ(Read(kScriptRecords), RecordsFile(scanned));
  EXPECT_EQ(m_lib.GetScriptNames().size(), 2u);
}

TEST_F(TeleprompterScriptLibraryTest, CreateReplaceAndGet) {
  ASSERT_TRUE(m_lib.CreateScript("a", "first"));
  const std::string records = Read(kScriptRecords);
  m_lib.SetIsDirty(false);
  // A listed name: the text is rewritten, the list is not.
  EXPECT_FALSE(m_lib.CreateScript("a", "second"));
  EXPECT_EQ(m_lib.GetScript("a"), "second");
  EXPECT_EQ(Read(kScriptRecords), records);
  EXPECT_FALSE(m_lib.GetIsDirty());
  EXPECT_TRUE(m_lib.CreateScript("empty", nullptr));
  EXPECT_EQ(m_lib.GetScript("empty"), "");

  m_lib.ReplaceScriptText("a", "third");
  EXPECT_EQ(m_lib.GetScript("a"), "third");
  EXPECT_TRUE(m_lib.GetIsDirty());
  m_lib.ReplaceScriptText("unlisted", "t");
  EXPECT_FALSE(fs::exists(Root() / "scripts" / "unlisted.txt"));

  // The text file answers whether or not the name is listed; files that do not read give
  // "" and a warning.
  Write("scripts/loose.txt", ScriptText("loose"));
  Write("scripts/short.txt", std::string("\x05\0\0\0abc", 7));
  EXPECT_EQ(m_lib.GetScript("loose"), "loose");
  const struct {
    const char* name;
    const char* warning;
  } unreadable[] = {{"missing", "Failed to read"}, {"short", "Failed on ReadByte"}};
  for (const auto& c : unreadable) {
    OvTest::LogCapture log;
    EXPECT_EQ(m_lib.GetScript(c.name), "") << c.name;
    EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
  }
}

TEST_F(TeleprompterScriptLibraryTest, RenamesMoveTheTextAndNeverReplaceAnother) {
  ASSERT_TRUE(m_lib.CreateScript("a", "text of a"));
  ASSERT_TRUE(m_lib.CreateScript("c", "text of c"));
  m_lib.SetIsDirty(false);
  m_lib.RenameScript("a", "b");
  EXPECT_EQ(m_lib.GetScriptNames(), (Names{"b", "c"}));
  EXPECT_EQ(Read(kScriptRecords),
            RecordsFile({{"b", "scripts/a.txt", ""}, {"c", "scripts/c.txt", ""}}));
  EXPECT_FALSE(fs::exists(Root() / "scripts" / "a.txt"));
  EXPECT_EQ(m_lib.GetScript("b"), "text of a");
  EXPECT_TRUE(m_lib.GetIsDirty());

  Write("scripts/d.txt", ScriptText("loose d"));
  const std::string records = Read(kScriptRecords);
  for (const char* target : {"c", "d"}) {
    OvTest::LogCapture log;
    m_lib.RenameScript("b", target);
    EXPECT_TRUE(log.Contains("E: Can not rename the script b to")) << log.Text();
  }
  EXPECT_EQ(Read(kScriptRecords), records);
  EXPECT_EQ(m_lib.GetScript("c"), "text of c");
  EXPECT_EQ(m_lib.GetScript("d"), "loose d");
  EXPECT_EQ(m_lib.GetScript("b"), "text of a");

  m_lib.RemoveScript("b");
  EXPECT_FALSE(fs::exists(Root() / "scripts" / "b.txt"));
  EXPECT_EQ(m_lib.GetScriptNames(), Names{"c"});
}

}  // namespace
