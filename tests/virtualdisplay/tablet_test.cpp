// The tablet over a full Core without GL: where rays hit its screen, the texts of its result
// panes as the page holds them, its page actions without a project, and the cursor events its
// page receives.
#include "virtualdisplay/tablet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <glm/gtc/matrix_transform.hpp>

#include "core.h"
#include "datalibraries/supplementalfilemanager.h"
#include "foundation/roimanager/roimanager.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "roommanager/roommanager.h"
#include "support/memoryproject.h"
#include "support/tempdir.h"

namespace {

// Each test gets a Core of its own, so a tab, laser position or drawing controller left by one
// test does not reach the next.
class TabletTest : public ::testing::Test {
 protected:
  // The shipped resources and the menu folder are set before the Core is built, so that menus
  // loaded while it is constructed can be found.
  void SetUp() override {
    OvTest::AddShippedResources();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
  }
  Tablet& TheTablet() { return *m_core->GetTablet(); }
  // Gives null in three cases: there is no page, no element has the name, or the element is not a
  // Label (dynamic_cast of a null pointer is null too). Callers assert on the result before they
  // read through it.
  Label* LabelOf(const char* name) {
    return TheTablet().GetPage() ? dynamic_cast<Label*>(TheTablet().GetPage()->FindElement(name))
                                 : nullptr;
  }
  std::unique_ptr<Core> m_core;
};

}  // namespace

