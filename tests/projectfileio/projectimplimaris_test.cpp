// Imaris files opened as projects, over sparse files written by h5py: the block tree derived
// from the levels, blocks read on demand from the right level, masks from the ".ovk" beside
// the file, the memory budget, refusals, and the database packed when the project closes.
#include "projectfileio/projectimplimaris.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "projectfileio/projectio.h"
#include "projectfileio/projectpaths.h"
#include "projectfileio/record.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "support/imarisfixture.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/readertest.h"
#include "support/tempdir.h"

namespace {

namespace stdfs = std::filesystem;
using namespace ProjectIO;

// Sparse files (only the written chunks are stored) and the marker voxels of the 1024^3 one.
const char* kFixtures = R"PY(
import os
os.makedirs(f'{D}/wide', exist_ok=True)
imaris(f'{D}/wide/wide.ims', 2048, 2048, 100, 4, 1, 1, np.uint16, ['a'], (0, 0, 0),
       (1024, 1024, 100), 'um', sparse=True)
os.makedirs(f'{D}/cube', exist_ok=True)
a = imaris(f'{D}/cube/cube.ims', 1024, 1024, 1024, 4, 2, 1, np.uint8, ['a'], (0, 0, 0),
           (512, 512, 1024), 'um', sparse=True)
with h5py.File(f'{D}/cube/cube.ims', 'a') as f:
    level1 = f['DataSet/ResolutionLevel 1/TimePoint 1/Channel 0/Data']
    # (x, y, z) at level 1: block 2 covers x 256..511, y and z 0..255.
    for x, y, z, v in [(256, 0, 0, 11), (300, 17, 200, 22), (511, 255, 255, 33), (10, 0, 0, 44),
                       (256, 256, 0, 55)]:
        level1[z, y, x] = v
os.makedirs(f'{D}/small', exist_ok=True)
s = imaris(f'{D}/small/small.ims', 100, 100, 10, 1, 1, 1, np.uint8, ['a'], (0, 0, 0),
           (25, 50, 20), 'um')
s[(0, 0, 0)].tofile(f'{D}/small.raw')
os.makedirs(f'{D}/broken', exist_ok=True)
open(f'{D}/broken/broken.ims', 'w').write('no HDF5 here\n')
)PY";

std::string Fixtures() {
  return OvTest::ImarisPythonHelpers() + std::string(kFixtures);
}

class ImarisProjectTest : public OvTest::PythonFixtureSuite<Fixtures, OvTest::TempHomeTest> {
 protected:
  static stdfs::path File(const std::string& name) { return FixtureDir() / name / (name + ".ims"); }

