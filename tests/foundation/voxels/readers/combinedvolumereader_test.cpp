// The combined volume over two projects placed in the world.
#include "foundation/voxels/readers/combinedvolumereader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include <glm/gtc/matrix_transform.hpp>

#include "support/blockproject.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/sceneprojects.h"
#include "support/tempdir.h"

namespace {

// Projects are built inside the Home() directory of the scene fixture, so their names have to be
// unique within one test. The tests set the pointers of a SceneCore before they ask the reader
// anything, and the projects are declared ahead of the reader, so they outlive it.
class CombinedVolumeReaderTest : public OvTest::SceneProjectsTest {
 protected:
  // A 64^3 project (one level of 32^3 blocks) whose voxels all hold `value` + 10 * frame.
  std::string Constant(const std::string& name, uint32_t value,
                       OvTest::BlockProjectSpec spec = {}) {
    // A spec that arrives with 64^3 blocks is changed to 32^3, so that the 64^3 volume is split
    // into several blocks. Other block sizes pass through. The spec is a by-value copy, so the
    // caller's own stays as it was.
    if (spec.blockSize == glm::ivec3(64)) spec.blockSize = glm::ivec3(32);
    OvTest::MakeBlockProject(
        Home().string(), name, spec,
        [value](const glm::ivec3&, int frame, int) { return value + 10 * frame; })
        .Close();
    return (Home() / name).string();
  }
};

// Copies `width` bytes into a zeroed 32-bit value, so 8, 16 and 32-bit samples compare alike on a
// little-endian machine; `width` must not exceed 4. Channels are interleaved: x = 3, channel 1 of
// 2 at width 2 starts at byte (3 * 2 + 1) * 2 = 14 of the row.
uint32_t Element(const Raster& r, const glm::ivec3& p, int channel, int channels, int width) {
  uint32_t v = 0;
  std::memcpy(&v, r.GetScanLinePtr(p.y, p.z) + size_t(p.x * channels + channel) * width, width);
  return v;
}

TEST_F(CombinedVolumeReaderTest, SideBySideAndStitched) {
  OvTest::PlacedProject a(Constant("a", 100));
  // A is centred on the origin and covers -32 .. 32 on x; moved by 48, B covers 16 .. 80. They
  // share 16 .. 32, so the grid has regions with one project, with both and with none.
  OvTest::PlacedProject b(Constant("b", 50), glm::translate(glm::mat4(1.0f), glm::vec3(48, 0, 0)));
  ASSERT_TRUE(a.opened && b.opened);
  OvTest::SceneCore core;
  core.current = &a;
  core.attached = &b;
  CombinedVolumeReader reader(&core);
  EXPECT_EQ(reader.GetChannelsCount(), 2);
  EXPECT_EQ(reader.GetDataType(), ProjectIO::UINT8);
  EXPECT_EQ(reader.GetFrameCount(), 1);
  EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
  const glm::ivec3 size = reader.GetSize();
  ASSERT_GT(size.x, 0);
  // The union spans x -32 .. 80 and 64 on y and z; the magnitude is a project's diagonal.
  EXPECT_NEAR(reader.GetSampleMagnitude(), std::sqrt(3.0f) * 64.0f, 1e-3);
  EXPECT_EQ(reader.GetWorldMin(), glm::vec3(-32));

  // The same reader is switched between the modes, so the channel count has to follow the mode on
  // a live object and not just at construction.
  for (bool stitch : {false, true}) {
    reader.SetStitchMode(stitch);
    const int channels = stitch ? 1 : 2;
    ASSERT_EQ(reader.GetChannelsCount(), channels);
    const Raster r = reader.ReadBlock(glm::ivec3(0), size, 0);
    ASSERT_EQ(r.GetSize(), size);
    // These counters prove that the grid really reached all three regions; otherwise a grid that
    // missed the overlap would pass the voxel checks unnoticed.
    int onlyA = 0, onlyB = 0, both = 0;
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
          const glm::vec3 w = reader.GetWorldMin() + glm::vec3(x, y, z) * reader.GetStep();
          // The comparisons are strict: a sample exactly on a face counts as outside. Grid index 0
          // maps to -32 and so must read 0.
          const bool inYZ = w.y > -32 && w.y < 32 && w.z > -32 && w.z < 32;
          const bool inA = inYZ && w.x > -32 && w.x < 32;
          const bool inB = inYZ && w.x > 16 && w.x < 80;
          onlyA += inA && !inB;
          onlyB += inB && !inA;
          both += inA && inB;
          if (stitch) {
            // In the overlap the single channel must hold 100, the larger of the two values, and
            // not their sum of 150. At x = 20 both flags are true and 100 is expected; at x = 40
            // just B is left and gives 50.
            ASSERT_EQ(Element(r, {x, y, z}, 0, 1, 1), inA ? 100u : inB ? 50u : 0u) << x;
          } else {
            ASSERT_EQ(Element(r, {x, y, z}, 0, 2, 1), inA ? 100u : 0u) << x << " " << y << " " << z;
            ASSERT_EQ(Element(r, {x, y, z}, 1, 2, 1), inB ? 50u : 0u) << x << " " << y << " " << z;
          }
        }
    EXPECT_GT(onlyA, 0);
    EXPECT_GT(onlyB, 0);
    EXPECT_GT(both, 0);
  }
  // The first grid plane lies on A's lower face: it takes nothing from A.
  reader.SetStitchMode(false);
  // The box is one voxel thick on x but spans y and z in full. Element is called with two channels
  // below, which is why stitching has to be off for this read.
  const Raster face = reader.ReadBlock(glm::ivec3(0), glm::ivec3(1, size.y, size.z), 0);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) ASSERT_EQ(Element(face, {0, y, z}, 0, 2, 1), 0u);

  // Half the magnitude: half the size, twice the step.
  const glm::ivec3 full = reader.GetSize();
  // Size and step are copied before the magnitude changes, because the getters report the new grid
  // afterwards.
  const glm::vec3 step = reader.GetStep();
  reader.SetSampleMagnitude(reader.GetSampleMagnitude() * 0.5f);
  // The conversion to integers cuts off the fraction, so an odd extent such as 113 would have to
  // become 56.
  EXPECT_EQ(reader.GetSize(), glm::ivec3(glm::vec3(full) * 0.5f));
  EXPECT_NEAR(reader.GetStep().x, 2.0f * step.x, 1e-5);
}

