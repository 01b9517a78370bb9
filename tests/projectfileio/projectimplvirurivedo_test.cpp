// VirurIvedo block trees opened as projects: the block paths, blocks read on demand and the
// ones found missing, the skeleton transform, the database kept beside the tree, and the
// descriptions refused without touching the folder.
#include "projectfileio/projectimplvirurivedo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace {

namespace stdfs = std::filesystem;
using namespace ProjectIO;

// Writes one byte per scan line, the first, as value + y + z cut to eight bits; the other bytes
// stay as ConstructEmpty leaves them. A test can thus tell which block it got and whether rows and
// slices are in place: Block({8, 6, 4}, 10) holds 18 at y = 5, z = 3.
Raster Block(glm::ivec3 size, uint16_t value, Raster::DataType type = Raster::R16) {
  Raster raster = Raster::ConstructEmpty(type, size);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) raster.GetScanLinePtr(y, z)[0] = uint8_t(value + y + z);
  return raster;
}

// With "levels" at 1 the tree is a root block and its eight children, each stored under the same
// "block_filename" in its own folder.
const char* kDescription = R"({
  "voxelsize_used_um": [0.25, 0.25, 1],
  "origin_um": [100, 200, 300],
  "swc_offset_um": [1, 2, 3],
  "swc": "trace.swc",
  "levels": 1,
  "block_filename": "block.raw"
})";

// Gives each test its own small tree under the temporary home: a root and eight child folders,
// three of them holding something the project must treat as missing.
class VirurivedoProjectTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_tree = Home() / "tree";
    stdfs::create_directories(m_tree);
    OvTest::WriteFile(m_tree / "tree.json", kDescription);
    // The root block is the reference for the tree: the project reports its size and type, and
    // children that differ from it are not accepted.
    ASSERT_TRUE(Block({8, 6, 4}, 10).Export((m_tree / "block.raw").string()));
    for (int child = 1; child <= 8; ++child) {
      stdfs::create_directories(m_tree / std::to_string(child));
      const stdfs::path file = m_tree / std::to_string(child) / "block.raw";
      // Child 3 (block 3) has another size, child 4 another type, child 5 no file.
      Raster block = Block({8, 6, 4}, uint16_t(10 * child));
      if (child == 3) block = Block({4, 6, 4}, 30);
      if (child == 4) block = Block({8, 6, 4}, 40, Raster::R8);
      if (child != 5) {
        ASSERT_TRUE(block.Export(file.string()));
      }
    }
  }

  // Blocks arrive from a background read, so GetBlock may return an invalid raster at first and
  // has to be asked again. After five seconds the last answer is returned even if invalid, so
  // callers must check Valid().
  Raster WaitForBlock(Project& project, int block) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      Raster raster = project.GetBlock(0, block, true);
      if (raster.Valid() || std::chrono::steady_clock::now() > until) return raster;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  stdfs::path m_tree;
};

// The children of block b are numbered 8b + 1 to 8b + 8, so the last folder is (b - 1) % 8 + 1 and
// the parent is (b - 1) / 8. Block 17 gives folder 1 under parent 2, hence "2/1/B"; 584 = 8 + 64 +
// 512 is the last block of level 3.
TEST_F(VirurivedoProjectTest, BlocksLieInNumberedFolders) {
  ProjectImplVirurivedo impl;
  OvTest::WriteFile(Home() / "d.json", R"({"block_filename": "B", "levels": 3})");
  // The root block has to exist before the description is read, or the description is refused. The
  // deeper paths are only computed, so no files are needed for them.
  ASSERT_TRUE(Block({2, 2, 2}, 1).Export((Home() / "B").string()));
  ASSERT_TRUE(impl.ReadDescription((Home() / "d.json").string()));
  const std::pair<int, const char*> cases[] = {{0, "B"},        {1, "1/B"},      {8, "8/B"},
                                               {9, "1/1/B"},    {17, "2/1/B"},   {72, "8/8/B"},
                                               {73, "1/1/1/B"}, {584, "8/8/8/B"}};
  for (const auto& [block, path] : cases) EXPECT_EQ(impl.BlockPath(block), path) << block;
}

