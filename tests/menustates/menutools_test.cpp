// The tool bars, tool menus and tool list of the menu manager: the list's grid and labels,
// the slot buttons and their indicators, drop-downs, unavailable tools, the mounted tool menus
// and their rebuild when a project opens.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hud/hud.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolmenuhandler.h"

namespace {

// Feeds the menu manager a toolchain made from a private list of 23 tools, then presses tool bar
// and list buttons by emitting the GUI actions they send. The results are read from the
// toolchain's slots, the display's views and the widgets' texts, colours and layout values. The
// fixture has to write its files and register their folder before loading the list, and loads the
// list before Init hands the toolchain to the menus. This component makes one listed tool
// permanently unavailable; its reason is a public field so that a test can empty it.
class GreyComponent : public ToolComponent {
 public:
  explicit GreyComponent(Tool* tool) : ToolComponent(tool) {}
  bool IsUnavailable() override { return true; }
  std::string GetUnavailableReason() override { return reason; }
  std::string reason = "a test surface";
};

// 23 tools in display order: index 14 and 15 are both "Voice note", "Grey" (index 5) is
// unavailable and "RoiTool" (index 3) has a menu handler.
std::string MenuToolsToolList() {
  std::vector<std::string> names = {"None",    "transformTool", "CutplaneTool",
                                    "RoiTool", "Tool4",         "Grey"};
  // Names follow the index, so Tool6 is at index 6 and the list ends at index 22.
  for (int i = 6; i < 23; ++i) names.push_back("Tool" + std::to_string(i));
  std::string xml = "<tools>\n";
  for (size_t i = 0; i < names.size(); ++i) {
    std::string display = names[i];
    // Only the display name is shared; the tools keep their own names, Tool14 and Tool15, so they
    // can still be told apart.
    if (i == 14 || i == 15) display = "Voice note";
    std::string components = "<component class=\"DefaultToolDevices\"/>";
    if (names[i] == "RoiTool") components += "<component class=\"RoiToolMenuHandler\"/>";
    // The order attribute equals the index, which lets the tests use an index in this list as the
    // child index in the tool list.
    xml += "<tool name=\"" + names[i] + "\" displayName=\"" + display + "\" order=\"" +
           std::to_string(i) + "\">" + components + "</tool>\n";
  }
  return xml + "</tools>\n";
}

class MenuToolsTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    OvTest::WriteFile(m_dir.Path() / "MenuTools.xml", MenuToolsToolList());
    // The layout goes into a Menus subfolder because the GUI loader was set to the folder
    // "Menus/".
    OvTest::WriteFile(
        m_dir.Path() / "Menus" / "RoiToolMenu.xml",
        "<layout><body name=\"RoiToolMenuRoot\"><element name=\"RoiPanel\"/></body></layout>");
    QF::FileSystem::AddResourcesSearchPath(m_dir.Path().string());
    m_toolchain = std::make_shared<Toolchain>(&TheCore());
    // The test's own list alone: Init would first load the shipped list, whose tools would
    // join these.
    m_toolchain->GetToolFactory().LoadTools(m_toolchain, "MenuTools.xml");
    // Has to follow LoadTools, since the tool must exist before a component can be added to it.
    m_toolchain->GetToolFactory().FindPrimaryTool("Grey")->AddComponent<GreyComponent>();
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    testing::internal::GetCapturedStdout();
    Menus().Init(m_toolchain);
    m_vr = std::make_shared<OvTest::FakeVR>();
    TheCore().GetVRSelector()->SetVR(m_vr);
    m_vr->Left();
    m_vr->Right();
    m_vr->DispatchEvents(*m_toolchain);
  }
  void TearDown() override {
    // Makes the menus let go of the toolchain while the Core it was built on still exists; the
    // base TearDown destroys that Core.
    Menus().SetToolchain(nullptr);
    MenuCoreTest::TearDown();
  }
  GUIElement* List() {
    return Menus().GetPanel(MenuStateMachine::kToolList)->FindElement("ToolList");
  }
  // The two bars use the same element names, such as "Indicator2", so the search has to start from
  // the panel of the right side.
  GUIElement* Bar(bool right, const std::string& name) {
    return Menus()
        .GetPanel(right ? MenuStateMachine::kToolbarRight : MenuStateMachine::kToolbarLeft)
        ->FindElement(name);
  }
  // Sends a colour through a RenderProxy, so the expected value undergoes the same conversion as
  // the widget's and the two can be compared exactly.
  static glm::vec4 Shown(const glm::vec4& colour) {
    QF::RenderProxy proxy;
    proxy.SetColor(colour);
    return proxy.GetColor();
  }
  OvTest::TempDir m_dir;
  std::shared_ptr<Toolchain> m_toolchain;
  std::shared_ptr<OvTest::FakeVR> m_vr;
};

}  // namespace

