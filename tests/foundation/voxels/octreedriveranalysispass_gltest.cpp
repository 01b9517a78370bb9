// The octree driver's analysis pass under Mesa: statistics computed on the card over the
// blocks just drawn, checked against numpy on the same voxels.
#include "foundation/voxels/octreedriver.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/multivariatedata/mvddataset.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "statesync/worldstate.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/volumegl.h"

namespace {

using OvTest::MemoryProject;
constexpr int kAnalysisBlock = 16;
constexpr int kAnalysisTarget = 32;

// Two 8-bit channels per voxel of a block: `first` and `second` give the values.
template <typename F, typename G>
Raster AnalysisBlock(F first, G second) {
  Raster r = Raster::ConstructEmpty(Raster::RG8, glm::ivec3(kAnalysisBlock));
  for (int z = 0; z < kAnalysisBlock; ++z)
    for (int y = 0; y < kAnalysisBlock; ++y)
      for (int x = 0; x < kAnalysisBlock; ++x) {
        uint8_t* voxel = r.GetScanLinePtr(y, z) + 2 * x;
        voxel[0] = uint8_t(first(x, y, z));
        voxel[1] = uint8_t(second(x, y, z));
      }
  return r;
}

class OctreeDriverAnalysisTest : public OvTest::VolumeGLTest {
 protected:
  void SetUp() override {
    VolumeGLTest::SetUp();
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->SetCurrentPalette(0);
    m_renderer = std::make_unique<DenseVoxelRenderer>();
    m_renderer->Init(100, 100);
    m_renderer->SetVoxelDistortion(false);
    // Every channel shown as stored: channel colours on, every slider at its default.
    m_schemes->GetCurrentRender()->EnableOption("COLORRGB", true, true);
  }

  // A two-channel tree of height 1 (K = 8) whose blocks `make(id)` gives; drawn at level 1,
  // so the eight leaves are the draw list.
  template <typename M>
  void Open(OctreeDriver& driver, M make) {
    MemoryProject::Options options;
    options.height = 1;
    options.blockSize = glm::ivec3(kAnalysisBlock);
    options.channels = ProjectIO::TwoChannels;
    options.voxels = glm::vec3(float(2 * kAnalysisBlock));
    m_project = MemoryProject::Create(options);
    for (int id = 0; id < 9; ++id) m_project->SetBlock(id, make(id));
    driver.Init(MemoryProject::Handle(m_project), &m_transformation, m_schemes.get(),
                m_renderer.get(), &m_core, false);
    OctreeDriverTestPeer peer(driver);
    peer.SetResolutionMode(1);
    peer.SetFixedLevel(1);
    m_core.worldTransform.SetHeadPosition(glm::vec3(0, -6, 0));
    m_core.worldTransform.SetEyePosition(glm::vec3(0, -6, 0));
    driver.Update();
    driver.Update();
  }