TEST_F(CombinedVolumeReaderTest, TypesAndUnsupportedCombinations) {
  // `expected` is the type the reader reports even for a combination it refuses: the float case
  // still answers FLOAT while its channel count is 0. A row with 0 channels needs an `error`,
  // since that text is compared with the log lines; the other rows leave it null and never reach
  // that comparison.
  struct Case {
    const char* name;
    ProjectIO::DataType a, b;
    int channelsA, channelsB;
    bool stitch;
    ProjectIO::DataType expected;
    int channels;  // 0: not supported
    const char* error;
  };
  const std::vector<Case> cases = {
      {"16 + 8", ProjectIO::UINT16, ProjectIO::UINT8, 1, 1, false, ProjectIO::UINT16, 2, nullptr},
      {"32 + 16", ProjectIO::UINT32, ProjectIO::UINT16, 1, 1, false, ProjectIO::UINT32, 2, nullptr},
      {"3 + 3 channels", ProjectIO::UINT8, ProjectIO::UINT8, 3, 3, false, ProjectIO::UINT8, 0,
       "E: Combined volume: 6 channels not supported"},
      {"3 + 3 stitched", ProjectIO::UINT8, ProjectIO::UINT8, 3, 3, true, ProjectIO::UINT8, 3,
       nullptr},
      {"float", ProjectIO::FLOAT, ProjectIO::UINT8, 1, 1, false, ProjectIO::FLOAT, 0,
       "E: Combined volume: Float not supported"},
  };
  int index = 0;
  for (const Case& c : cases) {
    OvTest::BlockProjectSpec sa, sb;
    sa.type = c.a;
    sa.channels = c.channelsA;
    sb.type = c.b;
    sb.channels = c.channelsB;
    // All cases share one Home(), so the index keeps the project names apart: a0 and b0, then a1
    // and b1.
    const std::string n = std::to_string(index++);
    OvTest::PlacedProject a(Constant("a" + n, 7, sa));
    OvTest::PlacedProject b(Constant("b" + n, 200, sb));
    OvTest::SceneCore core;
    core.current = &a;
    core.attached = &b;
    // The capture starts before the reader exists, so a message logged during construction would
    // be counted as well.
    OvTest::LogCapture log;
    CombinedVolumeReader reader(&core);
    reader.SetStitchMode(c.stitch);
    EXPECT_EQ(reader.GetDataType(), c.expected) << c.name;
    EXPECT_EQ(int(reader.GetChannelsCount()), c.channels) << c.name;
    if (c.channels == 0) {
      EXPECT_EQ(reader.GetSize(), glm::ivec3(0)) << c.name;
      EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
      // Asking once more after the calls above must not log again: the count below expects one
      // report for the whole life of this reader.
      reader.GetSize();
      int reports = 0;
      for (const std::string& line : log.Lines()) reports += line == c.error;
      EXPECT_EQ(reports, 1) << c.name << "\n" << log.Text();
      continue;
    }
    // The middle voxel lies in both: an 8-bit 200 stays 200 in the wider output.
    const glm::ivec3 middle = reader.GetSize() / 2;
    // The raster is addressed relative to the start of its box, so the voxel read at `middle` is
    // found at (0, 0, 0).
    const Raster r = reader.ReadBlock(middle, glm::ivec3(1), 0);
    const int width = c.expected == ProjectIO::UINT16 ? 2 : c.expected == ProjectIO::UINT32 ? 4 : 1;
    // Unstitched, B's channels follow A's, so its first one has index channelsA, which is 1 for
    // "16 + 8". Stitched, both share channel 0, where B's 200 must win over A's 7. In the side by
    // side test A holds the larger value, so the two tests together show that the value decides
    // and not the order of the projects.
    EXPECT_EQ(Element(r, glm::ivec3(0), c.stitch ? 0 : c.channelsA, c.channels, width), 200u)
        << c.name;
  }
}

