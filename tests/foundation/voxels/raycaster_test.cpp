#include "foundation/voxels/raycaster/raycaster.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "configsettings/configmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "support/defaultsettings.h"
#include "support/gridproject.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using Profiles = std::vector<std::vector<float>>;

// g x g rays of n samples: 100 on samples [first, last], 0 elsewhere; weight 1 everywhere.
void SlabProfiles(int g, int n, int first, int last, Profiles& a, Profiles& c) {
  a.assign(size_t(g * g), std::vector<float>(size_t(n), 0.0f));
  c.assign(size_t(g * g), std::vector<float>(size_t(n), 1.0f));
  for (auto& ray : a)
    for (int k = first; k <= last; ++k) ray[size_t(k)] = 100.0f;
}

// A closed box mesh from lo to hi.
void BoxMesh(QF::CollisionMesh& mesh, glm::vec3 lo, glm::vec3 hi) {
  std::vector<float> v;
  for (int k = 0; k < 8; ++k) {
    const glm::vec3 p(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
    v.insert(v.end(), {p.x, p.y, p.z});
  }
  std::vector<int32_t> i = {0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5, 0, 1, 4, 5, 4, 1,
                            2, 3, 6, 7, 6, 3, 0, 2, 4, 6, 4, 2, 1, 3, 5, 7, 5, 3};
  mesh.Build(v, i);
}

TEST(RayCaster, FreshStateAndBoxDimensions) {
  OvTest::DefaultSettings settings;
  RayCaster caster;
  EXPECT_EQ(caster.GetGridSize(), glm::vec2(3, 3));
  EXPECT_EQ(caster.GetSamplesPerRay(), 256);
  EXPECT_EQ(caster.GetDistanceThresholds(), glm::vec2(0, 1));
  EXPECT_TRUE(caster.GetShowRays());
  EXPECT_TRUE(caster.GetSkipPreview());
  EXPECT_TRUE(caster.GetSites().empty());
  EXPECT_EQ(caster.GetBoxTransform(), glm::mat4(0.0f));
  caster.SetBoxTransform(glm::scale(glm::mat4(1.0f), glm::vec3(2, 3, 4)));
  EXPECT_EQ(caster.GetBoxDimensions(), glm::vec3(4, 6, 8));
  EXPECT_EQ(caster.GetMaxGridSize(), 256.0f);
}

TEST(RayCaster, GridSizeFollowsTheVoxelStep) {
  OvTest::DefaultSettings settings;
  RayCaster caster;
  struct Case {
    glm::vec3 column;
    glm::vec3 step;
    float n;
  };
  for (const Case& c : {Case{{10, 0, 0}, {1, 1, 1}, 16}, Case{{1000, 0, 0}, {1, 1, 1}, 256},
                        Case{{0.01f, 0, 0}, {1, 1, 1}, 1}, Case{{10, 0, 0}, {2, 1, 1}, 8}}) {
    glm::mat4 t(1.0f);
    t[0] = glm::vec4(c.column, 0.0f);
    caster.SetBoxTransform(t);
    caster.SetGridSizeFromVoxelStep(c.step);
    EXPECT_EQ(caster.GetGridSize(), glm::vec2(c.n, c.n)) << c.column.x;
  }
}

TEST(RayCaster, SlabProfilesGiveSurfacesAndThickness) {
  OvTest::DefaultSettings settings;
  RayCaster caster;
  caster.SetBoxTransform(glm::mat4(1.0f));
  Profiles a, c;
  SlabProfiles(3, 256, 64, 191, a, c);
  caster.SetRayProfiles(a, a, c);
  EXPECT_TRUE(caster.GetHasResults());
  EXPECT_FLOAT_EQ(caster.GetProfileHistogram()[128].x, 1.0f);
  EXPECT_EQ(caster.GetRayPositions().size(), 9u);
  EXPECT_FLOAT_EQ(caster.GetRayPositions()[1].x, 0.0f);
  caster.DetectSurfaces();
  ASSERT_EQ(caster.GetSurfacePoints().size(), 9u);
  const float entry = 1.0f - (2.0f / 256.0f) * 64.5f;
  const float exit = 1.0f - (2.0f * 191.0f / 256.0f + 1.0f / 256.0f);
  // Before the measurement the points hold entry and exit; the measurement keeps the entry.
  EXPECT_FLOAT_EQ(caster.GetSurfacePoints()[4].x, entry);
  EXPECT_NEAR(caster.GetAverageThickness(), entry - exit, 1e-5);
  EXPECT_NEAR(caster.GetAverageThickness(), 128.0f * 2.0f / 256.0f, 2.0f / 256.0f);
  EXPECT_EQ(caster.GetMeanNormal(), glm::vec3(0, -1, 0));

  // A ray that never rises above a tenth of the reference level enters at 1 + 1/N.
  Profiles dark = a;
  dark[0].assign(256, 0.0f);
  caster.SetRayProfiles(dark, dark, c);
  caster.DetectSurfaces();
  EXPECT_FLOAT_EQ(caster.GetSurfacePoints()[0].x, 1.0f + 1.0f / 256.0f);

  // No ray finds the sample: the cast's results are unknown (not 0, nor the last cast's),
  // and its label says so.
  for (auto& ray : dark) ray.assign(256, 0.0f);
  caster.SetRayProfiles(dark, dark, c);
  caster.DetectSurfaces();
  EXPECT_TRUE(std::isnan(caster.GetAverageThickness()));
  EXPECT_TRUE(std::isnan(caster.GetPorosity()));
  RayCaster::SiteRecord site;
  site.thickness = caster.GetAverageThickness();
  site.porosity = caster.GetPorosity();
  const std::string label = RayCaster::SiteLabelText(site, RayCaster::SiteQuantities(), "mm");
  EXPECT_NE(label.find("Average Thickness: unknown\nBasis Weight: "), std::string::npos) << label;
  EXPECT_NE(label.find("Average Porosity: unknown\n"), std::string::npos) << label;
}

TEST(RayCaster, ASlabOverANoiseFloorIsMeasuredAtItsEdgesNotAtTheBox) {
  // A microscope's slab: a floor of 16 with noise of +-6 around a slab of 180 on samples
  // [40, 140) of 256, its edges blurred over four samples either side. Its thickness is the
  // 100 samples between its edges (the half-way points), not the box's 256.
  OvTest::DefaultSettings settings;
  RayCaster caster;
  caster.SetBoxTransform(glm::mat4(1.0f));
  const int n = 256;
  Profiles a, c;
  SlabProfiles(5, n, 0, -1, a, c);
  uint32_t seed = 12345u;
  for (auto& ray : a)
    for (int k = 0; k < n; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const float noise = float(seed >> 8) / float(1u << 24) * 12.0f - 6.0f;
      const float rise = std::clamp((float(k) + 0.5f - 40.0f) / 8.0f + 0.5f, 0.0f, 1.0f);
      const float fall = std::clamp((140.0f - float(k) - 0.5f) / 8.0f + 0.5f, 0.0f, 1.0f);
      ray[size_t(k)] = 16.0f + noise + 164.0f * std::min(rise, fall);
    }
  caster.SetRayProfiles(a, a, c);
  caster.DetectSurfaces();
  const float sample = 2.0f / float(n);
  EXPECT_NEAR(caster.GetAverageThickness(), 100.0f * sample, 1.5f * sample);
  EXPECT_NEAR(caster.GetSurfacePoints()[12].x, 1.0f - 40.0f * sample, 1.0f * sample);

  // In air (a black surround) a tenth of the sample's level still finds the surfaces, so
  // a slab's first dim samples count: 20 on [60, 64) and 100 on [64, 192).
  SlabProfiles(3, n, 64, 191, a, c);
  for (auto& ray : a)
    for (int k = 60; k < 64; ++k) ray[size_t(k)] = 20.0f;
  caster.SetRayProfiles(a, a, c);
  caster.DetectSurfaces();
  EXPECT_NEAR(caster.GetAverageThickness(), 131.0f * sample, 1e-5f);
}

TEST(RayCaster, AnObjectInPartOfTheBoxIsMeasuredAlongTheRaysThatFindIt) {
  // A nucleus over a floor of 100 that fills the middle 2 x 2 of a 6 x 6 grid of rays, 1500
  // on samples [30, 70) of 100, each ray's profile with its own noise of +-8. The mean over
  // all rays rises to only 100 + 1400 x 4/36 there, and halfway to that lay in the floor's
  // noise; the rays beside the nucleus find nothing and are not part of its thickness, which
  // is that of the four rays that cross it: 39 samples from its first sample's centre to its
  // last one's.
  OvTest::DefaultSettings settings;
  RayCaster caster;
  caster.SetBoxTransform(glm::mat4(1.0f));
  const int g = 6, n = 100;
  Profiles a, c;
  SlabProfiles(g, n, 0, -1, a, c);
  uint32_t seed = 777u;
  for (int i = 0; i < g * g; ++i) {
    const int r = i / g, col = i % g;
    const bool inside = r >= 2 && r < 4 && col >= 2 && col < 4;
    for (int k = 0; k < n; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const float noise = float(seed >> 8) / float(1u << 24) * 16.0f - 8.0f;
      a[size_t(i)][size_t(k)] = 100.0f + noise + (inside && k >= 30 && k < 70 ? 1400.0f : 0.0f);
    }
  }
  caster.SetRayProfiles(a, a, c);
  caster.DetectSurfaces();
  const float sample = 2.0f / float(n);
  EXPECT_NEAR(caster.GetAverageThickness(), 39.0f * sample, 1e-4f);
  EXPECT_NEAR(caster.GetSurfaceLevel(), 800.0f, 10.0f);
  // Along the rays, from the entry face towards the exit face.
  EXPECT_NEAR(glm::length(caster.GetMeanNormal() - glm::vec3(0.0f, -1.0f, 0.0f)), 0.0f, 1e-6f);
  int measured = 0;
  for (const glm::vec3& point : caster.GetSurfacePoints()) measured += point.z >= 0.0f ? 1 : 0;
  EXPECT_EQ(measured, 4);
}

// A tube along the box's local x over a floor of 100, 1500 inside (noise of +-8): its
// thickness is its diameter, read through its middle, not the mean chord of the rays over its
// round cross-section. `halfLength` is the box's half extent along its rays, `radius` the
// tube's in the box's local units along z, `rowZ` each row's local z.
void TubeProfiles(int g, int n, float halfLength, float radius, const std::vector<float>& rowZ,
                  Profiles& a, Profiles& c) {
  SlabProfiles(g, n, 0, -1, a, c);
  uint32_t seed = 4242u;
  for (int i = 0; i < g * g; ++i) {
    const float z = rowZ[size_t(i / g)];
    const float half = radius * radius > z * z ? std::sqrt(radius * radius - z * z) : -1.0f;
    for (int k = 0; k < n; ++k) {
      seed = seed * 1664525u + 1013904223u;
      const float noise = float(seed >> 8) / float(1u << 24) * 16.0f - 8.0f;
      const float y = halfLength * (1.0f - 2.0f / float(n) * (float(k) + 0.5f));
      a[size_t(i)][size_t(k)] = 100.0f + noise + (std::abs(y) < half ? 1400.0f : 0.0f);
    }
  }
}

TEST(RayCaster, ATubeReadsItsDiameterThroughItsMiddle) {
  OvTest::DefaultSettings settings;
  const int n = 200;
  // Narrower than the box: half of its 12 rows cross it, at chords of 0.99, 0.87 and 0.55 of
  // its diameter (a mean of 0.80).
  {
    RayCaster caster;
    caster.SetBoxTransform(glm::mat4(1.0f));
    const int g = 12;
    std::vector<float> rows;
    for (int r = 0; r < g; ++r) rows.push_back((float(r) + 0.5f) / float(g) * 2.0f - 1.0f);
    Profiles a, c;
    TubeProfiles(g, n, 1.0f, 0.5f, rows, a, c);
    caster.SetRayProfiles(a, a, c);
    caster.DetectSurfaces();
    EXPECT_NEAR(caster.GetAverageThickness(), 1.0f, 3.0f * 2.0f / float(n));
  }
  // Wider than the box (a radius of 1.5 across a box of +-1 whose rays run +-4): every ray of
  // the box crosses it, those of the margin around the box beyond its rim do not. The five
  // rows' chords are 1, 0.96 and 0.85 of its diameter.
  {
    RayCaster caster;
    const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 4.0f, 1.0f));
    const int inside = 5, g = inside + 2 * RayCaster::kMarginRays;
    const float grown = float(g) / float(inside);
    caster.SetPreMarginTransform(true, box);
    caster.SetBoxTransform(box * glm::scale(glm::mat4(1.0f), glm::vec3(grown, 1.0f, grown)));
    std::vector<float> rows;
    for (int r = 0; r < g; ++r)
      rows.push_back(((float(r) + 0.5f) / float(g) * 2.0f - 1.0f) * grown);
    Profiles a, c;
    TubeProfiles(g, n, 4.0f, 1.5f, rows, a, c);
    caster.SetRayProfiles(a, a, c);
    caster.DetectSurfaces();
    EXPECT_EQ(caster.GetSurfacePoints().size(), size_t(inside * inside)) << "the margin stays";
    EXPECT_NEAR(caster.GetAverageThickness(), 3.0f, 4.0f * 8.0f / float(n));
  }
}