  // Asks for the block until it arrives (at most 5 s).
  static Raster WaitForBlock(Project& project, int frame, int block) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      Raster raster = project.GetBlock(frame, block, true);
      if (raster.Valid() || std::chrono::steady_clock::now() > until) return raster;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(ImarisProjectTest, TheBlockTreeFollowsTheLevels) {
  struct Case {
    const char* name;
    int K;
    glm::ivec3 block;
    int height;
    int blocksPerFrame;
    glm::vec3 dimensions;  // at voxel size (1, 1, 1)
  };
  const Case cases[] = {
      {"wide", 4, {512, 512, 100}, 2, 21, {2048, 2048, 100}},
      {"cube", 8, {256, 256, 256}, 2, 73, {1024, 1024, 1024}},
      {"small", 4, {100, 100, 10}, 0, 1, {100, 100, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project project = OpenProject(File(c.name).string());
    EXPECT_EQ(project.GetStatus(), PS_VALID);
    EXPECT_EQ(project.GetTreeK(), c.K);
    EXPECT_EQ(project.GetBlockSize(), c.block);
    EXPECT_EQ(project.GetPyramidHeight(), c.height);
    EXPECT_EQ(BlocksPerFrame(c.K, c.height), c.blocksPerFrame);
    EXPECT_EQ(project.GetProjectDimensions(glm::vec3(1.0f)), c.dimensions);
    EXPECT_EQ(project.GetPathToOvgFile().string(), File(c.name).string());
    EXPECT_TRUE(project.DoesBlockExist(0, 0));
    EXPECT_EQ(project.GetProjectHash(), "");
    project.Close();
  }
}

TEST_F(ImarisProjectTest, BlocksComeFromTheirLevelOnDemand) {
  Project project = OpenProject(File("cube").string());
  ASSERT_EQ(project.GetFrameCount(), 2);
  EXPECT_EQ(project.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 1.0f));
  EXPECT_FALSE(project.GetBlock(1, 2, false).Valid());  // not asked for: nothing queued
  const Raster block = WaitForBlock(project, 1, 2);
  ASSERT_TRUE(block.Valid());
  ASSERT_EQ(block.GetSize(), glm::ivec3(256));
  auto at = [&](int x, int y, int z) { return int(block.GetScanLinePtr(y, z)[x]); };
  EXPECT_EQ(at(0, 0, 0), 11);
  EXPECT_EQ(at(44, 17, 200), 22);
  EXPECT_EQ(at(255, 255, 255), 33);
  uint64_t sum = 0;
  for (int z = 0; z < 256; ++z)
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) sum += uint64_t(at(x, y, z));
  EXPECT_EQ(sum, 11u + 22u + 33u);  // (10, 0, 0) is block 1's, (256, 256, 0) block 4's
  // Frame 0 of the same block is all zero.
  const Raster other = WaitForBlock(project, 0, 2);
  ASSERT_TRUE(other.Valid());
  EXPECT_EQ(int(other.GetScanLinePtr(0, 0)[0]), 0);

  // Writing and synchronous reading are refused.
  EXPECT_FALSE(project.AddBlock(block, 0, 0, MemoryReservation(), false));
  EXPECT_FALSE(project.GetBlockSynchronous(0, 0, MemoryReservation(), false).Valid());
}

TEST_F(ImarisProjectTest, EvictionDropsTheBlockLoadedFirstAndItsMask) {
  Project project = OpenProject(File("small").string());
  const std::string expected = OvTest::ReadFile(FixtureDir() / "small.raw");
  const Raster block = WaitForBlock(project, 0, 0);
  ASSERT_TRUE(block.Valid());
  for (int z = 0; z < 10; ++z)
    for (int y = 0; y < 100; ++y)
      ASSERT_EQ(std::memcmp(block.GetScanLinePtr(y, z), expected.data() + (z * 100 + y) * 100, 100),
                0);
  project.FreeBlock();
  EXPECT_FALSE(project.GetBlock(0, 0, false).Valid());
  project.FreeBlock();  // nothing left: nothing happens

  project.SetMinCacheSize(uint64_t(1) << 50);
  project.SetMaxCacheSize(1 << 20);
  EXPECT_EQ(project.GetCacheSize(), uint64_t(1) << 50);
  project.SetMinCacheSize(0);
  EXPECT_EQ(project.GetCacheSize(), uint64_t(1) << 20);
}

TEST_F(ImarisProjectTest, MaskBlocksComeFromTheMaskFile) {
  // A copy of the small file with a mask file beside it: one record of the mask block's
  // bytes, and one of the wrong size.
  const stdfs::path folder = Home() / "masked";
  stdfs::create_directories(folder);
  stdfs::copy_file(File("small"), folder / "masked.ims");
  const glm::ivec3 maskSize(100, 100, 12);
  Raster mask = Raster::ConstructEmpty(Raster::R16, maskSize);
  for (int z = 0; z < 12; ++z)
    for (int y = 0; y < 100; ++y)
      reinterpret_cast<uint16_t*>(mask.GetScanLinePtr(y, z))[y % 100] = uint16_t(z * 1000 + y);
  uint64_t good = 0, wrong = 0;
  {
    QF::FileHandle file = QF::FileSystem::OpenFile(folder / "masked.ovk", QF::IFile::FILE_WRITE,
                                                   QF::Location::WorkingDir);
    ASSERT_TRUE(file.Valid());
    file.Write("pad!", 4);
    good = file.Tell();
    ASSERT_TRUE(
        Record::Write(file, mask.GetScanLinePtr(0, 0), {int32_t(mask.GetDataSize()), 0, 0, 2}));
    wrong = file.Tell();
    ASSERT_TRUE(Record::Write(file, mask.GetScanLinePtr(0, 0), {64, 0, 0, 2}));
  }
  Project project = OpenProject((folder / "masked.ims").string());
  auto wait = [&](uint64_t offset) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      if (project.GetBlockWithMask(0, 0, offset | 1, true, [] { return true; }).Valid())
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  ASSERT_TRUE(wait(good));
  Raster loaded = project.GetMaskBlockRaster(0);
  ASSERT_TRUE(loaded.Valid());
  EXPECT_EQ(loaded.GetSize(), maskSize);
  EXPECT_EQ(std::memcmp(loaded.GetScanLinePtr(0, 0), mask.GetScanLinePtr(0, 0), mask.GetDataSize()),
            0);

  project.DeleteAllMaskBlocks();
  EXPECT_FALSE(project.GetMaskBlockRaster(0).Valid());
  OvTest::LogCapture log;
  // The block is loaded, its mask not: the mask alone is read; a record of another size gives
  // an empty mask block after the report.
  project.GetBlockWithMask(0, 0, wrong, true, [] { return true; });
  ASSERT_TRUE(wait(wrong));
  loaded = project.GetMaskBlockRaster(0);
  ASSERT_TRUE(loaded.Valid());
  EXPECT_EQ(loaded.GetSize(), maskSize);
  EXPECT_EQ(loaded.GetScanLinePtr(50, 5)[100], 0);
  EXPECT_TRUE(log.Contains("Failed to read mask block")) << log.Text();
}

TEST_F(ImarisProjectTest, ClosingPacksTheDatabaseStoredBesideTheFile) {
  const stdfs::path folder = Home() / "closing";
  stdfs::create_directories(folder);
  stdfs::copy_file(File("small"), folder / "closing.ims");
  const stdfs::path live(GetLiveDatabaseFolder(folder.string(), "closing").string());
  {
    Project project = OpenProject(folder.string());
    ASSERT_EQ(project.GetStatus(), PS_VALID);
    EXPECT_TRUE(stdfs::exists(live));
    EXPECT_EQ(project.GetVoxelUnit(), "\xCE\xBCm");  // the file says "um"
    project.Close();
  }
  EXPECT_FALSE(stdfs::exists(live));
  const stdfs::path ovm = folder / "closing.ovm";
  std::string listing;
  ASSERT_EQ(OvTest::RunCommand("unzip -v " + OvTest::ShellQuote(ovm.string()), &listing), 0);
  EXPECT_NE(listing.find("Stored"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Defl"), std::string::npos) << listing;
  const stdfs::path unpacked = Home() / "unpacked";
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c 'import zipfile, sys; "
                               "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                               OvTest::ShellQuote(ovm.string()) + " " +
                               OvTest::ShellQuote(unpacked.string())),
            0);
  const auto records = OvTest::DumpLevelDB(unpacked);
  auto found = records.find("voxelSize");
  ASSERT_NE(found, records.end());
  const float want[3] = {0.25f, 0.5f, 2.0f};
  EXPECT_EQ(found->second.substr(found->second.size() - 12),
            std::string(reinterpret_cast<const char*>(want), 12));

  // A second opening keeps the stored voxel size (it is not seeded again).
  Project again = OpenProject(folder.string());
  again.SetVoxelSize(glm::vec3(3.0f));
  again.SetExperiment(again.GetCurrentExperiment());
  EXPECT_EQ(again.GetDBAccessor().ReadVec3("voxelSize", glm::vec3(0.0f)), glm::vec3(3.0f));
  again.Close();
}

TEST_F(ImarisProjectTest, FilesThatDoNotOpenLeaveNothingBehind) {
  const stdfs::path folder = FixtureDir() / "broken";
  auto listing = [&] {
    std::string names;
    for (const auto& entry : stdfs::recursive_directory_iterator(Home()))
      names += entry.path().string() + "\n";
    for (const auto& entry : stdfs::directory_iterator(folder))
      names += entry.path().string() + "\n";
    return names;
  };
  const std::string before = listing();
  OvTest::LogCapture log;
  Project project = OpenProject((folder / "broken.ims").string());
  EXPECT_EQ(project.GetStatus(), PS_INVALID);
  EXPECT_TRUE(log.Contains("E: Can not open Imaris file " + (folder / "broken.ims").string() +
                           ": it is not an HDF5 file (an Imaris file is one)"))
      << log.Text();
  EXPECT_FALSE(project.GetBlock(0, 0, true).Valid());
  project.Close();
  EXPECT_EQ(listing(), before);
}

}  // namespace