  void Draw(OctreeDriver& driver) {
    OvTest::SceneTarget scene(kAnalysisTarget, kAnalysisTarget);
    QF::Camera camera =
        OvTest::LookAt(glm::vec3(0, -6, 0), glm::vec3(0), 45.0f, 1.0f, kAnalysisTarget);
    scene.BindAndClear();
    driver.Draw(scene.DepthTexture(), false, &camera);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  RenderSchemes::Render& Render() { return *m_schemes->GetCurrentRender(); }

  OvTest::FakeOctreeCore m_core;
  OvTest::FixedTransformation m_transformation;
  std::unique_ptr<RenderSchemes> m_schemes;
  std::unique_ptr<DenseVoxelRenderer> m_renderer;
  std::shared_ptr<MemoryProject> m_project;
};

Raster AnalysisRandomBlock(int id) {
  std::mt19937 random(uint32_t(1234 + id));
  // Channel 0 spread over every bin, channel 1 darker and partly empty.
  std::uniform_int_distribution<int> wide(0, 255), narrow(0, 90);
  return AnalysisBlock([&](int, int, int) { return wide(random); },
                       [&](int x, int, int) { return x < 4 ? 0 : narrow(random); });
}

TEST_F(OctreeDriverAnalysisTest, TheHistogramMatchesNumpyOnTheDrawnVoxels) {
  OctreeDriver driver;
  Open(driver, AnalysisRandomBlock);
  OctreeDriverTestPeer peer(driver);

  driver.SetCreateHistogram(true, 0);
  Draw(driver);
  ASSERT_EQ(peer.DrawList().size(), 8u);
  ASSERT_TRUE(driver.GetIsHistogramReady());
  ASSERT_FALSE(peer.CreateHistogram());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // The voxels of the drawn blocks, channel-interleaved, for numpy.
  OvTest::TempDir folder;
  std::string bytes;
  for (const DrawListEntry& e : peer.DrawList()) {
    const Raster r = AnalysisRandomBlock(e.blockID);
    for (int z = 0; z < kAnalysisBlock; ++z)
      for (int y = 0; y < kAnalysisBlock; ++y)
        bytes.append(reinterpret_cast<const char*>(r.GetScanLinePtr(y, z)), 2 * kAnalysisBlock);
  }
  OvTest::WriteFile(folder / "voxels.raw", bytes);
  std::string output;
  ASSERT_EQ(OvTest::RunPythonIn(folder.Path().string(), R"(
import sys, numpy as np
v = np.fromfile(sys.argv[1] + "/voxels.raw", dtype=np.uint8).reshape(-1, 2)
for c in range(2):
    h = np.bincount(v[:, c], minlength=256).astype(np.float64)
    h /= h.sum()
    mean = (np.arange(256)[1:] * h[1:]).sum()
    shown = np.log2(100 * h + 1) / np.log2(101)
    print(repr(mean), " ".join(repr(x) for x in shown))
)",
                                &output),
            0)
      << output;
  std::istringstream lines(output);
  const std::vector<glm::vec4> histogram = driver.GetHistogram();
  ASSERT_EQ(histogram.size(), 256u);
  for (int c = 0; c < 2; ++c) {
    double mean = 0.0;
    lines >> mean;
    EXPECT_NEAR(driver.GetAverageIntensities()[c], mean, 1e-3 * std::max(1.0, mean)) << c;
    for (int k = 0; k < 256; ++k) {
      double expected = 0.0;
      lines >> expected;
      EXPECT_NEAR(histogram[size_t(k)][c], expected, 1e-5) << "channel " << c << " bin " << k;
    }
  }
  // Channels the project lacks average -1.
  EXPECT_EQ(driver.GetAverageIntensities()[2], -1.0f);
  EXPECT_EQ(driver.GetAverageIntensities()[3], -1.0f);
}

// A region locked while it may still be resized (snapped onto a block) has no mask painted:
// its histogram is its voxels'. Locked for painting, only the current mask's voxels count.
TEST_F(OctreeDriverAnalysisTest, ARegionBeingSizedCountsItsVoxelsAndOneLockedForPaintingItsMask) {
  OctreeDriver driver;
  Open(driver, AnalysisRandomBlock);
  auto average = [&] {
    driver.SetCreateHistogram(true, 0);
    Draw(driver);
    EXPECT_TRUE(driver.GetIsHistogramReady());
    return driver.GetAverageIntensities().x;
  };
  const float unlocked = average();
  ASSERT_GT(unlocked, 100.0f);
  ROIManager& roi = *m_core.project.GetROIManager();
  roi.SetLocked(true);
  roi.SetEnableResizingForMaskOctree(true);
  driver.SetMaskID(7);
  EXPECT_EQ(average(), unlocked) << "locked and being sized";
  roi.SetEnableResizingForMaskOctree(false);
  EXPECT_EQ(average(), 0.0f) << "locked for painting mask 7, which has no voxels";
  roi.SetLocked(false);
}

TEST_F(OctreeDriverAnalysisTest, RequestsRunOnePerFrameAndWaitForADrawList) {
  OctreeDriver driver;
  // Channel 0 everywhere bright; channel 1 bright in the upper half of x: half of the
  // voxels lit in channel 0 are lit in channel 1 as well.
  Open(driver, [](int) {
    return AnalysisBlock([](int, int, int) { return 200; },
                         [](int x, int, int) { return x >= kAnalysisBlock / 2 ? 150 : 0; });
  });
  OctreeDriverTestPeer peer(driver);
  driver.SetCreateHistogram(true, 0);
  driver.SetCalculateColoc(true);

  // The adaptive draw with no root on the card draws nothing: both requests wait.
  peer.SetResolutionMode(0);
  driver.GetBlockTexture(0).Reset();
  Draw(driver);
  EXPECT_TRUE(peer.DrawList().empty());
  EXPECT_TRUE(peer.CreateHistogram());
  EXPECT_TRUE(peer.CalculateColoc());
  EXPECT_FALSE(driver.GetIsHistogramReady());

  OctreeDriver fresh;
  Open(fresh, [](int) {
    return AnalysisBlock([](int, int, int) { return 200; },
                         [](int x, int, int) { return x >= kAnalysisBlock / 2 ? 150 : 0; });
  });
  OctreeDriverTestPeer freshPeer(fresh);
  // Channel 0 against channel 1.
  m_core.project.GetROIManager()->SetColocChannels(0, 0);
  m_core.project.GetROIManager()->SetColocChannels(1, 1);
  fresh.SetCreateHistogram(true, 0);
  fresh.SetCalculateColoc(true);
  Draw(fresh);
  EXPECT_TRUE(fresh.GetIsHistogramReady());
  EXPECT_FALSE(fresh.GetIsColocReady());
  EXPECT_TRUE(freshPeer.CalculateColoc());
  Draw(fresh);
  EXPECT_TRUE(fresh.GetIsColocReady());
  EXPECT_FALSE(freshPeer.CalculateColoc());
  // Both lit / channel 0 lit, both lit / channel 1 lit.
  EXPECT_NEAR(fresh.GetColocCoeff().x, 0.5f, 1e-6);
  EXPECT_NEAR(fresh.GetColocCoeff().y, 1.0f, 1e-6);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(OctreeDriverAnalysisTest, AutomaticWindowAndThresholdSetTheSlidersAndAreShared) {
  // Channel 0 wholly in bin 0; channel 1 in two groups, 20 .. 40 and 180 .. 200.
  const auto make = [](int id) {
    std::mt19937 random(uint32_t(7 + id));
    std::uniform_int_distribution<int> low(20, 40), high(180, 200);
    return AnalysisBlock([](int, int, int) { return 0; },
                         [&](int x, int, int) { return x < 8 ? low(random) : high(random); });
  };
  struct Case {
    int mode;
    const char* shared;  // the vec2 slider reset to (-4, 0)
  } cases[] = {{1, "Window"}, {2, "Threshold"}};
  for (const Case& c : cases) {
    OctreeDriver driver;
    Open(driver, make);
    OctreeDriverTestPeer peer(driver);
    m_core.shared.WriteSection(2, std::string("untouched"));
    Render().GetVec2Slider(c.shared)->value = glm::vec2(-1.0f, -0.5f);

    driver.SetCreateHistogram(true, c.mode);
    Draw(driver);
    EXPECT_FALSE(driver.GetIsHistogramReady()) << c.mode;
    EXPECT_TRUE(peer.CreateHistogram()) << c.mode;
    EXPECT_EQ(peer.HistogramMode(), 0) << c.mode;
    EXPECT_EQ(Render().GetVec2Slider(c.shared)->value, glm::vec2(-4.0f, 0.0f)) << c.mode;
    if (c.mode == 1) {
      const glm::vec4 low = Render().GetVec4Slider("RGBA Window Low")->value;
      const glm::vec4 high = Render().GetVec4Slider("RGBA Window High")->value;
      // The empty channel keeps the full window; the other is narrowed to its values.
      EXPECT_FLOAT_EQ(low[0], -4.0f);
      EXPECT_FLOAT_EQ(high[0], 0.0f);
      EXPECT_GT(low[1], -4.0f);
      EXPECT_LT(high[1], 0.0f);
      EXPECT_LT(low[1], high[1]);
    } else {
      const glm::vec4 low = Render().GetVec4Slider("RGBA Threshold Low")->value;
      EXPECT_FLOAT_EQ(low[0], -4.0f);
      // The split falls between the groups: bins 40 .. 179 in the slider's log scale.
      const auto slider = [](double bin) {
        const double f = bin / 255.0;
        return float(std::log((1.0 - f) * std::exp(-4.0) + f));
      };
      EXPECT_GE(low[1], slider(39.0));
      EXPECT_LE(low[1], slider(179.0));
      EXPECT_EQ(Render().GetVec4Slider("RGBA Threshold High")->value, glm::vec4(0.0f));
    }
    std::string sent;
    m_core.shared.ReadSection(2, sent);
    EXPECT_NE(sent, "untouched") << c.mode;
    EXPECT_EQ(sent.find('\n'), std::string::npos) << "one line: " << sent;

    // The next frame computes the plain histogram with the new settings.
    Draw(driver);
    EXPECT_TRUE(driver.GetIsHistogramReady()) << c.mode;
    EXPECT_FALSE(peer.CreateHistogram()) << c.mode;
  }

  // While a narration plays nothing is sent.
  OctreeDriver driver;
  Open(driver, make);
  m_core.narration.SetState(2);
  m_core.shared.WriteSection(2, std::string("untouched"));
  driver.SetCreateHistogram(true, 1);
  Draw(driver);
  std::string sent;
  m_core.shared.ReadSection(2, sent);
  EXPECT_EQ(sent, "untouched");
  m_core.narration.SetState(0);
}

TEST_F(OctreeDriverAnalysisTest, TheIntensityListNamesTheValuesPresentInChannelZero) {
  OctreeDriver driver;
  Open(driver, [](int id) {
    return AnalysisBlock([id](int x, int, int) { return x < 8 ? 0 : 3 * id; },
                         [](int, int, int) { return 77; });
  });
  driver.SetCreateHistogram(true, 3);
  Draw(driver);
  ASSERT_TRUE(driver.GetIsIntensityListReady());
  EXPECT_FALSE(driver.GetIsHistogramReady());
  // Leaves 1 .. 8 hold 3, 6, ... 24 besides 0; channel 1's value is not listed.
  EXPECT_EQ(driver.GetIntensityList(), (std::vector<uint16_t>{3, 6, 9, 12, 15, 18, 21, 24}));
  EXPECT_EQ(driver.GetHistogram().size(), 65536u);
}

// A histogram asked for the mask plot reaches the current project as bin fractions, before
// the display scaling: half the voxels in bin 10 and half in bin 20 give mean 15, spread 5.
TEST_F(OctreeDriverAnalysisTest, APlotHistogramReachesTheProjectAsFractions) {
  VoxelProject& project = m_core.project;
  project.GetROIManager()->SetRoiBB(glm::vec3(0.0f), glm::vec3(4.0f, 1.0f, 1.0f), false);
  auto emptySet = [] {
    std::vector<std::shared_ptr<MVD::Column>> columns;
    for (int i = 0; i < 7; ++i) columns.push_back(std::make_shared<MVD::TextColumn>());
    return MVD::DataSet("Mask Statistics", columns);
  };
  std::shared_ptr<MVD::Visualization>& plot = project.GetMultivariateDataMap()[MVD::MaskStatistics];
  ASSERT_TRUE(plot);
  plot->SetDataSet(emptySet());
  OctreeDriver driver;
  Open(driver, [](int) {
    return AnalysisBlock([](int x, int, int) { return x < 8 ? 10 : 20; },
                         [](int, int, int) { return 50; });
  });
  driver.SetMaskID(5);
  driver.SetCreateHistogram(true, 0, true);
  Draw(driver);
  ASSERT_TRUE(driver.GetIsHistogramReady());
  auto text = [&](size_t column) {
    const MVD::DataSet set = plot->GetDataSet();
    const auto& values =
        std::static_pointer_cast<MVD::TextColumn>(set.GetColumns()[column])->m_values;
    return values.count("5") ? values.at("5") : std::string("(none)");
  };
  EXPECT_EQ(text(2), "10.000000");
  EXPECT_EQ(text(3), "20.000000");
  EXPECT_EQ(text(5), "15.000000");
  EXPECT_EQ(text(6), "5.000000");
  // The display histogram itself is scaled as before.
  EXPECT_NEAR(driver.GetHistogram()[10].x, std::log2(51.0) / std::log2(101.0), 1e-5);

  // An ordinary histogram leaves the plot alone.
  plot->SetDataSet(emptySet());
  driver.SetCreateHistogram(true, 0);
  Draw(driver);
  EXPECT_EQ(text(5), "(none)");
}

TEST_F(OctreeDriverAnalysisTest, TheCountPassMeasuresEachMaskLabel) {
  OctreeDriver driver;
  Open(driver, AnalysisRandomBlock);
  // The volume's mask: label 5 in the lower half of z, label 9 in one voxel column.
  m_renderer->SetVolumeSize(glm::ivec3(2 * kAnalysisBlock));
  m_renderer->ResetMaskBuffer(false);
  std::shared_ptr<Raster> mask = m_renderer->GetMaskRaster();
  ASSERT_TRUE(mask);
  const glm::ivec3 size = mask->GetSize();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        uint16_t* label = reinterpret_cast<uint16_t*>(mask->GetScanLinePtr(y, z)) + x;
        *label = z < size.z / 2 ? 5 : (x == 3 && y == 4) ? 9 : 0;
      }
  m_renderer->ResetMaskBuffer(true);
  driver.SetCountVolume(true);
  Draw(driver);
  OctreeDriverTestPeer peer(driver);
  EXPECT_FALSE(peer.CountVolume());
  // A voxel of a leaf covers (2 / 32)^3 of the volume's object space.
  const float voxel = std::pow(2.0f / float(2 * kAnalysisBlock), 3.0f);
  const float voxels = float(size.x * size.y * size.z);
  EXPECT_NEAR(driver.GetMaskedVolumeByID(5), voxels / 2 * voxel, 1e-4);
  EXPECT_NEAR(driver.GetMaskedVolumeByID(9), float(size.z / 2) * voxel, 1e-6);
  EXPECT_NEAR(driver.GetMaskedVolumeByID(0), (voxels / 2 - float(size.z / 2)) * voxel, 1e-4);
  EXPECT_EQ(driver.GetMaskedVolumeByID(6), 0.0f);
}

TEST_F(OctreeDriverAnalysisTest, IntensityVersusDistanceSizesTheRayGridAndItsIntervals) {
  // The volume spans 2 object units in 32 voxels, where the box is read: a voxel there is
  // 1/16. The grid has round(0.8 x the box's width in voxels) rays, padded by 24 while the
  // median filter (23 by default) leaves room under the 256-ray limit; eight intervals per
  // voxel along the rays, at most 512.
  struct Case {
    const char* what;
    glm::mat4 box;
    glm::vec2 grid;
    bool padded;
    int intervals;
  } cases[] = {
      {"small box: padded", glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)), glm::vec2(37.0f), true,
       64},
      {"wide box: no room for the margin",
       glm::scale(glm::mat4(1.0f), glm::vec3(200.0f, 0.5f, 200.0f)), glm::vec2(256.0f), false, 64},
      {"deep box", glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 100.0f, 0.5f)), glm::vec2(37.0f),
       true, 512},
  };
  for (const Case& c : cases) {
    OctreeDriver driver;
    Open(driver, AnalysisRandomBlock);
    // The pass needs the root block on the card (the fixed-level draw streams only its
    // level).
    driver.GetBlockTexture(0).SetRaster(AnalysisRandomBlock(0));
    RayCaster* rays = m_core.project.GetRayCaster();
    ASSERT_NE(rays, nullptr);
    rays->SetPreMarginTransform(false, glm::mat4(1.0f));
    rays->SetBoxTransform(c.box);
    driver.SetGetIntenVsDis(true);
    Draw(driver);
    EXPECT_FALSE(driver.GetGetIntenVsDis()) << c.what;
    EXPECT_EQ(rays->GetGridSize(), c.grid) << c.what;
    EXPECT_EQ(rays->GetIsMarginActive(), c.padded) << c.what;
    EXPECT_EQ(rays->GetSamplesPerRay(), c.intervals) << c.what;
    // The volume's voxels reach the rays: the mean profile is not all dark.
    const std::vector<float>& mean = rays->GetMeanProfile();
    EXPECT_GT(*std::max_element(mean.begin(), mean.end()), 0.0f) << c.what;
    const glm::vec3 grown(rays->GetBoxTransform()[0]);
    if (c.padded) {
      EXPECT_NEAR(grown.x, c.box[0][0] * 37.0f / 13.0f, 1e-3f) << c.what;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
  }
}

