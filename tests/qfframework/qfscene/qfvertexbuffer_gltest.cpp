// Vertex buffers: uploads read back, index types, instanced drawing through buffer textures
// with its statistics, and release of every GL name.
#include "qfframework/qfscene/qfvertexbuffer.h"

#include <glm/gtc/matrix_transform.hpp>
#include <vector>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfrenderstatistics.h"
#include "qfframework/qfshader/qfshader.h"
#include "support/glcontext.h"

namespace {

class VertexBufferTest : public OvTest::GLContextTest {};

TEST_F(VertexBufferTest, UploadsAreReadBackAndTheIndexTypeFollowsTheSize) {
  QF::VertexBuffer buffer;
  // Zero stands for no index type yet; the first upload decides it.
  EXPECT_EQ(buffer.GetIndexSize(), 0);
  buffer.Create();
  const std::vector<float> vertices = {0, 1, 2, 3, 4, 5};
  // 70000 does not fit in 16 bits, so indices narrowed on the way would read back differently.
  const std::vector<uint32_t> wide = {2, 1, 0, 70000};
  buffer.Upload(vertices.data(), 2, 12, wide.data(), 4, 4);
  EXPECT_EQ(buffer.GetIndexType(), static_cast<uint32_t>(GL_UNSIGNED_INT));
  EXPECT_EQ(buffer.GetIndexSize(), 4);
  std::vector<float> readVertices(6);
  std::vector<uint32_t> readWide(4);
  buffer.ReadVertices(readVertices.data(), 2, 3);
  buffer.ReadIndices(readWide.data(), 4);
  EXPECT_EQ(readVertices, vertices);
  EXPECT_EQ(readWide, wide);

  const std::vector<uint16_t> narrow = {5, 6, 7};
  // The same object is created anew and must take up the 2-byte type, with nothing left of the
  // 4-byte one.
  buffer.Create();
  buffer.Upload(vertices.data(), 2, 12, narrow.data(), 3, 2);
  EXPECT_EQ(buffer.GetIndexSize(), 2);
  std::vector<uint16_t> readNarrow(3);
  buffer.ReadIndices(readNarrow.data(), 3);
  EXPECT_EQ(readNarrow, narrow);
  // Another size keeps the type.
  buffer.Upload(vertices.data(), 2, 12, narrow.data(), 3, 3);
  EXPECT_EQ(buffer.GetIndexSize(), 2);
  // Uploads and reads leave both binding points at 0, so code that follows cannot change this
  // buffer by accident.
  GLint arrayBuffer = -1, elementBuffer = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBuffer);
  EXPECT_EQ(arrayBuffer, 0);
  EXPECT_EQ(elementBuffer, 0);

