// The shipped ray-caster shaders under Mesa: every variant file compiles and links without a
// message and uses the sliders of its mode, and a block drawn over the screen grid with the
// volume pass's inputs gives the colours of the palette (and of a transfer function taken
// from it), clipped by cut planes and the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "foundation/voxels/octreedriver.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qftexture/qftexture.h"
#include "schemefixture.h"
#include "support/logcapture.h"

namespace {

using Render = RenderSchemes::Render;

// The compile log of a shader text; empty for a clean compile. `compiled` tells the status.
std::string CompileLog(GLenum stage, const std::string& text, bool& compiled) {
  const GLuint shader = glCreateShader(stage);
  const char* pointer = text.c_str();
  glShaderSource(shader, 1, &pointer, nullptr);
  glCompileShader(shader);
  GLint status = 0, length = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  glDeleteShader(shader);
  compiled = status == GL_TRUE;
  return length > 1 ? log : std::string();
}

class RaycastTest : public OvTest::SchemeTest {
 protected:
  void SetUp() override {
    SchemeTest::SetUp();
    UseShippedScheme();
  }
};

TEST_F(RaycastTest, EveryVariantCompilesCleanlyAndUsesTheSlidersOfItsMode) {
  const std::filesystem::path folder =
      std::filesystem::path(OV_GENERATED_RESOURCES_DIR) / "shaders/DVR";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    bool compiled = false;
    const std::string log =
        CompileLog(GL_FRAGMENT_SHADER, OvTest::ReadFile(entry.path()), compiled);
    EXPECT_TRUE(compiled && log.empty()) << entry.path() << "\n" << log;
    ++files;
  }
  // 192 of the first render (seven options and the two global ones, under its rules), 24 of
  // the surface render, 4 cinematic, 8 slice.
  EXPECT_EQ(files, 228);
  bool compiled = false;
  EXPECT_EQ(CompileLog(GL_VERTEX_SHADER,
                       OvTest::ReadFile(std::string(OV_RESOURCES_DIR) + "/shaders/DVR/Raycast.vs"),
                       compiled),
            "");

  RenderSchemes set;
  int programs = 0;
  for (int r = 0; r < set.GetRenderCount(); ++r) {
    Render& render = *set.GetRender(r);
    for (int v = 0; v < render.GetVariantCount(); ++v) {
      render.SetActiveVariant(v);
      GLint linked = GL_FALSE;
      glGetProgramiv(static_cast<GLuint>(render.GetShader()->GetProgramID()), GL_LINK_STATUS,
                     &linked);
      EXPECT_EQ(linked, GL_TRUE) << render.GetName() << " " << v;
      ++programs;
      if (render.GetName() == "Slice") continue;
      // A colour map or depth colours replace the channels' colours (and their brightness).
      const bool rgbColours = render.IsOptionEnabled("COLORRGB") &&
                              !render.IsOptionEnabled("COLORMAP") &&
                              !render.IsOptionEnabled("ZMAP");
      const bool rgb = render.IsOptionEnabled("COLORRGB");
      const bool emission = render.IsOptionEnabled("EMISSION");
      const struct {
        bool active, expected;
        const char* slider;
      } flags[] = {
          {render.GetFloatSlider("Brightness")->active, true, "Brightness"},
          {render.GetFloatSlider("Contrast")->active, true, "Contrast"},
          {render.GetVec2Slider("Threshold")->active, true, "Threshold"},
          {render.GetVec2Slider("Window")->active, true, "Window"},
          {render.GetVec3Slider("Brightness")->active, rgbColours, "Brightness rgb"},
          {render.GetFloatSlider("Brightness  Ch. 4")->active, rgbColours, "Brightness  Ch. 4"},
          {render.GetVec4Slider("Contrast")->active, rgb, "Contrast rgba"},
          {render.GetVec4Slider("RGBA Threshold Low")->active, rgb, "RGBA Threshold Low"},
          {render.GetVec4Slider("RGBA Threshold High")->active, rgb, "RGBA Threshold High"},
          {render.GetVec4Slider("RGBA Window Low")->active, rgb, "RGBA Window Low"},
          {render.GetVec4Slider("RGBA Window High")->active, rgb, "RGBA Window High"},
          {render.GetFloatSlider("Opacity")->active, emission, "Opacity"},
      };
      for (const auto& flag : flags)
        EXPECT_EQ(flag.active, flag.expected)
            << render.GetName() << " variant " << v << " " << flag.slider;
    }
  }
  EXPECT_EQ(programs, 228);
}

