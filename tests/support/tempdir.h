// Test helpers: a fresh temporary folder per test, and an environment that points
// HOME and every XDG_* folder into it so that no test touches the real user's files. Every
// program that links these helpers starts with such a home of its own for the whole process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace OvTest {

// Creates a unique folder under the system temp folder; removes it when destroyed (a folder
// of a program that ended before, by a crash, a signal or a timeout, goes when the program
// has gone). With OV_TEST_KEEP set, a failed test's folders stay.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }
  // Leaves the folder in place when this goes, and when the program ends.
  void Release();
  std::string Str() const { return m_path.string(); }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Sets an environment variable for the scope and restores the earlier value after it.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  void Remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> m_saved;
};

// Points HOME at `home` for the scope of `env` and unsets every XDG_* folder variable
// (XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and the user dirs), so the
// code under test derives them from HOME; TMPDIR points at home/tmp, which is created, and
// the sound server client's runtime folder (PULSE_RUNTIME_PATH) into it.
void UseTemporaryHome(ScopedEnv& env, const std::filesystem::path& home);

// A test fixture with its own temporary HOME (UseTemporaryHome over a fresh folder).
class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  const std::filesystem::path& Home() const { return m_home.Path(); }
  TempDir m_home;
  ScopedEnv m_env;
};

// Adds the shipped resources folders (settings defaults, shaders..., and the data the build
// generates: variant shaders, colour maps) to the resource search paths, once per process,
// so that code under test finds what an installed engine finds.
void AddShippedResources();

// Writes `bytes` to `path`, creating parent folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// Reads a whole file; empty when missing.
std::string ReadFile(const std::filesystem::path& path);

// Runs a shell command; returns its exit status and fills `output` with its stdout.
int RunCommand(const std::string& command, std::string* output = nullptr);
// Quotes a string for /bin/sh.
std::string ShellQuote(const std::string& s);

}  // namespace OvTest