// With `attached` left unset there is nothing to combine, and the reader must answer with zero
// size, zero frames and an invalid raster. A null scene must give zero size too.
TEST_F(CombinedVolumeReaderTest, WithoutBothProjects) {
  OvTest::PlacedProject a(Constant("a", 1));
  OvTest::SceneCore core;
  core.current = &a;
  CombinedVolumeReader reader(&core);
  EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  EXPECT_EQ(reader.GetFrameCount(), 0);
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4), 0).Valid());
  CombinedVolumeReader none(nullptr);
  EXPECT_EQ(none.GetSize(), glm::ivec3(0));
}

// A shorter project shows its last frame for the later ones, whichever thread reads which
// block in which order.
TEST_F(CombinedVolumeReaderTest, ShorterProjectKeepsItsLastFrame) {
  OvTest::BlockProjectSpec ten, four;
  ten.frames = 10;
  four.frames = 4;
  OvTest::PlacedProject a(Constant("a", 1, ten));
  OvTest::PlacedProject b(Constant("b", 3, four));
  OvTest::SceneCore core;
  core.current = &a;
  core.attached = &b;
  CombinedVolumeReader reader(&core);
  // The longer project sets the frame count.
  ASSERT_EQ(reader.GetFrameCount(), 10);
  const glm::ivec3 size = reader.GetSize();
  // Blocks of 16 planes of every frame, shuffled, read by four threads.
  std::vector<std::pair<int, int>> jobs;
  for (int frame = 0; frame < 10; ++frame)
    for (int z = 0; z < size.z; z += 16) jobs.push_back({frame, z});
  // The fixed seed repeats the same shuffled order on every run with the same standard library, so
  // a failure can be reproduced.
  std::shuffle(jobs.begin(), jobs.end(), std::mt19937(4));
  // Hands out the job indices. The atomic increment gives each index to one thread, and a thread
  // stops once its index reaches jobs.size().
  std::atomic<size_t> next{0};
  // The workers count mismatches here instead of asserting; the single check follows after the
  // join.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (size_t j; (j = next++) < jobs.size();) {
        const auto [frame, z0] = jobs[j];
        // The last slab may be thinner: with a depth of 40, the job at z0 = 32 reads 8 planes.
        const glm::ivec3 box(size.x, size.y, std::min(16, size.z - z0));
        const Raster r = reader.ReadBlock(glm::ivec3(0, 0, z0), box, frame);
        // The expected sample of the four-frame project, whose last frame is 3: frame 7 must show
        // 3 + 10 * 3 = 33. The ten-frame project goes on to 1 + 10 * 7 = 71.
        const uint32_t b = 3 + 10 * std::min(frame, 3);
        for (int z = 0; z < box.z; ++z)
          for (int y = 0; y < box.y; ++y)
            for (int x = 0; x < box.x; ++x) {
              const uint32_t v = Element(r, {x, y, z}, 1, 2, 1);
              // Zero is accepted because grid points on the faces of the box take nothing from a
              // project.
              if (v != 0 && v != b) ++wrong;
              if (Element(r, {x, y, z}, 0, 2, 1) != 0 &&
                  Element(r, {x, y, z}, 0, 2, 1) != uint32_t(1 + 10 * frame))
                ++wrong;
            }
      }
    });
  // The lambdas hold references to locals, and `wrong` is final only when all four threads have
  // ended.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// Every voxel of a rotated placement equals a numpy reference that maps the grid through
