// The octree driver's drawing under Mesa: the volume pass into a scene target, the view
// settings, slices and orthogonal patches.
#include "foundation/voxels/octreedriver.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <tuple>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/dataslicerenderer.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projectfileio/index.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"
#include "support/glhook.h"
#include "support/logcapture.h"
#include "support/memoryproject.h"
#include "support/octreedriverpeer.h"
#include "support/volumegl.h"

namespace {

using OvTest::MemoryProject;
constexpr int kSize = 64;

// A raster of `size` whose voxel (x, y, z) is f(x, y, z).
template <typename F>
Raster MakeVolume(glm::ivec3 size, F f) {
  Raster r = Raster::ConstructEmpty(Raster::R8, size);
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x) r.GetScanLinePtr(y, z)[x] = uint8_t(f(x, y, z));
  return r;
}

class OctreeDriverDrawTest : public OvTest::VolumeGLTest {
 protected:
  void SetUp() override {
    VolumeGLTest::SetUp();
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->SetCurrentPalette(0);
    m_renderer = std::make_unique<DenseVoxelRenderer>();
    m_renderer->Init(100, 100);
    m_renderer->SetVoxelDistortion(false);
  }

  // One block of `size` holding `raster` (K = 8, height 0), or the default raster of a taller
  // tree, read at once.
  void Open(OctreeDriver& driver, int height, glm::ivec3 block, const Raster* raster,
            bool immediate = true) {
    MemoryProject::Options options;
    options.height = height;
    options.blockSize = block;
    options.immediate = immediate;
    m_project = MemoryProject::Create(options);
    if (raster)
      for (int id = 0; id < ProjectIO::BlocksPerFrame(8, height); ++id)
        m_project->SetBlock(id, *raster);
    driver.Init(MemoryProject::Handle(m_project), &m_transformation, m_schemes.get(),
                m_renderer.get(), &m_core, false);
  }

  // Eight 32^3 blocks of `volume` (64^3, one or two channels) at the finest level of a
  // two-level tree, read at once: rays cross blocks and composite across them.
  void OpenEightBlocks(OctreeDriver& driver, const Raster& volume, bool twoChannels = false) {
    MemoryProject::Options options;
    options.height = 1;
    options.blockSize = glm::ivec3(32);
    options.dataType = twoChannels ? ProjectIO::UINT16 : ProjectIO::UINT8;
    options.channels = twoChannels ? ProjectIO::TwoChannels : ProjectIO::SingleChannel;
    m_project = MemoryProject::Create(options);
    for (int child = 0; child < 8; ++child) {
      const glm::ivec3 corner(child & 1, (child >> 1) & 1, (child >> 2) & 1);
      m_project->SetBlock(1 + child, volume.Crop(corner * 32, glm::ivec3(32)));
    }
    driver.Init(MemoryProject::Handle(m_project), &m_transformation, m_schemes.get(),
                m_renderer.get(), &m_core, false);
  }

  // A frame of the 96 x 72 `scene` seen from `from` towards the origin, over a scene whose
  // depth is cleared to `depth` (1: nothing in front of the volume).
  std::vector<uint8_t> DrawBehind(OctreeDriver& driver, OvTest::SceneTarget& scene,
                                  const glm::vec3& from, float depth) {
    QF::Camera camera = OvTest::LookAt(from, glm::vec3(0), 45.0f, 96.0f / 72.0f, 72);
    scene.BindAndClear();
    glClearDepth(depth);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    driver.Draw(scene.DepthTexture(), false, &camera);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return scene.Read();
  }

  // The viewer at `eye`: the head and eye the application stores, and the update's view.
  void Place(OctreeDriver& driver, const glm::vec3& eye) {
    m_core.worldTransform.SetHeadPosition(eye);
    m_core.worldTransform.SetEyePosition(eye);
    driver.Update();
  }

