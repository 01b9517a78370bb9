// Every shipped tool in a hand at the monitor: with the built data archive's tool list and
// settings, real X input on the engine's window (xdotool) chooses the desktop headset in the
// overlay, and then each tool of the list in turn takes the right hand, which the mouse moves,
// and opens its radial menu on a tap of the touchpad key, without an error in the log; the
// Label tool's radial menu, opened in the room, shows its captions in a screenshot (9 pixels
// high at least where the hand rests, and with Z held, leaning in); the menus opened with M
// show the navigation bar whole and its captions and the tool grid's 9 pixels high, the grid's
// names apart from their neighbours'; and a
// label whose text is typed (T, the text, Enter), placed with a click on the volume, shows
// over it and is in the project's database when it is closed and opened again; the Narrator's
// radial caption "Record" is 9 pixels high where the hand rests; a greyed
// tool, picked, says on the HUD what it needs; the Coordinates tool's reading shows on the HUD
// in type of a readable height; the Teleport tool, aimed at the floor, moves the view to where
// its arc lands. Long: some 90 s of software rendering, two eyes a frame. The tool list's
// rounds run in a small window, the pictures in a window of the monitor's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <glm/glm.hpp>

#include "configsettings/configmanager.h"
#include "core.h"
#include "executiondriver.h"
#include "foundation/labelmanager/labelmanager.h"
#include "hud/hud.h"
#include "menustates/menustatemachine.h"
#include "ovapplication.h"
#include "platform/filechooser.h"
#include "projectfileio/dbaccessor.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfvr/qficontroller.h"
#include "qfframework/qfvr/qfivr.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "roommanager/roommanager.h"
#include "support/desktopheadset.h"
#include "support/leveldbdump.h"
#include "support/logcapture.h"
#include "support/tempdir.h"
#include "support/windowshot.h"
#include "toolchain/components/coordinate/coordinatecomponents.h"
#include "toolchain/components/label/labelcomponents.h"
#include "toolchain/components/navigation/navigationcomponents.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// The frames within which a tap of the touchpad key opens the hand's radial menu.
constexpr int kMenuFrames = 30;
// The frames after the hand's touchpad is up again by which a menu that opens on the tap has
// opened.
constexpr int kFramesAfterTap = 3;