// both placements in single precision, as the reader does, and truncates.
TEST_F(CombinedVolumeReaderTest, RotatedPlacementMatchesNumpy) {
  // Each axis has its own factor, so swapped or shifted axes change the value, and the modulus
  // keeps it within a byte. Voxel (1, 2, 3) gives 7 + 26 + 87 = 120 with seed 0 and 220 with seed
  // 100.
  auto pattern = [](uint32_t seed) {
    return [seed](const glm::ivec3& p, int, int) {
      return uint32_t((p.x * 7 + p.y * 13 + p.z * 29 + seed) % 251);
    };
  };
  // The script below has these dimensions written into it: 64 voxels per axis, and half extents of
  // 32, 32 and 64 because a voxel is 2 deep on z. A change here has to be repeated there.
  OvTest::BlockProjectSpec spec;
  spec.blockSize = glm::ivec3(16);
  spec.height = 2;
  spec.voxelSize = glm::vec3(1.0f, 1.0f, 2.0f);
  OvTest::MakeBlockProject(Home().string(), "a", spec, pattern(0)).Close();
  OvTest::MakeBlockProject(Home().string(), "b", spec, pattern(100)).Close();
  // glm multiplies on the right, so a point is first rotated by 0.5 radians about the project's
  // own centre and then moved.
  const glm::mat4 model = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(20, -10, 5)), 0.5f,
                                      glm::vec3(0.3f, 0.2f, 1.0f));
  OvTest::PlacedProject a((Home() / "a").string());
  OvTest::PlacedProject b((Home() / "b").string(), model);
  OvTest::SceneCore core;
  core.current = &a;
  core.attached = &b;
  CombinedVolumeReader reader(&core);
  const glm::ivec3 size = reader.GetSize();
  ASSERT_GT(size.x * size.y * size.z, 1000);
  const Raster r = reader.ReadBlock(glm::ivec3(0), size, 0);

  OvTest::TempDir dir;
  {
    // The inner scope closes both streams, so the data is on disk before Python opens the files.
    std::ofstream out(dir / "grid.f32", std::ios::binary);
    auto put = [&](const float* v, int n) { out.write(reinterpret_cast<const char*>(v), n * 4); };
    const glm::vec3 min = reader.GetWorldMin(), step = reader.GetStep();
    // The file is a plain run of 38 floats: 3 for the minimum, 3 for the step and 16 for each
    // matrix. The script slices it at exactly these offsets.
    put(&min.x, 3);
    put(&step.x, 3);
    // The order must stay a, b: the script pairs the first matrix with channel 0 and seed 0, the
    // second with channel 1 and seed 100.
    for (OvTest::PlacedProject* p : {&a, &b}) {
      const glm::mat4 m = p->Placement().GetInverseCorrectedTransform();
      // glm stores columns one after another, so row c of the reshaped numpy array is column c of
      // the matrix.
      put(&m[0][0], 16);
    }
    std::ofstream raw(dir / "out.u8", std::ios::binary);
    // Writing row by row through the scan line pointer needs no assumption about how rows follow
    // each other in memory. A row is size.x * 2 bytes: two channels of one byte.
    for (int z = 0; z < size.z; ++z)
      for (int y = 0; y < size.y; ++y)
        raw.write(reinterpret_cast<const char*>(r.GetScanLinePtr(y, z)), size.x * 2);
  }
  std::string output;
  // The script keeps to float32 and to a fixed grouping of the sums, since a differently rounded
  // position near a voxel border could truncate to the neighbour. On z, a position of 10 gives 10
  // / 2 + 32 = voxel 37.
  const std::string script = R"(