  // Draws the driver's volume into `scene` seen from `eye` toward `target`.
  void DrawInto(OctreeDriver& driver, OvTest::SceneTarget& scene, const glm::vec3& eye,
                const glm::vec3& target) {
    QF::Camera camera =
        OvTest::LookAt(eye, target, 45.0f, float(scene.width) / scene.height, scene.height);
    scene.BindAndClear();
    driver.Draw(scene.DepthTexture(), false, &camera);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  static glm::vec4 UniformVec4(QF::Shader* program, const char* name) {
    glm::vec4 value(-9.0f);
    const int location = program->GetUniform(name).location;
    if (location >= 0) glGetUniformfv(GLuint(program->GetProgramID()), location, &value[0]);
    return value;
  }

  OvTest::FakeOctreeCore m_core;
  OvTest::FixedTransformation m_transformation;
  std::unique_ptr<RenderSchemes> m_schemes;
  std::unique_ptr<DenseVoxelRenderer> m_renderer;
  std::shared_ptr<MemoryProject> m_project;
};

const Raster& Bright() {
  static const Raster raster = MakeVolume(glm::ivec3(16), [](int, int, int) { return 200; });
  return raster;
}

TEST_F(OctreeDriverDrawTest, ABrightBlockLightsTheCentreAndACutPlaneRemovesItsHalf) {
  const struct {
    const char* what;
    bool plane;
    bool leftLit, rightLit;
  } cases[] = {
      {"whole block", false, true, true},
      // Keeps x >= 0, the right half of the picture.
      {"cut at x = 0", true, false, true},
  };
  for (const auto& c : cases) {
    OctreeDriver driver;
    Open(driver, 0, glm::ivec3(16), &Bright());
    if (c.plane) driver.SetCutPlaneObject(glm::vec4(1, 0, 0, 0), false);
    Place(driver, glm::vec3(0, -6, 0));
    OvTest::SceneTarget scene(kSize, kSize);
    DrawInto(driver, scene, glm::vec3(0, -6, 0), glm::vec3(0));
    EXPECT_EQ(scene.Pixel(kSize / 2 - 6, kSize / 2).r > 40, c.leftLit) << c.what;
    EXPECT_EQ(scene.Pixel(kSize / 2 + 6, kSize / 2).r > 40, c.rightLit) << c.what;
    for (glm::ivec2 corner : {glm::ivec2(0, 0), glm::ivec2(kSize - 1, 0), glm::ivec2(0, kSize - 1),
                              glm::ivec2(kSize - 1, kSize - 1)})
      EXPECT_EQ(scene.Pixel(corner.x, corner.y), glm::ivec4(0)) << c.what;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.what;
  }
}

// Foveated, each pixel of the distorted target takes its ray from the ray map and a block
// shades only the pixels its grid cells reach: the picture must show the same volume as the
// plain one, only coarser towards the edges.
TEST_F(OctreeDriverDrawTest, TheFoveatedPictureShowsWhatThePlainOneShows) {
  constexpr int kPicture = 160;
  const float saved = ConfigManager::GetFloatVariable("voxelDistortionCoeff");
  ConfigManager::SetFloatVariable("voxelDistortionCoeff", 4.0f);
  // Eight blocks seen at a slant, so that their rectangles differ and overlap.
  const glm::vec3 eye(2.5f, -5.0f, 1.5f);
  std::vector<uint8_t> lit[2];
  for (const bool foveated : {false, true}) {
    OctreeDriver driver;
    Open(driver, 1, glm::ivec3(16), &Bright());
    m_renderer->SetVoxelDistortion(foveated);
    Place(driver, eye);
    OctreeDriverTestPeer(driver).SetResolutionMode(1);
    OctreeDriverTestPeer(driver).SetFixedLevel(1);
    OvTest::Converge(driver, *m_project);
    OvTest::SceneTarget scene(kPicture, kPicture);
    DrawInto(driver, scene, eye, glm::vec3(0));
    const std::vector<uint8_t> pixels = scene.Read();
    for (size_t i = 0; i < pixels.size(); i += 4) lit[foveated].push_back(pixels[i] > 40);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  m_renderer->SetVoxelDistortion(false);
  ConfigManager::SetFloatVariable("voxelDistortionCoeff", saved);
  const auto count = [](const std::vector<uint8_t>& v) {
    return std::count(v.begin(), v.end(), 1);
  };
  size_t differing = 0;
  for (size_t i = 0; i < lit[0].size(); ++i) differing += lit[0][i] != lit[1][i];
  ASSERT_GT(count(lit[0]), kPicture * kPicture / 20);
  EXPECT_LT(std::abs(count(lit[1]) - count(lit[0])), count(lit[0]) / 50);
  EXPECT_LT(differing, lit[0].size() / 100);
  const size_t centre = size_t(kPicture / 2) * kPicture + kPicture / 2;
  EXPECT_TRUE(lit[0][centre] && lit[1][centre]);
}

TEST_F(OctreeDriverDrawTest, PatchesReplaceTheVolume) {
  OctreeDriver driver;
  Open(driver, 0, glm::ivec3(16), &Bright());
  Place(driver, glm::vec3(0, -6, 0));
  driver.EnableOrthogonalPatches(true);
  OvTest::SceneTarget scene(kSize, kSize);
  glActiveTexture(GL_TEXTURE4);
  GLuint marker = 0;
  glGenTextures(1, &marker);
  glBindTexture(GL_TEXTURE_2D, marker);
  glActiveTexture(GL_TEXTURE0);
  DrawInto(driver, scene, glm::vec3(0, -6, 0), glm::vec3(0));
  const std::vector<uint8_t> pixels = scene.Read();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 0; }));
  glActiveTexture(GL_TEXTURE4);
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glActiveTexture(GL_TEXTURE0);
  EXPECT_EQ(GLuint(bound), marker);
  glDeleteTextures(1, &marker);
}

TEST_F(OctreeDriverDrawTest, TheEmissionModelCompositesWithStraightAlpha) {
  const struct {
    const char* option;
    int blit;
  } cases[] = {{nullptr, 4}, {"EMISSION", 3}, {"MAXPROJECTION", 4}};
  for (const auto& c : cases) {
    OctreeDriver driver;
    Open(driver, 0, glm::ivec3(16), &Bright());
    RenderSchemes::Render& render = *m_schemes->GetCurrentRender();
    render.EnableOption("EMISSION", false, false);
    render.EnableOption("MAXPROJECTION", false, false);
    if (c.option) render.EnableOption(c.option, true, true);
    Place(driver, glm::vec3(0, -6, 0));
    OvTest::SceneTarget scene(kSize, kSize);
    DrawInto(driver, scene, glm::vec3(0, -6, 0), glm::vec3(0));
    EXPECT_EQ(m_renderer->GetBlitBlendMode(), c.blit) << (c.option ? c.option : "none");
    EXPECT_EQ(m_renderer->GetVolumeBlendMode(), 0);
    EXPECT_GT(scene.Pixel(kSize / 2, kSize / 2).r, 40) << (c.option ? c.option : "none");
  }
}

