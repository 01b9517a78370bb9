// The ray caster and the drone at the monitor, end to end: the demo (`orvanta demo`) opened in
// the engine with the built data archive, the desktop headset started from the overlay, and
// real X input (xdotool) on blobs that scipy.ndimage finds in the demo's own TIFF pages. A click
// of the ray caster on a blob measures it; a click of the drone shows the window the drone's
// view, and turning the drone off brings the room back. Long: the demo's conversion and some
// 20 s of software rendering, two eyes a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "capture/capturemanager.h"
#include "capture/dronecamera.h"
#include "core.h"
#include "foundation/voxels/raycaster/raycaster.h"
#include "menustates/menustatemachine.h"
#include "platform/filechooser.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/hostrun.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"
#include "support/windowshot.h"
#include "toolchain/desktopdemo.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

using OvTest::DemoBlob;
using OvTest::MeasureHelper;
using OvTest::ShellQuote;

// numpy's thickness of the demo's voxels in a measured box: rays along the box's local y
// (from +1 to -1) on a 16 x 16 grid of its x and z, each sampled 400 times (scipy's linear
// interpolation, voxel i spanning [i, i + 1)); a ray's thickness is the length between its
// first and its last sample above the level (0 when none is), and the answer their mean.
const char* const kThicknessScript = R"(
import glob, sys
import numpy as np, tifffile
from scipy import ndimage
folder, level = sys.argv[1], float(sys.argv[2])
t = np.array([float(a) for a in sys.argv[3:19]]).reshape(4, 4).T
lo = np.array([float(a) for a in sys.argv[19:22]])
v = np.stack([tifffile.imread(p) for p in sorted(glob.glob(folder + "/slice_*.tif"))])
v = v.astype(np.float64)
g, n = 16, 400
total = 0.0
for r in range(g):
    for c in range(g):
        x, z = (c + 0.5) / g * 2 - 1, (r + 0.5) / g * 2 - 1
        y = np.linspace(1, -1, n)
        local = np.stack([np.full(n, x), y, np.full(n, z), np.ones(n)])
        p = (t @ local)[:3].T - lo - 0.5
        values = ndimage.map_coordinates(v, [p[:, 2], p[:, 1], p[:, 0]], order=1, cval=0.0)
        above = np.nonzero(values > level)[0]
        if len(above):
            step = np.linalg.norm(p[1] - p[0])
            total += (above[-1] - above[0] + 1) * step
print(total / (g * g))
)";

class DesktopRayCasterTest : public OvTest::DesktopDemoTest {
 protected:
  // What it looks at in the window is its mean grey: at 48 dots per inch the window is
  // 600 x 399, and each frame draws a quarter of a common monitor's window.
  static void SetUpTestSuite() { StartDisplay(48); }
  // The window's mean grey, from a screenshot read back by the helper (Pillow).
  double WindowGrey(const std::string& name) {
    const std::string shot = (Home() / name).string();
    if (!OvTest::WindowShot(m_window, shot)) return -1;
    std::string out;
    const std::string script =
        "import sys, numpy; from PIL import Image; "
        "print(numpy.asarray(Image.open(sys.argv[1]).convert('L'), dtype=float).mean())";
    if (OvTest::RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(shot),
                           &out) != 0)
      return -1;
    return std::stod(out);
  }
};