TEST_F(VirurivedoProjectTest, OpensTheTreeAndReadsBlocksOnDemand) {
  Project project = OpenProject((m_tree / "tree.json").string());
  ASSERT_EQ(project.GetStatus(), PS_VALID);
  EXPECT_EQ(project.GetProjectName(), "tree");
  EXPECT_EQ(project.GetBlockSize(), glm::ivec3(8, 6, 4));
  EXPECT_EQ(project.GetDataType(), UINT16);
  EXPECT_EQ(project.GetChannelCount(), SingleChannel);
  EXPECT_EQ(project.GetPyramidHeight(), 1);
  EXPECT_EQ(project.GetTreeK(), 8);
  EXPECT_EQ(project.GetFrameCount(), 1);
  EXPECT_EQ(project.GetVoxelSize(), glm::vec3(0.25f, 0.25f, 1.0f));
  // One level below the root doubles each axis, so the full extent is (8, 6, 4) * 2 at a voxel
  // size of 1.
  EXPECT_EQ(project.GetProjectDimensions(glm::vec3(1.0f)), glm::vec3(16, 12, 8));
  EXPECT_TRUE(project.GetPathToOvgFile().empty());
  // The same path shares the implementation.
  EXPECT_EQ(OpenProject((m_tree / "tree.json").string()).GetBlockSize(), glm::ivec3(8, 6, 4));

  for (const auto& [block, value] : {std::pair<int, int>{0, 10}, {1, 10}, {7, 70}, {8, 80}}) {
    const Raster raster = WaitForBlock(project, block);
    ASSERT_TRUE(raster.Valid()) << block;
    // The offset 8 is y + z = 5 + 3 from Block, so block 7 must hold 78 here.
    EXPECT_EQ(raster.GetScanLinePtr(5, 3)[0], value + 8) << block;
  }
  // Another size (3), another type (4) and no file (5) are missing: asked for once, then
  // never read again.
  for (int block : {3, 4, 5}) {
    SCOPED_TRACE(block);
    // A block counts as existing until a read of it has failed, so this check must come before the
    // first GetBlock.
    EXPECT_TRUE(project.DoesBlockExist(0, block));
    EXPECT_FALSE(project.GetBlock(0, block, true).Valid());
    // The failure is noticed in the background, some time after the request has returned.
    OvTest::WaitUntil([&] { return !project.DoesBlockExist(0, block); });
    EXPECT_FALSE(project.DoesBlockExist(0, block));
  }
  // Block 5 now has a good file, yet it must stay missing: the failed read is remembered for as
  // long as the project is open.
  ASSERT_TRUE(Block({8, 6, 4}, 50).Export((m_tree / "5" / "block.raw").string()));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(project.GetBlock(0, 5, true).Valid());
  // Had the request above queued a read, it would be finished after this, and the next request
  // would return the block.
  project.Wait();
  EXPECT_FALSE(project.GetBlock(0, 5, true).Valid());

  // Masks, writing and synchronous reads are refused.
  EXPECT_FALSE(project.GetMaskBlockRaster(0).Valid());
  EXPECT_TRUE(project.GetBlockWithMask(0, 0, 12345, false, [] { return true; }).Valid());
  EXPECT_FALSE(project.AddBlock(Block({8, 6, 4}, 1), 0, 0, MemoryReservation(), false));
  EXPECT_FALSE(project.GetBlockSynchronous(0, 0, MemoryReservation(), false).Valid());
}

// The importing opener takes a path that is no project file for a block tree's description,
// as the plain opener does.
TEST_F(VirurivedoProjectTest, ImportingOpenerFallsBackToTheTree) {
  Project project = OpenProjectForImportingEncrypted((m_tree / "tree.json").string());
  ASSERT_EQ(project.GetStatus(), PS_VALID);
  EXPECT_EQ(project.GetProjectName(), "tree");
  EXPECT_EQ(project.GetBlockSize(), glm::ivec3(8, 6, 4));
  EXPECT_EQ(project.GetVoxelSize(), glm::vec3(0.25f, 0.25f, 1.0f));
}

// The translation is minus half the full extent, plus the skeleton offset, minus the origin, where
// the extent is block size * voxel size * 2^levels. In x that is 256 * 0.25 * 8 = 512, so -256 -
// 100 = -356; the offset is absent from this description and counts as zero.
TEST_F(VirurivedoProjectTest, TheSkeletonTransformCentresTheFullExtent) {
  OvTest::WriteFile(Home() / "big" / "big.json",
                    R"({"voxelsize_used_um": [0.25, 0.25, 1], "origin_um": [100, 200, 300],
                        "levels": 3, "block_filename": "b"})");
  // Only the root is written: opening does not need the children of a three-level tree.
  ASSERT_TRUE(
      Raster::ConstructEmpty(Raster::R8, {256, 256, 128}).Export((Home() / "big" / "b").string()));
  Project project = OpenProject((Home() / "big" / "big.json").string());
  ASSERT_EQ(project.GetStatus(), PS_VALID);
  const glm::mat4 transform = project.GetSWCTransform();
  // glm stores matrices by column, so column 3 is the translation. These values are exact in
  // binary floating point, which allows comparing with ==.
  EXPECT_EQ(transform[3], glm::vec4(-356.0f, -456.0f, -812.0f, 1.0f));
  EXPECT_EQ(glm::mat3(transform), glm::mat3(1.0f));

  Project ours = OpenProject((m_tree / "tree.json").string());
  // (8, 6, 4) * (0.25, 0.25, 1) * 2 * -0.5 + (1, 2, 3) - (100, 200, 300)
  EXPECT_EQ(ours.GetSWCTransform()[3], glm::vec4(-101.0f, -199.5f, -301.0f, 1.0f));
}

