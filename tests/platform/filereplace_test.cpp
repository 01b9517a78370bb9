// Replacing a file through a temporary file beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "platform/filereplace.h"
#include "support/tempdir.h"

namespace {

// Sorted, because a directory iterator gives no fixed order. Comparing the whole listing also
// shows any temporary left behind.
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
    bool toDisk = true;
  } cases[] = {
      {true, 0640, "new"}, {false, 0600, "old"}, {true, 0604, "new"}, {true, 0600, "new", false}};
  for (const auto& c : cases) {
    OvTest::TempDir dir;
    const auto target = dir / "P.ovg";
    OvTest::WriteFile(target, "old");
    {
      // The object lives only in this inner scope, so the checks after it see what its destructor
      // left: without a commit the target still reads "old" and the temporary is gone.
      Platform::ReplacementFile file(target.string(), ".sealing-", c.mode);
      ASSERT_TRUE(file.Valid());
      EXPECT_EQ(std::filesystem::path(file.Path()).parent_path(), dir.Path());
      // rfind with position 0 matches only at the start, so the temporary's name must begin with
      // the target's name and the tag; what follows is left open.
      EXPECT_EQ(std::filesystem::path(file.Path()).filename().string().rfind("P.ovg.sealing-", 0),
                0u);
      ASSERT_TRUE(file.WriteAll("new", 3));
      if (c.commit) {
        EXPECT_TRUE(file.Commit(c.toDisk));
      }
    }
    EXPECT_EQ(OvTest::ReadFile(target), c.expected);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"P.ovg"});
    // Only a commit puts the requested mode on the target. The old file keeps the mode WriteFile
    // gave it, which is not fixed here.
    if (c.commit) {
      EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(c.mode));
    }
  }
}

// The parent folder does not exist, so no temporary can be made. The later calls on the invalid
// object have to report failure as well.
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
  // umask is process-wide and returns the previous mask, which is put back before the last check.
  // For a target that does not exist yet the mode is 0666 less the mask: 0666 & ~027 = 0640.
  const mode_t mask = umask(027);
  EXPECT_EQ(Platform::ReplacementMode((dir / "new.swc").string()), 0640u);
  umask(mask);
  EXPECT_EQ(Platform::ReplacementMode((dir / "new.swc").string()), 0666u & ~unsigned(mask));
}

// Writers replacing one file while a cleaner sweeps its folder: the cleaner never takes a
// live writer's temporary, so every replacement lands, and only abandoned ones go.
TEST(ReplacementFile, ACleanerTakesOnlyAbandonedTemporaries) {
  OvTest::TempDir dir;
  const std::string target = (dir / "config.xml").string();
  // Has the target's name and the .tmp tag but no writer behind it, so the cleaner has to take it:
  // this is the one removal the count below is sure of.
  OvTest::WriteFile(dir / "config.xml.tmpAbandn", "left by a killed writer");
  std::atomic<bool> done{false};
  std::atomic<size_t> removed{0};
  std::thread cleaner([&] {
    while (!done.load()) removed += Platform::RemoveAbandonedReplacements(target, ".tmp");
  });
  std::vector<std::thread> writers;
  std::atomic<int> failed{0};
  // Three writers make 300 replacements each, 900 in all, with contents that never repeat: 0 to
  // 299, 1000 to 1299 and 2000 to 2299.
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < 300; ++i)
        if (!Platform::ReplaceFileContent(target, std::to_string(w * 1000 + i), 0600)) ++failed;
    });
  // The writers are joined before done is set, so the cleaner goes on sweeping for as long as any
  // of them still replaces the file.
  for (std::thread& writer : writers) writer.join();
  done.store(true);
  cleaner.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GE(removed.load(), 1u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"config.xml"});
}

}  // namespace

TEST(PrivateFiles, ReadOnlyRegularFilesWithinTheBound) {
  OvTest::TempDir dir;
  const auto file = dir / "private.bin";
  // The explicit length 3 keeps the zero byte inside the content; built from the bare literal, the
  // string would end after "a".
  ASSERT_TRUE(Platform::ReplaceFileContent(file.string(), std::string("a\0b", 3), 0600));
  EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms(0600));
  std::filesystem::create_symlink(file, dir / "link");
  std::filesystem::create_directory(dir / "folder");
  // The bound is inclusive: the 3-byte file is read at 3 and is too large at 2. The link fails
  // although it points to that same readable file, and neither it, the folder nor the missing name
  // counts as too large.
  struct Case {
    std::string name;
    uint64_t bound;
    bool read;
    bool tooLarge;
  } cases[] = {{"private.bin", 3, true, false},
               {"private.bin", 2, false, true},
               {"link", 3, false, false},
               {"folder", 3, false, false},
               {"missing", 3, false, false}};
  for (const auto& c : cases) {
    // Both outputs start with wrong values, so the call has to set them on every path: a failed
    // read must empty the bytes and still write the flag.
    std::string bytes = "stale";
    bool tooLarge = !c.tooLarge;
    EXPECT_EQ(Platform::ReadRegularFile((dir / c.name).string(), c.bound, bytes, tooLarge), c.read)
        << c.name;
    EXPECT_EQ(tooLarge, c.tooLarge) << c.name;
    EXPECT_EQ(bytes, c.read ? std::string("a\0b", 3) : "") << c.name;
  }
  EXPECT_FALSE(Platform::ReplaceFileContent((dir / "missing" / "x").string(), "x", 0600));
}
