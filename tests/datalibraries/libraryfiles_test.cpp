// What the data libraries share about their files: damaged files are set aside byte for
// byte and never stop the libraries from starting, and names that callers give never
// reach outside the library folders.
#include "datalibraries/libraryfiles.h"

#include <functional>

#include "datalibraries/pythonscriptlibrary.h"
#include "datalibraries/shadersettinglibrary.h"
#include "datalibraries/teleprompterscriptlibrary.h"
#include "datalibraries/volumelibrary.h"
#include "libraryfixture.h"
#include "support/logcapture.h"

namespace {

namespace fs = std::filesystem;

// The libraries in the order the application starts them.
struct Libraries {
  VolumeLibrary volume;
  PythonScriptLibrary python;
  TeleprompterScriptLibrary teleprompter;
  ShaderSettingLibrary shader;
  // The calls run one after another, so an exception from one library would leave the later ones
  // without their data. That is why the damaged-file test wraps this method as a whole in
  // EXPECT_NO_THROW.
  void Reload() {
    volume.ReloadLibrary();
    python.ReloadLibrary();
    teleprompter.ReloadLibrary();
    shader.ReloadLibrary();
  }
};

// rfind with start position 0 can match at the very beginning of the line and nowhere else, so
// this is a prefix test: "W: x" adds 1, "see W: x" adds 0.
int Warnings(const OvTest::LogCapture& log) {
  int count = 0;
  for (const std::string& line : log.Lines()) count += line.rfind("W: ", 0) == 0;
  return count;
}

// Taking ints lets one braced list mix numbers such as 0xff with characters, where a list of char
// would reject 0xff as narrowing if char is signed. Zero bytes are appended like others, so the
// result may contain them anywhere.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

using LibraryFilesTest = OvTest::LibraryTest;

TEST(LibraryNames, OnlySinglePathComponentsPass) {
  // The two long names mark the limit: 255 bytes pass, 256 do not. The name with a zero byte is
  // built with an explicit length of 3, since a plain literal would end at "a" and be valid. The
  // UTF-8 name is split into two literals because the hex escape would otherwise swallow the
  // following "be" as more hex digits.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {{"script", true},
               {"two words.v2", true},
               {"\xC3\xBC"
                "ber",
                true},
               {std::string(255, 'x'), true},
               {"", false},
               {".", false},
               {"..", false},
               {"a/b", false},
               {"../x", false},
               {"a\\b", false},
               {std::string("a\0b", 3), false},
               {"a\nb", false},
               {"a\x7f", false},
               {std::string(256, 'x'), false}};
  for (const auto& c : cases) {
    OvTest::LogCapture log;
    EXPECT_EQ(DataLibraries::CheckName(c.name), c.valid) << c.name;
    // The warning is tied to the result in both directions: a refused name must be logged and an
    // accepted one must log nothing. The fresh capture in each pass keeps an earlier case's
    // warning from counting here.
    EXPECT_EQ(log.Contains("W: Invalid name: "), !c.valid) << c.name;
  }
}

