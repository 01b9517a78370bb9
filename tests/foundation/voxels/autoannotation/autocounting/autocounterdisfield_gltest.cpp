// Automatic counting on Mesa's llvmpipe: 40 blurred spheres in a 128 x 128 x 64 project of
// 32^3 blocks, counted in the direct and the tiled mode and by a scipy/skimage peer. (The
// filters' cost on llvmpipe follows the voxels: blocks of 32 keep every case's tree of 64
// finest blocks at an eighth of the voxels of blocks of 64.)
#include "foundation/voxels/autoannotation/autocounting/autocounterdisfield.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "configsettings/configmanager.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "support/blockproject.h"
#include "support/countingmirrors.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/sceneprojects.h"
#include "taskmanager/taskmanager.h"

namespace {

constexpr int kBlock = 32;
constexpr int kNX = 4 * kBlock, kNY = 4 * kBlock, kNZ = 2 * kBlock;
// Half the tree's edge (height 2: four blocks): the tree's centre lies at the origin.
constexpr float kHalfTree = 2.0f * kBlock;

struct Spheres {
  std::vector<glm::ivec3> centres;
  std::vector<uint8_t> volume;  // z, y, x
  uint8_t At(const glm::ivec3& p) const {
    if (p.z >= kNZ) return 0;
    return volume[(size_t(p.z) * kNY + p.y) * kNX + p.x];
  }
};

// 40 Gaussian spheres (sigma 3 voxels, peak 200) at least 20 voxels apart and 8 voxels from
// every block border, over noise of 0..15.
const Spheres& Data() {
  static const Spheres data = [] {
    Spheres s;
    std::mt19937 random(27);
    while (s.centres.size() < 40) {
      const glm::ivec3 c(random() % kNX, random() % kNY, random() % kNZ);
      if (glm::any(glm::lessThan(c % kBlock, glm::ivec3(8))) ||
          glm::any(glm::greaterThan(c % kBlock, glm::ivec3(kBlock - 8))))
        continue;
      bool apart = true;
      for (const glm::ivec3& o : s.centres) apart = apart && glm::length(glm::vec3(c - o)) >= 20;
      if (apart) s.centres.push_back(c);
    }
    std::vector<float> field(size_t(kNX) * kNY * kNZ, 0.0f);
    for (const glm::ivec3& c : s.centres)
      for (int z = std::max(c.z - 12, 0); z <= std::min(c.z + 12, kNZ - 1); ++z)
        for (int y = std::max(c.y - 12, 0); y <= std::min(c.y + 12, kNY - 1); ++y)
          for (int x = std::max(c.x - 12, 0); x <= std::min(c.x + 12, kNX - 1); ++x) {
            const float d2 =
                glm::dot(glm::vec3(x, y, z) - glm::vec3(c), glm::vec3(x, y, z) - glm::vec3(c));
            field[(size_t(z) * kNY + y) * kNX + x] += 200.0f * std::exp(-d2 / 18.0f);
          }
    s.volume.resize(field.size());
    for (size_t i = 0; i < field.size(); ++i)
      s.volume[i] = uint8_t(std::min(255.0f, field[i] + float(random() % 16)));
    return s;
  }();
  return data;
}

class AutoCountingTest : public OvTest::ComputeShaderTest {
 protected:
  void SetUp() override {
    OvTest::ComputeShaderTest::SetUp();
    ConfigManager::SetFloatVariable("autoCountKernel", 3.0f);
    ConfigManager::SetIntVariable("autoCountChn", 0);
    ConfigManager::SetBoolVariable("autoCountUseLowRes", false);
    OvTest::BlockProjectSpec spec;
    spec.blockSize = glm::ivec3(kBlock);
    spec.height = 2;
    const Spheres& data = Data();
    OvTest::MakeBlockProject(m_dir.Str(), "spheres", spec, [&](const glm::ivec3& p, int, int) {
      return uint32_t(data.At(p));
    }).Close();
    m_project = std::make_unique<OvTest::PlacedProject>((m_dir / "spheres").string());
    ASSERT_TRUE(m_project->opened);
    // What the renderer would hold: every finest block on the card.
    ProjectIO::Project file = m_project->GetProjectFile();
    for (int id = 9; id < 73; ++id) {
      Raster block = file.GetBlock(0, id, true, [] { return true; });
      for (int i = 0; i < 10000 && !block.Valid(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        block = file.GetBlock(0, id, false);
      }
      ASSERT_TRUE(block.Valid()) << id;
      m_project->GetOctree()->GetNodeByID(id)->texture.SetRaster(block);
    }
  }
  void TearDown() override {
    m_project.reset();
    OvTest::ComputeShaderTest::TearDown();
  }

  // Every point lies within one voxel of a different true centre, and every centre has one.
  void ExpectTheSpheres(const std::vector<glm::vec3>& points) {
    ASSERT_EQ(points.size(), 40u);
    std::vector<bool> taken(40, false);
    for (const glm::vec3& p : points) {
      int best = -1;
      float distance = 1e9f;
      for (size_t i = 0; i < 40; ++i) {
        const glm::vec3 truth = glm::vec3(Data().centres[i]) + 0.5f - kHalfTree;
        const float d = glm::length(p - truth);
        if (d < distance) {
          distance = d;
          best = int(i);
        }
      }
      EXPECT_LE(distance, 1.0f) << p.x << " " << p.y << " " << p.z;
      EXPECT_FALSE(taken[size_t(best)]);
      taken[size_t(best)] = true;
    }
  }

  std::vector<glm::vec3> TempPoints() {
    return m_project->GetCountingPointManager()->GetTempPoints();
  }

  OvTest::TempDir m_dir;
  std::unique_ptr<OvTest::PlacedProject> m_project;
};

TEST_F(AutoCountingTest, DirectMode) {
  // The image's planes; the tree's other half is padding.
  m_project->GetROIManager()->SetRoiBB(glm::vec3(-kHalfTree),
                                       glm::vec3(kHalfTree, kHalfTree, 0.0f));
  TaskManager pool;
  OvTest::LogCapture log;
  AutoCounterDisField counter(m_project.get(), &pool, 0.25f, false);
  EXPECT_EQ(counter.GetKernelSize(), glm::vec3(3));
  counter.Run();
  EXPECT_FLOAT_EQ(counter.GetProgress(), 1.0f);
  ExpectTheSpheres(TempPoints());
  EXPECT_TRUE(m_project->GetCountingPointManager()->GetDrawTempPoints());
  EXPECT_TRUE(log.Contains("I: 40 points after filtering")) << log.Text();
}

TEST_F(AutoCountingTest, TiledMode) {
  TaskManager pool;
  OvTest::LogCapture log;
  AutoCounterDisField counter(m_project.get(), &pool, 0.25f, true);
  counter.Run();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  while (counter.GetProgress() < 1.0f && std::chrono::steady_clock::now() < deadline) {
    pool.Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pool.WaitUntilIdle();
  EXPECT_FLOAT_EQ(counter.GetProgress(), 1.0f);
  ExpectTheSpheres(TempPoints());
  int before = 0, after = 0, times = 0;
  for (const std::string& line : log.Lines()) {
    int n = 0;
    if (line.find(" points before filtering") != std::string::npos &&
        std::sscanf(line.c_str(), "I: %d", &n) == 1) {
      ++before;
      EXPECT_GE(n, 40);
    }
    after += line == "I: 40 points after filtering";
    times += line.rfind("I: ---------------------- time = ", 0) == 0;
  }
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(times, 1);
  // Every tile was read from its own finest block.
  for (int node : counter.GetReadNodes()) EXPECT_GE(node, 9);
}

TEST_F(AutoCountingTest, LowResolutionReadsTheRoot) {
  ConfigManager::SetBoolVariable("autoCountUseLowRes", true);
  TaskManager pool;
  AutoCounterDisField counter(m_project.get(), &pool, 0.25f, false);
  counter.Run();
  const std::vector<int> nodes = counter.GetReadNodes();
  EXPECT_EQ(nodes.size(), 64u);
  for (int node : nodes) EXPECT_EQ(node, 0);
}

// Reset in the middle of a tiled run: the jobs left do nothing and no point arrives.
TEST_F(AutoCountingTest, ResetMidRun) {
  TaskManager& pool = *m_project->GetTaskManager();
  m_project->TiledConvolution(true);
  for (int i = 0; i < 3; ++i) pool.Update();
  OvTest::LogCapture log;
  m_project->TiledConvolution(true);
  EXPECT_TRUE(log.Contains("I: ========== Auto counter running. =========="));
  m_project->ResetAutoCounter();
  EXPECT_TRUE(m_project->AreClimbersDone());
  for (int i = 0; i < 100; ++i) {
    pool.Update();
    pool.WaitUntilIdle();
  }
  EXPECT_TRUE(TempPoints().empty());
  EXPECT_FALSE(log.Contains("points after filtering"));
}

// The peer: scipy's gaussian_filter and skimage's peak_local_max find the same centres.
TEST_F(AutoCountingTest, PeerFindsTheSameCentres) {
  {
    std::ofstream out(m_dir / "volume.u8", std::ios::binary);
    out.write(reinterpret_cast<const char*>(Data().volume.data()),
              std::streamsize(Data().volume.size()));
  }
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(m_dir.Str(), R"(
import sys, numpy as np
from scipy import ndimage
from skimage.feature import peak_local_max
d = sys.argv[1]
v = np.fromfile(d + '/volume.u8', dtype=np.uint8).reshape(64, 128, 128).astype(np.float32)
peaks = peak_local_max(ndimage.gaussian_filter(v, 2), min_distance=5, threshold_abs=60)
for z, y, x in peaks:
    print(x, y, z)
)",
                                &output),
            0)
      << output;
  std::istringstream lines(output);
  std::vector<glm::ivec3> peaks;
  for (glm::ivec3 p; lines >> p.x >> p.y >> p.z;) peaks.push_back(p);
  ASSERT_EQ(peaks.size(), 40u) << output;
  for (const glm::ivec3& p : peaks) {
    float best = 1e9f;
    for (const glm::ivec3& c : Data().centres) best = std::min(best, glm::length(glm::vec3(p - c)));
    EXPECT_LE(best, 1.0f);
  }
}

}  // namespace