// One block of a constant volume drawn by a variant of render 0 into a 32 x 32 target, with
// the inputs the volume pass gives it.
class BlockDrawTest : public RaycastTest {
 protected:
  static constexpr int kSize = 32;

  void SetUp() override {
    RaycastTest::SetUp();
    ASSERT_EQ(m_target.Init(kSize, kSize, false, false, true, false), 0);
    // The volume: 4^3 voxels of 0.5 (128), sampled like the block textures (grey, no alpha).
    m_volume = QF::Texture::Create();
    SetVolume(128);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ZERO};
    glTexParameteriv(GL_TEXTURE_3D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    // The scene depth: far away unless a test says otherwise.
    m_depth = QF::Texture::Create();
    SetSceneDistance(1e30f);
  }

  // Every voxel of the volume takes `value`.
  void SetVolume(uint8_t value) {
    std::vector<uint8_t> voxels(64, value);
    m_volume->Bind3D(0);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_R8, 4, 4, 4, 0, GL_RED, GL_UNSIGNED_BYTE, voxels.data());
  }

  // 4 x 4 voxels per z slice, each slice of its value, the first one farthest from the eye.
  void SetSlices(const std::vector<uint8_t>& slices) {
    Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(4, 4, int(slices.size())));
    for (int z = 0; z < int(slices.size()); ++z)
      for (int y = 0; y < 4; ++y) std::fill_n(raster.GetScanLinePtr(y, z), 4, slices[size_t(z)]);
    SetVoxels(raster);
  }

  // The volume from an 8- or 16-bit raster, sampled as the window samples the block textures
  // (nearest texels clamped to the faces), and its brick maxima as the octree makes them, on
  // their unit: the draw passes over bricks while m_brickSize is set.
  void SetVoxels(const Raster& raster) {
    const bool wide = raster.GetDataType() == Raster::R16;
    const GLenum type = wide ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
    const auto upload = [&](QF::Texture& texture, const Raster& r, int unit) {
      const glm::ivec3 n = r.GetSize();
      texture.Bind3D(unit);
      glTexImage3D(GL_TEXTURE_3D, 0, wide ? GL_R16 : GL_R8, n.x, n.y, n.z, 0, GL_RED, type,
                   r.GetScanLinePtr(0, 0));
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
    };
    upload(*m_volume, raster, 0);
    const Raster peaks = OctreeDriver::BrickPeaks(raster);
    ASSERT_TRUE(peaks.Valid());
    if (!m_bricks) m_bricks = QF::Texture::Create();
    upload(*m_bricks, peaks, OctreeDriver::kBrickTextureUnit);
    glActiveTexture(GL_TEXTURE0);
  }

  void SetSceneDistance(float distance) {
    std::vector<float> depth(kSize * kSize, distance);
    m_depth->Bind(4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, kSize, kSize, 0, GL_RED, GL_FLOAT, depth.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glActiveTexture(GL_TEXTURE0);
  }

  // Draws the block (extent 1 at the origin, seen from z = 3) and returns the centre pixel.
  std::array<int, 4> Draw(RenderSchemes& set, const glm::vec4& plane, int planes) {
    m_target.Bind();
    glViewport(0, 0, kSize, kSize);
    glClearColor(m_under.r, m_under.g, m_under.b, m_under.a);
    glClear(GL_COLOR_BUFFER_BIT);
    set.ApplyCurrentPalette();
    // As the renderer draws into its targets (a transfer function's upload turns blending on).
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    set.ApplyCurrentRender();
    QF::Shader& shader = *set.GetCurrentRender()->GetShader();
    m_volume->Bind3D(0);
    m_target.BindColorTexture(3);
    m_depth->Bind(4);
    if (m_bricks) m_bricks->Bind3D(OctreeDriver::kBrickTextureUnit);
    glActiveTexture(GL_TEXTURE0);

    const glm::mat4 view = View();
    const glm::mat4 projection = Projection();
    const GLuint program = static_cast<GLuint>(shader.GetProgramID());
    auto set1i = [&](const char* name, int v) { glUniform1i(shader.GetUniform(name).location, v); };
    auto setMat = [&](const char* name, const glm::mat4& m) {
      glUniformMatrix4fv(shader.GetUniform(name).location, 1, GL_FALSE, glm::value_ptr(m));
    };
    auto setVec3 = [&](const char* name, const glm::vec3& v) {
      glUniform3fv(shader.GetUniform(name).location, 1, glm::value_ptr(v));
    };
    set1i("u_voxels", 0), set1i("u_noise", 2), set1i("u_texture", 3), set1i("u_depth", 4);
    set1i("u_colormap", 5), set1i("u_mask", 6);
    set1i("u_bricks", OctreeDriver::kBrickTextureUnit), set1i("u_brickSize", m_brickSize);
    setMat("u_IWVP", glm::inverse(projection * view));
    setMat("u_cameraTransform", glm::inverse(view));
    setMat("u_colorMatrix", glm::mat4(1.0f));
    setVec3("u_map", glm::vec3(0.5f));
    setVec3("u_bbMin", glm::vec3(0.0f));
    setVec3("u_bbMax", glm::vec3(1.0f));
    glUniform1f(shader.GetUniform("u_scale").location, 1.0f);
    glUniform1f(shader.GetUniform("u_stepsPerVoxel").location, m_stepsPerVoxel);
    glUniform1f(shader.GetUniform("u_opaque").location, m_opaque);
    set1i("u_useHeadClipping", m_headClipping ? 1 : 0);
    setVec3("u_headPosition", Eye());
    glUniform1f(shader.GetUniform("u_headClippingRadius").location, m_headRadius);
    set1i("u_planeSize", planes);
    glUniform4fv(shader.GetUniform("u_planeList[0]").location, 1, glm::value_ptr(plane));

    // The screen grid, here two triangles: position and undistorted position agree.
    const float grid[] = {-1, -1, -1, -1, 1, -1, 1, -1, 1, 1, 1, 1, -1, 1, -1, 1};
    const GLushort indices[] = {0, 1, 2, 0, 2, 3};
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof grid, grid, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    const GLint pos = shader.m_aPos.location, uv = shader.m_aUV.location;
    EXPECT_GE(pos, 0);
    EXPECT_GE(uv, 0);
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 2, GL_FLOAT, GL_FALSE, 16, nullptr);
    glEnableVertexAttribArray(static_cast<GLuint>(uv));
    glVertexAttribPointer(static_cast<GLuint>(uv), 2, GL_FLOAT, GL_FALSE, 16,
                          reinterpret_cast<void*>(8));
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    glDisableVertexAttribArray(static_cast<GLuint>(pos));
    glDisableVertexAttribArray(static_cast<GLuint>(uv));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);

    m_frame.assign(size_t(kSize * kSize * 4), 0);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, m_frame.data());
    const uint8_t* pixel = &m_frame[size_t((kSize / 2 * kSize + kSize / 2) * 4)];
    m_target.Unbind();
    glViewport(0, 0, 64, 64);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    (void)program;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
  }

  // Draws the current volume taking every sample and passing over bricks: the frames must be
  // equal byte for byte, and the first must show more than `shown` pixels above what the
  // nearer blocks drew, at more than `levels` levels (not an empty block).
  void Compare(RenderSchemes& set, int shown, size_t levels) {
    m_brickSize = 0;
    Draw(set, glm::vec4(0.0f), 0);
    const std::vector<uint8_t> everySample = m_frame;
    m_brickSize = OctreeDriver::kBrickEdge;
    Draw(set, glm::vec4(0.0f), 0);
    size_t differing = 0;
    for (size_t i = 0; i < m_frame.size(); ++i) differing += m_frame[i] != everySample[i];
    EXPECT_EQ(differing, 0u);
    std::set<int> seen;
    int above = 0;
    for (size_t i = 3; i < everySample.size(); i += 4) {
      if (everySample[i] > int(m_under.a * 255.0f) + 2) ++above;
      seen.insert(everySample[i]);
    }
    EXPECT_GT(above, shown);
    EXPECT_GT(seen.size(), levels);
  }

  // The eye, where head clipping puts the head too.
  glm::vec3 Eye() const { return m_eye; }
  glm::mat4 View() const { return glm::lookAt(Eye(), m_lookAt, glm::vec3(0, 1, 0)); }
  static glm::mat4 Projection() { return glm::perspective(glm::radians(45.0f), 1.0f, 0.1f, 10.0f); }

  QF::FBO m_target;
  std::shared_ptr<QF::Texture> m_volume;
  std::shared_ptr<QF::Texture> m_depth;
  // The renderer's shipped sampling; head clipping off.
  float m_stepsPerVoxel = 2.0f;
  float m_opaque = 0.98f;
  bool m_headClipping = false;
  float m_headRadius = 0.0f;
  glm::vec3 m_eye{0.0f, 0.0f, 3.0f};
  glm::vec3 m_lookAt{0.0f};
  // What the nearer blocks drew into the target; the bricks' edge (0: every sample taken).
  glm::vec4 m_under = glm::vec4(0.0f);
  int m_brickSize = 0;
  std::shared_ptr<QF::Texture> m_bricks;
  // The whole target after the last draw, RGBA rows from the bottom.
  std::vector<uint8_t> m_frame;
};