class DesktopToolsTest : public OvTest::DesktopHeadsetTest {
 protected:
  // The tool list's rounds read the engine's state, not the window's picture: at 48 dots per
  // inch the window is 600 x 399, and each frame draws a quarter of the pixels.
  static void SetUpTestSuite() { StartDisplay(48); }
  void SetUp() override {
    OvTest::DesktopHeadsetTest::SetUp();
    ASSERT_TRUE(OvTest::OpenGridProjectInForeground(m_driver, m_cwd->Path(), "hands"));
    TakeWindow();
  }
  // The right hand's radial menu is the virtual display's view 11.
  bool RightRadialShown() { return Core().GetVirtualDisplay()->IsViewVisible(11); }
  // The right hand takes `tool` and opens its radial menu with the hand aimed beside the
  // volume, so that the menu opens in the open room at the hand's resting reach, grown to its
  // size; the menu, or null when it did not open.
  RadialMenuComponent* OpenRightRadialInTheRoom(const std::string& tool) {
    if (!Core().GetMenuStateMachine()->SetHandTool(1, tool)) return nullptr;
    RunFrames(2);
    const std::shared_ptr<Tool> held = Tools().GetActiveTool(Tools().GetPrimaryController());
    RadialMenuComponent* radial = held ? held->GetRadialMenu() : nullptr;
    if (!radial || !MoveMouse(m_size.x / 5, m_size.y / 2)) return nullptr;
    RunFrames(3);
    if (Xdotool("key space") != 0 || !RunFramesUntil([&] { return RightRadialShown(); }, 5) ||
        !RunFramesUntil([&] { return Core().GetVirtualDisplay()->GetRadialScale(true) >= 1.0f; },
                        10))
      return nullptr;
    RunFrames(2);
    return radial;
  }
  // A screenshot of the window into the test's home.
  bool Shot(const std::string& name) { return OvTest::WindowShot(m_window, Home() / name); }
  // Pixels whose grey differs by more than 40 between two screenshots (Pillow and numpy),
  // in the whole window or within `radius` pixels of (x, y), y counted from the top.
  int ChangedPixels(const std::string& a, const std::string& b, int x = 0, int y = 0,
                    int radius = -1) {
    const std::string script =
        "import sys, numpy; from PIL import Image; "
        "g = lambda p: numpy.asarray(Image.open(p).convert('L'), dtype=float); "
        "d = abs(g(sys.argv[1]) - g(sys.argv[2])) > 40; "
        "x, y, r = (int(v) for v in sys.argv[3:6]); "
        "yy, xx = numpy.mgrid[:d.shape[0], :d.shape[1]]; "
        "near = (xx - x) ** 2 + (yy - y) ** 2 <= r * r if r >= 0 else True; "
        "print(int((d & near).sum()))";
    std::string out;
    if (OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                               OvTest::ShellQuote((Home() / a).string()) + " " +
                               OvTest::ShellQuote((Home() / b).string()) + " " + std::to_string(x) +
                               " " + std::to_string(y) + " " + std::to_string(radius),
                           &out) != 0)
      return -1;
    return std::stoi(out);
  }
  // The text of what `a` shows and `b` does not: within the box of the pixels that changed
  // (grey by more than 40; the changes less than 6 rows high, the pointer's strokes, left
  // out), the pixels that stand out of the box's median grey by more than 60 in `a`; prints
  // and answers "W H F" (their extent in pixels, and the height of the first letter's
  // columns, from the leftmost to the first column without ink), "0 0 0" when nothing changed.
  std::string ChangedTextExtent(const std::string& a, const std::string& b) {
    const std::string script =
        "import sys, numpy; from PIL import Image; from scipy import ndimage; "
        "g = lambda p: numpy.asarray(Image.open(p).convert('L'), dtype=float); "
        "x, y = g(sys.argv[1]), g(sys.argv[2]); d = abs(x - y) > 40; "
        "parts, n = ndimage.label(ndimage.binary_dilation(d, numpy.ones((1, 9), bool))); "
        "tall = [i + 1 for i, s in enumerate(ndimage.find_objects(parts)) "
        "if s[0].stop - s[0].start >= 6]; "
        "d &= numpy.isin(parts, tall); r, c = numpy.nonzero(d)\n"
        "if len(r) == 0: print('0 0 0'); sys.exit(0)\n"
        "box = x[r.min():r.max() + 1, c.min():c.max() + 1]; "
        "t = abs(box - numpy.median(box)) > 60; tr, tc = numpy.nonzero(t)\n"
        "if len(tr) == 0: print('0 0 0'); sys.exit(0)\n"
        "inked = t.any(axis=0); end = tc.min()\n"
        "while end < len(inked) and inked[end]: end += 1\n"
        "fr = numpy.nonzero(t[:, tc.min():end].any(axis=1))[0]; "
        "print('%d %d %d' % (tc.max() - tc.min() + 1, tr.max() - tr.min() + 1, "
        "fr.max() - fr.min() + 1))";
    return ComparedBy(script, a, b);
  }
  // The lines of text that `a` shows and `b` does not: the pixels whose grey differs by more
  // than 40, joined across a line's letters (and across gaps of up to 8 pixels); a line at
  // least `narrowest` wide and 6 high counts (the changes thinner than that are the pointer's
  // strokes). Answers "N LOWEST [HEIGHTS] [WIDTHS]", the count and the height in window
  // pixels of the lowest line first; "" when the measure failed.
  std::string CaptionLines(const std::string& a, const std::string& b, int narrowest = 30) {
    const std::string script =
        "import sys, numpy; from PIL import Image; from scipy import ndimage; "
        "g = lambda p: numpy.asarray(Image.open(p).convert('L'), dtype=float); "
        "d = abs(g(sys.argv[1]) - g(sys.argv[2])) > 40; "
        "lines, n = ndimage.label(ndimage.binary_dilation(d, numpy.ones((1, 9), bool))); "
        "ss = [s for s in ndimage.find_objects(lines) "
        "if s[1].stop - s[1].start >= " +
        std::to_string(narrowest) +
        " and s[0].stop - s[0].start >= 6]; "
        "hs = [s[0].stop - s[0].start for s in ss]; "
        "ws = [s[1].stop - s[1].start - 8 for s in ss]; "
        "print(len(hs), min(hs) if hs else 0, sorted(hs), sorted(ws))";
    std::string out = ComparedBy(script, a, b);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // What a Python `script` prints of the screenshots `a` and `b` of the test's home; "" when
  // it failed.
  std::string ComparedBy(const std::string& script, const std::string& a, const std::string& b) {
    std::string out;
    if (OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                               OvTest::ShellQuote((Home() / a).string()) + " " +
                               OvTest::ShellQuote((Home() / b).string()),
                           &out) != 0)
      return "";
    return out;
  }
};

// What the window shows of the tools, text among it, in a window of a common monitor's size
// (1200 x 799).
class DesktopToolPicturesTest : public DesktopToolsTest {
 protected:
  static void SetUpTestSuite() { StartDisplay(0); }
};

