// The region of interest at the monitor, end to end and by a person's steps with real X input
// (xdotool): the demo opened in the engine with the built data archive, the desktop headset
// started from the overlay, the Region tool's trigger clicked on a blob (the region snaps onto
// the finest octree block holding the tip), the box sized down over the blob by dragging a
// corner handle (the tip brought to the handle's depth with Shift + Ctrl + wheel), and the
// volume settings' Threshold and Window sliders dragged to their ends in the menus. The
// region's statistics as the engine shows them (the data size beside the hand, the average
// intensity of the tablet's histogram page) are compared with numpy over the same box of the
// demo's own TIFF pages. The tablet is opened from the volume menu's tablet button as a person
// does, and the numbers its histogram page shows are the engine's and numpy's; in the window
// its screen shows the page (not a flat quad), the average's text where the page puts it.
// Long: the demo's conversion and some 30 s of software rendering, two eyes a frame. Then the
// ROI menu's "Show dimensions": the box's edges labelled in the project's unit, found in the
// picture. Last, in the same engine, a microscope's 16-bit stack of anisotropic voxels on a
// noise floor: the region snapped onto an object, the tablet shown again from the menu, its
// average against numpy's over the same box on the statistics' 0-255 scale. And a stack whose
// depth the block tree pads (30 planes in blocks of 32): its region box, the box's labels, its
// data size and `info` give the image's, not the padding's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "configsettings/configmanager.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "menustates/menustate.h"
#include "menustates/menustatemachine.h"
#include "platform/filechooser.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "support/microscopestack.h"
#include "support/python.h"
#include "support/windowshot.h"
#include "toolchain/components/roitool/roitoolcomponents.h"
#include "toolchain/desktopdemo.h"
#include "virtualdisplay/tablet.h"
#include "virtualdisplay/virtualdisplay.h"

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
      RunFrames(3);
      const float average = octree.GetAverageIntensities().x;
      if (average == last) break;
      last = average;
    }
    return last;
  }
  // numpy's voxel count and mean over the voxels whose centres lie in the box (voxel
  // corners), then over the voxels of the cells of two voxels a side (the coarser level's
  // texels) whose centres lie in it.
  struct BoxStatistics {
    long count = -1;
    double mean = -1.0;
    long coarseCount = -1;
    double coarseMean = -1.0;
    // The voxels' mean on the statistics' 0-255 scale of the samples' range.
    double shownMean = -1.0;
  };
  static BoxStatistics NumpyBox(const std::string& folder, const glm::vec3& a, const glm::vec3& b) {
    BoxStatistics result;
    for (int step : {1, 2}) {
      std::ostringstream args;
      args << "box " << ShellQuote(folder) << " " << a.x << " " << a.y << " " << a.z << " " << b.x
           << " " << b.y << " " << b.z << " " << step;
      std::istringstream answer(MeasureHelper(args.str()));
      if (step == 1)
        answer >> result.count >> result.mean >> result.shownMean;
      else
        answer >> result.coarseCount >> result.coarseMean;
    }
    return result;
  }
  // The eye in voxels of the demo.
  glm::vec3 EyeVoxel() {
    QF::VR::EyeView view;
    Core().GetVRSelector()->GetVR()->GetEyeView(0, view);
    const glm::vec3 world = Core().GetVRWorldTransform()->TransformPointToWorld(view.position);
    return VoxelOf(Project().GetTransformation()->WorldToModel(world));
  }
  // Turns the wheel with Ctrl held (with Shift as well for the fine steps), `steps` notches
  // away from the eye (negative: towards it), and waits for the hand to settle.
  bool Reach(int steps, bool fine) {
    if (steps == 0) return true;
    const std::string keys = fine ? "ctrl+shift" : "ctrl";
    const std::string button = steps > 0 ? "4" : "5";
    if (Xdotool("keydown " + keys + " click --repeat " + std::to_string(std::abs(steps)) +
                " --delay 4 " + button + " keyup " + keys) != 0)
      return false;
    return SettleHand();
  }
  // With the cursor on `target`'s pixel, brings the tip to `target`'s depth with Shift + Ctrl
  // + wheel (1 % a notch) until `done` holds or the tip is as near as the notches take it;
  // false when it did not get within `within` voxels.
  bool ReachDepthOf(const glm::vec3& target, float within, const std::function<bool()>& done) {
    for (int i = 0; i < 12; ++i) {
      if (done()) return true;
      const glm::vec3 eye = EyeVoxel();
      const float ratio = glm::distance(target, eye) / glm::distance(TipVoxel(), eye);
      const float notches = std::log(ratio) / std::log(1.01f);
      const int steps = int(std::lround(notches));
      if (steps == 0) break;
      if (!Reach(std::clamp(steps, -120, 120), true)) return false;
    }
    return done() || glm::distance(TipVoxel(), target) < within;
  }
  // Puts the cursor where the main menu view shows its point `gui` (GUI units: origin in the
  // middle, y up, half a height 1), as a person moves the pointer until it is over what they
  // look at: the hand's cursor on the view tells where the ray meets it.
  bool PointAtMenu(const glm::vec2& gui, glm::vec2& pixel) {
    VirtualDisplay& display = *Core().GetVirtualDisplay();
    const float aspect = display.GetSurface(0).aspect;
    const auto seen = [&](const glm::vec2& at, glm::vec2& where) {
      if (!MoveMouse(int(std::lround(at.x)), int(std::lround(at.y)))) return false;
      RunFrames(2);
      // The pointing (right) hand's cursor.
      const VirtualDisplay::Cursor& cursor = display.GetCursor(0, 0);
      if (cursor.hidden) return false;
      where = glm::vec2(aspect * cursor.position.x, cursor.position.y);
      return true;
    };
    glm::vec2 here;
    if (!seen(pixel, here)) return false;
    // How far the cursor moves for a few pixels each way (once: the view is flat enough near
    // its middle), then steps that take it there; a pixel moves it about 0.007.
    if (m_menuJacobian == glm::mat2(0.0f)) {
      glm::vec2 dx, dy;
      if (!seen(pixel + glm::vec2(12.0f, 0.0f), dx) || !seen(pixel + glm::vec2(0.0f, 12.0f), dy))
        return false;
      m_menuJacobian = glm::mat2((dx - here) / 12.0f, (dy - here) / 12.0f);
      if (std::abs(glm::determinant(m_menuJacobian)) < 1e-12f) return false;
    }
    for (int i = 0; i < 4 && glm::distance(here, gui) > 0.012f; ++i) {
      pixel += glm::inverse(m_menuJacobian) * (gui - here);
      if (!seen(pixel, here)) return false;
    }
    return glm::distance(here, gui) <= 0.012f;
  }
  glm::mat2 m_menuJacobian{0.0f};
  // Drags a knob of the main menu's double slider `name` (0 the lower, 1 the upper) to the
  // track's end on its side, with the trigger held as a person drags it with the mouse.
  bool DragKnobToEnd(const std::string& name, int knob) {
    MenuState* state = Core().GetMenuStateMachine()->GetCurrentState();
    auto* slider = state && state->GetRoot()
                       ? dynamic_cast<DoubleSlider*>(state->GetRoot()->FindElement(name))
                       : nullptr;
    if (!slider || slider->GetChildCount() < 2) return false;
    const glm::vec2 from = slider->GetChild(size_t(knob))->m_center;
    const float side = knob == 0 ? -1.0f : 1.0f;
    const glm::vec2 to(slider->m_center.x + side * (slider->m_halfSize.x + 0.05f), from.y);
    glm::vec2 start = glm::vec2(m_size) * 0.5f;
    if (!PointAtMenu(from, start)) return false;
    // Past the track's end: the knob stops there.
    const glm::vec2 end = start + glm::inverse(m_menuJacobian) * (to - from);
    if (Xdotool("mousedown 1") != 0) return false;
    RunFrames(1);
    for (int i = 1; i <= 2; ++i) {
      const glm::vec2 at = start + (end - start) * (float(i) / 2.0f);
      if (!MoveMouse(int(std::lround(at.x)), int(std::lround(at.y)))) return false;
      RunFrames(1);
    }
    if (Xdotool("mouseup 1") != 0) return false;
    RunFrames(2);
    return true;
  }
  // Where the window shows the tablet page's point `page` (page units: x across +-aspect, y
  // up in -1..1): the model's screen spans 0.415 x 0.30 from (0.0225, 0.01) of its case, its
  // texture the page with the page's bottom at v = 0.
  glm::vec2 ShownOnTablet(const Tablet& tablet, const glm::vec2& page) {
    const float aspect = 780.0f / 520.0f;
    const float u = (page.x / aspect + 1.0f) * 0.5f, v = (page.y + 1.0f) * 0.5f;
    const glm::mat4 T = tablet.GetHandle()->GetTransform();
    return ShownWorld(
        glm::vec3(T * glm::vec4(0.0225f + 0.415f * u, -0.001f, 0.01f + 0.30f * v, 1.0f)));
  }
  // The number a page text shows after its colour swatch ("<c#...>\u25a0</c>12.345"); -1 for none.
  static float ShownNumber(const std::string& text) {
    const size_t at = text.rfind("</c>");
    if (at == std::string::npos) return -1.0f;
    try {
      return std::stof(text.substr(at + 4));
    } catch (const std::exception&) {
      return -1.0f;
    }
  }
  // Saves the window's picture as `name`.png in the home folder.
  std::string Shot(const std::string& name) {
    const std::string shot = (Home() / (name + ".png")).string();
    EXPECT_TRUE(OvTest::WindowShot(m_window, shot));
    return shot;
  }
};