// A damaged file on which libhdf5 1.10.8 itself crashes (SEGV in H5Gopen2, kept in the fuzz
// corpus): the project is refused with one error line and the engine goes on.
TEST_F(ImarisProjectTest, AFileThatCrashesTheLibraryIsRefusedWithOneErrorLine) {
  const stdfs::path folder = Home() / "crash";
  stdfs::create_directories(folder);
  stdfs::copy_file(
      stdfs::path(OV_TEST_SOURCE_DIR) / "fuzz/corpus/hdf5/known-libhdf5-local-heap-read",
      folder / "crash.ims");
  OvTest::LogCapture log;
  Project project = OpenProject((folder / "crash.ims").string());
  EXPECT_EQ(project.GetStatus(), PS_INVALID);
  size_t errors = 0;
  for (const std::string& line : log.Lines()) errors += line.rfind("E: ", 0) == 0;
  EXPECT_EQ(errors, 1u) << log.Text();
  EXPECT_TRUE(log.Contains("E: Can not open Imaris file " + (folder / "crash.ims").string() +
                           ": the HDF5 library failed reading it: it ended on signal 11"))
      << log.Text();
  project.Close();
  // The library still serves good files in this process.
  Project good = OpenProject(File("small").string());
  EXPECT_EQ(good.GetStatus(), PS_VALID);
  good.Close();
}