// Through the shipped scheme: by default a voxel takes its channel's colour (white, or what
// the colour switch chose); "COLORMAP" colours it from the palette by its level and "ZMAP"
// from the palette by its height, so a rising ramp of "cool" (cyan to magenta) turns from
// cyan at the bottom to magenta at the top. The maximum projection keeps each colour pure.
TEST_F(OctreeDriverDrawTest, ChannelColourColourMapAndDepthColours) {
  const Raster ramp =
      MakeVolume(glm::ivec3(16), [](int, int, int z) { return uint8_t(120 + 8 * z); });
  // A one-channel project's colour matrix: its channel's colour in column 0.
  const glm::mat4 white(glm::vec4(1), glm::vec4(0), glm::vec4(0), glm::vec4(0));
  const glm::mat4 red(glm::vec4(1, 0, 0, 1), glm::vec4(0), glm::vec4(0), glm::vec4(0));
  const struct {
    const char* what;
    const char* option;
    int palette;  // built-in map number - 1
    bool redChannel;
    // The expected colours (r, g, b > 60 or < 30, -1 for anything) at the bottom and top.
    glm::ivec3 bottom, top;
  } cases[] = {
      {"white channel", nullptr, 1, false, {1, 1, 1}, {1, 1, 1}},
      {"red channel", nullptr, 1, true, {1, 0, 0}, {1, 0, 0}},
      {"colour map hot", "COLORMAP", 1, false, {1, -1, 0}, {1, 1, -1}},
      // Checked below: the hue turns from green-blue to red-blue towards the top.
      {"depth colours cool", "ZMAP", 2, false, {-1, 1, 1}, {1, -1, 1}},
  };
  for (const auto& c : cases) {
    OctreeDriver driver;
    Open(driver, 0, glm::ivec3(16), &ramp);
    m_schemes->SetCurrentPalette(c.palette);
    m_renderer->SetColorMatrix(c.redChannel ? red : white);
    RenderSchemes::Render& render = *m_schemes->GetCurrentRender();
    render.EnableOption("MAXPROJECTION", true, true);
    for (const char* option : {"COLORMAP", "ZMAP"}) render.EnableOption(option, false, true);
    if (c.option) render.EnableOption(c.option, true, true);
    ASSERT_TRUE(c.option == nullptr || render.IsOptionEnabled(c.option)) << c.what;
    Place(driver, glm::vec3(0, -6, 0));
    OvTest::SceneTarget scene(kSize, kSize);
    DrawInto(driver, scene, glm::vec3(0, -6, 0), glm::vec3(0));
    // Rows are bottom first; the block spans the middle third of the picture.
    const glm::ivec4 low = scene.Pixel(kSize / 2, kSize / 2 - 5);
    const glm::ivec4 high = scene.Pixel(kSize / 2, kSize / 2 + 5);
    for (int i = 0; i < 3; ++i) {
      for (const auto& [expected, seen, where] :
           {std::tuple(c.bottom[i], low[i], "bottom"), std::tuple(c.top[i], high[i], "top")}) {
        if (expected == 1) {
          EXPECT_GT(seen, 60) << c.what << " " << where << " channel " << i;
        }
        if (expected == 0) {
          EXPECT_LT(seen, 30) << c.what << " " << where << " channel " << i;
        }
      }
    }
    if (c.option && std::string(c.option) == "ZMAP") {
      // Red over green (the level scales both alike).
      const auto redness = [](const glm::ivec4& p) { return float(p.r) / float(std::max(p.g, 1)); };
      EXPECT_GT(redness(high), 1.5f * redness(low))
          << c.what << ": " << low.r << "," << low.g << " below, " << high.r << "," << high.g
          << " above";
    }
  }
}

TEST_F(OctreeDriverDrawTest, BlocksFromSevenUnitsAwayAreNotDrawn) {
  const struct {
    glm::vec3 eye, target;
    float distance;
    bool drawn;
  } cases[] = {
      {{0, -8, 0}, {0, 0, 0}, 7.0f, false},
      {{0, -7.9f, 0}, {0, 0, 0}, 6.9f, true},
      // Inside the block the distance is negative.
      {{0, -0.5f, 0}, {0, 1, 0}, -0.5f, true},
  };
  for (const auto& c : cases) {
    OctreeDriver driver;
    Open(driver, 0, glm::ivec3(16), &Bright());
    Place(driver, c.eye);
    const DrawListEntry root{glm::vec3(-1), glm::vec3(1), 0};
    EXPECT_NEAR(driver.GetBlockDistance(root), c.distance, 1e-5f);
    OvTest::SceneTarget scene(kSize, kSize);
    DrawInto(driver, scene, c.eye, c.target);
    EXPECT_EQ(scene.Pixel(kSize / 2, kSize / 2).r > 0, c.drawn) << c.distance;
  }
}

TEST_F(OctreeDriverDrawTest, AFakeHeadMovesTheSortKeyButNotTheClippingHead) {
  OctreeDriver driver;
  Open(driver, 0, glm::ivec3(16), &Bright());
  const glm::vec3 fake(0.5f, -6.0f, 0.25f), head(0.25f, -5.0f, 0.75f);
  driver.SetFakeHeadPosition(fake);
  driver.SetUseFakeHeadPosition(true);
  m_core.worldTransform.SetHeadPosition(head);
  m_core.worldTransform.SetEyePosition(glm::vec3(0, -6, 0));
  driver.Update();
  OvTest::SceneTarget scene(kSize, kSize);
  DrawInto(driver, scene, glm::vec3(0, -6, 0), glm::vec3(0));
  OctreeDriverTestPeer peer(driver);
  EXPECT_EQ(peer.HeadPositionObject(), fake);
  QF::Shader* shader = m_schemes->GetCurrentRender()->GetShader();
  EXPECT_EQ(glm::vec3(UniformVec4(shader, "u_headPosition")), head);
}

TEST_F(OctreeDriverDrawTest, AQueuedEditAsksForTheStatisticsAgain) {
  OctreeDriver driver;
  Open(driver, 0, glm::ivec3(16), &Bright());
  Place(driver, glm::vec3(0, -6, 0));
  OctreeDriverTestPeer peer(driver);
  EXPECT_FALSE(peer.CalculateColoc());
  m_renderer->QueueEdit(DenseVoxelRenderer::QueuedEdit{});
  OvTest::SceneTarget scene(kSize, kSize);
  DrawInto(driver, scene, glm::vec3(0, -6, 0), glm::vec3(0));
  // The histogram is computed in this draw; colocalisation and the count wait for the next.
  EXPECT_TRUE(driver.GetIsHistogramReady());
  EXPECT_FALSE(peer.CreateHistogram());
  EXPECT_TRUE(peer.CalculateColoc());
  EXPECT_TRUE(peer.CountVolume());
  EXPECT_FALSE(m_renderer->HasQueuedEdits());
}

