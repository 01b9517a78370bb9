// Counting, tracing and measuring at the monitor, end to end: the demo (`orvanta demo`) opened
// in the engine with the built data archive, the desktop headset started from the overlay, and
// the counting, tracing and measuring tools used with real X input (xdotool) on blobs that
// scipy.ndimage finds in the demo's own TIFF pages and that the window's screenshot shows
// where the engine's eye projects them. What the tools stored is read back by the engine's
// other paths: `orvanta counts P --export F.csv` for the points, the project's packed database
// (plyvel) and the project opened again for the measurements (one made with the shipped
// settings, one polyline left unfinished when the project closed); the trace's links and the
// measurements' length labels are found on the window. Last, two clicks on a microscope's
// stack (0.5 x 0.5 x 2 um voxels) store the distance of two objects' centres in micrometres.
// Long: the demo's and the stack's conversions and some 40 s of software rendering, two eyes
// a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "desktopaim.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "foundation/swcmanager/swcmanager.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "ovapplication.h"
#include "platform/filechooser.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/desktopheadset.h"
#include "support/hostrun.h"
#include "support/leveldbdump.h"
#include "support/microscopestack.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "support/windowshot.h"
#include "toolchain/components/measuring/measuringcomponents.h"
#include "toolchain/desktopdemo.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

using OvTest::ShellQuote;

using OvTest::DemoBlob;
using OvTest::MeasureHelper;

// At 72 dots per inch the window is 900 x 599, a little over half the pixels a frame of a
// common monitor's window draws; the smallest of what it looks for, a length label's white
// text, still turns twice the pixels it asks for.
class DesktopMeasureTest : public OvTest::DesktopDemoTest {
 protected:
  static void SetUpTestSuite() { StartDisplay(72); }
};

