// The data slice renderer under Mesa: planes completed from three corners, each drawn with
// the texture it was committed with, and the GL state it leaves.
#include "foundation/voxels/dataslicerenderer.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qftexture/qftexture.h"
#include "support/volumegl.h"

namespace {

class DataSliceRendererTest : public OvTest::VolumeGLTest {
 protected:
  // A 2 x 2 texture of one colour.
  static std::shared_ptr<QF::Texture> Solid(uint8_t r, uint8_t g, uint8_t b) {
    std::shared_ptr<QF::Texture> texture = QF::Texture::Create();
    const uint8_t pixels[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
    texture->Bind(0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    texture->Unbind();
    return texture;
  }
  // The corners A, B, C of the rectangle x0 .. x1 by -1 .. 1 in clip space (z = 0).
  static void AddRectangle(DataSliceRenderer& slices, float x0, float x1) {
    slices.AddVertex(glm::vec3(x0, -1, 0), 0.0f, glm::ivec4(0));
    slices.AddVertex(glm::vec3(x1, -1, 0), 0.0f, glm::ivec4(0));
    slices.AddVertex(glm::vec3(x0, 1, 0), 0.0f, glm::ivec4(0));
  }
  // Draws with identity view and projection: world coordinates are clip coordinates.
  static void Draw(DataSliceRenderer& slices, OvTest::SceneTarget& scene) {
    QF::Camera camera;
    camera.SetMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
    scene.BindAndClear();
    slices.Render(camera, nullptr);
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
};

TEST_F(DataSliceRendererTest, EachPlaneTakesTheTextureItWasCommittedWith) {
  DataSliceRenderer slices;
  slices.Init();
  const auto red = Solid(255, 0, 0), green = Solid(0, 255, 0), blue = Solid(0, 0, 255);
  AddRectangle(slices, -1.0f, 0.0f);
  slices.SetTexture(red);
  slices.CommitSlices();
  AddRectangle(slices, 0.0f, 1.0f);
  slices.SetTexture(green);
  slices.CommitSlices();
  ASSERT_EQ(slices.GetSlices().size(), 6u);

  OvTest::SceneTarget scene(64, 64);
  const int calls = RenderStatistics::GetDrawCalls();
  Draw(slices, scene);
  EXPECT_EQ(RenderStatistics::GetDrawCalls() - calls, 2);
  // The fourth corner B + C - A completes each rectangle: both upper corners are covered.
  EXPECT_EQ(scene.Pixel(4, 60), glm::ivec4(255, 0, 0, 255));
  EXPECT_EQ(scene.Pixel(60, 60), glm::ivec4(0, 255, 0, 255));
  EXPECT_EQ(scene.Pixel(4, 4), glm::ivec4(255, 0, 0, 255));

  // A reset keeps the texture set last: the next plane is green.
  slices.Reset();
  EXPECT_EQ(slices.GetTexture(), green);
  AddRectangle(slices, -1.0f, 1.0f);
  slices.CommitSlices();
  EXPECT_EQ(slices.GetSlices()[0].texture, green);

  // Seven committed vertices are two planes and a partial third, which is not drawn.
  AddRectangle(slices, -1.0f, 0.0f);
  slices.SetTexture(blue);
  slices.AddVertex(glm::vec3(0, 0, 0), 0.0f, glm::ivec4(0));
  slices.CommitSlices();
  ASSERT_EQ(slices.GetSlices().size(), 7u);
  const int before = RenderStatistics::GetDrawCalls();
  Draw(slices, scene);
  EXPECT_EQ(RenderStatistics::GetDrawCalls() - before, 2);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DataSliceRendererTest, WithoutPlanesOnlyTheStateChanges) {
  DataSliceRenderer slices;
  slices.Init();
  OvTest::SceneTarget scene(16, 16);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDepthMask(GL_FALSE);
  glDisable(GL_CULL_FACE);
  const int calls = RenderStatistics::GetDrawCalls();
  Draw(slices, scene);
  EXPECT_EQ(RenderStatistics::GetDrawCalls(), calls);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLboolean mask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  EXPECT_TRUE(mask);
  const std::vector<uint8_t> pixels = scene.Read();
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v == 0; }));
}

TEST_F(DataSliceRendererTest, VerticesKeepTheLowBytesOfTheirColour) {
  DataSliceRenderer slices;
  slices.AddVertex(glm::vec3(1, 2, 3), 0.5f, glm::ivec4(0x1FF, 256, -1, 7));
  const DataSliceRenderer::SliceVertex& v = slices.GetVertices()[0];
  EXPECT_EQ(v.color[0], 0xFF);
  EXPECT_EQ(v.color[1], 0);
  EXPECT_EQ(v.color[2], 0xFF);
  EXPECT_EQ(v.color[3], 7);
  EXPECT_EQ(v.value, 0.5f);
  static_assert(sizeof(DataSliceRenderer::SliceVertex) == 20);
}

}  // namespace
