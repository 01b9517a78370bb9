// The project handle and the interface's own members over a small implementation with a
// real LevelDB database: opening (also while python3-plyvel holds the database), sharing and
// closing, the handle's own operations, and the block hash checked with sha256sum.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "projectfileio/projectimplinterface.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "testproject.h"

namespace {

using OvTest::Hex;
using ProjectIO::Project;

// Each test gets its own temporary directory with an open database in it. The tests work through
// Project handles over m_impl or on m_impl itself, and what was stored is checked by reading the
// raw LevelDB records.
class ProjectHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_impl = OvTest::MakeTestProject(m_dir / "db");
    ASSERT_TRUE(m_impl->Open());
  }
  // LevelDB lets only one holder open a database at a time, so it is closed for the dump and
  // reopened afterwards. Handles over m_impl stay usable after the call. It needs m_impl to be
  // set, so it can't follow a reset.
  std::map<std::string, std::string> Dump() {
    m_impl->Database().Close();
    auto records = OvTest::DumpLevelDB(m_dir / "db");
    EXPECT_TRUE(m_impl->Open());
    return records;
  }
  OvTest::TempDir m_dir;
  // Declared after m_dir and so destroyed first: the implementation goes before the directory its
  // database lies in.
  std::shared_ptr<OvTest::TestProject> m_impl;
};

TEST_F(ProjectHandleTest, FreshDatabaseHoldsOnlyTheDefaultExperiment) {
  auto records = Dump();
  ASSERT_EQ(records.size(), 1u);
  // A stored string is its length as four little-endian bytes and then its characters: 07 00 00
  // 00, then the seven letters of "default".
  EXPECT_EQ(Hex(records["::dirs::default"]), "07 00 00 00 64 65 66 61 75 6C 74");
}

TEST_F(ProjectHandleTest, CopiesShareMovesEmptyAndCloseReleases) {
  std::weak_ptr<OvTest::TestProject> watch = m_impl;
  Project first(m_impl);
  // From here the handles are the only owners, so the weak pointer shows when the last one lets
  // go.
  m_impl.reset();
  Project copy = first;
  copy.Close();
  EXPECT_TRUE(copy.IsEmpty());
  // The count is already 1 although first still owns the implementation, and first must go on
  // storing and reading records.
  EXPECT_EQ(watch.lock()->terminated, 1);
  first.SetCitation("still usable");
  EXPECT_EQ(first.GetCitation(), "still usable");
  Project moved = std::move(first);
  EXPECT_TRUE(first.IsEmpty());
  EXPECT_FALSE(moved.IsEmpty());
  // Lock hands out the implementation while an owner is left.
  EXPECT_NE(watch.lock()->Lock(), nullptr);
  moved.Close();
  EXPECT_TRUE(watch.expired());
}

TEST(ProjectHandle, LockWithoutPointerIsEmpty) {
  OvTest::TempDir dir;
  // Lives on the stack with no shared_ptr owning it, so Lock has no ownership to share and must
  // return null.
  OvTest::TestProject project(dir / "db");
  EXPECT_EQ(project.Lock(), nullptr);
}

TEST_F(ProjectHandleTest, VoxelUnitAndCreationTime) {
  Project project(m_impl);
  const struct {
    const char* stored;  // nullptr: no record
    const char* want;
  } cases[] = {{nullptr, "??"}, {"\xB5m", "\xCE\xBCm"}, {"um", "um"}, {"nm", "nm"}};
  for (const auto& c : cases) {
    if (c.stored) project.SetVoxelUnit(c.stored);
    EXPECT_EQ(project.GetVoxelUnit(), c.want);
  }
  EXPECT_EQ(Hex(Dump()["voxelUnit"]), "02 00 00 00 6E 6D");
  project.SetProjectCreationTime();
  EXPECT_EQ(project.GetProjectCreationTime().size(), 20u);
  m_impl->Database().Close();
  // With the database closed the time reads as empty, though one was stored just before.
  EXPECT_EQ(project.GetProjectCreationTime(), "");
  ASSERT_TRUE(m_impl->Open());
}

TEST_F(ProjectHandleTest, RoiIdsAreSorted) {
  Project project(m_impl);
  // As text keys these sort 1, 20, 3, the order LevelDB iterates in by default, so the expected 1,
  // 3, 20 needs a numeric sort.
  for (int id : {1, 20, 3}) {
    std::string record(reinterpret_cast<const char*>(&id), 4);
    record += std::string(24, '\0');
    ASSERT_TRUE(m_impl->Database().Put("default::roiMeta::" + std::to_string(id), record));
  }
  EXPECT_EQ(project.GetRoiIDList(), (std::vector<int>{1, 3, 20}));
}

TEST_F(ProjectHandleTest, ForwardersReachTheirOwnTargets) {
  Project project(m_impl);
  OvTest::LogCapture log;
  // The annotation slots reach the metadata's own: a count export writes its file, a trace
  // import of a missing file fails.
  EXPECT_TRUE(project.ExportCountCSV("default", (m_dir / "counts.csv").string()));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "counts.csv"));
  EXPECT_FALSE(project.ImportTraceCSV("default", (m_dir / "missing.csv").string()));
  EXPECT_FALSE(log.Contains("not available yet"));
  // A skeleton slot does its own work: the tracing's tables beside the path.
  EXPECT_TRUE(project.ExportAdjacencyListCSV("default", (m_dir / "cell.csv").string()));
  // The suffix goes before the extension: cell.csv becomes cell_adjacency.csv and
  // cell_positions.csv.
  EXPECT_TRUE(std::filesystem::exists(m_dir / "cell_adjacency.csv"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "cell_positions.csv"));
  project.ApplyContrastDefaults("x y");
  auto records = Dump();
  EXPECT_EQ(records.count("default::renders::MultipurposeShader::u_channelContrasts"), 1u);
  EXPECT_EQ(records.count("default::renders::MultipurposeShader::u_channelWindowsLow"), 0u);
  EXPECT_EQ(project.GetThresholds("default", 0).size(), 2u);
}

