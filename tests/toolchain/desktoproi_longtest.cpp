// The region of interest at the monitor, end to end: the demo opened in the engine with the
// built data archive, the desktop headset started from the overlay, and the Region tool's
// trigger clicked on a blob with real X input (xdotool). The region snaps onto the finest
// octree block holding the tip; its statistics as the engine shows them (the data size beside
// the hand, the average intensity of the tablet's histogram page) are compared with numpy over
// the same box of the demo's own TIFF pages. Long: the demo's conversion and some 30 s of
// software rendering, two eyes a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/menustatemachine.h"
#include "platform/filechooser.h"
#include "toolchain/desktopdemo.h"

namespace {

using OvTest::DemoBlob;
using OvTest::MeasureHelper;
using OvTest::ShellQuote;

class DesktopRoiTest : public OvTest::DesktopDemoTest {
 protected:
  // The average intensity of the first channel the project hands to the tablet, once two
  // histograms in a row agree (the blocks of a new level stream in over a few frames).
  float SettledAverage() {
    OctreeDriver& octree = *Project().GetOctree();
    float last = -2.0f;
    for (int i = 0; i < 8; ++i) {
      octree.SetCreateHistogram(true);
      RunFrames(6);
      const float average = octree.GetAverageIntensities().x;
      if (average == last) break;
      last = average;
    }
    return last;
  }
  // numpy's voxel count and mean over the box (voxel corners, upper ends excluded).
  std::pair<long, double> NumpyBox(const std::string& folder, const glm::ivec3& a,
                                   const glm::ivec3& b) {
    std::ostringstream args;
    args << "box " << ShellQuote(folder) << " " << a.x << " " << a.y << " " << a.z << " " << b.x
         << " " << b.y << " " << b.z;
    std::istringstream answer(MeasureHelper(args.str()));
    std::pair<long, double> result{-1, -1.0};
    answer >> result.first >> result.second;
    return result;
  }
};

TEST_F(DesktopRoiTest, ARegionSnappedOntoABlobShowsNumpysCountAndMeanOfItsBox) {
  if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
  std::string folder, project;
  const std::vector<DemoBlob> blobs = OpenDemoWithHeadset(folder, project);
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(blobs.size(), 12u) << "the demo has twelve blobs";
  MenuStateMachine& menus = *Core().GetMenuStateMachine();
  // What the tool list's button does with the tool's name.
  ASSERT_NE(menus.SetHandTool(1, "RoiTool"), nullptr);
  RunFrames(2);

  // A blob in the lower half of the pages (the upper octree blocks reach into the pages the
  // file pads the volume with), where the hand's tip lands in the blob.
  const Box volume = Project().GetTransformation()->GetBoundingBox();
  const DemoBlob* blob = nullptr;
  for (const DemoBlob& b : blobs) {
    if (b.centre.z > 110.0f || b.shown.x < 50.0f || b.shown.y < 50.0f ||
        b.shown.x > float(m_size.x) - 50.0f || b.shown.y > float(m_size.y) * 0.8f)
      continue;
    ASSERT_TRUE(PointAt(b.shown));
    if (glm::distance(TipVoxel() - 0.5f, b.centre) < b.radius) {
      blob = &b;
      break;
    }
  }
  ASSERT_NE(blob, nullptr) << "no blob of the lower pages under the cursor";
  ROIManager& roi = *Project().GetROIManager();
  ASSERT_FALSE(roi.GetIsRoiDrawn());
  ASSERT_TRUE(Click([&] { return roi.GetIsRoiDrawn(); }));
  RunFrames(3);

  // The region is the block of the finest level that holds the blob's centre, shown and ready
  // for resizing.
  const glm::vec3 lower = VoxelOf(roi.GetMin()), upper = VoxelOf(roi.GetMax());
  const glm::vec3 half = (volume.max - volume.min) * 0.5f;
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_LE(lower[axis], blob->centre[axis]);
    EXPECT_GT(upper[axis], blob->centre[axis]);
    EXPECT_NEAR(upper[axis] - lower[axis], half[axis], 1e-3f) << axis;
  }
  EXPECT_TRUE(roi.GetShowRoi());
  EXPECT_TRUE(roi.GetLocked());
  EXPECT_TRUE(roi.GetEnableResizingForMaskOctree());
  const std::string shot = (Home() / "region.png").string();
  ASSERT_EQ(OvTest::RunCommand("import -window " + m_window + " " + ShellQuote(shot)), 0);

  const glm::ivec3 a = glm::ivec3(glm::round(lower)), b = glm::ivec3(glm::round(upper));
  const auto [count, mean] = NumpyBox(folder, a, b);
  ASSERT_GT(count, 0);

  // The voxel count: the data size the hand shows (one byte a voxel, one channel, one frame).
  const uint64_t bytes = roi.GetROIDataSize(0, 1);
  EXPECT_EQ(bytes, uint64_t(count));
  EXPECT_EQ(
      ROIManager::ConvertROIDataSizeToString(bytes),
      (std::ostringstream() << std::fixed << std::setprecision(2) << double(count) * 1e-6 << "  MB")
          .str());

  // The mean: the tablet's average intensity with the volume settings' Threshold and Window
  // sliders at their ends (the statistics are of the intensities as the view maps them; the
  // demo opens with a raised threshold). The snapped region is drawn at the coarsest level,
  // one texel for two voxels a side, so its mean is the coarse texels' mean; at the full level
  // it is the voxels' own.
  RenderSchemes::Render& render = *Project().GetRenderSchemes()->GetCurrentRender();
  render.GetVec2Slider("Threshold")->value = glm::vec2(-4.0f, 0.0f);
  render.GetVec2Slider("Window")->value = glm::vec2(-4.0f, 0.0f);
  const float coarse = SettledAverage();
  EXPECT_NEAR(coarse, mean, mean * 0.01) << "at the coarsest level";
  OctreeDriver& octree = *Project().GetOctree();
  octree.UpdateFixedLevel(Project().GetProjectFile().GetPyramidHeight(), false);
  RunFrames(20);
  const float full = SettledAverage();
  EXPECT_NEAR(full, mean, 1e-3 * mean) << "at the full level";
  std::printf(
      "region %d %d %d - %d %d %d: %ld voxels (%s), mean %.4f coarse, %.4f full, numpy %.4f\n", a.x,
      a.y, a.z, b.x, b.y, b.z, count, ROIManager::ConvertROIDataSizeToString(bytes).c_str(), coarse,
      full, mean);
}

}  // namespace
