// `orvanta make-presentation` that is refused writes nothing: not the presentation, and not
// the index files the narration and presentation libraries write when they have none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/hostrun.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;

// Every file below `folder` (none when it does not exist).
std::vector<std::string> NarratedFilesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    files.push_back(std::filesystem::relative(entry.path(), folder).string());
  return files;
}

class HostMakePresentation : public OvTest::TempHomeTest {};

TEST_F(HostMakePresentation, ARefusalWritesNothing) {
  struct Case {
    std::string arguments;
    std::string line;
  } cases[] = {
      {"Tour missing", "the narration library has no narration \"missing\""},
      {"a/b intro", "the title \"a/b\" is not one file name"},
  };
  for (const auto& c : cases) {
    const HostRun r = RunHost("make-presentation " + c.arguments);
    EXPECT_EQ(r.status, 1) << c.arguments;
    EXPECT_EQ(r.out, "") << c.arguments;
    EXPECT_EQ(r.err, "orvanta make-presentation: " + c.line + "\n") << c.arguments;
    // The libraries live in the state folder (XDG_STATE_HOME, else ~/.local/state).
    EXPECT_EQ(NarratedFilesBelow(Home() / ".local" / "state" / "Orvanta"),
              std::vector<std::string>())
        << c.arguments;
  }
  // A library folder that holds the person's files keeps them, and gains nothing.
  OvTest::WriteFile(Home() / ".local" / "state" / "Orvanta" / "notes.txt", "mine\n");
  EXPECT_EQ(RunHost("make-presentation Tour missing").status, 1);
  EXPECT_EQ(NarratedFilesBelow(Home() / ".local" / "state" / "Orvanta"),
            std::vector<std::string>{"notes.txt"});
}

}  // namespace
