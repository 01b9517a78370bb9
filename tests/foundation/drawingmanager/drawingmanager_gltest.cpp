// Free-hand drawings on the card: each stroke of four or more nodes is one line strip with
// adjacency that the brush program turns into a lit ribbon; shorter ones are not drawn.
#include "foundation/drawingmanager/drawingmanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/apitrace.h"
#include "support/glcontext.h"
#include "support/tempdir.h"

namespace {

constexpr int kDrawSize = 64;

// A camera on -y looking at the origin; strokes run along x through the middle of the view.
class DrawingGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    ASSERT_EQ(m_target.Init(kDrawSize, kDrawSize, true, false, true, false), 0);
    m_camera.SetMatrices(
        glm::lookAt(glm::vec3(0.0f, -5.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 1.0f)),
        glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f));
  }

  // A stroke of `nodes` nodes from x = -1.5 to 1.5, brush `weight` wide, red.
  static void AddStroke(DrawingManager& manager, int nodes, float weight) {
    for (int i = 0; i < nodes; ++i) {
      const float x = nodes == 1 ? 0.0f : -1.5f + 3.0f * float(i) / float(nodes - 1);
      manager.AddRenderVertex(glm::vec3(x, 0.0f, 0.0f), weight, glm::ivec3(255, 0, 0),
                              glm::vec3(0.0f, -1.0f, 0.0f));
    }
    manager.EndRenderStroke();
    manager.AddRenderStrokeBrush(0);
  }

  // Draws the manager into the cleared target; the red channel, row 0 at the bottom.
  std::vector<int> Render(DrawingManager& manager) {
    m_target.Bind();
    glViewport(0, 0, kDrawSize, kDrawSize);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    manager.Draw(&m_camera);
    std::vector<glm::u8vec4> pixels(size_t(kDrawSize * kDrawSize));
    glReadPixels(0, 0, kDrawSize, kDrawSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    m_target.Unbind();
    std::vector<int> red;
    for (const glm::u8vec4& p : pixels) red.push_back(p.r);
    return red;
  }

  static int Lit(const std::vector<int>& red, int y0, int y1) {
    int lit = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kDrawSize; ++x) lit += red[size_t(y * kDrawSize + x)] > 0;
    return lit;
  }

  QF::FBO m_target;
  QF::Camera m_camera;
};

TEST_F(DrawingGLTest, TheBrushShadersValidate) {
  for (const auto& [name, stage] : std::vector<std::pair<std::string, std::string>>{
           {"FlatLitBrush.vs", "vert"}, {"FlatLitBrush.gs", "geom"}, {"FlatLitBrush.fs", "frag"}}) {
    std::string output;
    const std::string path = std::string(OV_RESOURCES_DIR) + "/shaders/" + name;
    EXPECT_EQ(OvTest::RunCommand("glslangValidator -S " + stage + " " + OvTest::ShellQuote(path),
                                 &output),
              0)
        << name << "\n"
        << output;
  }
}

// A stroke marks a band across the middle of the view, as wide as its brush; a one-node
// stroke marks nothing.
TEST_F(DrawingGLTest, AStrokeIsARibbonAsWideAsItsBrush) {
  DrawingManager single;
  AddStroke(single, 1, 0.5f);
  EXPECT_EQ(Lit(Render(single), 0, kDrawSize), 0);

  DrawingManager narrow, wide;
  AddStroke(narrow, 8, 0.2f);
  AddStroke(wide, 8, 0.8f);
  const std::vector<int> n = Render(narrow), w = Render(wide);
  const int middle = kDrawSize / 2;
  EXPECT_GT(Lit(n, middle - 2, middle + 2), 0);
  EXPECT_EQ(Lit(n, 0, 8) + Lit(n, kDrawSize - 8, kDrawSize), 0);
  EXPECT_GT(Lit(w, 0, kDrawSize), 2 * Lit(n, 0, kDrawSize));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(DrawingGLTest, DISABLED_TracedStrokes) {
  DrawingManager manager;
  AddStroke(manager, 6, 0.3f);
  AddStroke(manager, 1, 0.3f);
  AddStroke(manager, 4, 0.3f);
  Render(manager);
}

// One adjacency strip per stroke of n >= 2 indices, `u_lastPoint` = n - 4, 32-byte vertices.
TEST_F(DrawingGLTest, EachStrokeIsOneAdjacencyStripOfItsNodes) {
  bool ok = false;
  const std::vector<std::string> lines = OvTest::TraceTest(
      "DrawingGLTest.DISABLED_TracedStrokes",
      {"glDrawElementsBaseVertex", "glGetUniformLocation", "glUniform1i", "glVertexAttribPointer"},
      &ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> draws;
  for (const std::string& line : OvTest::CallsNamed(lines, "glDrawElementsBaseVertex")) {
    const size_t mode = line.find("mode = "), count = line.find("count = ");
    ASSERT_NE(mode, std::string::npos);
    ASSERT_NE(count, std::string::npos);
    draws.push_back(line.substr(mode + 7, line.find(',', mode) - mode - 7) + " " +
                    std::to_string(std::atoi(line.c_str() + count + 8)));
  }
  EXPECT_EQ(draws, (std::vector<std::string>{"GL_LINE_STRIP_ADJACENCY 6",
                                             "GL_LINE_STRIP_ADJACENCY 4"}));
  std::string location;
  for (const std::string& line : OvTest::CallsNamed(lines, "glGetUniformLocation"))
    if (line.find("\"u_lastPoint\"") != std::string::npos)
      location = line.substr(line.rfind("= ") + 2);
  ASSERT_FALSE(location.empty());
  std::vector<std::string> lastPoints;
  for (const std::string& line : OvTest::CallsNamed(lines, "glUniform1i"))
    if (line.find("location = " + location + ",") != std::string::npos)
      lastPoints.push_back(line.substr(line.find("v0 = ") + 5, 2));
  EXPECT_EQ(lastPoints, (std::vector<std::string>{"2)", "0)"}));
  const std::vector<std::string> pointers = OvTest::CallsNamed(lines, "glVertexAttribPointer");
  EXPECT_EQ(pointers.size(), 4u);
  for (const std::string& line : pointers)
    EXPECT_NE(line.find("stride = 32"), std::string::npos) << line;
}

}  // namespace