TEST_F(OctreeDriverDrawTest, AnEmptyCutPlaneSlotReachesTheShaderAsAPlaneThatKeepsAll) {
  OctreeDriver driver;
  Open(driver, 0, glm::ivec3(16), &Bright());
  driver.SetCutPlaneObject(glm::vec4(0.0f), false);
  ASSERT_EQ(driver.GetCutPlaneCount(), 1);
  Place(driver, glm::vec3(0, -6, 0));
  OvTest::SceneTarget scene(kSize, kSize);
  DrawInto(driver, scene, glm::vec3(0, -6, 0), glm::vec3(0));
  QF::Shader* shader = m_schemes->GetCurrentRender()->GetShader();
  EXPECT_EQ(UniformVec4(shader, "u_planeList[0]"), glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(m_renderer->GetCutPlaneCount(), 1);
  EXPECT_GT(scene.Pixel(kSize / 2, kSize / 2).r, 40);
}

TEST_F(OctreeDriverDrawTest, AForcedDrawOfAWithheldBlockEndsWithinItsBound) {
  OctreeDriver driver;
  Open(driver, 1, glm::ivec3(8), nullptr, false);
  OctreeDriverTestPeer peer(driver);
  // The root arrives; the finer blocks are then withheld.
  Place(driver, glm::vec3(0, -6, 0));
  m_project->Drain();
  driver.Update();
  ASSERT_TRUE(driver.GetNodeByID(0)->texture.HasData());
  m_project->HoldReads();
  driver.SetForceHighRes(true);
  // The forced selection asks for the finer blocks, which do not come.
  driver.Update();
  peer.SetForcedDrawBound(std::chrono::milliseconds(300));
  OvTest::LogCapture log;
  OvTest::SceneTarget scene(kSize, kSize);
  const auto start = std::chrono::steady_clock::now();
  DrawInto(driver, scene, glm::vec3(0, -6, 0), glm::vec3(0));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  m_project->ReleaseReads();
  m_project->Drain();
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  EXPECT_GE(elapsed, std::chrono::milliseconds(300));
  EXPECT_TRUE(log.Contains("Forced full-resolution draw stopped: 0 of 8 blocks drawn."))
      << log.Text();
}

TEST_F(OctreeDriverDrawTest, CutPlaneSlotsAndTheirOption) {
  OctreeDriver driver;
  Open(driver, 0, glm::ivec3(16), &Bright());
  const glm::vec4 a(1, 0, 0, 0.1f), b(0, 1, 0, 0.2f), c(0, 0, 1, 0.3f);

  // Selecting slots.
  const struct {
    int from;
    bool next;
    int to;
  } steps[] = {{9, true, 0}, {3, true, 4}, {12, true, 0}, {0, false, 0}, {5, false, 4}};
  for (const auto& s : steps) {
    driver.SelectCutplaneIndex(s.from);
    s.next ? driver.NextCutplane() : driver.PreviousCutplane();
    EXPECT_EQ(driver.GetCutplaneIndex(), s.to) << s.from << (s.next ? " next" : " previous");
  }

  // The option goes on once and tells peers the new variant; with it on nothing is sent.
  RenderSchemes::Render& render = *m_schemes->GetCurrentRender();
  StateSync::WorldState& shared = m_core.shared;
  shared.SetField(StateSync::RecordOffset::ShaderVariant, int32_t(-7));
  driver.SelectCutplaneIndex(0);
  driver.SetCutPlaneObject(a);
  EXPECT_TRUE(render.IsOptionEnabled("CUT_PLANE"));
  EXPECT_EQ(shared.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant),
            render.GetActiveVariant());
  shared.SetField(StateSync::RecordOffset::ShaderVariant, int32_t(-7));
  driver.SelectCutplaneIndex(1);
  driver.SetCutPlaneObject(b);
  EXPECT_EQ(shared.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant), -7);

  // A slot past the count raises it to the slot.
  driver.SelectCutplaneIndex(4);
  driver.SetCutPlaneObject(c);
  EXPECT_EQ(driver.GetCutPlaneCount(), 5);
  driver.SelectCutplaneIndex(12);
  driver.SetCutPlaneObject(a);
  EXPECT_EQ(driver.GetCutPlaneCount(), 5);

  // Removing a plane shifts the later ones and selects the first free slot.
  driver.ResetCutplane(false);
  EXPECT_TRUE(render.IsOptionEnabled("CUT_PLANE"));
  EXPECT_EQ(driver.GetCutPlaneCount(), 0);
  for (const glm::vec4& plane : {a, b, c}) {
    driver.SetCutPlaneObject(plane);
    driver.NextCutplane();
  }
  driver.RemoveCutplane(5);
  EXPECT_EQ(driver.GetCutPlaneCount(), 3);
  driver.RemoveCutplane(1);
  EXPECT_EQ(driver.GetCutPlaneCount(), 2);
  EXPECT_EQ(driver.GetCutplaneIndex(), 2);
  const std::vector<glm::vec4> list = driver.GetCutPlaneList();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], c);
  EXPECT_EQ(list[2], glm::vec4(0.0f));

  // A reset that tells peers also turns the option off.
  driver.ResetCutplane(true);
  EXPECT_FALSE(render.IsOptionEnabled("CUT_PLANE"));
  EXPECT_EQ(shared.GetField<int32_t>(StateSync::RecordOffset::ShaderVariant),
            render.GetActiveVariant());
}

// ---- Slices

TEST_F(OctreeDriverDrawTest, ASliceUsesTheRenderSlidersWithoutBrightnessWhenAsked) {
  const struct {
    bool rgb, useBrightness;
    float intensity;
    glm::vec4 rgba;
  } cases[] = {
      {false, false, 1.0f, glm::vec4(-9.0f)},
      {false, true, 3.0f, glm::vec4(-9.0f)},
      {true, false, 1.0f, glm::vec4(1.0f)},
      {true, true, 3.0f, glm::vec4(2.0f, 0.5f, 1.0f, 4.0f)},
  };
  for (const auto& c : cases) {
    OctreeDriver driver;
    Open(driver, 0, glm::ivec3(16), &Bright());
    RenderSchemes::Render& render = *m_schemes->GetCurrentRender();
    render.EnableOption("COLORRGB", c.rgb, false);
    render.GetFloatSlider("Brightness")->value = std::log(3.0f);
    render.GetVec3Slider("Brightness")->value = glm::log(glm::vec3(2.0f, 0.5f, 1.0f));
    render.GetFloatSlider("Brightness  Ch. 4")->value = std::log(4.0f);
    Place(driver, glm::vec3(0, -6, 0));
    for (bool foveated : {true, false}) {
      m_renderer->SetVoxelDistortion(foveated);
      QF::FBO* target = driver.RenderSlice(glm::mat4(1.0f), glm::mat4(1.0f), c.useBrightness);
      ASSERT_EQ(target, &m_renderer->GetColorTarget());
      EXPECT_EQ(m_renderer->GetIsFoveatedEnabled(), foveated);
      QF::Shader* program = m_schemes->GetSliceRender()->GetShader();
      EXPECT_EQ(m_schemes->GetSliceRender()->IsOptionEnabled("COLORRGB"), c.rgb);
      EXPECT_NEAR(UniformVec4(program, "u_intensity").x, c.intensity, 1e-5f);
      const glm::vec4 rgba = UniformVec4(program, "u_intensity_rgba");
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(rgba[k], c.rgba[k], 1e-5f) << c.rgb;
    }
  }
}