TEST(RayCaster, ThresholdsMeasureAgainWithoutANewPass) {
  OvTest::DefaultSettings settings;
  RayCaster caster;
  VoxelProject project;
  caster.SetProject(&project);
  caster.SetSkipPreview(false);
  caster.SetBoxTransform(glm::mat4(1.0f));
  Profiles a, c;
  SlabProfiles(3, 256, 64, 191, a, c);
  caster.SetRayProfiles(a, a, c);
  caster.Update(0.0f);
  const float first = caster.GetAverageThickness();
  caster.SetDistanceThresholds({0.5f, 0.6f});
  caster.Update(0.0f);
  EXPECT_TRUE(caster.GetHasResults());
  EXPECT_FLOAT_EQ(caster.GetAverageThickness(), first);  // the thresholds pick the reference only
  EXPECT_TRUE(caster.GetSites().empty());
}

TEST(RayCaster, SkipPreviewSavesASiteWithItsLabels) {
  OvTest::DefaultSettings settings;
  RayCaster caster;
  VoxelProject project;
  caster.SetProject(&project);
  const glm::mat4 box = glm::scale(glm::mat4(1.0f), glm::vec3(2, 1, 2));
  for (int round = 0; round < 2; ++round) {
    caster.SetBoxTransform(box);
    caster.SetIsCastPending(true);
    Profiles a, c;
    SlabProfiles(3, 256, 64, 191, a, c);
    caster.SetRayProfiles(a, a, c);
    caster.Update(0.0f);
    EXPECT_FALSE(caster.GetHasResults());
    EXPECT_FALSE(caster.GetIsCastPending());
    EXPECT_EQ(caster.GetMenuRefreshFlags(), (RayCaster::MenuRefreshFlags{true, true}));
  }
  ASSERT_EQ(caster.GetSites().size(), 2u);
  EXPECT_EQ(caster.GetSites().at(1).transform, box);
  EXPECT_EQ(caster.GetNextSiteNumber(), 2);
  ASSERT_EQ(caster.GetSiteNumberLabels().size(), 2u);
  EXPECT_EQ(caster.GetSiteNumberLabels()[0].text, "1");
  EXPECT_EQ(caster.GetSiteNumberLabels()[1].text, "2");
  EXPECT_EQ(caster.GetResultLabels().size(), 2u);
  // Deleting starts the numbers again at 1.
  caster.DeleteSavedSites();
  caster.ClearResultLabels();
  caster.SetBoxTransform(box);
  caster.SetIsCastPending(true);
  caster.SaveSite();
  caster.CreateSiteLabels(box);
  EXPECT_EQ(caster.GetSiteNumberLabels()[0].text, "1");
  EXPECT_EQ(caster.GetSites().count(0), 1u);
  // Without a pending cast nothing is saved.
  caster.SaveSite();
  EXPECT_EQ(caster.GetSites().size(), 1u);
}

