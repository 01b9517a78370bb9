// The transfer-function editor without a window: opacity points drawn on the histogram, the
// lock while pressed, what goes to the session and a narration recording, colour anchors and
// their removal, the menus' exits, the presets file (copy, pages, strings as numbers, save,
// reset, a broken file) and the layouts.
#include "menustates/transferfunctionmenustate/transferfunctionmenustate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <json/value.h>

#include "foundation/voxels/renderschemes/renderschemes.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menutestcore.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfjson.h"
#include "statesync/worldstate.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using ColorPoints = std::vector<TransferFunction::ColorPoint>;
using OpacityPoints = std::vector<TransferFunction::OpacityPoint>;

// Reads in binary mode, so two files can be compared byte for byte. A file that cannot be opened
// gives an empty string and no error, so a comparison with non-empty text still fails.
std::string TfTestRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TransferFunctionHue, SectorsGiveThePureHueColours) {
  // The pure colours lie 60 degrees apart and the channel between two of them runs linearly. At
  // 330, halfway from magenta (300) to red (360), blue is (360 - 330) / 60 = 0.5. At 359.9 it is
  // 0.1 / 60 = 0.0016667, well above the 1e-4 tolerance, so a hue rounded to plain red would fail.
  const struct {
    float hue;
    glm::vec3 colour;
  } cases[] = {{0, {1, 0, 0}},      {60, {1, 1, 0}},
               {120, {0, 1, 0}},    {180, {0, 1, 1}},
               {240, {0, 0, 1}},    {300, {1, 0, 1}},
               {330, {1, 0, 0.5f}}, {30, {1, 0.5f, 0}},
               {90, {0.5f, 1, 0}},  {359.9f, {1, 0, 0.0016667f}}};
  for (const auto& c : cases) {
    const glm::vec3 got = TransferFunctionMenuState::HueColor(c.hue);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.colour[i], 1e-4f) << c.hue << " " << i;
  }
}

TEST(TransferFunctionPresetPoints, NumbersMayBeTextAndOtherEntriesAreSkipped) {
  Json::Value preset;
  // Three colour entries survive: 0, 1 and the last, whose fourth component 99 is ignored. The
  // others fail for a word as step, two components, a bool as component, no colour, and not being
  // an object. Of the opacity entries, 0 and 4 survive.
  ASSERT_TRUE(QF::ParseJson(
      R"({"colors": [{"step": "0.5", "color": ["0.25", 1, 0]},
                     {"step": 0.5, "color": [0.25, 1, 0]},
                     {"step": "half", "color": [1, 1, 1]},
                     {"step": 0.1, "color": [1, 1]},
                     {"step": 0.2, "color": [1, true, 1]},
                     {"step": 0.3},
                     7,
                     {"step": 1, "color": [0, 0, 1, 99]}],
          "opacity": [{"step": "0.5", "value": "1e-1"}, {"step": 0.5}, [1, 2],
                      {"step": null, "value": 1}, {"step": 0.75, "value": 0.5}]})",
      preset));
  // The capture has to exist before ReadPresetPoints runs, because the warnings checked below are
  // logged during that call.
  OvTest::LogCapture log;
  ColorPoints colors;
  OpacityPoints opacities;
  TransferFunctionMenuState::ReadPresetPoints(preset, colors, opacities);
  ASSERT_EQ(colors.size(), 3u);
  EXPECT_EQ(colors[0], colors[1]) << "a number written as text reads as the number";
  EXPECT_EQ(colors[0], TransferFunction::ColorPoint(0.5f, glm::vec3(0.25f, 1.0f, 0.0f)));
  EXPECT_EQ(colors[2], TransferFunction::ColorPoint(1.0f, glm::vec3(0.0f, 0.0f, 1.0f)));
  EXPECT_EQ(opacities, (OpacityPoints{{0.5f, 0.1f}, {0.75f, 0.5f}}));
  // The warnings count from zero within the array: "half" is the third colour entry, so point 2,
  // and the null step is the fourth opacity entry, so point 3.
  EXPECT_TRUE(log.Contains("W: Transfer-function preset colour point 2 is not a number; skipped"))
      << log.Text();
  EXPECT_TRUE(log.Contains("W: Transfer-function preset opacity point 3 is not a number; skipped"))
      << log.Text();

  // A preset that is not an object, or lacks its arrays, gives no points.
  for (const char* text : {"[1, 2]", "\"Fire\"", "{}", R"({"colors": 3, "opacity": {}})"}) {
    Json::Value other;
    ASSERT_TRUE(QF::ParseJson(text, other)) << text;
    // Both vectors still hold the points of the first preset when this loop starts. Finding them
    // empty therefore also shows that ReadPresetPoints clears its outputs rather than adding to
    // them.
    TransferFunctionMenuState::ReadPresetPoints(other, colors, opacities);
    EXPECT_TRUE(colors.empty() && opacities.empty()) << text;
  }
}