TEST_F(DesktopToolsTest, EveryListedToolTakesTheMouseHandAndOpensItsRadialMenu) {
  if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
  VRSelector& selector = *Core().GetVRSelector();
  ASSERT_EQ(selector.GetCurrentState(), 0);  // the start stays the monitor
  // "vr_enable", then "vr_vive".
  ASSERT_TRUE(ClickOverlayUntil(20, [&] { return selector.GetCurrentState() == 1; }));
  ASSERT_TRUE(ClickOverlayUntil(160, [&] { return selector.GetCurrentState() == 3; }));
  ASSERT_TRUE(RunFramesUntil([&] { return Tools().GetPrimaryController() != nullptr; }));
  EXPECT_EQ(selector.GetHeadsetFamily(), 0);
  const Toolchain::ControllerPtr hand = Tools().GetPrimaryController();

  // The hand follows the mouse: from the middle of the window to its left third it moves left
  // in the view (its world x falls, the view looking along +y).
  ASSERT_EQ(Xdotool("mousemove --window " + m_window + " " + std::to_string(m_size.x / 2) + " " +
                    std::to_string(m_size.y / 2)),
            0);
  RunFrames(3);
  const glm::vec3 middle = hand->GetPointerOrigin();
  ASSERT_EQ(Xdotool("mousemove --window " + m_window + " " + std::to_string(m_size.x / 3) + " " +
                    std::to_string(m_size.y / 2)),
            0);
  ASSERT_TRUE(RunFramesUntil([&] { return hand->GetPointerOrigin() != middle; }, 5));
  EXPECT_LT(hand->GetPointerOrigin().x, middle.x);

  // Keys go where the focus is, as a person's typing does.
  ASSERT_EQ(Xdotool("windowfocus --sync " + m_window), 0);
  OvTest::LogCapture log;
  MenuStateMachine& menus = *Core().GetMenuStateMachine();
  const auto list = Tools().GetToolFactory().GetToolList();
  ASSERT_GE(list.size(), 27u);
  int radials = 0;
  std::string without;
  HUD& hud = *Core().GetHUD();
  Tools().RefreshUnavailableTools();
  const std::vector<std::string> greyed = Tools().GetUnavailableTools();
  int told = 0;
  for (const auto& [name, order] : list) {
    SCOPED_TRACE(name);
    // What the tool list's button does with the tool's name.
    ASSERT_NE(menus.SetHandTool(1, name), nullptr);
    RunFrames(2);
    const std::shared_ptr<Tool> tool = Tools().GetActiveTool(hand);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetName(), name);
    // A greyed tool says what it needs.
    if (std::find(greyed.begin(), greyed.end(), tool->GetDisplayName()) != greyed.end()) {
      EXPECT_EQ(hud.GetLastMessage().text.rfind(tool->GetDisplayName() + " needs ", 0), 0u)
          << hud.GetLastMessage().text;
      ++told;
    }
    EXPECT_EQ(tool->GetController(), hand);
    ToolScene* scene = tool->GetScene();
    ASSERT_NE(scene, nullptr);
    const int draws = scene->GetDrawCount();
    RunFramesUntil([&] { return scene->GetDrawCount() > draws; }, 5);
    EXPECT_GT(scene->GetDrawCount(), draws) << "the hand's model is not drawn";
    EXPECT_NE(scene->GetControllerModel(), nullptr);

    RadialMenuComponent* radial = tool->GetRadialMenu();
    ASSERT_NE(radial, nullptr);
    ASSERT_EQ(Xdotool("key space"), 0);
    // The X server holds the key once xdotool has returned, and each frame takes in what the
    // server holds: the hand's touchpad reads pressed, then up again, and the menu opens
    // within a few frames however busy the machine. A tool whose menu has no sections is told
    // by frames too, counted from the end of the tap (a deadline in seconds would be spent in
    // full, tool after tool).
    int frames = 0, tapEnd = -1;
    bool padPressed = false;
    while (frames < kMenuFrames && !RightRadialShown() &&
           (tapEnd < 0 || frames < tapEnd + kFramesAfterTap)) {
      RunFrames(1);
      ++frames;
      const std::vector<int32_t>& buttons = hand->GetButtonStates();
      const bool down = buttons.size() > size_t(QF::VR::IController::Pad) &&
                        (buttons[QF::VR::IController::Pad] & 2) != 0;
      if (down) padPressed = true;
      if (padPressed && !down && tapEnd < 0) tapEnd = frames;
    }
    if (!RightRadialShown()) {
      EXPECT_GE(tapEnd, 0) << "the hand's touchpad did not take the key in";
      EXPECT_EQ(radial->GetActiveMask(true), 0) << "a radial menu with sections did not open";
      without += " " + name;
      continue;
    }
    ++radials;
    EXPECT_NE(radial->GetActiveMask(true), 0);
    // Taking the hand away from the menu closes it.
    ASSERT_EQ(Xdotool("mousemove --window " + m_window + " " + std::to_string(m_size.x * 9 / 10) +
                      " " + std::to_string(m_size.y / 10)),
              0);
    EXPECT_TRUE(RunFramesUntil([&] { return !RightRadialShown(); }, 5));
    ASSERT_EQ(Xdotool("mousemove --window " + m_window + " " + std::to_string(m_size.x / 2) + " " +
                      std::to_string(m_size.y / 2)),
              0);
    RunFrames(2);
  }
  // The grid has one time point, no surfaces, no session, no plot data and no remote source:
  // the tools that need one of those are greyed, and each says so.
  std::string greyedNames;
  for (const std::string& name : greyed) greyedNames += " \"" + name + "\"";
  std::printf("greyed:%s\n", greyedNames.c_str());
  EXPECT_GE(greyed.size(), 7u);
  EXPECT_EQ(told, int(greyed.size()));
  // The empty hand and the tools whose menus have no sections before a first use aside
  // (teleport, camera, region, coordinates, proofread, data plot and remote slice
  // today), the tools open their menus.
  EXPECT_GE(radials, 19) << "no radial sections:" << without;
  for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

