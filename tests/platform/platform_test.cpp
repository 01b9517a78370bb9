// The platform layer: known folders, memory figures, message-box hook, scratch mappings.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/filemapping.h"
#include "platform/knownfolders.h"
#include "platform/memorystatus.h"
#include "platform/messagebox.h"
#include "support/tempdir.h"

namespace {

using Platform::KnownFolder;

// The tests read Home() and change variables through m_env, both inherited, so the folders they
// expect are built under that home and not under fixed paths.
class KnownFolders : public OvTest::TempHomeTest {};

TEST_F(KnownFolders, BaseFoldersFollowXdgWithHomeFallbacks) {
  const std::string home = Home().string();
  struct Case {
    KnownFolder folder;
    const char* var;
    const char* fallback;
  } cases[] = {
      {KnownFolder::RoamingAppData, "XDG_CONFIG_HOME", "/.config"},
      {KnownFolder::LocalAppData, "XDG_DATA_HOME", "/.local/share"},
      {KnownFolder::ProgramData, "XDG_STATE_HOME", "/.local/state"},
  };
  // Each variable goes through three states. Unset gives the fallback under home, so the test
  // needs it unset at the start. An absolute value wins and loses its trailing slash,
  // "/abs/elsewhere/" becoming "/abs/elsewhere". A relative value counts as unset, as the XDG base
  // directory rules ask.
  for (const auto& c : cases) {
    EXPECT_EQ(Platform::GetKnownFolder(c.folder), home + c.fallback) << c.var;
    m_env.Set(c.var, "/abs/elsewhere/");
    EXPECT_EQ(Platform::GetKnownFolder(c.folder), "/abs/elsewhere") << c.var;
    m_env.Set(c.var, "relative/ignored");
    EXPECT_EQ(Platform::GetKnownFolder(c.folder), home + c.fallback) << c.var;
  }
  EXPECT_EQ(Platform::GetKnownFolder(KnownFolder::User), home);
}

// The expected paths come from the real xdg-user-dir command, so it must be installed. names and
// folders run in parallel: index i must mean the same folder in both.
TEST_F(KnownFolders, UserDirsAgreeWithXdgUserDir) {
  const char* names[] = {"DOCUMENTS", "PICTURES", "VIDEOS", "MUSIC"};
  const KnownFolder folders[] = {KnownFolder::Documents, KnownFolder::Pictures, KnownFolder::Videos,
                                 KnownFolder::Music};
  const std::string dirsFile = (Home() / ".config/user-dirs.dirs").string();
  const std::string contents[] = {
      "",  // no file at all
      "XDG_DOCUMENTS_DIR=\"$HOME/Docs Here\"\nXDG_PICTURES_DIR=\"$HOME/Pics\"\n",
      "# comment\nXDG_VIDEOS_DIR=\"/abs/videos\"\nXDG_MUSIC_DIR=\"$HOME/\"\n",
  };
  for (const auto& text : contents) {
    // Removing a file that is not there only returns false, so the first pass is fine; later
    // passes must not see the previous text.
    std::filesystem::remove(dirsFile);
    if (!text.empty()) OvTest::WriteFile(dirsFile, text);
    for (int i = 0; i < 4; ++i) {
      std::string expected;
      ASSERT_EQ(OvTest::RunCommand(std::string("xdg-user-dir ") + names[i], &expected), 0);
      // The command ends its output with a newline, and the "$HOME/" entry can leave a slash
      // before it. Both go, because GetKnownFolder is expected to return no trailing slash.
      while (!expected.empty() && (expected.back() == '\n' || expected.back() == '/'))
        expected.pop_back();
      EXPECT_EQ(Platform::GetKnownFolder(folders[i]), expected) << names[i] << " with " << text;
    }
  }
}

TEST_F(KnownFolders, TempPrefersTempThenTmpdir) {
  m_env.Set("TEMP", "/t1");
  m_env.Set("TMPDIR", "/t2");
  EXPECT_EQ(Platform::GetKnownFolder(KnownFolder::Temp), "/t1");
  m_env.Unset("TEMP");
  EXPECT_EQ(Platform::GetKnownFolder(KnownFolder::Temp), "/t2");
  m_env.Unset("TMPDIR");
  EXPECT_EQ(Platform::GetKnownFolder(KnownFolder::Temp), "/tmp");
}

TEST(MemoryStatus, TotalPhysicalMatchesFree) {
  std::string out;
  // awk picks the total in bytes from the "Mem:" row. The newline left in out does no harm, since
  // std::stoull stops at the first character that is not a digit.
  ASSERT_EQ(OvTest::RunCommand("free -b | awk '/^Mem:/ {print $2}'", &out), 0);
  // Other threads of the test program map and unmap memory meanwhile: the address space
  // is compared with the process's size read just before and after, once both agree.
  Platform::SystemMemoryStatus status;
  Platform::ProcessMemoryStatus process;
  // If no attempt finds two equal sizes, the last readings still go to the checks below, and the
  // final sum may then be off.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const Platform::ProcessMemoryStatus before = Platform::GetProcessMemoryStatus();
    status = Platform::GetSystemMemoryStatus();
    process = Platform::GetProcessMemoryStatus();
    if (before.valid && process.valid && before.virtualSize == process.virtualSize) break;
  }
  ASSERT_TRUE(status.valid);
  EXPECT_EQ(status.totalPhysical, std::stoull(out));
  EXPECT_LE(status.availablePhysical, status.totalPhysical);
  // 2^47 bytes is 128 TiB, the user address space of x86-64 with four-level page tables; another
  // architecture would need another figure.
  EXPECT_EQ(status.totalVirtual, uint64_t(1) << 47);
  ASSERT_TRUE(process.valid);
  EXPECT_GT(process.residentSize, 0u);
  EXPECT_EQ(status.availableVirtual + process.virtualSize, status.totalVirtual);
}

