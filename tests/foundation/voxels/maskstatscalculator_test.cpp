// Mask statistics over real standard projects with mask octree files, against numpy and
// Python's csv module.
#include "foundation/voxels/maskstatscalculator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/roimanager/roimanager.h"
#include "support/gridproject.h"
#include "support/logcapture.h"
#include "support/maskoctreefile.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

namespace fs = std::filesystem;

uint32_t Hash(const glm::ivec3& p, int c) {
  uint32_t h = uint32_t(p.x) * 73856093u ^ uint32_t(p.y) * 19349663u ^ uint32_t(p.z) * 83492791u ^
               uint32_t(c + 1) * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h >> 15;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class MaskStatsTest : public OvTest::TempHomeTest {
 protected:
  // Measures project `name` (blocks 24 x 16 x 12, the image `image` at their origin) and
  // compares every record and the CSV with numpy over the image's voxels.
  void CheckRecordsAgainstNumpy(const std::string& name, const glm::ivec3& image);

  // Writes the mask file of project `name` from a label function over the finest level:
  // every leaf gets its own block, except the leaves in `coarse`, which take the labels of
  // the root block (the function at even positions, up-sampled by 2).
  void WriteMasks(const std::string& name, const OvTest::GridProjectSpec& spec,
                  const std::function<uint16_t(const glm::ivec3&)>& label,
                  const std::set<int>& coarse = {}) {
    OvTest::MaskOctreeFile file;
    file.blockSize = OvTest::MaskOctreeFile::MaskBlockSize(spec.blockSize);
    file.height = spec.height;
    ASSERT_EQ(spec.height, 1);
    Raster root = file.EmptyBlock();
    for (int z = 0; z < spec.blockSize.z; ++z)
      for (int y = 0; y < spec.blockSize.y; ++y)
        for (int x = 0; x < spec.blockSize.x; ++x) {
          const uint16_t v = label(glm::ivec3(x, y, z) * 2);
          std::memcpy(root.GetScanLinePtr(y, z) + 2 * x, &v, 2);
        }
    file.blocks[{0, 0}] = root;
    for (int i = 0; i < 8; ++i) {
      if (coarse.count(1 + i)) {
        file.represented.insert({0, 1 + i});
        continue;
      }
      const glm::ivec3 o = glm::ivec3(i & 1, (i >> 1) & 1, (i >> 2) & 1) * spec.blockSize;
      Raster leaf = file.EmptyBlock();
      for (int z = 0; z < spec.blockSize.z; ++z)
        for (int y = 0; y < spec.blockSize.y; ++y)
          for (int x = 0; x < spec.blockSize.x; ++x) {
            const uint16_t v = label(o + glm::ivec3(x, y, z));
            std::memcpy(leaf.GetScanLinePtr(y, z) + 2 * x, &v, 2);
          }
      file.blocks[{0, 1 + i}] = leaf;
    }
    ASSERT_TRUE(file.Write((Home() / name / (name + ".ovk")).string()));
  }
};

// Three labels (one read through the coarser root block), two 8-bit channels, voxel size
// (0.5, 1, 2): every record equals numpy's figures over the image; the CSV reads back with
// latin-1. The image fills its 24 x 16 x 12 blocks, or is 21 x 13 x 11 padded to them: the
// padding is no part of the image and counts for no label.
TEST_F(MaskStatsTest, RecordsEqualNumpy) {
  for (const glm::ivec3& image : {glm::ivec3(24, 16, 12), glm::ivec3(21, 13, 11)}) {
    SCOPED_TRACE(testing::Message() << "image " << image.x << "x" << image.y << "x" << image.z);
    const std::string name = "st" + std::to_string(image.x);
    CheckRecordsAgainstNumpy(name, image);
  }
}

void MaskStatsTest::CheckRecordsAgainstNumpy(const std::string& name, const glm::ivec3& image) {
  const fs::path dir = Home() / (name + "_ref");
  fs::create_directories(dir);
  OvTest::GridProjectSpec spec;
  spec.unpadded = image;
  spec.channels = ProjectIO::TwoChannels;
  spec.blockSize = glm::ivec3(12, 8, 6);
  spec.voxelSize = glm::vec3(0.5f, 1.0f, 2.0f);
  spec.unit = "\xCE\xBCm";
  spec.value = [](const glm::ivec3& p, int c) { return Hash(p, c) & 255; };
  ProjectIO::Project project = OvTest::WriteGridProject(Home(), name, spec);
  auto label = [](const glm::ivec3& p) -> uint16_t {
    if (p.x < 6 && p.z >= 6) return 7;  // partly in the coarse leaf 5 (x low, z high)
    if ((p.x + p.y) % 5 == 0) return 3;
    return p.y > 12 ? 12 : 0;
  };
  // Leaf 5 (x low, y low, z high) takes the root's labels: the label function at even
  // positions, up-sampled.
  auto effective = [&](const glm::ivec3& p) -> uint16_t {
    const bool inCoarse = p.x < 12 && p.y < 8 && p.z >= 6;
    return inCoarse ? label(p / 2 * 2) : label(p);
  };
  WriteMasks(name, spec, label, {5});

  MaskStatsCalculator calc(project);
  ASSERT_TRUE(calc.Calculate("", true));
  EXPECT_EQ(calc.GetMaskStatisticsStatus(), 2);
  const uint64_t voxels = uint64_t(image.x) * uint64_t(image.y) * uint64_t(image.z);
  EXPECT_EQ(calc.GetTotalVoxelCount(), voxels);
  EXPECT_EQ(calc.GetNumVoxelsProcessed(), voxels);
  EXPECT_FALSE(calc.Calculate("", true)) << "a calculator measures once";
  ASSERT_TRUE(calc.ExportResultsToCSV((dir / "stats.csv").string()));

  // The records themselves at full precision, and the reference arrays, for numpy.
  {
    std::ofstream r(dir / "records.txt");
    r.precision(17);
    for (const MaskStat& m : calc.GetStats())
      r << m.maskId << " " << m.voxelCount << " " << m.voxelVolumes << " " << m.centroidX << " "
        << m.centroidY << " " << m.centroidZ << " " << m.minR << " " << m.maxR << " " << m.sumR
        << " " << m.meanR << " " << std::sqrt(m.varianceR) << " " << m.minG << " " << m.maxG << " "
        << m.sumG << " " << m.meanG << " " << std::sqrt(m.varianceG) << "\n";
  }
  {
    std::ofstream v(dir / "voxels.raw", std::ios::binary), m(dir / "labels.raw", std::ios::binary),
        s(dir / "size.txt");
    s << image.x << " " << image.y << " " << image.z;
    for (int z = 0; z < image.z; ++z)
      for (int y = 0; y < image.y; ++y)
        for (int x = 0; x < image.x; ++x) {
          const glm::ivec3 p(x, y, z);
          for (int c = 0; c < 2; ++c) v.put(char(spec.value(p, c)));
          const uint16_t l = effective(p);
          m.write(reinterpret_cast<const char*>(&l), 2);
        }
  }
  std::string out;
  ASSERT_EQ(OvTest::RunPythonIn(dir.string(), R"PY(
import csv, sys, numpy as np
d = sys.argv[1]
X, Y, Z = map(int, open(d + '/size.txt').read().split())
v = np.fromfile(d + '/voxels.raw', np.uint8).reshape(Z, Y, X, 2).astype(np.float64)
m = np.fromfile(d + '/labels.raw', np.uint16).reshape(Z, Y, X)
raw = open(d + '/stats.csv', 'rb').read()
head = raw.split(b'\n')[0]
assert head.startswith(b'Mask,Volume (\xb5m\xb3),Centroid X (\xb5m),Centroid Y (\xb5m),Centroid Z (\xb5m),Min Ch. 1 Intensity'), head
assert head.endswith(b',Standard Deviation Ch. 2 Intensity'), head
assert not raw.endswith(b'\n')
rows = list(csv.reader(open(d + '/stats.csv', encoding='latin-1')))[1:]
ids = sorted(np.unique(m))
assert [int(r[0]) for r in rows] == ids, rows
vs = np.array([0.5, 1.0, 2.0])
half = (np.array([X, Y, Z]) - 1) * 0.5
zz, yy, xx = np.indices(m.shape)
def expected(label):
    k = m == label; n = k.sum()
    c = np.array([xx[k].mean(), yy[k].mean(), zz[k].mean()]) - half
    out = [n, n * 1.0, c[0], c[1], c[2]]
    for ch in range(2):
        x = v[..., ch][k]
        out += [x.min(), x.max(), x.sum(), x.mean(), x.std(ddof=1) if n > 1 else 0.0]
    return out
def close(a, b, rel):
    assert abs(a - b) <= rel * abs(b) + (1e-12 if b == 0 else 0), (a, b, rel)
records = [list(map(float, l.split())) for l in open(d + '/records.txt')]
assert [int(r[0]) for r in records] == ids, records
for r in records:
    want = expected(int(r[0]))
    for got, w in zip(r[1:], want): close(got, w, 1e-9)
# The CSV: six significant digits, physical units.
for r in rows:
    want = expected(int(r[0]))
    close(float(r[1]), want[1], 5e-6)
    for a in range(3): close(float(r[2 + a]), want[2 + a] * vs[a], 5e-6)
    for i in range(10): close(float(r[5 + i]), want[5 + i], 5e-6)
print('ok', len(rows))
)PY",
                                &out),
            0)
      << out;
  // The CSV prints six significant digits; the records themselves hold the exact figures.
  for (const MaskStat& s : calc.GetStats()) EXPECT_EQ(s.numChannels, 2);
}