TEST_F(OctreeDriverDrawTest, AFixedLevelSliceEvictsNothing) {
  OctreeDriver driver;
  Open(driver, 1, glm::ivec3(8), nullptr);
  OctreeDriverTestPeer peer(driver);
  peer.SetCamera(OvTest::CameraLookingAt(glm::vec3(0, -3, 0), glm::vec3(0)));
  peer.SetLodScale(1e6f);
  Place(driver, glm::vec3(0, -3, 0));
  OvTest::Converge(driver, *m_project);
  const std::vector<int> cached = peer.CachedIDs();
  ASSERT_EQ(cached.size(), 9u);
  // The fixed level's selection takes the eight children; the root stays cached, and a draw
  // of that level would evict it.
  driver.SetResolutionMode(1);
  peer.SetFixedLevel(1);
  driver.Update();
  ASSERT_EQ(peer.CachedIDs(), cached);
  driver.RenderSlice(glm::mat4(1.0f), glm::mat4(1.0f), false);
  EXPECT_EQ(peer.CachedIDs(), cached);
  EXPECT_EQ(driver.GetDrawList().size(), 8u);
}

TEST_F(OctreeDriverDrawTest, AZSliceOfARampRisesLeftToRight) {
  const Raster ramp = MakeVolume(glm::ivec3(64), [](int x, int, int) { return 4 * x; });
  OctreeDriver driver;
  Open(driver, 0, glm::ivec3(64), &ramp);
  Place(driver, glm::vec3(0, 0, 5));
  // A slab 0.02 thick around z = 0, the box's x and y across the picture.
  const glm::mat4 view = glm::inverse(glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, 0.01f)));
  QF::FBO* target = driver.RenderSlice(view, glm::mat4(1.0f), false);
  ASSERT_NE(target, nullptr);
  std::vector<uint8_t> row(512 * 4);
  target->BindRead();
  glReadPixels(0, 256, 512, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_LT(row[0], 16);
  EXPECT_GT(row[511 * 4], 239);
  for (int x = 8; x < 512; x += 8) EXPECT_GE(row[size_t(x) * 4], row[size_t(x - 8) * 4]) << x;
}

TEST_F(OctreeDriverDrawTest, ThreePatchesLieInThePlanesOfTheirFrame) {
  VoxelProject& project = m_core.project;
  project.Init();
  const Raster ramp = MakeVolume(glm::ivec3(16), [](int x, int, int) { return 16 * x; });
  MemoryProject::Options options;
  options.height = 0;
  options.blockSize = glm::ivec3(16);
  m_project = MemoryProject::Create(options);
  m_project->SetBlock(0, ramp);
  OctreeDriver& driver = *project.GetOctree();
  driver.Init(MemoryProject::Handle(m_project), project.GetTransformation(),
              project.GetRenderSchemes(), project.GetDVR().lock().get(), &m_core, false);
  Place(driver, glm::vec3(0, -3, 0));
  DataSliceRenderer& slices = *project.GetDataSliceRenderer();

  // Disabled: nothing is added and the bindings stay.
  OvTest::SceneTarget scene(kSize, kSize);
  scene.fbo.Bind();
  driver.RenderOrthogonalPatches();
  EXPECT_TRUE(slices.GetVertices().empty());

  const glm::vec3 p(0.1f, -0.2f, 0.3f);
  const glm::mat4 m = glm::rotate(glm::mat4(1.0f), 0.5f, glm::normalize(glm::vec3(1, 1, 0)));
  driver.EnableOrthogonalPatches(true);
  driver.SetOrthogonalPatches(p, m, 0.8f);
  driver.RenderOrthogonalPatches();
  GLint draw = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  EXPECT_EQ(GLuint(draw), scene.fbo.GetFramebufferID());
  ASSERT_EQ(slices.GetVertices().size(), 9u);
  ASSERT_EQ(slices.GetSlices().size(), 9u);
  const int planes[3][2] = {{0, 2}, {1, 2}, {0, 1}};
  for (int patch = 0; patch < 3; ++patch) {
    const glm::vec3 normal =
        glm::cross(glm::vec3(m[planes[patch][0]]), glm::vec3(m[planes[patch][1]]));
    for (int k = 0; k < 3; ++k) {
      const glm::vec3 v = slices.GetVertices()[size_t(3 * patch + k)].position;
      EXPECT_NEAR(glm::dot(v - p, normal), 0.0f, 1e-5f) << patch << " " << k;
    }
    EXPECT_NE(slices.GetSlices()[size_t(3 * patch)].texture, nullptr);
  }
  // Each patch holds its own slice of the ramp: something was drawn into every target.
  for (int patch = 0; patch < 3; ++patch) {
    const std::shared_ptr<QF::Texture>& texture = slices.GetSlices()[size_t(3 * patch)].texture;
    std::vector<uint8_t> pixels(512 * 512 * 4);
    texture->Bind(0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    texture->Unbind();
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v > 0; }))
        << patch;
  }
  // While the patches are on the volume is not drawn.
  DrawInto(driver, scene, glm::vec3(0, -3, 0), glm::vec3(0));
  const std::vector<uint8_t> pixels = scene.Read();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- The ray-cast picture against references made by the renderer before its frame got