TEST_F(DesktopRayCasterTest, TheRayCasterMeasuresABlobAndTheDroneShowsItsViewAndGivesItBack) {
  if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
  std::string folder, project;
  const std::vector<DemoBlob> blobs = OpenDemoWithHeadset(folder, project);
  ASSERT_FALSE(HasFailure());
  MenuStateMachine& menus = *Core().GetMenuStateMachine();
  const std::vector<DemoBlob> clear = ClearBlobs(blobs);
  ASSERT_GE(clear.size(), 1u) << "a blob stands clear on the window";

  // The ray caster: a click on the largest clear blob.
  ASSERT_NE(menus.SetHandTool(1, "RayCasterTool"), nullptr);
  RunFrames(2);
  RayCaster& caster = *Project().GetRayCaster();
  ASSERT_TRUE(PointAt(clear[0].shown));
  const glm::vec3 tip = TipVoxel() - 0.5f;
  ASSERT_TRUE(Click([&] { return caster.GetHasResults(); }));
  RunFrames(3);
  const float thickness = caster.GetAverageThickness();
  std::printf("blob %.1f %.1f %.1f r %.1f, tip %.1f %.1f %.1f: thickness %f, porosity %f, "
              "samples %d, box gray %f, area %g\n",
              clear[0].centre.x, clear[0].centre.y, clear[0].centre.z, clear[0].radius, tip.x,
              tip.y, tip.z, thickness, caster.GetPorosity(), caster.GetSamplesPerRay(),
              caster.GetBoxGraySum(), caster.GetSiteArea());
  EXPECT_TRUE(std::isfinite(thickness));
  EXPECT_GT(thickness, 0.0f);
  // What numpy measures in the box of the last site, at the level halfway between the
  // darkest and the brightest of the engine's mean profile.
  const auto numpy = [&] {
    const RayCaster::SiteRecord& site = caster.GetSites().rbegin()->second;
    const std::vector<float>& profile = caster.GetMeanProfile();
    const float level = 0.5f * (*std::min_element(profile.begin(), profile.end()) +
                                *std::max_element(profile.begin(), profile.end()));
    std::string args = ShellQuote(folder) + " " + std::to_string(level);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) args += " " + std::to_string(site.transform[c][r]);
    const glm::vec3 lo = Project().GetTransformation()->GetBoundingBox().min;
    for (int a = 0; a < 3; ++a) args += " " + std::to_string(lo[a]);
    std::string out;
    if (OvTest::RunCommand("/usr/bin/python3 -c " + ShellQuote(kThicknessScript) + " " + args,
                           &out) != 0)
      return -1.0;
    return std::stod(out);
  };
  ASSERT_FALSE(caster.GetSites().empty());
  double expected = numpy();
  std::printf("thickness: engine %.2f, numpy %.2f voxels\n", thickness, expected);
  EXPECT_NEAR(thickness, expected, 1.0) << "not within a voxel of numpy's";
  {
    const RayCaster::SiteRecord& site = caster.GetSites().rbegin()->second;
    const std::string label =
        RayCaster::SiteLabelText(site, caster.ComputeQuantities(site, &Project()), "um");
    EXPECT_EQ(label.find("nan"), std::string::npos) << label;
    EXPECT_EQ(label.find("inf"), std::string::npos) << label;
  }
  // Each further clear blob fills only part of the box: the rays that miss it count as 0, and
  // the engine measures along the surfaces' mean normal where numpy measures along the box's
  // axis, so the two means agree within a quarter (2 of some 10 voxels), not within a voxel.
  for (size_t i = 1; i < clear.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(PointAt(clear[i].shown));
    const size_t sites = caster.GetSites().size();
    ASSERT_TRUE(Click([&] { return caster.GetSites().size() > sites; }));
    RunFrames(2);
    const RayCaster::SiteRecord& site = caster.GetSites().rbegin()->second;
    expected = numpy();
    std::printf("blob %.1f %.1f %.1f r %.1f: engine %.2f, numpy %.2f\n%s\n", clear[i].centre.x,
                clear[i].centre.y, clear[i].centre.z, clear[i].radius, site.thickness, expected,
                RayCaster::SiteLabelText(site, caster.ComputeQuantities(site, &Project()), "um")
                    .c_str());
    EXPECT_TRUE(std::isfinite(site.thickness));
    EXPECT_NEAR(site.thickness, expected, 0.25 * expected);
    // What the label shows: numbers, or "unknown" where the demo gives no mass.
    const std::string label =
        RayCaster::SiteLabelText(site, caster.ComputeQuantities(site, &Project()), "um");
    EXPECT_EQ(label.find("nan"), std::string::npos) << label;
    EXPECT_EQ(label.find("inf"), std::string::npos) << label;
  }

  // The drone: the room as the person sees it, then a click places the drone ahead of the
  // hand and the window shows the drone's view (the person's own head among the room).
  ASSERT_NE(menus.SetHandTool(1, "DroneDirectorTool"), nullptr);
  RunFrames(2);
  const glm::ivec2 middle = m_size / 2;
  ASSERT_TRUE(MoveMouse(middle.x, middle.y));
  RunFrames(3);
  const double room = WindowGrey("room.png");
  ASSERT_GT(room, 10.0) << "the room is black before the drone";
  DroneCamera& drone = *Core().GetDroneCamera();
  ASSERT_FALSE(drone.GetIsDroneEnabled());
  ASSERT_TRUE(Click([&] { return drone.GetIsDroneEnabled(); }));
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCaptureManager()->GetLastRaster().Valid(); }));
  RunFrames(3);
  const double filming = WindowGrey("drone.png");
  std::printf("window mean grey: room %.1f, drone %.1f\n", room, filming);
  EXPECT_GT(filming, 10.0) << "the window is black with the drone on";
  EXPECT_EQ(drone.GetCaptureReceiver()->GetSize(), m_size);

  // The radial menu's right section, "Turn Studio Camera Off", clicked with the touchpad as
  // its README line says: the room comes back.
  const std::shared_ptr<Tool> tool = Tools().GetActiveTool(Tools().GetPrimaryController());
  RadialMenuComponent* radial = tool->GetRadialMenu();
  ASSERT_NE(radial, nullptr);
  ASSERT_EQ(radial->GetButtonLabel(RadialDirection::Right), "Turn Studio Camera Off");
  ASSERT_EQ(Xdotool("key space"), 0);
  const auto shown = [&] { return Core().GetVirtualDisplay()->IsViewVisible(11); };
  ASSERT_TRUE(RunFramesUntil(shown, 5));
  for (int dx = 10; dx < 300 && radial->GetSelectedButton() != RadialDirection::Right; dx += 10) {
    ASSERT_TRUE(MoveMouse(middle.x + dx, middle.y));
    RunFrames(1);
  }
  ASSERT_EQ(radial->GetSelectedButton(), RadialDirection::Right);
  ASSERT_EQ(Xdotool("key space"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return !drone.GetIsDroneEnabled(); }, 5));
  ASSERT_TRUE(RunFramesUntil([&] { return !shown(); }, 5));
  ASSERT_TRUE(MoveMouse(middle.x, middle.y));
  RunFrames(5);
  const double back = WindowGrey("back.png");
  std::printf("window mean grey: back %.1f\n", back);
  EXPECT_NEAR(back, room, 5.0) << "the room did not come back";
  if (const char* keep = std::getenv("OV_KEEP_SHOTS"))
    for (const char* name : {"room.png", "drone.png", "back.png"})
      std::filesystem::copy_file(Home() / name, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
