// The multivariate data tool over a full Core and a volume project without a file: the
// variable list, axis choices and swaps, source switches and their labels, and the radial
// button that hides and shows the plot.
#include <gtest/gtest.h>

#include "core.h"
#include "foundation/multivariatedata/mvdvisualization.h"
#include "interactiveobject/interactivecuboiddualtransformation.h"
#include "interactiveobject/objectscene.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "statesync/worldstate.h"
#include "support/tempdir.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoollogic.h"
#include "toolchain/components/multivariatedatatool/multivariatedatatoolmenuhandler.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"

namespace {

// Builds a Core with a project that has no file, and a primary tool carrying the logic, the menu
// handler and the radial menu. A test puts a plot into the project's data map under a source,
// selects that source in the world state, then sends GUI actions to the menu handler or presses
// the logic's button. Results are read back from the plot's axis vector, the menu's elements and
// the radial labels. Plot must run before LoadMenu where a test expects the list to show its
// columns, and the list helpers need a loaded menu.
class MultivariateDataToolTest : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    OvTest::AddShippedResources();
    // The loader is a singleton that outlives the fixture, so the folder is kept here and put back
    // in TearDown; otherwise later tests would look for their layouts in "Menus/".
    m_guiFolder = GUILoader::GetInstance().GetGUIFolder();
    GUILoader::GetInstance().SetGUIFolder("Menus/");
    m_core = std::make_unique<Core>(glm::ivec2(72, 72), true);
    // The project is handed to the core and never deleted here; m_project is a plain pointer kept
    // for convenience.
    m_project = new VoxelProject(m_core.get());
    m_core->SetProject(m_project);
    m_tool = std::make_shared<Tool>(m_core.get(), "MultivariateDataTool");
    m_tool->SetIsPrimary(true);
    m_logic = m_tool->AddComponent<MultivariateDataToolLogic>();
    m_menu = m_tool->AddComponent<MultivariateDataToolMenuHandler>();
    m_tool->AddComponent<RadialMenuComponent>();
  }
  void TearDown() override {
    // The tool was built with a raw pointer to the core, so it is released first. m_logic and
    // m_menu point into the tool and are dead from here on.
    m_tool.reset();
    m_core.reset();
    GUILoader::GetInstance().SetGUIFolder(m_guiFolder);
  }
  // A plot of the named float columns on `source`, made current.
  std::shared_ptr<MVD::Visualization> Plot(const std::vector<std::string>& names,
                                           MVD::DataSource source = MVD::SavedData) {
    std::vector<std::shared_ptr<MVD::Column>> columns;
    for (const std::string& name : names) {
      columns.push_back(std::make_shared<MVD::FloatColumn>());
      columns.back()->SetName(name);
    }
    MVD::DataSet set("set", columns);
    // One row named "0" with the value "1" in each column. SourceSwitchesAndLabels later counts
    // this single row to see that the data survived.
    set.AddRow("0", std::vector<std::string>(names.size(), "1"));
    auto plot = std::make_shared<MVD::Visualization>(m_core.get(), set);
    // Assigning by key replaces whatever plot the source had. The tool finds the plot through this
    // map and the source field set next, so both are needed.
    m_project->GetMultivariateDataMap()[source] = plot;
    SetSource(source);
    return plot;
  }
  void SetSource(int source) {
    m_core->GetWorldState()->SetField(StateSync::RecordOffset::MVDSource, uint8_t(source));
  }
  void Act(const std::string& action, const std::string& argument = "") {
    QF::BasicEvents::GUIAction event;
    event.action = action;
    event.argument = argument;
    // The event goes straight to the handler and no widget is touched. A test that needs the radio
    // button itself to have changed must select its option separately.
    m_menu->EventReceiver_OnEvent(event);
  }
  ScrollWindow* List() {
    return dynamic_cast<ScrollWindow*>(m_menu->menu->FindElement("variables_scrollwindow"));
  }
  RadioButton* Options(const std::string& name) {
    // Neither lookup is checked for null, so the menu must be loaded and the name must be in the
    // list.
    return dynamic_cast<RadioButton*>(List()->FindElement(name)->FindElement("radio_button"));
  }
  std::string SourceText() {
    return dynamic_cast<Label*>(m_menu->menu->FindElement("label_source"))->GetText();
  }
  std::string m_guiFolder;
  std::unique_ptr<Core> m_core;
  VoxelProject* m_project = nullptr;
  std::shared_ptr<Tool> m_tool;
  MultivariateDataToolLogic* m_logic = nullptr;
  MultivariateDataToolMenuHandler* m_menu = nullptr;
};