TEST(TransferFunctionMenuLayouts, HoldEveryElementAndActionTheEditorUses) {
  const std::string folder = std::string(OV_RESOURCES_DIR) + "/Menus/";
  const std::string menu = folder + "TransferFunctionMenu.xml";
  const std::string anchor = folder + "MultiSliderAnchorTemplate.xml";
  const std::string button = folder + "PresetMenuButtonTemplate.xml";
  // Well-formedness is asserted first, so that the script below can parse all three layouts and a
  // failure there means a missing name or action, or a wrong order, not a syntax error.
  ASSERT_EQ(OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote(menu) + " " +
                               OvTest::ShellQuote(anchor) + " " + OvTest::ShellQuote(button)),
            0);
  // For each layout the script collects the name and action attributes of all elements, prints the
  // expected ones that are absent and exits with 1. At the end it also requires
  // TransferFunctionPresetMenu to be the last direct child of the body element.
  const std::string script =
      "import sys, xml.etree.ElementTree as ET\n"
      "checks = ((" +
      ("'" + menu + "'") +
      ", ['Background', 'body', 'TransferFunctionMenu', 'TransferFunctionHistogram',"
      " 'ColorSlider', 'RemoveOpacityAnchorLabel', 'TransferFunctionColorMenu',"
      " 'ColorMenuBackground', 'EditSliderButtons', 'ColorPicker', 'ColorPickerCursor',"
      " 'HueSlider', 'ColorPreview', 'EditColorPreview', 'EditColorLabels', 'AddButton',"
      " 'TransferFunctionPresetMenu', 'PresetWindow', 'PresetOptions'],"
      " ['transferFunction_exit', 'dragHistogram', 'dragColor', 'openColorMenu',"
      " 'removeOpacityAnchor', 'closeMenu', 'openPresetMenu', 'slide_hue', 'addColor',"
      " 'editColor', 'removeColor', 'colorSliderChange', 'savePreset', 'applyDefaultPreset',"
      " 'clearPreset', 'previousPresetPage', 'nextPresetPage']),"
      " (" +
      ("'" + anchor + "'") +
      ", ['SliderAnchor', 'SliderValue', 'SliderButton', 'SliderButtonBackground'],"
      " ['openEditColorMenu']),"
      " (" +
      ("'" + button + "'") +
      ", ['Button', 'ButtonLabel'], ['applyPreset']))\n"
      "for path, names, actions in checks:\n"
      "    root = ET.parse(path).getroot()\n"
      "    have = {e.get('name') for e in root.iter()}\n"
      "    acts = {e.get('action') for e in root.iter()}\n"
      "    missing = [n for n in names if n not in have] + [a for a in actions if a not in acts]\n"
      "    if missing: print(path, missing); sys.exit(1)\n"
      "body = ET.parse('" +
      menu +
      "').getroot().find('.//element[@name=\"body\"]')\n"
      "kids = [e.get('name') for e in body.findall('element')]\n"
      "if kids[-1] != 'TransferFunctionPresetMenu': print(kids); sys.exit(1)\n";
  std::string output;
  ASSERT_EQ(OvTest::RunPython(script, &output), 0) << output;
}

// A project always made in the one place the last one left: what the allocator often does
// with a closed project's memory when the next project of the same size comes.
class PlacedProject : public VoxelProject {
 public:
  using VoxelProject::VoxelProject;
  // The pair belongs together: new hands out static storage, so delete must not pass it to the
  // heap and does nothing. The bytes stay in place for the next object.
  static void* operator new(size_t size);
  static void operator delete(void*) {}
};
// A plain byte array may start at any address, so alignas is needed before a PlacedProject can be
// constructed in it.
alignas(PlacedProject) unsigned char g_projectPlace[sizeof(PlacedProject)];
// The same address is returned on each call, even while an earlier object still lives there. A
// test must close the first PlacedProject before it makes a second one.
void* PlacedProject::operator new(size_t size) {
  if (size > sizeof g_projectPlace) throw std::bad_alloc();
  return g_projectPlace;
}

