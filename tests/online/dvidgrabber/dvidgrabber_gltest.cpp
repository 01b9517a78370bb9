// The DVID slice grabber's texture and rectangle under Mesa: a fetched image of a width that
// is not a multiple of four reads back texel for texel.
#include "online/dvidgrabber/dvidgrabber.h"

#include "platform/gl/glloader.h"

#include <gtest/gtest.h>

#include <chrono>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/dvid/simulateddvidsource.h"
#include "qfframework/qfshader/qfshadermanager.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/tempdir.h"
#include "support/testdb.h"
#include "support/volumegl.h"

namespace {

using Platform::SimulatedDvidSource;
using namespace std::chrono_literals;

class DVIDGrabberGLTest : public OvTest::VolumeGLTest {
 protected:
  void SetUp() override {
    VolumeGLTest::SetUp();
    m_previous = Platform::SetDvidSourceMaker([](const Platform::DvidConfig& config) {
      return std::make_shared<SimulatedDvidSource>(config, glm::ivec3(32, 32, 32));
    });
  }
  void TearDown() override {
    Platform::SetDvidSourceMaker(m_previous);
    VolumeGLTest::TearDown();
  }
  Platform::DvidSourceMaker m_previous;
};

TEST_F(DVIDGrabberGLTest, AFiveByThreeSliceReadsBackItsGreyValues) {
  OvTest::TempDir dir;
  ProjectIO::DBAccessor db;
  ASSERT_TRUE(OvTest::OpenNewDB(db, dir.Path() / "db"));
  db.WriteExperimentString("dvid_datatypename", "grayscale");
  std::shared_ptr<DVIDGrabber> grabber = DVIDGrabber::Create();
  grabber->SetProjectDB(db);

  DVIDGrabber::SliceParameters slice;
  slice.center = glm::vec3(10, 10, 0);
  slice.normal = glm::vec3(0, 0, 1);
  slice.width = 5;
  slice.height = 3;
  slice.dim1 = glm::vec3(1, 0, 0);
  slice.dim2 = glm::vec3(0, 1, 0);
  grabber->RequestSlice(slice);
  ASSERT_TRUE(grabber->WaitForFetches(5000ms));
  grabber->Update(0.0f);
  ASSERT_EQ(grabber->GetTexture()->GetWidth(), 5);
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);

  // The rectangle spans x 7.5 .. 12.5 and y 8.5 .. 11.5; the view maps it onto clip space.
  const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1 / 2.5f, 1 / 1.5f, 1)) *
                         glm::translate(glm::mat4(1.0f), glm::vec3(-10, -10, 0));
  QF::Camera camera;
  camera.SetMatrices(view, glm::mat4(1.0f));
  OvTest::SceneTarget scene(50, 30);
  scene.BindAndClear();
  grabber->Draw(&camera, nullptr);
  // Hidden: nothing drawn.
  EXPECT_EQ(scene.Pixel(25, 15), glm::ivec4(0, 0, 0, 0));
  grabber->SetVisible(true);
  grabber->Draw(&camera, nullptr);
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 5; ++i) {
      // Pixel (i, j) of the fetch sits at voxel (8 + i, 9 + j, 0).
      const int grey = SimulatedDvidSource::Value(8 + i, 9 + j, 0);
      EXPECT_EQ(scene.Pixel(10 * i + 5, 10 * j + 5), glm::ivec4(grey, grey, grey, 255))
          << "texel " << i << ", " << j;
    }
  }

  // The transform carries the integer halves of the size.
  QF::Shader* program =
      QF::ShaderManager::GetInstance().GetProgram("DvidSlice.fs", "DvidSlice.vs", "GeometryPlane.gs");
  const GLint location = program->GetUniform("u_textureTransform").location;
  ASSERT_GE(location, 0);
  float transform[4] = {};
  glGetUniformfv(GLuint(program->GetProgramID()), location, transform);
  EXPECT_EQ(glm::vec4(transform[0], transform[1], transform[2], transform[3]),
            glm::vec4(5, 3, 2, 1));
}

}  // namespace