TEST(RayCaster, CastOnLaunchHappensOnlyOnTheFirstUpdate) {
  OvTest::DefaultSettings settings;
  RayCaster caster;
  VoxelProject project;
  caster.SetProject(&project);
  ConfigManager::SetBoolVariable("rayCastOnLaunch", false);
  caster.Update(0.0f);
  EXPECT_TRUE(caster.GetLaunchCastDone());
  ConfigManager::SetBoolVariable("rayCastOnLaunch", true);
  caster.Update(0.0f);
  EXPECT_FALSE(caster.GetIsCastPending());
  EXPECT_FALSE(project.GetOctree()->GetGetIntenVsDis());

  RayCaster launching;
  launching.SetProject(&project);
  launching.Update(0.0f);
  EXPECT_TRUE(launching.GetIsCastPending());
  EXPECT_TRUE(project.GetOctree()->GetGetIntenVsDis());
}

TEST(RayCaster, VoxelClassificationAndPorosity) {
  OvTest::DefaultSettings settings;
  const ProjectIO::CoordinateFrame frame(glm::vec3(1.0f), glm::vec3(8.0f));
  QF::CollisionMesh slab, box;
  BoxMesh(slab, glm::vec3(-10), glm::vec3(10));
  BoxMesh(box, glm::vec3(-20), glm::vec3(20));
  struct Case {
    Raster::DataType type;
    bool alternate;
    double porosity;
    double graySum;
  };
  for (const Case& c :
       {Case{Raster::R8, false, 0.0, 512.0 * 200}, Case{Raster::R8, true, 0.5, 256.0 * 200},
        Case{Raster::R16, false, 0.0, 512.0 * 1000}}) {
    Raster block = Raster::ConstructEmpty(c.type, glm::ivec3(8));
    for (int z = 0; z < 8; ++z)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int value = c.alternate && x % 2 ? 0 : (c.type == Raster::R16 ? 1000 : 200);
          uint8_t* row = static_cast<uint8_t*>(block.GetScanLinePtr(y, z));
          if (c.type == Raster::R16)
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t(value);
          else
            row[x] = uint8_t(value);
        }
    // Thickness 20: the band (2.5 to 17.5 below the top) holds every voxel.
    const RayCaster::VoxelSums sums = RayCaster::ClassifyVoxels(
        block, glm::vec3(0), 1.0f, frame, glm::vec3(0, -1, 0), slab, box, 20.0f);
    EXPECT_DOUBLE_EQ(sums.pores / (sums.solid + sums.pores), c.porosity);
    EXPECT_DOUBLE_EQ(sums.boxGraySum, c.graySum);
    EXPECT_DOUBLE_EQ(sums.bandGraySum, c.graySum);
  }
  // Outside the slab, inside the box: gray sum only.
  QF::CollisionMesh away;
  BoxMesh(away, glm::vec3(100), glm::vec3(101));
  Raster ones = Raster::ConstructEmpty(Raster::R8, glm::ivec3(2));
  std::memset(ones.GetScanLinePtr(0, 0), 1, ones.GetDataSize());
  const RayCaster::VoxelSums sums = RayCaster::ClassifyVoxels(ones, glm::vec3(0), 1.0f, frame,
                                                              glm::vec3(0, -1, 0), away, box, 1.0f);
  EXPECT_EQ(sums.boxGraySum, 8.0);
  EXPECT_EQ(sums.solid + sums.pores, 0.0);
}

