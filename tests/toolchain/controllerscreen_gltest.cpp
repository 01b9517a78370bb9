// A tool's controller screen in a real context: the "display" part shows the screen's
// picture through the tablet screen program, and only for that draw.
#include "toolchain/controllerscreen.h"

#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include "platform/gl/glloader.h"
#include "qfframework/qffbo.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/glcontext.h"
#include "support/screenpart.h"
#include "support/tempdir.h"

namespace {

class ControllerScreenGLTest : public OvTest::GLContextTest {
 protected:
  void SetUp() override {
    OvTest::GLContextTest::SetUp();
    OvTest::AddShippedResources();
    QF::ShaderManager::GetInstance().SetBasePath("shaders/");
  }
};

TEST_F(ControllerScreenGLTest, TheDisplayPartShowsTheScreenOnlyForItsDraw) {
  // The screen's picture: plain red.
  QF::FBO screen;
  ASSERT_EQ(screen.Init(16, 16, false, true, true, false), 0);
  screen.Bind();
  glViewport(0, 0, 16, 16);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  screen.Unbind();

  // A display part: a triangle over the right half of the view (identity view and
  // projection) once its model moves it there, hidden in its model.
  std::shared_ptr<QF::MeshGeometry> geometry = OvTest::ScreenPartGeometry();
  QF::Mesh model("controller", false);
  auto* part = new QF::Mesh("display");
  QF::RenderProxy proxy;
  proxy.SetMeshGeometry(geometry);
  part->AddProxy(proxy);
  model.AddChild(part);
  model.UpdateProxies(true);
  ASSERT_TRUE(geometry->IsDrawable());
  model.SetLocalMatrix(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.0f, 0.0f)));
  model.SetDirty();
  QF::Mesh& display = *part;
  display.SetVisible(false);
  QF::Camera camera;
  camera.SetMatrices(glm::mat4(1.0f), glm::mat4(1.0f));

  QF::FBO target;
  ASSERT_EQ(target.Init(32, 32, true, false, true, false), 0);
  target.Bind();
  glViewport(0, 0, 32, 32);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  QF::Shader* program = LoadControllerScreenProgram();
  ASSERT_NE(program, nullptr);
  DrawControllerScreen(&camera, program, &screen, &display);
  EXPECT_FALSE(display.GetVisible());
  target.BindRead();
  uint8_t pixel[4] = {0, 0, 0, 0};
  glReadPixels(24, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[0], 255);
  EXPECT_EQ(pixel[2], 0);
  // The model's placement holds: the left half stays as it was.
  glReadPixels(8, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[2], 255);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Without a part or a screen nothing is drawn.
  glClear(GL_COLOR_BUFFER_BIT);
  DrawControllerScreen(&camera, program, &screen, nullptr);
  DrawControllerScreen(&camera, program, nullptr, &display);
  glReadPixels(24, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_EQ(pixel[2], 255);
  target.Unbind();
}

}  // namespace