TEST_F(BlockDrawTest, MaximumProjectionShowsThePaletteColourOfTheVolume) {
  RenderSchemes set;
  set.SetCurrentPalette(0);  // map 1, the grey ramp
  Render& render = *set.GetCurrentRender();
  render.EnableOption("MAXPROJECTION", true, true);
  render.EnableOption("COLORMAP", true, true);
  // Map 1's entry for 0.5, halfway between its rows 127 and 128.
  const Raster map = [&] {
    RenderSchemes probe;
    probe.Deserialize(Json::Value(R"({"Palette": 0})"));
    return probe.GetRaster();
  }();
  const float expected = 0.5f * (map.GetScanLinePtr(127, 0)[0] + map.GetScanLinePtr(128, 0)[0]);

  const glm::vec4 keepAll(1, 0, 0, 10), cutAll(1, 0, 0, -10);
  const struct {
    const char* what;
    bool cutPlane;
    glm::vec4 plane;
    float sceneDistance;
    bool drawn;
  } cases[] = {
      {"plain", false, cutAll, 1e30f, true},
      {"a plane that keeps the block", true, keepAll, 1e30f, true},
      {"a plane that cuts it away", true, cutAll, 1e30f, false},
      {"a zero slot never cuts", true, glm::vec4(0.0f), 1e30f, true},
      {"the scene in front", false, cutAll, 1.0f, false},
  };
  for (const auto& c : cases) {
    render.EnableOption("CUT_PLANE", c.cutPlane, false);
    SetSceneDistance(c.sceneDistance);
    const std::array<int, 4> pixel = Draw(set, c.plane, 1);
    if (c.drawn) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(pixel[k], expected, 2.0f) << c.what;
      EXPECT_NEAR(pixel[3], 128, 2) << c.what;
    } else {
      EXPECT_EQ(pixel, (std::array<int, 4>{0, 0, 0, 0})) << c.what;
    }
  }
}