TEST_F(MenuToolsTest, ListRowsColumnsAndLabels) {
  GUIElement* list = List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetChildCount(), 23u);
  // The rows hold 2, 4, 5 and 3 tools, and the fifth takes the rest from index 14 on. Index 21 is
  // placed apart and uses no column, so 22 follows 20 directly in column 7.
  struct Case {
    size_t index;
    int row, column;
  } cases[] = {{0, 0, 0},  {1, 0, 1},  {2, 1, 0},  {5, 1, 3},  {6, 2, 0}, {10, 2, 4},
               {11, 3, 0}, {13, 3, 2}, {14, 4, 0}, {20, 4, 6}, {22, 4, 7}};
  for (const Case& c : cases) {
    const auto& constraints = list->GetChild(c.index)->GetLayoutConstraints();
    // For index 10, in row 2 and column 4, this gives 85 + 422 = 507 here and 65 + 516 = 581 for
    // the column.
    EXPECT_EQ(constraints[2].value, 85.0f + 211.0f * float(c.row)) << c.index;
    EXPECT_EQ(constraints[3].value, 65.0f + 129.0f * float(c.column)) << c.index;
  }
  const auto& apart = list->GetChild(21)->GetLayoutConstraints();
  // The row value lies below the 85 of the first row, so this button sits outside the grid.
  EXPECT_EQ(apart[2].value, -125.0f);
  EXPECT_EQ(apart[3].value, 65.0f);
  // Of the two tools displayed as "Voice note", just the one at index 15 has its name broken over
  // two lines, in both the element name and the label.
  EXPECT_EQ(list->GetChild(15)->GetName(), "Voice\n note");
  EXPECT_EQ(static_cast<Label*>(list->GetChild(15)->FindElement("ToolButtomLabel"))->GetText(),
            "Voice\n note");
  EXPECT_EQ(list->GetChild(14)->GetName(), "Voice note");
  auto* button = static_cast<Button*>(list->GetChild(3));
  EXPECT_EQ(button->GetArgument(), "RoiTool");
  // No hand has been chosen yet, so the action has no suffix; opening a drop-down is what adds
  // "_primary".
  EXPECT_EQ(button->GetAction(), "tool_list_buttom_action");
}

TEST_F(MenuToolsTest, SlotButtonsOpenTheMenuOrSelectTheSlot) {
  ASSERT_EQ(m_toolchain->GetActiveSlot(true), 0u);
  Send("tool1_right", 0x100);
  EXPECT_TRUE(Display().IsViewVisible(4)) << "the active slot's button opens the menu";
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 0u);
  Send("tool1_right", 0x100);
  // Closing is animated, so the view only counts as hidden after the display has been given time
  // to finish.
  Display().Update(0.25f);  // the menu shrinks away
  EXPECT_FALSE(Display().IsViewVisible(4)) << "and closes it";
  // Buttons count from 1 and slots from 0, so this selects slot 1. Unlike the button of the active
  // slot, it changes the slot and opens the menu in one press.
  Send("tool2_right", 0x100);
  EXPECT_TRUE(Display().IsViewVisible(4));
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 1u);
  EXPECT_EQ(m_toolchain->GetPrimaryToolName(), "CutplaneTool");
  EXPECT_TRUE(Bar(true, "Tool2Button")->m_selected);
  // The slot is active, but its indicator stays hidden because the menu is open.
  EXPECT_FALSE(Bar(true, "Indicator2")->m_visible);
  EXPECT_EQ(static_cast<Label*>(Bar(true, "Tool2Button")->FindElement("Name"))->GetText(),
            "CutplaneTool");
  Send("close_right_tool_menu", 8);
  Display().Update(0.25f);
  EXPECT_FALSE(Display().IsViewVisible(4));
  // The left hand has its own active slot and its own view: 5, where the right hand uses 4.
  Send("tool3_left", 0x200);
  EXPECT_EQ(m_toolchain->GetActiveSlot(false), 2u);
  EXPECT_TRUE(Display().IsViewVisible(5));
}

