// Test fixtures of the data libraries: a private home whose data root is
// $HOME/.local/state/Orvanta, and the sample project written by the host program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/hostrun.h"
#include "support/tempdir.h"

namespace OvTest {

class LibraryTest : public TempHomeTest {
 protected:
  std::filesystem::path Root() const { return Home() / ".local" / "state" / "Orvanta"; }
  std::string Read(const std::string& relative) const { return ReadFile(Root() / relative); }
  void Write(const std::string& relative, const std::string& bytes) const {
    WriteFile(Root() / relative, bytes);
  }

  // Every name below a folder (relative, sorted), for checking that nothing else changed.
  static std::vector<std::string> Tree(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code code;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, code);
         it != std::filesystem::recursive_directory_iterator(); it.increment(code))
      names.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The sample project (8-bit, unsigned), written once per test program; `Sample` copies
  // its project file and database archive to folder/name.ovg and folder/name.ovm.
  std::filesystem::path Sample(const std::filesystem::path& folder, const std::string& name) {
    static TempDir source;  // outside the home, which goes with each test
    static const std::filesystem::path written = [] {
      const HostRun run = RunHost("sample " + (source.Path() / "s.ovg").string());
      EXPECT_EQ(run.status, 0) << run.err;
      return source.Path() / "s" / "s.ovg";
    }();
    std::filesystem::create_directories(folder);
    const std::filesystem::path target = folder / (name + ".ovg");
    std::filesystem::copy_file(written, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::path archive = written;
    archive.replace_extension(".ovm");
    if (std::filesystem::exists(archive))
      std::filesystem::copy_file(archive, folder / (name + ".ovm"),
                                 std::filesystem::copy_options::overwrite_existing);
    return target;
  }
};

}  // namespace OvTest
