// The dense voxel renderer's set-up and passes under Mesa: the screen grid, the target sizes,
// the scene depth's conversion, the blend table, the GL state the brackets leave, and the
// cut-plane list.
#include "foundation/voxels/densevoxelrenderer.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "configsettings/configmanager.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "support/volumegl.h"

namespace {

using Vertex = DenseVoxelRenderer::GridVertex;

class DenseVoxelRendererTest : public OvTest::VolumeGLTest {};

// Copies `count` vertices back from GPU memory. The range must lie inside the buffer: GL refuses a
// longer one with GL_INVALID_VALUE and copies nothing, so callers pass the exact grid size, 100 *
// 100 = 10000 after Init(100, 100). The array buffer binding is left at 0.
std::vector<Vertex> ReadGrid(uint32_t buffer, int count) {
  std::vector<Vertex> grid(static_cast<size_t>(count));
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(count * sizeof(Vertex)), grid.data());
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return grid;
}

// Init is not called here, so these values come from construction alone. Ten plane slots exist
// from the start, and slot 0 already holds a plane although the count is 0.
TEST_F(DenseVoxelRendererTest, ANewRendererHoldsItsStartValues) {
  DenseVoxelRenderer renderer;
  EXPECT_EQ(renderer.GetVolumeSize(), glm::ivec3(0));
  EXPECT_EQ(renderer.GetMaskID(), 1);
  EXPECT_EQ(renderer.GetFillCarved(), 1);
  EXPECT_EQ(renderer.GetCutPlaneCount(), 0);
  ASSERT_EQ(renderer.GetCutPlanes().size(), 10u);
  EXPECT_EQ(renderer.GetCutPlanes()[0], glm::vec4(0, 0, -1, 1e6f));
  for (size_t i = 1; i < 10; ++i) EXPECT_EQ(renderer.GetCutPlanes()[i], glm::vec4(0.0f));
}

TEST_F(DenseVoxelRendererTest, InitBuildsTheGridsAndTheirIndices) {
  DenseVoxelRenderer renderer;
  renderer.Init(100, 100);
  // Init takes vertices per side, not cells: 100 x 100 vertices make 99 x 99 cells of two
  // triangles, 9801 * 6 = 58806 indices. The highest vertex number, 9999, fits the 16-bit indices.
  EXPECT_EQ(renderer.GetGridIndexCount(), 58806);
  const std::vector<Vertex> plain = ReadGrid(renderer.GetPlainGridVertexBuffer(), 10000);
  EXPECT_EQ(plain[0].position, glm::vec2(-1.0f, -1.0f));
  EXPECT_EQ(plain[9999].position, glm::vec2(1.0f, 1.0f));
  // Two cells' worth: 12 indices of 2 bytes are the 24 bytes read below. With 100 vertices to a
  // row, vertex 100 lies directly above vertex 0, so the first cell is 0, 1, 100 and 1, 101, 100,
  // and the second is the same pattern moved by one.
  std::vector<uint16_t> indices(12);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, renderer.GetGridIndexBuffer());
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 24, indices.data());
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 100, 1, 101, 100, 1, 2, 101, 2, 102, 101}));
  EXPECT_TRUE(renderer.GetIsFoveatedEnabled());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DenseVoxelRendererTest, TheGridSpreadsTheMiddleAndPushesItsBorderOut) {
  DenseVoxelRenderer renderer;
  // An odd count puts a vertex exactly in the middle: index 50 of 0 to 100 has uv 0, and
  // neighbours are 2 / 100 = 0.02 apart. With 100 per side no vertex would lie at the centre.
  renderer.Init(101, 101);
  std::vector<Vertex> grid;
  renderer.BuildGrid(grid, 2.0f);
  ASSERT_EQ(grid.size(), 101u * 101u);
  // Vertices are stored row by row, y * 101 + x, so this is the one just right of the centre.
  // Coefficient 2 moves it from 0.02 to 0.0392, almost twice as far out, while its uv keeps the
  // undistorted place.
  const Vertex& near = grid[50 * 101 + 51];
  EXPECT_NEAR(near.uv.x, 0.02f, 1e-6f);
  EXPECT_NEAR(near.position.x, 0.0392f, 1e-4f);
  EXPECT_NEAR(near.position.y, 0.0f, 1e-6f);
  // On the unit circle the distortion is 1: the border vertices are one cell further out.
  EXPECT_NEAR(grid[50 * 101 + 0].position.x, -1.02f, 1e-5f);
  EXPECT_NEAR(grid[50 * 101 + 100].position.x, 1.02f, 1e-5f);
  EXPECT_NEAR(grid[0 * 101 + 50].position.y, -1.02f, 1e-5f);
  EXPECT_NEAR(grid[100 * 101 + 50].position.y, 1.02f, 1e-5f);

  // Coefficient 1 is the plain grid: the border stays at exactly -1 and 1 with no extra cell, and
  // the middle row's positions equal their uv. The comparisons are exact on purpose, since a
  // border slightly inside would leave the edge of the image uncovered.
  renderer.BuildGrid(grid, 1.0f);
  for (int i = 0; i < 101; ++i) {
    EXPECT_EQ(grid[size_t(i) * 101].position.x, -1.0f);
    EXPECT_EQ(grid[size_t(i) * 101 + 100].position.x, 1.0f);
    EXPECT_EQ(grid[size_t(i)].position.y, -1.0f);
    EXPECT_EQ(grid[100 * 101 + size_t(i)].position.y, 1.0f);
    EXPECT_EQ(grid[50 * 101 + size_t(i)].position, grid[50 * 101 + size_t(i)].uv);
  }
}

