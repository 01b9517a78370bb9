// The drone camera over the started application: where it starts, the capture size's
// fallback, the teleprompter carried along, hiding near the head, the preview picture
// uploaded from a grey frame, and the window showing the drone's view and then the
// person's again.
#include "capture/dronecamera.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "capture/capturemanager.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/voxels/imagerender.h"
#include "platform/gl/glloader.h"
#include "presentations/teleprompter.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qftexture/qftexture.h"
#include "qfframework/qfvr/qfcamera.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/frameapp.h"
#include "support/tempdir.h"
#include "support/wait.h"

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
  EXPECT_LT(
      glm::distance(quad->GetPosition(), drone.GetDronePosition() + 0.01f * glm::vec3(frame[2]) -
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

TEST_F(DroneCameraTest, TheWindowShowsTheDronesViewAndThenThePersonsAgain) {
  // One bright block in a dark room (no sky): only the volume is lit. The person stands 2 m
  // in front of it.
  OvTest::TempDir folder;
  VoxelProject* project = OpenBrightBlockInView(folder.Path());
  const OvTest::DarkRoom dark;
  QF::Camera* camera = m_core->GetCamera();
  // The window's mean red.
  std::vector<uint8_t> window(64 * 64 * 4);
  const auto draw = [&] {
    App().Update(0.016f);
    App().DrawAll();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
    double sum = 0.0;
    for (size_t i = 0; i < window.size(); i += 4) sum += window[i];
    return sum / (64.0 * 64.0);
  };
  // Frames until the picture holds (the mean red of three frames in a row within 0.2 of the
  // one before) and `ready` holds too, up to a deadline for a loaded machine: the volume's
  // blocks and the drone's captures arrive from other threads, after as many frames as the
  // machine's load makes it. The last frame's mean; false in `held` when the wait ended.
  const auto settled = [&](const std::function<bool()>& ready, bool& held) {
    double mean = 0.0, last = -1.0;
    int calm = 0;
    held = OvTest::WaitUntil([&] { return calm >= 2 && ready(); }, std::chrono::seconds(20),
                             [&] {
                               mean = draw();
                               calm = std::abs(mean - last) <= 0.2 ? calm + 1 : 0;
                               last = mean;
                             },
                             std::chrono::milliseconds(0));
    return mean;
  };
  bool held = false;
  const double person = settled(
      [&] { return project->GetOctree() && project->GetOctree()->CanKeyFramingProceed(); }, held);
  EXPECT_TRUE(held) << "the person's view does not settle";
  ASSERT_GT(person, 5.0) << "the person's view shows nothing";
  const glm::vec3 viewer = camera->GetPosition(), looking = camera->GetViewDirection();

  // The drone far beside the block, looking at the data: what the tool's click does.
  DroneCamera* drone = m_core->GetDroneCamera();
  drone->SetFocusMode(1);
  drone->SetDronePosition(glm::vec3(6.0f, 0.25f, 1.4f));
  drone->SetShouldEnableDrone();
  const double filming = settled(
      [&] {
        return drone->GetIsDroneEnabled() && m_core->GetCaptureManager()->GetLastRaster().Valid();
      },
      held);
  EXPECT_TRUE(held) << "the drone's view does not settle";
  ASSERT_TRUE(drone->GetIsDroneEnabled());
  // It films at the window's size, and the window shows what it films: the block, smaller
  // from three times as far.
  ASSERT_NE(drone->GetCaptureReceiver(), nullptr);
  EXPECT_EQ(drone->GetCaptureReceiver()->GetSize(), glm::ivec2(64, 64));
  const Raster filmed = m_core->GetCaptureManager()->GetLastRaster();
  ASSERT_TRUE(filmed.Valid()) << "the drone filmed nothing";
  EXPECT_EQ(filmed.GetSize(), glm::ivec3(64, 64, 1));
  EXPECT_GT(filming, 1.0) << "the window is black";
  EXPECT_LT(filming, person * 0.6) << "the window does not show the drone's view";

  // Turned off (the radial menu's "Turn Studio Camera Off"), the person's view comes back.
  drone->SetDroneEnabled(false);
  EXPECT_EQ(m_core->GetCaptureManager()->GetCaptureReceiver(), nullptr);
  EXPECT_LT(glm::distance(camera->GetPosition(), viewer), 1e-4f);
  EXPECT_GT(glm::dot(camera->GetViewDirection(), looking), 0.9999f);
  const double back = settled([] { return true; }, held);
  EXPECT_TRUE(held) << "the person's view does not settle again";
  EXPECT_NEAR(back, person, 0.05 * person) << "the window does not show the person's view";
  std::printf("window mean red: person %.1f, drone %.1f, back %.1f\n", person, filming, back);
  drone->SetFocusMode(0);
  m_core->CloseProjects();
}

}  // namespace