// Tests drive the editor through GUI events and then read the transfer function, the elements or
// the queued packets. Tests that need points present from the start set them before Open, because
// the editor builds its colour anchors from the points it finds.
class TransferFunctionMenuTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    // The project is handed to the core, and m_project is just a plain pointer to it. After
    // CloseProjects it dangles, so Function() must not be used until m_project points to a new
    // project.
    m_project = new VoxelProject(m_core.get(), false);
    m_core->SetProject(m_project);
    Function().SetPoints({}, {});
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    MenuCoreTest::TearDown();
    testing::internal::GetCapturedStdout();
  }
  // An EmptyMenuState goes onto the stack first, so that leaving the editor has a state to return
  // to, which the exit test looks for.
  TransferFunctionMenuState* Open() {
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    m_menu = Menus().PushState<TransferFunctionMenuState>();
    testing::internal::GetCapturedStdout();
    // Without a project the editor has no root element, and Element() would dereference null.
    // Callers that close the project first get the state back without the histogram set up.
    if (!m_menu->GetRoot()) return m_menu;
    // The histogram spans the panel's square (-1, -1) .. (1, 1): x = (p + 1) / 2.
    GUIElement* histogram = Element("TransferFunctionHistogram");
    histogram->m_center = glm::vec2(0.0f);
    histogram->m_halfSize = glm::vec2(1.0f);
    m_menu->Update(0.0f);
    return m_menu;
  }
  TransferFunction& Function() { return *m_project->GetRenderSchemes()->GetTransferFunction(); }
  GUIElement* Element(const char* name) { return m_menu->GetRoot()->FindElement(name); }
  // Colour anchors are found under the slider by their index as text, "0" for the first. The
  // result is null once no anchor has that name.
  GUIElement* Anchor(const std::string& name) { return Element("ColorSlider")->FindElement(name); }
  // A press (pressed true, also for every drag event) or release at histogram (x, y).
  void Histogram(float x, float y, bool pressed) {
    QF::BasicEvents::GUIAction event;
    event.action = "dragHistogram";
    // The inverse of the mapping set up in Open: x = 0.25 is sent as -0.5 and comes back as (-0.5
    // + 1) / 2 = 0.25.
    event.value = 2.0f * x - 1.0f;
    event.value2 = 2.0f * y - 1.0f;
    event.inProgress = pressed;
    Events().Emit(event, 1);
  }
  void Quietly(const std::function<void()>& step) {
    testing::internal::CaptureStdout();
    step();
    testing::internal::GetCapturedStdout();
  }
  std::filesystem::path UserPresets() {
    return QF::FileSystem::GetAbsolutePath("transferFunctionPresets.json",
                                           QF::Location::ProgramData)
        .string();
  }
  // The kinds of the fragmented updates queued since `from`.
  std::vector<int32_t> SentKinds(size_t from) {
    // The kind is four bytes at offset 34, so a packet needs at least 34 + 4 = 38 bytes to have
    // one. A shorter packet is still listed, as kind 0, which means an empty result proves that no
    // packet at all was queued since `from`.
    std::vector<int32_t> kinds;
    const auto& out = m_core->GetMultiplayerClient()->GetOutgoingPackets();
    for (size_t i = from; i < out.size(); ++i) {
      int32_t kind = 0;
      if (out[i].GetSize() >= 38) std::memcpy(&kind, out[i].GetData() + 34, 4);
      kinds.push_back(kind);
    }
    return kinds;
  }

  VoxelProject* m_project = nullptr;
  TransferFunctionMenuState* m_menu = nullptr;
};

TEST_F(TransferFunctionMenuTest, APressAddsAPointAndRemovalModeTakesItAway) {
  Open();
  // Removal mode needs a point to remove.
  Send("removeOpacityAnchor", 1);
  // With no points the request is refused, so the mode cannot be left on with nothing to pick.
  EXPECT_FALSE(m_menu->GetRemoveOpacityAnchorMode());

  Histogram(0.25f, 0.5f, true);
  EXPECT_EQ(Function().GetOpacityPoints(), (OpacityPoints{{0.25f, 0.5f}}));
  EXPECT_TRUE(Function().GetLocked()) << "locked while pressed";
  Histogram(0.25f, 0.5f, false);
  EXPECT_FALSE(Function().GetLocked());
  EXPECT_EQ(Function().GetOpacityPoints().size(), 1u);

  Send("removeOpacityAnchor", 1);
  EXPECT_TRUE(m_menu->GetRemoveOpacityAnchorMode());
  EXPECT_TRUE(Element("RemoveOpacityAnchorLabel")->m_visible);
  // In removal mode a press away from every point adds nothing.
  Histogram(0.9f, 0.9f, true);
  Histogram(0.9f, 0.9f, false);
  EXPECT_EQ(Function().GetOpacityPoints().size(), 1u);
  // This is about 0.022 away from the point at (0.25, 0.5), near enough to pick it without hitting
  // it exactly.
  Histogram(0.26f, 0.52f, true);
  EXPECT_EQ(Function().GetOpacityPoints().size(), 1u) << "removed on release only";
  Histogram(0.26f, 0.52f, false);
  EXPECT_TRUE(Function().GetOpacityPoints().empty());
  // The mode ends with the removal it was switched on for; another removal needs a new
  // removeOpacityAnchor.
  EXPECT_FALSE(m_menu->GetRemoveOpacityAnchorMode());
  EXPECT_FALSE(Element("RemoveOpacityAnchorLabel")->m_visible);
}

