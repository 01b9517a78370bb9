// The ray caster and the drone at the monitor, end to end: the demo (`orvanta demo`) opened in
// the engine with the built data archive, the desktop headset started from the overlay, and
// real X input (xdotool) on blobs that scipy.ndimage finds in the demo's own TIFF pages. A click
// of the ray caster on a blob measures it; a click of the drone shows the window the drone's
// view, and turning the drone off brings the room back. Long: the demo's conversion and some
// 20 s of software rendering, two eyes a frame.
#include <gtest/gtest.h>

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
#include "projects/voxelproject/voxelproject.h"
#include "support/hostrun.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"
#include "toolchain/desktopdemo.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

using OvTest::DemoBlob;
using OvTest::MeasureHelper;
using OvTest::ShellQuote;

class DesktopRayCasterTest : public OvTest::DesktopDemoTest {
 protected:
  // The window's mean grey, from a screenshot read back by the helper (Pillow).
  double WindowGrey(const std::string& name) {
    const std::string shot = (Home() / name).string();
    if (OvTest::RunCommand("import -window " + m_window + " " + ShellQuote(shot)) != 0) return -1;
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
  const std::vector<float>& mean = caster.GetMeanProfile();
  for (size_t i = 0; i < mean.size(); i += std::max<size_t>(1, mean.size() / 16))
    std::printf(" %.1f", mean[i]);
  std::printf("\n");
  for (const auto& [number, site] : caster.GetSites())
    std::printf("site %d:\n%s\n", number,
                RayCaster::SiteLabelText(site, caster.ComputeQuantities(site, &Project()),
                                         "um").c_str());
  EXPECT_TRUE(std::isfinite(thickness));
  EXPECT_GT(thickness, 0.0f);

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