TEST(RayCaster, PooledClassificationEqualsOneThread) {
  OvTest::DefaultSettings settings;
  // Float voxels with fractional values: sums added in another order would differ in their
  // last bits. 64 x 48 x 48 voxels make several slabs.
  const glm::ivec3 size(64, 48, 48);
  ASSERT_GT(int64_t(size.x) * size.y * size.z, 4 * RayCaster::kSlabVoxels);
  const ProjectIO::CoordinateFrame frame(glm::vec3(1.0f), glm::vec3(size));
  QF::CollisionMesh slab, box;
  BoxMesh(slab, glm::vec3(-40, -7.5f, -40), glm::vec3(40, 11.5f, 40));
  BoxMesh(box, glm::vec3(-28, -19, -15), glm::vec3(28, 19, 15));
  Raster block = Raster::ConstructEmpty(Raster::RF, size);
  uint32_t seed = 12345;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y) {
      float* row = reinterpret_cast<float*>(block.GetScanLinePtr(y, z));
      for (int x = 0; x < size.x; ++x) {
        seed = seed * 1664525u + 1013904223u;
        row[x] = (seed >> 9) % 5 == 0 ? 0.0f : float(seed >> 8) / 65536.0f;
      }
    }
  const RayCaster::VoxelSums one = RayCaster::ClassifyVoxels(
      block, glm::vec3(0), 1.0f, frame, glm::vec3(0, -1, 0), slab, box, 19.0f, 1);
  ASSERT_GT(one.solid, 0.0);
  ASSERT_GT(one.pores, 0.0);
  ASSERT_GT(one.boxGraySum, one.bandGraySum);
  for (int workers : {2, 3, 16, RayCaster::GetClassificationWorkers()}) {
    const RayCaster::VoxelSums pooled = RayCaster::ClassifyVoxels(
        block, glm::vec3(0), 1.0f, frame, glm::vec3(0, -1, 0), slab, box, 19.0f, workers);
    EXPECT_EQ(pooled.boxGraySum, one.boxGraySum) << workers;
    EXPECT_EQ(pooled.bandGraySum, one.bandGraySum) << workers;
    EXPECT_EQ(pooled.solid, one.solid) << workers;
    EXPECT_EQ(pooled.pores, one.pores) << workers;
  }
}