TEST_F(OctreeDriverAnalysisTest, IntensityVersusDistanceWaitsForTheRootBlock) {
  OctreeDriver driver;
  Open(driver, AnalysisRandomBlock);
  OctreeDriverTestPeer peer(driver);
  RayCaster* rays = m_core.project.GetRayCaster();
  rays->SetPreMarginTransform(false, glm::mat4(1.0f));
  rays->SetBoxTransform(glm::scale(glm::mat4(1.0f), glm::vec3(0.5f)));
  // The fixed-level draw streams only its level: without the root on the card nothing is
  // dispatched and the request waits.
  driver.GetBlockTexture(0).Reset();
  driver.SetGetIntenVsDis(true);
  Draw(driver);
  ASSERT_FALSE(peer.DrawList().empty());
  EXPECT_TRUE(driver.GetGetIntenVsDis());
  EXPECT_FALSE(rays->GetIsMarginActive());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(OctreeDriverAnalysisTest, TheCullPassCutsTheSelectedMaskToTheThreshold) {
  OctreeDriver driver;
  // Channel 0 dark (50) in the lower half of each block's x, bright (200) in the upper.
  Open(driver, [](int) {
    return AnalysisBlock([](int x, int, int) { return x < kAnalysisBlock / 2 ? 50 : 200; },
                         [](int, int, int) { return 0; });
  });
  // Label 3 everywhere but the plane z = 0 of the volume, which carries label 4.
  m_renderer->SetVolumeSize(glm::ivec3(2 * kAnalysisBlock));
  m_renderer->ResetMaskBuffer(false);
  std::shared_ptr<Raster> mask = m_renderer->GetMaskRaster();
  ASSERT_TRUE(mask);
  const glm::ivec3 size = mask->GetSize();
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x)
        reinterpret_cast<uint16_t*>(mask->GetScanLinePtr(y, z))[x] = z == 0 ? 4 : 3;
  m_renderer->ResetMaskBuffer(true);
  // Only the bright voxels pass: the lower threshold at half the range.
  Render().EnableOption("COLORRGB", false, true);
  RenderSlider<glm::vec2>* threshold = Render().GetVec2Slider("Threshold");
  ASSERT_NE(threshold, nullptr);
  threshold->value.x = std::log(0.5f * (1.0f - std::exp(-4.0f)) + std::exp(-4.0f));
  const glm::vec2 native = Render().GetNativeThreshold(0, false);
  ASSERT_GT(native.x, 50.0f / 255.0f);
  ASSERT_LT(native.x, 200.0f / 255.0f);

  driver.SetMaskID(3);
  driver.SetCullMask(true);
  Draw(driver);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  Raster after = Raster::ConstructEmpty(Raster::R16, size);
  VolumeTexture texture = m_renderer->GetMaskTexture();
  ASSERT_TRUE(texture.ReadBack(after, GL_RED, GL_UNSIGNED_SHORT));
  int kept = 0, cut = 0, other = 0, wrong = 0;
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) {
        const uint16_t label = reinterpret_cast<const uint16_t*>(after.GetScanLinePtr(y, z))[x];
        const bool bright = x % kAnalysisBlock >= kAnalysisBlock / 2;
        const uint16_t expected = z == 0 ? 4 : bright ? 3 : 0;
        if (label != expected) ++wrong;
        (z == 0 ? other : bright ? kept : cut)++;
      }
  EXPECT_EQ(wrong, 0) << kept << " kept, " << cut << " cut, " << other << " other";
}

}  // namespace
