// The camera's matrices against Mesa's own: glFrustum for the projection and GLU's gluLookAt
// for the view, read back from the fixed-function matrix stacks of the compatibility
// context.
#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include "qfframework/qfvr/qfcamera.h"
#include "support/glcontext.h"

extern "C" void gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centerX,
                          GLdouble centerY, GLdouble centerZ, GLdouble upX, GLdouble upY,
                          GLdouble upZ);

namespace {

class CameraGLTest : public OvTest::GLContextTest {};

glm::mat4 ReadMatrix(GLenum which) {
  glm::mat4 m;
  glGetFloatv(which, &m[0][0]);
  return m;
}

void ExpectMatrixNear(const glm::mat4& a, const glm::mat4& b) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(a[c][r], b[c][r], 1e-6f) << "column " << c << " row " << r;
}

TEST_F(CameraGLTest, MatricesMatchTheFixedFunctionOnes) {
  struct Case {
    float left, right, top, bottom, nearDistance, farDistance;
    glm::vec3 position, direction, up;
  } cases[] = {
      {1, 1, 1, 1, 1, 10, {0, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {1, 3, 1, 1, 0.5f, 20, {1, 2, 3}, {1, 0, 0}, {0, 0, 1}},
      {0.8f, 1.1f, 0.9f, 1.2f, 0.07f, 100, {-0.3f, 0.25f, 1.4f}, {0.2f, 0.9f, -0.3f}, {0, 0, 1}},
      {0.5f, 0.5f, 0.4f, 0.6f, 0.1f, 5, {2, -1, 0.5f}, {-1, 1, 1}, {0.3f, 0.1f, 1}},
  };
  for (const Case& c : cases) {
    QF::Camera camera;
    camera.SetFrustum(c.left, c.right, c.top, c.bottom);
    camera.SetNearFar(c.nearDistance, c.farDistance);
    camera.SetPosition(c.position);
    camera.SetViewDirection(c.direction);
    camera.SetUpVector(c.up);
    camera.Update();

    const double n = c.nearDistance;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-c.left * n, c.right * n, -c.bottom * n, c.top * n, n, c.farDistance);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const glm::vec3 centre = c.position - glm::normalize(-c.direction);
    gluLookAt(c.position.x, c.position.y, c.position.z, centre.x, centre.y, centre.z, c.up.x,
              c.up.y, c.up.z);
    ExpectMatrixNear(camera.GetProjectionMatrix(), ReadMatrix(GL_PROJECTION_MATRIX));
    ExpectMatrixNear(camera.GetViewMatrix(), ReadMatrix(GL_MODELVIEW_MATRIX));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
}

}  // namespace
