// A placed label as the monitor shows it: the application's frame with the label and without
// ("showLabels" off), on a project of anisotropic voxels opened in front of the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <glm/glm.hpp>

#include "platform/gl/glloader.h"

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/labelmanager/labelmanager.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "support/blockproject.h"
#include "support/frameapp.h"
#include "support/tempdir.h"

namespace {

constexpr int kLabelWindow = 64;

class LabelDrawTest : public OvTest::FrameAppTest {
 protected:
  void SetUp() override {
    OvTest::FrameAppTest::SetUp();
    m_automatic = ConfigManager::GetBoolVariable("useAutoRoomBrightness");
    m_brightness = ConfigManager::GetFloatVariable("roomBrightness");
    m_skybox = ConfigManager::GetIntVariable("skyboxID");
    m_shown = ConfigManager::GetBoolVariable("showLabels");
    // A dark room with its windows closed: what is lit is the volume or the label.
    ConfigManager::SetBoolVariable("useAutoRoomBrightness", false);
    ConfigManager::SetFloatVariable("roomBrightness", 0.0f);
    ConfigManager::SetIntVariable("skyboxID", -1);
  }
  void TearDown() override {
    ConfigManager::SetBoolVariable("useAutoRoomBrightness", m_automatic);
    ConfigManager::SetFloatVariable("roomBrightness", m_brightness);
    ConfigManager::SetIntVariable("skyboxID", m_skybox);
    ConfigManager::SetBoolVariable("showLabels", m_shown);
    OvTest::FrameAppTest::TearDown();
  }
  // 32 x 32 x 8 voxels of 0.5 x 0.5 x 2 um, dense tissue with its noise (120-159), opened into its place in the
  // room with the monitor's camera 2 m in front of it.
  VoxelProject* OpenStack(const std::filesystem::path& folder) {
    OvTest::BlockProjectSpec spec;
    spec.blockSize = glm::ivec3(32, 32, 8);
    spec.height = 0;
    spec.voxelSize = glm::vec3(0.5f, 0.5f, 2.0f);
    OvTest::MakeBlockProject(folder.string(), "stack", spec, [](const glm::ivec3& p, int, int) {
      return 120u + (uint32_t(p.x) * 73856093u ^ uint32_t(p.y) * 19349663u ^
                     uint32_t(p.z) * 83492791u) % 40u;
    }).Close();
    Core* core = App().GetCore();
    auto* project = new VoxelProject(core, false);
    core->SetProject(project);
    project->Init();
    project->OpenProjectFile((folder / "stack" / "stack.ovg").string().c_str(), false, true);
    QF::Camera* camera = core->GetCamera();
    camera->SetPosition(glm::vec3(0.0f, -2.0f, 1.4f));
    camera->SetViewDirection(glm::vec3(0.0f, 1.0f, 0.0f));
    camera->SetUpVector(glm::vec3(0.0f, 0.0f, 1.0f));
    return project;
  }
  // The picture once three frames in a row differ by no more than two levels at a pixel.
  std::vector<uint8_t> Settled(VoxelProject* project) {
    std::vector<uint8_t> pixels(kLabelWindow * kLabelWindow * 4), previous;
    int calm = 0;
    for (int frame = 0; frame < 200 && calm < 2; ++frame) {
      App().Update(0.016f);
      App().DrawAll();
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glReadPixels(0, 0, kLabelWindow, kLabelWindow, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      int largest = previous.empty() ? 255 : 0;
      for (size_t i = 0; i < previous.size(); ++i)
        largest = std::max(largest, std::abs(int(pixels[i]) - int(previous[i])));
      calm = largest <= 2 && project->GetOctree()->CanKeyFramingProceed() ? calm + 1 : 0;
      previous = pixels;
    }
    EXPECT_GE(calm, 2) << "the picture does not settle";
    return pixels;
  }
  // Where a world point falls in the window, bottom row first.
  glm::ivec2 Project(const glm::vec3& world) {
    QF::Camera* camera = App().GetCore()->GetCamera();
    const glm::vec4 clip =
        camera->GetProjectionMatrix() * camera->GetViewMatrix() * glm::vec4(world, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return glm::ivec2((ndc * 0.5f + 0.5f) * float(kLabelWindow));
  }

  bool m_automatic = false, m_shown = true;
  float m_brightness = 0.0f;
  int m_skybox = 0;
};

// A label placed at a voxel inside the stack, ten voxels of dense tissue in front of it, as
// the Label tool places it (its size in the room divided by the placement's scale), is read
// over the volume where that voxel projects: switching "showLabels" off changes pixels
// there and nowhere far from it.
TEST_F(LabelDrawTest, APlacedLabelIsDrawnWhereItsVoxelProjects) {
  OvTest::TempDir folder;
  VoxelProject* project = OpenStack(folder.Path());
  LabelManager& labels = *project->GetLabelManager();
  const int text = labels.AddLabelText("Nucleus");
  ASSERT_EQ(text, 0);
  ITransformation& placement = *project->GetTransformation();
  // Brought up to 0.8 m before the camera, so that the label spans many pixels.
  placement.SetWorldPosition(glm::vec3(0.0f, -1.2f, 1.4f));
  // Voxel (20, 10, 6) of 32 x 32 x 8, in the project's voxel units about the centre.
  const glm::vec3 voxel = glm::vec3(20.5f, 10.5f, 6.5f) - glm::vec3(16.0f, 16.0f, 4.0f);
  // Seven steps of the tool's size: 0.00175 m a texel in the room.
  const float roomSize = 0.00175f;
  const float scale = roomSize / (placement.GetScale() / placement.GetFitScale());
  labels.PlaceLabel(text, voxel, scale);
  ASSERT_EQ(labels.GetPlacedLabelCount(), 1u);

  ConfigManager::SetBoolVariable("showLabels", true);
  const std::vector<uint8_t> shown = Settled(project);
  ConfigManager::SetBoolVariable("showLabels", false);
  const std::vector<uint8_t> hidden = Settled(project);

  const glm::vec3 world = placement.ModelToWorld(voxel);
  const glm::ivec2 at = Project(world);
  std::printf("the label's voxel is at (%.3f, %.3f, %.3f) in the room, pixel (%d, %d)\n",
              double(world.x), double(world.y), double(world.z), at.x, at.y);
  // The label's half width in the window: its text's texels at the room size, along the
  // camera's right.
  QF::Camera* camera = App().GetCore()->GetCamera();
  const glm::vec3 right = glm::vec3(glm::transpose(camera->GetViewMatrix())[0]);
  const float halfWidth = 0.5f * float(labels.GetLabelTextureAt(text).size.x) * roomSize;
  const float reach = glm::length(glm::vec2(Project(world + right * halfWidth) - at)) + 3.0f;
  int near = 0, far = 0;
  for (int y = 0; y < kLabelWindow; ++y)
    for (int x = 0; x < kLabelWindow; ++x) {
      const size_t i = size_t(y * kLabelWindow + x) * 4;
      int largest = 0;
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(int(shown[i + c]) - int(hidden[i + c])));
      if (largest <= 40) continue;
      if (glm::length(glm::vec2(x, y) - glm::vec2(at)) <= reach)
        ++near;
      else
        ++far;
    }
  std::printf("the label changes %d pixels within %.1f of its voxel, %d elsewhere\n", near,
              double(reach), far);
  EXPECT_GT(near, 150) << "the placed label is not drawn";
  EXPECT_EQ(far, 0);
  // Closed while its folder is still there.
  App().GetCore()->CloseProjects();
}

}  // namespace