TEST_F(BlockDrawTest, EveryModeDrawsTheBlock) {
  RenderSchemes set;
  set.SetCurrentPalette(0);
  const struct {
    int render;
    std::vector<const char*> options;
  } cases[] = {
      {0, {}}, {0, {"EMISSION"}}, {0, {"COLORRGB"}}, {1, {}}, {2, {}}, {2, {"ROI"}},
  };
  for (const auto& c : cases) {
    set.ActivateRender(c.render, true);
    for (const char* option : c.options) set.GetCurrentRender()->EnableOption(option, true, true);
    if (set.GetCurrentRender()->IsOptionEnabled("ROI")) {
      QF::Shader& shader = *set.GetCurrentRender()->GetShader();
      shader.Use();
      glUniformMatrix4fv(shader.GetUniform("u_roiITransform").location, 1, GL_FALSE,
                         glm::value_ptr(glm::mat4(1.0f)));
    }
    const std::array<int, 4> pixel = Draw(set, glm::vec4(0.0f), 0);
    EXPECT_GT(pixel[3], 0) << c.render << " " << c.options.size();
    EXPECT_GT(pixel[0], 0) << c.render << " " << c.options.size();
    for (const char* option : c.options) set.GetCurrentRender()->EnableOption(option, false, true);
  }
}

