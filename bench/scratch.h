// A scratch folder for benchmarks: a fresh folder under the temp folder, removed with
// everything in it at the end. With user folders, the XDG data, configuration and state
// folders point into it as well (a project's live database goes there), for the rest of
// the process.
#pragma once

#include <cstdlib>

#include <boost/filesystem/operations.hpp>

namespace OvBench {

struct Scratch {
  explicit Scratch(bool userFolders = false)
      : path(boost::filesystem::temp_directory_path() /
             boost::filesystem::unique_path("ov-bench-%%%%%%%%")) {
    boost::filesystem::create_directories(path);
    if (userFolders) {
      setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (path / "config").c_str(), 1);
      setenv("XDG_STATE_HOME", (path / "state").c_str(), 1);
    }
  }
  ~Scratch() {
    boost::system::error_code ec;
    boost::filesystem::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  boost::filesystem::path path;
};

}  // namespace OvBench