// The slab between two wavy sheets over a g x g grid (its vertices off the voxel lattice),
// built as the measurement builds it: top, bottom, then the four side walls.
void WavySlab(std::vector<float>& vertices, std::vector<int32_t>& indices) {
  const int g = 12, K = g * g;
  vertices.clear();
  indices.clear();
  for (int layer = 0; layer < 2; ++layer)
    for (int r = 0; r < g; ++r)
      for (int c = 0; c < g; ++c) {
        const float x = -40.41f + 7.3f * float(c), z = -40.17f + 7.3f * float(r);
        const float y =
            (layer == 0 ? 9.3f : -11.7f) + 3.1f * std::sin(0.11f * x) * std::cos(0.07f * z);
        vertices.insert(vertices.end(), {x, y, z});
      }
  auto index = [g](int r, int c) { return r * g + c; };
  std::vector<int32_t> grid;
  for (int c = 0; c < g; ++c)
    for (int r = 1; r < g; ++r) {
      if (c < g - 1) grid.insert(grid.end(), {index(r - 1, c), index(r - 1, c + 1), index(r, c)});
      if (c > 0) grid.insert(grid.end(), {index(r - 1, c), index(r, c), index(r, c - 1)});
    }
  indices = grid;
  for (int32_t i : grid) indices.push_back(i + K);
  for (int column : {0, g - 1})
    for (int r = 0; r < g; ++r) {
      const int u = index(r, column);
      if (r < g - 1) indices.insert(indices.end(), {u, u + K, u + g + K});
      if (r > 0) indices.insert(indices.end(), {u + K, u, u - g});
    }
  for (int row : {0, g - 1})
    for (int c = 0; c < g; ++c) {
      const int u = index(row, c);
      if (c < g - 1) indices.insert(indices.end(), {u, u + K, u + K + 1});
      if (c > 0) indices.insert(indices.end(), {u + K, u, u - 1});
    }
}