// Switching a volume from a colour map to a transfer function that was never edited: the
// function takes the map first, so every built-in map draws the block as it did, in the
// default mode and in maximum projection, at a dim, a middle and a bright level; a point
// moved then changes the picture. Without the taking, the function's white would draw.
TEST_F(BlockDrawTest, ATransferFunctionTakenFromTheColourMapDrawsAsTheMapDid) {
  const int maps = int(RenderSchemes::GetOldPalettes().size());
  ASSERT_GE(maps, 1);
  int whiteDiffers = 0, cases = 0;
  for (int map = 0; map < maps; ++map) {
    for (const bool maximum : {false, true}) {
      for (const uint8_t value : {uint8_t(40), uint8_t(128), uint8_t(220)}) {
        SCOPED_TRACE("map " + std::to_string(map) + (maximum ? " maximum" : " default") +
                     " level " + std::to_string(value));
        SetVolume(value);
        RenderSchemes set;
        set.SetCurrentPalette(map);
        set.GetCurrentRender()->EnableOption("COLORMAP", true, true);
        if (maximum) set.GetCurrentRender()->EnableOption("MAXPROJECTION", true, true);
        const std::array<int, 4> before = Draw(set, glm::vec4(0.0f), 0);

        // What the editor showed until now: the untouched function's white.
        const std::string id = set.GetCurrentPaletteID();
        set.SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
        const std::array<int, 4> white = Draw(set, glm::vec4(0.0f), 0);
        set.SetCurrentPalette(id);

        ASSERT_TRUE(set.TakePaletteIntoTransferFunction());
        set.SetCurrentPalette(RenderSchemes::k_transferFunctionPaletteID);
        const std::array<int, 4> after = Draw(set, glm::vec4(0.0f), 0);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(after[k], before[k], 5) << "channel " << k;
        ++cases;
        int far = 0;
        for (int k = 0; k < 3; ++k) far = std::max(far, std::abs(white[k] - before[k]));
        whiteDiffers += far > 5;
        // A function with points is the user's: it is not taken again.
        EXPECT_FALSE(set.TakePaletteIntoTransferFunction());

        // The opacity at every level to a quarter: the block lets light through.
        TransferFunction& function = *set.GetTransferFunction();
        const std::vector<TransferFunction::OpacityPoint> opacities = function.GetOpacityPoints();
        for (int i = 0; i < int(opacities.size()); ++i)
          function.SetOpacityPointOpacity(i, opacities[size_t(i)].second * 0.25f);
        const std::array<int, 4> moved = Draw(set, glm::vec4(0.0f), 0);
        int change = 0;
        for (int k = 0; k < 4; ++k) change = std::max(change, std::abs(moved[k] - after[k]));
        EXPECT_GT(change, 5);
      }
    }
  }
  // Most maps are no white at every level.
  EXPECT_GT(whiteDiffers, cases / 2);
}