// While the project is open its database is a folder named after the description; Close packs it
// into tree.ovm and removes the folder. The voxel unit is the setting followed through that round
// trip.
TEST_F(VirurivedoProjectTest, TheDatabaseLivesBesideTheTreeAndIsPackedDeflated) {
  const stdfs::path live = m_tree / ".tree_meta";
  {
    Project project = OpenProject((m_tree / "tree.json").string());
    ASSERT_EQ(project.GetStatus(), PS_VALID);
    EXPECT_TRUE(stdfs::is_directory(live));
    project.SetVoxelUnit("nm");
    project.Close();
  }
  EXPECT_FALSE(stdfs::exists(live));
  EXPECT_FALSE(stdfs::exists(m_tree / "tree.ovm.tmp"));
  std::string listing;
  // The verbose listing names the compression method of each entry, which the "Defl" check below
  // relies on. The unzip tool must be installed where the test runs.
  ASSERT_EQ(OvTest::RunCommand("unzip -v " + OvTest::ShellQuote((m_tree / "tree.ovm").string()),
                               &listing),
            0);
  EXPECT_NE(listing.find("Defl"), std::string::npos) << listing;
  EXPECT_NE(listing.find("CURRENT"), std::string::npos) << listing;

  // Opening again unpacks the archive into the folder and lets the archive go.
  Project again = OpenProject((m_tree / "tree.json").string());
  // The live folder was gone before this opening, so the unit can only have come out of the
  // archive.
  EXPECT_EQ(again.GetVoxelUnit(), "nm");
  EXPECT_TRUE(stdfs::is_directory(live));
  EXPECT_FALSE(stdfs::exists(m_tree / "tree.ovm"));
  again.Close();
  EXPECT_TRUE(stdfs::exists(m_tree / "tree.ovm"));
}

// Refusal has three stages, each with its own log text: the path is not a file (a folder counts as
// missing too), the content is not JSON, or the JSON does not describe a usable tree. In every
// case the home folder must look the same afterwards.
TEST_F(VirurivedoProjectTest, DescriptionsThatAreNotBlockTreesChangeNothing) {
  const stdfs::path user = Home() / "user";
  stdfs::create_directories(user / "photos");
  OvTest::WriteFile(user / "notes.txt", "shopping list\n");
  OvTest::WriteFile(user / "photos" / "cat.jpg", std::string("\xFF\xD8\xFF\xE0", 4));
  OvTest::WriteFile(user / "two.json", R"({"levels": "two", "block_filename": "b"})");
  OvTest::WriteFile(user / "deep.json", R"({"levels": 12, "block_filename": "b"})");
  OvTest::WriteFile(user / "escape.json", R"({"levels": 1, "block_filename": "../notes.txt"})");
  OvTest::WriteFile(user / "noroot.json", R"({"levels": 1, "block_filename": "absent"})");
  // Here the root file exists but holds plain text, so finding a file under the given name is not
  // enough.
  OvTest::WriteFile(user / "textroot.json", R"({"levels": 1, "block_filename": "notes.txt"})");
  OvTest::WriteFile(user / "array.json", R"([1, 2, 3])");
  OvTest::WriteFile(user / "sizes.json", R"({"voxelsize_used_um": "big", "block_filename": "b"})");
  struct Case {
    stdfs::path path;
    const char* log;
  };
  const Case cases[] = {
      {user, "Missing file: "},
      {user / "photos", "Missing file: "},
      {user / "nothing.json", "Missing file: "},
      {user / "notes.txt", "Error parsing json file"},
      {user / "photos" / "cat.jpg", "Error parsing json file"},
      {user / "two.json", "Not a VirurIvedo project"},
      {user / "deep.json", "Not a VirurIvedo project"},
      {user / "escape.json", "Not a VirurIvedo project"},
      {user / "noroot.json", "Not a VirurIvedo project"},
      {user / "textroot.json", "Not a VirurIvedo project"},
      {user / "array.json", "Not a VirurIvedo project"},
      {user / "sizes.json", "Not a VirurIvedo project"},
  };
  // Names and sizes are joined into one string, so an entry created, removed or resized anywhere
  // under the home folder changes the result. Folders are listed with size 0.
  auto listing = [&] {
    std::string names;
    for (const auto& entry : stdfs::recursive_directory_iterator(Home()))
      names += entry.path().string() + " " +
               std::to_string(entry.is_regular_file() ? entry.file_size() : 0) + "\n";
    return names;
  };
  // Taken after the last file is written and before the first opening, so a difference can only
  // come from the openings.
  const std::string before = listing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    // A fresh capture for each case keeps a message logged by an earlier one from satisfying the
    // check.
    OvTest::LogCapture log;
    Project project;
    ASSERT_NO_THROW(project = OpenProject(c.path.string()));
    EXPECT_EQ(project.GetStatus(), PS_INVALID);
    EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    // A refused project must still take calls: it hands out invalid blocks and can be closed.
    EXPECT_FALSE(project.GetBlock(0, 0, true).Valid());
    project.Close();
  }
  EXPECT_EQ(listing(), before);
}

}  // namespace
