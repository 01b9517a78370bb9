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
#include <utility>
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
#include "support/microscopestack.h"
#include "support/windowshot.h"
#include "toolchain/desktopdemo.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using OvTest::DemoBlob;
using OvTest::MeasureHelper;
using OvTest::ShellQuote;

// numpy's thickness in a measured box: rays along the box's local y (from +1 to -1) on a
// 16 x 16 grid of its x and z, each sampled 400 times (scipy's linear interpolation, voxel i
// spanning [i, i + 1)) in the mean of the channels, as the engine's pass weighs them; a ray's
// thickness is the length, in micrometres at the voxel size given, between its first and its
// last sample above the level, and the answer their mean over the rays that find one, or,
// where some rays find nothing (an object in part of the box), over those through its middle.
// SOURCE is the demo's folder of pages or a microscope's stack (z, y, x or z, c, y, x).
const char* const kThicknessScript = R"(
import glob, sys
import numpy as np, tifffile
from scipy import ndimage
source, level = sys.argv[1], sys.argv[2]
voxel = np.array([float(a) for a in sys.argv[3:6]])
t = np.array([float(a) for a in sys.argv[6:22]]).reshape(4, 4).T
lo = np.array([float(a) for a in sys.argv[22:25]])
if source.endswith(".tif"):
    v = tifffile.imread(source).astype(np.float64)
    if v.ndim == 4:
        v = v.mean(axis=1)
else:
    v = np.stack([tifffile.imread(p) for p in sorted(glob.glob(source + "/slice_*.tif"))])
    v = v.astype(np.float64)
g, n = 16, 400
rays = []
for r in range(g):
    for c in range(g):
        x, z = (c + 0.5) / g * 2 - 1, (r + 0.5) / g * 2 - 1
        y = np.linspace(1, -1, n)
        local = np.stack([np.full(n, x), y, np.full(n, z), np.ones(n)])
        p = (t @ local)[:3].T - lo - 0.5
        values = ndimage.map_coordinates(v, [p[:, 2], p[:, 1], p[:, 0]], order=1, cval=0.0)
        rays.append((values, np.linalg.norm((p[1] - p[0]) * voxel)))
if level == "auto":
    # Halfway between the stack's floor (its median: the objects fill little of it) and the
    # brightest along the box's rays.
    peak = max(ndimage.median_filter(values, 3, mode="nearest").max() for values, _ in rays)
    level = 0.5 * (np.median(v) + peak)
level = float(level)
lengths = []
for values, step in rays:
    above = np.nonzero(values > level)[0]
    if len(above):
        lengths.append((above[-1] - above[0] + 1) * step)
