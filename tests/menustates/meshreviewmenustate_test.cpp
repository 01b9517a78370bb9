// The mesh review menu: its progress line, sorting, the selected row, picking a mesh in the
// project the menu shows, cutting long names and unknown actions.
#include "menustates/meshreviewmenustate/meshreviewmenustate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshset.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"

namespace {

using MeshReviewRows = std::vector<std::pair<std::string, std::string>>;

// Builds the name-to-tag map that SortedRows takes. The map keys on the name, so a repeated name
// keeps just its last tag.
std::map<std::string, std::shared_ptr<MeshTag>> MeshReviewTags(
    const std::vector<std::pair<std::string, int>>& tags) {
  std::map<std::string, std::shared_ptr<MeshTag>> out;
  for (const auto& [name, grade] : tags) {
    auto tag = std::make_shared<MeshTag>();
    tag->name = name;
    tag->grade = grade;
    out[name] = tag;
  }
  return out;
}

TEST(MeshReviewMenuRows, SortByUpperCasedNameOrByGradeText) {
  // The mixed case tells the two orders apart: the map itself runs Alpha, Delta, beta, gamma by
  // byte value, while the upper-cased order wanted below is Alpha, beta, Delta, gamma.
  const auto tags = MeshReviewTags({{"beta", 1}, {"Alpha", 0}, {"gamma", 2}, {"Delta", 1}});
  struct Case {
    int column;
    bool descending;
    MeshReviewRows expected;
  } cases[] = {
      {0, false, {{"Alpha", "Unreviewed"}, {"beta", "Good"}, {"Delta", "Good"}, {"gamma", "Bad"}}},
      {0, true, {{"gamma", "Bad"}, {"Delta", "Good"}, {"beta", "Good"}, {"Alpha", "Unreviewed"}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MeshReviewMenuState::SortedRows(tags, c.column, c.descending), c.expected)
        << c.column << c.descending;
  // By grade: "Bad" < "Good" < "Unreviewed" (the order among equal grades is not kept).
  const MeshReviewRows byGrade = MeshReviewMenuState::SortedRows(tags, 1, false);
  std::vector<std::string> grades;
  // Just the grade column is compared: beta and Delta are both "Good", so either may come first.
  for (const auto& row : byGrade) grades.push_back(row.second);
  EXPECT_EQ(grades, (std::vector<std::string>{"Bad", "Good", "Good", "Unreviewed"}));
  // A grade outside the known ones reads like grade 0.
  EXPECT_EQ(MeshReviewMenuState::GradeText(7), "Unreviewed");
}

TEST(MeshReviewMenuRows, LongNamesAreCutAtWholeCodePoints) {
  // Ten pixels per code point.
  const auto width = [](const std::string& s) {
    int points = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. "é" is C3 A9: C3 counts, A9
    // does not, so its two bytes measure 10 pixels.
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) ++points;
    return points * 10;
  };
  std::string accented;
  for (int i = 0; i < 60; ++i) accented += "\xC3\xA9";  // 600 px of "é"
  const std::string exact(54, 'a');                     // 540 px: kept
  const std::string cut = MeshReviewMenuState::FitLabelText(accented, width);
  EXPECT_EQ(MeshReviewMenuState::FitLabelText(exact, width), exact);
  // Without this stop, size() - 3 on a shorter string would wrap round to a huge unsigned value
  // and substr would throw.
  ASSERT_GE(cut.size(), 3u);
  // These three bytes are the UTF-8 form of the single character "…".
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
  // The limit holds for the name before the ellipsis; the ellipsis itself comes on top of it.
  EXPECT_LE(width(cut.substr(0, cut.size() - 3)), MeshReviewMenuState::kCutNameWidth);
  // 100 bytes are 50 whole "é", or 500 pixels by the measure above. An odd byte count here would
  // mean a character cut in half.
  EXPECT_EQ(cut.substr(0, cut.size() - 3), accented.substr(0, 100));
  // The result is valid UTF-8 to iconv.
  OvTest::TempDir folder;
  OvTest::WriteFile(folder / "name.txt", cut);
  EXPECT_EQ(OvTest::RunCommand("iconv -f UTF-8 -t UTF-32 " +
                               OvTest::ShellQuote((folder / "name.txt").string()) + " > /dev/null"),
            0);
}

// The names and actions are plain strings in both the XML and the code, so a renamed element would
// still compile; this test catches it.
TEST(MeshReviewMenuLayouts, HoldEveryElementAndActionTheMenuUses) {
  const std::string folder = std::string(OV_RESOURCES_DIR) + "/Menus/";
  const std::string menu = folder + "MeshReviewMenu.xml";
  const std::string row = folder + "MeshReviewButtonTemplate.xml";
  // Both files must be well-formed before the script below parses them.
  ASSERT_EQ(OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote(menu) + " " +
                               OvTest::ShellQuote(row)),
            0);
  std::string output;
  // The script gathers each name and action attribute at any depth, without regard to element
  // type. It stops at the first layout that lacks one and prints what is missing, which the
  // failure message then shows.
  ASSERT_EQ(OvTest::RunPython("import sys, xml.etree.ElementTree as ET\n"
                              "for path, names, actions in ((" +
                                  ("'" + menu + "'") +
                                  ", ['ScrollList', 'ProgressLabel', 'TextName', 'TextType'],"
                                  " ['meshReview_update', 'meshReview_return', 'sort_name',"
                                  " 'sort_type']), (" +
                                  ("'" + row + "'") +
                                  ", ['icon1', 'Button', 'ButtonLabel', 'ButtonStatusLabel'],"
                                  " ['mesh_action'])):\n"
                                  "    root = ET.parse(path).getroot()\n"
                                  "    have = {e.get('name') for e in root.iter()}\n"
                                  "    acts = {e.get('action') for e in root.iter()}\n"
                                  "    missing = [n for n in names if n not in have] + "
                                  "[a for a in actions if a not in acts]\n"
                                  "    if missing: print(path, missing); sys.exit(1)\n",
                              &output),
            0)
      << output;
}

class MeshReviewMenuTest : public OvMenuTest::MenuCoreTest {
 protected:
  // The project and its tags are set up before the review menu is pushed, so the menu finds all
  // ten meshes from the start.
  void SetUp() override {
    MenuCoreTest::SetUp();
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    m_project = new VoxelProject(m_core.get(), false);
    m_core->SetProject(m_project);
    MeshManager* meshes = m_project->GetMeshManager();
    // Grades come out as 1, 2, 1 for mesh0 to mesh2 and 0 for the other seven, that is Good, Bad,
    // Good and then Unreviewed: three reviewed of ten.
    for (int i = 0; i < 10; ++i)
      meshes->GetOrAddTag("mesh" + std::to_string(i))->grade = i < 3 ? 1 + i % 2 : 0;
    // Googletest allows one stdout capture at a time, so each one must be ended before the next
    // begins.
    testing::internal::CaptureStdout();
    // This state lies under the review menu, so that there is something to return to when the menu
    // pops.
    Menus().PushState<EmptyMenuState>();
    m_menu = Menus().PushState<MeshReviewMenuState>();
    testing::internal::GetCapturedStdout();
    m_menu->Update(0.0f);
  }
  // Looks the list up anew at each call. The cast is unchecked, so the layout's "ScrollList" has
  // to be a ScrollWindow.
  ScrollWindow* List() {
    return static_cast<ScrollWindow*>(m_menu->GetRoot()->FindElement("ScrollList"));
  }
  std::string LabelText(GUIElement* root, const char* name) {
    auto* label = dynamic_cast<Label*>(root->FindElement(name));
    return label ? label->GetText() : "<none>";
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (size_t i = 0; i < List()->GetChildCount(); ++i)
      names.push_back(LabelText(List()->GetChild(i), "ButtonLabel"));
    return names;
  }