// Positive settings are taken as they are; zero, negative values and NaN fall back to 1, which
// means no distortion. NaN needs its own row because every ordered comparison with it is false, so
// a check written the other way round would let it through.
TEST_F(DenseVoxelRendererTest, DistortionFollowsTheSettingWhenSwitchedOn) {
  const struct {
    float setting;
    float coefficient;
  } cases[] = {{4.0f, 4.0f}, {2.5f, 2.5f}, {0.0f, 1.0f}, {-3.0f, 1.0f}, {NAN, 1.0f}};
  DenseVoxelRenderer renderer;
  renderer.Init(100, 100);
  for (const auto& c : cases) {
    // Off gives 1 whatever the setting says, so a coefficient left from the previous case cannot
    // pass for the result of this one.
    renderer.SetVoxelDistortion(false);
    EXPECT_EQ(renderer.GetDistortionCoefficient(), 1.0f);
    ConfigManager::SetFloatVariable("voxelDistortionCoeff", c.setting);
    renderer.SetVoxelDistortion(true);
    EXPECT_EQ(renderer.GetDistortionCoefficient(), c.coefficient) << c.setting;
    // The uploaded grid is the one of the coefficient.
    std::vector<Vertex> expected;
    renderer.BuildGrid(expected, c.coefficient);
    const std::vector<Vertex> uploaded = ReadGrid(renderer.GetGridVertexBuffer(), 10000);
    // Vertex 4950 is row 49, column 50, with uv near (0.01, -0.01). Close to the centre the
    // coefficient shows clearly, whereas a border vertex would hardly tell 2.5 from 4. Both grids
    // come from the same arithmetic, so exact equality holds.
    EXPECT_EQ(uploaded[4950].position, expected[4950].position) << c.setting;
  }
}

TEST_F(DenseVoxelRendererTest, TargetsTakeTheViewportUnlessTheImageIsDistorted) {
  DenseVoxelRenderer renderer;
  renderer.Init(100, 100);
  const glm::ivec4 viewport(0, 0, 300, 200);
  // Distortion in effect, switched on and with a coefficient above 1, gives 512 x 512 and
  // overrides even a requested size. Otherwise the request counts, and only (0, 0) stands for "use
  // the viewport": (0, 7) has one component set and is returned unchanged.
  const struct {
    bool foveated;
    float coefficient;
    glm::ivec2 requested, size;
  } cases[] = {
      {true, 1.0f, {0, 0}, {300, 200}},   {true, 4.0f, {0, 0}, {512, 512}},
      {true, 4.0f, {64, 32}, {512, 512}}, {false, 4.0f, {0, 0}, {300, 200}},
      {false, 4.0f, {0, 7}, {0, 7}},      {false, 4.0f, {64, 32}, {64, 32}},
  };
  for (const auto& c : cases) {
    ConfigManager::SetFloatVariable("voxelDistortionCoeff", c.coefficient);
    renderer.SetVoxelDistortion(c.foveated);
    EXPECT_EQ(renderer.TargetSize(viewport, c.requested), c.size)
        << c.foveated << " " << c.coefficient;
  }
  // The brackets size both targets that way.
  OvTest::SceneTarget scene(300, 200);
  scene.BindAndClear();
  ConfigManager::SetFloatVariable("voxelDistortionCoeff", 4.0f);
  renderer.SetVoxelDistortion(true);
  QF::Camera camera = OvTest::LookAt(glm::vec3(0, -3, 0), glm::vec3(0), 45, 1.5f, 200);
  renderer.BeginVolumeRender(camera, false, glm::ivec2(0));
  renderer.EndVolumeRender();
  int w = 0, h = 0;
  renderer.GetColorTarget().GetSize(w, h);
  EXPECT_EQ(glm::ivec2(w, h), glm::ivec2(512, 512));
  // The same renderer goes from 512 x 512 to 300 x 200, so the targets have to be sized again at
  // each BeginVolumeRender and not just when they are first created.
  renderer.SetVoxelDistortion(false);
  renderer.BeginVolumeRender(camera, false, glm::ivec2(0));
  renderer.EndVolumeRender();
  renderer.GetColorTarget().GetSize(w, h);
  EXPECT_EQ(glm::ivec2(w, h), glm::ivec2(300, 200));
  renderer.GetDepthTarget().GetSize(w, h);
  EXPECT_EQ(glm::ivec2(w, h), glm::ivec2(300, 200));
}

