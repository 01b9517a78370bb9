// The application object without a window: the build information and its numbers, the data
// archive's candidates in working folders made at test time, the start-up without a GL
// context, the release's report and the colour text.
#include "ovapplication.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qffixedconstants.h"
#include "support/logcapture.h"
#include "support/mountedarchive.h"
#include "support/tempdir.h"

namespace {

// Changes the working folder for the scope.
class ScopedWorkingDir {
 public:
  // The old folder is saved in the initializer, before the body changes it. The new folder must
  // exist, or current_path throws.
  explicit ScopedWorkingDir(const std::filesystem::path& folder)
      : m_saved(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  // Tests declare this after their TempDir, so the old folder is current again before the
  // temporary one is removed.
  ~ScopedWorkingDir() { std::filesystem::current_path(m_saved); }

 private:
  std::filesystem::path m_saved;
};

class OvApplicationTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
  }
};

TEST(OvApplicationBuildInfo, LinesGiveTheirFirstToken) {
  struct Case {
    const char* name;
    std::string text;
    std::string build;
    std::string describe;
  };
  // A prefix counts only at the very start of a line and in capitals, so " BUILD: 7" is ignored.
  // The token ends at white space, including a carriage return, and is cut to 255 characters. The
  // last line needs no newline.
  const Case cases[] = {
      {"both", "BUILD: 1234\nGIT_DESCRIBE: rel-3-gabc\n", "1234", "rel-3-gabc"},
      {"first token", "BUILD: 12 34\n", "12", ""},
      {"carriage return", "BUILD: 7\r\nGIT_DESCRIBE: v1\r\n", "7", "v1"},
      {"blank line", "\n\n", "", ""},
      {"prefix alone", "BUILD: \nGIT_DESCRIBE:\n", "", ""},
      {"other lines", "build: 5\nVERSION: 6\n BUILD: 7\n", "", ""},
      {"later replaces earlier", "BUILD: 1\nBUILD: 2\nGIT_DESCRIBE: a\nGIT_DESCRIBE: b", "2", "b"},
      {"long token", "BUILD: " + std::string(300, 'x') + "\n", std::string(255, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string build, describe;
    ovApplication::ParseBuildInfo(c.text, build, describe);
    EXPECT_EQ(build, c.build);
    EXPECT_EQ(describe, c.describe);
  }
}

// Lines without a known prefix are logged as well, although they set neither value.
TEST(OvApplicationBuildInfo, EveryLineIsLogged) {
  OvTest::LogCapture log;
  std::string build, describe;
  ovApplication::ParseBuildInfo("BUILD: 3\nsomething else\n", build, describe);
  EXPECT_TRUE(log.Contains("I: BUILD: 3\n")) << log.Text();
  EXPECT_TRUE(log.Contains("I: something else\n")) << log.Text();
}

TEST(OvApplicationBuildInfo, CoreBuildNumbers) {
  struct Case {
    const char* build;
    int number;
  };
  // Leading digits count and the rest is dropped: "12abc" gives 12 and "local" gives 0. "0042" is
  // read as decimal 42, not octal 34, and a number too large for an int stops at 2147483647.
  const Case cases[] = {{"local", 0},
                        {"1234", 1234},
                        {"", 0},
                        {"12abc", 12},
                        {"abc", 0},
                        {"0042", 42},
                        {"99999999999", 0x7FFFFFFF}};
  for (const Case& c : cases)
    EXPECT_EQ(ovApplication::ParseBuildNumber(c.build), c.number) << c.build;
}

TEST(OvApplicationBuildInfo, TheExportedBuildNumberIsAlwaysMinusOne) {
  EXPECT_EQ(GetBuildNumber(), -1);
}

TEST(OvApplicationColours, ArgbBecomesRgbaText) {
  struct Case {
    uint32_t argb;
    const char* text;
  };
  // Alpha moves from the first byte to the last: 0x80FF0000 becomes "ff000080". The last case has
  // four different bytes, so a swapped pair shows, and each below 0x10, so a lost leading zero
  // shows too.
  const Case cases[] = {{0xFF336699u, "336699ff"},
                        {0x80FF0000u, "ff000080"},
                        {0x00000000u, "00000000"},
                        {0x0A0B0C0Du, "0b0c0d0a"}};
  for (const Case& c : cases) EXPECT_EQ(argbInt2rgbaHexStr(c.argb), c.text);
}

TEST_F(OvApplicationTest, TheDataArchiveIsLookedForInTheWorkingFolderAndItsParent) {
  // The folders tried before these two (beside the engine, the install's share folder) hold
  // no archive on a build machine.
  OvTest::TempDir root;
  std::filesystem::create_directories(root / "work");
  ScopedWorkingDir cwd(root / "work");

  EXPECT_FALSE(ovApplication::OpenDataArchive().Valid());
  OvTest::WriteFile(root / "work" / "data.qf", "here");
  QF::FileHandle found = ovApplication::OpenDataArchive();
  ASSERT_TRUE(found.Valid());
  EXPECT_EQ(found.GetPath().string(), "data.qf");
  // Both archives exist from here on, and the parent's wins over the one in the working folder.
  OvTest::WriteFile(root / "data.qf", "parent");
  found = ovApplication::OpenDataArchive();
  ASSERT_TRUE(found.Valid());
  EXPECT_EQ(found.GetPath().string(), "../data.qf");

  const auto candidates = ovApplication::DataArchiveCandidates();
  // Only the last two entries are fixed by this test; how many come before them is left open, so
  // they are counted from the end.
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates[candidates.size() - 2], "../data.qf");
  EXPECT_EQ(candidates.back(), "data.qf");
}

TEST_F(OvApplicationTest, AMissingArchiveIsReportedAndSetUpGoesOn) {
  OvTest::TempDir root;
  ScopedWorkingDir cwd(root.Path());
  // The build information comes from this separate mount, so it can be read even though data.qf is
  // missing.
  OvTest::MountedArchive info({{"buildInfo.txt", "BUILD: 77\nGIT_DESCRIBE: v7-1-gabc\n"}},
                              QF::kArchiveScrambleKey);
  OvTest::LogCapture log;
  ovApplication app;
  app.SetupFileSystem();
  EXPECT_TRUE(log.Contains("zipfile.Valid()")) << log.Text();
  EXPECT_TRUE(log.Contains("Missing data.qf. Did you run 'buildDataWithArchive.py'?"))
      << log.Text();
  EXPECT_EQ(app.GetBuildNumber(), "77");
  EXPECT_EQ(app.GetGitDescribe(), "v7-1-gabc");
}

TEST_F(OvApplicationTest, StartingWithoutAWindowMakesALibraryOnlyCore) {
  struct Case {
    const char* info;
    int number;
  };
  // The text's leading digits must reach the core as a number; an empty file and "local" both give
  // 0.
  const Case cases[] = {
      {"BUILD: local\n", 0}, {"BUILD: 1234\n", 1234}, {"", 0}, {"BUILD: 12abc\n", 12}};
  OvTest::TempDir root;
  ScopedWorkingDir cwd(root.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    // Declared before the application so that it stays mounted until the application is destroyed.
    OvTest::MountedArchive info({{"buildInfo.txt", c.info}}, QF::kArchiveScrambleKey);
    ovApplication app;
    app.SetupFileSystem();
    // Must come before Init, which then builds a core with a volume library but no event manager,
    // card manager or camera controller.
    app.SetHasGlfw(false);
    ASSERT_EQ(app.Init(), 0);
    Core* core = app.GetCore();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->GetBuildNumber(), c.number);
    EXPECT_NE(core->GetVolumeLibrary(), nullptr);
    EXPECT_EQ(core->GetEventManager(), nullptr);
    EXPECT_EQ(core->GetCardManager(), nullptr);
    EXPECT_EQ(app.GetCameraController(), nullptr);
    EXPECT_NE(app.GetVersionChecker(), nullptr);
    EXPECT_NE(app.GetUsageReporter(), nullptr);
    // Without the managers a frame does nothing, and there are no menus to open projects in.
    app.Update(0.016f);
    EXPECT_FALSE(app.OpenProjectByPath("x.ovg", "", false));
    app.CloseOpenedProject();
    app.OpenProjectList();
    app.OpenHelpMenu();
    EXPECT_EQ(core->GetMenuStateMachine(), nullptr);
  }
}

TEST_F(OvApplicationTest, FreeingTwiceReportsOnce) {
  const char* warning =
      "ovApplication::Free() was called, but ovApplication has already been freed!";
  // Counts occurrences in the whole captured text, so the totals below add up over the test
  // instead of starting again at each step.
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
      ++n;
    return n;
  };
  OvTest::LogCapture log;
  {
    // The block's end runs the destructor, which is the third attempt to free this object and
    // brings the count from 1 to 2.
    ovApplication app;
    app.SetHasGlfw(false);
    ASSERT_EQ(app.Init(), 0);
    app.Free();
    EXPECT_EQ(app.GetCore(), nullptr);
    EXPECT_EQ(count(log.Text()), 0u);
    app.Free();
    EXPECT_EQ(count(log.Text()), 1u);
    EXPECT_TRUE(
        log.Contains(std::string("W: ") + warning + "\nFile:sources/ovapplication.cpp\nline:"))
        << log.Text();
  }
  // Destroying an application that was freed reports once more.
  EXPECT_EQ(count(log.Text()), 2u);
  {
    ovApplication never;  // never started: nothing to free, nothing to report
  }
  EXPECT_EQ(count(log.Text()), 2u);
}

}  // namespace
