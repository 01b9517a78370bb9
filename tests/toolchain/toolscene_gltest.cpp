// The highlight pass of a tool scene in a real context, checked with apitrace: the outline and
// then the depth pass with the highlight colour, depth test always, culling off, and the
// state put back after.
#include "toolchain/toolscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <pugixml.hpp>

#include "core.h"
#include "platform/gl/glloader.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/apitrace.h"
#include "support/fakevr.h"
#include "support/glcontext.h"
#include "support/tempdir.h"
#include "toolchain/tool.h"

namespace {

// A controller whose body node is a quad.
QF::Mesh* BuildModel(const std::string&, bool, QF::IMaterialFactory*) {
  auto* root = new QF::Mesh("controller");
  auto* body = new QF::Mesh("body_highlight");
  auto quad = std::make_shared<QF::Quad>();
  quad->Rebuild(glm::vec2(0.0f), glm::vec2(1.0f));
  QF::RenderProxy proxy;
  proxy.SetMesh(quad);
  body->AddProxy(proxy);
  root->AddChild(body);
  return root;
}

class ToolSceneGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    m_previous = QF::SceneLoader::SetLoadFunction(BuildModel);
  }
  void TearDown() override {
    QF::SceneLoader::SetLoadFunction(m_previous);
    OvTest::GLContextTest::TearDown();
  }
  QF::SceneLoader::LoadFunction m_previous;
};

// The traced body: one highlighted frame of a scene.
TEST_F(ToolSceneGLTest, DISABLED_TracedHighlight) {
  Core core{glm::ivec2(72, 72), true};
  auto tool = std::make_shared<Tool>(&core, "t");
  ToolScene* scene = tool->AddComponent<ToolScene>();
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<component><handlePrimary/></component>"));
  scene->LoadParameters(doc.first_child());
  scene->LoadControllerModel(true);
  auto controller = std::make_shared<OvTest::FakeController>();
  tool->SetController(controller);
  scene->SetHighlighted(true);
  glEnable(GL_CULL_FACE);
  glDepthFunc(GL_LEQUAL);
  QF::Camera camera;
  QF::Scene list;
  scene->Draw(list, &camera);
  GLint depth = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &depth);
  EXPECT_EQ(depth, GL_LEQUAL);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ToolSceneGLTest, HighlightPassSetsAndRestoresItsState) {
  // The locations of the program as this driver gives them (the traced run builds the
  // same program in the same way).
  QF::Shader* program = QF::ShaderManager::GetInstance().GetProgram("HighlightedSurface.fs",
                                                                    "HighlightedSurface.vs", "");
  const int mode = program->GetUniform("u_mode").location;
  const int colour = program->GetUniform("u_highlightColor").location;
  ASSERT_GE(mode, 0);
  ASSERT_GE(colour, 0);

  bool ok = false;
  const std::vector<std::string> lines = OvTest::TraceTest(
      "ToolSceneGLTest.DISABLED_TracedHighlight",
      {"glUniform1f", "glUniform4fv", "glDepthFunc", "glEnable", "glDisable", "glDrawElements"},
      &ok);
  ASSERT_TRUE(ok);
  std::vector<std::string> sequence;
  const std::string modeCall = "glUniform1f(location = " + std::to_string(mode) + ", ";
  const std::string colourCall = "glUniform4fv(location = " + std::to_string(colour) + ", ";
  for (const std::string& line : lines) {
    if (line.find(modeCall) != std::string::npos)
      sequence.push_back(line.find("v0 = 1)") != std::string::npos ? "mode1" : "mode0");
    else if (line.find(colourCall) != std::string::npos)
      sequence.push_back(line.find("{1, 0.6, 0.02, 1}") != std::string::npos ? "orange"
                                                                             : "colour?");
    else if (line.find("glDepthFunc") != std::string::npos)
      sequence.push_back(line.find("GL_ALWAYS") != std::string::npos ? "always" : "restore");
    else if (line.find("GL_CULL_FACE") != std::string::npos)
      sequence.push_back(line.find("glEnable") != std::string::npos ? "cull" : "nocull");
    else if (line.find("glDrawElements") != std::string::npos)
      sequence.push_back("draw");
  }
  // From the body's own set-up (culling on, depth LEQUAL) after the engine started: the pass
  // turns culling off, tests depth always, draws the outline and the depth pass, and puts
  // both back.
  const std::vector<std::string> expected = {"cull",   "restore", "nocull", "always",
                                             "orange", "mode1",   "draw",   "mode0",
                                             "draw",   "cull",    "restore"};
  const auto always = std::find(sequence.begin(), sequence.end(), "always");
  ASSERT_GE(always - sequence.begin(), 3);
  ASSERT_GE(sequence.end() - always, 8);
  EXPECT_EQ(std::vector<std::string>(always - 3, always + 8), expected);
}

}  // namespace