// faster (early exits, empty-space skipping and reused frames must not change what is seen):
// a mean difference of at most one grey level and no channel of a pixel off by more than 8.
// The ray jitter starts from its seed for each picture. OV_WRITE_PICTURES=1 writes the
// references again (into the source tree) instead of comparing.

struct PictureCase {
  const char* name;
  bool twoChannels;    // 16-bit, two channels through red and green (COLORRGB)
  const char* option;  // a render option, or ""
  bool filtered;       // trilinear, one step per voxel, rays ended at 1 - 1/255 (else shipped)
};

// A seeded 64^3 volume: dim noise with bright balls, per channel.
Raster PictureVolume(bool twoChannels) {
  const glm::ivec3 n(64);
  Raster r = Raster::ConstructEmpty(twoChannels ? Raster::RG16 : Raster::R8, n);
  std::mt19937 random(7u);
  const int channels = twoChannels ? 2 : 1;
  for (int c = 0; c < channels; ++c) {
    std::vector<uint8_t> v(size_t(n.x) * n.y * n.z);
    for (uint8_t& x : v) x = uint8_t(random() & 15);
    for (int ball = 0; ball < 10; ++ball) {
      const glm::vec3 centre(float(random() % 64), float(random() % 64), float(random() % 64));
      const float radius = 3.0f + float(random() % 9);
      for (int z = 0; z < n.z; ++z)
        for (int y = 0; y < n.y; ++y)
          for (int x = 0; x < n.x; ++x)
            if (glm::length(glm::vec3(x, y, z) - centre) <= radius)
              v[(size_t(z) * n.y + y) * n.x + x] = uint8_t(96 + (random() & 63));
    }
    for (int z = 0; z < n.z; ++z)
      for (int y = 0; y < n.y; ++y)
        for (int x = 0; x < n.x; ++x) {
          const uint8_t value = v[(size_t(z) * n.y + y) * n.x + x];
          uint8_t* row = r.GetScanLinePtr(y, z);
          if (!twoChannels) {
            row[x] = value;
          } else {
            const uint16_t wide = uint16_t(value * 257);
            std::memcpy(row + (x * 2 + c) * 2, &wide, 2);
          }
        }
  }
  return r;
}

std::string PicturePath(const char* name) {
  return std::string(OV_SOURCE_ROOT) + "tests/foundation/voxels/pictures/raycast_" + name + ".ppm";
}

TEST_F(OctreeDriverDrawTest, TheRayCastPictureMatchesItsReference) {
  constexpr int kWidth = 128, kHeight = 96;
  static const PictureCase kCases[] = {
      {"grey", false, "", false},
      {"channels", true, "", false},
      {"emission", false, "EMISSION", false},
      {"maxprojection", false, "MAXPROJECTION", false},
      {"grey_filtered", false, "", true},
      {"channels_filtered", true, "", true},
  };
  const bool write = std::getenv("OV_WRITE_PICTURES") != nullptr;
  const glm::vec3 eye(1.6f, -3.1f, 1.2f);
  for (const PictureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->SetCurrentPalette(0);
    RenderSchemes::Render* render = m_schemes->GetCurrentRender();
    ASSERT_NE(render, nullptr);
    if (c.twoChannels) render->EnableOption("COLORRGB", true, false);
    if (*c.option) render->EnableOption(c.option, true, false);
    // One channel is white, as a project sets it.
    glm::mat4 colours(glm::vec4(1), glm::vec4(0), glm::vec4(0), glm::vec4(0));
    if (c.twoChannels) {
      colours = glm::mat4(0.0f);
      colours[0] = glm::vec4(1, 0, 0, 1);
      colours[1] = glm::vec4(0, 1, 0, 1);
    }
    m_renderer->SetColorMatrix(colours);
    // The block textures take their filter from the setting as they are uploaded.
    ConfigManager::SetBoolVariable("interpolateVoxels", c.filtered);
    if (c.filtered)
      m_renderer->SetRaySampling(1.0f, 1.0f - 1.0f / 255.0f);
    else
      m_renderer->SetRaySampling(2.0f, 0.98f);

    OctreeDriver driver;
    OpenEightBlocks(driver, PictureVolume(c.twoChannels), c.twoChannels);
    Place(driver, eye);
    OctreeDriverTestPeer(driver).SetResolutionMode(1);
    OctreeDriverTestPeer(driver).SetFixedLevel(1);
    ASSERT_GT(OvTest::Converge(driver, *m_project), 0);
    OvTest::SceneTarget scene(kWidth, kHeight);
    m_renderer->RestartNoise();
    DrawInto(driver, scene, eye, glm::vec3(0));
    const std::vector<uint8_t> rgba = scene.Read();
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
      rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    m_renderer->SetColorMatrix(glm::mat4(1.0f));

    const std::string path = PicturePath(c.name);
    const std::string header =
        "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
    if (write) {
      std::ofstream out(path, std::ios::binary);
      out << header;
      out.write(reinterpret_cast<const char*>(rgb.data()), std::streamsize(rgb.size()));
      ASSERT_TRUE(out.good()) << path;
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.size(), header.size() + rgb.size()) << path;
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << path;
    double sum = 0;
    int worst = 0, lit = 0;
    for (size_t i = 0; i < rgb.size(); ++i) {
      const int reference = uint8_t(text[header.size() + i]);
      const int d = std::abs(int(rgb[i]) - reference);
      sum += d;
      worst = std::max(worst, d);
      lit += reference > 40;
    }
    // The references show the volume, not an empty picture.
    EXPECT_GT(lit, int(rgb.size() / 20));
    EXPECT_LE(sum / double(rgb.size()), 1.0);
    EXPECT_LE(worst, 8);
    std::printf("picture %s: mean %.3f worst %d\n", c.name, sum / double(rgb.size()), worst);
  }
  ConfigManager::SetBoolVariable("interpolateVoxels", false);
}

// Draw calls of the volume pass, counted while a test hooks them.
int g_volumeDraws = 0;
PFNGLDRAWELEMENTSPROC g_drawElements = nullptr;
void GLAD_API_PTR CountedDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  ++g_volumeDraws;
  g_drawElements(mode, count, type, indices);
}

