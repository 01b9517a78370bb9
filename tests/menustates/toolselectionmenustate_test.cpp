// The tool-selection menu: the grid, the hand labels, unavailable tools and the hand that a
// choice goes to.
#include "menustates/toolselectionmenustate/toolselectionmenustate.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfvr/vrselector.h"
#include "support/fakevr.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"

namespace {

// A component that makes its tool unavailable.
class UnavailableComponent : public ToolComponent {
 public:
  explicit UnavailableComponent(Tool* tool) : ToolComponent(tool) {}
  // Tool3 also keeps the DefaultToolDevices component from the list, so one component answering
  // true is enough to make the whole tool unavailable.
  bool IsUnavailable() override { return true; }
};

// Ten tools in display order ("ToolSelector" is never listed).
std::string ToolSelectionToolList() {
  // With this entry the file holds eleven tools, while the grid test expects ten buttons.
  std::string xml = "<tools>\n<tool name=\"ToolSelector\" displayName=\"Selector\" order=\"0\"/>\n";
  xml +=
      "<tool name=\"None\" displayName=\"None\" order=\"1\"><component "
      "class=\"DefaultToolDevices\"/></tool>\n";
  xml +=
      "<tool name=\"transformTool\" displayName=\"Transform\" order=\"2\"><component "
      "class=\"DefaultToolDevices\"/></tool>\n";
  xml +=
      "<tool name=\"CutplaneTool\" displayName=\"Cut Plane\" order=\"3\"><component "
      "class=\"DefaultToolDevices\"/></tool>\n";
  // Gives Tool3 to Tool9 the orders 4 to 10. With None, Transform and Cut Plane in front of them,
  // ToolN lands at grid index N.
  for (int i = 3; i < 10; ++i)
    xml += "<tool name=\"Tool" + std::to_string(i) + "\" displayName=\"Tool " + std::to_string(i) +
           "\" order=\"" + std::to_string(i + 1) + "\"><component class=\"DefaultToolDevices\"/>" +
           "</tool>\n";
  return xml + "</tools>\n";
}

class ToolSelectionTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    // The list is loaded below by its bare name, so the file must exist and its directory must be
    // a search path before LoadTools runs.
    OvTest::WriteFile(m_dir.Path() / "SelectionTools.xml", ToolSelectionToolList());
    QF::FileSystem::AddResourcesSearchPath(m_dir.Path().string());
    m_toolchain = std::make_shared<Toolchain>(&TheCore());
    // The test's own list alone: Init would first load the shipped list, whose tools would
    // join these.
    m_toolchain->GetToolFactory().LoadTools(m_toolchain, "SelectionTools.xml");
    m_toolchain->GetToolFactory().FindPrimaryTool("Tool3")->AddComponent<UnavailableComponent>();
    Menus().SetToolchain(m_toolchain);
    m_vr = std::make_shared<OvTest::FakeVR>();
    TheCore().GetVRSelector()->SetVR(m_vr);
    m_vr->Left();
    m_vr->Right();
    m_vr->DispatchEvents(*m_toolchain);
    // gtest allows one stdout capture at a time, so this one has to end before a test or TearDown
    // starts another.
    testing::internal::CaptureStdout();
    Menus().PushState<EmptyMenuState>();
    m_menu = Menus().PushState<ToolSelectionMenuState>();
    testing::internal::GetCapturedStdout();
    m_list = m_menu->GetRoot()->FindElement("ToolList");
  }
  void TearDown() override {
    testing::internal::CaptureStdout();
    // The states are popped while the machine still has its toolchain. m_menu and m_list point
    // into the popped state and must not be used from here on.
    Menus().PopAllStates();
    testing::internal::GetCapturedStdout();
    Menus().SetToolchain(nullptr);
    MenuCoreTest::TearDown();
  }
  // Matches the button's argument, which is the tool's internal name, because the element's own
  // name is the display name: "Tool5" against "Tool 5". Returns null for a tool without a button.
  // The cast is unchecked, so the list must hold nothing but buttons.
  GUIElement* ButtonOf(const std::string& tool) {
    for (const auto& child : m_list->GetChildren())
      if (static_cast<Button*>(child.get())->GetArgument() == tool) return child.get();
    return nullptr;
  }
  OvTest::TempDir m_dir;
  std::shared_ptr<Toolchain> m_toolchain;
  std::shared_ptr<OvTest::FakeVR> m_vr;
  ToolSelectionMenuState* m_menu = nullptr;
  GUIElement* m_list = nullptr;
};

