// What loading the engine's library does (the LabVIEW front end's driver among its global
// objects): another process loads libOrvanta.so under strace and must start no thread,
// create, rename or remove no file, and end cleanly, its unload included.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "executiondriver.h"
#include "support/tempdir.h"

namespace {

class LibraryLoadTest : public OvTest::TempHomeTest {};

TEST_F(LibraryLoadTest, LoadingStartsNothingAndWritesNothing) {
  const std::string script =
      "import ctypes, sys\n"
      "def threads():\n"
      "    for line in open('/proc/self/status'):\n"
      "        if line.startswith('Threads:'): return int(line.split()[1])\n"
      "before = threads()\n"
      "lib = ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_GLOBAL)\n"
      "print(before, threads())\n";
  const std::filesystem::path trace = Home() / "trace.txt";
  std::string output;
  const int status = OvTest::RunCommand(
      "cd " + OvTest::ShellQuote(Home().string()) + " && strace -f -qq -o " +
          OvTest::ShellQuote(trace.string()) +
          " -e trace=openat,open,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat "
          "/usr/bin/python3 -B -I -c " +
          OvTest::ShellQuote(script) + " " + OvTest::ShellQuote(OV_ENGINE_LIBRARY) + " 2>&1",
      &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "1 1\n");
  const std::string calls = OvTest::ReadFile(trace);
  ASSERT_FALSE(calls.empty());
  for (const char* change : {"O_CREAT", "mkdir", "rename", "unlink", "creat("})
    EXPECT_EQ(calls.find(change), std::string::npos) << change;
  // Nothing in the user's folders, no settings file among them.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Home()))
    EXPECT_TRUE(entry.path() == trace || entry.path() == Home() / "tmp") << entry.path();
}

TEST(LabViewDriver, ExistsFromTheStart) {
  ExecutionDriver& driver = GetLabViewDriver();
  EXPECT_EQ(&driver, &GetLabViewDriver());
  EXPECT_FALSE(driver.IsGoingToExit());
  EXPECT_EQ(driver.GetApp()->GetCore(), nullptr);
}

}  // namespace