TEST_F(ProjectHandleTest, BlockHashIsTheSha256OfTheRootBlock) {
  // 32 one-byte voxels; the largest value is 3 * 7 + 3 * 3 + 1 = 31, so nothing wraps.
  Raster root = Raster::ConstructEmpty(Raster::R8, {4, 4, 2});
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        root.GetScanLinePtr(y, z)[x] = static_cast<uint8_t>(x * 7 + y * 3 + z);
  m_impl->root = root;
  Project project(m_impl);
  project.CreateBlockHash();
  // Holds only if CreateBlockHash kept asking until the root block was there.
  EXPECT_GT(m_impl->polls, m_impl->pollsUntilRoot);
  const std::string bytes(reinterpret_cast<const char*>(root.GetScanLinePtr(0, 0)),
                          root.GetDataSize());
  OvTest::WriteFile(m_dir / "root.bin", bytes);
  std::string output;
  ASSERT_EQ(
      OvTest::RunCommand("sha256sum " + OvTest::ShellQuote((m_dir / "root.bin").string()), &output),
      0);
  // sha256sum prints 64 hex digits before the file name.
  EXPECT_EQ(project.GetBlockHash(), output.substr(0, 64));

  // Nothing open, or a root block that never arrives: nothing stored.
  const struct {
    glm::ivec3 blockSize;
    bool exists;
    int polls;
    bool logs;
  } cases[] = {
      {{0, 0, 0}, true, 0, false}, {{4, 4, 2}, false, 0, true}, {{4, 4, 2}, true, 1000000, true}};
  for (const auto& c : cases) {
    // Clears the hash left by the step before, so an empty result proves that nothing was stored.
    project.SetBlockHash("");
    m_impl->blockSize = c.blockSize;
    m_impl->rootExists = c.exists;
    m_impl->polls = 0;
    m_impl->pollsUntilRoot = c.polls;
    OvTest::LogCapture log;
    // A million polls don't fit into 50 ms, so the last case ends by the timeout.
    project.CreateBlockHash(std::chrono::milliseconds(50));
    EXPECT_EQ(project.GetBlockHash(), "");
    EXPECT_EQ(log.Contains("E: Block hash not stored: the root block could not be read"), c.logs);
  }
}

TEST(ProjectDatabaseOpening, ADatabaseHeldByAnotherProcessIsReportedThenOpens) {
  OvTest::TempDir dir;
  {
    auto first = OvTest::MakeTestProject(dir / "db");
    ASSERT_TRUE(first->Open());
  }
  // Holds the database until the stop file appears, or for 30 seconds at most, so the child ends
  // even if the test fails early. The done file is written after the close, when the lock is free.
  const std::string script =
      "import os, sys, time, plyvel\n"
      "db = plyvel.DB(sys.argv[1])\n"
      "open(sys.argv[2], 'w').close()\n"
      "end = time.time() + 30\n"
      "while not os.path.exists(sys.argv[3]) and time.time() < end: time.sleep(0.01)\n"
      "db.close()\n"
      "open(sys.argv[4], 'w').close()\n";
  const auto ready = dir / "ready", stop = dir / "stop", done = dir / "done";
  // Runs in the background, so the test goes on while the child holds the database.
  OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                     OvTest::ShellQuote((dir / "db").string()) + " " +
                     OvTest::ShellQuote(ready.string()) + " " + OvTest::ShellQuote(stop.string()) +
                     " " + OvTest::ShellQuote(done.string()) + " >/dev/null 2>&1 &");
  // Polls for up to 3000 * 10 ms = 30 seconds and tells whether the file appeared.
  auto waitFor = [](const std::filesystem::path& path) {
    for (int i = 0; i < 3000 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(path);
  };
  // Without this wait the test could open the database before the child does.
  ASSERT_TRUE(waitFor(ready));
  auto project = OvTest::MakeTestProject(dir / "db");
  {
    OvTest::LogCapture log;
    EXPECT_FALSE(project->Open());
    EXPECT_FALSE(project->Database().IsOpen());
    std::vector<std::string> lines = log.Lines();
    ASSERT_GE(lines.size(), 3u) << log.Text();
    EXPECT_EQ(lines[0].rfind("E: ", 0), 0u);
    EXPECT_NE(lines[0].find("LOCK"), std::string::npos) << lines[0];
    // Skips the first line and its newline; the rest must match exactly, including the logged line
    // number.
    EXPECT_EQ(log.Text().substr(lines[0].size() + 1),
              "File:sources/projectfileio/projectimplinterface\nline:47\n");
  }
  OvTest::WriteFile(stop, "");
  ASSERT_TRUE(waitFor(done));
  // The same object that was refused must open once the lock is free.
  EXPECT_TRUE(project->Open());
}

}  // namespace
