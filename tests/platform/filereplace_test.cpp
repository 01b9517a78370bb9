// Replacing a file through a temporary file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/filereplace.h"
#include "support/tempdir.h"

namespace {

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacementFile, CommitReplacesAbandonLeavesTheTarget) {
  struct Case {
    bool commit;
    unsigned mode;
    std::string expected;
  } cases[] = {{true, 0640, "new"}, {false, 0600, "old"}, {true, 0604, "new"}};
  for (const auto& c : cases) {
    OvTest::TempDir dir;
    const auto target = dir / "P.ovg";
    OvTest::WriteFile(target, "old");
    {
      Platform::ReplacementFile file(target.string(), ".sealing-", c.mode);
      ASSERT_TRUE(file.Valid());
      EXPECT_EQ(std::filesystem::path(file.Path()).parent_path(), dir.Path());
      EXPECT_EQ(std::filesystem::path(file.Path()).filename().string().rfind("P.ovg.sealing-", 0),
                0u);
      ASSERT_TRUE(file.WriteAll("new", 3));
      if (c.commit) {
        EXPECT_TRUE(file.Commit());
      }
    }
    EXPECT_EQ(OvTest::ReadFile(target), c.expected);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"P.ovg"});
    if (c.commit) {
      EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(c.mode));
    }
  }
}

TEST(ReplacementFile, FolderThatCannotHoldItFails) {
  OvTest::TempDir dir;
  Platform::ReplacementFile file((dir / "missing" / "P.ovg").string(), ".tmp-", 0600);
  EXPECT_FALSE(file.Valid());
  EXPECT_FALSE(file.WriteAll("x", 1));
  EXPECT_FALSE(file.Commit());
}

TEST(ReplacementFile, ModeOfAReplacementFollowsTheTargetOrTheUmask) {
  OvTest::TempDir dir;
  const auto target = dir / "cell.swc";
  OvTest::WriteFile(target, "old");
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  EXPECT_EQ(Platform::ReplacementMode(target.string()), 0640u);
  const mode_t mask = umask(027);
  EXPECT_EQ(Platform::ReplacementMode((dir / "new.swc").string()), 0640u);
  umask(mask);
  EXPECT_EQ(Platform::ReplacementMode((dir / "new.swc").string()), 0666u & ~unsigned(mask));
}

}  // namespace