// The order of the rows matters, as GL state carries over from one to the next: the rows for 7 and
// 0 expect the equation and factors that mode 4 set just before them. Mode 0 only switches
// blending off. For GL_MAX the factors have no effect on the result, but they are still expected
// to be set.
TEST_F(DenseVoxelRendererTest, BlendModesFollowTheTable) {
  const struct {
    int mode;
    bool enabled;
    GLint equation, source, destination;
  } cases[] = {
      {1, true, GL_MAX, GL_ONE, GL_ONE},
      {2, true, GL_FUNC_ADD, GL_ONE, GL_ONE},
      {3, true, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {4, true, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
      // 7 is no mode: the state of mode 4 stays.
      {7, true, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
      {0, false, GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
  };
  for (const auto& c : cases) {
    DenseVoxelRenderer::ApplyBlendMode(c.mode);
    GLint equation = 0, source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    glGetIntegerv(GL_BLEND_DST_RGB, &destination);
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, c.enabled) << c.mode;
    EXPECT_EQ(equation, c.equation) << c.mode;
    EXPECT_EQ(source, c.source) << c.mode;
    EXPECT_EQ(destination, c.destination) << c.mode;
  }
}

// A snapshot of the GL state that the render brackets may disturb, taken before and after a
// bracket and compared field by field. Only the draw framebuffer is recorded, not the read one.
struct GLState {
  GLint framebuffer = 0, depthFunction = 0;
  glm::ivec4 viewport{0};
  GLboolean depthMask = GL_FALSE, sRGB = GL_FALSE, depthTest = GL_FALSE;
  static GLState Read() {
    GLState s;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.framebuffer);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunction);
    glGetIntegerv(GL_VIEWPORT, &s.viewport[0]);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
    s.sRGB = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    s.depthTest = glIsEnabled(GL_DEPTH_TEST);
    return s;
  }
};

// The volume pass stops each ray at the scene: the conversion of the scene's depth buffer
// gives, per pixel, the distance from the eye to the surface in the volume's own units, here
// through a world that scales, turns and moves the volume. The two halves of the scene lie at
// different depths. With the volume's box given (its voxel scale) only the pixels the box can
// reach are converted, the others keep the cleared 1; a block reaching beyond them has the
// whole target converted before it is cast.
TEST_F(DenseVoxelRendererTest, TheSceneDepthBecomesTheDistanceToTheSurfaceInVolumeUnits) {
  constexpr int kWidth = 64, kHeight = 48;
  // Applied from right to left: the volume is turned, scaled by 2.5, then moved. The scale is
  // uniform, so a distance in volume units is the world distance divided by 2.5; a conversion that
  // forgot the world transform would be off by that factor.
  const glm::mat4 world = glm::rotate(
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, -0.2f, 0.1f)), glm::vec3(2.5f)),
      0.4f, glm::normalize(glm::vec3(1, 2, 3)));
  OvTest::SceneTarget scene(kWidth, kHeight);
  scene.BindAndClear();
  const float depths[2] = {0.97f, 0.995f};
  // Scissored clears write the two depths without drawing any geometry. The halves meet between
  // columns 31 and 32, and the sampled pixels (31, 47) and (32, 0) sit on either side of that
  // edge.
  glEnable(GL_SCISSOR_TEST);
  for (int half = 0; half < 2; ++half) {
    glScissor(half * kWidth / 2, 0, kWidth / 2, kHeight);
    glClearDepth(depths[half]);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  // The clear depth is context state: left at 0.995, it would be what later depth clears write.
  glClearDepth(1.0);
  QF::Camera camera = OvTest::LookAt(glm::vec3(0.5f, -3, 1), glm::vec3(0), 50,
                                     float(kWidth) / float(kHeight), kHeight);
  // Takes view space straight to volume space. The eye is the origin of view space, so
  // transforming (0, 0, 0, 1) gives its position in the volume.
  const glm::mat4 toVolume = glm::inverse(camera.GetViewMatrix() * world);
  const glm::mat4 toView = glm::inverse(camera.GetProjectionMatrix());
  const glm::vec3 eye = glm::vec3(toVolume * glm::vec4(0, 0, 0, 1));
  // Computes on the CPU what the conversion should give. Pixel centres are used: column 0 has x =
  // 0.5 / 64 * 2 - 1 = -0.984, and depth 0.97 becomes 0.94 in the -1 to 1 range. The division by w
  // must come before toVolume, which expects a true view-space point.
  const auto expected = [&](glm::ivec2 pixel) {
    const glm::vec2 ndc = (glm::vec2(pixel) + 0.5f) / glm::vec2(kWidth, kHeight) * 2.0f - 1.0f;
    const float depth = depths[pixel.x < kWidth / 2 ? 0 : 1];
    const glm::vec4 view = toView * glm::vec4(ndc, depth * 2.0f - 1.0f, 1.0f);
    const glm::vec3 surface = glm::vec3(toVolume * glm::vec4(glm::vec3(view) / view.w, 1.0f));
    return glm::length(surface - eye);
  };
  // The volume pass's program (no block texture: its rays add nothing).
  QF::Shader* program =
      QF::ShaderManager::GetInstance().GetProgram("DVR/Raycast.fs", "DVR/Raycast.vs", "");
  ASSERT_NE(program, nullptr);
  const glm::ivec2 middle(kWidth / 2, kHeight / 2);
  const glm::ivec2 pixels[] = {{0, 0},  {20, 30}, {31, 47}, {32, 0},
                               {50, 10}, {63, 47}, middle};
  const struct {
    glm::vec3 box;    // the voxel scale: none, or a small box about the volume's centre
    glm::vec3 block;  // the extent of a block cast after the conversion (none: 0)
    bool corners;     // whether the corner pixels come out converted
  } cases[] = {
      {glm::vec3(0.0f), glm::vec3(0.0f), true},
      {glm::vec3(0.2f), glm::vec3(0.0f), false},
      {glm::vec3(0.2f), glm::vec3(0.1f), false},
      {glm::vec3(0.2f), glm::vec3(4.0f), true},
  };
  for (const auto& c : cases) {
    DenseVoxelRenderer renderer;
    renderer.Init(100, 100);
    // Without distortion the depth target has the viewport's 64 x 48 texels, one per scene pixel.
    // The readback below depends on it: glGetTexImage writes the whole texture, and a 512 x 512
    // one would run past the end of `distances`.
    renderer.SetVoxelDistortion(false);
    renderer.SetWorldTransform(glm::inverse(world), world);
    renderer.SetVoxelScale(c.box);
    // The first frame of a view has its passes read the depth buffer; the second, of the same
    // view, converts it (a still view compares its distances with the frame before).
    for (int frame = 0; frame < 2; ++frame) {
      scene.fbo.Bind();
      glViewport(0, 0, kWidth, kHeight);
      // BeginVolumeRender has no parameter for the scene's depth, so it is handed over bound to
      // unit 4. Unit 0 is made active again because the later glBindTexture calls act on whichever
      // unit is active.
      glActiveTexture(GL_TEXTURE4);
      glBindTexture(GL_TEXTURE_2D, GLuint(scene.DepthTexture()));
      glActiveTexture(GL_TEXTURE0);
      renderer.BeginVolumeRender(camera, false, glm::ivec2(0));
      if (c.block.x > 0.0f) {
        renderer.SetBlockExtent(c.block);
        program->Use();
        renderer.DrawVolumePass(camera, program, eye);
      }
      renderer.EndVolumeRender();
    }

    // Prefilled with -1, which is neither a distance nor the cleared 1, so a readback that wrote
    // nothing cannot look like a result.
    std::vector<float> distances(size_t(kWidth) * kHeight, -1.0f);
    glBindTexture(GL_TEXTURE_2D, renderer.GetDepthTarget().GetTextureID());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, distances.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    for (const glm::ivec2& pixel : pixels) {
      // Here "corner" means every sampled pixel except the middle one, (20, 30) included. The
      // middle is within the box's reach in all cases and is expected converted each time.
      const bool corner = pixel != middle;
      const float want = !corner || c.corners ? expected(pixel) : 1.0f;
      EXPECT_NEAR(distances[size_t(pixel.y) * kWidth + size_t(pixel.x)], want, want * 1e-3f)
          << pixel.x << " " << pixel.y << ", box " << c.box.x << ", block " << c.block.x;
    }
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DenseVoxelRendererTest, BracketsRestoreTheFrameState) {
  DenseVoxelRenderer renderer;
  renderer.Init(100, 100);
  renderer.SetVoxelDistortion(false);
  OvTest::SceneTarget scene(96, 64);
  QF::Camera camera = OvTest::LookAt(glm::vec3(0, -3, 0), glm::vec3(0), 45, 1.5f, 64);
  for (bool volume : {true, false}) {
    scene.BindAndClear();
    // Deliberately unusual values: a viewport offset from the origin and smaller than the 96 x 64
    // target, and GL_LEQUAL where GL's default is GL_LESS. A bracket that reset to defaults or to
    // the full target would fail.
    glViewport(8, 4, 80, 56);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_FRAMEBUFFER_SRGB);
    const GLState before = GLState::Read();
    if (volume) {
      renderer.BeginVolumeRender(camera, false, glm::ivec2(0));
      renderer.EndVolumeRender();
    } else {
      renderer.BeginSliceRender(nullptr, nullptr, glm::ivec2(512));
      renderer.EndSliceRender();
    }
    const GLState after = GLState::Read();
    EXPECT_EQ(after.framebuffer, before.framebuffer) << volume;
    EXPECT_EQ(after.viewport, before.viewport) << volume;
    EXPECT_EQ(after.depthMask, before.depthMask) << volume;
    EXPECT_EQ(after.depthFunction, GL_LEQUAL) << volume;
    EXPECT_TRUE(after.depthTest) << volume;
    // The volume pass leaves sRGB writes off; a slice puts them back.
    EXPECT_EQ(after.sRGB, volume ? GL_FALSE : GL_TRUE) << volume;
    // The slice bracket leaves sRGB writes on, as it found them; switching them off keeps them
    // from reaching the tests that follow.
    glDisable(GL_FRAMEBUFFER_SRGB);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

TEST_F(DenseVoxelRendererTest, CutPlaneSlotsAndCount) {
  DenseVoxelRenderer renderer;
  const glm::vec4 p(0, 1, 0, 0.5f);
  // Valid slots are 0 to 9. An index on either side of that range is ignored, leaving both the
  // count and the stored planes untouched.
  renderer.SetCutPlane(10, p);
  renderer.SetCutPlane(-1, p);
  EXPECT_EQ(renderer.GetCutPlaneCount(), 0);
  EXPECT_EQ(renderer.GetCutPlanes()[0], glm::vec4(0, 0, -1, 1e6f));
  // Filling slot 2 raises the count to 3, the slots up to and including it, although slot 1 was
  // never set. An all-zero plane empties its slot and takes the count to 2; the other planes are
  // not moved up, so slot 2 still holds `p`.
  renderer.SetCutPlane(2, p);
  EXPECT_EQ(renderer.GetCutPlaneCount(), 3);
  renderer.SetCutPlane(0, glm::vec4(0.0f));
  EXPECT_EQ(renderer.GetCutPlaneCount(), 2);
  EXPECT_EQ(renderer.GetCutPlanes()[2], p);
  renderer.ResetCutPlanes();
  EXPECT_EQ(renderer.GetCutPlaneCount(), 0);
}

// Both ways of emptying the queue are covered. After DropQueuedEdits the mask id must still be 7,
// not the start value 1.
TEST_F(DenseVoxelRendererTest, DroppedEditsLeaveTheMaskAsItWas) {
  DenseVoxelRenderer renderer;
  renderer.SetMaskID(7);
  for (int i = 0; i < 3; ++i) renderer.QueueEdit(DenseVoxelRenderer::QueuedEdit{});
  EXPECT_TRUE(renderer.HasQueuedEdits());
  renderer.DropQueuedEdits();
  EXPECT_FALSE(renderer.HasQueuedEdits());
  EXPECT_EQ(renderer.GetMaskID(), 7);
  renderer.QueueEdit(DenseVoxelRenderer::QueuedEdit{});
  renderer.ClearQueuedEdits();
  EXPECT_FALSE(renderer.HasQueuedEdits());
  // Checked at compile time, since these are raw byte layouts. ReadGrid, for one, copies buffer
  // bytes straight into GridVertex, whose 16 bytes are two vec2 without padding; an added member
  // would change the stride.
  static_assert(sizeof(DenseVoxelRenderer::QueuedEdit) == 84);
  static_assert(sizeof(DenseVoxelRenderer::GridVertex) == 16);
  static_assert(sizeof(DenseVoxelRenderer::BlockListEntry) == 28);
}

}  // namespace