TEST(RayCaster, InsideTestAgreesWithAPeersCrossingParity) {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  std::vector<float> vertices;
  std::vector<int32_t> indices;
  WavySlab(vertices, indices);
  std::ofstream(dir / "vertices.f32", std::ios::binary)
      .write(reinterpret_cast<const char*>(vertices.data()), std::streamsize(vertices.size() * 4));
  std::ofstream(dir / "indices.i32", std::ios::binary)
      .write(reinterpret_cast<const char*>(indices.data()), std::streamsize(indices.size() * 4));
  QF::CollisionMesh slab, away;
  slab.Build(vertices, indices);
  BoxMesh(away, glm::vec3(500), glm::vec3(501));

  // A 64^3 block of ones: with the box mesh out of reach the gray sum counts the voxels the
  // slab's crossing parity puts inside. Voxel (x, y, z) sits at (x, y, z) - 32.
  const ProjectIO::CoordinateFrame frame(glm::vec3(1.0f), glm::vec3(64.0f));
  Raster ones = Raster::ConstructEmpty(Raster::R8, glm::ivec3(64));
  std::memset(ones.GetScanLinePtr(0, 0), 1, ones.GetDataSize());
  const glm::vec3 normal(0.0f, -1.0f, 0.0f);
  const RayCaster::VoxelSums sums =
      RayCaster::ClassifyVoxels(ones, glm::vec3(0), 1.0f, frame, normal, slab, away, 21.0f);

  // The peer: VTK's BSP tree gives every crossing of each voxel column's vertical line; a
  // voxel's ray along -y crosses those below it. (Open3D's ray queries report no hit at all with
  // Debian's build here, so VTK serves as the independent counter.)
  const std::string script =
      "import numpy as np, vtk, sys\n"
      "d = sys.argv[1]\n"
      "v = np.fromfile(d + '/vertices.f32', dtype=np.float32).reshape(-1, 3)\n"
      "t = np.fromfile(d + '/indices.i32', dtype=np.int32).reshape(-1, 3)\n"
      "points = vtk.vtkPoints()\n"
      "for p in v: points.InsertNextPoint(float(p[0]), float(p[1]), float(p[2]))\n"
      "cells = vtk.vtkCellArray()\n"
      "for a, b, c in t:\n"
      "    cells.InsertNextCell(3)\n"
      "    for i in (a, b, c): cells.InsertCellPoint(int(i))\n"
      "mesh = vtk.vtkPolyData()\n"
      "mesh.SetPoints(points)\n"
      "mesh.SetPolys(cells)\n"
      "tree = vtk.vtkModifiedBSPTree()\n"
      "tree.SetDataSet(mesh)\n"
      "tree.BuildLocator()\n"
      "inside = np.zeros((64, 64, 64), np.uint8)\n"
      "hits = vtk.vtkPoints()\n"
      "heights = np.arange(64) - 32.0\n"
      "for z in range(64):\n"
      "    for x in range(64):\n"
      "        hits.Reset()\n"
      "        tree.IntersectWithLine((x - 32.0, 1000.0, z - 32.0), (x - 32.0, -1000.0, z - 32.0), "
      "0.0, hits, None)\n"
      "        ys = np.sort([hits.GetPoint(i)[1] for i in range(hits.GetNumberOfPoints())])\n"
      "        inside[z, :, x] = np.searchsorted(ys, heights) % 2\n"
      "inside.tofile(d + '/inside.u8')\n"
      "print(int(inside.sum()))\n";
  std::ofstream(dir / "parity.py") << script;
  std::string out;
  ASSERT_EQ(
      OvTest::RunCommand("/usr/bin/python3 " + OvTest::ShellQuote((dir / "parity.py").string()) +
                             " " + OvTest::ShellQuote(dir.Path().string()),
                         &out),
      0)
      << out;
  const double inside = std::stod(out);
  EXPECT_GT(inside, 20000.0);  // the slab holds a real share of the block
  EXPECT_EQ(sums.boxGraySum, inside);
  // Voxel by voxel, the mesh's own crossing count against the peer's.
  const std::string parity = OvTest::ReadFile(dir / "inside.u8");
  ASSERT_EQ(parity.size(), size_t(64 * 64 * 64));
  int disagreements = 0;
  for (int i = 0; i < 64 * 64 * 64; ++i) {
    const glm::vec3 q(float(i % 64) - 32.0f, float(i / 64 % 64) - 32.0f, float(i / 4096) - 32.0f);
    float d = 0.0f;
    int crossings = 0;
    const bool in = slab.RayCast(q, normal, d, crossings) && crossings % 2 == 1;
    disagreements += in != (parity[size_t(i)] == 1);
  }
  EXPECT_EQ(disagreements, 0);
}