// In a button's constraint list, index 2 is the top offset and index 3 the left one.
float ConstraintAt(const GUIElement* e, size_t i) {
  return e->GetLayoutConstraints()[i].value;
}

}  // namespace

TEST_F(ToolSelectionTest, EightColumnsAndRowsOf1Point4Steps) {
  ASSERT_NE(m_list, nullptr);
  ASSERT_EQ(m_list->GetChildCount(), 10u);
  // The template's first constraint (110) plus its last (40).
  const float step = 150.0f;
  // A row holds eight buttons, so index 7 ends the first row at left 7 * 150 = 1050 and index 8
  // starts the second at top 1.4 * 150 = 210. Index 9 checks that the column advances within that
  // second row.
  struct Case {
    size_t index;
    float left, top;
  } cases[] = {
      {0, 0.0f, 0.0f}, {7, 7 * step, 0.0f}, {8, 0.0f, 1.4f * step}, {9, step, 1.4f * step}};
  for (const Case& c : cases) {
    const GUIElement* button = m_list->GetChild(c.index);
    EXPECT_FLOAT_EQ(ConstraintAt(button, 3), c.left) << c.index;
    EXPECT_FLOAT_EQ(ConstraintAt(button, 2), c.top) << c.index;
  }
  EXPECT_EQ(m_list->GetChild(1)->GetName(), "Transform");
  EXPECT_EQ(static_cast<Button*>(m_list->GetChild(1))->GetAction(), "toolbuttom_action");
}

TEST_F(ToolSelectionTest, HandLabelsAndTheChoosingHand) {
  // The right (primary) controller chooses: the right hand's active slot takes the tool.
  Send("toolbuttom_action", 1, "Tool5", 0.0f, 0);
  // The last argument is the hand: 0 sets the primary tool, 1 the secondary.
  Send("toolbuttom_action", 1, "Tool6", 0.0f, 1);
  EXPECT_EQ(m_toolchain->GetPrimaryToolName(), "Tool5");
  EXPECT_EQ(m_toolchain->GetSecondaryToolName(), "Tool6");
  m_menu->Update(0.016f);
  const auto labels = [&](const std::string& tool) {
    GUIElement* button = ButtonOf(tool);
    return std::make_pair(button->FindElement("RightToolLabel")->m_visible,
                          button->FindElement("LeftToolLabel")->m_visible);
  };
  EXPECT_EQ(labels("Tool5"), std::make_pair(true, false));
  EXPECT_EQ(labels("Tool6"), std::make_pair(false, true));
  EXPECT_EQ(labels("Tool7"), std::make_pair(false, false));
  // Tool5 now goes to the left hand too, replacing Tool6, so one button has to show both labels.
  Send("toolbuttom_action", 1, "Tool5", 0.0f, 1);
  m_menu->Update(0.016f);
  EXPECT_EQ(labels("Tool5"), std::make_pair(true, true));
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("AccentBrightSolid");
  // The expected colour goes through a proxy as well, so both sides are compared in the form
  // GetColor returns.
  QF::RenderProxy expected;
  expected.SetColor(accent);
  EXPECT_EQ(ButtonOf("Tool5")->GetRenderProxy().GetColor(), expected.GetColor());
}

TEST_F(ToolSelectionTest, CloseMenuHidesTheMenuView) {
  // Shown first, so that the check below sees a change and not a view that was hidden all along.
  Display().SetViewVisible(0, true);
  Send("close_menu", 1);
  EXPECT_FALSE(Display().IsViewVisible(0));
  // Calling into m_menu here relies on close_menu hiding the view without destroying the state.
  EXPECT_EQ(m_menu->GetType(), 8);
}

TEST_F(ToolSelectionTest, UnavailableToolsAreGreyButSelectable) {
  m_menu->Update(0.016f);
  GUIElement* grey = ButtonOf("Tool3");
  ASSERT_NE(grey, nullptr);
  QF::RenderProxy expected;
  expected.SetColor(glm::vec4(0.3f, 0.3f, 0.3f, 1.0f));
  EXPECT_EQ(grey->GetRenderProxy().GetColor(), expected.GetColor());
  EXPECT_TRUE(static_cast<Button*>(grey)->IsEnabled());
  expected.SetColor(glm::vec4(0.7f, 0.7f, 0.7f, 1.0f));
  EXPECT_EQ(ButtonOf("Tool4")->GetRenderProxy().GetColor(), expected.GetColor());
  Send("toolbuttom_action", 1, "Tool3", 0.0f, 0);
  EXPECT_EQ(m_toolchain->GetPrimaryToolName(), "Tool3");
}