TEST_F(TransferFunctionMenuTest, TheNearestPointMovesAndAFastDragKeepsIt) {
  // (Binary fractions, so that the panel's mapping is exact.)
  Function().SetPoints({}, {{0.4375f, 0.5f}, {0.5625f, 0.5f}, {0.875f, 0.875f}});
  Open();
  // Equally far from the first two: the earlier one moves.
  Histogram(0.5f, 0.5f, true);
  // Both candidates are 0.0625 away from the press. The moved point keeps its place in the list,
  // and its neighbour stays put although it is equally close.
  EXPECT_EQ(Function().GetOpacityPoints(),
            (OpacityPoints{{0.5f, 0.5f}, {0.5625f, 0.5f}, {0.875f, 0.875f}}));
  EXPECT_FALSE(Display().IsViewVisible(1)) << "preview mode while dragging";
  // Faster than the search radius: the nearest point follows, nothing is added.
  Histogram(0.25f, 0.4375f, true);
  Histogram(0.0625f, 0.3125f, true);
  // Still three points: neither jump was taken for a press on an empty spot, which would have
  // appended a fourth. The drag stays with the point picked at the press until the release.
  EXPECT_EQ(Function().GetOpacityPoints(),
            (OpacityPoints{{0.0625f, 0.3125f}, {0.5625f, 0.5f}, {0.875f, 0.875f}}));
  Histogram(0.0625f, 0.3125f, false);
  EXPECT_FALSE(Function().GetLocked());
  EXPECT_TRUE(Display().IsViewVisible(1));
  // Positions outside the histogram are clamped to its edges.
  Histogram(1.5f, -0.5f, true);
  // The position is clamped to (1, 0). The closest point, (0.5625, 0.5), is about 0.66 away, so
  // this press appends a new point, and that is why the result is read from the back of the list.
  EXPECT_EQ(Function().GetOpacityPoints().back(), TransferFunction::OpacityPoint(1.0f, 0.0f));
}

TEST_F(TransferFunctionMenuTest, APeersPointsWaitWhileThePointerIsDown) {
  Open();
  Histogram(0.5f, 0.5f, true);
  // SetPoints has no effect while the function is locked, and the press above has locked it. Any
  // test that sets points after a press needs the release first.
  Function().SetPoints({}, {{0.1f, 0.1f}});
  EXPECT_EQ(Function().GetOpacityPoints(), (OpacityPoints{{0.5f, 0.5f}}));
  Histogram(0.5f, 0.5f, false);
  Function().SetPoints({}, {{0.1f, 0.1f}});
  EXPECT_EQ(Function().GetOpacityPoints(), (OpacityPoints{{0.1f, 0.1f}}));
}

TEST_F(TransferFunctionMenuTest, ReleasesGoToTheSessionAndEveryChangeToARecording) {
  Open();
  MultiplayerClient& client = *m_core->GetMultiplayerClient();
  Quietly([&] { client.Connect(ServerInfo{}, ""); });
  // Asserted because the checks for an empty packet list below would also pass if there were no
  // session.
  ASSERT_EQ(client.GetState(), MultiplayerClient::State::Connected);
  size_t before = client.GetOutgoingPackets().size();
  Histogram(0.3f, 0.3f, true);   // adds a point: no refresh
  Histogram(0.31f, 0.3f, true);  // drags it: refresh without sync
  EXPECT_TRUE(SentKinds(before).empty());
  Histogram(0.31f, 0.3f, false);
  // One release queues two packets, in this order. The press that added the point and the drag
  // after it queued none.
  EXPECT_EQ(SentKinds(before), (std::vector<int32_t>{517, 518}));

  // A narration that plays owns the transfer function: nothing is sent.
  NarrationPlayer& narration = *m_core->GetNarrationPlayer();
  for (int playing : {2, 3}) {
    narration.SetState(playing);
    // The mark is taken again in each round, after the state change, so that packets from earlier
    // steps are not counted.
    before = client.GetOutgoingPackets().size();
    Histogram(0.31f, 0.3f, true);
    Histogram(0.31f, 0.3f, false);
    EXPECT_TRUE(SentKinds(before).empty()) << playing;
  }
  Quietly([&] { client.Disconnect(); });

  // Recording (no session): every refresh, drags included, reaches the local world state.
  narration.SetState(1);
  StateSync::WorldState& world = *m_core->GetWorldState();
  // Copied into a string of its own, so the old bytes are still there to compare after the section
  // has changed.
  std::string last(world.GetSectionBytes(19));
  // Both positions must drag the existing point, since adding one causes no refresh. The point
  // lies at (0.31, 0.3), about 0.045 from the first position, and the second is about 0.058
  // further on. No release comes between them, so the drags alone must change the section.
  for (const glm::vec2& at : {glm::vec2(0.35f, 0.32f), glm::vec2(0.4f, 0.35f)}) {
    Histogram(at.x, at.y, true);
    const std::string now(world.GetSectionBytes(19));
    EXPECT_NE(now, last) << at.x;
    last = now;
  }
  narration.SetState(0);
}