// The maximum projection of eight 16^3 blocks at the finest level, seen from one place: each
// block's voxels from `voxel` (child index 0 .. 7, position in the block), the lower
// threshold and the window's top as fractions of the range. Counts the draws of the pass.
class MaximumProjectionTest : public OctreeDriverDrawTest {
 protected:
  std::vector<uint8_t> Frame(const std::function<int(int, glm::ivec3)>& voxel, float threshold,
                             float windowTop, int& draws) {
    RenderSchemes::Render& render = *m_schemes->GetCurrentRender();
    render.EnableOption("EMISSION", false, false);
    render.EnableOption("MAXPROJECTION", true, true);
    // Both sliders are logarithmic over e^-4 .. 1, uploaded as fractions of it.
    const float low = std::exp(-4.0f);
    const auto slider = [&](float q) { return std::log(q * (1.0f - low) + low); };
    render.GetVec2Slider("Threshold")->value = glm::vec2(slider(threshold), 0.0f);
    render.GetVec2Slider("Window")->value = glm::vec2(-4.0f, slider(windowTop));
    OctreeDriver driver;
    MemoryProject::Options options;
    options.height = 1;
    options.blockSize = glm::ivec3(16);
    m_project = MemoryProject::Create(options);
    for (int child = 0; child < 8; ++child)
      m_project->SetBlock(1 + child, MakeVolume(glm::ivec3(16), [&](int x, int y, int z) {
                            return voxel(child, glm::ivec3(x, y, z));
                          }));
    driver.Init(MemoryProject::Handle(m_project), &m_transformation, m_schemes.get(),
                m_renderer.get(), &m_core, false);
    const glm::vec3 eye(0.4f, -5.0f, 0.7f);
    Place(driver, eye);
    OctreeDriverTestPeer(driver).SetResolutionMode(1);
    OctreeDriverTestPeer(driver).SetFixedLevel(1);
    EXPECT_GT(OvTest::Converge(driver, *m_project), 0);
    OvTest::SceneTarget scene(kSize, kSize);
    m_renderer->RestartNoise();
    g_volumeDraws = 0;
    {
      OvTest::ScopedGLHook<PFNGLDRAWELEMENTSPROC> hook(glad_glDrawElements, &CountedDrawElements);
      g_drawElements = hook.Original();
      DrawInto(driver, scene, eye, glm::vec3(0));
    }
    draws = g_volumeDraws;
    render.GetVec2Slider("Threshold")->value = glm::vec2(-4.0f, 0.0f);
    render.GetVec2Slider("Window")->value = glm::vec2(-4.0f, 0.0f);
    render.EnableOption("MAXPROJECTION", false, false);
    return scene.Read();
  }

  // Bright balls in the odd blocks, the even ones filled with `even`.
  static std::function<int(int, glm::ivec3)> BallsAnd(int even) {
    return [even](int child, glm::ivec3 p) {
      if (child % 2 == 0) return even;
      return glm::length(glm::vec3(p) - glm::vec3(8.0f)) < 6.0f ? 220 : 10;
    };
  }
};

// The blocks whose brightest voxel lies below the lower threshold are left out, and the
// picture is the one they would give: that of the same volume with them empty.
TEST_F(MaximumProjectionTest, LeavesOutBlocksBelowTheThreshold) {
  const struct {
    int dim;          // the even blocks' voxels
    float threshold;  // the lower threshold, of the range
    bool dimDrawn;
  } cases[] = {
      {30, 0.3f, false},  // 0.12 of the range: nothing of them shows
      {90, 0.3f, true},   // 0.35: they show
      {30, 0.0f, true},   // no threshold: their level shows
      {0, 0.3f, false},   // empty blocks
  };
  int allDraws = 0;
  Frame(BallsAnd(90), 0.0f, 1.0f, allDraws);
  for (const auto& c : cases) {
    int draws = 0, emptyDraws = 0;
    const std::vector<uint8_t> picture = Frame(BallsAnd(c.dim), c.threshold, 1.0f, draws);
    const std::vector<uint8_t> empty = Frame(BallsAnd(0), c.threshold, 1.0f, emptyDraws);
    EXPECT_EQ(draws, c.dimDrawn ? allDraws : allDraws - 4) << c.dim << " " << c.threshold;
    size_t lit = 0;
    for (size_t i = 0; i < empty.size(); i += 4) lit += empty[i] > 40;
    EXPECT_GT(lit, empty.size() / 4 / 20) << "the bright balls show";
    if (c.dimDrawn && c.dim > 0)
      EXPECT_NE(picture, empty) << c.dim << " " << c.threshold;
    else
      EXPECT_EQ(picture, empty) << c.dim << " " << c.threshold;
  }
}

// The maximum of a volume is the brighter of the maxima of any two halves of it, pixel by
// pixel, also where the nearer blocks reach the top of a narrowed window and the farther ones
// are not cast there. The halves: the blocks nearer the eye (y = 0) and the farther ones.
TEST_F(MaximumProjectionTest, IsTheBrighterOfItsHalvesWhereTheWindowIsReached) {
  const auto block = [](int near, int far) {
    return [near, far](int child, glm::ivec3 p) {
      const bool nearer = ((child >> 1) & 1) == 0;
      const int value = nearer ? near : far;
      // Balls, so that the halves light different pixels.
      return glm::length(glm::vec3(p) - glm::vec3(nearer ? 5.0f : 10.0f)) < 6.0f ? value : 12;
    };
  };
  const struct {
    int near, far;
    float windowTop;
  } cases[] = {
      {150, 230, 0.8f},  // the farther balls reach the top, the nearer not
      {230, 150, 0.8f},  // the nearer reach it: the farther are not cast where they do
      {255, 200, 1.0f},  // the full window's top
  };
  for (const auto& c : cases) {
    int draws = 0;
    const std::vector<uint8_t> both = Frame(block(c.near, c.far), 0.0f, c.windowTop, draws);
    const std::vector<uint8_t> near = Frame(block(c.near, 0), 0.0f, c.windowTop, draws);
    const std::vector<uint8_t> far = Frame(block(0, c.far), 0.0f, c.windowTop, draws);
    ASSERT_EQ(both.size(), near.size());
    int worst = 0, top = 0;
    for (size_t i = 0; i < both.size(); i += 4)
      for (size_t k = i; k < i + 3; ++k) {
        worst = std::max(worst, std::abs(int(both[k]) - std::max(int(near[k]), int(far[k]))));
        top = std::max(top, int(both[k]));
      }
    EXPECT_EQ(worst, 0) << c.near << " " << c.far;
    EXPECT_GT(top, 200) << "the balls show";
  }
}