// Each damaged file: the start-up order runs through without throwing, one warning is
// logged, only what was damaged is missing, the file is kept as "<file>.corrupt" byte for
// byte, and the next change writes a fresh file that reads back.
TEST_F(LibraryFilesTest, DamagedFilesAreSetAsideAndNeverStopTheStart) {
  const struct {
    const char* name;
    std::string file;
    std::string bytes;
    std::function<void(Libraries&)> check;
  } cases[] = {
      {"truncated library JSON", "OrvantaProjectsLibrary.json", R"({"Projects":{"A":{"name":"A")",
       [](Libraries& l) {
         EXPECT_TRUE(l.volume.GetLibraryEntries().empty());
         VolumeLibrary::LibraryEntry entry;
         entry.name = "New";
         l.volume.PutEntry(entry);
         VolumeLibrary again;
         again.ReloadLibrary();
         EXPECT_TRUE(again.HasEntry("New"));
       }},
      {"a record whose name is an object", "OrvantaProjectsLibrary.json",
       R"({"Projects":{"A":{"name":"A"},"B":{"name":{"x":1}},"C":{"name":"C"}}})",
       [](Libraries& l) {
         // ASSERT_EQ leaves just this lambda, not the whole test, so the loop goes on with the
         // next case.
         ASSERT_EQ(l.volume.GetLibraryEntries().size(), 2u);
         EXPECT_TRUE(l.volume.HasEntry("A") && l.volume.HasEntry("C"));
         // Nothing was saved by hand before this second start, so the first reload itself must
         // have left a file from which A and C can be read again.
         VolumeLibrary again;
         again.ReloadLibrary();
         EXPECT_EQ(again.GetLibraryEntries().size(), 2u);
       }},
      {"python records cut inside a string", "pythonScripts/PythonScriptRecords.bin",
       Bytes({1, 0, 0, 0, 5, 0, 0, 0, 'a', 'b'}),
       [](Libraries& l) {
         // The bytes announce one record whose string has length 5, but two characters follow. A
         // partly read record must not show up as a script name.
         EXPECT_TRUE(l.python.GetScriptNames().empty());
         EXPECT_TRUE(l.python.AddScript("s", "pythonScripts/s"));
         PythonScriptLibrary again;
         again.ReloadLibrary();
         EXPECT_EQ(again.GetScriptNames(), std::vector<boost::filesystem::path>{"s"});
       }},
      {"teleprompter count of 2^31-1", "scripts/ScriptRecords.bin",
       Bytes({0xff, 0xff, 0xff, 0x7f, 0, 0, 0, 0}),
       [](Libraries& l) {
         // Read as a little-endian integer, ff ff ff 7f is 2147483647, while four more bytes are
         // all that follows. The count therefore cannot be used to size anything before the
         // records are read.
         EXPECT_TRUE(l.teleprompter.GetScriptNames().empty());
         EXPECT_TRUE(l.teleprompter.CreateScript("t", "text"));
         TeleprompterScriptLibrary again;
         again.ReloadLibrary();
         EXPECT_EQ(again.GetScriptNames(), std::vector<boost::filesystem::path>{"t"});
       }},
      {"shader settings cut inside a record", "shaderSettings/ShaderSettingRecords.bin",
       Bytes({1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 'x', 0, 0, 0, 0, 7}),
       [](Libraries& l) {
         EXPECT_TRUE(l.shader.GetShaderSettingNames().empty());
         // Saving with no settings loaded must still produce a file that the next library can read
         // as empty.
         EXPECT_TRUE(l.shader.SaveLibrary());
         ShaderSettingLibrary again;
         again.ReloadLibrary();
         EXPECT_TRUE(again.GetShaderSettingNames().empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one home, so the data root is emptied first. A damaged file or ".corrupt"
    // copy left by the case before would change the warning count.
    fs::remove_all(Root());
    for (const char* folder : {"pythonScripts", "scripts", "shaderSettings"})
      fs::create_directories(Root() / folder);
    Write(c.file, c.bytes);
    Libraries libraries;
    // The capture begins after the libraries are constructed and is counted before check runs,
    // because check starts further libraries whose messages do not belong to this count.
    OvTest::LogCapture log;
    EXPECT_NO_THROW(libraries.Reload());
    EXPECT_EQ(Warnings(log), 1) << log.Text();
    EXPECT_EQ(Read(c.file + ".corrupt"), c.bytes);
    c.check(libraries);
  }
}

// Names from the host that would reach outside the library folders are refused, and
// nothing on disk changes, the file beside the data root included.
TEST_F(LibraryFilesTest, HostileNamesChangeNothing) {
  Libraries libraries;
  libraries.Reload();
  // A valid script "a" has to exist so that the rename to ".." below is refused for its target
  // name and not for a missing source.
  ASSERT_TRUE(libraries.teleprompter.CreateScript("a", "text"));
  ASSERT_TRUE(libraries.python.AddScript("p", "pythonScripts/p"));
  Write("pythonScripts/p.py", "print(1)");
  VolumeLibrary::LibraryEntry entry;
  entry.name = "Old";
  entry.path = (Home() / "p" / "Old.ovg").string();
  libraries.volume.PutEntry(entry);
  OvTest::WriteFile(Home() / "p" / "Old.ovg", "g");
  // These two files lie one level above the data root, where "../x" with an extension would land
  // if it were resolved from the root.
  OvTest::WriteFile(Root().parent_path() / "x.py", "beside");
  OvTest::WriteFile(Root().parent_path() / "x.txt", "beside");
  // The snapshot is taken once the setup is complete and covers the whole home, so files appearing
  // or vanishing outside the data root show up too.
  const std::vector<std::string> before = Tree(Home());
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"../x", [&] { libraries.python.RemoveScript("../x"); }},
      {"../x", [&] { libraries.teleprompter.RemoveScript("../x"); }},
      {"a/b", [&] { EXPECT_FALSE(libraries.teleprompter.CreateScript("a/b", "t")); }},
      {"..", [&] { libraries.teleprompter.RenameScript("a", ".."); }},
      {"../x", [&] { EXPECT_EQ(libraries.teleprompter.GetScript("../x"), ""); }},
      {"../x", [&] { libraries.teleprompter.ReplaceScriptText("../x", "t"); }},
      {"../p", [&] { EXPECT_FALSE(libraries.python.AddScript("../p", "p")); }},
      {"../New", [&] { EXPECT_EQ(libraries.volume.RenameEntry("../New", entry.path), ""); }},
  };
  for (const auto& c : calls) {
    OvTest::LogCapture log;
    c.call();
    // Contains looks for a part of the text, so the check also holds when a library adds an
    // extension to the name before testing it.
    EXPECT_TRUE(log.Contains(std::string("Invalid name: ") + c.name)) << log.Text();
  }
  // Tree compares names and not contents, so an overwritten file would go unnoticed here. The next
  // two checks therefore read back a neighbouring file and the script "a", which must also still
  // answer to its old name.
  EXPECT_EQ(Tree(Home()), before);
  EXPECT_EQ(OvTest::ReadFile(Root().parent_path() / "x.py"), "beside");
  EXPECT_EQ(libraries.teleprompter.GetScript("a"), "text");
}

}  // namespace
