// Self-signing and saving killed at random moments: the project file is always either the
// original or the complete sealed file, the archive always a whole one, and the temporary
// files the killed runs left are gone once the project is opened again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "support/python.h"
#include "support/tempdir.h"

namespace {

class HostSealingKilled : public OvTest::TempHomeTest {};

std::string Temporaries(const std::string& dir);

std::string Sum(const std::string& path) {
  std::string out;
  OvTest::RunCommand("sha256sum < " + OvTest::ShellQuote(path), &out);
  return out;
}

// Runs the host with `args`, killing it with SIGKILL after `killAfter` unless it ended.
void RunKilled(const std::vector<std::string>& args, std::chrono::microseconds killAfter) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(OV_HOST_PROGRAM));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execv(OV_HOST_PROGRAM, argv.data());
    _exit(127);
  }
  // Kill at the moment unless the run ended before it.
  const auto deadline = std::chrono::steady_clock::now() + killAfter;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(child, &status, WNOHANG) == child) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
}

TEST_F(HostSealingKilled, FileIsOriginalOrWhollySealed) {
  const std::string dir = (Home() / "P").string();
  std::filesystem::create_directories(dir);
  const std::string p = dir + "/P.ovg";
  // 64 MiB of incompressible blocks: 4 time points of height 1, blocks of 128^3 bytes.
  std::string out;
  ASSERT_EQ(OvTest::RunPython("import os, struct\n"
                              "d = bytearray(struct.pack('<II7i', 0x6E72766F, 2, 128, 128, 128,"
                              " 4, 1, 1, 0))\n"
                              "offsets = [0] * 64\n"
                              "for e in range(36):\n"
                              "    offsets[e] = len(d)\n"
                              "    n = 128 ** 3\n"
                              "    d += struct.pack('<Iiiiiii', 0x75677666, n + 8, e // 9, e % 9,"
                              " 0, -1, n) + os.urandom(n) + struct.pack('<I', 0x46687869)\n"
                              "start = len(d)\n"
                              "d += struct.pack('<iii', 64, 9, 64) + struct.pack('<64Q', *offsets)"
                              " + struct.pack('<Q', start) + b'INDX'\n"
                              "open('" +
                                  p + "', 'wb').write(d)\n",
                              &out),
            0)
      << out;
  const std::string original = OvTest::ReadFile(p);
  const std::string originalSum = Sum(p);

  // How long a whole run takes, on a copy.
  const auto started = std::chrono::steady_clock::now();
  RunKilled({"sign", p}, std::chrono::seconds(60));
  const auto whole = std::chrono::steady_clock::now() - started;
  ASSERT_NE(Sum(p), originalSum) << "the timing run did not seal";

  std::mt19937 random(12345);
  int sealed = 0, untouched = 0;
  for (int i = 0; i < 20; ++i) {
    OvTest::WriteFile(p, original);
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                    std::uniform_real_distribution<double>(0.0, 1.1)(random);
    RunKilled({"sign", p}, std::chrono::duration_cast<std::chrono::microseconds>(at));
    const std::string now = Sum(p);
    if (now == originalSum) {
      ++untouched;
      continue;
    }
    // Otherwise sealed: the file opens whole (the full hash and every part checked).
    std::string verify;
    OvTest::RunCommand(std::string(OV_HOST_PROGRAM) + " verify " + p + " 2>/dev/null | tail -1",
                       &verify);
    EXPECT_EQ(verify, "self-signed: PS_VALID (not verified)\n") << i;
    ++sealed;
  }
  EXPECT_EQ(sealed + untouched, 20);
  // Each seal removed what the one killed before it left; the next opening removes the last.
  OvTest::RunCommand(std::string(OV_HOST_PROGRAM) + " info " + p + " >/dev/null 2>&1");
  EXPECT_EQ(Temporaries(dir), "") << "left beside the project";
}

// The temporary files of saves and seals in `dir`, one name a line.
std::string Temporaries(const std::string& dir) {
  std::string out;
  OvTest::RunCommand("cd " + OvTest::ShellQuote(dir) +
                         " && ls -a | grep -E '\\.(ovm|bak)\\.tmp|\\.sealing-' || true",
                     &out);
  return out;
}

class HostSaveKilled : public OvTest::TempHomeTest {};

// An import of 100,000 points killed at random moments, most of them during its save: the
// archive is always a whole one (the old or the new), and no temporary file is left after
// the next opening.
TEST_F(HostSaveKilled, TheArchiveIsWholeAndNoTemporaryFileStays) {
  const std::string dir = (Home() / "s").string(), csv = (Home() / "in.csv").string();
  std::string out;
  ASSERT_EQ(OvTest::RunCommand(std::string(OV_HOST_PROGRAM) + " sample " + dir + ".ovg", &out), 0);
  ASSERT_EQ(OvTest::RunPython("import random\n"
                              "r = random.Random(5)\n"
                              "with open('" +
                                  csv +
                                  "', 'w') as f:\n"
                                  "    f.write('color,x,y,z\\n')\n"
                                  "    for i in range(100000):\n"
                                  "        f.write('Red,%.4f,%.4f,%.4f\\n' % (r.uniform(-60, 60),"
                                  " r.uniform(-60, 60), r.uniform(-200, 200)))\n",
                              &out),
            0)
      << out;
  const auto started = std::chrono::steady_clock::now();
  RunKilled({"counts", dir, "--import", csv}, std::chrono::seconds(120));
  const auto whole = std::chrono::steady_clock::now() - started;
  const std::string check =
      "import zipfile, sys\n"
      "z = zipfile.ZipFile('" +
      dir +
      "/s.ovm')\n"
      "print('whole' if z.testzip() is None else 'damaged')\n";
  std::mt19937 random(2024);
  for (int i = 0; i < 20; ++i) {
    const auto at = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                    std::uniform_real_distribution<double>(0.3, 1.05)(random);
    RunKilled({"counts", dir, "--import", csv},
              std::chrono::duration_cast<std::chrono::microseconds>(at));
    ASSERT_EQ(OvTest::RunPython(check, &out), 0) << i << out;
    EXPECT_EQ(out, "whole\n") << i;
    // A run removes what the one killed before it left: at most its own two remain.
    const std::string left = Temporaries(dir);
    EXPECT_LE(std::count(left.begin(), left.end(), '\n'), 2) << i << left;
  }
  OvTest::RunCommand(std::string(OV_HOST_PROGRAM) + " info " + dir + " >/dev/null 2>&1");
  EXPECT_EQ(Temporaries(dir), "") << "left beside the project";
  ASSERT_EQ(OvTest::RunCommand(std::string(OV_HOST_PROGRAM) + " counts " + dir + " --import " +
                                   csv + " 2>/dev/null",
                               &out),
            0);
  EXPECT_EQ(out, "100000 points\n");
}

}  // namespace