  // The GL names are noted first because Release sets the object's own to 0, and the check needs
  // the old ones to ask GL whether they still exist.
  const GLuint vertexName = buffer.GetVertexBufferID();
  buffer.UploadInstanceColors(vertices.data(), 1);
  const GLuint textureName = buffer.GetInstanceColorTexture();
  ASSERT_NE(textureName, 0u);
  buffer.Release();
  EXPECT_FALSE(glIsBuffer(vertexName));
  EXPECT_FALSE(glIsTexture(textureName));
  EXPECT_EQ(buffer.GetVertexBufferID(), 0u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Per-instance data is fetched by gl_InstanceID and not through vertex attributes. A matrix takes
// four texels, one for each column as glm stores them, so instance 2 reads texels 8 to 11; a
// colour takes one.
const char* kInstancedVertex = R"(#version 330 core
in vec2 a_pos;
uniform samplerBuffer u_instanceColors;
uniform samplerBuffer u_instanceMatrices;
out vec4 v_color;
void main() {
  mat4 m = mat4(texelFetch(u_instanceMatrices, gl_InstanceID * 4),
                texelFetch(u_instanceMatrices, gl_InstanceID * 4 + 1),
                texelFetch(u_instanceMatrices, gl_InstanceID * 4 + 2),
                texelFetch(u_instanceMatrices, gl_InstanceID * 4 + 3));
  v_color = texelFetch(u_instanceColors, gl_InstanceID);
  gl_Position = m * vec4(a_pos, 0.0, 1.0);
}
)";
const char* kColourFragment =
    "#version 330 core\nin vec4 v_color;\nout vec4 o;\nvoid main(){ o = v_color; }\n";

TEST_F(VertexBufferTest, InstancedDrawingPlacesEachInstanceInOneCall) {
  QF::Shader shader;
  ASSERT_TRUE(shader.BuildProgram("", kInstancedVertex, kColourFragment));
  // A square as four triangles around its centre: 12 indices.
  const std::vector<float> vertices = {0, 0, -1, -1, 1, -1, 1, 1, -1, 1};
  // All four triangles start at vertex 0, the centre.
  const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
  QF::VertexBuffer buffer;
  buffer.Create();
  buffer.CreateInstanceTextures();
  buffer.Upload(vertices.data(), 5, 8, indices.data(), 12, 2);

  const glm::vec2 centres[5] = {
      {-0.6f, -0.6f}, {0.6f, -0.6f}, {0.0f, 0.0f}, {-0.6f, 0.6f}, {0.6f, 0.6f}};
  std::vector<glm::mat4> matrices;
  std::vector<glm::vec4> colours;
  for (int i = 0; i < 5; ++i) {
    // The corners lie at -1 and 1, so a scale of 0.2 gives squares that reach 0.2 to each side of
    // their centre and do not touch one another.
    matrices.push_back(
        glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(centres[i], 0.0f)), glm::vec3(0.2f)));
    // Red rises as green falls, so each instance has its own colour: instance 3 gets red 0.6 and
    // green 0.4. A mix-up of the order would show.
    colours.emplace_back(i * 0.2f, 1.0f - i * 0.2f, 0.5f, 1.0f);
  }
  buffer.UploadInstanceColors(&colours[0][0], 5);
  buffer.UploadInstanceMatrices(&matrices[0][0][0], 5);
  EXPECT_EQ(buffer.GetInstanceCount(), 5);

  QF::FBO target;
  ASSERT_EQ(target.Init(64, 64, false, false, true, false), 0);
  target.Bind();
  glViewport(0, 0, 64, 64);
  // The clear has alpha 0 while every instance has alpha 1, so alpha alone tells whether a pixel
  // was drawn.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  shader.Use();
  // The sampler numbers must agree with the texture units used below: colours on unit 0, matrices
  // on unit 1.
  glUniform1i(shader.GetUniform("u_instanceColors").location, 0);
  glUniform1i(shader.GetUniform("u_instanceMatrices").location, 1);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_BUFFER, buffer.GetInstanceColorTexture());
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_BUFFER, buffer.GetInstanceMatrixTexture());
  // This has to come before glVertexAttribPointer, which ties the attribute to the array buffer
  // bound at that moment.
  buffer.Bind();
  glEnableVertexAttribArray(static_cast<GLuint>(shader.m_aPos.location));
  glVertexAttribPointer(static_cast<GLuint>(shader.m_aPos.location), 2, GL_FLOAT, GL_FALSE, 8,
                        nullptr);

  // Ends the current frame so that the counters start from 0, whatever was drawn earlier.
  RenderStatistics::EndFrame(0.0f);
  buffer.DrawInstanced();
  EXPECT_EQ(RenderStatistics::GetDrawCalls(), 1);
  // Four triangles times five instances, counted under a single call.
  EXPECT_EQ(RenderStatistics::GetTriangles(), 20);
  // A plain draw adds one call and four triangles, 24 in all. It has instance number 0, so it
  // paints the first square over itself and leaves the picture as it was.
  buffer.Draw();
  EXPECT_EQ(RenderStatistics::GetDrawCalls(), 2);
  EXPECT_EQ(RenderStatistics::GetTriangles(), 24);
  buffer.Unbind();

  std::vector<unsigned char> pixels(64 * 64 * 4);
  glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  auto at = [&](int x, int y) { return &pixels[static_cast<size_t>(y * 64 + x) * 4]; };
  for (int i = 0; i < 5; ++i) {
    // Maps clip coordinates to the 64-pixel target: -0.6 gives 12.8, so pixel 12, and 0.6 gives
    // 51.2, so pixel 51.
    const int x = static_cast<int>((centres[i].x + 1.0f) * 32.0f);
    const int y = static_cast<int>((centres[i].y + 1.0f) * 32.0f);
    EXPECT_NEAR(at(x, y)[0], colours[i].r * 255, 1) << i;
    EXPECT_NEAR(at(x, y)[1], colours[i].g * 255, 1) << i;
  }
  // Between the squares nothing is drawn.
  EXPECT_EQ(at(32, 52)[3], 0);
  target.Unbind();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