// Measures `box` of `project` over a slab on samples [64, 191] of 3 x 3 rays of 256.
void MeasureSlabIn(RayCaster& caster, VoxelProject& project, const glm::mat4& box) {
  caster.SetProject(&project);
  caster.SetBoxTransform(box);
  Profiles a, w;
  SlabProfiles(3, 256, 64, 191, a, w);
  caster.SetRayProfiles(a, a, w);
  caster.DetectSurfaces();
}

TEST(RayCaster, MeasurementReadsALargeBoxOneLevelDown) {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  // 128^3 voxels of a checkerboard of 200 and 0 whose next level (the mean of eight) is 100
  // everywhere: the porosity tells which level was read.
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(64);
  spec.height = 1;
  spec.value = [](const glm::ivec3& p, int) { return (p.x + p.y + p.z) % 2 ? 200u : 0u; };
  VoxelProject project;
  project.SetProjectFile(OvTest::WriteGridProject(dir.Path(), "sheet", spec));
  struct Case {
    float halfSize;      // of the box, in voxels
    double porosity;     // of the middle band
    double expectedSum;  // the box's gray sum at full resolution
  };
  // 120^3 bytes exceed 1,000,000: one level down, the sum scaled by 8. 60^3 do not.
  for (const Case& c :
       {Case{60.0f, 0.0, 100.0 * 120 * 120 * 120}, Case{30.0f, 0.5, 100.0 * 60 * 60 * 60}}) {
    RayCaster caster;
    MeasureSlabIn(caster, project, glm::scale(glm::mat4(1.0f), glm::vec3(c.halfSize)));
    EXPECT_NEAR(caster.GetPorosity(), c.porosity, 0.02) << c.halfSize;
    EXPECT_NEAR(caster.GetBoxGraySum(), c.expectedSum, 0.05 * c.expectedSum) << c.halfSize;
    EXPECT_GT(caster.GetBandVoxelCount(), 0.0);
  }
}