// The grey maximum projection shows the brightest sample of the ray's path outside the head
// clipping sphere over what the nearer blocks drew, wherever along the path it lies, whether
// or not it passes over the bricks that cannot raise the ray.
TEST_F(BlockDrawTest, TheGreyMaximumIsTheBrightestSampleOutsideTheSphereWhateverItsPlace) {
  RenderSchemes set;
  set.SetCurrentPalette(0);
  set.GetCurrentRender()->EnableOption("MAXPROJECTION", true, true);
  // 32 slices of a noise floor (four bricks deep), the first and the last the ray meets of
  // their own. The clipping sphere about the eye takes the first half of the path.
  constexpr uint8_t kFloor = 20;
  const auto grey = [](int v) { return glm::vec4(float(v) / 255.0f); };
  const struct {
    const char* what;
    uint8_t first, last;  // the slices the ray meets first and last
    bool bricks;          // the march passes over bricks
    glm::vec4 under;      // what the nearer blocks drew
    float radius;         // of the clipping sphere about the head; 0: off
    int expected;         // the pixel's level and alpha
  } cases[] = {
      {"last", kFloor, 200, false, grey(0), 0.0f, 200},
      {"last, bricks", kFloor, 200, true, grey(0), 0.0f, 200},
      {"the brightest first, bricks", 200, 100, true, grey(0), 0.0f, 200},
      {"a dimmer one before the brightest, bricks", 150, 200, true, grey(0), 0.0f, 200},
      {"a dimmer one before the brightest", 150, 200, false, grey(0), 0.0f, 200},
      {"nearer blocks dimmer, bricks", kFloor, 200, true, grey(100), 0.0f, 200},
      {"nearer blocks a little dimmer, bricks", kFloor, 200, true, grey(190), 0.0f, 200},
      {"nearer blocks as bright, bricks", kFloor, 200, true, grey(200), 0.0f, 200},
      {"nearer blocks brighter, bricks", kFloor, 200, true, grey(220), 0.0f, 220},
      {"the sphere takes the brightest, bricks", 200, 100, true, grey(0), 3.0f, 100},
      {"the sphere stops short, bricks", 200, 100, true, grey(0), 2.2f, 200},
      {"the sphere holds the block, bricks", 200, 100, true, grey(0), 10.0f, 0},
      {"the sphere holds the block", 200, 100, false, grey(0), 10.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> slices(32, kFloor);
    slices.back() = c.first;  // the eye looks down z
    slices.front() = c.last;
    SetSlices(slices);
    m_brickSize = c.bricks ? OctreeDriver::kBrickEdge : 0;
    m_under = c.under;
    m_headClipping = c.radius > 0.0f;
    m_headRadius = c.radius;
    const std::array<int, 4> pixel = Draw(set, glm::vec4(0.0f), 0);
    // The volume's colour is column 0 of the colour matrix, here red.
    EXPECT_NEAR(pixel[0], c.expected, 1);
    EXPECT_NEAR(pixel[3], c.expected, 1);
  }
}

// Passing over the bricks that cannot raise a ray gives the frame that taking every sample
// gives, byte for byte: a 16-bit block of anisotropic voxels whose size is no multiple of the
// brick's (the last brick of each axis is narrower), a noise floor under the threshold and
// bright voxels alone at bricks' corners and faces and at the block's own, seen along the
// axes, obliquely (rays enter bricks mid-way and cross their edges), from inside the block
// (rays start inside a brick), with the head clipping sphere cutting the path and over
// nearer blocks.
TEST_F(BlockDrawTest, TheGreyMaximumPassesOverBricksAsIfItTookEverySample) {
  const glm::ivec3 n(20, 18, 22);
  Raster raster = Raster::ConstructEmpty(Raster::R16, n);
  const auto put = [&](int x, int y, int z, uint16_t v) {
    std::memcpy(raster.GetScanLinePtr(y, z) + size_t(x) * 2, &v, 2);
  };
  uint32_t seed = 12345u;
  const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y)
      for (int x = 0; x < n.x; ++x) put(x, y, z, uint16_t(next() % 4000));
  // Alone at bricks' corners and faces, at the block's corners and on its last voxels (a
  // narrower brick), and one brick above the threshold but dim.
  const struct {
    glm::ivec3 at;
    uint16_t value;
  } bright[] = {{{7, 7, 7}, 60000},    {{8, 8, 8}, 50000},   {{0, 0, 0}, 40000},
                {{19, 17, 21}, 65535}, {{15, 9, 16}, 30000}, {{16, 3, 8}, 45000},
                {{3, 15, 15}, 52000},  {{12, 0, 21}, 35000}, {{19, 8, 0}, 58000}};
  for (const auto& b : bright) put(b.at.x, b.at.y, b.at.z, b.value);
  for (int z = 16; z < 22; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 8; x < 16; ++x) put(x, y, z, uint16_t(9000 + next() % 3000));
  for (int k = 0; k < 30; ++k)
    put(int(next() % 20), int(next() % 18), int(next() % 22), uint16_t(7000 + next() % 58000));
  // Objects at every depth: balls of three voxels' radius, each of its own level.
  for (int k = 0; k < 12; ++k) {
    const glm::ivec3 centre(int(next() % 20), int(next() % 18), int(k * 2));
    const uint16_t level = uint16_t(8000 + next() % 50000);
    for (int z = 0; z < n.z; ++z)
      for (int y = 0; y < n.y; ++y)
        for (int x = 0; x < n.x; ++x) {
          const glm::ivec3 d = glm::ivec3(x, y, z) - centre;
          if (d.x * d.x + d.y * d.y + d.z * d.z <= 9) put(x, y, z, uint16_t(level + next() % 2000));
        }
  }
  SetVoxels(raster);

  RenderSchemes set;
  set.SetCurrentPalette(0);
  Render& render = *set.GetCurrentRender();
  render.EnableOption("MAXPROJECTION", true, true);
  // The noise floor lies under the threshold (4000 of 65535 against 0.1). The slider is
  // logarithmic over e^-4 .. 1, uploaded as a fraction of it.
  const float low = std::exp(-4.0f);
  render.GetVec2Slider("Threshold")->value = glm::vec2(std::log(0.1f * (1.0f - low) + low), 0.0f);
  const struct {
    const char* what;
    glm::vec3 eye;
    float radius;  // of the clipping sphere about the head; 0: off
    glm::vec4 under;
  } cases[] = {
      {"along z", {0.0f, 0.0f, 1.6f}, 0.0f, glm::vec4(0.0f)},
      {"along x", {-1.6f, 0.0f, 0.0f}, 0.0f, glm::vec4(0.0f)},
      {"obliquely", {1.0f, 0.7f, 1.2f}, 0.0f, glm::vec4(0.0f)},
      {"obliquely from below", {-0.5f, -1.5f, 0.8f}, 0.0f, glm::vec4(0.0f)},
      {"from inside the block", {0.13f, -0.07f, 0.31f}, 0.0f, glm::vec4(0.0f)},
      {"the sphere cuts the path", {1.0f, 0.7f, 1.2f}, 1.8f, glm::vec4(0.0f)},
      {"over nearer blocks", {1.0f, 0.7f, 1.2f}, 0.0f, glm::vec4(0.3f)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_eye = c.eye;
    m_lookAt = c.eye.z < 1.0f && glm::length(c.eye) < 1.0f ? glm::vec3(-0.4f, 0.2f, -1.0f)
                                                           : glm::vec3(0.0f);
    m_headClipping = c.radius > 0.0f;
    m_headRadius = c.radius;
    m_under = c.under;
    Compare(set, kSize * kSize / 8, 8);
  }

  // A noise floor with bright patches one voxel thick on the first voxels of bricks as rays
  // along the axes meet them, and one step per voxel: a pass that went one sample too far,
  // or took a neighbour's voxel for the brick's, loses a patch.
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y)
      for (int x = 0; x < n.x; ++x) put(x, y, z, uint16_t(next() % 4000));
  const auto patch = [&](glm::ivec3 from, glm::ivec3 to, uint16_t level) {
    for (int z = from.z; z <= to.z; ++z)
      for (int y = from.y; y <= to.y; ++y)
        for (int x = from.x; x <= to.x; ++x) put(x, y, z, uint16_t(level + next() % 2000));
  };
  patch({8, 1, 1}, {8, 5, 5}, 60000);        // x: brick 1's first voxel from -x
  patch({15, 10, 12}, {15, 14, 16}, 50000);  // brick 1's first from +x
  patch({16, 1, 12}, {16, 5, 16}, 40000);    // brick 2's (the narrow one) first from -x
  patch({10, 8, 1}, {14, 8, 5}, 55000);      // y
  patch({1, 7, 12}, {5, 7, 16}, 45000);
  patch({1, 10, 8}, {5, 14, 8}, 52000);  // z
  patch({10, 1, 15}, {14, 5, 15}, 47000);
  patch({10, 10, 16}, {14, 14, 16}, 42000);
  SetVoxels(raster);
  m_headClipping = false;
  m_under = glm::vec4(0.0f);
  m_lookAt = glm::vec3(0.0f);
  const glm::vec3 axes[] = {{-1.6f, 0.0f, 0.0f}, {1.6f, 0.0f, 0.0f},  {0.0f, -1.6f, 0.01f},
                            {0.0f, 1.6f, 0.01f}, {0.0f, 0.0f, -1.6f}, {0.0f, 0.0f, 1.6f}};
  for (float steps : {1.0f, 2.0f})
    for (const glm::vec3& eye : axes) {
      SCOPED_TRACE(testing::Message() << "eye " << eye.x << " " << eye.y << " " << eye.z
                                      << ", steps per voxel " << steps);
      m_eye = eye;
      m_stepsPerVoxel = steps;
      Compare(set, kSize, 2);
    }
}