// A frame that asks for the picture of the frame before draws no pass and shows the same
// picture; a change of what makes the picture draws again. Each row changes one thing
// between two frames of one view.
TEST_F(OctreeDriverDrawTest, AStillFrameReusesTheLastCastAndAChangeCastsAgain) {
  struct Row {
    const char* name;
    bool reused;
    std::function<void(RenderSchemes::Render&, glm::vec3&, float&)> change;
  };
  const Row rows[] = {
      {"nothing", true, [](RenderSchemes::Render&, glm::vec3&, float&) {}},
      {"a slider", false,
       [](RenderSchemes::Render& render, glm::vec3&, float&) {
         render.GetFloatSlider("Brightness")->value = 0.5f;
       }},
      {"the camera", false, [](RenderSchemes::Render&, glm::vec3& eye, float&) { eye.x += 0.05f; }},
      {"the scene in front", false,
       [](RenderSchemes::Render&, glm::vec3&, float& depth) { depth = 0.9f; }},
      {"a texture upload", false,
       [](RenderSchemes::Render&, glm::vec3&, float&) {
         GLuint texture = 0;
         glGenTextures(1, &texture);
         glBindTexture(GL_TEXTURE_2D, texture);
         const uint8_t pixel[4] = {1, 2, 3, 4};
         glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
         glBindTexture(GL_TEXTURE_2D, 0);
         glDeleteTextures(1, &texture);
       }},
  };
  const Raster volume = PictureVolume(false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->SetCurrentPalette(0);
    OctreeDriver driver;
    OpenEightBlocks(driver, volume);
    glm::vec3 eye(1.6f, -3.1f, 1.2f);
    Place(driver, eye);
    OctreeDriverTestPeer(driver).SetResolutionMode(1);
    OctreeDriverTestPeer(driver).SetFixedLevel(1);
    ASSERT_GT(OvTest::Converge(driver, *m_project), 0);
    OvTest::SceneTarget scene(96, 72);
    float depth = 1.0f;
    const auto frame = [&] { return DrawBehind(driver, scene, eye, depth); };
    frame();
    const std::vector<uint8_t> first = frame();
    const int64_t reused = m_renderer->GetReusedFrameCount();
    row.change(*m_schemes->GetCurrentRender(), eye, depth);
    const std::vector<uint8_t> second = frame();
    EXPECT_EQ(m_renderer->GetReusedFrameCount() - reused, row.reused ? 1 : 0);
    // Unchanged or drawn again from unchanged inputs, the picture is the same (but for the
    // ray jitter, which moves between casts).
    if (row.reused) {
      EXPECT_EQ(second, first);
    }
    size_t lit = 0;
    for (size_t i = 0; i < second.size(); i += 4) lit += second[i] > 40;
    if (depth == 1.0f) {
      EXPECT_GT(lit, second.size() / 4 / 20);
    }
    // A surface in front of the whole volume hides it.
    if (depth < 1.0f) {
      EXPECT_EQ(lit, 0u);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

// A frame of a new view (the camera moving) has its passes read the scene's depth buffer, a
// still view the converted distances: both stop the rays at a surface through the middle of
// the volume alike, to the byte, in the emission model and the maximum projection.
TEST_F(OctreeDriverDrawTest, AMovingFrameStopsItsRaysAtTheSceneAsAStillOneDoes) {
  const Raster volume = PictureVolume(false);
  for (const bool maximum : {false, true}) {
    SCOPED_TRACE(maximum ? "maximum projection" : "emission");
    m_schemes = std::make_unique<RenderSchemes>();
    m_schemes->SetCurrentPalette(0);
    if (maximum) m_schemes->GetCurrentRender()->EnableOption("MAXPROJECTION", true, false);
    OctreeDriver driver;
    OpenEightBlocks(driver, volume);
    const glm::vec3 eye(1.6f, -3.1f, 1.2f), elsewhere(1.7f, -3.1f, 1.2f);
    Place(driver, eye);
    OctreeDriverTestPeer(driver).SetResolutionMode(1);
    OctreeDriverTestPeer(driver).SetFixedLevel(1);
    ASSERT_GT(OvTest::Converge(driver, *m_project), 0);
    OvTest::SceneTarget scene(96, 72);
    const auto frame = [&](const glm::vec3& from, float depth) {
      return DrawBehind(driver, scene, from, depth);
    };
    // The depth of the volume's centre: a surface facing the eye through it.
    const QF::Camera camera = OvTest::LookAt(eye, glm::vec3(0), 45.0f, 96.0f / 72.0f, 72);
    const glm::vec4 centre =
        camera.GetProjectionMatrix() * camera.GetViewMatrix() * glm::vec4(0, 0, 0, 1);
    const float cut = centre.z / centre.w * 0.5f + 0.5f;
    frame(elsewhere, 1.0f);
    frame(elsewhere, 1.0f);
    const std::vector<uint8_t> whole = frame(eye, 1.0f);
    frame(elsewhere, cut);
    const std::vector<uint8_t> moving = frame(eye, cut);
    const std::vector<uint8_t> still = frame(eye, cut);
    EXPECT_EQ(moving, still);
    const auto lit = [](const std::vector<uint8_t>& p) {
      size_t n = 0;
      for (size_t i = 0; i < p.size(); i += 4) n += p[i] > 40;
      return n;
    };
    // The surface hides the farther half.
    EXPECT_GT(lit(moving), lit(whole) / 10);
    EXPECT_LT(lit(moving), lit(whole) * 9 / 10);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