TEST(RayCaster, AStackOfAnisotropicVoxelsIsClassifiedWhereItsBoxStands) {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  // 64^3 voxels of 0.5 x 0.5 x 2 um, 200 in the half of smaller x and 0 in the other. The box
  // stands in the volume's object space (voxels about its centre) in the middle of the bright
  // half: its band is all solid. Read as micrometres, it fell beyond the volume's edge.
  OvTest::GridProjectSpec spec;
  spec.blockSize = glm::ivec3(32);
  spec.height = 1;
  spec.voxelSize = glm::vec3(0.5f, 0.5f, 2.0f);
  spec.value = [](const glm::ivec3& p, int) { return p.x < 32 ? 200u : 0u; };
  VoxelProject project;
  project.SetProjectFile(OvTest::WriteGridProject(dir.Path(), "half", spec));
  RayCaster caster;
  MeasureSlabIn(caster, project,
                glm::translate(glm::mat4(1.0f), glm::vec3(-16.0f, 0.0f, 0.0f)) *
                    glm::scale(glm::mat4(1.0f), glm::vec3(8.0f)));
  EXPECT_GT(caster.GetBandVoxelCount(), 0.0);
  EXPECT_EQ(caster.GetPorosity(), 0.0f);
  EXPECT_NEAR(caster.GetAverageGray(), 200.0, 1e-9);
}

TEST(RayCaster, ExportBytesAreWindows1252WithQuotedNames) {
  OvTest::DefaultSettings settings;
  OvTest::TempDir dir;
  OvTest::GridProjectSpec spec;
  spec.unit = "\xce\xbcm";
  spec.value = [](const glm::ivec3&, int) { return 100u; };
  VoxelProject project;
  project.SetProjectFile(OvTest::WriteGridProject(dir.Path(), "sheet", spec));
  project.SetProjectName("a,b \"c\"");
  RayCaster caster;
  caster.SetProject(&project);
  caster.SetBoxTransform(glm::mat4(1.0f));
  caster.SetIsCastPending(true);
  caster.SaveSite();
  const std::string csv = caster.BuildExportCSV(&project);
  const std::string header = csv.substr(0, csv.find("\r\n"));
  EXPECT_NE(header.find("Average Thickness (\xb5m)"), std::string::npos) << header;
  EXPECT_NE(header.find("Basis Weight (g/m\xb2)"), std::string::npos) << header;
  EXPECT_NE(csv.find("\r\n\"a,b \"\"c\"\"\", 1, "), std::string::npos) << csv;
  for (size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 1))
    EXPECT_EQ(csv[at - 1], '\r') << at;
  EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
  std::ofstream(dir / "export.csv", std::ios::binary) << csv;
  std::string utf8;
  EXPECT_EQ(OvTest::RunCommand("iconv -f WINDOWS-1252 -t UTF-8 " +
                                   OvTest::ShellQuote((dir / "export.csv").string()),
                               &utf8),
            0);
  EXPECT_NE(utf8.find("(\xc2\xb5m)"), std::string::npos);
}

TEST(RayCaster, UnitsAndDerivedQuantities) {
  EXPECT_DOUBLE_EQ(RayCaster::GetUnitFactors("\xce\xbcm").area * 10 * 10, 1e-10);
  EXPECT_DOUBLE_EQ(RayCaster::GetUnitFactors("??").area, 1.0);
  EXPECT_DOUBLE_EQ(RayCaster::GetUnitFactors("mm").thickness, 1000.0);
  RayCaster::SiteRecord site;
  site.thickness = 0.2f;
  site.porosity = 0.5f;
  RayCaster::SiteQuantities q;
  q.basisWeight = 50.0;
  q.capacity = 0.2 * 1000 * 0.5 / 50;
  const std::string text = RayCaster::SiteLabelText(site, q, "mm");
  EXPECT_NE(text.find("Capacity: 2.000000 cc/g"), std::string::npos);
  EXPECT_NE(text.find("Basis Weight: 50.000000 g/m\xc2\xb2\n"), std::string::npos);
  const std::string unknown = RayCaster::SiteLabelText(site, q, "");
  EXPECT_NE(unknown.find("g/unknown unit\xc2\xb2"), std::string::npos);
  EXPECT_NE(unknown.find("unknown unit/g"), std::string::npos);
  // A quantity that cannot be computed (a ratio of two zeros) reads "unknown", never 0.
  site.porosity = 0.0f;
  q.basisWeight = std::numeric_limits<double>::quiet_NaN();
  q.capacity = 0.0 / (double(site.porosity) * 0.0);
  const std::string massless = RayCaster::SiteLabelText(site, q, "mm");
  EXPECT_NE(massless.find("Basis Weight: unknown\n"), std::string::npos) << massless;
  EXPECT_NE(massless.find("Capacity: unknown"), std::string::npos) << massless;
  EXPECT_EQ(massless.find("nan"), std::string::npos) << massless;
}

}  // namespace