TEST_F(TransferFunctionMenuTest, WithoutColourPointsTheTableIsWhiteWithTheOpacityAsAlpha) {
  Function().SetPoints({}, {{0.0f, 0.0f}, {1.0f, 1.0f}});
  Open();
  const std::vector<glm::vec4>& table = m_menu->GetColorTable();
  ASSERT_EQ(table.size(), 256u);
  for (size_t i : {size_t(0), size_t(100), size_t(254)}) {
    // The expected value is written as a product because in float it need not be exactly 1, and
    // EXPECT_EQ allows no tolerance. The alpha check below does: with this ramp, entry 100 should
    // be near 100 / 255 = 0.392.
    EXPECT_EQ(glm::vec3(table[i]), glm::vec3(255.0f * 0.003921569f)) << i;
    EXPECT_NEAR(table[i].a, float(i) / 255.0f, 1.0f / 255.0f) << i;
  }
  // The last entry repeats the one before it, so the ramp ends near 254 / 255 instead of reaching
  // 1.
  EXPECT_EQ(table[255], table[254]);
  // With colour points the table follows them.
  Function().SetPoints({{0.0f, glm::vec3(1, 0, 0)}, {1.0f, glm::vec3(0, 0, 1)}}, {{0.0f, 1.0f}});
  // Setting points directly on the function does not go through the editor, so Refresh is called
  // to rebuild the table. `table` is a reference, and the checks below rely on the editor
  // refilling that same vector.
  m_menu->Refresh(false);
  EXPECT_EQ(table[0], glm::vec4(1, 0, 0, 1));
  EXPECT_NEAR(table[254].b, 1.0f, 1.0f / 255.0f);
  // Red has almost run out here: 1 - 254 / 255 is about 0.004.
  EXPECT_LT(table[254].r, 0.01f);
}

TEST_F(TransferFunctionMenuTest, RemovingAColourRenumbersTheAnchorsAfterIt) {
  Function().SetPoints(
      {{0.1f, glm::vec3(1, 0, 0)}, {0.5f, glm::vec3(0, 1, 0)}, {0.9f, glm::vec3(0, 0, 1)}}, {});
  Open();
  ASSERT_EQ(m_menu->GetColorAnchorCount(), 3);
  // Reads the argument an anchor's button carries. It is the index openEditColorMenu receives, so
  // it has to be renumbered together with the anchor's name.
  auto argument = [&](const std::string& anchor) {
    return MenuElements::GetArgument(Anchor(anchor)->FindElement("SliderButton"));
  };
  EXPECT_EQ(argument("2"), "2");
  EXPECT_EQ(Anchor("0")->FindElement("SliderValue"), nullptr);
  // Kept so that the check after the removal can show that the very same element now answers to
  // "1", rather than a new one built in its place.
  GUIElement* last = Anchor("2");

  Send("openEditColorMenu", 1, "1");
  EXPECT_TRUE(Element("TransferFunctionColorMenu")->m_visible);
  EXPECT_FALSE(Element("TransferFunctionMenu")->m_visible);
  EXPECT_TRUE(Element("EditSliderButtons")->m_visible);
  EXPECT_FALSE(Element("AddButton")->m_visible);
  // removeColor carries no index; it acts on the point chosen by the preceding openEditColorMenu,
  // here the green one at 0.5.
  Send("removeColor", 1);
  EXPECT_EQ(Function().GetColorPoints(),
            (ColorPoints{{0.1f, glm::vec3(1, 0, 0)}, {0.9f, glm::vec3(0, 0, 1)}}));
  EXPECT_EQ(m_menu->GetColorAnchorCount(), 2);
  EXPECT_EQ(Anchor("1"), last);
  EXPECT_EQ(argument("1"), "1");
  EXPECT_EQ(Anchor("2"), nullptr);
  m_menu->Update(0.0f);
  EXPECT_EQ(Element("ColorSlider")->GetChildCount(), 2u) << "the removed anchor is unlinked";

  // The renamed anchor edits the point it now stands for.
  Send("openEditColorMenu", 1, argument("1"));
  Send("editColor", 1);  // the picker starts at pure red
  // This point was blue until now. Red here shows that anchor "1" reaches the second remaining
  // point, not the one that was removed.
  EXPECT_EQ(Function().GetColorPoints()[1].second, glm::vec3(1, 0, 0));
  // A stale index changes neither the points nor the anchors.
  Send("openEditColorMenu", 1, "7");
  Send("removeColor", 1);
  Send("openEditColorMenu", 1, "-1");
  Send("removeColor", 1);
  EXPECT_EQ(Function().GetColorPoints().size(), 2u);
  EXPECT_EQ(m_menu->GetColorAnchorCount(), 2);
  EXPECT_NE(Anchor("0"), nullptr);

  // Adding appends a point at the end of the bar, and an anchor for it.
  Send("openColorMenu", 1);
  Send("addColor", 1);
  EXPECT_EQ(Function().GetColorPoints().back(),
            TransferFunction::ColorPoint(1.0f, glm::vec3(1, 0, 0)));
  EXPECT_NE(Anchor("2"), nullptr);
  // Sliding an anchor moves its point.
  QF::BasicEvents::GUIAction slide;
  slide.action = "colorSliderChange";
  slide.argument = "2";
  slide.value = 0.7f;
  slide.inProgress = false;
  Events().Emit(slide, 1);
  // The points are now at 0.1, 0.9 and 0.7. The moved one is still at the back, so the list is not
  // sorted by position and the anchor indices stay valid.
  EXPECT_EQ(Function().GetColorPoints().back().first, 0.7f);
}