// The records' own doubles against numpy to 1e-9, on a one-channel 10^3 box with a label of
// one voxel at the origin; the header variants; the empty table; a stop.
TEST_F(MaskStatsTest, SmallBoxesHeadersAndStops) {
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(5);
  spec.voxelSize = glm::vec3(2.0f, 3.0f, 4.0f);
  spec.unit = "\xC2\xB5m";
  spec.value = [](const glm::ivec3& p, int) { return uint32_t(p.x * 7 + p.y * 3 + p.z) & 255; };
  ProjectIO::Project project = OvTest::WriteGridProject(Home(), "ten", spec);
  WriteMasks("ten", spec, [](const glm::ivec3& p) -> uint16_t {
    return p == glm::ivec3(0) ? 9 : (p.z > 6 ? 2 : 0);
  });
  MaskStatsCalculator calc(project);
  ASSERT_TRUE(calc.Calculate("", true));
  EXPECT_EQ(calc.GetTotalVoxelCount(), 1000u);
  MaskStat one;
  double sum2 = 0, sumsq2 = 0;
  int n2 = 0;
  for (int z = 7; z < 10; ++z)
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const double v = spec.value({x, y, z}, 0);
        sum2 += v;
        sumsq2 += v * v;
        ++n2;
      }
  for (const MaskStat& s : calc.GetStats()) {
    EXPECT_EQ(s.numChannels, 1);
    if (s.maskId == 9) one = s;
    if (s.maskId == 2) {
      EXPECT_EQ(s.voxelCount, uint64_t(n2));
      EXPECT_NEAR(s.sumR, sum2, 1e-9 * sum2);
      const double variance = (sumsq2 - sum2 * sum2 / n2) / (n2 - 1);
      EXPECT_NEAR(s.varianceR, variance, 1e-9 * variance);
      EXPECT_DOUBLE_EQ(s.voxelVolumes, n2 * 24.0);
    }
  }
  EXPECT_EQ(one.voxelCount, 1u);
  EXPECT_EQ(one.centroidX, -4.5);
  EXPECT_EQ(one.centroidY, -4.5);
  EXPECT_EQ(one.centroidZ, -4.5);
  EXPECT_EQ(one.varianceR, 0.0);

  const fs::path csvPath = Home() / "ten.csv";
  ASSERT_TRUE(calc.ExportResultsToCSV(csvPath.string()));
  const std::string text = ReadFile(csvPath);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "Mask,Volume (\xC2\xB5m\xB3),Centroid X (\xC2\xB5m),Centroid Y (\xC2\xB5m),Centroid Z "
            "(\xC2\xB5m),Min Intensity,Max Intensity,Sum Intensity,Mean Intensity,Standard "
            "Deviation Intensity");
  EXPECT_EQ(text.substr(text.find("\n9,")), "\n9,24,-9,-13.5,-18,0,0,0,0,0");
  EXPECT_FALSE(fs::exists(Home() / "ten.csv.tmp"));

  // A folder that does not exist: false, nothing written.
  EXPECT_FALSE(calc.ExportResultsToCSV((Home() / "none" / "x.csv").string()));
  // No records at all: an empty file and true.
  MaskStatsCalculator fresh(project);
  ASSERT_TRUE(fresh.ExportResultsToCSV((Home() / "empty.csv").string()));
  EXPECT_EQ(ReadFile(Home() / "empty.csv"), "");
}