TEST_F(DesktopMeasureTest, CountsAndMeasuresOnTheDemosBlobsWithTheMouseHand) {
  if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
  std::string folder, project;
  const std::vector<DemoBlob> blobs = OpenDemoWithHeadset(folder, project);
  ASSERT_FALSE(HasFailure());
  MenuStateMachine& menus = *Core().GetMenuStateMachine();
  // What the tool list's button does with the tool's name.
  ASSERT_NE(menus.SetHandTool(1, "CountingTool"), nullptr);
  RunFrames(2);

  ASSERT_EQ(blobs.size(), 12u) << "the demo has twelve blobs";
  const std::vector<DemoBlob> candidates = ClearBlobs(blobs);
  ASSERT_GE(candidates.size(), 3u) << "three blobs stand clear on the window";

  // What the person sees: the blobs standing clear are bright on the window at their centres,
  // where the person clicks.
  const std::string shot = (Home() / "counting.png").string();
  RunFrames(3);
  ASSERT_TRUE(OvTest::WindowShot(m_window, shot));
  std::string pixels;
  for (const DemoBlob& b : candidates)
    pixels += " " + std::to_string(int(b.shown.x)) + " " + std::to_string(int(b.shown.y));
  std::istringstream greys(MeasureHelper("grey " + ShellQuote(shot) + pixels));
  for (const DemoBlob& b : candidates) {
    int grey = -1;
    greys >> grey;
    EXPECT_GE(grey, 150) << "no blob shows at " << b.shown.x << ", " << b.shown.y;
  }
  const std::vector<DemoBlob>& clear = candidates;

  // Counting: one click on each of three blobs.
  CountingPointManager& counts = *Project().GetCountingPointManager();
  const size_t before = counts.GetCountPointList().size();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(PointAt(clear[i].shown));
    const glm::vec3 tip = TipVoxel() - 0.5f;
    EXPECT_LE(glm::distance(tip, clear[i].centre), 2.0f)
        << "tip " << tip.x << " " << tip.y << " " << tip.z << ", blob " << clear[i].centre.x << " "
        << clear[i].centre.y << " " << clear[i].centre.z;
    ASSERT_TRUE(Click([&] { return counts.GetCountPointList().size() == before + i + 1; }));
  }

  // The counted points show on the window in their colour, over the blobs they mark (the
  // volume's rays stop in front of them, so they are drawn after it).
  {
    ASSERT_TRUE(MoveMouse(20, 20));
    RunFrames(3);
    const std::string marked = (Home() / "counted.png").string();
    ASSERT_TRUE(OvTest::WindowShot(m_window, marked));
    // A point is a few pixels wide: the pixel nearest its colour of the 3 x 3 around its centre.
    std::string at;
    for (const CountingPointManager::ColorPoint& p : counts.GetCountPointList()) {
      const glm::ivec2 shown = glm::ivec2(glm::round(Shown(p.position)));
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          at += " " + std::to_string(shown.x + dx) + " " + std::to_string(shown.y + dy);
    }
    std::istringstream seen(MeasureHelper("rgb " + ShellQuote(marked) + at));
    for (const CountingPointManager::ColorPoint& p : counts.GetCountPointList()) {
      const glm::vec3 colour(CountingPointManager::GetColorByID(p.color));
      float nearest = 1e9f;
      for (int k = 0; k < 9; ++k) {
        glm::vec3 pixel(-1000.0f);
        seen >> pixel.r >> pixel.g >> pixel.b;
        nearest = std::min(nearest, glm::distance(pixel, colour));
      }
      EXPECT_LE(nearest, 60.0f) << "point " << p.uniqueID << " does not show";
    }
  }

  // A prompt shown with the menus shut takes the clicks that land on it, never the tool in the
  // hand behind it: the exit prompt (as the navigation bar's Exit shows it) over the volume with
  // the menus shut, its Cancel clicked with the Counting tool in the hand, hides the prompt and
  // counts nothing.
  {
    const size_t counted = counts.GetCountPointList().size();
    QF::BasicEvents::GUIAction exit;
    exit.action = "exit_project";
    Core().GetEventManager()->Emit(exit, 2);
    VirtualDisplay& display = *Core().GetVirtualDisplay();
    ASSERT_TRUE(display.IsViewVisible(7));
    ASSERT_TRUE(RunFramesUntil([&] { return !display.IsPromptPlacementPending(); }));
    RunFrames(2);
    const GUIElement* cancel =
        menus.GetPanel(MenuStateMachine::kPrompt)->FindElement("Option1Button");
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(PointAt(ShownElement(7, *cancel)));
    ASSERT_TRUE(Click([&] { return !display.IsViewVisible(7); })) << "Cancel took no click";
    RunFrames(2);
    EXPECT_EQ(counts.GetCountPointList().size(), counted) << "the click counted a point";
    EXPECT_NE(Core().GetCurrentProject(), nullptr);
  }

  // What the aim costs a frame: a fresh one (its blocks read from the file), then warm.
  {
    DesktopVolumeAim aim(&Core());
    QF::VR::EyeView view;
    Core().GetVRSelector()->GetVR()->GetEyeView(0, view);
    const glm::vec3 world =
        Project().GetTransformation()->ModelToWorld(ModelOf(clear[0].centre + 0.5f));
    const glm::vec3 room = Core().GetVRWorldTransform()->TransformPointFromWorld(world);
    const glm::vec3 ray = glm::normalize(room - view.position);
    const auto start = std::chrono::steady_clock::now();
    const float cold = aim.Pick(Project(), view.position, ray);
    const auto warmStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(aim.Pick(Project(), view.position, ray), cold);
    const auto end = std::chrono::steady_clock::now();
    std::printf("aim: %.1f ms cold, %.3f ms warm\n",
                std::chrono::duration<double, std::milli>(warmStart - start).count(),
                std::chrono::duration<double, std::milli>(end - warmStart).count() / 20.0);
    EXPECT_NEAR(cold, glm::distance(room, view.position), 0.01f);
  }

  // Tracing, taken up after the counting tool: three clicks on the three blobs are one chain
  // of three nodes, each linked to the one before, and the window draws the links where it
  // drew none before (the middle of each); a fourth click beyond the last blob, where the
  // cursor shows nothing of the volume, stores nothing and says so on the HUD.
  ASSERT_NE(menus.SetHandTool(1, "SWCTool"), nullptr);
  RunFrames(2);
  const auto shoot = [&](const std::string& name) {
    const std::string shot = (Home() / (name + ".png")).string();
    EXPECT_TRUE(MoveMouse(20, 20));
    RunFrames(3);
    EXPECT_TRUE(OvTest::WindowShot(m_window, shot));
    return shot;
  };
  const std::string untraced = shoot("untraced");
  // The fourth click half as far again beyond blob 1 as blob 0 lies before it, kept off the
  // window's edges and the overlay's strip along the bottom.
  const glm::vec2 beyond = glm::clamp(clear[1].shown + 0.5f * (clear[1].shown - clear[0].shown),
                                      glm::vec2(40.0f), glm::vec2(m_size) * glm::vec2(0.9f, 0.7f));
  const std::array<glm::vec2, 3> chain = {clear[2].shown, clear[0].shown, clear[1].shown};
  const SWCManager& skeleton = *Project().GetSWCManager();
  const int64_t first = skeleton.GetVertexCount();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(PointAt(chain[i]));
    ASSERT_TRUE(Click([&] { return skeleton.GetVertexCount() == first + i + 1; }));
  }
  EXPECT_TRUE(skeleton.IsLeaf(first));
  EXPECT_FALSE(skeleton.IsLeaf(first + 1));
  EXPECT_TRUE(skeleton.IsLeaf(first + 2));
  {
    const std::string said =
        "Nothing of the volume under the cursor: no node placed (point at what to trace)";
    ASSERT_TRUE(PointAt(beyond));
    ASSERT_TRUE(Click([&] { return Core().GetHUD()->GetLastMessage().text == said; }));
    RunFrames(2);
    EXPECT_EQ(skeleton.GetVertexCount(), first + 3) << "a click in the air stores no node";
    // The line goes after a few seconds; the pictures below are of the view without it.
    ASSERT_TRUE(RunFramesUntil([&] { return !Core().GetHUD()->IsMessageActive(); }, 20));
  }
  const std::string traced = shoot("traced");
  {
    // The 3 x 3 pixels about each link's middle, before and after.
    std::string at;
    for (size_t i = 1; i < chain.size(); ++i) {
      const glm::ivec2 middle = glm::ivec2(glm::round(0.5f * (chain[i - 1] + chain[i])));
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          at += " " + std::to_string(middle.x + dx) + " " + std::to_string(middle.y + dy);
    }
    std::istringstream before(MeasureHelper("rgb " + ShellQuote(untraced) + at));
    std::istringstream after(MeasureHelper("rgb " + ShellQuote(traced) + at));
    for (size_t i = 1; i < chain.size(); ++i) {
      float change = 0.0f;
      for (int k = 0; k < 9; ++k) {
        glm::vec3 was(-1000.0f), is(1000.0f);
        before >> was.r >> was.g >> was.b;
        after >> is.r >> is.g >> is.b;
        change = std::max(change, glm::distance(was, is));
      }
      EXPECT_GE(change, 60.0f) << "the link from node " << i - 1 << " to " << i
                               << " is not drawn: " << untraced << ", " << traced;
    }
  }

  // Measuring with the shipped settings ("Separate line segments", the setting
  // "measureLineSegments", ticked): the first two blobs are one segment, stored at the second
  // click and labelled with its length where the window shows the segment's middle.
  ASSERT_TRUE(ConfigManager::GetBoolVariable("measureLineSegments"));
  ASSERT_NE(menus.SetHandTool(1, "MeasuringTool"), nullptr);
  RunFrames(2);
  MeasuringToolManager& measures = *Project().GetMeasuringToolManager();
  ASSERT_TRUE(measures.GetLengthMeasurements().empty());
  const std::string unmeasured = shoot("unmeasured");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(PointAt(clear[i].shown));
    ASSERT_TRUE(Click([&] { return true; }));
  }
  ASSERT_TRUE(RunFramesUntil([&] { return measures.GetLengthMeasurements().size() == 1; }, 5));
  const float shownLength = measures.GetLengthMeasurements()[0].back().totalLength;
  const std::string unit = Project().GetProjectUnit();
  const auto& requests = Core().GetLabelTextureFactory()->GetRequests();
  const auto lengthText = [&](float length) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", double(length), unit.c_str());
    return std::string(text);
  };
  // Pixels within 60 x 25 of `at` that turned near-white and near-black from `before` to
  // `after`: a label's white text on black.
  const auto labelPixels = [&](const std::string& before, const std::string& after, glm::vec2 at) {
    const std::string x = std::to_string(int(at.x)), y = std::to_string(int(at.y));
    std::string out;
    EXPECT_EQ(
        OvTest::RunPython("import numpy as np\nfrom PIL import Image\n"
                          "def box(path):\n"
                          "    a = np.asarray(Image.open(path).convert('L'), int)\n"
                          "    return a[max(" +
                              y + " - 25, 0):" + y + " + 25, max(" + x + " - 60, 0):" + x +
                              " + 60]\n"
                              "a, b = box('" +
                              before + "'), box('" + after +
                              "')\n"
                              "d = np.abs(a - b) > 60\n"
                              "print(int((d & (b > 200)).sum()), int((d & (b < 30)).sum()))\n",
                          &out),
        0)
        << out;
    std::istringstream counts(out);
    glm::ivec2 pixels(-1);
    counts >> pixels.x >> pixels.y;
    return pixels;
  };
  EXPECT_EQ(requests.count(lengthText(shownLength)), 1u) << lengthText(shownLength);
  const glm::vec2 middle = Shown(ModelOf(0.5f * (clear[0].centre + clear[1].centre) + 0.5f));
  const glm::ivec2 segmentLabel = labelPixels(unmeasured, shoot("measured"), middle);
  EXPECT_GE(segmentLabel.x, 10) << "no length shows at " << middle.x << ", " << middle.y;

  // "Separate line segments" unticked (what the tool menu's box sets): the clicks make one
  // polyline, whose running length to the tip is labelled halfway along the line that follows
  // the tip. Left unfinished, it is kept when the project closes.
  ConfigManager::SetBoolVariable("measureLineSegments", false);
  const glm::vec2 aim = glm::clamp(0.5f * (clear[0].shown + clear[2].shown) + glm::vec2(0, 40),
                                   glm::vec2(40.0f), glm::vec2(m_size) * glm::vec2(0.9f, 0.7f));
  const auto shootAt = [&](const glm::vec2& pixel, const std::string& name) {
    const std::string shot = (Home() / (name + ".png")).string();
    EXPECT_TRUE(PointAt(pixel));
    RunFrames(3);
    EXPECT_TRUE(OvTest::WindowShot(m_window, shot));
    return shot;
  };
  const std::string unaimed = shootAt(aim, "unaimed");
  const std::array<glm::vec2, 2> polyline = {clear[2].shown, beyond};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(PointAt(polyline[size_t(i)]));
    ASSERT_TRUE(Click([&] { return true; }));
  }
  const Toolchain::ControllerPtr hand = Tools().GetPrimaryController();
  const auto* logic = Tools().GetActiveTool(hand)->Find<MeasuringToolLogic>();
  ASSERT_NE(logic, nullptr);
  ASSERT_TRUE(RunFramesUntil([&] { return logic->GetPointCount() == 2; }, 5));
  EXPECT_EQ(measures.GetLengthMeasurements().size(), 1u) << "an unfinished polyline is stored";
  const float polylineLength = logic->GetTotalLength();
  const std::string aiming = shootAt(aim, "aiming");
  const float running =
      Tools().GetActiveTool(hand)->GetScene<MeasuringToolScene>()->GetTotalLength();
  EXPECT_GT(running, polylineLength);
  EXPECT_EQ(requests.count(lengthText(running)), 1u) << lengthText(running);
  const glm::vec3 lastModel = logic->GetPoints().back();
  const glm::vec2 halfway = Shown(0.5f * (lastModel + ModelOf(TipVoxel())));
  const glm::ivec2 runningLabel = labelPixels(unaimed, aiming, halfway);
  EXPECT_GE(runningLabel.x, 10) << "no running length shows at " << halfway.x << ", " << halfway.y;
  std::printf("segment label %d white, %d black pixels; running label %s: %d white, %d black\n",
              segmentLabel.x, segmentLabel.y, lengthText(running).c_str(), runningLabel.x,
              runningLabel.y);
  // The project's frame is centred on its box (512 x 512 x the padded depth).
  const glm::vec3 half = -Project().GetTransformation()->GetBoundingBox().min;

  m_driver.GetApp()->CloseOpenedProject();
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() == nullptr; }));
  RunFrames(3);

  // The points as `orvanta counts` exports them: each within two voxels of its blob's centre.
  const std::string csv = (Home() / "counts.csv").string();
  const OvTest::HostRun exported =
      OvTest::RunHost("counts " + ShellQuote(project) + " --export " + ShellQuote(csv));
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_NE(exported.out.find("3 points"), std::string::npos) << exported.out;
  std::ifstream file(csv);
  std::string line;
  std::vector<glm::vec3> points;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("color", 0) == 0) continue;
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    std::string colour;
    glm::vec3 p;
    if (fields >> colour >> p.x >> p.y >> p.z) points.push_back(p);
  }
  ASSERT_EQ(points.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const glm::vec3 voxel = points[i] + half - 0.5f;
    EXPECT_LE(glm::distance(voxel, clear[i].centre), 2.0f)
        << i << ": " << voxel.x << " " << voxel.y << " " << voxel.z << " for " << clear[i].centre.x
        << " " << clear[i].centre.y << " " << clear[i].centre.z;
  }

  // The measurements as the database holds them (the project's packed database, read with
  // plyvel): their anchors, in voxels, times the voxel size give the lengths the labels show.
  // The voxel size and the anchors of each stored polyline (by its number) of a project's
  // packed database.
  struct Store {
    glm::vec3 voxelSize{0.0f};
    std::map<int, std::vector<glm::vec3>> polylines;
  };
  const auto readStore = [&](const std::string& ovm, const std::string& name) {
    Store store;
    const std::filesystem::path unpacked = Home() / name;
    EXPECT_EQ(OvTest::RunCommand("/usr/bin/python3 -c 'import zipfile, sys; "
                                 "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                                 ShellQuote(ovm) + " " + ShellQuote(unpacked.string())),
              0);
    const std::map<std::string, std::string> records = OvTest::DumpLevelDB(unpacked);
    auto floats = [](const std::string& bytes, size_t at, int n) {
      std::vector<float> v(static_cast<size_t>(n), 0.0f);
      if (bytes.size() >= at + 4 * size_t(n))
        std::memcpy(v.data(), bytes.data() + at, 4 * size_t(n));
      return v;
    };
    const auto voxelRecord = records.find("voxelSize");
    EXPECT_NE(voxelRecord, records.end());
    if (voxelRecord == records.end()) return store;
    const std::vector<float> v = floats(voxelRecord->second, voxelRecord->second.size() - 12, 3);
    store.voxelSize = glm::vec3(v[0], v[1], v[2]);
    for (const auto& [key, value] : records) {
      const size_t at = key.find("distanceMeasurements::");
      if (at == std::string::npos) continue;
      const std::vector<float> p = floats(value, 0, 3);
      store.polylines[std::stoi(key.substr(at + 22))].emplace_back(p[0], p[1], p[2]);
    }
    return store;
  };
  const Store demoStore = readStore(folder + "/demo/demo.ovm", "database");
  const glm::vec3 voxelSize = demoStore.voxelSize;
  const std::map<int, std::vector<glm::vec3>>& stored = demoStore.polylines;
  ASSERT_EQ(stored.size(), 2u) << "the segment and the unfinished polyline";
  const auto lengthIn = [](const std::vector<glm::vec3>& anchors, const glm::vec3& voxel) {
    float length = 0.0f;
    for (size_t i = 1; i < anchors.size(); ++i)
      length += glm::distance(anchors[i - 1] * voxel, anchors[i] * voxel);
    return length;
  };
  const auto lengthOf = [&](const std::vector<glm::vec3>& anchors) {
    return lengthIn(anchors, voxelSize);
  };
  const std::vector<glm::vec3>& segment = stored.begin()->second;
  const std::vector<glm::vec3>& kept = std::next(stored.begin())->second;
  ASSERT_EQ(segment.size(), 2u);
  ASSERT_EQ(kept.size(), 2u);
  const float storedLength = lengthOf(segment);
  EXPECT_NEAR(shownLength, storedLength, storedLength * 0.001f);
  EXPECT_NEAR(polylineLength, lengthOf(kept), lengthOf(kept) * 0.001f);
  // And the anchors sit on the blobs clicked: the length is the blobs' distance.
  for (int i = 0; i < 2; ++i) {
    const glm::vec3 voxel = segment[size_t(i)] * voxelSize + half - 0.5f;
    EXPECT_LE(glm::distance(voxel, clear[i].centre), 2.0f)
        << i << ": " << voxel.x << " " << voxel.y << " " << voxel.z;
  }
  EXPECT_LE(glm::distance(kept[0] * voxelSize + half - 0.5f, clear[2].centre), 2.0f);
  std::printf(
      "counted within %.2f, %.2f, %.2f voxels; measured %.3f, stored %.3f, blobs %.3f apart; "
      "polyline %.3f kept as %.3f\n",
      glm::distance(points[0] + half - 0.5f, clear[0].centre),
      glm::distance(points[1] + half - 0.5f, clear[1].centre),
      glm::distance(points[2] + half - 0.5f, clear[2].centre), shownLength, storedLength,
      glm::distance(clear[0].centre, clear[1].centre), polylineLength, lengthOf(kept));

  // Opened again, the project shows both, with their lengths.
  ASSERT_TRUE(m_driver.GetApp()->OpenProjectByPath(project, "", false));
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() != nullptr; }));
  const std::vector<MeasuringToolManager::Polyline> reopened =
      Project().GetMeasuringToolManager()->GetLengthMeasurements();
  ASSERT_EQ(reopened.size(), 2u);
  EXPECT_NEAR(reopened[0].back().totalLength, shownLength, shownLength * 0.001f);
  EXPECT_NEAR(reopened[1].back().totalLength, polylineLength, polylineLength * 0.001f);

  // A microscope's stack, voxels of 0.5 x 0.5 x 2 um: four objects 8 um in radius at four
  // depths over a Poisson floor. Two clicks with the shipped settings, on two objects' centres,
  // measure and store the distance between them in micrometres.
  OvTest::MicroscopeStack microscope;
  microscope.objects = 4;
  microscope.radiusUm = 8.0;
  const std::string tiff = (Home() / "stack.tif").string();
  ASSERT_NO_FATAL_FAILURE(OpenMicroscopeStack(microscope, tiff));
  const std::vector<DemoBlob> objects = ShownStackObjects(tiff);
  ASSERT_GE(objects.size(), 2u) << "two objects on the window";
  MeasuringToolManager& stackMeasures = *Project().GetMeasuringToolManager();
  ConfigManager::SetBoolVariable("measureLineSegments", true);  // ticked again, as shipped
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(PointAt(objects[size_t(i)].shown));
    ASSERT_TRUE(Click([&] { return true; }));
  }
  ASSERT_TRUE(RunFramesUntil([&] { return stackMeasures.GetLengthMeasurements().size() == 1; }, 5));
  const float stackShown = stackMeasures.GetLengthMeasurements()[0].back().totalLength;
  EXPECT_EQ(requests.count(lengthText(stackShown)), 1u) << lengthText(stackShown);
  m_driver.GetApp()->CloseOpenedProject();
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() == nullptr; }));
  const Store stackStore = readStore((Home() / "stack" / "stack.ovm").string(), "stackdb");
  EXPECT_EQ(stackStore.voxelSize, glm::vec3(0.5f, 0.5f, 2.0f));
  ASSERT_EQ(stackStore.polylines.size(), 1u);
  const float stackStored = lengthIn(stackStore.polylines.begin()->second, stackStore.voxelSize);
  const glm::vec3 um(0.5f, 0.5f, 2.0f);
  const float apart = glm::distance(objects[0].centre * um, objects[1].centre * um);
  std::printf(
      "stack: measured %.3f um, stored %.3f um, the objects %.3f um apart (%.1f voxels, at "
      "depths %.1f and %.1f)\n",
      stackShown, stackStored, apart, glm::distance(objects[0].centre, objects[1].centre),
      objects[0].centre.z, objects[1].centre.z);
  EXPECT_NEAR(stackShown, stackStored, stackStored * 0.001f);
  // The tip finds each centre within a voxel or so: 0.5 um across, 2 um in depth.
  EXPECT_NEAR(stackStored, apart, 3.0f);
}

}  // namespace