TEST_F(TransferFunctionMenuTest, ExitLeavesTheSubMenusFirstThenTheEditor) {
  Open();
  Send("openColorMenu", 1);
  EXPECT_FALSE(Element("TransferFunctionMenu")->m_visible);
  // The same action has two meanings: with the colour menu open it just returns to the main panel,
  // and from the main panel it leaves the editor, as the last step shows.
  Send("transferFunction_exit", 1);
  EXPECT_TRUE(Element("TransferFunctionMenu")->m_visible);
  EXPECT_FALSE(Element("TransferFunctionColorMenu")->m_visible);
  EXPECT_EQ(Menus().GetCurrentState(), m_menu);
  Send("openPresetMenu", 1);
  EXPECT_TRUE(Element("TransferFunctionPresetMenu")->m_visible);
  Send("closeMenu", 1);
  EXPECT_FALSE(Element("TransferFunctionPresetMenu")->m_visible);
  Quietly([&] { Send("transferFunction_exit", 1); });
  EXPECT_NE(dynamic_cast<EmptyMenuState*>(Menus().GetCurrentState()), nullptr);
}

TEST_F(TransferFunctionMenuTest, AClosedProjectLeavesTheEditorInert) {
  Open();
  // The pointer is left down on purpose for the steps below: the function is locked when its
  // project closes, so the release and the pop would both have a lock to undo.
  Histogram(0.5f, 0.5f, true);
  m_core->CloseProjects();
  // Neither the actions nor the state's end reach the freed transfer function.
  Histogram(0.5f, 0.5f, false);
  Send("clearPreset", 1);
  m_menu->Update(0.0f);
  Quietly([&] { Menus().PopState(); });
}

// A popped editor goes with the menus' next update: by then its project may be closed and
// the next one made at the same address, with a function of its own. The editor never hands
// out (nor writes to) a function that no open project holds.
TEST_F(TransferFunctionMenuTest, TheNextProjectAtTheClosedOnesAddressIsNotTheEditors) {
  // The fixture's own project is closed first, and m_project is replaced before Open, since
  // Function() and the editor need the new one.
  m_core->CloseProjects();
  VoxelProject* first = new PlacedProject(m_core.get(), false);
  m_core->SetProject(first);
  m_project = first;
  Open();
  const TransferFunction* firstFunction = m_menu->GetTransferFunction();
  ASSERT_EQ(firstFunction, &Function());
  Histogram(0.5f, 0.5f, true);
  // Popping does not destroy the editor yet, so m_menu may still be used below. It goes at the
  // next Menus().Update. The press before this was not released, so the editor ends with a lock
  // outstanding.
  Quietly([&] { Menus().PopState(); });
  m_core->CloseProjects();
  // Takes the freed place of the first project's render schemes, so that the next ones lie
  // elsewhere, as they do in a running engine.
  const auto taken = std::make_unique<RenderSchemes>();
  VoxelProject* second = new PlacedProject(m_core.get(), false);
  // The test means nothing unless the addresses match: an editor that recognised its project by
  // pointer alone would take the second one for its own.
  ASSERT_EQ(second, first);
  m_core->SetProject(second);
  m_project = second;
  ASSERT_NE(&Function(), firstFunction);
  EXPECT_EQ(m_menu->GetTransferFunction(), nullptr) << "the freed function of the first project";
  // The popped editor's end (the menus' next update) leaves the second project's function be.
  Function().SetLocked(true);
  // The lock set by hand is the probe. If the ending editor released its lock on the function of
  // the current project, the check below would find it unlocked.
  Quietly([&] { Menus().Update(0.0f); });
  EXPECT_TRUE(Function().GetLocked());
  Function().SetLocked(false);
}

TEST_F(TransferFunctionMenuTest, NoProjectBuildsNothing) {
  m_core->CloseProjects();
  Open();
  EXPECT_EQ(m_menu->GetRoot(), nullptr);
}

// ---- presets ------------------------------------------------------------------------------

