// The mask and image export over real projects with mask files, read back with tifffile and
// tiffinfo, and the mask boxes of octree and flat trees.
#include "foundation/voxels/maskoctreerasterextractor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "projectfileio/testproject.h"
#include "roommanager/roommanager.h"
#include "support/gridproject.h"
#include "support/logcapture.h"
#include "support/maskoctreefile.h"
#include "support/progressrecorder.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// Keeps every worker of the shared pool busy until released, so that a job queued meanwhile
// waits and the frame-thread functions posted before it can be run first. The tasks share the
// hold's state: one that a worker takes up only after the hold was released (or gone) finds
// it released and returns, and the hold waits a bounded time for those it saw to leave.
class PoolHold {
 public:
  PoolHold() {
    TaskManager* pool = TaskManager::GetInstance();
    const int workers = int(pool->GetWorkerThreadIds().size());
    for (int i = 0; i < workers; ++i)
      pool->AddPriorityTask(new TaskManager::Task([state = m_state] {
        std::unique_lock<std::mutex> lock(state->mutex);
        ++state->started;
        state->changed.notify_all();
        state->changed.wait(lock, [&] { return state->released; });
        ++state->finished;
        state->changed.notify_all();
      }));
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->changed.wait_for(lock, std::chrono::seconds(30),
                              [&] { return m_state->started == workers; });
  }
  ~PoolHold() {
    Release();
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->changed.wait_for(lock, std::chrono::seconds(30),
                              [&] { return m_state->finished == m_state->started; });
  }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  void Release() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->released = true;
    m_state->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int finished = 0;
    bool released = false;
  };
  std::shared_ptr<State> m_state = std::make_shared<State>();
};

uint16_t LabelAt(const glm::ivec3& p) {
  return uint16_t((p.x * 7 + p.y * 3 + p.z * 11) % 50);
}

// Leaf label blocks of the label function for an octree project.
void WriteLeafMasks(const fs::path& ovk, const OvTest::GridProjectSpec& spec) {
  OvTest::MaskOctreeFile file;
  file.blockSize = OvTest::MaskOctreeFile::MaskBlockSize(spec.blockSize);
  file.height = spec.height;
  file.SetLeaves(spec.blockSize, LabelAt);
  ASSERT_TRUE(file.Write(ovk.string()));
}

uint32_t ImageAt(const glm::ivec3& p, int c) {
  return uint32_t((p.x * 131 + p.y * 17 + p.z * 1009 + c * 20011) & 0xFFFF);
}

class MaskExportTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    m_extractor.SetProgressBar(&m_room);
  }
  // Waits for the job and runs the frame-thread functions it posted.
  void Finish() {
    ASSERT_TRUE(m_extractor.WaitForExport(std::chrono::seconds(60)));
    TaskManager::GetInstance()->Update();
  }
  static std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  RoomManager m_room;
  // The host's callbacks: without them the room shows no progress bar.
  OvTest::ProgressRecorder m_progress{m_room};
  MaskOctreeRasterExtractor m_extractor{nullptr};
};

