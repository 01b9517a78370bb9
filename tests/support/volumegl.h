// Test and benchmark helpers for drawing volumes with a real context.
//
// `VolumeGLTest`: a GL context with what the volume drawing reads: the shipped settings in a
// temporary HOME, the shipped and generated resources, the application's shader and texture
// folders, the shipped render schemes (loaded once per program) and plenty of free video
// memory. `SceneTarget` stands for an eye's framebuffer: RGBA8 colour and a depth texture
// cleared to the far plane, as the application gives the volume its scene depth.
// `LookAt` makes a camera with the application's projection.
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qffbo.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/defaultsettings.h"
#include "support/glcontext.h"

namespace OvTest {

class VolumeGLTest : public GLContextTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  std::unique_ptr<DefaultSettings> m_settings;
};

// Loads the shipped render schemes into the registries unless they hold renders already.
void UseShippedRenderSchemes();

struct SceneTarget {
  // REQUIRES: a current context.
  SceneTarget(int width, int height);
  // Binds the target and its viewport; colour (0, 0, 0, 0), depth 1.
  void BindAndClear();
  // RGBA bytes of the whole target, bottom row first.
  std::vector<uint8_t> Read();
  // One pixel's RGBA.
  glm::ivec4 Pixel(int x, int y);
  int DepthTexture() const { return int(fbo.GetDepthTexture()->GetID()); }

  int width, height;
  QF::FBO fbo;
};

// A camera at `eye` looking at `target` with up +z, the given vertical field of view and
// aspect, clip distances 0.01 and 100, and vertical pixels per radian for `height` pixels.
QF::Camera LookAt(const glm::vec3& eye, const glm::vec3& target, float fovYDegrees, float aspect,
                  int height, const glm::vec3& up = glm::vec3(0, 0, 1));

}  // namespace OvTest
