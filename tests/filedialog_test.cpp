// The file dialogs over the platform's file chooser: the default answer, the request a
// chooser gets, the length limits, and the project dialog through a fake `zenity` on PATH.
#include "filedialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "platform/filechooser.h"
#include "support/tempdir.h"

namespace {

// The chooser set through Platform::SetFileChooser outlasts the test that set it, so the fixture
// removes it after each one. Several tests install a lambda that holds references to their own
// locals; left in place, it would refer to variables that are gone.
class FileDialogTest : public ::testing::Test {
 protected:
  void TearDown() override { Platform::SetFileChooser(nullptr); }
  // A fake zenity that writes its arguments, one a line, to "args", prints `answer` and exits
  // with `status`.
  void InstallFakeZenity(const std::string& answer, int status) {
    // Quoting "$@" keeps an argument with blanks in one piece, so "--title=Open dialog" becomes
    // one line of the file and not two. The answer goes through ShellQuote because a test passes
    // one with blanks and an apostrophe.
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                               OvTest::ShellQuote((m_bin / "args").string()) + "\nprintf '%s\\n' " +
                               OvTest::ShellQuote(answer) + "\nexit " + std::to_string(status) +
                               "\n";
    OvTest::WriteFile(m_bin / "zenity", script);
    ::chmod((m_bin / "zenity").c_str(), 0700);
    // getenv gives null when PATH is unset, and building a string from null is undefined, hence
    // the fallback to "".
    const char* path = std::getenv("PATH");
    // The fake's folder stands first, so it is found before a real zenity further along the path.
    m_env.Set("PATH", m_bin.Str() + ":" + (path ? path : ""));
    Platform::SetFileChooser(Platform::ZenityFileChooser);
  }
  std::string Arguments() { return OvTest::ReadFile(m_bin / "args"); }

  // Declared before m_env and so destroyed after it: the folder that PATH names outlives the
  // object that changed PATH.
  OvTest::TempDir m_bin;
  OvTest::ScopedEnv m_env;
};

}  // namespace

TEST_F(FileDialogTest, WithoutAChooserNothingIsAccepted) {
  // A path that is not empty shows that a refused dialog leaves the caller's string untouched;
  // starting from "" could not tell.
  std::string path = "kept";
  EXPECT_FALSE(ShowProjectFileDialog(path));
  EXPECT_EQ(path, "kept");
  FileDialog dialog;
  dialog.Show("Any (*.*)|*.*|", true);
  EXPECT_FALSE(dialog.WasAccepted());
  EXPECT_EQ(dialog.GetPath(), "");
}

TEST_F(FileDialogTest, TheChooserGetsTitleFiltersAndKind) {
  Platform::FileChooserRequest seen;
  Platform::SetFileChooser([&](const Platform::FileChooserRequest& request, std::string& path) {
    // Copied, since the request is a reference that need not outlive the call.
    seen = request;
    path = "/data/a.json";
    return true;
  });
  FileDialog dialog;
  // Texts and patterns alternate between the bars, so these four entries make two pairs; the
  // semicolon stays inside the second pattern.
  dialog.Show("Projects (*.json)|*.json|Images|*.png;*.tif|", true);
  EXPECT_TRUE(dialog.WasAccepted());
  EXPECT_EQ(dialog.GetPath(), "/data/a.json");
  EXPECT_EQ(seen.title, "Save dialog");
  EXPECT_TRUE(seen.save);
  ASSERT_EQ(seen.filters.size(), 2u);
  EXPECT_EQ(seen.filters[0],
            std::make_pair(std::string("Projects (*.json)"), std::string("*.json")));
  EXPECT_EQ(seen.filters[1], std::make_pair(std::string("Images"), std::string("*.png;*.tif")));

  // An empty entry ends the list; a text without patterns is dropped.
  dialog.Show("A|*.a||B|*.b|", false);
  EXPECT_EQ(seen.title, "Open dialog");
  EXPECT_EQ(seen.filters.size(), 1u);
  dialog.Show("A|*.a|B", false);
  EXPECT_EQ(seen.filters.size(), 1u);
}