TEST_F(TabletTest, RaysMeetTheScreenWithinItsEdges) {
  Tablet& tablet = TheTablet();
  // The screen's corner at the origin: the handle 0.0225 and 0.01 before it, axes the world's.
  const auto place = [&](float scale) {
    glm::mat4 t = glm::scale(glm::mat4(1.0f), glm::vec3(scale));
    // The offset from handle to corner grows with the scale, so it is multiplied here: at scale 2
    // the handle stands at (-0.045, 0, -0.02) and the corner is still at the origin.
    t[3] = glm::vec4(-0.0225f * scale, 0.0f, -0.01f * scale, 1.0f);
    tablet.SetTransform(t);
  };
  place(1.0f);
  const glm::vec3 up(0.0f, 1.0f, 0.0f);
  // The screen lies in the plane y = 0, with x from 0 to 0.415 and z from 0 to 0.30, both times
  // the scale. The bottom and top edges themselves count as misses. The sides take a little more:
  // 0.011 outside still hits and 0.0114 does not, and these distances are the same at scale 2.
  const struct {
    const char* name;
    float scale;
    glm::vec3 origin, direction;
    bool hit;
  } cases[] = {
      {"centre", 1.0f, {0.2075f, -1.0f, 0.15f}, up, true},
      {"against the normal", 1.0f, {0.2f, 1.0f, 0.1f}, -up, false},
      {"along the screen", 1.0f, {-1.0f, 0.0f, 0.1f}, {1.0f, 0.0f, 0.0f}, false},
      {"screen behind the controller", 1.0f, {0.2f, 0.5f, 0.1f}, up, false},
      {"bottom edge", 1.0f, {0.2f, -1.0f, 0.0f}, up, false},
      {"top edge", 1.0f, {0.2f, -1.0f, 0.3f}, up, false},
      {"left slack", 1.0f, {-0.011f, -1.0f, 0.1f}, up, true},
      {"beyond the left slack", 1.0f, {-0.0114f, -1.0f, 0.1f}, up, false},
      {"right slack", 1.0f, {0.415f + 0.011f, -1.0f, 0.1f}, up, true},
      {"scaled: top inside", 2.0f, {0.4f, -1.0f, 0.59f}, up, true},
      {"scaled: the slack stays", 2.0f, {0.83f + 0.011f, -1.0f, 0.1f}, up, true},
      {"scaled: beyond the slack", 2.0f, {0.83f + 0.0114f, -1.0f, 0.1f}, up, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle is placed again for each case, since the scale differs between them.
    place(c.scale);
    const MenuViewIntersection hit = tablet.GetIntersection(c.origin, c.direction, 1);
    EXPECT_EQ(hit.distance > 0.0f, c.hit);
    if (!c.hit) {
      // A miss is reported as a distance of exactly 0, which is what callers test for; the other
      // fields are not looked at then.
      EXPECT_EQ(hit.distance, 0.0f);
      continue;
    }
    // The hitting rays start at y = -1 with a unit direction along +y, so they meet the plane
    // after a length of 1.
    EXPECT_NEAR(hit.distance, 1.0f, 1e-5f);
    EXPECT_EQ(hit.view, 15);
    EXPECT_EQ(hit.id, 1);
    const float W = 0.415f * c.scale, H = 0.30f * c.scale;
    // Maps 0..W to -1..1: the centre, 0.2075 of 0.415, gives 0. A hit in the slack is not clamped:
    // x = -0.011 gives about -1.053.
    EXPECT_NEAR(hit.normalizedPosition.x, 2.0f * c.origin.x / W - 1.0f, 1e-4f);
    EXPECT_NEAR(hit.normalizedPosition.y, 2.0f * c.origin.z / H - 1.0f, 1e-4f);
  }
}

TEST_F(TabletTest, ResultTextsAsThePageShowsThem) {
  // Colours and numbers are cut, not rounded: 0.5 * 255 = 127.5 becomes 7f, and 12.3456 becomes
  // 12.345. The three escaped bytes are the UTF-8 form of a filled square, drawn in the channel's
  // colour.
  EXPECT_EQ(Tablet::AverageIntensityText(12.3456f, {1.0f, 0.5f, 0.0f, 1.0f}),
            "<c#ff7f00ff>\xE2\x96\xA0</c>12.345");
  EXPECT_EQ(Tablet::AverageIntensityText(0.0f, {0.0f, 0.0f, 0.0f, 0.05f}),
            "<c#0000000c>\xE2\x96\xA0</c>0.0000");
  // A negative or NaN average means there is nothing to show and gives an empty text, without the
  // swatch. Zero is a real result and is shown as 0.0000.
  EXPECT_EQ(Tablet::AverageIntensityText(-1.0f, glm::vec4(1.0f)), "");
  EXPECT_EQ(Tablet::AverageIntensityText(std::nanf(""), glm::vec4(1.0f)), "");
  // The fraction becomes a percentage cut after two decimals: 12.3456 gives 12.34, where rounding
  // would give 12.35. For NaN the heading stays and the number is left out.
  EXPECT_EQ(Tablet::PorosityText(0.123456f), "<b><c#3C3C3C46>POROSITY </c></b> 12.34%");
  EXPECT_EQ(Tablet::PorosityText(std::nanf("")), "<b><c#3C3C3C46>POROSITY </c></b> ");
  EXPECT_EQ(Tablet::ColocalizationText(0.5f, true),
            "<b><c#e89c38ff>50.00%</c></b> of the 1st channel's volume");
  EXPECT_EQ(Tablet::ColocalizationText(0.25f, false),
            "<b><c#e89c38ff>25.00%</c></b> of the 2nd channel's volume");

  // On the page: the swatch texts are UTF-8 already, the others in the code page.
  Tablet& tablet = TheTablet();
  ASSERT_NE(tablet.GetPage(), nullptr) << "TabletMenu.xml";
  const glm::vec4 colours[4] = {
      {1.0f, 0.5f, 0.0f, 1.0f}, glm::vec4(1.0f), glm::vec4(1.0f), glm::vec4(1.0f)};
  // Mixes values that can be shown with the two kinds that cannot, so that a label's index and its
  // value are checked together.
  tablet.DisplayAverageIntensities({12.3456f, -1.0f, 0.0f, std::nanf("")}, colours);
  const struct {
    const char* label;
    std::string text;
    bool codePage;
  } shown[] = {{"AverageIntenText_0", "<c#ff7f00ff>\xE2\x96\xA0</c>12.345", false},
               {"AverageIntenText_1", "", true},
               {"AverageIntenText_2", "<c#ffffffff>\xE2\x96\xA0</c>0.0000", false},
               {"AverageIntenText_3", "", true}};
  for (const auto& c : shown) {
    Label* label = LabelOf(c.label);
    ASSERT_NE(label, nullptr) << c.label;
    EXPECT_EQ(label->GetText(), c.text) << c.label;
    EXPECT_EQ(label->m_localEncoding, c.codePage) << c.label;
  }
  tablet.DisplayPorosity(0.123456f);
  tablet.DisplayColocalization({0.5f, 0.25f});
  ASSERT_NE(LabelOf("PorosityText"), nullptr);
  // The wording was checked literally above, so comparing with the static function here tests that
  // the value reaches its label.
  EXPECT_EQ(LabelOf("PorosityText")->GetText(), Tablet::PorosityText(0.123456f));
  ASSERT_NE(LabelOf("coloc_result_2"), nullptr);
  EXPECT_EQ(LabelOf("coloc_result_2")->GetText(), Tablet::ColocalizationText(0.25f, false));
}

TEST_F(TabletTest, TabsAndActionsWithoutAProject) {
  Tablet& tablet = TheTablet();
  EXPECT_EQ(tablet.GetCurrentTab(), "Histogram");
  // This also proves that the page exists, since LabelOf gives null without one; the lookups below
  // rely on it.
  ASSERT_NE(LabelOf("HistogramTabLabel"), nullptr);
  // The current tab is marked by bold tags in its label's text, and its pane is the visible one.
  EXPECT_EQ(LabelOf("HistogramTabLabel")->GetText(), "<b>Histogram</b>");
  EXPECT_TRUE(tablet.GetPage()->FindElement("HistogramContent")->m_visible);
  EXPECT_FALSE(tablet.GetPage()->FindElement("WhiteboardContent")->m_visible);
  // Without a project every page action is ignored.
  for (const char* action : {"whiteboardTab", "colocalizationTab", "clearWhiteboard"}) {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    m_core->GetEventManager()->Emit(event, 1);
  }
  EXPECT_EQ(tablet.GetCurrentTab(), "Histogram");
  // Switching by hand: one pane at a time; without a multi-channel project the channel lists
  // show nothing.
  tablet.ResetTabs();
  tablet.EnableTab("Whiteboard");
  EXPECT_EQ(tablet.GetTabIndex(), 2);
  EXPECT_EQ(LabelOf("HistogramTabLabel")->GetText(), "Histogram");
  EXPECT_TRUE(tablet.GetPage()->FindElement("WhiteboardContent")->m_visible);
  EXPECT_FALSE(tablet.GetPage()->FindElement("HistogramContent")->m_visible);
  // The previous tab is reset before another is enabled, so that its label and pane do not stay
  // marked as current.
  tablet.ResetTabs();
  tablet.EnableTab("Colocalization");
  EXPECT_EQ(tablet.GetTabIndex(), 1);
}

TEST_F(TabletTest, ChannelListsFollowTheProjectsChannels) {
  Tablet& tablet = TheTablet();
  const auto send = [&](const char* action, const std::string& argument = "") {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    m_core->GetEventManager()->Emit(event, Tablet::kPageMask);
  };
  // Collects the non-empty label texts under the list's visible direct children. Visibility is
  // tested on those children and not deeper. A missing list, or one that is not a RadioButton,
  // gives an empty result, which fails against the three expected names.
  const auto shownOptions = [&](const char* list) {
    std::vector<std::string> labels;
    auto* options = dynamic_cast<RadioButton*>(tablet.GetPage()->FindElement(list));
    if (!options) return labels;
    options->ForEachChild([&](GUIElement* item) {
      if (!item->m_visible) return;
      std::vector<Label*> found;
      // A std::function, because the lambda has to name itself to walk down the tree.
      std::function<void(GUIElement*)> walk = [&](GUIElement* e) {
        if (auto* label = dynamic_cast<Label*>(e)) found.push_back(label);
        e->ForEachChild(walk);
      };
      walk(item);
      for (Label* label : found)
        if (!label->GetText().empty()) labels.push_back(label->GetText());
    });
    return labels;
  };
  const struct {
    ProjectIO::Channels channels;
    bool opens;
    std::vector<std::string> options;
  } cases[] = {{ProjectIO::ThreeChannels, true, {"#1", "#2", "#3"}},
               {ProjectIO::SingleChannel, false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.channels));
    OvTest::MemoryProject::Options options;
    options.channels = c.channels;
    auto* project = new VoxelProject(m_core.get());
    project->SetProjectFile(OvTest::MemoryProject::Handle(OvTest::MemoryProject::Create(options)));
    m_core->SetProject(project);
    // Starts from the histogram tab, so that the check below shows whether the colocalization
    // action changed it.
    send("histogramTab");
    m_core->GetRoom()->SetDisplayState(1);
    send("colocalizationTab");
    EXPECT_EQ(tablet.GetCurrentTab(), c.opens ? "Colocalization" : "Histogram");
    // Holds for the single-channel project as well: the action clears the TV even when the tab
    // does not open.
    EXPECT_EQ(m_core->GetRoom()->GetDisplayState(), 0) << "the room TV is cleared";
    if (c.opens) {
      EXPECT_EQ(shownOptions("coloc_1_radio_button"), c.options);
      EXPECT_EQ(shownOptions("coloc_2_radio_button"), c.options);
      send("select_coloc_2", "2");
      // The argument is taken as the number itself, and the second list sets y.
      EXPECT_EQ(project->GetROIManager()->GetColocChannels().y, 2);
      send("select_coloc_1", "not a number");  // ignored
    }
    // A supplemental image on the TV stays.
    m_core->GetSupplementalFileManager()->SetDisplayImageName("slide.png");
    m_core->GetRoom()->SetDisplayState(1);
    send("histogramTab");
    EXPECT_EQ(m_core->GetRoom()->GetDisplayState(), 1);
    // The name is reset before the next case, which expects its tab action to clear the TV.
    m_core->GetSupplementalFileManager()->SetDisplayImageName("");
    m_core->CloseProjects();
  }
}

