#include "support/volumegl.h"

#include "platform/gl/glloader.h"

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "platform/videomemory.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qftexture/qftexturemanager.h"

namespace OvTest {

void VolumeGLTest::SetUp() {
  GLContextTest::SetUp();
  m_settings = std::make_unique<DefaultSettings>();
  QF::ShaderManager::GetInstance().SetBasePath("shaders/");
  QF::TextureManager::GetInstance().SetBasePath("Textures/");
  UseShippedRenderSchemes();
  Platform::SetFakeFreeVideoMemoryKiB(4000000);
}

void VolumeGLTest::TearDown() {
  Platform::SetFakeFreeVideoMemoryKiB(-1);
  m_settings.reset();
  GLContextTest::TearDown();
}

void UseShippedRenderSchemes() {
  if (RenderSchemes::GetRenderArray().empty())
    RenderSchemes::OpenSchemeFile("shaders/RenderSchemes.xml");
}

SceneTarget::SceneTarget(int w, int h) : width(w), height(h) {
  fbo.SetStencil(true);
  fbo.Init(w, h, true, false, true, false);
}

void SceneTarget::BindAndClear() {
  fbo.Bind();
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 0);
  glClearDepth(1.0);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

std::vector<uint8_t> SceneTarget::Read() {
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  fbo.BindRead();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return pixels;
}

glm::ivec4 SceneTarget::Pixel(int x, int y) {
  uint8_t p[4] = {};
  fbo.BindRead();
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return glm::ivec4(p[0], p[1], p[2], p[3]);
}

QF::Camera LookAt(const glm::vec3& eye, const glm::vec3& target, float fovYDegrees, float aspect,
                  int height, const glm::vec3& up) {
  QF::Camera camera;
  camera.SetPosition(eye);
  camera.SetViewDirection(target - eye);
  camera.SetUpVector(up);
  camera.SetNearFar(0.01f, 100.0f);
  camera.SetPerspective(fovYDegrees, aspect);
  camera.SetPixelsPerRadian(float(height) / glm::radians(fovYDegrees));
  camera.Update();
  return camera;
}

}  // namespace OvTest