// The centre pixel's ray through a constant block takes the opacity of its path in the block
// (one minus the voxel's transmittance to the power of the path's length in voxels), whatever
// the steps; head clipping takes away the part of the path within its radius of the head.
TEST_F(BlockDrawTest, TheRayTakesTheOpacityOfItsPathOutsideTheClippingSphere) {
  constexpr uint8_t kValue = 40;  // a voxel's opacity: 40 / 255
  constexpr float kVoxel = 0.25f;
  SetVolume(kValue);
  // The centre pixel's ray (through the middle of pixel 16, 16) and where it crosses the block.
  const glm::mat4 inverse = glm::inverse(Projection() * View());
  const float ndc = (float(kSize / 2) + 0.5f) / float(kSize) * 2.0f - 1.0f;
  const glm::vec4 nearPoint = inverse * glm::vec4(ndc, ndc, -1.0f, 1.0f);
  const glm::vec4 farPoint = inverse * glm::vec4(ndc, ndc, 1.0f, 1.0f);
  const glm::vec3 origin = glm::vec3(nearPoint) / nearPoint.w;
  const glm::vec3 dir = glm::normalize(glm::vec3(farPoint) / farPoint.w - origin);
  const float tEnter = (0.5f - origin.z) / dir.z, tExit = (-0.5f - origin.z) / dir.z;
  // Where the ray leaves a sphere of `radius` about the eye (the near point lies inside it).
  const auto sphereExit = [&](float radius) {
    const glm::vec3 fromEye = origin - Eye();
    const float along = glm::dot(fromEye, dir);
    return -along + std::sqrt(along * along - glm::dot(fromEye, fromEye) + radius * radius);
  };
  const float voxelAlpha = float(kValue) / 255.0f;
  const auto opacity = [&](float voxels) { return 1.0f - std::pow(1.0f - voxelAlpha, voxels); };

  RenderSchemes set;
  set.SetCurrentPalette(0);
  const struct {
    const char* what;
    float stepsPerVoxel;
    bool clipping;
    float radius;
  } cases[] = {
      {"one step per voxel", 1.0f, false, 0.0f},
      {"two steps per voxel", 2.0f, false, 0.0f},
      {"clipping off keeps the block", 2.0f, false, 2.8f},
      {"the sphere reaches into the block", 2.0f, true, 2.8f},
      {"the sphere reaches into the block, one step", 1.0f, true, 2.8f},
      {"the sphere stops short of the block", 2.0f, true, 2.2f},
      {"the sphere holds the block", 2.0f, true, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_stepsPerVoxel = c.stepsPerVoxel;
    m_opaque = 1.0f - 1.0f / 1024.0f;
    m_headClipping = c.clipping;
    m_headRadius = c.radius;
    const float from = c.clipping ? std::clamp(sphereExit(c.radius), tEnter, tExit) : tEnter;
    const float voxels = (tExit - from) / kVoxel;
    const std::array<int, 4> pixel = Draw(set, glm::vec4(0.0f), 0);
    // Samples lie a step apart: where the sphere cuts the path, up to one more or fewer.
    const bool cut = from > tEnter && from < tExit;
    const float slack = cut ? 1.0f / c.stepsPerVoxel : 0.0f;
    const float low = opacity(std::max(voxels - slack, 0.0f)), high = opacity(voxels + slack);
    EXPECT_GE(pixel[3], std::floor(low * 255.0f) - 1.0f) << voxels << " voxels";
    EXPECT_LE(pixel[3], std::ceil(high * 255.0f) + 1.0f) << voxels << " voxels";
    // Premultiplied grey: the voxel's level times the opacity.
    EXPECT_NEAR(pixel[0], pixel[3] * voxelAlpha, 1.5f);
  }
}

}  // namespace
