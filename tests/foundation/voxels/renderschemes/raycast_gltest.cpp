// The shipped ray-caster shaders under Mesa: every variant file compiles and links without a
// message and uses the sliders of its mode, and a block drawn over the screen grid with the
// volume pass's inputs gives the colours of the palette (and of a transfer function taken
// from it), clipped by cut planes and the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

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
    glClearColor(0, 0, 0, 0);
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

    uint8_t pixel[4] = {};
    glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    m_target.Unbind();
    glViewport(0, 0, 64, 64);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    (void)program;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
  }

  // The eye, where head clipping puts the head too.
  static glm::vec3 Eye() { return glm::vec3(0.0f, 0.0f, 3.0f); }
  static glm::mat4 View() { return glm::lookAt(Eye(), glm::vec3(0), glm::vec3(0, 1, 0)); }
  static glm::mat4 Projection() { return glm::perspective(glm::radians(45.0f), 1.0f, 0.1f, 10.0f); }

  QF::FBO m_target;
  std::shared_ptr<QF::Texture> m_volume;
  std::shared_ptr<QF::Texture> m_depth;
  // The renderer's shipped sampling; head clipping off.
  float m_stepsPerVoxel = 2.0f;
  float m_opaque = 0.98f;
  bool m_headClipping = false;
  float m_headRadius = 0.0f;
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
