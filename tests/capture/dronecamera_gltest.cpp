// The drone camera over the started application: where it starts, the capture size's
// fallback, the teleprompter carried along, hiding near the head, and the preview picture
// uploaded from a grey frame.
#include "capture/dronecamera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/imagerender.h"
#include "qfframework/qfscene/qfmesh.h"
#include "platform/gl/glloader.h"
#include "presentations/teleprompter.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/frameapp.h"

namespace {

class DroneCameraTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_core = App().GetCore();
    QF::Camera* camera = m_core->GetCamera();
    m_cameraPosition = camera->GetPosition();
    m_cameraDirection = camera->GetViewDirection();
  }
  void TearDown() override {
    m_core->GetCaptureManager()->SetReciever(nullptr);
    QF::Camera* camera = m_core->GetCamera();
    camera->SetPosition(m_cameraPosition);
    camera->SetViewDirection(m_cameraDirection);
    OvTest::FrameAppTest::TearDown();
  }
  Core* m_core = nullptr;
  glm::vec3 m_cameraPosition{0.0f}, m_cameraDirection{0.0f};
};

TEST_F(DroneCameraTest, StartsWhereItWasLeftAndFallsBackToTheDefaultSize) {
  ConfigManager::SetVec3Variable("lastDronePosition", glm::vec3(1, 2, 3));
  {
    DroneCamera drone(m_core);
    EXPECT_EQ(drone.GetDronePosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(drone.GetFocusPoint(), glm::vec3(0, 0, 2));
    EXPECT_EQ(drone.GetAreMenusDirty(), std::make_pair(true, true));
    EXPECT_EQ(drone.GetCaptureReceiver(), nullptr);
    drone.SetShouldEnableDrone();
    drone.Update();
    ASSERT_TRUE(drone.GetIsDroneEnabled());
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), drone.GetCaptureReceiver());
    drone.SetCaptureSize(QF::ScreenBufferSizes{0, 400, 0, 400});
    drone.Update();
    EXPECT_EQ(drone.GetCaptureReceiver()->GetSize(), glm::ivec2(870, 546));
    drone.SetDronePosition(glm::vec3(4, 5, 6));
    drone.SetDroneEnabled(false);
    EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
  }
  // Kept for the next start.
  EXPECT_EQ(ConfigManager::GetVec3Variable("lastDronePosition"), glm::vec3(4, 5, 6));
}

TEST_F(DroneCameraTest, TheTeleprompterKeepsItsDistanceAndSide) {
  DroneCamera drone(m_core);
  Teleprompter* teleprompter = m_core->GetTeleprompter();
  const glm::vec3 kept = teleprompter->GetPosition();
  drone.SetFocusPoint(glm::vec3(0, 0, 1));
  drone.SetDronePosition(glm::vec3(0, -2, 1));
  teleprompter->SetPosition(glm::vec3(0.5f, -2, 1));  // to the drone's side
  drone.SetDronePosition(glm::vec3(2, 0, 1));         // a quarter turn round the focus
  const glm::vec3 offset = teleprompter->GetPosition() - drone.GetDronePosition();
  EXPECT_NEAR(glm::length(offset), 0.5f, 1e-5f);
  EXPECT_NEAR(offset.x, 0.0f, 1e-5f);
  EXPECT_NEAR(offset.y, 0.5f, 1e-5f);
  teleprompter->SetPosition(kept);
}

TEST_F(DroneCameraTest, NearTheHeadThePreviewThenTheModelHide) {
  DroneCamera drone(m_core);
  drone.SetDroneEnabled(true);
  const glm::vec3 head = m_core->GetVRWorldTransform()->GetHeadWorldPosition();
  // The model is the shipped one; the preview is one of the room's mirror quads (kind 2).
  ASSERT_NE(drone.GetNode(), nullptr);
  const std::shared_ptr<ImageQuad>& quad = drone.GetPreviewQuad();
  bool registered = false;
  for (const ImageRender::Record& record : m_core->GetImageRender()->GetQuadsOfType(2))
    registered = registered || record.quad == quad;
  EXPECT_TRUE(registered);
  drone.SetDronePosition(head + glm::vec3(0.3f, 0, 0));
  drone.Update();
  EXPECT_TRUE(drone.GetIsModelVisible());
  EXPECT_FALSE(drone.GetIsPreviewVisible());
  EXPECT_FALSE(quad->GetVisible());
  drone.Update();
  EXPECT_FALSE(drone.GetIsModelVisible());
  EXPECT_FALSE(drone.GetNode()->GetVisible());
  drone.SetDronePosition(head + glm::vec3(0.5f, 0, 0));
  drone.Update();
  EXPECT_TRUE(drone.GetIsPreviewVisible());
  EXPECT_TRUE(quad->GetVisible());
  drone.Update();
  EXPECT_TRUE(drone.GetIsModelVisible());
  EXPECT_TRUE(drone.GetNode()->GetVisible());
  EXPECT_TRUE(drone.GetIsPreviewVisible());
  // The preview hangs 0.075 under the drone and 0.01 towards the focus.
  const glm::mat4 frame = drone.GetTransform();
  EXPECT_LT(glm::distance(quad->GetPosition(), drone.GetDronePosition() +
                                                   0.01f * glm::vec3(frame[2]) -
                                                   0.075f * glm::vec3(frame[1])),
            1e-5f);
  drone.SetDroneEnabled(false);
}

TEST_F(DroneCameraTest, AGreyFrameUploadsAsThreeEqualChannels) {
  DroneCamera drone(m_core);
  drone.SetDroneEnabled(true);
  drone.SetDronePosition(m_core->GetVRWorldTransform()->GetHeadWorldPosition() +
                         glm::vec3(2, 0, 0));
  Raster grey = Raster::ConstructEmpty(Raster::R8, glm::ivec3(5, 3, 1));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) grey.GetScanLinePtr(y, 0)[x] = uint8_t(40 * y + 10 * x);
  m_core->GetCaptureManager()->DeliverFrame(grey);
  drone.Update();
  ASSERT_EQ(drone.GetPreviewSize(), glm::ivec2(5, 3));
  drone.GetPreviewTexture()->Bind(0);
  std::vector<uint8_t> pixels(5 * 3 * 3, 0xEE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  GLint format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(format, GL_SRGB8);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = &pixels[size_t(3 * (5 * y + x))];
      EXPECT_EQ(p[0], 40 * y + 10 * x) << x << "," << y;
      EXPECT_EQ(p[1], p[0]);
      EXPECT_EQ(p[2], p[0]);
    }
  drone.SetDroneEnabled(false);
}

}  // namespace