TEST_F(FileDialogTest, LongFiltersAndPathsAreRefusedNotCut) {
  std::string answer;
  int calls = 0;
  Platform::SetFileChooser([&](const Platform::FileChooserRequest&, std::string& path) {
    ++calls;
    path = answer;
    return true;
  });
  FileDialog dialog;
  // 2 + 2045 + 1 bytes. The refusal comes before the chooser is asked, which the call count of 0
  // shows.
  const std::string filter = "A|" + std::string(2045, '*') + "|";  // 2048 bytes
  dialog.Show(filter, false);
  EXPECT_FALSE(dialog.WasAccepted());
  EXPECT_EQ(calls, 0);

  const struct {
    size_t length;
    bool accepted;
  } cases[] = {{2047, true}, {2048, false}, {5000, false}};
  for (const auto& c : cases) {
    // The slash counts too, so the answer has exactly c.length bytes: 2047 is the longest
    // accepted.
    answer = "/" + std::string(c.length - 1, 'p');
    dialog.Show("A|*.a|", false);
    EXPECT_EQ(dialog.WasAccepted(), c.accepted) << c.length;
    // The dialog object is reused, so the refusal at 2048 must also clear the path accepted at
    // 2047.
    EXPECT_EQ(dialog.GetPath(), c.accepted ? answer : "") << c.length;
  }
}

TEST_F(FileDialogTest, AThrowingChooserIsACancel) {
  Platform::SetFileChooser([](const Platform::FileChooserRequest&, std::string&) -> bool {
    throw std::runtime_error("host gone");
  });
  std::string path = "kept";
  EXPECT_FALSE(ShowProjectFileDialog(path));
  EXPECT_EQ(path, "kept");
}

TEST_F(FileDialogTest, ProjectDialogThroughZenity) {
  const std::string chosen = "/tmp/some folder/it's a project.json";
  InstallFakeZenity(chosen, 0);
  std::string path;
  // Capturing has to begin before the dialog runs, since the "Opening file" line is printed during
  // the call.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(ShowProjectFileDialog(path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Opening file: " + chosen + "\n");
  EXPECT_EQ(path, chosen);
  EXPECT_EQ(
      Arguments(),
      "--file-selection\n--title=Open dialog\n--file-filter=Project file (*.json) | *.json\n");

  // A save dialog adds --save; several patterns are separated by spaces.
  FileDialog dialog;
  dialog.Show("Images|*.png;*.tif|", true);
  EXPECT_EQ(Arguments(),
            "--file-selection\n--save\n--title=Save dialog\n--file-filter=Images | *.png *.tif\n");

  // zenity's exit 1 is a cancel.
  InstallFakeZenity("/ignored", 1);
  // The fake still prints "/ignored" here, so it is the exit status that decides, not the presence
  // of output.
  path = "kept";
  EXPECT_FALSE(ShowProjectFileDialog(path));
  EXPECT_EQ(path, "kept");
}

TEST(FileChooserTest, FindOnPathNeedsAnExecutableFile) {
  OvTest::TempDir bin;
  OvTest::WriteFile(bin / "tool", "#!/bin/sh\n");
  OvTest::WriteFile(bin / "plain", "");
  ::chmod((bin / "tool").c_str(), 0700);
  OvTest::ScopedEnv env;
  // The search has to get past a folder that does not exist and an empty entry before it reaches
  // the tool.
  env.Set("PATH", "/nonexistent::" + bin.Str());
  EXPECT_EQ(Platform::FindOnPath("tool"), (bin / "tool").string());
  // The file is there but was never given an execute permission, so it does not count as found.
  EXPECT_EQ(Platform::FindOnPath("plain"), "");
  EXPECT_EQ(Platform::FindOnPath("../tool"), "");
  // Without zenity on PATH the chooser cannot start and accepts nothing.
  Platform::FileChooserRequest request;
  std::string path = "kept";
  EXPECT_FALSE(Platform::ZenityFileChooser(request, path));
  EXPECT_EQ(path, "kept");
}