TEST_F(DesktopRoiTest, ARegionSizedOverABlobShowsNumpysCountAndMeanOfItsBox) {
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
  glm::vec3 lower = VoxelOf(roi.GetMin()), upper = VoxelOf(roi.GetMax());
  const glm::vec3 half = (volume.max - volume.min) * 0.5f;
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_LE(lower[axis], blob->centre[axis]);
    EXPECT_GT(upper[axis], blob->centre[axis]);
    EXPECT_NEAR(upper[axis] - lower[axis], half[axis], 1e-3f) << axis;
  }
  EXPECT_TRUE(roi.GetShowRoi());
  EXPECT_TRUE(roi.GetLocked());
  EXPECT_TRUE(roi.GetEnableResizingForMaskOctree());
  Shot("snapped");

  // The box sized down over the blob by a corner handle, as a person does: the cursor on the
  // corner, the tip brought to its depth with Shift + Ctrl + wheel until the handle is
  // grabbed (it turns green), then the trigger held and the corner dragged to a point past
  // the blob, at that point's depth.
  const std::vector<glm::vec3> corners = roi.GetRoiCorners();
  ASSERT_EQ(corners.size(), 8u);
  // The corner on the window whose drag to 12 voxels past the blob leaves the smallest box.
  const glm::vec3 size = volume.max - volume.min;
  int corner = -1;
  glm::vec3 from(0.0f), to(0.0f);
  float smallest = 0.0f;
  for (int i = 0; i < 8; ++i) {
    const glm::vec2 at = Shown(corners[size_t(i)]);
    if (at.x < 30.0f || at.y < 30.0f || at.x > float(m_size.x) - 30.0f ||
        at.y > float(m_size.y) - 30.0f)
      continue;
    const glm::vec3 c = VoxelOf(corners[size_t(i)]), far = lower + upper - c;
    glm::vec3 t(0.0f);
    for (int axis = 0; axis < 3; ++axis) {
      const float side = c[axis] > far[axis] ? 1.0f : -1.0f;
      t[axis] =
          std::clamp(blob->centre[axis] + side * (blob->radius + 12.0f), 1.0f, size[axis] - 1.0f);
    }
    const glm::vec3 extent = glm::abs(t - far);
    const float volumeLeft = extent.x * extent.y * extent.z;
    if (corner < 0 || volumeLeft < smallest) {
      corner = i;
      from = c;
      to = t;
      smallest = volumeLeft;
    }
  }
  ASSERT_GE(corner, 0) << "no corner of the region on the window";
  ASSERT_TRUE(PointAt(Shown(ModelOf(from))));
  EXPECT_TRUE(ReachDepthOf(from, 30.0f, [&] { return roi.GetHighlightedCornerIndex() == corner; }))
      << "tip " << TipVoxel().x << " " << TipVoxel().y << " " << TipVoxel().z << ", corner "
      << from.x << " " << from.y << " " << from.z;
  ASSERT_EQ(roi.GetHighlightedCornerIndex(), corner) << "the handle was not grabbed";
  // Ctrl is the wheel's modifier only (the monitor's menu key opened the menus on each press).
  EXPECT_FALSE(menus.GetAreMenusOpen());
  Shot("grabbed");
  ASSERT_EQ(Xdotool("mousedown 1"), 0);
  const RoiToolLogic* logic =
      Tools().GetActiveTool(Tools().GetPrimaryController())->Find<RoiToolLogic>();
  ASSERT_NE(logic, nullptr);
  ASSERT_TRUE(RunFramesUntil([&] { return logic->IsDraggingCorner(); }, 5));
  // The drag in a few steps across the window, then the tip to the point's depth.
  const glm::vec2 start = Shown(ModelOf(from)), end = Shown(ModelOf(to));
  for (int i = 1; i <= 3; ++i) {
    const glm::vec2 at = start + (end - start) * (float(i) / 3.0f);
    ASSERT_TRUE(MoveMouse(int(std::lround(at.x)), int(std::lround(at.y))));
    RunFrames(2);
  }
  ASSERT_TRUE(SettleHand());
  EXPECT_TRUE(ReachDepthOf(to, 4.0f, [] { return false; }))
      << "tip " << TipVoxel().x << " " << TipVoxel().y << " " << TipVoxel().z << ", aimed at "
      << to.x << " " << to.y << " " << to.z;
  Shot("dragging");
  ASSERT_EQ(Xdotool("mouseup 1"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return !logic->IsDraggingCorner(); }, 5));
  RunFrames(3);
  Shot("sized");
  const glm::vec3 farCorner = lower + upper - from;
  const std::pair<glm::vec3, glm::vec3> snapped{lower, upper};
  lower = VoxelOf(roi.GetMin());
  upper = VoxelOf(roi.GetMax());
  // The dragged corner went where the hand let go, the far one stayed, and the box holds
  // the blob (as far as the snapped block did).
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(from[axis] > farCorner[axis] ? lower[axis] : upper[axis], farCorner[axis], 1e-3f)
        << axis;
    EXPECT_LE(lower[axis], std::max(blob->centre[axis] - blob->radius, snapped.first[axis]))
        << axis;
    EXPECT_GE(upper[axis], std::min(blob->centre[axis] + blob->radius, snapped.second[axis]))
        << axis;
  }
  const glm::vec3 moved = glm::mix(upper, lower, glm::vec3(glm::lessThan(from, farCorner)));
  EXPECT_LT(glm::distance(moved, to), 6.0f);
  EXPECT_TRUE(roi.GetLocked());
  EXPECT_TRUE(roi.GetEnableResizingForMaskOctree());

  // numpy reads the pages while the engine runs the menus.
  std::future<BoxStatistics> numpy =
      std::async(std::launch::async, &DesktopRoiTest::NumpyBox, folder, lower, upper);
  // The volume settings' Threshold and Window sliders dragged to their ends in the menus (M):
  // the statistics are of the intensities as the view maps them, and the demo opens with a
  // raised threshold.
  RenderSchemes::Render& render = *Project().GetRenderSchemes()->GetCurrentRender();
  ASSERT_EQ(Xdotool("key m"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return menus.GetAreMenusOpen(); }, 5));
  RunFrames(6);
  // The hand went out to the region's corner, past the menus: its pointer starts there and
  // meets no menu until Ctrl + wheel brings it nearer.
  VirtualDisplay& display = *Core().GetVirtualDisplay();
  ASSERT_TRUE(MoveMouse(m_size.x / 2, m_size.y / 2));
  for (int i = 0; i < 12 && display.GetCursor(0, 0).hidden; ++i) {
    ASSERT_TRUE(Reach(i == 0 ? -8 : -3, false));
    RunFrames(1);
  }
  ASSERT_FALSE(display.GetCursor(0, 0).hidden) << "the pointer does not reach the menu";
  EXPECT_TRUE(menus.GetAreMenusOpen()) << "Ctrl shut the menus";
  Shot("menus");
  for (const char* name : {"Threshold", "Window"}) {
    const glm::vec2 before = render.GetVec2Slider(name)->value;
    for (int knob : {0, 1})
      if (knob == 0 ? before.x > -4.0f : before.y < 0.0f) {
        EXPECT_TRUE(DragKnobToEnd(name, knob)) << name << " " << knob;
      }
    Shot(name);
    std::printf("%s (%.3f, %.3f) dragged to (%.3f, %.3f)\n", name, before.x, before.y,
                render.GetVec2Slider(name)->value.x, render.GetVec2Slider(name)->value.y);
    EXPECT_EQ(render.GetVec2Slider(name)->value, glm::vec2(-4.0f, 0.0f)) << name;
  }
  // The volume menu's tablet button shows the tablet in front of the head, on its histogram
  // page.
  Tablet& tablet = *Core().GetTablet();
  ASSERT_FALSE(tablet.IsVisible());
  {
    MenuState* state = menus.GetCurrentState();
    GUIElement* button =
        state && state->GetRoot() ? state->GetRoot()->FindElement("TabletIconBorder") : nullptr;
    ASSERT_NE(button, nullptr) << "no tablet button in the volume menu";
    glm::vec2 at = glm::vec2(m_size) * 0.5f;
    ASSERT_TRUE(PointAtMenu(button->m_center, at)) << "the pointer does not reach the button";
    ASSERT_TRUE(Click([&] { return tablet.IsVisible(); })) << "the tablet did not open";
  }
  EXPECT_EQ(tablet.GetCurrentTab(), "Histogram");
  ASSERT_EQ(Xdotool("key m"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return !menus.GetAreMenusOpen(); }, 5));
  const float average = SettledAverage();
  const BoxStatistics box = numpy.get();
  ASSERT_GT(box.count, 0);
  // The page shows the engine's average of the region as it hands it over (its first six
  // characters of "%f"), within the rounding of the last digit shown.
  auto* shownAverage = dynamic_cast<Label*>(tablet.GetPage()->FindElement("AverageIntenText_0"));
  ASSERT_NE(shownAverage, nullptr);
  EXPECT_TRUE(RunFramesUntil(
      [&] {
        return std::abs(ShownNumber(shownAverage->GetText()) - average) <= 1e-3f * average + 1e-4f;
      },
      10))
      << "the tablet shows \"" << shownAverage->GetText() << "\" for the average " << average;
  const float pageAverage = ShownNumber(shownAverage->GetText());
  EXPECT_NEAR(pageAverage, box.coarseMean, box.coarseMean * 0.003);
  EXPECT_NEAR(pageAverage, box.mean, box.mean * 0.01);
  std::printf("tablet: \"%s\" (page average %.4f; numpy %.4f, coarse %.4f)\n",
              shownAverage->GetText().c_str(), pageAverage, box.mean, box.coarseMean);
  // In the window: the screen's corners and the average's text box, as the eye shows them.
  RunFrames(3);
  const std::string tabletShot = Shot("tablet");
  std::ostringstream points;
  const float aspect = 780.0f / 520.0f;
  for (const glm::vec2& corner : {glm::vec2(-aspect, -1.0f), glm::vec2(aspect, -1.0f),
                                  glm::vec2(aspect, 1.0f), glm::vec2(-aspect, 1.0f)}) {
    const glm::vec2 p = ShownOnTablet(tablet, corner);
    points << p.x << " " << p.y << " ";
  }
  const glm::vec2 c = shownAverage->m_center, h = shownAverage->m_halfSize;
  for (const glm::vec2& corner :
       {c - h, glm::vec2(c.x + h.x, c.y - h.y), c + h, glm::vec2(c.x - h.x, c.y + h.y)}) {
    const glm::vec2 p = ShownOnTablet(tablet, corner);
    points << p.x << " " << p.y << " ";
  }
  std::string measured;
  ASSERT_EQ(
      OvTest::RunPython(
          "import numpy as np\nfrom PIL import Image, ImageDraw\n"
          "a = np.asarray(Image.open('" +
              tabletShot +
              "').convert('L'), int)\n"
              "p = [float(v) for v in '" +
              points.str() +
              "'.split()]\n"
              "def inside(q):\n"
              "    m = Image.new('L', (a.shape[1], a.shape[0]), 0)\n"
              "    ImageDraw.Draw(m).polygon([(q[i], q[i + 1]) for i in range(0, 8, 2)], fill=1)\n"
              "    return np.asarray(m, bool)\n"
              "screen, text = inside(p[:8]), inside(p[8:])\n"
              "rest = screen & ~text\n"
              "print(int(screen.sum()), float(a[screen].std()), float(np.median(a[rest])),\n"
              "      int((a[text] > np.median(a[rest]) + 40).sum()),\n"
              "      int((a[rest] > np.median(a[rest]) + 40).sum()))\n",
          &measured),
      0)
      << measured;
  std::istringstream figures(measured);
  long screenPixels = 0, textBright = 0, restBright = 0;
  double spread = 0.0, background = 0.0;
  figures >> screenPixels >> spread >> background >> textBright >> restBright;
  std::printf(
      "tablet screen: %ld pixels, grey spread %.1f, page median %.0f; %ld light pixels "
      "in the average's box, %ld elsewhere on the page\n",
      screenPixels, spread, background, textBright, restBright);
  EXPECT_GT(screenPixels, 5000) << "the tablet is not in the window";
  // The page is dark with light text: a flat quad has no spread and a grey median.
  EXPECT_GT(spread, 8.0) << "the tablet's screen is flat";
  EXPECT_LT(background, 60.0) << "the tablet's screen does not show the page";
  EXPECT_GT(textBright, 15) << "no text where the page puts the average";
  // Put away again (the button once more), so that it hides nothing of the box below.
  tablet.SetVisible(false);
  RunFrames(2);

  // The voxel count: the data size the hand shows (one byte a voxel, one channel, one frame)
  // is the box's volume in voxels; numpy counts the whole voxels whose centres lie in it, so
  // the two part by at most the half voxels along the box's faces.
  const uint64_t bytes = roi.GetROIDataSize(0, 1);
  const glm::vec3 extent = upper - lower;
  const double faces = extent.x * extent.y + extent.y * extent.z + extent.z * extent.x;
  EXPECT_NEAR(double(bytes), double(box.count), faces);
  // The mean: the tablet's average intensity. While the box may be resized the region is
  // drawn at the coarsest level, one texel for two voxels a side: its mean is that of the
  // coarse texels whose centres lie in the box (numpy's mean of their voxels, but for the
  // texels' rounding), and within 1 % of the mean of the box's own voxels.
  EXPECT_NEAR(average, box.coarseMean, box.coarseMean * 0.002);
  EXPECT_NEAR(average, box.mean, box.mean * 0.01);
  std::printf(
      "region %.2f %.2f %.2f - %.2f %.2f %.2f: data size %s (%llu); numpy %ld voxels; mean %.4f, "
      "numpy %.4f over the voxels, %.4f over the coarse texels' voxels\n",
      lower.x, lower.y, lower.z, upper.x, upper.y, upper.z,
      ROIManager::ConvertROIDataSizeToString(bytes).c_str(), (unsigned long long)bytes, box.count,
      average, box.mean, box.coarseMean);

  // The ROI menu's "Show dimensions": three labels beside the box's lower corner, each an
  // edge's length in the project's unit, drawn over the volume.
  const std::string before = Shot("undimensioned");
  ConfigManager::SetBoolVariable("roiShowDimensions", true);
  const glm::vec3 voxel = Project().GetProjectFile().GetVoxelSize();
  const std::string unit = Project().GetProjectUnit();
  const auto& requests = Core().GetLabelTextureFactory()->GetRequests();
  std::vector<std::string> texts;
  for (int axis = 0; axis < 3; ++axis) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", double((upper[axis] - lower[axis]) * voxel[axis]),
                  unit.c_str());
    texts.push_back(text);
  }
  EXPECT_TRUE(RunFramesUntil(
      [&] {
        return std::all_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return requests.count(t) == 1; });
      },
      10))
      << texts[0] << ", " << texts[1] << ", " << texts[2];
  RunFrames(3);
  const std::string after = Shot("dimensions");
  ConfigManager::SetBoolVariable("roiShowDimensions", false);
  // The labels' white text on black: pixels that turned near-white or near-black (on the
  // demo's box some 60 and 170: three labels of about 60 x 8 pixels over the dark room).
  std::string changed;
  ASSERT_EQ(OvTest::RunPython("import numpy as np\nfrom PIL import Image\n"
                              "a = np.asarray(Image.open('" +
                                  before +
                                  "').convert('L'), int)\n"
                                  "b = np.asarray(Image.open('" +
                                  after +
                                  "').convert('L'), int)\n"
                                  "d = np.abs(a - b) > 60\n"
                                  "print(int((d & (b > 200)).sum()), int((d & (b < 30)).sum()))\n",
                              &changed),
            0)
      << changed;
  std::istringstream counts(changed);
  long white = 0, black = 0;
  counts >> white >> black;
  std::printf("dimension labels %s, %s, %s: %ld pixels turned white, %ld black\n", texts[0].c_str(),
              texts[1].c_str(), texts[2].c_str(), white, black);
  EXPECT_GT(white, 30) << "no label text in the picture";
  EXPECT_GT(black, 80) << "no label background in the picture";

  // A microscope's 16-bit stack, voxels of 0.5 x 0.5 x 2 um, objects at four depths over a
  // Poisson floor: the region snapped onto an object, the tablet's average of it against
  // numpy's over the same box of the stack.
  ConfigManager::SetBoolVariable("roiShowDimensions", false);
  OvTest::MicroscopeStack microscope;
  microscope.bits = 16;
  microscope.objects = 4;
  microscope.radiusUm = 8.0;
  const std::string tiff = (Home() / "stack.tif").string();
  ASSERT_NO_FATAL_FAILURE(OpenMicroscopeStack(microscope, tiff));
  ASSERT_NE(menus.SetHandTool(1, "RoiTool"), nullptr);
  RunFrames(2);
  const std::vector<DemoBlob> objects = ShownStackObjects(tiff);
  ASSERT_FALSE(objects.empty()) << "no object on the window";
  ROIManager& stackRoi = *Project().GetROIManager();
  ASSERT_TRUE(PointAt(objects.front().shown));
  ASSERT_TRUE(Click([&] { return stackRoi.GetIsRoiDrawn(); })) << "no region on the stack";
  RunFrames(3);
  const glm::vec3 stackLower = VoxelOf(stackRoi.GetMin()), stackUpper = VoxelOf(stackRoi.GetMax());
  std::future<BoxStatistics> stackNumpy =
      std::async(std::launch::async, &DesktopRoiTest::NumpyBox, tiff, stackLower, stackUpper);
  // The menus: the stack's threshold and window to their ends, and the tablet shown again.
  RenderSchemes::Render& stackRender = *Project().GetRenderSchemes()->GetCurrentRender();
  ASSERT_EQ(Xdotool("key m"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return menus.GetAreMenusOpen(); }, 5));
  RunFrames(6);
  ASSERT_TRUE(MoveMouse(m_size.x / 2, m_size.y / 2));
  for (int i = 0; i < 12 && display.GetCursor(0, 0).hidden; ++i) {
    ASSERT_TRUE(Reach(i == 0 ? -8 : -3, false));
    RunFrames(1);
  }
  ASSERT_FALSE(display.GetCursor(0, 0).hidden) << "the pointer does not reach the menu";
  for (const char* name : {"Threshold", "Window"}) {
    const glm::vec2 before = stackRender.GetVec2Slider(name)->value;
    for (int knob : {0, 1})
      if (knob == 0 ? before.x > -4.0f : before.y < 0.0f) {
        EXPECT_TRUE(DragKnobToEnd(name, knob)) << name << " " << knob;
      }
    EXPECT_EQ(stackRender.GetVec2Slider(name)->value, glm::vec2(-4.0f, 0.0f)) << name;
  }
  {
    MenuState* state = menus.GetCurrentState();
    GUIElement* button =
        state && state->GetRoot() ? state->GetRoot()->FindElement("TabletIconBorder") : nullptr;
    ASSERT_NE(button, nullptr);
    glm::vec2 at = glm::vec2(m_size) * 0.5f;
    ASSERT_TRUE(PointAtMenu(button->m_center, at));
    ASSERT_TRUE(Click([&] { return tablet.IsVisible(); })) << "the tablet did not open";
  }
  ASSERT_EQ(Xdotool("key m"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return !menus.GetAreMenusOpen(); }, 5));
  const float stackAverage = SettledAverage();
  const BoxStatistics stackBox = stackNumpy.get();
  ASSERT_GT(stackBox.count, 0);
  EXPECT_TRUE(RunFramesUntil(
      [&] {
        return std::abs(ShownNumber(shownAverage->GetText()) - stackAverage) <=
               1e-3f * stackAverage + 1e-4f;
      },
      10))
      << shownAverage->GetText();
  const float stackPage = ShownNumber(shownAverage->GetText());
  std::printf(
      "stack region %.2f %.2f %.2f - %.2f %.2f %.2f: tablet \"%s\" (average %.4f); numpy "
      "%ld voxels, mean %.4f (%.4f on the 0-255 scale), over the coarse texels' voxels %.4f\n",
      stackLower.x, stackLower.y, stackLower.z, stackUpper.x, stackUpper.y, stackUpper.z,
      shownAverage->GetText().c_str(), stackAverage, stackBox.count, stackBox.mean,
      stackBox.shownMean, stackBox.coarseMean);
  // On 16-bit samples the statistics are on the display's 256 steps of the whole range: the
  // page's figure is numpy's mean of the voxels divided by 257 (within the last digit shown
  // and the coarse level's averaging).
  EXPECT_NEAR(stackPage, stackBox.shownMean, stackBox.shownMean * 0.003 + 1e-4);

  // A stack whose depth the block tree pads: 200 x 160 x 30 voxels of 0.52 x 0.52 x 4 um,
  // kept in blocks of 32 planes. A click snaps the region onto the one block, the whole
  // stack; the box, its labels and its data size are the image's 120 um and 1.92 MB, never
  // the tree's 128 um and 2.05 MB, and `info` prints the image's size.
  tablet.SetVisible(false);
  OvTest::MicroscopeStack deep;
  deep.shapeZYX = "30,160,200";
  deep.voxelXYZ = "0.52,0.52,4";
  deep.bits = 16;
  deep.objects = 6;
  deep.radiusUm = 8.0;
  const std::string deepTiff = (Home() / "deep.tif").string();
  ASSERT_NO_FATAL_FAILURE(OpenMicroscopeStack(deep, deepTiff));
  const Box deepBox = Project().GetTransformation()->GetBoundingBox();
  ASSERT_EQ(deepBox.max.z - deepBox.min.z, 32.0f) << "the stack's depth is not padded";
  ASSERT_NE(menus.SetHandTool(1, "RoiTool"), nullptr);
  RunFrames(2);
  const std::vector<DemoBlob> deepObjects = ShownStackObjects(deepTiff);
  ASSERT_FALSE(deepObjects.empty()) << "no object of the padded stack on the window";
  ROIManager& deepRoi = *Project().GetROIManager();
  ASSERT_TRUE(PointAt(deepObjects.front().shown));
  ASSERT_TRUE(Click([&] { return deepRoi.GetIsRoiDrawn(); })) << "no region on the stack";
  RunFrames(3);
  const glm::vec3 deepLower = VoxelOf(deepRoi.GetMin()), deepUpper = VoxelOf(deepRoi.GetMax());
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(deepLower[axis], 0.0f, 1e-3f) << axis;
    EXPECT_NEAR(deepUpper[axis], glm::vec3(200, 160, 30)[axis], 1e-3f) << axis;
  }
  const uint64_t deepBytes = deepRoi.GetROIDataSize(0, 1);
  const std::string deepSize = ROIManager::ConvertROIDataSizeToString(deepBytes);
  EXPECT_EQ(deepBytes, 200u * 160u * 30u * 2u);
  EXPECT_EQ(deepSize, "1.92  MB");
  // "Show dimensions", then "Show data size", each pictured on its own.
  const std::string deepUnit = Project().GetProjectUnit();
  const std::string depth = "120.00 " + deepUnit, padded = "128.00 " + deepUnit;
  const bool paddedBefore = requests.count(padded) == 1;
  const std::string deepPlain = Shot("deep");
  ConfigManager::SetBoolVariable("roiShowDimensions", true);
  const std::vector<std::string> deepTexts = {"104.00 " + deepUnit, "83.20 " + deepUnit, depth};
  EXPECT_TRUE(RunFramesUntil(
      [&] {
        return std::all_of(deepTexts.begin(), deepTexts.end(),
                           [&](const std::string& t) { return requests.count(t) == 1; });
      },
      10))
      << deepTexts[0] << ", " << deepTexts[1] << ", " << deepTexts[2];
  if (!paddedBefore) {
    EXPECT_EQ(requests.count(padded), 0u) << "the padding's depth is shown";
  }
  RunFrames(3);
  const std::string deepDimensions = Shot("deepdimensions");
  deepRoi.SetShowDataSize(true);
  EXPECT_TRUE(RunFramesUntil([&] { return requests.count(deepSize) == 1; }, 10)) << deepSize;
  RunFrames(3);
  const std::string deepSized = Shot("deepdatasize");
  ConfigManager::SetBoolVariable("roiShowDimensions", false);
  deepRoi.SetShowDataSize(false);
  // Where the window shows the depth's label (beside the middle of the box's edge along z
  // through its lower corner, a twentieth of the box out) and the data size (beside the
  // hand's tip).
  glm::vec3 depthAt = deepRoi.GetMin();
  depthAt.z = (deepRoi.GetMin().z + deepRoi.GetMax().z) * 0.5f;
  depthAt += (deepRoi.GetMin() - deepRoi.GetMax()) * 0.05f;
  const glm::vec2 depthShown = Shown(depthAt);
  const Toolchain::ControllerPtr deepHand = Tools().GetPrimaryController();
  const glm::mat3 r(deepHand->GetOrientation());
  const glm::vec2 sizeShown = ShownWorld(Core().GetVRWorldTransform()->TransformPointToWorld(
      deepHand->GetPosition() + r * glm::vec3(0.09f, 0.0f, -0.07f)));
  // In a box about each label's place, the pixels that turned near-white (the text) and
  // near-black (its background) from one picture to the next.
  const auto labelPixels = [&](const std::string& from, const std::string& to,
                               const glm::vec2& at) {
    std::string out;
    EXPECT_EQ(
        OvTest::RunPython("import numpy as np\nfrom PIL import Image\n"
                          "a = np.asarray(Image.open('" +
                              from + "').convert('L'), int)\nb = np.asarray(Image.open('" + to +
                              "').convert('L'), int)\n"
                              "x, y = " +
                              std::to_string(int(at.x)) + ", " + std::to_string(int(at.y)) +
                              "\n"
                              "a, b = a[max(y - 16, 0):y + 16, max(x - 60, 0):x + 60], "
                              "b[max(y - 16, 0):y + 16, max(x - 60, 0):x + 60]\n"
                              "d = np.abs(a - b) > 60\n"
                              "print(int((d & (b > 200)).sum()), int((d & (b < 30)).sum()))\n",
                          &out),
        0)
        << out;
    std::istringstream counts(out);
    glm::ivec2 n(-1);
    counts >> n.x >> n.y;
    return n;
  };
  const glm::ivec2 depthPixels = labelPixels(deepPlain, deepDimensions, depthShown);
  const glm::ivec2 sizePixels = labelPixels(deepDimensions, deepSized, sizeShown);
  std::printf(
      "padded stack: region %.2f %.2f %.2f - %.2f %.2f %.2f, labels %s, %s, %s; the depth's at "
      "(%.0f, %.0f): %d pixels turned white, %d black; data size %s (%llu) at (%.0f, %.0f): %d "
      "white, %d black\n",
      deepLower.x, deepLower.y, deepLower.z, deepUpper.x, deepUpper.y, deepUpper.z,
      deepTexts[0].c_str(), deepTexts[1].c_str(), deepTexts[2].c_str(), depthShown.x, depthShown.y,
      depthPixels.x, depthPixels.y, deepSize.c_str(), (unsigned long long)deepBytes, sizeShown.x,
      sizeShown.y, sizePixels.x, sizePixels.y);
  EXPECT_TRUE(depthShown.x > 0.0f && depthShown.y > 0.0f && depthShown.x < float(m_size.x) &&
              depthShown.y < float(m_size.y))
      << "the depth's label is off the window";
  EXPECT_GT(depthPixels.x, 20) << "no depth label in the picture";
  EXPECT_GT(depthPixels.y, 40) << "no depth label in the picture";
  EXPECT_GT(sizePixels.x, 8) << "no data size beside the hand in the picture";
  // `info` on the project: refused in one line while the window holds its database, then,
  // once the window has closed it (its closing packs the database, which may take a moment),
  // the image's size beside the padded one.
  const std::string deepProject = ShellQuote(MicroscopeProject(deepTiff).string());
  const OvTest::HostRun held = OvTest::RunHost("info " + deepProject);
  EXPECT_EQ(held.status, 1) << held.out;
  EXPECT_EQ(held.out.find("voxel size: 1 1 1"), std::string::npos) << held.out;
  m_driver.GetApp()->CloseOpenedProject();
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() == nullptr; }));
  OvTest::HostRun info;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       std::chrono::steady_clock::now() < until;) {
    info = OvTest::RunHost("info " + deepProject);
    if (info.status == 0) break;
    RunFrames(1);
  }
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\nsize: 200 160 30\npadded size: 200 160 32\n"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\nvoxel size: 0.52 0.52 4\n"), std::string::npos) << info.out;
}

}  // namespace
