// The key-frame manager's preparation of a high-quality capture over the started application
// with a real volume: the "Performance" setting and foveation put aside and brought back, and
// bringing back what was never put aside.
#include "keyframes/keyframemanager.h"

#include <gtest/gtest.h>

#include <memory>

#include "core.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/frameapp.h"
#include "support/tempdir.h"

namespace {

// The folder outlives the project: the base's tear-down closes it first.
class KeyFrameCaptureQualityTest : public OvTest::FrameAppTest {
 protected:
  OvTest::TempDir m_folder;
};

TEST_F(KeyFrameCaptureQualityTest, PerformanceAndFoveationComeBackAndANeverSavedOneStays) {
  VoxelProject* project = OpenBrightBlockInView(m_folder.Path());
  ASSERT_NE(project, nullptr);
  KeyFrameManager* keys = App().GetCore()->GetKeyFrameManager();
  RenderSchemes::Render* render = project->GetRenderSchemes()->GetCurrentRender();
  ASSERT_NE(render, nullptr);
  // The shipped renders have no "Performance" slider: the test gives its render one.
  if (!render->GetFloatSlider("Performance")) {
    RenderSlider<float> slider;
    slider.name = "Performance";
    slider.min = 1.0f;
    slider.max = 4.0f;
    slider.value = 1.0f;
    render->GetFloatVect()->push_back(slider);
  }
  RenderSlider<float>* performance = render->GetFloatSlider("Performance");
  ASSERT_NE(performance, nullptr);
  const std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock();
  ASSERT_NE(dvr, nullptr);
  const float chosen = performance->min + 0.25f * (performance->max - performance->min);

  // Brought back without a save: the setting stays; foveation ends off.
  performance->value = chosen;
  dvr->SetVoxelDistortion(true);
  keys->RecoverStrideAndFoveation(project);
  EXPECT_EQ(performance->value, chosen);
  EXPECT_FALSE(dvr->GetIsFoveatedEnabled());

  // Put aside for the capture (the best setting) and brought back as they were.
  dvr->SetVoxelDistortion(true);
  keys->SaveStrideAndFoveation(project);
  EXPECT_EQ(performance->value, performance->max);
  performance->value = performance->min;
  keys->RecoverStrideAndFoveation(project);
  EXPECT_EQ(performance->value, chosen);
  EXPECT_TRUE(dvr->GetIsFoveatedEnabled());
  // A second recovery has nothing saved any more.
  performance->value = performance->min;
  keys->RecoverStrideAndFoveation(project);
  EXPECT_EQ(performance->value, performance->min);
}

}  // namespace