TEST_F(MenuToolsTest, ChoosingNoneMovesToTheNextAssignedSlot) {
  Send("tool1_dropdown_right", 0x100);
  EXPECT_TRUE(Display().IsViewVisible(8));
  EXPECT_TRUE(Display().GetIsToolListPrimary());
  EXPECT_TRUE(Bar(true, "ToolListDropdownButton1")->m_selected);
  // The list is shared by both hands, so its buttons are given an action that names the hand the
  // drop-down was opened for.
  EXPECT_EQ(static_cast<Button*>(List()->GetChild(0))->GetAction(),
            "tool_list_buttom_action_primary");
  Send("tool_list_buttom_action_primary", 0x400, "None");
  EXPECT_FALSE(Display().IsViewVisible(8));
  EXPECT_FALSE(Bar(true, "ToolListDropdownButton1")->m_selected) << "hiding the list clears it";
  // Slot 0 now holds "None", so the selection moves on to slot 1, whose CutplaneTool becomes the
  // tool in hand.
  EXPECT_EQ(m_toolchain->GetActiveSlot(true), 1u);
  EXPECT_EQ(m_toolchain->GetPrimaryToolName(), "CutplaneTool");
  EXPECT_EQ(m_toolchain->GetSlotTool(true, 0)->GetName(), "None");
}

TEST_F(MenuToolsTest, ListLookOfUnavailableAndHeldTools) {
  Send("tool1_dropdown_left", 0x200);
  Send("tool_list_buttom_action_secondary", 0x400, "Tool4");
  // Tool4 was just given to the left hand, so the list has to be shown for that hand for index 4
  // to get the look of a held tool.
  Display().SetToolListPrimary(false);
  Menus().SetNeedsRefresh(true);
  // The refresh flag is acted on in Update, so the colours are to be read only after this call.
  Menus().Update(0.016f);
  GUIElement* grey = List()->GetChild(5);
  EXPECT_FALSE(static_cast<Button*>(grey)->IsEnabled());
  EXPECT_EQ(grey->FindElement("icon")->GetRenderProxy().GetColor(),
            Shown({0.3f, 0.3f, 0.3f, 1.0f}));
  EXPECT_EQ(grey->GetRenderProxy().GetColor(), Shown({0.25f, 0.25f, 0.25f, 1.0f}));
  GUIElement* held = List()->GetChild(4);
  EXPECT_TRUE(static_cast<Button*>(held)->IsEnabled());
  EXPECT_EQ(held->FindElement("icon")->GetRenderProxy().GetColor(),
            Shown(GUILoader::GetInstance().GetColorVariable("Accent") * 1.5f));
  // Tool6 is available and not held, which makes it the plain look to compare the other two with.
  EXPECT_EQ(List()->GetChild(6)->FindElement("icon")->GetRenderProxy().GetColor(),
            Shown(GUILoader::GetInstance().GetColorVariable("OffWhite")));
}

TEST_F(MenuToolsTest, AGreyedToolChosenSaysWhatItNeeds) {
  HUD& hud = *TheCore().GetHUD();
  // An available tool says nothing.
  ASSERT_NE(Menus().SetHandTool(1, "Tool4"), nullptr);
  EXPECT_FALSE(hud.IsMessageActive());
  EXPECT_EQ(m_toolchain->GetUnavailableReason("Tool4"), "");
  EXPECT_EQ(m_toolchain->GetUnavailableReason("NoSuchTool"), "");
  // The greyed one is still taken up, and the HUD names what it lacks.
  const auto grey = Menus().SetHandTool(1, "Grey");
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->GetName(), "Grey");
  EXPECT_TRUE(hud.IsMessageActive());
  EXPECT_EQ(hud.GetLastMessage().text, "Grey needs a test surface");
  // A component that gives no reason still gets a line that says why.
  GreyComponent* component = nullptr;
  // The cast gives null for the tool's other components, such as its DefaultToolDevices, so only
  // the GreyComponent is picked.
  for (const auto& c : m_toolchain->GetToolFactory().FindPrimaryTool("Grey")->GetComponents())
    if (auto* g = dynamic_cast<GreyComponent*>(c.get())) component = g;
  ASSERT_NE(component, nullptr);
  component->reason.clear();
  // The reason was emptied on the primary tool, yet choosing it for the other hand must pick that
  // up too. Without a reason, the text after "needs" falls back to a general phrase.
  Menus().SetHandTool(0, "Grey");
  EXPECT_EQ(hud.GetLastMessage().text, "Grey needs what the current project lacks");
}

