// The quad shape: its geometry read back, and drawn with the texture applied v-downwards.
#include "qfframework/qfscene/qfshape.h"

#include <vector>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "support/glcontext.h"

namespace {

class ShapeTest : public OvTest::GLContextTest {};

TEST_F(ShapeTest, RebuildMakesTheQuadBetweenTwoTextureCorners) {
  // Each vertex is x, y, u, v, in the order bottom left, top left, top right, bottom right. v
  // grows downwards, so the bottom takes corner plus size: 0.5 + 0.25 = 0.75 in the second case.
  struct Case {
    glm::vec2 corner, size;
    std::vector<float> vertices;
  } cases[] = {
      {{0, 0}, {1, 1}, {-1, -1, 0, 1, -1, 1, 0, 0, 1, 1, 1, 0, 1, -1, 1, 1}},
      {{0.25f, 0.5f},
       {0.5f, 0.25f},
       {-1, -1, 0.25f, 0.75f, -1, 1, 0.25f, 0.5f, 1, 1, 0.75f, 0.5f, 1, -1, 0.75f, 0.75f}},
  };
  QF::Quad quad;
  // The transform is all zero until Rebuild sets it to no offset and full scale; drawn before
  // that, every vertex would get the same texture coordinate.
  EXPECT_EQ(quad.GetTextureTransform(), glm::vec4(0.0f));
  for (const Case& c : cases) {
    quad.Rebuild(c.corner, c.size);
    EXPECT_EQ(quad.GetTextureTransform(), glm::vec4(0, 0, 1, 1));
    std::vector<float> vertices(16);
    std::vector<uint16_t> indices(6);
    quad.GetVertexBuffer().ReadVertices(vertices.data(), 4, 4);
    quad.GetVertexBuffer().ReadIndices(indices.data(), 6);
    EXPECT_EQ(vertices, c.vertices);
    // Both triangles share the diagonal from vertex 0 to vertex 2 and run counter-clockwise, which
    // is GL's default front side.
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    EXPECT_EQ(quad.GetVertexBuffer().GetStride(), 16);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShapeTest, DrawsWithTheProgramsAttributesAndTextureTransform) {
  QF::Shader shader;
  // The program paints the texture coordinate itself, u as red and v as green, so the pixels tell
  // how the quad was mapped.
  ASSERT_TRUE(shader.BuildProgram(
      "",
      "#version 330 core\nin vec2 a_pos;\nin vec2 a_uv;\nuniform vec4 u_textureTransform;\n"
      "out vec2 v_uv;\nvoid main(){ v_uv = u_textureTransform.xy + a_uv * u_textureTransform.zw;"
      " gl_Position = vec4(a_pos, 0.0, 1.0); }\n",
      "#version 330 core\nin vec2 v_uv;\nout vec4 o;\nvoid main(){ o = vec4(v_uv, 0.0, 1.0); }\n"));
  QF::Quad quad;
  quad.Rebuild({0, 0}, {1, 1});
  QF::FBO target;
  ASSERT_EQ(target.Init(32, 32, false, false, true, false), 0);
  target.Bind();
  glViewport(0, 0, 32, 32);
  shader.Use();
  quad.Draw(shader);
  std::vector<unsigned char> pixels(32 * 32 * 4);
  glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  auto at = [&](int x, int y) { return &pixels[static_cast<size_t>(y * 32 + x) * 4]; };
  // The top of the picture (the last row in GL's order) has v near 0, the bottom near 1.
  EXPECT_LT(at(0, 31)[0], 8);
  // Values are sampled at pixel centres: the first is 0.5 / 32, about 4 of 255, and the last 31.5
  // / 32, about 251. The limits 8 and 248 leave room for that.
  EXPECT_LT(at(0, 31)[1], 8);
  EXPECT_GT(at(31, 31)[0], 248);
  EXPECT_GT(at(0, 0)[1], 248);
  // Half the offset moves every coordinate.
  quad.SetTextureTransform({0.5f, 0.0f, 0.5f, 1.0f});
  // No clear is needed between the draws, as the quad covers the whole target. The left edge now
  // has u = 0.5 + 0.016 * 0.5, which is about 130.
  quad.Draw(shader);
  glReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_NEAR(at(0, 31)[0], 128, 6);
  target.Unbind();
  GLint attribute = -1;
  // Draw has to switch its vertex attributes off again, or later draws with other buffers would
  // still read through them.
  glGetVertexAttribiv(static_cast<GLuint>(shader.m_aPos.location), GL_VERTEX_ATTRIB_ARRAY_ENABLED,
                      &attribute);
  EXPECT_EQ(attribute, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