// The menus as a person at the monitor first sees them in the desktop headset, nothing held
// and nothing leaned: the navigation bar whole in the window under the main panel, each of its
// captions' lines (what the picture loses when the captions are taken away) at least 9 window
// pixels high, as are the tool grid's captions once the Tools button shows the grid.
TEST_F(DesktopToolPicturesTest, TheMenusReadWhereThePersonStands) {
  if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
  ASSERT_TRUE(StartHeadset());
  ASSERT_EQ(Xdotool("windowfocus --sync " + m_window), 0);
  MenuStateMachine& menus = *Core().GetMenuStateMachine();
  ASSERT_TRUE(MoveMouse(m_size.x / 2, m_size.y / 3));
  ASSERT_EQ(Xdotool("key m"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return menus.GetAreMenusOpen(); }, 5));
  // The display fades in over half a second.
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetVirtualDisplay()->GetFade() >= 1.0f; }, 10));
  RunFrames(3);
  // Every caption of a panel's buttons, emptied and set again around a second picture.
  const auto measure = [&](GUIElement& panel, const std::string& name, int narrowest = 30) {
    std::vector<std::pair<Label*, std::string>> captions;
    std::function<void(GUIElement&)> collect = [&](GUIElement& element) {
      if (auto* label = dynamic_cast<Label*>(&element);
          label && element.m_visible && !label->m_text.empty())
        captions.emplace_back(label, label->m_text);
      for (const std::unique_ptr<GUIElement>& child : element.GetChildren()) collect(*child);
    };
    collect(panel);
    EXPECT_FALSE(captions.empty()) << name;
    EXPECT_TRUE(Shot(name + ".png"));
    for (auto& [label, text] : captions) label->SetText("");
    RunFrames(3);
    EXPECT_TRUE(Shot(name + "-bare.png"));
    for (auto& [label, text] : captions) label->SetText(text);
    RunFrames(2);
    const std::string out = CaptionLines(name + ".png", name + "-bare.png", narrowest);
    int lines = 0, lowest = 0;
    EXPECT_EQ(std::sscanf(out.c_str(), "%d %d", &lines, &lowest), 2) << out;
    std::printf("%s: %zu captions, %d lines, the lowest %d window pixels high (%s)\n", name.c_str(),
                captions.size(), lines, lowest, out.c_str());
    // The lines the captions' texts hold (a break in a text, "<n>", starts one).
    int written = 0;
    for (const auto& [label, text] : captions) {
      ++written;
      for (size_t at = text.find("<n>"); at != std::string::npos; at = text.find("<n>", at + 3))
        ++written;
    }
    return std::tuple{lines, lowest, written};
  };
  GUIElement* bar = menus.GetPanel(MenuStateMachine::kNavigationBar);
  ASSERT_NE(bar, nullptr);
  // Projects, Image, Exit, Tutorials, Settings, Tools, Move and Pin: all eight in the window
  // (neighbours whose captions touch, "Tutorials" and "Settings", count as one line).
  const auto [barLines, barLowest, barWritten] = measure(*bar, "navigation");
  EXPECT_GE(barLines, 5) << "the navigation bar is not whole in the window";
  EXPECT_GE(barLowest, 9) << "the navigation bar's captions are too small to read";

  // The Tools button's action shows the tool grid on the main panel.
  auto* tools = dynamic_cast<Button*>(bar->FindElement("ToolsButton"));
  ASSERT_NE(tools, nullptr);
  QF::BasicEvents::GUIAction press;
  press.action = tools->GetAction();
  menus.EventReceiver_OnEvent(press);
  ASSERT_TRUE(RunFramesUntil([&] { return menus.IsCurrentStateOfType(8); }, 5));
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetVirtualDisplay()->GetFade() >= 1.0f; }, 10));
  RunFrames(3);
  GUIElement* grid = menus.GetCurrentState()->GetRoot();
  ASSERT_NE(grid, nullptr);
  // The pointer (and the hand with it) below the grid, over none of its names.
  ASSERT_TRUE(MoveMouse(m_size.x / 2, m_size.y * 5 / 8));
  RunFrames(3);
  // Every line of every name counts, the shortest ("None", "Label") too.
  const auto [gridLines, gridLowest, gridWritten] = measure(*grid, "toolgrid", 14);
  EXPECT_GE(gridLines, 4) << "the tool grid's captions are not in the window";
  EXPECT_GE(gridLowest, 9) << "the tool grid's captions are too small to read";
  // Each name keeps apart from its neighbours' (more than 8 pixels between their letters):
  // two that come nearer are one line of the picture, and the picture has fewer lines than
  // the names.
  EXPECT_GE(gridLines, gridWritten) << "names in the tool grid touch their neighbours'";
  // The menus shut again, as the next test finds them.
  menus.PopState();
  ASSERT_EQ(Xdotool("key m"), 0);
  EXPECT_TRUE(RunFramesUntil([&] { return !menus.GetAreMenusOpen(); }, 5));
}