  VoxelProject* m_project = nullptr;
  MeshReviewMenuState* m_menu = nullptr;
};

TEST_F(MeshReviewMenuTest, ListsEveryMeshWithItsGradeAndTheProgress) {
  EXPECT_EQ(LabelText(m_menu->GetRoot(), "ProgressLabel"), "Progress Reviewed: 3 / 10");
  ASSERT_EQ(List()->GetChildCount(), 10u);
  EXPECT_EQ(LabelText(List()->GetChild(0), "ButtonStatusLabel"), "Good");
  EXPECT_EQ(LabelText(List()->GetChild(1), "ButtonStatusLabel"), "Bad");
  EXPECT_EQ(LabelText(List()->GetChild(3), "ButtonStatusLabel"), "Unreviewed");
  const std::vector<LayoutConstraint>& c = List()->GetChild(2)->GetLayoutConstraints();
  // The constraints are read by position below, so their count is settled first.
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1].kind, LayoutConstraint::Top);
  EXPECT_EQ(c[1].unit, LayoutConstraint::Pt);
  EXPECT_EQ(c[1].value, 120.0f);
  EXPECT_EQ(c[3].kind, LayoutConstraint::Height);
  EXPECT_EQ(c[3].value, 0.15f);
  // The arrow bytes are ▲ for ascending and, further down, ▼ for descending. The column not sorted
  // by keeps its trailing space and has no arrow.
  EXPECT_EQ(LabelText(m_menu->GetRoot(), "TextName"), "<b>Name</b> \xE2\x96\xB2");
  EXPECT_EQ(LabelText(m_menu->GetRoot(), "TextType"), "<b>Status</b> ");

  // Name again: descending; once more: ascending; then grade: ascending by grade text.
  Send("sort_name", 1);
  m_menu->Update(0.0f);
  // With one-digit numbers the text order equals the number order, so descending starts at mesh9.
  EXPECT_EQ(Names().front(), "mesh9");
  EXPECT_EQ(LabelText(m_menu->GetRoot(), "TextName"), "<b>Name</b> \xE2\x96\xBC");
  Send("sort_name", 1);
  m_menu->Update(0.0f);
  EXPECT_EQ(Names().front(), "mesh0");
  Send("sort_type", 1);
  m_menu->Update(0.0f);
  // mesh1 is the sole "Bad" mesh, so the first row is certain. The last may be any of the seven
  // unreviewed ones, hence the check of its grade and not its name.
  EXPECT_EQ(LabelText(List()->GetChild(0), "ButtonStatusLabel"), "Bad");
  EXPECT_EQ(LabelText(List()->GetChild(9), "ButtonStatusLabel"), "Unreviewed");
  EXPECT_EQ(LabelText(m_menu->GetRoot(), "TextType"), "<b>Status</b> \xE2\x96\xB2");
}