TEST_F(TabletTest, CursorEventsReachThePageAndTheDotOnce) {
  Tablet& tablet = TheTablet();
  // Records what a page subscribed under the tablet's mask is sent, with one overload for each
  // event type.
  class Page : public QF::EventReceiver<GUIPointerEvent>, public QF::EventReceiver<GUIButtonEvent> {
   public:
    void EventReceiver_OnEvent(const GUIPointerEvent& e) override { moves.push_back(e); }
    void EventReceiver_OnEvent(const GUIButtonEvent& e) override { buttons.push_back(e.pressed); }
    std::vector<GUIPointerEvent> moves;
    std::vector<bool> buttons;
  } page;
  m_core->GetEventManager()->Subscribe<GUIPointerEvent>(&page, Tablet::kPageMask);
  m_core->GetEventManager()->Subscribe<GUIButtonEvent>(&page, Tablet::kPageMask);
  MenuViewIntersection hit;
  hit.distance = 0.5f;
  hit.normalizedPosition = {0.5f, -0.25f};
  hit.view = 15;
  hit.id = 1;
  tablet.CursorDown(hit);
  EXPECT_EQ(tablet.GetDrawingController(), 1);
  tablet.CursorMove(hit);
  // One event after both calls: the press sends no move of its own.
  ASSERT_EQ(page.moves.size(), 1u);
  // x is stretched by 1.5 on its way to the page while y is passed on as it is, so 0.5 arrives as
  // 0.75.
  EXPECT_FLOAT_EQ(page.moves[0].x, 1.5f * 0.5f);
  EXPECT_FLOAT_EQ(page.moves[0].y, -0.25f);
  EXPECT_EQ(page.moves[0].pointer, 1);
  EXPECT_EQ(tablet.GetLaserPosition(1), glm::vec2(0.75f, -0.25f));
  hit.distance = 0.0f;
  tablet.CursorMove(hit);  // a miss moves nothing
  EXPECT_EQ(page.moves.size(), 1u);
  // The distance is still 0 here: a button let go off the screen must end the stroke and reach the
  // page too, or the page would keep it pressed.
  tablet.CursorUp(hit);
  EXPECT_EQ(page.buttons, (std::vector<bool>{true, false}));
  EXPECT_EQ(tablet.GetDrawingController(), -1);
  // INT_MAX in both coordinates stands for no last point, so the ended stroke leaves no point
  // behind.
  EXPECT_EQ(tablet.GetLastStrokePoint(), glm::ivec2(INT_MAX, INT_MAX));
  tablet.DrawLaserPointers();
  // Drawing uses the position up: it goes back to (-1, -1) until another move sets it.
  EXPECT_EQ(tablet.GetLaserPosition(1), glm::vec2(-1.0f));

  // Shared strokes outside the bounds are skipped.
  WhiteboardStroke stroke;
  stroke.radius = 1.0f;
  EXPECT_TRUE(Tablet::IsDrawableStroke(stroke));
  // NaN compares false with everything, so the range check has to be one that NaN fails.
  for (float radius :
       {0.0f, -1.0f, 16.5f, 1e9f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
    stroke.radius = radius;
    EXPECT_FALSE(Tablet::IsDrawableStroke(stroke)) << radius;
  }
  // The loop left NaN in the radius; without a finite one the stroke would be refused for its
  // radius and the far end point would go untested.
  stroke.radius = 16.0f;
  stroke.point2 = {3 * Tablet::kCanvasWidth, 0};
  EXPECT_FALSE(Tablet::IsDrawableStroke(stroke));
}
