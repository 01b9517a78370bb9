// Test helpers for the image readers: a folder of fixture files that a Python script writes
// once per test suite, and plane reads as the conversion makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/readers/ireader.h"
#include "support/tempdir.h"

namespace OvTest {

// Runs `script` with Debian's Python, sys.argv[1] naming a fresh folder for its files.
class PythonFixtures {
 public:
  explicit PythonFixtures(const std::string& script);
  PythonFixtures(const PythonFixtures&) = delete;
  PythonFixtures& operator=(const PythonFixtures&) = delete;

  // The script succeeded; otherwise Output() holds what it printed.
  bool Ready() const { return m_ready; }
  const std::string& Output() const { return m_output; }
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }
  // The bytes of a file of the folder; empty when it is missing.
  std::vector<uint8_t> Bytes(const std::string& name) const;
  const TempDir& Dir() const { return m_dir; }

 private:
  TempDir m_dir;
  std::string m_output;
  bool m_ready = false;
};

// A test suite whose fixtures `Script()` writes once, before its first test; the script sees
// its folder as D. By convention a script writes "<case>.raw" beside its files: the voxels a
// read must give, which `Expected` returns. A failing script fails the suite's tests.
template <std::string (*Script)(), class Base = ::testing::Test>
class PythonFixtureSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    s_fixtures = std::make_unique<PythonFixtures>("import sys\nD = sys.argv[1]\n" + Script());
  }
  static void TearDownTestSuite() { s_fixtures.reset(); }
  void SetUp() override {
    Base::SetUp();
    ASSERT_TRUE(s_fixtures->Ready()) << s_fixtures->Output();
  }
  static std::string Path(const std::string& name) { return s_fixtures->Path(name); }
  static std::string Expected(const std::string& name) {
    return ReadFile(s_fixtures->Dir() / (name + ".raw"));
  }
  static const TempDir& FixtureDir() { return s_fixtures->Dir(); }

 private:
  inline static std::unique_ptr<PythonFixtures> s_fixtures;
};

// Plane z of the reader: the box (0, 0, z) of (width, height, 1).
Raster ReadPlane(IReader& reader, int z);
// The voxels of a raster row by row without padding, as bytes.
std::vector<uint8_t> PackedBytes(const Raster& raster);

}  // namespace OvTest