TEST_F(DesktopToolPicturesTest, LabelsCoordinatesAndTheTeleportShowOnTheWindow) {
  if (Platform::FindOnPath("xdotool").empty()) GTEST_SKIP() << "xdotool missing";
  ASSERT_TRUE(StartHeadset());
  const Toolchain::ControllerPtr hand = Tools().GetPrimaryController();
  ASSERT_EQ(Xdotool("windowfocus --sync " + m_window), 0);
  OvTest::LogCapture log;
  MenuStateMachine& menus = *Core().GetMenuStateMachine();
  HUD& hud = *Core().GetHUD();

  // The Label tool's radial menu as the window shows it: its captions are what changes the
  // picture when they are taken away (the discs and icons stay).
  RadialMenuComponent* labels = OpenRightRadialInTheRoom("LabelTool");
  ASSERT_NE(labels, nullptr);
  ASSERT_TRUE(Shot("radial.png"));
  std::string captions[5];
  for (int i = 0; i < 5; ++i) {
    captions[i] = labels->GetButtonLabel(i);
    labels->SetButtonLabel(i, "");
  }
  RunFrames(2);
  ASSERT_TRUE(Shot("uncaptioned.png"));
  for (int i = 0; i < 5; ++i) labels->SetButtonLabel(i, captions[i]);
  // Z held leans the eye in to the menu under the cursor as far as its type needs (where the
  // hand rests the captions read already, and the lean is short or none): there each
  // caption's line (letters joined across; the changes thinner than 6 pixels are the
  // pointer's strokes, not text) stands at least 9 window pixels high, and the head is back
  // once Z is up.
  const glm::vec3 headUnleaned = Core().GetVRWorldTransform()->GetHeadWorldPosition();
  const auto headMoved = [&] {
    return glm::distance(Core().GetVRWorldTransform()->GetHeadWorldPosition(), headUnleaned);
  };
  ASSERT_EQ(Xdotool("keydown z"), 0);
  RunFrames(5);
  std::printf("Z held over the radial menu leans %.3f\n", headMoved());
  ASSERT_TRUE(Shot("radialnear.png"));
  for (int i = 0; i < 5; ++i) labels->SetButtonLabel(i, "");
  RunFrames(2);
  ASSERT_TRUE(Shot("radialnearuncaptioned.png"));
  for (int i = 0; i < 5; ++i) labels->SetButtonLabel(i, captions[i]);
  ASSERT_EQ(Xdotool("keyup z"), 0);
  EXPECT_TRUE(RunFramesUntil([&] { return headMoved() < 1e-3f; }, 10)) << "the lean stayed";
  // Where the hand rests, and leaning in, each caption's line stands at least 9 window pixels
  // high.
  for (const auto& [shot, bare, where] :
       {std::tuple{"radial.png", "uncaptioned.png", "where the hand rests"},
        std::tuple{"radialnear.png", "radialnearuncaptioned.png", "leaning in"}}) {
    const std::string out = CaptionLines(shot, bare);
    int lines = 0, lowest = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &lines, &lowest), 2) << out;
    std::printf(
        "%s, the radial menu's %d caption lines are %d window pixels high at least "
        "(%s)\n",
        where, lines, lowest, out.c_str());
    EXPECT_GE(lines, 3) << where;
    EXPECT_GE(lowest, 9) << "the captions are too small to read " << where;
  }
  EXPECT_EQ(captions[0], "Hide Labels");
  EXPECT_EQ(captions[2], "Decrease Size");
  const int changed = ChangedPixels("radial.png", "uncaptioned.png");
  std::printf("the label tool's radial captions change %d window pixels\n", changed);
  EXPECT_GT(changed, 300) << "the radial menu shows no captions";

  // A label of one's own, typed in the window: T with the tool in the hand takes the keyboard
  // (the HUD shows the line), xdotool types the text and takes a character back, Enter makes it
  // the text that a click of the mouse places, and the project keeps it.
  ASSERT_TRUE(MoveMouse(m_size.x * 9 / 10, m_size.y / 10));
  ASSERT_TRUE(RunFramesUntil([&] { return !RightRadialShown(); }, 5));
  const std::shared_ptr<Tool> labelTool = Tools().GetActiveTool(hand);
  auto* typist = labelTool->Find<LabelToolLogic>();
  ASSERT_NE(typist, nullptr);
  const std::string typed = "Zellkern \xc3\xa4";  // "Zellkern ä"
  ASSERT_EQ(Xdotool("key t"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return typist->IsTyping(); }, 10)) << "T took no keyboard";
  // Letters that are the headset's keys (W walks, S, K, L, E thumb and fly) reach the line only.
  const glm::vec3 headAtTyping = Core().GetVRWorldTransform()->GetHeadWorldPosition();
  ASSERT_EQ(Xdotool("type --delay 40 " + OvTest::ShellQuote("Zellkernw")), 0);
  ASSERT_EQ(Xdotool("key BackSpace"), 0);
  // A keyboard with the key: xdotool types a character the keymap lacks by mapping a spare
  // key for the moment of the press, which a window that reads its events a frame later no
  // longer finds.
  ASSERT_EQ(
      OvTest::RunCommand(
          "/usr/bin/python3 -c " +
          OvTest::ShellQuote("from Xlib import display, XK\n"
                             "d = display.Display()\n"
                             "ks = XK.string_to_keysym('adiaeresis')\n"
                             "if d.keysym_to_keycode(ks) == 0:\n"
                             "    lo, hi = d.display.info.min_keycode, d.display.info.max_keycode\n"
                             "    m = d.get_keyboard_mapping(lo, hi - lo + 1)\n"
                             "    free = next(lo + i for i, s in enumerate(m) if not any(s))\n"
                             "    d.change_keyboard_mapping(free, [(ks,) * len(m[0])])\n"
                             "    d.sync()\n")),
      0);
  RunFrames(2);
  ASSERT_EQ(Xdotool("type --delay 40 " + OvTest::ShellQuote(" \xc3\xa4")), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return typist->GetTypedLine().GetText() == typed; }, 10))
      << "the line reads \"" << typist->GetTypedLine().GetText() << "\"";
  EXPECT_NE(hud.GetLastMessage().text.find("Label: " + typed + "_"), std::string::npos)
      << hud.GetLastMessage().text;
  RunFrames(3);
  ASSERT_TRUE(Shot("typing.png"));
  ASSERT_EQ(Xdotool("key Return"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return !typist->IsTyping(); }, 10));
  EXPECT_LT(glm::distance(Core().GetVRWorldTransform()->GetHeadWorldPosition(), headAtTyping),
            1e-4f)
      << "the typed letters walked the head";
  LabelManager& placed = *Core().GetCurrentProject()->GetLabelManager();
  ASSERT_EQ(placed.GetLabelTexts().size(), 1u);
  EXPECT_EQ(placed.GetLabelTexts()[typist->GetLabelIndex()], typed);
  ASSERT_EQ(placed.GetPlacedLabelCount(), 0u);
  // On the volume, where the tip finds what the cursor shows.
  ASSERT_TRUE(MoveMouse(m_size.x / 2, m_size.y / 2));
  RunFrames(3);
  ASSERT_EQ(Xdotool("click 1"), 0);
  ASSERT_TRUE(RunFramesUntil([&] { return placed.GetPlacedLabelCount() == 1; }, 10));
  EXPECT_EQ(placed.GetPlacedLabels()[0].text, typed);
  // Kept: the text among the project's label texts and the placement's record.
  ProjectIO::DBAccessor db = Core().GetCurrentProject()->GetProjectFile().GetDBAccessor();
  std::vector<std::pair<std::string, std::string>> texts;
  db.ListEntries(db.ExperimentKey("labels::"), texts);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].second, typed);
  int records = 0;
  for (ProjectIO::DBIterator it =
           db.NewPrefixIterator(db.ExperimentKey("labelInstancesScaled::" + typed));
       it.Valid(); it.Next())
    ++records;
  EXPECT_EQ(records, 1);
  // Seen where it was placed, over the volume, once the hand has moved on: the window with
  // the label differs from the window with "showLabels" off near the click. At the tool's
  // first size and the volume's distance the text is some 24 x 6 pixels (none changed while
  // the volume was drawn over it).
  // (The HUD's line that named the typed text has gone by then.)
  ASSERT_TRUE(MoveMouse(m_size.x * 9 / 10, m_size.y * 9 / 10));
  ASSERT_TRUE(RunFramesUntil([&] { return !hud.IsMessageActive(); }));
  RunFrames(10);
  ASSERT_TRUE(Shot("labelled.png"));
  ConfigManager::SetBoolVariable("showLabels", false);
  RunFrames(10);
  ASSERT_TRUE(Shot("unlabelled.png"));
  ConfigManager::SetBoolVariable("showLabels", true);
  const int labelPixels =
      ChangedPixels("labelled.png", "unlabelled.png", m_size.x / 2, m_size.y / 2, m_size.y / 4);
  std::printf("the placed label changes %d window pixels near the click\n", labelPixels);
  EXPECT_GT(labelPixels, 60) << "the placed label is not seen";

  // The radial menu where one works: opened with the tip on the volume, metres beyond the
  // hand's resting reach, it grows with its distance and its captions read as they do where
  // the hand rests; opened at the window's lower right corner, its sections stand whole in the
  // window, above the overlay's strip (its buttons 60 points high, 20 above the bottom).
  const auto openHere = [&](int x, int y) {
    return MoveMouse(x, y) && RunFramesUntil([&] { return !RightRadialShown(); }, 5) &&
           (RunFrames(3), Xdotool("key space") == 0) &&
           RunFramesUntil([&] { return RightRadialShown(); }, 5) &&
           RunFramesUntil([&] { return Core().GetVirtualDisplay()->GetRadialScale(true) >= 1.0f; },
                          10) &&
           (RunFrames(2), true);
  };
  RadialMenuComponent* onVolume = Tools().GetActiveTool(hand)->GetRadialMenu();
  ASSERT_NE(onVolume, nullptr);
  ASSERT_TRUE(openHere(m_size.x / 2, m_size.y / 2));
  const float grown = glm::length(glm::vec3(onVolume->GetBasis()[0]));
  EXPECT_GT(grown, 1.5f) << "the tip is not on the volume";
  ASSERT_TRUE(Shot("radialvolume.png"));
  for (int i = 0; i < 5; ++i) onVolume->SetButtonLabel(i, "");
  RunFrames(2);
  ASSERT_TRUE(Shot("radialvolumebare.png"));
  for (int i = 0; i < 5; ++i) onVolume->SetButtonLabel(i, captions[i]);
  {
    const std::string out = CaptionLines("radialvolume.png", "radialvolumebare.png");
    int lines = 0, lowest = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &lines, &lowest), 2) << out;
    std::printf(
        "on the volume (grown %.1f times), the radial menu's %d caption lines are %d "
        "window pixels high at least (%s)\n",
        double(grown), lines, lowest, out.c_str());
    EXPECT_GE(lines, 3);
    EXPECT_GE(lowest, 9) << "the captions are too small to read on the volume";
  }
  ASSERT_TRUE(MoveMouse(m_size.x * 9 / 10, m_size.y / 10));
  ASSERT_TRUE(openHere(m_size.x - 10, m_size.y - 10));
  {
    const glm::vec3 centre = onVolume->GetAnchor();
    const glm::vec3 across(onVolume->GetBasis()[0]), up(onVolume->GetBasis()[1]);
    // The spheres' centres 0.1 from the menu's, each 0.075 across, at the menu's scale.
    const float reach = 0.175f;
    const float strip = float(m_size.y) - 80.0f * float(m_size.y) / 800.0f;
    for (const glm::vec3& edge : {centre + reach * across, centre - reach * across,
                                  centre + reach * up, centre - reach * up}) {
      const glm::vec2 shown = ShownWorld(edge);
      EXPECT_GE(shown.x, 0.0f);
      EXPECT_LE(shown.x, float(m_size.x));
      EXPECT_GE(shown.y, 0.0f);
      EXPECT_LE(shown.y, strip) << "a section runs under the overlay's buttons";
    }
  }
  ASSERT_TRUE(MoveMouse(m_size.x / 10, m_size.y / 10));
  ASSERT_TRUE(RunFramesUntil([&] { return !RightRadialShown(); }, 5));

  // The Narrator tool's radial menu, opened in the room where the hand rests: its "Record"
  // caption alone (what the picture loses when that caption is taken away) is 9 window pixels
  // high at least, its ink (60 grey off the median of the box that changed) in the columns of
  // its capital R.
  ASSERT_TRUE(MoveMouse(m_size.x * 9 / 10, m_size.y / 10));
  ASSERT_TRUE(RunFramesUntil([&] { return !RightRadialShown(); }, 5));
  RadialMenuComponent* narrator = OpenRightRadialInTheRoom("NarratorTool");
  ASSERT_NE(narrator, nullptr);
  ASSERT_EQ(narrator->GetButtonLabel(1), "Record");
  ASSERT_TRUE(Shot("narrator.png"));
  narrator->SetButtonLabel(1, "");
  RunFrames(2);
  ASSERT_TRUE(Shot("narratorbare.png"));
  narrator->SetButtonLabel(1, "Record");
  {
    // The caption leans with the menu's disc: its capital R is measured.
    int width = 0, height = 0, capital = 0;
    ASSERT_EQ(std::sscanf(ChangedTextExtent("narrator.png", "narratorbare.png").c_str(), "%d %d %d",
                          &width, &height, &capital),
              3);
    std::printf(
        "the Narrator's radial caption \"Record\": %d x %d window pixels, its R %d "
        "high\n",
        width, height, capital);
    EXPECT_GE(capital, 9) << "\"Record\" is too small to read";
    EXPECT_GE(width, 3 * capital) << "what changed is not the caption";
  }
  ASSERT_TRUE(MoveMouse(m_size.x * 9 / 10, m_size.y / 10));
  ASSERT_TRUE(RunFramesUntil([&] { return !RightRadialShown(); }, 5));

  // The Coordinates tool's reading, on the volume: the HUD's line below the view's middle says
  // the tip's coordinates, and its type is as high as a line a person reads (its
  // ascenders to descenders some 20 pixels; 15 is a cap height of 9).
  ASSERT_NE(menus.SetHandTool(1, "CoordinateTool"), nullptr);
  ASSERT_TRUE(MoveMouse(m_size.x / 2, m_size.y / 2));
  auto* reader = Tools().GetActiveTool(hand)->GetScene<CoordinateReaderScene>();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(RunFramesUntil([&] {
    return hud.IsMessageActive() && !reader->GetDeskText().empty() &&
           hud.GetLastMessage().text == reader->GetDeskText();
  })) << "the HUD shows \""
      << hud.GetLastMessage().text << "\"";
  RunFrames(5);
  ASSERT_TRUE(Shot("coordinates.png"));
  const std::string reading = hud.GetLastMessage().text;
  EXPECT_EQ(reading.rfind(reader->GetCoordSys() + " (" + reader->GetUnit() + "):", 0), 0u);
  char expected[64];
  std::snprintf(expected, sizeof expected, "x %.2f", double(reader->GetReading().x));
  EXPECT_NE(reading.find(expected), std::string::npos) << reading;
  // The same window without the line (the readout is the desktop headset's): what changes is
  // the line's text alone.
  ConfigManager::SetBoolVariable("desktopHeadset", false);
  ASSERT_TRUE(RunFramesUntil([&] { return !hud.IsMessageActive(); }));
  RunFrames(5);
  ASSERT_TRUE(Shot("nocoordinates.png"));
  ConfigManager::SetBoolVariable("desktopHeadset", true);
  ASSERT_TRUE(RunFramesUntil([&] { return hud.IsMessageActive(); }));
  // Put away, the line goes at once.
  ASSERT_NE(menus.SetHandTool(1, "None"), nullptr);
  EXPECT_FALSE(hud.IsMessageActive());
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(ChangedTextExtent("coordinates.png", "nocoordinates.png").c_str(), "%d %d",
                        &width, &height),
            2);
  std::printf("the coordinates' line \"%s\": its text %d x %d window pixels\n", reading.c_str(),
              width, height);
  EXPECT_GE(height, 15) << "the reading is too small to read";
  EXPECT_GE(width, 200);

  // Teleport, with the shipped settings: the arc leaves the wand above the view's direction (the
  // wand comes in from below), so the person looks down at the floor (a right-drag) first; the
  // grip (G) held, the touchpad (Space) aims the arc; let go, the view moves so that the head
  // stands above where it landed.
  ASSERT_NE(menus.SetHandTool(1, "TeleportTool"), nullptr);
  RunFrames(2);
  TeleportComponent* teleport = Tools().GetActiveTool(hand)->Find<TeleportComponent>();
  ASSERT_NE(teleport, nullptr);
  ASSERT_TRUE(MoveMouse(m_size.x / 2, m_size.y / 4));
  RunFrames(3);
  ASSERT_EQ(Xdotool("mousedown 3"), 0);
  RunFrames(2);
  for (int k = 1; k <= 10; ++k) {
    ASSERT_TRUE(MoveMouse(m_size.x / 2, m_size.y / 4 + 30 * k));
    RunFrames(2);
  }
  ASSERT_EQ(Xdotool("mouseup 3"), 0);
  RunFrames(3);
  // The cursor on the carpet 1.5 m ahead of the feet, inside the walking area.
  QF::VRWorldTransform& world = *Core().GetVRWorldTransform();
  glm::vec2 cursor(0.0f);
  {
    QF::VR::EyeView view;
    Core().GetVRSelector()->GetVR()->GetEyeView(0, view);
    const glm::vec3 eye = world.TransformPointToWorld(view.position);
    const glm::vec3 ahead =
        world.TransformPointToWorld(view.position - glm::vec3(view.orientation[2])) - eye;
    const glm::vec2 feet(eye), step = glm::normalize(glm::vec2(ahead));
    cursor = glm::round(ShownWorld(glm::vec3(feet + 1.5f * step, 0.0f)));
  }
  ASSERT_GT(cursor.y, 0.0f);
  ASSERT_LT(cursor.y, float(m_size.y));
  ASSERT_TRUE(MoveMouse(int(cursor.x), int(cursor.y)));
  RunFrames(3);
  ASSERT_TRUE(Shot("beforeteleport.png"));
  const glm::vec3 headBefore = world.GetHeadWorldPosition();
  ASSERT_EQ(Xdotool("keydown g"), 0);
  RunFrames(2);
  ASSERT_EQ(Xdotool("keydown space"), 0);
  const bool landed =
      RunFramesUntil([&] { return teleport->IsAiming() && teleport->IsTargetValid(); });
  {
    const glm::vec3 t = teleport->GetTarget();
    const glm::vec3 lo = Core().GetRoom()->GetMinWalkingArea(),
                    hi = Core().GetRoom()->GetMaxWalkingArea();
    std::printf(
        "teleport: aiming %d, valid %d, target (%.2f, %.2f, %.2f), walking area "
        "(%.2f, %.2f)..(%.2f, %.2f)\n",
        int(teleport->IsAiming()), int(teleport->IsTargetValid()), t.x, t.y, t.z, lo.x, lo.y, hi.x,
        hi.y);
  }
  ASSERT_TRUE(landed) << "the arc found no place to land";
  // A press of more than 100 ms of frames teleports: frames for a third of a second at least.
  const auto aimed = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - aimed < std::chrono::milliseconds(300)) RunFrames(1);
  RunFrames(2);
  ASSERT_TRUE(teleport->IsTargetValid());
  const glm::vec3 target = teleport->GetTarget();
  ASSERT_TRUE(Shot("aiming.png"));
  // The arc lands where the person points: on the floor under the cursor, not where the wand's
  // axis (tilted up from the cursor's ray) would meet it, beyond the walking area.
  {
    const glm::vec2 shown = ShownWorld(target);
    std::printf("the arc's end shows at (%.0f, %.0f), the cursor at (%.0f, %.0f)\n", shown.x,
                shown.y, cursor.x, cursor.y);
    EXPECT_LT(glm::distance(shown, cursor), 12.0f) << "the arc does not land under the cursor";
  }
  ASSERT_EQ(Xdotool("keyup space"), 0);
  ASSERT_EQ(Xdotool("keyup g"), 0);
  const auto above = [&] {
    const glm::vec3 head = world.GetHeadWorldPosition();
    return !world.IsMoving() && glm::distance(glm::vec2(head), glm::vec2(target)) < 0.05f;
  };
  ASSERT_TRUE(RunFramesUntil(above)) << "the view did not move to the arc's end";
  RunFrames(5);
  std::printf("teleported from (%.2f, %.2f) to the arc's end (%.2f, %.2f)\n", headBefore.x,
              headBefore.y, target.x, target.y);
  EXPECT_GT(glm::distance(glm::vec2(headBefore), glm::vec2(target)), 0.3f);
  ASSERT_TRUE(Shot("afterteleport.png"));
  const int moved = ChangedPixels("beforeteleport.png", "afterteleport.png");
  std::printf("the teleport changes %d window pixels\n", moved);
  EXPECT_GT(moved, 5000) << "the window shows no move";

  // The typed label as the closed project's database holds it (its packed database read with
  // plyvel): the text's record and the placement's key carry the text's UTF-8 bytes; opened
  // again, the project has both.
  const std::filesystem::path projectFolder = m_cwd->Path() / "hands";
  m_driver.GetApp()->CloseOpenedProject();
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() == nullptr; }));
  RunFrames(3);
  const std::filesystem::path unpacked = Home() / "handsdb";
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c 'import zipfile, sys; "
                               "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                               OvTest::ShellQuote((projectFolder / "hands.ovm").string()) + " " +
                               OvTest::ShellQuote(unpacked.string())),
            0);
  int textRecords = 0, placements = 0;
  for (const auto& [key, value] : OvTest::DumpLevelDB(unpacked)) {
    // A text record's value: the text's length (int32) and its bytes.
    if (key.find("::labels::") != std::string::npos &&
        value == std::string("\x0b\0\0\0", 4) + typed)
      ++textRecords;
    if (key.find("::labelInstancesScaled::" + typed) != std::string::npos) ++placements;
  }
  EXPECT_EQ(textRecords, 1);
  EXPECT_EQ(placements, 1);
  ASSERT_TRUE(
      m_driver.GetApp()->OpenProjectByPath((projectFolder / "hands.ovg").string(), "", false));
  ASSERT_TRUE(RunFramesUntil([&] { return Core().GetCurrentProject() != nullptr; }));
  LabelManager& reopened = *Core().GetCurrentProject()->GetLabelManager();
  EXPECT_EQ(reopened.GetLabelTexts(), std::vector<std::string>{typed});
  ASSERT_EQ(reopened.GetPlacedLabelCount(), 1u);
  EXPECT_EQ(reopened.GetPlacedLabels()[0].text, typed);

  if (const char* keep = std::getenv("OV_KEEP_SHOTS"))
    for (const char* name :
         {"radial.png", "uncaptioned.png", "radialnear.png", "radialnearuncaptioned.png",
          "typing.png", "labelled.png", "unlabelled.png", "coordinates.png", "nocoordinates.png",
          "beforeteleport.png", "aiming.png", "afterteleport.png"})
      std::filesystem::copy_file(Home() / name, std::filesystem::path(keep) / name,
                                 std::filesystem::copy_options::overwrite_existing);
  for (const std::string& line : log.Lines()) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

}  // namespace
