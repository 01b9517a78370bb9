#include "foundation/countingpointmanager/countproofreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "configsettings/configmanager.h"
#include "foundation/qfserialisationtypes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "qfframework/qffilesystem/qfmemoryfile.h"
#include "roommanager/roommanager.h"
#include "support/defaultsettings.h"
#include "support/logcapture.h"

namespace {

// n points spread over the box (0,0,0)-(size) on a jittered lattice, none on a boundary.
std::vector<glm::vec3> Spread(int n, glm::vec3 size) {
  std::vector<glm::vec3> points;
  for (int i = 0; i < n; ++i) {
    const float a = float((i * 7919) % 1000 + 0.5f) / 1000.0f;
    const float b = float((i * 104729) % 997 + 0.5f) / 997.0f;
    const float c = float((i * 1299709) % 991 + 0.5f) / 991.0f;
    points.emplace_back(a * size.x, b * size.y, c * size.z);
  }
  return points;
}

CountProofreader::RegionStatistics MakeRegions(CountProofreader& p, glm::vec3 size,
                                               const std::vector<glm::vec3>& points) {
  p.Reset();
  p.SetLowerCorner(glm::vec3(0.0f));
  p.SetUpperCorner(size);
  p.SetupRegions(points);
  return p.ComputeStatistics();
}

// The points in the closed box [lo, hi].
int CountIn(const std::vector<glm::vec3>& points, glm::vec3 lo, glm::vec3 hi) {
  int c = 0;
  for (const glm::vec3& q : points)
    c += q.x >= lo.x && q.y >= lo.y && q.z >= lo.z && q.x <= hi.x && q.y <= hi.y && q.z <= hi.z;
  return c;
}

// How many of every `stride`-th region hold another count than a count region by region.
int MiscountedRegions(const CountProofreader& p, const std::vector<glm::vec3>& points, int stride) {
  int miscounted = 0;
  for (int i = 0; i < p.GetRegionCount(); i += stride) {
    const glm::vec3 lo = p.GetRegionOrigins()[size_t(i)];
    miscounted += p.GetCountPerRegion().at(i) != CountIn(points, lo, lo + p.GetRegionSize());
  }
  return miscounted;
}

TEST(CountProofreader, RegionsHoldAtMostAHundredPoints) {
  OvTest::DefaultSettings settings;
  struct Case {
    int points;
    glm::vec3 size;
    int regions;
  };
  // 100 points: one region; 150: k = 2, eight regions, or four with a thin axis (x, then y,
  // then z are tested in that order).
  for (const Case& c :
       {Case{100, {10, 10, 10}, 1}, Case{150, {10, 10, 10}, 8}, Case{150, {3, 10, 10}, 4},
        Case{150, {10, 3, 10}, 4}, Case{150, {10, 10, 3}, 4}, Case{150, {3, 3, 10}, 8}}) {
    CountProofreader p;
    MakeRegions(p, c.size, Spread(c.points, c.size));
    EXPECT_EQ(p.GetRegionCount(), c.regions) << c.points;
    ASSERT_EQ(int(p.GetRegionOrigins().size()), c.regions);
    int total = 0;
    for (const auto& [region, count] : p.GetCountPerRegion()) {
      EXPECT_LE(count, 100);
      total += count;
    }
    EXPECT_EQ(total, c.points);  // no point lies on a boundary
    EXPECT_EQ(int(p.GetTimePerRegion().size()), c.regions);
  }
  // Regions are numbered x fastest, then y, then z.
  CountProofreader p;
  MakeRegions(p, {10, 10, 10}, Spread(150, {10, 10, 10}));
  EXPECT_EQ(p.GetRegionOrigins()[1], glm::vec3(5, 0, 0));
  EXPECT_EQ(p.GetRegionOrigins()[2], glm::vec3(0, 5, 0));
  EXPECT_EQ(p.GetRegionOrigins()[4], glm::vec3(0, 0, 5));
}

TEST(CountProofreader, BoundaryPointsCountInBothRegions) {
  OvTest::DefaultSettings settings;
  std::vector<glm::vec3> points = Spread(150, {10, 10, 10});
  points.push_back({5, 1, 1});  // on the face between regions 0 and 1
  CountProofreader p;
  MakeRegions(p, {10, 10, 10}, points);
  int total = 0;
  for (const auto& entry : p.GetCountPerRegion()) total += entry.second;
  EXPECT_EQ(total, 152);
}

TEST(CountProofreader, RegionCountsEqualACountRegionByRegion) {
  OvTest::DefaultSettings settings;
  // An uneven box (its origins carry rounding), at the origin and far from it where a float's
  // steps are coarse; points spread inside, points exactly on and one step either side of
  // every region bound, points outside and points that are no numbers.
  const glm::vec3 size(10.3f, 7.7f, 9.1f);
  for (const glm::vec3& lower : {glm::vec3(0.0f), glm::vec3(12345.6f, -9876.5f, 100000.0f)}) {
    std::vector<glm::vec3> points = Spread(2500, size);
    for (glm::vec3& q : points) q += lower;
    CountProofreader first;
    first.SetLowerCorner(lower);
    first.SetUpperCorner(lower + size);
    first.SetupRegions(points);
    const glm::vec3 step = first.GetRegionSize();
    const glm::vec3 at = lower + 0.5f * size;
    for (const glm::vec3& o : first.GetRegionOrigins())
      for (const glm::vec3& bound : {o, o + step})
        for (float toward : {-1.0f, 0.0f, 1.0f}) {
          auto near = [&](float v) { return toward == 0 ? v : std::nextafter(v, v + toward); };
          points.emplace_back(near(bound.x), at.y, at.z);
          points.emplace_back(at.x, near(bound.y), at.z);
          points.emplace_back(at.x, at.y, near(bound.z));
        }
    points.emplace_back(lower - glm::vec3(1.0f));
    points.emplace_back(lower + glm::vec3(1.0f, 1.0f, 100.0f));
    points.emplace_back(NAN, at.y, at.z);
    points.emplace_back(at.x, INFINITY, at.z);
    points.emplace_back(at.x, at.y, -INFINITY);
    CountProofreader p;
    p.SetLowerCorner(lower);
    p.SetUpperCorner(lower + size);
    p.SetupRegions(points);
    ASSERT_GT(p.GetRegionCount(), 8);
    EXPECT_EQ(MiscountedRegions(p, points, 1), 0) << lower.x;
  }
}

TEST(CountProofreader, ARowThatRoundingLengthensLeavesTheFarSideUncounted) {
  OvTest::DefaultSettings settings;
  // 7.7 / 12 steps 13 origins into a row before reaching 7.7, so 12^3 regions fill only the
  // lower layers: points above them lie in no region, and the rest count as region by
  // region.
  const glm::vec3 size(7.7f);
  const std::vector<glm::vec3> points = Spread(140000, size);
  CountProofreader p;
  MakeRegions(p, size, points);
  ASSERT_EQ(p.GetRegionCount(), 12 * 12 * 12);
  const glm::vec3 s = p.GetRegionSize();
  float top = 0.0f;
  for (const glm::vec3& o : p.GetRegionOrigins()) top = std::max(top, o.z + s.z);
  ASSERT_LT(top, 0.95f * size.z);
  int above = 0;
  for (const glm::vec3& q : points) above += q.z > top;
  EXPECT_GT(above, 1000);
  EXPECT_EQ(MiscountedRegions(p, points, 3), 0);
}

TEST(CountProofreader, ALargeSetTriesDivisionsAtOnceAndKeepsTheFirstThatFits) {
  OvTest::DefaultSettings settings;
  // 120,000 points: 11 divisions per axis average 90 points a region and overfill some, so a
  // later division, tried on another thread, is the one kept.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> d(0.0f, 100.0f);
  std::vector<glm::vec3> points(CountProofreader::kConcurrentSetupPoints + 20000);
  for (glm::vec3& q : points) q = {d(random), d(random), d(random)};
  CountProofreader p;
  MakeRegions(p, {100, 100, 100}, points);
  const int k = int(std::lround(std::cbrt(double(p.GetRegionCount()))));
  ASSERT_GT(k, 11);
  ASSERT_EQ(k * k * k, p.GetRegionCount());
  // The kept division's counts are exact, and the division before it overfills a region.
  EXPECT_EQ(MiscountedRegions(p, points, 7), 0);
  auto overfills = [&](int divisions) {
    const float step = 100.0f / float(divisions);
    for (int z = 0; z < divisions; ++z)
      for (int y = 0; y < divisions; ++y)
        for (int x = 0; x < divisions; ++x) {
          const glm::vec3 lo = glm::vec3(float(x), float(y), float(z)) * step;
          if (CountIn(points, lo, lo + glm::vec3(step)) > CountProofreader::kMaxRegionPoints)
            return true;
        }
    return false;
  };
  EXPECT_TRUE(overfills(k - 1));
}

TEST(CountProofreader, CoincidentPointsStopRefiningWithAWarning) {
  OvTest::DefaultSettings settings;
  OvTest::LogCapture log;
  CountProofreader p;
  MakeRegions(p, {10, 10, 10}, std::vector<glm::vec3>(101, glm::vec3(2, 3, 4)));
  EXPECT_EQ(p.GetRegionCount(), 64 * 64 * 64);
  EXPECT_TRUE(log.Contains("W: Proofreading regions: 101 points"));
}

TEST(CountProofreader, CoverageAndSteps) {
  OvTest::DefaultSettings settings;
  CountProofreader p;
  MakeRegions(p, {10, 10, 10}, Spread(20, {10, 10, 10}));
  EXPECT_EQ(p.GetMaxSamplingStep(), 1);
  EXPECT_EQ(p.GetCoverageForStep(7), 100.0f);

  MakeRegions(p, {10, 10, 10}, Spread(150, {10, 10, 10}));  // 8 regions
  EXPECT_EQ(p.GetMaxSamplingStep(), 6);
  EXPECT_FLOAT_EQ(p.GetCoverageForStep(1), 100.0f);
  EXPECT_FLOAT_EQ(p.GetCoverageForStep(3), 3 * 12.5f);  // ceil(8 / 3) regions
  // Unknown steps never throw: the nearest lower step answers, else 100.
  EXPECT_FLOAT_EQ(p.GetCoverageForStep(50), p.GetCoverageForStep(6));
  EXPECT_EQ(p.GetCoverageForStep(0), 100.0f);

  // A box without volume proofs nothing, and says so with a finite number.
  CountProofreader flat;
  MakeRegions(flat, {10, 10, 0}, Spread(150, {10, 10, 0}));
  flat.Start();
  EXPECT_EQ(flat.GetPercentProofed(), 0.0f);
}

TEST(CountProofreader, StepsVisitsAndCorrections) {
  OvTest::DefaultSettings settings;
  CountProofreader p;
  MakeRegions(p, {10, 10, 10}, Spread(150, {10, 10, 10}));
  for (int step : {1, 2}) {
    p.SetSamplingStep(step);
    p.Start();
    EXPECT_EQ(p.GetCurrentRegion(), 0);  // step 2 draws rand() % 1
  }
  p.SetSamplingStep(5);
  for (int i = 0; i < 20; ++i) {
    p.Start();
    EXPECT_GE(p.GetCurrentRegion(), 0);
    EXPECT_LE(p.GetCurrentRegion(), 3);
  }
  p.Reset();
  MakeRegions(p, {10, 10, 10}, Spread(150, {10, 10, 10}));
  p.SetSamplingStep(3);
  p.Start();
  const int first = p.GetCurrentRegion();
  const int visitsBefore = p.GetVisitedCount();
  while (p.NextRegion()) {
  }
  EXPECT_GT(p.GetVisitedCount(), visitsBefore);
  const int last = p.GetCurrentRegion();
  EXPECT_FALSE(p.NextRegion());
  EXPECT_EQ(p.GetCurrentRegion(), last);
  // Back onto a visited region and forward again: the visit count stays.
  const int visits = p.GetVisitedCount();
  p.PreviousRegion();
  EXPECT_TRUE(p.NextRegion());
  EXPECT_EQ(p.GetVisitedCount(), visits);
  p.SetSamplingStep(100);
  p.PreviousRegion();
  EXPECT_EQ(p.GetCurrentRegion(), last);
  EXPECT_LE(first, last);

  const int before = p.GetCountPerRegion().at(last);
  p.RecordAddition(true);
  p.RecordAddition(true);
  p.RecordAddition(false);
  p.RecordDeletion(true);
  EXPECT_EQ(p.GetAdditions(), 1);
  EXPECT_EQ(p.GetDeletions(), 1);
  EXPECT_EQ(p.GetCountPerRegion().at(last), before);
}

TEST(CountProofreader, Statistics) {
  OvTest::DefaultSettings settings;
  CountProofreader p;
  // Nothing sampled: zeros, not NaN.
  CountProofreader::RegionStatistics none = p.ComputeStatistics();
  EXPECT_EQ(none.mean, 0.0f);
  EXPECT_EQ(none.margin, 0.0f);

  // Two sampled regions with corrected counts 4 and 6: mean 5, SD 1 (population form).
  MakeRegions(p, {10, 10, 10}, Spread(150, {10, 10, 10}));
  p.SetSamplingStep(1);
  p.Start();
  while (p.GetCountPerRegion().at(0) != 4) p.RecordAddition(p.GetCountPerRegion().at(0) < 4);
  p.Update(1.0f, nullptr, nullptr, nullptr);
  ASSERT_TRUE(p.NextRegion());
  while (p.GetCountPerRegion().at(1) != 6) p.RecordDeletion(p.GetCountPerRegion().at(1) > 6);
  CountProofreader::RegionStatistics s = p.ComputeStatistics();
  EXPECT_FLOAT_EQ(s.mean, 5.0f);
  EXPECT_FLOAT_EQ(s.standardDeviation, 1.0f);
  // N = 8, n = 2: sqrt(6 / 7) * 1 / sqrt(2) * 4.3 (few samples take the wider factor).
  EXPECT_NEAR(s.margin, std::sqrt(6.0 / 7.0) / std::sqrt(2.0) * 4.3, 1e-5);

  // A single region has no margin.
  CountProofreader one;
  EXPECT_EQ(MakeRegions(one, {10, 10, 10}, Spread(50, {10, 10, 10})).margin, 0.0f);
}

// Below 30 visited regions the mean is known less well: the margin's factor is the wider
// 4.3, from 30 on the normal 1.96.
TEST(CountProofreader, MarginFactorNarrowsAtThirtyVisits) {
  OvTest::DefaultSettings settings;
  for (int visits : {29, 30}) {
    CountProofreader p;
    MakeRegions(p, {10, 10, 10}, Spread(4000, {10, 10, 10}));  // k = 4 at least: 64 regions
    ASSERT_GT(p.GetRegionCount(), 30);
    p.SetSamplingStep(1);
    p.Start();
    p.RecordAddition(true);  // region 0 differs from the others
    for (int i = 1; i < visits; ++i) {
      p.Update(1.0f, nullptr, nullptr, nullptr);
      ASSERT_TRUE(p.NextRegion());
    }
    const CountProofreader::RegionStatistics s = p.ComputeStatistics();
    const int n = p.GetRegionCount();
    const double z = visits < 30 ? 4.3 : 1.96;
    const double expected = std::sqrt(float(n - visits) / float(n - 1)) *
                            (double(s.standardDeviation) / std::sqrt(double(visits))) * z;
    EXPECT_NEAR(s.margin, expected, 1e-5) << visits;
    EXPECT_GT(s.margin, 0.0f);
  }
}

TEST(CountProofreader, SessionRecordRoundTrips) {
  OvTest::DefaultSettings settings;
  CountProofreader p;
  MakeRegions(p, {10, 10, 10}, Spread(150, {10, 10, 10}));
  p.SetSamplingStep(2);
  p.Start();
  p.RecordAddition(true);
  p.Update(0.5f, nullptr, nullptr, nullptr);
  p.SaveSession();
  const ProofSession s = p.GetSession();
  EXPECT_EQ(s.regionCount, 8);
  EXPECT_EQ(s.finalCount, 151);
  EXPECT_FLOAT_EQ(s.totalTimeToProof, 0.5f);
  EXPECT_FALSE(p.HasRegions());

  auto* memory = new QF::MemoryFileAppenable();
  const QF::FileHandle handle(memory, {});  // owns the memory file
  QFSerialisation::Write(handle, s);
  // 92 fixed bytes, then the visited list, 8 origins and two maps of 8 entries.
  EXPECT_EQ(memory->GetSize(), 92u + (4 + 4 * 1) + (4 + 12 * 8) + (4 + 8 * 8) + (4 + 8 * 8));
  ProofSession back;
  QFSerialisation::Read(
      QF::FileHandle(new QF::MemoryFileNoCopy(memory->GetPointerConst(), memory->GetSize()), {}),
      back);
  EXPECT_EQ(back, s);

  // Resuming takes the working state back; coverage stays empty, so any step reads 100.
  p.RestoreSession();
  EXPECT_TRUE(p.HasRegions());
  EXPECT_EQ(p.GetAdditions(), 1);
  EXPECT_EQ(p.GetCoverageForStep(3), 100.0f);
}

TEST(CountProofreader, UpdateShowsStatisticsAndDrawsTheRegion) {
  OvTest::DefaultSettings settings;
  CountProofreader p;
  MakeRegions(p, {10, 10, 10}, Spread(150, {10, 10, 10}));
  p.Start();
  RoomManager room;
  GeometryRenderer renderer;
  p.Update(0.25f, &renderer, &room, nullptr);
  room.Update(0.0f);
  EXPECT_NE(room.GetShownText().find("Original Count: 150"), std::string::npos);
  EXPECT_NE(room.GetShownText().find("Current Subregion Time: 0.250000 seconds"),
            std::string::npos);
  EXPECT_EQ(renderer.GetLineIndices().size(), 24u);  // twelve edges of two vertices
  EXPECT_EQ(glm::ivec4(renderer.GetVertices().front().colour), glm::ivec4(0, 255, 0, 255));
  EXPECT_EQ(glm::ivec4(renderer.GetVertices().back().colour), glm::ivec4(255, 0, 0, 255));

  ConfigManager::SetBoolVariable("showProofRegionOvelap", true);
  const auto [lower, upper] = p.GetCurrentRegionBounds();
  EXPECT_EQ(lower, glm::vec3(-0.5f));
  EXPECT_EQ(upper, glm::vec3(5.5f));
}

}  // namespace