TEST_F(MenuToolsTest, AHandlersMenuMountsInTheHandsToolMenu) {
  const auto roi = Menus().SetHandTool(1, "RoiTool");
  ASSERT_NE(roi, nullptr);
  GUIElement* content = Menus().GetToolMenu(true)->FindElement("UserContentRight");
  ASSERT_NE(content, nullptr);
  ASSERT_EQ(content->GetChildCount(), 1u);
  EXPECT_EQ(content->GetChild(0), Menus().GetHandToolMenu(true));
  const auto& masks = Events().GetChannel<QF::BasicEvents::GUIAction>().m_masks;
  // 41 is 32 + 8 + 1, so the handler hears three groups, among them the 8 that the tool menu's
  // close action is sent on. at() throws if the handler is not subscribed, which also fails the
  // test.
  EXPECT_EQ(masks.at(roi->GetMenuHandler()), 41u);
  // A tool without a handler shows its description; the old menu goes at the next update.
  Menus().SetHandTool(1, "Tool4");
  // Still one child: the description has taken the place of the handler's menu instead of joining
  // it.
  ASSERT_EQ(content->GetChildCount(), 1u);
  EXPECT_NE(dynamic_cast<Label*>(content->GetChild(0)), nullptr);
  EXPECT_TRUE(roi->GetMenuHandler()->IsPaused());
  EXPECT_EQ(static_cast<Label*>(Menus().GetToolMenu(true)->FindElement("ToolNameRight"))->GetText(),
            "Tool4");
  Menus().Update(0.016f);
}

TEST_F(MenuToolsTest, OpeningAProjectRebuildsBothToolMenus) {
  Menus().SetHandTool(1, "RoiTool");
  Menus().SetHandTool(0, "Tool4");
  // Looks the label up on each call, so no pointer to a label is kept across a rebuild that may
  // replace it.
  const auto name = [&](bool right) {
    return static_cast<Label*>(
        Menus().GetToolMenu(right)->FindElement(right ? "ToolNameRight" : "ToolNameLeft"));
  };
  // The false text shows whether the rebuild happened: it would survive if a menu were left as it
  // was.
  name(true)->SetText("stale");
  name(false)->SetText("stale");
  // Of the tools whose menus are reset, "SWCTool" and "MeshCorrectorTool" are not loaded and
  // "transformTool" has no menu handler: they are passed over.
  Menus().RefreshToolsForProject(3);
  EXPECT_EQ(name(true)->GetText(), "RoiTool");
  EXPECT_EQ(name(false)->GetText(), "Tool4");
  EXPECT_TRUE(Display().IsViewVisible(9));
  EXPECT_FLOAT_EQ(Display().GetWristMenuWidth(), 0.75f);
  Menus().Update(0.016f);
  // The argument decides about view 9: 3 showed it above, and 1 has to hide it again.
  Menus().RefreshToolsForProject(1);
  EXPECT_FALSE(Display().IsViewVisible(9));
}

TEST_F(MenuToolsTest, IndicatorsMarkTheActiveSlotWhileTheMenuIsClosed) {
  for (bool right : {true, false})
    for (size_t slot = 0; slot < 3; ++slot)
      for (bool menuShown : {false, true}) {
        // Slot and view are set directly and not through a slot button, which would change both at
        // once. This way the open and closed menu can be tried with each slot.
        m_toolchain->SelectSlot(right, slot);
        Display().SetViewVisible(right ? 4 : 5, menuShown);
        // The indicators are brought up to date here, so both settings have to be made before it.
        Menus().Update(0.016f);
        // Indicators count from 1 and slots from 0: with slot 1 active and the menu closed, only
        // "Indicator2" shows; with the menu open, none does.
        for (size_t n = 1; n <= 3; ++n)
          EXPECT_EQ(Bar(right, "Indicator" + std::to_string(n))->m_visible,
                    n - 1 == slot && !menuShown)
              << (right ? "right" : "left") << " slot " << slot << " menu " << menuShown
              << " indicator " << n;
      }
}
