#include "foundation/voxels/raycaster/raycaster.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfscene/qfcollisionmesh.h"
#include "support/defaultsettings.h"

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
}

}  // namespace