// A 3-channel 16-bit project of 100 x 80 x 12 voxels: the mask stack and the image stacks
// read back by tifffile equal the stored labels and voxels; tiffinfo shows the mask pages'
// layout.
TEST_F(MaskExportTest, StacksAgainstTifffile) {
  OvTest::GridProjectSpec spec;
  spec.dataType = ProjectIO::UINT16;
  spec.channels = ProjectIO::ThreeChannels;
  spec.blockSize = glm::ivec3(32, 32, 8);
  spec.height = 2;
  spec.unpadded = glm::ivec3(100, 80, 12);
  spec.value = [](const glm::ivec3& p, int c) { return ImageAt(p, c); };
  ProjectIO::Project project = OvTest::WriteGridProject(Home(), "N", spec);
  WriteLeafMasks(Home() / "N" / "N.ovk", spec);

  const fs::path selected = Home() / "selected", all = Home() / "all";
  m_extractor.ExportTiffFile(project, selected.string() + "/", {2, 0});
  Finish();
  EXPECT_FALSE(m_extractor.HasFailed());
  EXPECT_FALSE(m_room.IsProgressBarOpen());
  m_extractor.ExportTiffFile(project, all.string() + "/", {0, 1, 2}, false);
  Finish();
  // The job has let go of the project when its end is announced: the caller's handle is the
  // last, and dropping it closes the project here, not later on a worker.
  const std::weak_ptr<ProjectIO::ProjectImplInterface> implementation = project.GetImplementation();
  project = ProjectIO::Project(std::shared_ptr<ProjectIO::ProjectImplInterface>());
  EXPECT_TRUE(implementation.expired());
  std::vector<std::string> expected;
  for (int k = 0; k < 12; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "Image/N_C-1_Z-%05d.tiff", k);
    expected.push_back(name);
  }
  EXPECT_EQ(Files(all), expected);
  for (int k = 0; k < 12; ++k) {
    char name[64];
    std::snprintf(name, sizeof name, "Mask/N_C-0_Z-%05d.tiff", k);
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(selected), expected);

  {
    std::ofstream labels(Home() / "labels.raw", std::ios::binary),
        voxels(Home() / "voxels.raw", std::ios::binary);
    for (int z = 0; z < 12; ++z)
      for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
          const uint16_t l = LabelAt({x, y, z});
          labels.write(reinterpret_cast<const char*>(&l), 2);
          for (int c = 0; c < 3; ++c) {
            const uint16_t v = uint16_t(ImageAt({x, y, z}, c));
            voxels.write(reinterpret_cast<const char*>(&v), 2);
          }
        }
  }
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(Home().string(), R"PY(
import sys, glob, numpy as np, tifffile
d = sys.argv[1]
labels = np.fromfile(d + '/labels.raw', np.uint16).reshape(12, 80, 100)
voxels = np.fromfile(d + '/voxels.raw', np.uint16).reshape(12, 80, 100, 3)
m = np.stack([tifffile.imread(f) for f in sorted(glob.glob(d + '/selected/Mask/N_C-0_Z-*.tiff'))])
assert m.shape == (12, 80, 100) and m.dtype == np.uint16, (m.shape, m.dtype)
assert np.array_equal(m, labels)
s = np.stack([tifffile.imread(f) for f in sorted(glob.glob(d + '/selected/Image/N_C-1_Z-*.tiff'))])
assert s.shape == (12, 80, 100, 2), s.shape
assert np.array_equal(s, voxels[..., [0, 2]])
a = np.stack([tifffile.imread(f) for f in sorted(glob.glob(d + '/all/Image/N_C-1_Z-*.tiff'))])
assert np.array_equal(a, voxels), a.shape
print('ok')
)PY",
                                &out),
            0)
      << out;
  std::string info;
  ASSERT_EQ(OvTest::RunPython("import subprocess, sys\nprint(subprocess.run(['tiffinfo', '" +
                                  (selected / "Mask" / "N_C-0_Z-00007.tiff").string() +
                                  "'], capture_output=True, text=True).stdout)\n",
                              &info),
            0);
  EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos) << info;
  EXPECT_NE(info.find("Samples/Pixel: 1"), std::string::npos) << info;
}