lengths = np.array(lengths)
if 0 < len(lengths) < len(rays):
    # An object in part of the box: its thickness through its middle, the mean of the rays
    # at least nine tenths of its thickest (the 90th percentile).
    thickest = np.sort(lengths)[len(lengths) * 9 // 10]
    lengths = lengths[lengths >= 0.9 * thickest]
print(lengths.mean() if len(lengths) else 0.0, level)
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
  // Between two screenshots, the pixels whose grey differs by more than 40 within `radius`
  // pixels of (x, y) (y from the top), and the share of those farther out that do.
  std::pair<int, double> ChangedNearAndFar(const std::string& a, const std::string& b,
                                           glm::ivec2 at, int radius) {
    const std::string script =
        "import sys, numpy; from PIL import Image; "
        "g = lambda p: numpy.asarray(Image.open(p).convert('L'), dtype=float); "
        "d = abs(g(sys.argv[1]) - g(sys.argv[2])) > 40; x, y, r = (int(v) for v in sys.argv[3:6]); "
        "yy, xx = numpy.mgrid[:d.shape[0], :d.shape[1]]; near = (xx - x) ** 2 + (yy - y) ** 2 <= r "
        "* r; "
        "print(int((d & near).sum()), (d & ~near).sum() / (~near).sum())";
    std::string out;
    if (OvTest::RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " +
                               ShellQuote((Home() / a).string()) + " " +
                               ShellQuote((Home() / b).string()) + " " + std::to_string(at.x) +
                               " " + std::to_string(at.y) + " " + std::to_string(radius),
                           &out) != 0)
      return {-1, 1.0};
    std::istringstream numbers(out);
    std::pair<int, double> result{-1, 1.0};
    numbers >> result.first >> result.second;
    return result;
  }
  // numpy's thickness (kThicknessScript) of `source` in the box of the last site, over the
  // rays that find the sample, in the project's unit: at the engine's level of the last
  // detection, or with `ownLevel` at numpy's own (halfway between the stack's median and the
  // brightest along the rays).
  double NumpyThickness(const std::string& source, bool ownLevel = false) {
    RayCaster& caster = *Project().GetRayCaster();
    const RayCaster::SiteRecord& site = caster.GetSites().rbegin()->second;
    std::string args = ShellQuote(source) + " " +
                       (ownLevel ? std::string("auto") : std::to_string(caster.GetSurfaceLevel()));
    const glm::vec3 voxel = Project().GetProjectFile().GetVoxelSize();
    for (int a = 0; a < 3; ++a) args += " " + std::to_string(voxel[a]);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) args += " " + std::to_string(site.transform[c][r]);
    const glm::vec3 lo = Project().GetTransformation()->GetBoundingBox().min;
    for (int a = 0; a < 3; ++a) args += " " + std::to_string(lo[a]);
    std::string out;
    if (OvTest::RunCommand("/usr/bin/python3 -c " + ShellQuote(kThicknessScript) + " " + args,
                           &out) != 0)
      return -1.0;
    std::istringstream numbers(out);
    double crossing = -1.0, level = -1.0;
    numbers >> crossing >> level;
    std::printf(
        "numpy: %.3f over the rays that find the sample, at level %.1f (the engine's "
        "%.1f)\n",
        crossing, level, caster.GetSurfaceLevel());
    return crossing;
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
  std::printf(
      "blob %.1f %.1f %.1f r %.1f, tip %.1f %.1f %.1f: thickness %f, porosity %f, "
      "samples %d, box gray %f, area %g\n",
      clear[0].centre.x, clear[0].centre.y, clear[0].centre.z, clear[0].radius, tip.x, tip.y, tip.z,
      thickness, caster.GetPorosity(), caster.GetSamplesPerRay(), caster.GetBoxGraySum(),
      caster.GetSiteArea());
  EXPECT_TRUE(std::isfinite(thickness));
  EXPECT_GT(thickness, 0.0f);
  // What numpy measures in the box of the last site, at the level halfway between the
  // darkest and the brightest of the engine's mean profile.
  const auto numpy = [&] { return NumpyThickness(folder); };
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
    std::printf(
        "blob %.1f %.1f %.1f r %.1f: engine %.2f, numpy %.2f\n%s\n", clear[i].centre.x,
        clear[i].centre.y, clear[i].centre.z, clear[i].radius, site.thickness, expected,
        RayCaster::SiteLabelText(site, caster.ComputeQuantities(site, &Project()), "um").c_str());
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
  // The window is the person's eye: while the radial menu is open it shows the person's view
  // with the menu at the hand, where the tip points at its sections (the drone's film has no
  // menus, and from the drone they would face away), and the film again once it is shut.
  RunFrames(3);
  ASSERT_TRUE(OvTest::WindowShot(m_window, Home() / "droneradial.png"));
  const int menuRadius = m_size.y / 4;
  const auto [menuPixels, elsewhere] =
      ChangedNearAndFar("room.png", "droneradial.png", middle, menuRadius);
  std::printf(
      "the drone's radial menu open: %d pixels changed within %d of the tip, %.3f of those "
      "farther out, against the person's view\n",
      menuPixels, menuRadius, elsewhere);
  EXPECT_GT(menuPixels, 500) << "the radial menu is not drawn on the window";
  EXPECT_LT(elsewhere, 0.05) << "the window does not show the person's view";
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

  // A microscope's stack as the field writes it: two channels of 16 bits, 320 x 320 x 48
  // voxels of 0.4 x 0.4 x 1.6 um, a Poisson floor of mean 100 under nuclei 10 um across some
  // 1500 counts bright, blurred wider in z than across (a point spread of 0.3 um across and
  // 1.2 um deep). A click on each of three nuclei: its thickness, in micrometres, within one
  // voxel (along the ray) of numpy's along the same rays, and a label of numbers.
  OvTest::MicroscopeStack microscope;
  microscope.shapeZYX = "48,320,320";
  microscope.voxelXYZ = "0.4,0.4,1.6";
  microscope.bits = 16;
  microscope.channels = 2;
  microscope.objects = 24;
  microscope.radiusUm = 5.0;
  microscope.floorMean = 100.0;
  microscope.amplitude = 1500.0;
  microscope.blurXYZ = "0.3,0.3,1.2";
  const std::string tiff = (Home() / "stack.tif").string();
  ASSERT_NO_FATAL_FAILURE(OpenMicroscopeStack(microscope, tiff));
  ASSERT_NE(menus.SetHandTool(1, "RayCasterTool"), nullptr);
  RunFrames(2);
  std::vector<DemoBlob> nuclei;
  for (const DemoBlob& b : ShownStackObjects(tiff))  // the list names each channel's copy
    if (nuclei.empty() || glm::distance(nuclei.back().centre, b.centre) > 1e-3f)
      nuclei.push_back(b);
  ASSERT_GE(nuclei.size(), 3u) << "three nuclei on the window";
  RayCaster& stackCaster = *Project().GetRayCaster();
  const glm::vec3 voxel = Project().GetProjectFile().GetVoxelSize();
  ASSERT_EQ(voxel, glm::vec3(0.4f, 0.4f, 1.6f));
  std::printf(
      "| nucleus (voxel) | tip (voxel) | engine um | numpy um | a voxel along the ray um | "
      "label |\n");
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(PointAt(nuclei[i].shown));
    const glm::vec3 tip = TipVoxel() - 0.5f;
    const size_t sites = stackCaster.GetSites().size();
    ASSERT_TRUE(Click([&] { return stackCaster.GetSites().size() > sites; }));
    RunFrames(2);
    const RayCaster::SiteRecord& site = stackCaster.GetSites().rbegin()->second;
    const double expected = NumpyThickness(tiff, true);
    {
      const glm::vec3 lo = Project().GetTransformation()->GetBoundingBox().min;
      const glm::mat4& T = site.transform;
      const glm::vec3 entry = glm::vec3(T * glm::vec4(0, 1, 0, 1)) - lo;
      std::printf(
          "box: entry centre %.1f %.1f %.1f, x %.1f %.1f %.1f, y %.1f %.1f %.1f, z %.1f "
          "%.1f %.1f (voxels)\n",
          entry.x, entry.y, entry.z, T[0].x, T[0].y, T[0].z, T[1].x, T[1].y, T[1].z, T[2].x, T[2].y,
          T[2].z);
    }
    // One voxel along the ray: the physical length of a step of one voxel along the box's
    // axis in the volume's object space, where a unit is a voxel.
    const glm::vec3 axis = glm::normalize(glm::vec3(site.transform[1]));
    const float along = glm::length(voxel * axis) /
                        std::max({std::abs(axis.x), std::abs(axis.y), std::abs(axis.z)});
    const std::string label =
        RayCaster::SiteLabelText(site, stackCaster.ComputeQuantities(site, &Project()),
                                 Project().GetProjectFile().GetVoxelUnit());
    std::string line = label.substr(0, label.find('\n'));
    std::printf("| %.1f %.1f %.1f | %.1f %.1f %.1f | %.3f | %.3f | %.2f | %s |\n",
                nuclei[i].centre.x, nuclei[i].centre.y, nuclei[i].centre.z, tip.x, tip.y, tip.z,
                site.thickness, expected, along, line.c_str());
    EXPECT_TRUE(std::isfinite(site.thickness));
    EXPECT_GT(site.thickness, 2.0f * along) << "a nucleus reads thinner than two voxels";
    EXPECT_NEAR(site.thickness, expected, along) << "not within a voxel of numpy's";
    EXPECT_EQ(label.find("nan"), std::string::npos) << label;
    EXPECT_EQ(line.find(": 0.000000"), std::string::npos) << label;
  }
  RunFrames(3);
  const double stackGrey = WindowGrey("stack.png");
  EXPECT_GT(stackGrey, 1.0) << "the stack's window is black";
  if (const char* keep = std::getenv("OV_KEEP_SHOTS"))
    for (const char* name : {"room.png", "drone.png", "back.png", "stack.png"})
      std::filesystem::copy_file(Home() / name, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

namespace {

// The lines of text a click added to the window above `above` (pixels, y from the top): in
// AFTER, the white pixels (grey above 128 in each channel, as the glyphs' smoothed edges are)
// that were not white in BEFORE, by rows; a line is a run of four rows or more with such
// pixels, split at empty rows (a box's stroke is one or two rows). "count, then for
// each line: top bottom left right".
const char* const kNewTextLinesScript = R"(
import sys
import numpy as np
from PIL import Image
g = lambda p: np.asarray(Image.open(p).convert('RGB')).astype(int)
a, b, above = g(sys.argv[1]), g(sys.argv[2]), int(float(sys.argv[3]))
white = lambda x: x.min(axis=2) > 128
new = white(a) & ~white(b)
new[above:, :] = False
rows = np.nonzero(new.sum(axis=1) >= 2)[0]
lines, start = [], None
for k, r in enumerate(rows):
    if start is None:
        start = r
    if k + 1 == len(rows) or rows[k + 1] > r + 1:
        cols = np.nonzero(new[start:r + 1].any(axis=0))[0]
        if r - start >= 3:
            lines.append((start, r, cols[0], cols[-1]))
        start = None
print(len(lines), *[v for line in lines for v in line])
)";

class DesktopRayCasterTubesTest : public OvTest::DesktopDemoTest {
 protected:
  // A common monitor's window, 1200 x 800, where the label must be read.
  static void SetUpTestSuite() { StartDisplay(0); }
};

// Tubes of 16, 8 and 4 um lying on a floor, a microscope's 16-bit stack of 0.5 x 0.5 x 1 um
// voxels over a Poisson floor, each clicked at its middle in the desktop headset, the farthest
// first: each thickness within a voxel (along the rays) of its diameter, no pores in it, and
// each new label above its site, read whole in the window (its five lines, none cut or
// covered, each at least 9 pixels high).
TEST_F(DesktopRayCasterTubesTest, TubesReadTheirDiametersAndEachLabelIsReadWhole) {
  if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
  const std::string tiff = (Home() / "tubes.tif").string();
  std::string out;
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 " + ShellQuote(OvTest::MicroscopeScript()) +
                                   " tubes " + ShellQuote(tiff) + " 2>&1",
                               &out),
            0)
      << out;
  struct Tube {
    float diameter;
    glm::vec3 middle;  // voxel centres
  };
  std::vector<Tube> tubes;
  {
    ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " +
                                     ShellQuote("import json, sys\n"
                                                "for t in json.load(open(sys.argv[1]))['tubes']:"
                                                " print(t['diameter_um'], *t['middle_voxel'])") +
                                     " " + ShellQuote(tiff + ".json"),
                                 &out),
              0)
        << out;
    std::istringstream lines(out);
    Tube t;
    while (lines >> t.diameter >> t.middle.x >> t.middle.y >> t.middle.z) tubes.push_back(t);
  }
  ASSERT_EQ(tubes.size(), 3u);
  const OvTest::HostRun converted = OvTest::RunHost("convert " + ShellQuote(tiff) + " " +
                                                    ShellQuote((Home() / "tubes.ovg").string()));
  ASSERT_EQ(converted.status, 0) << converted.err;
  ASSERT_TRUE(m_driver.GetApp()->OpenProjectByPath(MicroscopeProject(tiff).string(), "", false));
  m_driver.BringForeground();
  ASSERT_TRUE(RunFramesUntil(
      [&] { return Core().GetCurrentProject() != nullptr && m_driver.IsRunningForeground(); }));
  TakeWindow();
  ASSERT_TRUE(StartHeadset());
  ASSERT_EQ(Xdotool("windowfocus --sync " + m_window), 0);
  ASSERT_NE(Core().GetMenuStateMachine()->SetHandTool(1, "RayCasterTool"), nullptr);
  RunFrames(3);
  RayCaster& caster = *Project().GetRayCaster();
  const glm::vec3 voxel = Project().GetProjectFile().GetVoxelSize();
  ASSERT_EQ(voxel, glm::vec3(0.5f, 0.5f, 1.0f));

  // The farthest first (the stack's y runs away from the eye): each new label stands nearer.
  std::sort(tubes.begin(), tubes.end(),
            [](const Tube& a, const Tube& b) { return a.middle.y > b.middle.y; });
  std::printf("| tube um | thickness um | a voxel along the rays um | label lines | line px |\n");
  // Below the labels' lowest line: the sites' boxes.
  int lowest = 0;
  for (size_t i = 0; i < tubes.size(); ++i) {
    SCOPED_TRACE(tubes[i].diameter);
    const glm::vec2 at = Shown(ModelOf(tubes[i].middle + 0.5f));
    ASSERT_TRUE(PointAt(at));
    const std::string before = "tubes-before-" + std::to_string(i) + ".png";
    const std::string after = "tubes-" + std::to_string(i) + ".png";
    ASSERT_TRUE(OvTest::WindowShot(m_window, Home() / before));
    const size_t sites = caster.GetSites().size();
    ASSERT_TRUE(Click([&] { return caster.GetSites().size() > sites; }));
    RunFrames(3);
    ASSERT_TRUE(OvTest::WindowShot(m_window, Home() / after));
    const RayCaster::SiteRecord& site = caster.GetSites().rbegin()->second;
    // One voxel along the rays: a step of one voxel along the box's axis in the volume's
    // object space (a unit a voxel), in micrometres.
    const glm::vec3 axis = glm::normalize(glm::vec3(site.transform[1]));
    const float along = glm::length(voxel * axis) /
                        std::max({std::abs(axis.x), std::abs(axis.y), std::abs(axis.z)});
    EXPECT_NEAR(site.thickness, tubes[i].diameter, along) << "not within a voxel of the tube's";
    // The tube is solid: none of its voxels is a pore (its box's voxels were read).
    EXPECT_EQ(site.porosity, 0.0f);
    EXPECT_GT(site.bandVoxelCount, 0.0);

    std::string text;
    ASSERT_EQ(
        OvTest::RunCommand("/usr/bin/python3 -c " + ShellQuote(kNewTextLinesScript) + " " +
                               ShellQuote((Home() / after).string()) + " " +
                               ShellQuote((Home() / before).string()) + " " + std::to_string(at.y),
                           &text),
        0)
        << text;
    std::istringstream numbers(text);
    int count = 0;
    numbers >> count;
    std::vector<glm::ivec4> lines(size_t(std::max(count, 0)));
    int shortest = 1 << 20;
    for (glm::ivec4& line : lines) {
      numbers >> line.x >> line.y >> line.z >> line.w;
      shortest = std::min(shortest, line.y - line.x + 1);
    }
    std::printf("| %.0f | %.3f | %.2f | %d | %d |\n", tubes[i].diameter, site.thickness, along,
                count, count ? shortest : 0);
    ASSERT_EQ(count, 5) << "the label's five lines: " << text;
    for (const glm::ivec4& line : lines) {
      EXPECT_GE(line.y - line.x + 1, 9) << "a line of the label is under 9 px: " << text;
      EXPECT_NEAR(line.z, lines[0].z, 3) << "a line starts elsewhere (cut or covered): " << text;
      EXPECT_GT(line.z, 0) << text;
      EXPECT_LT(line.w, m_size.x - 1) << text;
    }
    EXPECT_GT(lines[0].x, 0) << text;
    for (const glm::ivec4& line : lines) lowest = std::max(lowest, line.y + 1);
  }
  // The three labels at the end, against the window before the first click: none covers
  // another (an older one under a newer one lost its lines), fifteen lines of 9 px or more
  // (older labels stay where they stood).
  {
    std::string text;
    ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + ShellQuote(kNewTextLinesScript) + " " +
                                     ShellQuote((Home() / "tubes-2.png").string()) + " " +
                                     ShellQuote((Home() / "tubes-before-0.png").string()) + " " +
                                     std::to_string(lowest),
                                 &text),
              0)
        << text;
    std::istringstream numbers(text);
    int count = 0;
    numbers >> count;
    EXPECT_EQ(count, 15) << "every label's five lines: " << text;
    for (int i = 0; i < count; ++i) {
      glm::ivec4 line;
      numbers >> line.x >> line.y >> line.z >> line.w;
      EXPECT_GE(line.y - line.x + 1, 9) << text;
    }
  }
  if (const char* keep = std::getenv("OV_KEEP_SHOTS"))
    for (size_t i = 0; i < tubes.size(); ++i) {
      const std::string name = "tubes-" + std::to_string(i) + ".png";
      std::filesystem::copy_file(Home() / name, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace
