// The mask octree file as the octree driver creates, checks, recovers and grows it. No GL:
// mask textures then only record their size.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "projectfileio/maskoctreereader.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A missing or unreadable file yields an empty vector rather than an error, so the tests assert a
// size before they compare raw bytes. The inner parentheses keep the statement from being parsed
// as a function declaration.
Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Truncation matters when the new content is shorter than the old: without it, leftover bytes
// would remain at the end, exactly where the index trailer is looked for.
void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Copies instead of casting because 64-bit fields sit at offsets that are not multiples of 8, such
// as 36. A read past the end gives zero, so an expected zero proves nothing unless the file's size
// has been checked as well.
template <typename T>
T At(const Bytes& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Has no bounds check, so the whole value must fit inside the buffer. The width written is that of
// T, which is why callers name the type or pass a typed variable to match the field in the file.
template <typename T>
void Put(Bytes& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

class MaskFileTest : public ::testing::Test {
 protected:
  // Only the path of the .ovk is passed on, and the volume itself stays in memory. Reopening the
  // same project with a new driver therefore takes its mask state from the files in the temporary
  // directory.
  std::shared_ptr<OvTest::MemoryProject> Project(int height, glm::ivec3 block, int frames = 1) {
    OvTest::MemoryProject::Options options;
    options.height = height;
    options.blockSize = block;
    options.frames = frames;
    options.ovkPath = Ovk().string();
    return OvTest::MemoryProject::Create(options);
  }
  std::filesystem::path Ovk() const { return m_dir / "masks.ovk"; }
  // The backup's path is never configured. The tests expect it next to the mask file, with the
  // same stem.
  std::filesystem::path Mib() const { return m_dir / "masks.mib"; }
  // A driver with a renderer (the mask file needs one) on `project`.
  void Open(OctreeDriver& driver, const std::shared_ptr<OvTest::MemoryProject>& project) {
    m_rig.Init(driver, project, &m_renderer);
  }

  // Members are destroyed in reverse order, so the rig goes before the renderer it was given, and
  // the settings go last. Drivers are locals of the test bodies and end before any of these.
  OvTest::DefaultSettings m_settings;
  OvTest::TempDir m_dir;
  DenseVoxelRenderer m_renderer;
  OvTest::DriverRig m_rig;
};

TEST_F(MaskFileTest, ANewFileHoldsTheHeadersAndAnEmptyIndexAndItsBackup) {
  auto project = Project(1, glm::ivec3(62, 64, 64));
  {
    // The inner scope destroys the driver before the files are read back.
    OctreeDriver driver;
    Open(driver, project);
  }
  const Bytes ovk = ReadAll(Ovk());
  // 36 bytes of main header plus a 152-byte index: three int32 fields (12), 16 slots of 8 bytes
  // (128), the index's own offset (8) and the marker INDX (4).
  ASSERT_EQ(ovk.size(), 188u);
  const uint8_t head[8] = {0x6D, 0x8A, 0xDA, 0x5E, 0x02, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(ovk.data(), head, 8));
  // The block width of 62 is stored as 64, while the sizes that are already 64 stay as they are.
  const int32_t main[7] = {64, 64, 64, 1, 1, 1, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(At<int32_t>(ovk, 8 + 4 * i), main[i]) << i;
  // A tree of height 1 has 1 + 8 = 9 blocks per frame, and the slot table is rounded up to the
  // next power of two, 16. A slot of zero means that the block has no record.
  EXPECT_EQ(At<int32_t>(ovk, 36), 16);
  EXPECT_EQ(At<int32_t>(ovk, 40), 9);
  EXPECT_EQ(At<int32_t>(ovk, 44), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(At<uint64_t>(ovk, 48 + 8 * i), 0u) << i;
  // The trailer repeats where the index starts, so a reader can find it from the end of the file:
  // the offset is 12 bytes before the end, the marker 4 bytes before it.
  EXPECT_EQ(At<uint64_t>(ovk, 176), 36u);
  EXPECT_EQ(0, std::memcmp(ovk.data() + 184, "INDX", 4));

  const Bytes mib = ReadAll(Mib());
  // The backup is the index offset (8 bytes), the length of the whole mask file (8 bytes) and a
  // copy of the 152 index bytes: 168 in all.
  ASSERT_EQ(mib.size(), 168u);
  EXPECT_EQ(At<uint64_t>(mib, 0), 36u);
  EXPECT_EQ(At<uint64_t>(mib, 8), 188u);
  EXPECT_EQ(0, std::memcmp(mib.data() + 16, ovk.data() + 36, 152));

  // Read as an outside tool would.
  std::string out;
  ASSERT_EQ(0, OvTest::RunPythonIn(m_dir.Str(), R"(
import struct, sys
b = open(sys.argv[1] + "/masks.ovk", "rb").read()
magic, version = struct.unpack_from("<II", b, 0)
main = struct.unpack_from("<7i", b, 8)
size, per_frame, n = struct.unpack_from("<3i", b, 36)
slots = struct.unpack_from("<%dQ" % n, b, 48)
offset, = struct.unpack_from("<Q", b, 48 + 8 * n)
assert (magic, version) == (0x5EDA8A6D, 2), (magic, version)
assert main == (64, 64, 64, 1, 1, 1, 1), main
assert (size, per_frame, n, offset) == (16, 9, 16, 36)
assert not any(slots) and b[-4:] == b"INDX" and len(b) == 188
print("ok")
)",
                                   &out))
      << out;
}

TEST_F(MaskFileTest, DemoModeWritesNeitherFile) {
  // The flag belongs to ConfigManager and not to the driver, so it is set before the driver opens
  // the project and put back at the end.
  ConfigManager::SetBoolVariable("demoMode", true);
  auto project = Project(1, glm::ivec3(8));
  OctreeDriver driver;
  Open(driver, project);
  driver.AppendMaskBlock(3);
  driver.AppendMaskOctreeIndex(true);
  EXPECT_FALSE(std::filesystem::exists(Ovk()));
  EXPECT_FALSE(std::filesystem::exists(Mib()));
  ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(MaskFileTest, ReservationsWriteZeroRecordsAndKeepTheIndexLast) {
  auto project = Project(1, glm::ivec3(62, 64, 64));
  OctreeDriver driver;
  Open(driver, project);
  OctreeDriverTestPeer peer(driver);
  {
    OvTest::LogCapture log;
    driver.AppendMaskBlock(3);
    EXPECT_TRUE(log.Contains("I: Offset for block 3 set to 36.")) << log.Text();
  }
  Bytes ovk = ReadAll(Ovk());
  // A record starts with a 4-byte marker and the payload size, here 0x00080000 = 524288, which is
  // 64 x 64 x 64 voxels of 2 bytes. Three int32 fields follow, the second being the block id, so
  // the payload starts 20 bytes in, at 36 + 20 = 56.
  const uint8_t start[8] = {0x66, 0x76, 0x67, 0x75, 0x00, 0x00, 0x08, 0x00};
  EXPECT_EQ(0, std::memcmp(ovk.data() + 36, start, 8));
  EXPECT_EQ(At<int32_t>(ovk, 44), 0);
  EXPECT_EQ(At<int32_t>(ovk, 48), 3);
  EXPECT_EQ(At<int32_t>(ovk, 52), 2);
  EXPECT_TRUE(
      std::all_of(ovk.begin() + 56, ovk.begin() + 56 + 524288, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(0, std::memcmp(ovk.data() + 56 + 524288, "ixhF", 4));

  driver.AppendMaskBlock(5);
  // The first record takes 20 + 524288 + 4 = 524312 bytes from offset 36, so the next starts at
  // 524348. It takes the place of the old index, which is written again behind it.
  EXPECT_EQ(peer.MaskSlots()[5], 524348u);
  ovk = ReadAll(Ovk());
  ASSERT_EQ(ovk.size(), 1048812u);
  // Two records end at 36 + 2 x 524312 = 1048660. The index starts there, and its 152 bytes bring
  // the file to 1048812.
  EXPECT_EQ(At<uint64_t>(ovk, ovk.size() - 12), 1048660u);
  EXPECT_EQ(0, std::memcmp(ovk.data() + ovk.size() - 4, "INDX", 4));
  EXPECT_EQ(At<uint64_t>(ovk, 1048660 + 12 + 8 * 5), 524348u);

  // A block that has a record is not given another.
  driver.AppendMaskBlock(5);
  EXPECT_EQ(ReadAll(Ovk()), ovk);

  // The returned offset is that of the payload, 36 + 20. The lowest bit of a slot is a stale flag
  // and not part of the address, so a slot of 37 still leads to 56.
  EXPECT_EQ(driver.GetOctreeBlockOffsetByID(3), 56u);
  peer.SetMaskSlot(3, 37);
  EXPECT_EQ(driver.GetOctreeBlockOffsetByID(3), 56u);
}

TEST_F(MaskFileTest, AnIntactFileRefreshesItsBackupToTheIndex) {
  auto project = Project(1, glm::ivec3(8));
  {
    OctreeDriver driver;
    Open(driver, project);
    driver.AppendMaskBlock(2);
  }
  const Bytes ovk = ReadAll(Ovk());
  // With 8 x 8 x 8 blocks a record is 20 + 1024 + 4 = 1048 bytes, so after one record the index
  // starts at 36 + 1048 = 1084 and the file is 1236 bytes long.
  const uint64_t O = At<uint64_t>(ovk, ovk.size() - 12);
  // The first pass has no backup at all, the second one with 100 bytes too many. Both must end
  // with a backup of exactly the right length, so it has to be rewritten and shortened, not just
  // overwritten from the start.
  for (size_t extra : {0u, 100u}) {
    if (extra == 0) {
      std::filesystem::remove(Mib());
    } else {
      Bytes longer = ReadAll(Mib());
      longer.resize(longer.size() + extra, 0xAB);
      WriteAll(Mib(), longer);
    }
    OctreeDriver driver;
    Open(driver, project);
    const Bytes mib = ReadAll(Mib());
    ASSERT_EQ(mib.size(), ovk.size() - O + 16) << extra;
    EXPECT_EQ(At<uint64_t>(mib, 0), O);
    EXPECT_EQ(At<uint64_t>(mib, 8), ovk.size());
    EXPECT_EQ(0, std::memcmp(mib.data() + 16, ovk.data() + O, ovk.size() - O));
  }
}

TEST_F(MaskFileTest, ARecordAfterTheIndexIsCutBackToTheBackup) {
  auto project = Project(1, glm::ivec3(8));
  {
    OctreeDriver driver;
    Open(driver, project);
    driver.AppendMaskBlock(4);
  }
  const Bytes intact = ReadAll(Ovk());
  // A record appended after the index, as a writer that stopped before its index would.
  Bytes grown = intact;
  const uint32_t startMarker = 0x75677666u;
  // The added 1048 bytes are one record's length. They are zero apart from the start marker, so
  // the file no longer ends in INDX and its index cannot be found from the end. The backup still
  // gives the index offset 1084 and the length 1236 to cut back to.
  grown.resize(grown.size() + 1048, 0);
  Put(grown, intact.size(), startMarker);
  WriteAll(Ovk(), grown);
  {
    OvTest::LogCapture log;
    OctreeDriver driver;
    Open(driver, project);
    EXPECT_TRUE(log.Contains("I: The .ovk file has been recovered with last backup."))
        << log.Text();
    EXPECT_FALSE(OctreeDriverTestPeer(driver).MaskFileBroken());
  }
  EXPECT_EQ(ReadAll(Ovk()), intact);
  // A second reader of the format opens the recovered file, to show that the index and the record
  // for block 4 are usable outside the driver too.
  MaskOctreeReader reader;
  OvTest::LogCapture log;
  reader.Init(OvTest::MemoryProject::Handle(project), 1, 1, glm::ivec3(8), 1, 1);
  EXPECT_FALSE(log.Contains("Ovk file is broken: ")) << log.Text();
  Raster block = reader.GetBlock(0, 4, MemoryReserver([] {}, [] {}).MakeReservation(2048));
  EXPECT_TRUE(block.Valid());
}

// Each case damages a fresh copy of an intact pair of files, opens it, and then calls operations
// that would normally write. The file must keep its damaged bytes exactly, so that nothing is lost
// by writing over a file the driver could not understand.
TEST_F(MaskFileTest, EveryDefectLeavesTheFileAloneAndBroken) {
  auto project = Project(1, glm::ivec3(8));
  {
    OctreeDriver driver;
    Open(driver, project);
    driver.AppendMaskBlock(1);
  }
  const Bytes intact = ReadAll(Ovk());
  const Bytes backup = ReadAll(Mib());
  const size_t O = size_t(At<uint64_t>(intact, intact.size() - 12));
  struct Case {
    const char* name;
    std::function<void(Bytes& ovk, Bytes& mib)> damage;
    // False where a good backup could restore the index and hide the defect. The header cases keep
    // theirs, which shows that a backup does not make up for a wrong main header.
    bool keepBackup;
  };
  // O is the index start: O holds the slot table size, O + 4 the blocks per frame, O + 8 the slot
  // count. A count of 32 would need 12 + 256 + 12 = 280 bytes where 152 remain. Size and count are
  // both set to 15 so that they still agree and just the power-of-two rule is broken. 73 is 1 + 8
  // + 64, the block count of a tree one level higher.
  const std::vector<Case> cases = {
      {"magic", [](Bytes& f, Bytes&) { f[0] ^= 1; }, true},
      {"version", [](Bytes& f, Bytes&) { Put<uint32_t>(f, 4, 3); }, true},
      {"block size", [](Bytes& f, Bytes&) { Put<int32_t>(f, 8, 12); }, true},
      {"height", [](Bytes& f, Bytes&) { Put<int32_t>(f, 24, 2); }, true},
      {"no marker, no backup", [](Bytes& f, Bytes&) { f.back() ^= 1; }, false},
      {"index longer than the file", [O](Bytes& f, Bytes&) { Put<int32_t>(f, O + 8, 32); }, false},
      {"size not a power of two",
       [O](Bytes& f, Bytes&) {
         Put<int32_t>(f, O, 15);
         Put<int32_t>(f, O + 8, 15);
       },
       false},
      {"blocks per frame", [O](Bytes& f, Bytes&) { Put<int32_t>(f, O + 4, 73); }, false},
      {"index offset field", [](Bytes& f, Bytes&) { Put<uint64_t>(f, f.size() - 12, 40); }, false},
      {"backup past the file",
       [](Bytes& f, Bytes& m) {
         f.back() ^= 1;
         Put<uint64_t>(m, 8, f.size() + 1000);
       },
       true},
      {"backup index broken",
       [](Bytes& f, Bytes& m) {
         f.back() ^= 1;
         m.back() ^= 1;
       },
       true},
  };
  for (const Case& c : cases) {
    Bytes ovk = intact, mib = backup;
    c.damage(ovk, mib);
    WriteAll(Ovk(), ovk);
    // Removed in each round, so that a case without a backup cannot pick up one left by the case
    // before.
    std::filesystem::remove(Mib());
    if (c.keepBackup) WriteAll(Mib(), mib);
    OvTest::LogCapture log;
    OctreeDriver driver;
    Open(driver, project);
    EXPECT_TRUE(log.Contains("Ovk file is broken: ")) << c.name << "\n" << log.Text();
    EXPECT_TRUE(OctreeDriverTestPeer(driver).MaskFileBroken()) << c.name;
    driver.AppendMaskBlock(3);
    driver.AppendMaskOctreeIndex(true);
    driver.ToggleMaskPreviewMode(true);
    driver.ToggleMaskPreviewMode(false);
    EXPECT_EQ(ReadAll(Ovk()), ovk) << c.name;
  }
}

// With height 3 the tree has 1 + 8 + 64 + 512 = 585 blocks, hence 1024 slots and an index of 12 +
// 8192 + 12 = 8216 bytes. A record of 4 x 4 x 4 voxels takes 152, far less than the index it
// overwrites, so the new index has to cover the rest of the old one.
TEST_F(MaskFileTest, AShorterRecordOverAnIndexLeavesNoStaleTrailer) {
  auto project = Project(3, glm::ivec3(4));
  {
    OctreeDriver driver;
    Open(driver, project);
    EXPECT_EQ(std::filesystem::file_size(Ovk()), 36u + 8216u);
    driver.AppendMaskBlock(1);
  }
  Bytes ovk = ReadAll(Ovk());
  // The index moves from 36 to 36 + 152 = 188 and ends at 188 + 8216 = 8404, beyond the old end at
  // 8252, so the old trailer is overwritten.
  ASSERT_EQ(ovk.size(), 8404u);
  EXPECT_EQ(At<uint64_t>(ovk, ovk.size() - 12), 188u);
  EXPECT_EQ(0, std::memcmp(ovk.data() + ovk.size() - 4, "INDX", 4));
  OvTest::LogCapture log;
  OctreeDriver driver;
  Open(driver, project);
  EXPECT_FALSE(log.Contains("recovered")) << log.Text();
  EXPECT_FALSE(log.Contains("broken")) << log.Text();
  const Bytes mib = ReadAll(Mib());
  EXPECT_EQ(At<uint64_t>(mib, 0), 188u);
  EXPECT_EQ(At<uint64_t>(mib, 8), 8404u);
}

TEST_F(MaskFileTest, RecordsAreReadOnlyWhenTheyHoldOneMaskBlock) {
  auto project = Project(1, glm::ivec3(8));
  OctreeDriver driver;
  Open(driver, project);
  OctreeDriverTestPeer peer(driver);
  driver.AppendMaskBlock(1);
  driver.AppendMaskBlock(2);
  driver.LoadMaskBlocks({1});
  EXPECT_TRUE(peer.MaskTexture(1).HasData());
  EXPECT_EQ(peer.MaskTextureCount(), 1);
  // Reading it again counts nothing more.
  driver.LoadMaskBlocks({1});
  EXPECT_EQ(peer.MaskTextureCount(), 1);

  // Block 2's record declares a payload that is not one mask block.
  Bytes ovk = ReadAll(Ovk());
  // The payload size is the second field of a record, 4 bytes after its start. 1000 replaces the
  // 1024 bytes of one 8 x 8 x 8 block. The file is changed while the driver is open, so the load
  // has to check what is on disk.
  Put<int32_t>(ovk, size_t(peer.MaskSlots()[2]) + 4, 1000);
  WriteAll(Ovk(), ovk);
  {
    OvTest::LogCapture log;
    driver.LoadMaskBlocks({2});
    EXPECT_TRUE(log.Contains("Failed to read block")) << log.Text();
  }
  EXPECT_FALSE(peer.MaskTexture(2).HasData());
  EXPECT_EQ(peer.MaskTextureCount(), 1);
  // A record that cannot be used gives the same small 4 x 4 x 4 raster as a block without one,
  // while the intact block 1 comes back at its full size.
  EXPECT_EQ(driver.GetMaskBlockFromFile(2).GetSize(), glm::ivec3(4));
  // Without a record: 4 x 4 x 4 zeros.
  EXPECT_EQ(driver.GetMaskBlockFromFile(7).GetSize(), glm::ivec3(4));
  EXPECT_EQ(driver.GetMaskBlockFromFile(1).GetSize(), glm::ivec3(8));

  // Ids past the tree, though inside the index (16 slots for 9 blocks), are refused.
  OvTest::LogCapture log;
  driver.AppendMaskBlock(12);
  driver.LoadMaskBlocks({12, -1});
  EXPECT_FALSE(driver.GetMaskOctreeVoxelGrid(12).HasData());
  EXPECT_EQ(peer.MaskSlots()[12], 0u);
  EXPECT_TRUE(log.Contains("outside the tree")) << log.Text();
}

TEST_F(MaskFileTest, AFileThatCannotBeCreatedIsReportedAndTheProjectOpens) {
  OvTest::MemoryProject::Options options;
  options.height = 1;
  // The parent directory does not exist, so the file cannot be created. Opening must log an error
  // and go on, and a later append must not fail or produce the file.
  options.ovkPath = (m_dir / "missing" / "masks.ovk").string();
  auto project = OvTest::MemoryProject::Create(options);
  OvTest::LogCapture log;
  OctreeDriver driver;
  Open(driver, project);
  EXPECT_TRUE(log.Contains("E: Mask file ")) << log.Text();
  driver.AppendMaskBlock(1);
  EXPECT_FALSE(std::filesystem::exists(options.ovkPath));
}

}  // namespace

namespace {

// Editing state that needs no card: stale marking, the save queue, ids and requests.
class MaskStateTest : public MaskFileTest {};

// Follows one edit of block 1 through the driver: stale flags on its descendants, the save and
// downsample queues, and the hand-out of the next block to save.
TEST_F(MaskStateTest, AnEditedBlockMarksItsDescendantsStaleAndIsSavedCurrentOnly) {
  auto project = Project(3, glm::ivec3(4));
  OctreeDriver driver;
  Open(driver, project);
  OctreeDriverTestPeer peer(driver);
  const Box volume = peer.RootBox();
  driver.SetRoi(volume.min, volume.max);
  // Nothing edited: nothing changes.
  driver.SaveUpdatedMaskBlocks(false);
  EXPECT_TRUE(peer.MaskBlocksToSave().empty());

  const Box box = driver.GetChildBox(volume, 0);
  peer.MaskTexture(1).Reset();
  // A block whose mask holds no data is not queued.
  peer.AddUpdatedMaskBlock({box.min, box.max, 1});
  driver.SaveUpdatedMaskBlocks(false);
  EXPECT_TRUE(peer.MaskBlocksToSave().empty());

  driver.AppendMaskBlock(1);
  driver.AppendMaskBlock(9);
  // Gives block 1 a mask with data, which is what lets the same update that was ignored above
  // reach the queue.
  peer.SetMaskRaster(1, Raster::ConstructEmpty(Raster::R16, glm::ivec3(8, 4, 4)));
  peer.AddUpdatedMaskBlock({box.min, box.max, 1});
  driver.SaveUpdatedMaskBlocks(false);
  const std::vector<uint64_t> slots = peer.MaskSlots();
  int stale = 0;
  for (size_t id = 0; id < 585; ++id) stale += int(slots[id] & 1);
  // Block 1 has 8 children and 64 grandchildren in a tree of height 3, so 72 slots are marked and
  // its own is not. Only blocks 1 and 9 have records, so the flag is also set on slots without an
  // offset.
  EXPECT_EQ(stale, 72);
  EXPECT_TRUE(slots[9] & 1);
  // Marking keeps the offset: block 9's record follows the 152 bytes of block 1's, at 188, and its
  // slot now holds 189.
  EXPECT_EQ(slots[9] & ~uint64_t(1), uint64_t(36 + 152));
  EXPECT_EQ(peer.MaskBlocksToDownsample(), (std::unordered_set<int>{1}));

  // A stale block in the queue is dropped, not handed out.
  peer.MaskBlocksToSave().insert(9);
  // The queue is an unordered set, so 9 may come up before or after 1. Either way 1 is returned,
  // and the -1 of the later call shows that 9 is gone and not just postponed.
  EXPECT_EQ(driver.GetNextMaskBlockToSave(), 1);
  EXPECT_TRUE(driver.GetIsSavingMaskBlock());
  EXPECT_EQ(driver.GetNextMaskBlockToSave(), -1);

  // Demo mode forgets the edits.
  ConfigManager::SetBoolVariable("demoMode", true);
  peer.AddUpdatedMaskBlock({box.min, box.max, 1});
  driver.SaveUpdatedMaskBlocks(false);
  EXPECT_EQ(peer.UpdatedMaskBlockCount(), 0u);
  EXPECT_TRUE(peer.MaskBlocksToSave().empty());
  ConfigManager::SetBoolVariable("demoMode", false);
}

TEST_F(MaskStateTest, RequestsAndResultsKeepTheirDefaults) {
  OvTest::MemoryProject::Options options;
  options.channels = ProjectIO::Channels(2);
  auto project = OvTest::MemoryProject::Create(options);
  OctreeDriver driver;
  Open(driver, project);
  OctreeDriverTestPeer peer(driver);
  driver.SetCreateHistogram(true, 1);
  driver.SetCreateHistogram(true, 2);
  // The second request does not replace the pending first one.
  EXPECT_EQ(peer.HistogramMode(), 1);
  driver.ResetHistogram();
  // The project has two channels: their averages reset to 0, and the two unused components read
  // -1.
  EXPECT_EQ(driver.GetAverageIntensities(), glm::vec4(0, 0, -1, -1));
  EXPECT_EQ(driver.GetHistogram(), std::vector<glm::vec4>(256, glm::vec4(0.0f)));
  EXPECT_EQ(driver.GetPorosity(), 0.0f);
  driver.SetAutoWindowSaturatedPercentage({0.7f, 0.4f});
  // Each component is capped at 0.4 by itself: 0.7 becomes 0.4, while 0.3 and 0.0 below are kept.
  // Taking the smaller of the pair would have turned 0.3 into 0.
  EXPECT_EQ(driver.GetAutoWindowSaturatedPercentage(), glm::vec2(0.4f));
  driver.SetAutoWindowSaturatedPercentage({0.3f, 0.0f});
  EXPECT_EQ(driver.GetAutoWindowSaturatedPercentage(), glm::vec2(0.3f, 0.0f));
  peer.SetMaskedVolume(5, 2.0f);
  EXPECT_EQ(driver.GetMaskedTags(), std::vector<uint16_t>{5});
  driver.ResetMaskedVolume();
  EXPECT_TRUE(driver.GetMaskedTags().empty());
}

TEST_F(MaskStateTest, TheFixedLevelFollowsTheRegionOfInterest) {
  auto project = Project(3, glm::ivec3(4));
  OctreeDriver driver;
  Open(driver, project);
  OctreeDriverTestPeer peer(driver);
  const Box volume = peer.RootBox();
  struct Case {
    int capacity;
    int expected;
  };
  // Over the whole volume, level n needs 8^n blocks, and the highest level that fits the capacity
  // is chosen. 512 blocks just allow level 3, 511 fall back to level 2 with its 64, and 7 leave
  // only the root.
  for (const Case& c : {Case{512, 3}, Case{511, 2}, Case{64, 2}, Case{8, 1}, Case{7, 0}}) {
    peer.SetMaxCachedBlockCountWithMask(c.capacity);
    driver.UpdateMaxFixedLevelByRoi(volume.min, volume.max);
    EXPECT_EQ(driver.GetMaxFixedLevel(), c.expected) << c.capacity;
  }
  // The last case above left the maximum at 0, so a limited request for level 9 gives 0. Without
  // the limit the value is taken as it is.
  driver.UpdateFixedLevel(9, true);
  EXPECT_EQ(driver.GetFixedLevel(), 0);
  driver.UpdateFixedLevel(9, false);
  EXPECT_EQ(driver.GetFixedLevel(), 9);
}

}  // namespace

namespace {

// The mask and mesh-painting programs compile cleanly with the reference compiler; EditMesh.cs
// needs its counter binding 2, which the compiler's default limits (one binding) lack.
TEST(MaskShaderFiles, CompileWithTheReferenceCompiler) {
  OvTest::TempDir dir;
  std::string limits;
  // Prints the compiler's default resource limits, which are edited and passed back as a
  // configuration file. The tool has to be installed for this test to pass.
  ASSERT_EQ(OvTest::RunCommand("glslangValidator -c", &limits), 0);
  for (const char* name : {"MaxAtomicCounterBindings", "MaxComputeAtomicCounterBuffers",
                           "MaxCombinedAtomicCounterBuffers"}) {
    // The line break is part of the search so that a value that merely begins with 1, such as 16,
    // does not match. The replacement spans the name, the space and the digit, and leaves the line
    // break in place.
    const size_t at = limits.find(std::string(name) + " 1\n");
    ASSERT_NE(at, std::string::npos) << name;
    limits.replace(at, std::strlen(name) + 2, std::string(name) + " 8");
  }
  const std::filesystem::path conf = dir / "limits.conf";
  // The temporary stream is closed at the end of this statement, so the limits are on disk before
  // the compiler reads them.
  std::ofstream(conf) << limits;
  // The mask program in each of its forms.
  const std::pair<const char*, const char*> programs[] = {
      {"MaskOctree.cs", ""},
      {"MaskOctree.cs", "-l -DMASK_PROBE "},
      {"MaskOctree.cs", "-l -DMASK_CLEAR "},
      {"MaskOctree.cs", "-l -DMASK_MERGE "},
      {"MaskOctree.cs", "-l -DMASK_DOWNSAMPLE "},
      {"Upsample.cs", ""},
      {"Upsample.cs", "-l -DUPSAMPLE_SHIFT "},
      {"EditMesh.cs", ""}};
  for (const auto& [name, define] : programs) {
    const std::string file = std::string(OV_RESOURCES_DIR) + "/shaders/" + name;
    std::string output;
    // The defines end in a space because they are joined directly to the next option. The stage is
    // given explicitly, since the compiler does not infer it from the extension .cs.
    EXPECT_EQ(OvTest::RunCommand("glslangValidator " + OvTest::ShellQuote(conf.string()) + " " +
                                     define + "-S comp " + OvTest::ShellQuote(file),
                                 &output),
              0)
        << name << " " << define << ": " << output;
  }
}

}  // namespace