TEST_F(MaskExportTest, BoxesNamesCancelsAndRefusals) {
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(8, 8, 4);
  spec.height = 1;
  spec.unpadded = glm::ivec3(13, 9, 6);
  spec.value = [](const glm::ivec3& p, int) { return uint32_t(p.x + p.y + p.z); };
  ProjectIO::Project project = OvTest::WriteGridProject(Home(), "P", spec);
  WriteLeafMasks(Home() / "P" / "P.ovk", spec);

  // A zero size ignores the offset: the whole unpadded volume from its origin.
  m_extractor.ExportTiffFile(project, (Home() / "whole").string() + "/", {}, true,
                             glm::ivec3(5, 5, 5), glm::ivec3(0));
  Finish();
  EXPECT_EQ(Files(Home() / "whole").size(), 6u);

  // size.z 0: the folders and the bar, no slice.
  {
    PoolHold hold;
    m_extractor.ExportTiffFile(project, (Home() / "flat").string() + "/", {0}, true, glm::ivec3(0),
                               glm::ivec3(4, 4, 0));
    TaskManager::GetInstance()->Update();
    EXPECT_TRUE(m_room.IsProgressBarOpen());
    EXPECT_EQ(m_room.GetProgressBarCaption(), "Exporting Image and Mask Data");
    // A second export while the first waits: ignored.
    OvTest::LogCapture log;
    m_extractor.ExportTiffFile(project, (Home() / "second").string() + "/", {0});
    EXPECT_TRUE(log.Contains("W: Export already running; request ignored.")) << log.Text();
    EXPECT_FALSE(fs::exists(Home() / "second"));
  }
  Finish();
  EXPECT_FALSE(m_room.IsProgressBarOpen());
  EXPECT_TRUE(fs::is_directory(Home() / "flat" / "Mask"));
  EXPECT_TRUE(fs::is_directory(Home() / "flat" / "Image"));
  EXPECT_TRUE(Files(Home() / "flat").empty());

  // A cancel before the mask pass's next slice: no further slice, no image pass, the flag
  // cleared, the bar closed.
  {
    PoolHold hold;
    m_extractor.ExportTiffFile(project, (Home() / "cancel").string() + "/", {0});
    m_extractor.SetShouldCancel(true);
  }
  Finish();
  EXPECT_TRUE(Files(Home() / "cancel").empty());
  EXPECT_FALSE(m_extractor.GetShouldCancel());
  EXPECT_FALSE(m_room.IsProgressBarOpen());

  // Refused: a negative size creates nothing and opens no bar.
  {
    OvTest::LogCapture log;
    m_extractor.ExportTiffFile(project, (Home() / "negative").string() + "/", {0}, true,
                               glm::ivec3(0), glm::ivec3(4, -1, 2));
    TaskManager::GetInstance()->Update();
    EXPECT_TRUE(log.Contains("E: Export: invalid box size 4 x -1 x 2")) << log.Text();
    EXPECT_FALSE(fs::exists(Home() / "negative"));
    EXPECT_FALSE(m_room.IsProgressBarOpen());
  }

  // Names: five digits at least, the project name one path component, "%" literal.
  EXPECT_EQ(MaskOctreeRasterExtractor::SlicePath("d/", true, "N", 100000),
            "d/Mask/N_C-0_Z-100000.tiff");
  EXPECT_EQ(MaskOctreeRasterExtractor::SlicePath("d%s/", false, "a%d", 3),
            "d%s/Image/a%d_C-1_Z-00003.tiff");
  EXPECT_EQ(MaskOctreeRasterExtractor::SafeFileName("../x"), ".._x");
  EXPECT_EQ(MaskOctreeRasterExtractor::SafeFileName(".."), "_");
  EXPECT_EQ(MaskOctreeRasterExtractor::SafeFileName("."), "_");
  EXPECT_EQ(MaskOctreeRasterExtractor::SafeFileName(std::string("a\\b\0c", 5)), "a_b_c");
}

// A project whose stored name would climb out of the folder, and which has no mask file.
class ClimbingProject : public OvTest::TestProject {
 public:
  using OvTest::TestProject::TestProject;
  std::string GetProjectName() override { return "../x"; }
};

TEST_F(MaskExportTest, StoredNamesStayInTheFolder) {
  auto impl = std::make_shared<ClimbingProject>(Home() / "db");
  impl->SetPointer(impl);
  ProjectIO::Project project(impl);
  OvTest::LogCapture log;
  fs::create_directories(Home() / "out" / "dir");
  m_extractor.ExportTiffFile(project, (Home() / "out" / "dir").string() + "/", {}, true,
                             glm::ivec3(0), glm::ivec3(3, 2, 1));
  Finish();
  EXPECT_EQ(Files(Home() / "out"), std::vector<std::string>{"dir/Mask/.._x_C-0_Z-00000.tiff"});
  EXPECT_TRUE(log.Contains("W: Project .._x has no mask file; mask pages are empty."))
      << log.Text();
}

// ---- mask boxes -----------------------------------------------------------------------------

uint16_t Fine(const glm::ivec3& p) {
  return uint16_t(100 + p.x + 10 * p.y + 100 * p.z);
}
uint16_t Coarse(const glm::ivec3& q) {
  return uint16_t(1000 + q.x + 20 * q.y + 400 * q.z);
}

Raster Pattern(const glm::ivec3& size, uint16_t (*f)(const glm::ivec3&)) {
  Raster r = Raster::ConstructEmpty(Raster::R16, size);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const uint16_t v = f({x, y, z});
        std::memcpy(r.GetScanLinePtr(y, z) + 2 * x, &v, 2);
      }
  return r;
}

uint16_t At(const Raster& r, int x, int y, int z) {
  uint16_t v;
  std::memcpy(&v, r.GetScanLinePtr(y, z) + 2 * x, 2);
  return v;
}