TEST_F(MaskStatsTest, UnitsWithoutMicro) {
  for (const auto& [unit, shown] : std::vector<std::pair<std::string, std::string>>{
           {"", "voxels"}, {"??", "voxels"}, {"nm", "nm"}}) {
    OvTest::GridProjectSpec spec;
    spec.blockSize = glm::ivec3(4);
    spec.unit = unit;
    const std::string name = "u" + std::to_string(shown.size()) + unit.substr(0, 1);
    ProjectIO::Project project = OvTest::WriteGridProject(Home(), name, spec);
    MaskStatsCalculator calc(project);
    ASSERT_TRUE(calc.Calculate("", true)) << unit;  // no mask file: everything is label 0
    ASSERT_EQ(calc.GetStats().size(), 1u);
    EXPECT_EQ(calc.GetStats()[0].maskId, 0);
    const fs::path path = Home() / (name + ".csv");
    ASSERT_TRUE(calc.ExportResultsToCSV(path.string()));
    const std::string header = "Mask,Volume (" + shown + "\xB3),Centroid X (" + shown + ")";
    EXPECT_EQ(ReadFile(path).substr(0, header.size()), header) << unit;
  }
}

TEST_F(MaskStatsTest, StopFromAnotherThread) {
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(64);
  spec.height = 1;
  spec.value = [](const glm::ivec3& p, int) { return uint32_t(p.x + p.y) & 255; };
  ProjectIO::Project project = OvTest::WriteGridProject(Home(), "big", spec);
  MaskStatsCalculator calc(project);
  std::thread stopper([&] {
    for (int i = 0; i < 100000 && calc.GetNumVoxelsProcessed() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    calc.Stop();
  });
  EXPECT_FALSE(calc.Calculate("", true));
  stopper.join();
  EXPECT_EQ(calc.GetMaskStatisticsStatus(), 3);
  EXPECT_LT(calc.GetNumVoxelsProcessed(), calc.GetTotalVoxelCount());
}

// A region saved as the ROI tool saves it is stored under the first id, 1, and measured;
// a region the experiment does not store (0 never is) is refused, not measured as an empty
// box.
TEST_F(MaskStatsTest, OnlyStoredRegionsAreMeasured) {
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(8);
  ProjectIO::Project project = OvTest::WriteGridProject(Home(), "roi", spec);
  const std::string experiment = project.GetCurrentExperiment();
  {
    ROIManager roi;
    roi.InjectDB(project.GetDBAccessor());
    roi.SetRoiBB(glm::vec3(-2.0f), glm::vec3(2.0f, 3.0f, 1.0f));
    roi.SaveRoiMeta();
  }
  ASSERT_EQ(project.GetRoiIDList(), std::vector<int>{1});
  struct Case {
    int region;
    bool measured;
  } cases[] = {{1, true}, {0, false}, {-1, false}, {7, false}};
  for (const Case& c : cases) {
    OvTest::LogCapture log;
    MaskStatsCalculator calc(project);
    EXPECT_EQ(calc.Calculate(experiment, false, c.region), c.measured) << c.region;
    if (c.measured) {
      EXPECT_EQ(calc.GetTotalVoxelCount(), 4u * 5u * 3u) << c.region;
      EXPECT_EQ(calc.GetNumVoxelsProcessed(), calc.GetTotalVoxelCount());
    } else {
      EXPECT_TRUE(log.Contains("holds no region " + std::to_string(c.region))) << c.region;
      EXPECT_TRUE(calc.GetStats().empty() || calc.GetNumVoxelsProcessed() == 0);
    }
  }
}

// A stored region's statistics on every voxel size: the ROI tool's box of 5 x 4 x 3 voxels
// from voxel (3, 2, 9), stored and measured, gives numpy's count, physical volume and
// intensities over the same voxels.
TEST_F(MaskStatsTest, AStoredRegionIsMeasuredOverItsVoxelsOnEveryVoxelSize) {
  for (const glm::vec3& voxel :
       {glm::vec3(1.0f), glm::vec3(0.5f, 0.5f, 2.0f), glm::vec3(0.3f, 0.7f, 1.9f)}) {
    SCOPED_TRACE(voxel.z);
    const std::string name = "v" + std::to_string(int(voxel.z * 10.0f));
    OvTest::GridProjectSpec spec;
    spec.blockSize = glm::ivec3(8);
    spec.voxelSize = voxel;
    spec.value = [](const glm::ivec3& p, int c) { return Hash(p, c) & 255; };
    ProjectIO::Project project = OvTest::WriteGridProject(Home(), name, spec);
    const std::string experiment = project.GetCurrentExperiment();
    const glm::vec3 dims(project.GetProjectDimensionsInUnitVoxels());
    {
      ROIManager roi;
      roi.InjectDB(project.GetDBAccessor());
      const glm::vec3 lo = glm::vec3(3, 2, 9) - dims * 0.5f;
      roi.SetRoiBB(lo, lo + glm::vec3(5, 4, 3));
      roi.SaveRoiMeta();
    }
    MaskStatsCalculator calc(project);
    ASSERT_TRUE(calc.Calculate(experiment, false, 1));
    ASSERT_EQ(calc.GetStats().size(), 1u);  // no mask file: every voxel is label 0
    const MaskStat& stat = calc.GetStats()[0];
    char script[1024];
    std::snprintf(script, sizeof script, R"(
import numpy as np
def h(x, y, z, c):
    m = 0xFFFFFFFF
    v = ((x * 73856093) & m) ^ ((y * 19349663) & m) ^ ((z * 83492791) & m) ^ (((c + 1) * 2654435761) & m)
    v ^= v >> 13
    v = (v * 0x5bd1e995) & m
    return (v >> 15) & 255
box = np.array([[[h(x, y, z, 0) for x in range(3, 8)] for y in range(2, 6)] for z in range(9, 12)], float)
print(box.size, repr(box.size * np.float32(%.9g) * np.float32(%.9g) * np.float32(%.9g)), box.min(), box.max(), repr(box.mean()))
)",
                  voxel.x, voxel.y, voxel.z);
    std::string output;
    ASSERT_EQ(OvTest::RunPython(script, &output), 0) << output;
    std::istringstream numpy(output);
    uint64_t count = 0;
    double volume = 0, low = 0, high = 0, mean = 0;
    numpy >> count >> volume >> low >> high >> mean;
    ASSERT_TRUE(numpy) << output;
    EXPECT_EQ(calc.GetTotalVoxelCount(), count);
    EXPECT_EQ(stat.voxelCount, count);
    EXPECT_NEAR(stat.voxelVolumes, volume, 1e-4 * volume);
    EXPECT_EQ(stat.minR, low);
    EXPECT_EQ(stat.maxR, high);
    EXPECT_NEAR(stat.meanR, mean, 1e-9 * mean);
  }
}

}  // namespace