TEST_F(MultivariateDataToolTest, ListsTheVariables) {
  Plot({"a", "b", "c", "d", "e"});
  ASSERT_NE(m_menu->LoadMenu(), nullptr);
  ScrollWindow* list = List();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetChildCount(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    GUIElement* item = list->GetChild(i);
    EXPECT_EQ(item->GetName(), std::string(1, char('a' + i)));
    ASSERT_EQ(item->GetChildCount(), 1u);
    GUIElement* root = item->GetChild(0);  // "item_root", renamed
    EXPECT_EQ(root->GetName(), item->GetName());
    // Without this flag an item lacking a Top constraint would pass unnoticed, since the loop
    // would compare nothing.
    bool top = false;
    for (const LayoutConstraint& c : root->GetLayoutConstraints())
      if (c.kind == LayoutConstraint::Top) {
        // Rows are stacked 175 apart: the third is at 350, and five rows give the internal length
        // of 875 checked below.
        EXPECT_EQ(c.value, 175.0f * float(i));
        top = true;
      }
    EXPECT_TRUE(top);
  }
  EXPECT_EQ(dynamic_cast<Label*>(list->GetChild(1)->FindElement("var_number"))->GetText(), "2/5");
  EXPECT_EQ(list->GetInternalLength(), 875.0f);
  // The option is the axis index plus one, and 0 means no axis. A new plot gives its first four
  // columns the four axes, so "a" on axis 0 shows 1, while "e", the fifth, shows 0.
  EXPECT_EQ(Options("a")->GetSelectedIndex(), 1);
  EXPECT_EQ(Options("e")->GetSelectedIndex(), 0);
  EXPECT_EQ(Options("a")->m_action, "var_a");
  EXPECT_EQ(SourceText(), "Annotation");
}

TEST_F(MultivariateDataToolTest, AxisChoicesSwapAndPushOff) {
  auto plot = Plot({"A", "x", "B", "cell_area"});
  // The first argument is the column, the second the axis, and -1 empties the axis. The default
  // order 0, 1, 2, 3 thus becomes 0, -1, 2, -1.
  plot->SetAxisIndex(-1, 1);
  plot->SetAxisIndex(-1, 3);  // A on axis 1, B on axis 3
  m_menu->LoadMenu();
  EXPECT_EQ(plot->GetAxisIndex(), glm::ivec4(0, -1, 2, -1));
  // Option 3 is axis index 2, which B (column 2) holds. As A already has axis 0, the two trade
  // places, and B's radio button must follow to option 1.
  Act("var_A", "3");
  EXPECT_EQ(plot->GetAxisIndex(), glm::ivec4(2, -1, 0, -1));
  EXPECT_EQ(Options("B")->GetSelectedIndex(), 1);
  EXPECT_EQ(plot->GetToolFlags(), (std::pair<bool, bool>{true, true}));  // published

  // A name with "_" is found whole.
  Options("cell_area")->SelectCheckBoxOption(0);
  Act("var_cell_area", "2");
  EXPECT_EQ(plot->GetAxisIndex()[1], 3);
  // A column without an axis pushes the holder off; option 0 takes a column off.
  Act("var_x", "1");
  EXPECT_EQ(plot->GetAxisIndex(), glm::ivec4(1, 3, 0, -1));
  EXPECT_EQ(Options("B")->GetSelectedIndex(), 0);
  Options("x")->SelectCheckBoxOption(1);
  Act("var_x", "0");
  EXPECT_EQ(plot->GetAxisIndex(), glm::ivec4(-1, 3, 0, -1));
  // The other hand's copy is asked to refresh.
  EXPECT_EQ(plot->GetToolFlags(), (std::pair<bool, bool>{false, true}));
  // A name that matches no column must leave the axes alone.
  Act("var_nothing", "2");
  EXPECT_EQ(plot->GetAxisIndex(), glm::ivec4(-1, 3, 0, -1));
}

