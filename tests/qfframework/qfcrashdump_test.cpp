// Crash reports, each from a forked child that crashes: exit status, the box on stderr, the
// two files with their names and modes, the report's first line and a frame that addr2line
// resolves to the faulting function, and the scrambled log.
#include "qfframework/qfcrashdump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include "printfunc.h"
#include "qfframework/qffilesystem/qfxorscramble.h"
#include "qfframework/qffixedconstants.h"
#include "qfframework/qfprofiler.h"
#include "support/tempdir.h"

namespace {

namespace stdfs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

[[gnu::noinline]] void FaultAt0x10() {
  volatile uintptr_t address = 0x10;  // through a variable: the compiler must not see it
  *reinterpret_cast<volatile int*>(address) = 1;
}

// The files in a folder, by name.
std::vector<std::string> Files(const stdfs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class CrashDumpTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this fixture's folder
    m_folder = Home() / "dumps";
  }
  // Runs in the child: logs a marker line, installs and configures, then crashes.
  void Prepare(const std::string& build, const std::string& description, bool action) {
    LoggingFunc = LogToProfiler;
    PrintFunc(0, "marker line before the fault");
    m_dump = std::make_unique<CrashDump>();
    CrashDump::SetPathForSavingCrashDumps(m_folder.string());
    CrashDump::SetBuildNumber(build, description);
    if (action)
      CrashDump::AddPostMortem([] { _exit(-1); });
    else
      CrashDump::AddPostMortem(nullptr);
  }
  stdfs::path m_folder;
  std::unique_ptr<CrashDump> m_dump;
};

TEST_F(CrashDumpTest, SegmentationFaultWritesReportLogAndBox) {
  EXPECT_EXIT(
      {
        Prepare("1234", "rel", true);
        FaultAt0x10();
      },
      ::testing::ExitedWithCode(255),
      AllOf(HasSubstr("Something went wrong..."), HasSubstr(m_folder.string() + "/"),
            HasSubstr("-1234-rel\n")));
  const auto files = Files(m_folder);
  ASSERT_EQ(files.size(), 2u);
  const std::regex pattern(R"(\d{4}-\d\d-\d\d-\(\d\d-\d\d\)-1234-rel\.(dmp|txt))");
  for (const auto& name : files) {
    EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    struct stat info;
    ASSERT_EQ(stat((m_folder / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  EXPECT_EQ(files[0].substr(0, files[0].size() - 4), files[1].substr(0, files[1].size() - 4));
  struct stat folderInfo;
  ASSERT_EQ(stat(m_folder.c_str(), &folderInfo), 0);
  EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

  const std::string report = OvTest::ReadFile(m_folder / files[0]);
  const std::string line1 = report.substr(0, report.find('\n'));
  EXPECT_THAT(line1, AllOf(HasSubstr("(SIGSEGV)"), HasSubstr(" at 0x10,")));

  // One frame of this program, turned into a file address with the module list, names the
  // faulting function.
  const std::string self = stdfs::read_symlink("/proc/self/exe").string();
  std::istringstream lines(report);
  std::string line;
  std::vector<std::pair<uint64_t, std::string>> frames;  // address, module
  std::vector<std::string> maps;
  bool inModules = false;
  while (std::getline(lines, line)) {
    if (line == "modules:") inModules = true;
    std::smatch m;
    if (!inModules && std::regex_search(line, m, std::regex(R"(^(\S+)\(.*\)\s*\[0x([0-9a-f]+)\])")))
      frames.emplace_back(std::stoull(m[2], nullptr, 16), m[1]);
    if (inModules) maps.push_back(line);
  }
  // The program's addresses are its load address plus the addresses of its file: the load
  // address is where its first page (file offset 0) lies. (A segment's address in the file
  // need not equal its file offset: linkers differ there.)
  uint64_t base = 0;
  std::vector<std::pair<uint64_t, uint64_t>> ranges;  // mappings of this program
  for (const std::string& map : maps) {
    uint64_t start, end, offset;
    char perms[8];
    if (sscanf(map.c_str(), "%lx-%lx %7s %lx", &start, &end, perms, &offset) != 4) continue;
    if (map.find(self) == std::string::npos) continue;
    if (offset == 0 && (base == 0 || start < base)) base = start;
    ranges.emplace_back(start, end);
  }
  // All file addresses go to one addr2line run: each run reads this program's whole debug
  // information, which takes seconds.
  std::ostringstream cmd;
  cmd << "addr2line -C -f -e " << OvTest::ShellQuote(self) << std::hex;
  int fileAddresses = 0;
  for (const auto& [address, module] : frames) {
    if (stdfs::path(module).filename() != stdfs::path(self).filename()) continue;
    for (const auto& [start, end] : ranges) {
      if (address < start || address >= end || base == 0) continue;
      cmd << " 0x" << (address - base);
      ++fileAddresses;
    }
  }
  std::string out;
  if (fileAddresses > 0) OvTest::RunCommand(cmd.str(), &out);
  EXPECT_NE(out.find("FaultAt0x10"), std::string::npos) << report << out;

  std::string log = OvTest::ReadFile(m_folder / files[1]);
  QF::XorScramble(log.data(), log.size(), QF::kLogScrambleKey);
  EXPECT_THAT(log, HasSubstr("I: marker line before the fault\n"));
}

TEST_F(CrashDumpTest, VariantsOfSetupAndFault) {
  struct Case {
    const char* what;
    std::string build, description;
    bool action;
    bool removeFirst;  // the last copy is gone before the fault
    bool missingParent;
    bool terminate;
    std::function<bool(int)> exit;
    std::vector<std::string> extensions;  // files written
    std::string suffix;                   // of each file name before the extension
    std::string line1;
  } cases[] = {
      {"empty build strings", "", "", true, false, false, false, ::testing::ExitedWithCode(255),
       {".dmp", ".txt"}, "--", "signal 11 (SIGSEGV)"},
      {"no action", "1", "r", false, false, false, false, ::testing::KilledBySignal(SIGSEGV),
       {".dmp", ".txt"}, "-1-r", "signal 11 (SIGSEGV)"},
      {"last copy gone", "1", "r", true, true, false, false, ::testing::KilledBySignal(SIGSEGV), {},
       "", ""},
      {"missing parent", "1", "r", true, false, true, false, ::testing::ExitedWithCode(255), {}, "",
       ""},
      {"terminate", "1", "r", false, false, false, true, ::testing::KilledBySignal(SIGABRT),
       {".dmp", ".txt"}, "-1-r", "terminate"},
  };
  for (const Case& c : cases) {
    stdfs::remove_all(Home() / "dumps");
    m_folder = c.missingParent ? Home() / "absent/dumps" : Home() / "dumps";
    EXPECT_EXIT(
        {
          Prepare(c.build, c.description, c.action);
          if (c.removeFirst) m_dump.reset();
          if (c.terminate) std::terminate();
          FaultAt0x10();
        },
        c.exit, c.removeFirst ? "" : "Something went wrong...")
        << c.what;
    const auto files = Files(m_folder);
    ASSERT_EQ(files.size(), c.extensions.size()) << c.what;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].substr(files[i].size() - 4), c.extensions[i]) << c.what;
      EXPECT_EQ(files[i].substr(files[i].size() - 4 - c.suffix.size(), c.suffix.size()), c.suffix)
          << c.what;
    }
    if (!files.empty()) {
      const std::string report = OvTest::ReadFile(m_folder / files[0]);
      EXPECT_EQ(report.rfind(c.line1, 0), 0u) << c.what << ": " << report.substr(0, 80);
    }
  }
}

}  // namespace