import sys, numpy as np
d = sys.argv[1]
f = np.fromfile(d + '/grid.f32', dtype='<f4')
wmin, step, mats = f[0:3], f[3:6], [f[6:22].reshape(4, 4), f[22:38].reshape(4, 4)]
nx, ny, nz = )" + std::to_string(size.x) +
                             ", " + std::to_string(size.y) + ", " + std::to_string(size.z) + R"(
out = np.fromfile(d + '/out.u8', dtype=np.uint8).reshape(nz, ny, nx, 2)
z, y, x = np.indices((nz, ny, nx))
w = [wmin[0] + x.astype(np.float32) * step[0], wmin[1] + y.astype(np.float32) * step[1],
     wmin[2] + z.astype(np.float32) * step[2]]
half = np.array([32, 32, 64], np.float32)  # the box: +-dimensions / 2
voxel = np.array([1, 1, 2], np.float32)
for channel, (m, seed) in enumerate(zip(mats, (0, 100))):
    # glm: columns m[c], p = (m0 x + m1 y) + (m2 z + m3)
    p = [(m[0][i] * w[0] + m[1][i] * w[1]) + (m[2][i] * w[2] + m[3][i]) for i in range(3)]
    inside = np.ones_like(x, dtype=bool)
    for i in range(3):
        inside &= (p[i] > -half[i]) & (p[i] < half[i])
    v = [np.trunc(p[i] / voxel[i] + np.float32(32)).astype(np.int64) for i in range(3)]
    expected = np.where(inside, (v[0] * 7 + v[1] * 13 + v[2] * 29 + seed) % 251, 0)
    bad = np.count_nonzero(expected != out[..., channel])
    print('channel', channel, 'inside', np.count_nonzero(inside), 'mismatches', bad)
    if bad or not inside.any():
        sys.exit(1)
)";
  // Exit code 0 means that both channels matched everywhere and that each project contained at
  // least one grid point; the printed counts are shown on failure.
  EXPECT_EQ(OvTest::RunPythonIn(dir.Str(), script, &output), 0) << output;
}

}  // namespace