TEST_F(MultivariateDataToolTest, SourceSwitchesAndLabels) {
  auto plot = Plot({"a", "b", "c"}, MVD::AnnotatedMasks);
  m_menu->LoadMenu();
  // Loading the menu and stepping back to the same source give different texts, "Masks
  // Annotations" here and "Mask Annotation" below, so each path is pinned by its own string.
  EXPECT_EQ(SourceText(), "Masks Annotations");
  Act("next_source");
  EXPECT_EQ(SourceText(), "None");
  EXPECT_EQ(m_project->GetCurrentMultivariateDataSource(), MVD::None);
  Act("previous_source");
  EXPECT_EQ(SourceText(), "Mask Annotation");
  EXPECT_EQ(m_project->GetCurrentMultivariateDataSource(), MVD::AnnotatedMasks);
  // The plot is grabbable once, however often it is published.
  Act("next_source");
  Act("previous_source");
  const auto grabbable = m_core->GetObjectScene()->GetGroup("Default");
  // std::count compares with the elements' own pointer type, hence the cast of the cuboid to its
  // base.
  EXPECT_EQ(std::count(grabbable.begin(), grabbable.end(),
                       std::static_pointer_cast<InteractiveObject>(plot->GetCuboid())),
            1);
  // The switch rebuilt the list for the new source at the next update; the data stays.
  m_menu->Update(0.0f);
  EXPECT_EQ(List()->GetChildCount(), 3u);
  EXPECT_EQ(plot->GetDataSet().GetColumns()[0]->GetRowCount(), 1u);
}

TEST_F(MultivariateDataToolTest, RadialButtonHidesAndShows) {
  auto plot = Plot({"a", "b", "c"});
  EXPECT_FALSE(m_logic->IsUnavailable());
  // The press is what works out the section's label and command from the current plot. After
  // RunSection changes the visibility, another press is needed before the label turns to "Show".
  m_logic->OnButtonPress(nullptr, nullptr, QF::VR::IController::Pad);
  EXPECT_EQ(m_logic->GetSection().label, "Hide Scatter Plot");
  EXPECT_EQ(m_tool->GetRadialMenu()->GetButtonLabel(0), "Hide Scatter Plot");
  m_logic->RunSection();
  EXPECT_FALSE(plot->IsVisible());
  m_logic->OnButtonPress(nullptr, nullptr, QF::VR::IController::Pad);
  EXPECT_EQ(m_logic->GetSection().label, "Show Scatter Plot");
  m_logic->RunSection();
  EXPECT_TRUE(plot->IsVisible());
  // No plot was stored under source 7, so the press must leave an empty label and no command that
  // could run on a missing plot.
  SetSource(7);
  m_logic->OnButtonPress(nullptr, nullptr, QF::VR::IController::Pad);
  EXPECT_EQ(m_logic->GetSection().label, "");
  EXPECT_FALSE(m_logic->GetSection().command);

  // The keys stay in the map with null plots, so the logic has to test the pointers and not just
  // whether the map has entries.
  for (auto& [source, each] : m_project->GetMultivariateDataMap()) each.reset();
  EXPECT_TRUE(m_logic->IsUnavailable());
  m_core->CloseProjects();
  EXPECT_TRUE(m_logic->IsUnavailable());
}

}  // namespace