TEST_F(TransferFunctionMenuTest, TheUserFileStartsAsTheDefaultsAndPagesHoldSixButtons) {
  // Makes sure the file compared below was created by Open and is not left from elsewhere.
  ASSERT_FALSE(std::filesystem::exists(UserPresets()));
  Open();
  const std::string shipped =
      TfTestRead(std::string(OV_RESOURCES_DIR) + "/transferFunctionDefaultPresets.json");
  EXPECT_EQ(TfTestRead(UserPresets()), shipped);
  ASSERT_EQ(m_menu->GetPresets().size(), 7u);
  GUIElement* window = Element("PresetWindow");
  // Lists the buttons of the current page with their offsets from the top. It relies on the top
  // constraint being the last one of each button, and checks its kind and unit before using the
  // value.
  auto page = [&] {
    std::vector<std::pair<std::string, float>> buttons;
    for (size_t i = 0; i < window->GetChildCount(); ++i) {
      GUIElement* button = window->GetChild(i);
      EXPECT_EQ(MenuElements::GetArgument(button), button->GetName());
      const LayoutConstraint& top = button->GetLayoutConstraints().back();
      EXPECT_EQ(top.kind, LayoutConstraint::Top);
      EXPECT_EQ(top.unit, LayoutConstraint::Abs);
      buttons.emplace_back(button->GetName(), top.value);
    }
    return buttons;
  };
  const auto first = page();
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first[0].first, "Bone");
  EXPECT_EQ(first[5].first, "Rainbow");
  // Buttons are 0.17 apart, so the third starts at 0.34 and the sixth at 0.85.
  for (size_t i = 0; i < first.size(); ++i) EXPECT_FLOAT_EQ(first[i].second, 0.17f * float(i));
  auto* label = dynamic_cast<Label*>(window->GetChild(3)->FindElement("ButtonLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetText(), "Grayscale");

  Send("previousPresetPage", 1);
  // The page number stops at both ends. Seven presets at six per page give pages 0 and 1, so going
  // back from 0 and forward from 1 change nothing.
  EXPECT_EQ(m_menu->GetPresetPage(), 0);
  Send("nextPresetPage", 1);
  // The window's children are read after an update, once the buttons of the page just left are
  // gone.
  m_menu->Update(0.0f);
  EXPECT_EQ(page(), (std::vector<std::pair<std::string, float>>{{"Soft Tissue", 0.0f}}));
  Send("nextPresetPage", 1);
  EXPECT_EQ(m_menu->GetPresetPage(), 1);
  Send("previousPresetPage", 1);
  m_menu->Update(0.0f);
  EXPECT_EQ(page().size(), 6u);
}

TEST_F(TransferFunctionMenuTest, ApplySaveAndResetAPreset) {
  Open();
  EXPECT_FALSE(Element("PresetOptions")->m_visible);
  Send("openPresetMenu", 1);
  Send("applyPreset", 1, "Cool");
  EXPECT_EQ(m_menu->GetCurrentPreset(), "Cool");
  EXPECT_TRUE(Element("PresetOptions")->m_visible);
  EXPECT_FALSE(Element("TransferFunctionPresetMenu")->m_visible);
  EXPECT_EQ(Function().GetColorPoints(), (ColorPoints{{0.0f, glm::vec3(0.0f, 0.6f, 1.0f)},
                                                      {1.0f, glm::vec3(1.0f, 0.0f, 1.0f)}}));
  EXPECT_EQ(m_menu->GetColorAnchorCount(), 2);

  // Changed and saved: the user file holds the new points, indented by tabs; the shipped
  // file stays as it was, and the log says where the preset went and how to get it back.
  const std::string shippedPath =
      std::string(OV_RESOURCES_DIR) + "/transferFunctionDefaultPresets.json";
  const std::string shipped = TfTestRead(shippedPath);
  // Adds a third opacity point behind the two from the preset, which is why the saved steps are
  // expected as 0, 1, 0.5 and not in ascending order.
  Histogram(0.5f, 0.25f, true);
  Histogram(0.5f, 0.25f, false);
  {
    OvTest::LogCapture log;
    Send("savePreset", 1);
    EXPECT_TRUE(log.Contains("I: Transfer-function preset \"Cool\" saved to " +
                             UserPresets().string() + "; Reset brings back the shipped one"))
        << log.Text();
  }
  EXPECT_EQ(TfTestRead(shippedPath), shipped);
  const std::string saved = TfTestRead(UserPresets());
  EXPECT_NE(saved.find("\n\t\"Cool\" : \n\t{"), std::string::npos) << saved;
  std::string output;
  // A separate JSON parser reads the file and checks that all seven presets are still in it, not
  // just the saved one. Values are compared with a margin or rounded, because a float such as 0.6
  // is not exact once written as decimal text.
  ASSERT_EQ(OvTest::RunPython("import json\n"
                              "doc = json.load(open('" +
                                  UserPresets().string() +
                                  "'))\n"
                                  "cool = doc['Cool']\n"
                                  "assert sorted(doc) == ['Bone', 'Cool', 'Fire', 'Grayscale',"
                                  " 'Hot Metal', 'Rainbow', 'Soft Tissue'], sorted(doc)\n"
                                  "assert [p['step'] for p in cool['opacity']] == [0, 1, 0.5],"
                                  " cool['opacity']\n"
                                  "assert abs(cool['opacity'][2]['value'] - 0.25) < 1e-6\n"
                                  "assert [round(c, 6) for c in cool['colors'][0]['color']] =="
                                  " [0, 0.6, 1], cool['colors']\n",
                              &output),
            0)
      << output;

  // Reset: the shipped points come back and the user file stays as it is.
  Send("applyDefaultPreset", 1);
  // The 0.5 point is gone although the user file still holds it, so Reset reads the shipped
  // presets. It does not save; the savePreset below is what brings the file back to two points.
  EXPECT_EQ(Function().GetOpacityPoints(), (OpacityPoints{{0.0f, 0.0f}, {1.0f, 1.0f}}));
  EXPECT_EQ(TfTestRead(UserPresets()), saved);
  Send("savePreset", 1);
  Json::Value reread;
  ASSERT_TRUE(QF::ParseJson(TfTestRead(UserPresets()), reread));
  EXPECT_EQ(reread["Cool"]["opacity"].size(), 2u);
  EXPECT_EQ(reread, m_menu->GetPresets());

  // Clear: no points, no preset.
  Send("clearPreset", 1);
  EXPECT_TRUE(Function().GetColorPoints().empty() && Function().GetOpacityPoints().empty());
  EXPECT_EQ(m_menu->GetCurrentPreset(), "");
  EXPECT_FALSE(Element("PresetOptions")->m_visible);
  EXPECT_EQ(m_menu->GetColorAnchorCount(), 0);
}

TEST_F(TransferFunctionMenuTest, ABrokenUserFileGivesNoPresets) {
  const std::string broken = "{\"Mine\": {\"colors\": [{\"step\": 0.5, \"color\": [1, 0";
  OvTest::WriteFile(UserPresets(), broken);
  // jq confirms independently that the text is invalid JSON, so the warning below is not just a
  // quirk of the editor's own parser.
  EXPECT_NE(OvTest::RunCommand("jq . " + OvTest::ShellQuote(UserPresets().string()) +
                               " > /dev/null 2>&1"),
            0);
  OvTest::LogCapture log;
  Open();
  EXPECT_TRUE(
      log.Contains("W: The transfer-function presets transferFunctionPresets.json are "
                   "not valid JSON"))
      << log.Text();
  EXPECT_EQ(Element("PresetWindow")->GetChildCount(), 0u);
  Send("nextPresetPage", 1);
  EXPECT_EQ(m_menu->GetPresetPage(), 0);
  // The file is left for the user to mend; nothing was written over it.
  EXPECT_EQ(TfTestRead(UserPresets()), broken);
  // A preset name the document lacks clears the transfer function.
  Function().SetPoints({}, {{0.5f, 0.5f}});
  Send("applyPreset", 1, "Mine");
  EXPECT_TRUE(Function().GetOpacityPoints().empty());
}

TEST_F(TransferFunctionMenuTest,
       APresetsFileThatCannotBeWrittenIsReportedAndTheDocumentKeepsThePreset) {
  // A folder where the file should be: neither the copy nor the save can replace it.
  std::filesystem::create_directories(UserPresets() / "in-the-way");
  OvTest::LogCapture log;
  Open();
  // When the copy fails, the list stays empty; the shipped presets are not used in its place.
  EXPECT_EQ(m_menu->GetPresets().size(), 0u);
  EXPECT_TRUE(log.Contains("W: The default transfer-function presets could not be copied to " +
                           UserPresets().string()))
      << log.Text();
  Function().SetPoints({}, {{0.5f, 0.5f}});
  // Called directly with a name, since no preset has been applied that the savePreset action could
  // refer to.
  m_menu->SavePreset("Mine");
  EXPECT_TRUE(log.Contains("W: The transfer-function presets could not be written to " +
                           UserPresets().string()))
      << log.Text();
  EXPECT_TRUE(std::filesystem::is_directory(UserPresets() / "in-the-way"));
  EXPECT_TRUE(m_menu->GetPresets().isMember("Mine"));
  // The points are cleared first, so that the ones found after applyPreset must come from the
  // document in memory; the file was never written.
  Function().SetPoints({}, {});
  Send("applyPreset", 1, "Mine");
  EXPECT_EQ(Function().GetOpacityPoints(), (OpacityPoints{{0.5f, 0.5f}}));
}

}  // namespace
