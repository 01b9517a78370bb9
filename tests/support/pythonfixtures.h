// Test helper: a temporary folder of fixtures that a Python script (Debian's python3 with its
// packages) writes once, typically per test suite. The script sees the folder's path as D.
// Fixture scripts conventionally write beside each file "<case>.raw": the bytes a read must
// give, which `Expected` returns.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/tempdir.h"

namespace OvTest {

class PythonFixtures {
 public:
  // Runs the script; a failing script fails the current test with its output.
  explicit PythonFixtures(const std::string& script);
  PythonFixtures(const PythonFixtures&) = delete;
  PythonFixtures& operator=(const PythonFixtures&) = delete;

  const TempDir& Dir() const { return m_dir; }
  // The path of a fixture file in the folder.
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  // The bytes of "<name>.raw".
  std::string Expected(const std::string& name) const;

 private:
  TempDir m_dir;
};

// A test suite whose fixtures `Script()` writes once, before its first test.
template <std::string (*Script)(), class Base = ::testing::Test>
class PythonFixtureSuite : public Base {
 protected:
  static void SetUpTestSuite() { s_fixtures = std::make_unique<PythonFixtures>(Script()); }
  static void TearDownTestSuite() { s_fixtures.reset(); }
  static std::string Path(const std::string& name) { return s_fixtures->Path(name); }
  static std::string Expected(const std::string& name) { return s_fixtures->Expected(name); }
  static const TempDir& FixtureDir() { return s_fixtures->Dir(); }

 private:
  inline static std::unique_ptr<PythonFixtures> s_fixtures;
};

}  // namespace OvTest
