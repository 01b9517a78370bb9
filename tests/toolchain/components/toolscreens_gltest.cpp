// The controller screens of the coordinate, measuring and key-frame tools in a real context:
// each scene's draw shows its screen's picture on the controller model's "display" part, at
// the place the model puts it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfsceneloader.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/glcontext.h"
#include "support/screenpart.h"
#include "support/tempdir.h"
#include "toolchain/components/coordinate/coordinatecomponents.h"
#include "toolchain/components/keyframetool/keyframetoolscene.h"
#include "toolchain/components/measuring/measuringcomponents.h"
#include "toolchain/tool.h"

namespace {

// The shared screen part's model (support/screenpart.h), whatever model a scene asks for.
QF::Mesh* ToolScreensModel(const std::string&, bool, QF::IMaterialFactory*) {
  return OvTest::ScreenPartModel();
}

class ToolScreensGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
    m_previous = QF::SceneLoader::SetLoadFunction(ToolScreensModel);
  }
  void TearDown() override {
    QF::SceneLoader::SetLoadFunction(m_previous);
    OvTest::GLContextTest::TearDown();
  }
  QF::SceneLoader::LoadFunction m_previous;
};

struct ScreenCase {
  const char* tool;
  // Adds the scene to the tool and answers its draw and its screen.
  std::function<std::pair<ToolScene*, QF::FBO*>(Tool&, const pugi::xml_node&)> make;
};

template <typename Scene>
std::pair<ToolScene*, QF::FBO*> MakeScene(Tool& tool, const pugi::xml_node& parameters) {
  Scene* scene = tool.AddComponent<Scene>();
  scene->LoadParameters(parameters);
  scene->LoadControllerModel(true);
  return {scene, scene->GetScreen()};
}

TEST_F(ToolScreensGLTest, EachScreenShowsItsPictureOnTheDisplayPart) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<component><handlePrimary/></component>"));
  const ScreenCase cases[] = {
      {"CoordinateTool", MakeScene<CoordinateReaderScene>},
      {"MeasuringTool", MakeScene<MeasuringToolScene>},
      {"KeyFrameTool", MakeScene<KeyFrameToolScene>},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.tool);
    Tool tool(nullptr, c.tool);
    auto [scene, screen] = c.make(tool, doc.first_child());
    ASSERT_NE(screen, nullptr);
    // The screen's picture: plain red.
    screen->Bind();
    glViewport(0, 0, 16, 16);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    screen->Unbind();
    // Another texture on unit 1 first, as the frame's earlier passes leave it.
    QF::FBO other;
    ASSERT_EQ(other.Init(4, 4, false, true, false, false), 0);
    other.BindColorTexture(1);

    QF::FBO target;
    ASSERT_EQ(target.Init(32, 32, true, false, true, false), 0);
    target.Bind();
    glViewport(0, 0, 32, 32);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    QF::Camera camera;
    camera.SetMatrices(glm::mat4(1.0f), glm::mat4(1.0f));
    QF::Scene list;
    scene->Draw(list, &camera);
    target.BindRead();
    uint8_t pixel[4] = {0, 0, 0, 0};
    glReadPixels(24, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(int(pixel[0]), 255) << "the screen's picture on the display part";
    EXPECT_EQ(int(pixel[2]), 0);
    // The model's placement holds: the left half stays as it was.
    glReadPixels(8, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(int(pixel[2]), 255);
    target.Unbind();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