// The memory cgroups bound what is available: a fake cgroup tree per case, in both layouts.
TEST(MemoryStatus, CgroupLimitsBoundTheAvailableMemory) {
  // UINT64_MAX is the answer expected when no limit applies: an unlimited group, missing files, or
  // lines that cannot be parsed.
  constexpr uint64_t GiB = uint64_t(1) << 30, kNone = UINT64_MAX;
  struct File {
    const char* path;
    std::string text;
  };
  struct Case {
    const char* name;
    // Text in the form of /proc/self/cgroup, "id:controllers:path". The memory line names a
    // version 1 group, and "0::" the version 2 one.
    const char* self;
    std::vector<File> files;
    // The smallest room along the path, where room is limit less usage plus file cache. In "v1
    // nested" the group has 2 - 1.5 + 1 = 1.5 GiB and its parent 1 - 0.25 = 0.75 GiB, so 0.75 GiB
    // is expected. Usage of 2 GiB over a limit of 1 GiB gives 0, not a wrapped unsigned number.
    uint64_t available;
  } cases[] = {
      // Version 1: the group's own room (2 GiB less 1.5 GiB used, 1 GiB of it cache) and its
      // parent's tighter one (1 GiB less 0.25 GiB).
      {"v1 nested",
       "5:cpu:/a/b\n4:memory:/a/b\n0::/\n",
       {{"memory/a/b/memory.limit_in_bytes", std::to_string(2 * GiB)},
        {"memory/a/b/memory.usage_in_bytes", std::to_string(3 * GiB / 2)},
        {"memory/a/b/memory.stat", "cache 5\ntotal_cache " + std::to_string(GiB) + "\n"},
        {"memory/a/memory.limit_in_bytes", std::to_string(GiB)},
        {"memory/a/memory.usage_in_bytes", std::to_string(GiB / 4)}},
       GiB * 3 / 4},
      {"v1 unlimited", "4:memory:/a\n",
       {{"memory/a/memory.limit_in_bytes", "9223372036854771712"},
        {"memory/a/memory.usage_in_bytes", "100"}},
       kNone},
      // Version 2, at the root and at the hybrid layout's "unified".
      {"v2", "0::/svc\n",
       {{"svc/memory.max", std::to_string(2 * GiB)},
        {"svc/memory.current", std::to_string(GiB)},
        {"svc/memory.stat", "anon 1\nfile " + std::to_string(GiB / 2) + "\n"}},
       3 * GiB / 2},
      {"v2 unified", "0::/svc\n",
       {{"unified/svc/memory.max", std::to_string(GiB)},
        {"unified/svc/memory.current", "0"}},
       GiB},
      {"v2 max", "0::/svc\n", {{"svc/memory.max", "max"}, {"svc/memory.current", "5"}}, kNone},
      {"over the limit", "0::/svc\n",
       {{"svc/memory.max", std::to_string(GiB)}, {"svc/memory.current", std::to_string(2 * GiB)}},
       0},
      {"no files", "4:memory:/gone\n0::/gone\n", {}, kNone},
      {"climbing path ignored", "0::/../x\n",
       {{"x/memory.max", "1"}, {"x/memory.current", "0"}}, kNone},
      {"damaged lines", "garbage\n4:memory\n::\n", {}, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps one layout's files from bounding the next case.
    OvTest::TempDir root;
    for (const File& f : c.files) {
      std::filesystem::create_directories((root / f.path).parent_path());
      OvTest::WriteFile(root / f.path, f.text);
    }
    EXPECT_EQ(Platform::CgroupAvailableMemory(c.self, root.Str()), c.available);
  }
}

// Counts calls of AnswerOne, to show that ShowMessageBox ran the handler exactly once.
int g_calls = 0;
int AnswerOne(QF::MessageBoxKind, const std::string&, const std::string&,
              const std::vector<std::string>&) {
  ++g_calls;
  return 1;
}
// Stands for a handler that fails: ShowMessageBox must catch the exception and fall back to the
// default answer.
int Throws(QF::MessageBoxKind, const std::string&, const std::string&,
           const std::vector<std::string>&) {
  throw std::runtime_error("host failed");
}

TEST(MessageBox, DefaultsLetWorkGoOnAndAHandlerAnswers) {
  using K = QF::MessageBoxKind;
  QF::SetMessageBoxHandler(nullptr);
  // Without a handler the answer depends on the kind. An assertion gives 2, the index of
  // "Continue" here; a question gives -1, which is no button's index.
  EXPECT_EQ(QF::ShowMessageBox(K::Assertion, "c", "t", {"Debug", "Ignore", "Continue"}), 2);
  EXPECT_EQ(QF::ShowMessageBox(K::Error, "c", "t", {}), 0);
  EXPECT_EQ(QF::ShowMessageBox(K::Notification, "c", "t", {}), 0);
  EXPECT_EQ(QF::ShowMessageBox(K::Question, "c", "t", {"a", "b"}), -1);

  QF::SetMessageBoxHandler(AnswerOne);
  EXPECT_EQ(QF::ShowMessageBox(K::Question, "c", "t", {"a", "b"}), 1);
  EXPECT_EQ(g_calls, 1);
  QF::SetMessageBoxHandler(Throws);
  // The list is empty and the answer is still 2, so an assertion's default is not worked out from
  // the buttons passed.
  EXPECT_EQ(QF::ShowMessageBox(K::Assertion, "c", "t", {}), 2);
  // The handler outlives the test, so it is cleared here; otherwise later message boxes in this
  // process would reach Throws.
  QF::SetMessageBoxHandler(nullptr);
}

TEST(FileMapping, ScratchMappingIsPrivateZeroedAndWritable) {
  OvTest::TempDir dir;
  Platform::FileMapping map;
  std::string error;
  ASSERT_TRUE(map.Create(1 << 20, dir.Str(), &error)) << error;
  auto* bytes = static_cast<unsigned char*>(map.Data());
  EXPECT_EQ(bytes[0], 0);
  // Offset 1048575 is the last byte of the 1 MiB mapping, so this also shows that the whole size
  // can be read.
  EXPECT_EQ(bytes[(1 << 20) - 1], 0);
  // The fill must not be zero: a page that came back fresh instead of from the file would read 0
  // and fail the check below.
  std::memset(bytes, 0xAB, 1 << 20);
  map.DropResidentPages();
  EXPECT_EQ(bytes[12345], 0xAB);  // dropped pages come back from the scratch file
  // The scratch file is unlinked at once: nothing is left for another process to open.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));

  // The move hands the mapping over and leaves map invalid, so one object at a time holds it.
  // bytes is not used after this point.
  Platform::FileMapping moved = std::move(map);
  EXPECT_FALSE(map.IsValid());
  EXPECT_TRUE(moved.IsValid());

  Platform::FileMapping bad;
  // A folder that does not exist makes Create return false and fill error. A size of zero is
  // refused too, even in a folder that works.
  EXPECT_FALSE(bad.Create(4096, (dir.Path() / "missing").string(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(bad.Create(0, dir.Str(), &error));
}

}  // namespace