// A project of either fan-out over a mask file, without voxels.
class TreeProject : public OvTest::TestProject {
 public:
  TreeProject(const fs::path& db, const fs::path& ovg, int k, int height)
      : OvTest::TestProject(db), m_ovg(ovg.string()), m_k(k), m_height(height) {
    blockSize = glm::ivec3(8, 8, 4);
    m_reserver.SetLimit(uint64_t(1) << 30);
  }
  boost::filesystem::path GetPathToOvgFile() override { return m_ovg; }
  MemoryReserver GetReserver() override { return m_reserver; }
  int GetTreeK() override { return m_k; }
  int GetPyramidHeight() override { return m_height; }

 private:
  boost::filesystem::path m_ovg;
  int m_k, m_height;
  MemoryReserver m_reserver{[] {}, [] {}};
};

TEST_F(MaskExportTest, MaskBoxes) {
  // Octree, height 2, blocks 8 x 8 x 4: leaf 9 (the first) has its own labels; its seven
  // siblings are represented by their parent, node 1, stored at level 1.
  {
    OvTest::MaskOctreeFile file;
    file.blockSize = glm::ivec3(8, 8, 4);
    file.height = 2;
    file.blocks[{0, 9}] = Pattern(file.blockSize, Fine);
    file.blocks[{0, 1}] = Pattern(file.blockSize, Coarse);
    for (int p = 10; p <= 16; ++p) file.represented.insert({0, p});
    ASSERT_TRUE(file.Write((Home() / "tree.ovk").string()));
  }
  auto tree = std::make_shared<TreeProject>(Home() / "db8", Home() / "tree.ovg", 8, 2);
  tree->SetPointer(tree);
  ProjectIO::Project octree(tree);
  // A box starting inside leaf 9: cropped from the box origin; coarse labels up-sampled on
  // every axis, aligned to the box.
  const glm::ivec3 o(3, 5, 1), s(20, 14, 9);
  Raster box = m_extractor.GetCustomBlock(octree, 0, 2, glm::vec3(o), glm::vec3(s));
  ASSERT_EQ(box.GetSize(), s);
  int mismatches = 0;
  for (int z = 0; z < s.z; ++z)
    for (int y = 0; y < s.y; ++y)
      for (int x = 0; x < s.x; ++x) {
        const glm::ivec3 p = o + glm::ivec3(x, y, z);
        uint16_t want = 0;
        if (p.x < 8 && p.y < 8 && p.z < 4)
          want = Fine(p);
        else if (p.x < 16 && p.y < 16 && p.z < 8)
          want = Coarse(p / 2);
        if (At(box, x, y, z) != want && ++mismatches < 4)
          ADD_FAILURE() << p.x << "," << p.y << "," << p.z << ": " << At(box, x, y, z)
                        << " != " << want;
      }
  EXPECT_EQ(mismatches, 0);
  // Level H - 1: half the size, node 1's labels as stored.
  Raster half = m_extractor.GetCustomBlock(octree, 0, 1, glm::vec3(0), glm::vec3(32, 32, 16));
  ASSERT_EQ(half.GetSize(), glm::ivec3(16, 16, 8));
  EXPECT_EQ(At(half, 3, 5, 2), Coarse({3, 5, 2}));
  EXPECT_EQ(At(half, 7, 7, 3), Coarse({7, 7, 3}));
  EXPECT_EQ(At(half, 8, 0, 0), 0);

  // Flat tree (K = 4), height 1: the root holds the labels and the leaves are represented by
  // it; up-sampling doubles x and y only.
  {
    OvTest::MaskOctreeFile file;
    file.blockSize = glm::ivec3(8, 8, 4);
    file.height = 1;
    file.blocks[{0, 0}] = Pattern(file.blockSize, Coarse);
    for (int p = 1; p <= 4; ++p) file.represented.insert({0, p});
    ASSERT_TRUE(file.Write((Home() / "flat.ovk").string()));
  }
  auto flatImpl = std::make_shared<TreeProject>(Home() / "db4", Home() / "flat.ovg", 4, 1);
  flatImpl->SetPointer(flatImpl);
  ProjectIO::Project flat(flatImpl);
  Raster whole = m_extractor.GetCustomBlock(flat, 0, 1, glm::vec3(0), glm::vec3(16, 16, 4));
  ASSERT_EQ(whole.GetSize(), glm::ivec3(16, 16, 4));
  mismatches = 0;
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) mismatches += At(whole, x, y, z) != Coarse({x / 2, y / 2, z});
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