TEST_F(MeshReviewMenuTest, PickingAMeshSelectsItsRowInAccent) {
  Send("mesh_action", 1, "mesh4");
  m_menu->Update(0.0f);
  ASSERT_TRUE(m_project->GetMeshSetPtr()->GetCurrentTag());
  EXPECT_EQ(m_project->GetMeshSetPtr()->GetCurrentTag()->name, "mesh4");
  const glm::vec4 accent = GUILoader::GetInstance().GetColorVariable("Accent");
  // The accent goes through a proxy's SetColor and GetColor as well, so both sides of the
  // comparison below have the proxy's form of a colour.
  QF::RenderProxy probe;
  probe.SetColor(accent);
  for (size_t i = 0; i < List()->GetChildCount(); ++i) {
    GUIElement* button = List()->GetChild(i)->FindElement("Button");
    ASSERT_NE(button, nullptr);
    const bool selected = LabelText(List()->GetChild(i), "ButtonLabel") == "mesh4";
    // Checks both ways: mesh4's button has the accent and no other button does.
    EXPECT_EQ(button->GetRenderProxy().GetColor() == probe.GetColor(), selected) << i;
  }
  // A name the project does not have changes nothing.
  Send("mesh_action", 1, "nothing");
  EXPECT_EQ(m_project->GetMeshSetPtr()->GetCurrentTag()->name, "mesh4");
}

TEST_F(MeshReviewMenuTest, UnknownActionsAreReported) {
  OvTest::LogCapture log;
  Send("no_such_action", 1);
  EXPECT_TRUE(log.Contains("W: Unknown event: no_such_action")) << log.Text();
  // The source path and line number are part of the expected log text, so a change to the number
  // the menu reports must be made here too.
  EXPECT_TRUE(log.Contains("File:sources/menustates/meshreviewmenustate\nline:331")) << log.Text();
}

TEST_F(MeshReviewMenuTest, ReturnLeavesReviewModeAndPops) {
  // Review mode is switched on first, so that finding it off afterwards is the action's doing.
  m_project->GetMeshSetPtr()->SetReviewMode(true);
  testing::internal::CaptureStdout();
  Send("meshReview_return", 1);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(m_project->GetMeshSetPtr()->IsReviewMode());
  // The menu has been popped by now, so the checks read the project and the state stack, not
  // m_menu.
  EXPECT_NE(dynamic_cast<EmptyMenuState*>(Menus().GetCurrentState()), nullptr);
}

}  // namespace
