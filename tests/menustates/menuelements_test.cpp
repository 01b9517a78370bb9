// How the menus reach into their layouts: the shipped layouts hold every element the menus
// look up by name and send the actions the menus handle (read back with Python's
// ElementTree), and a layout that lacks elements is reported once per element and layout
// while the menus go on without them.
#include "menustates/menuelements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/menutestcore.h"
#include "qfframework/qffilesystem/qffilesystem.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "support/logcapture.h"
#include "support/python.h"
#include "support/tempdir.h"
#include "taskmanager/taskmanager.h"

namespace {

// What the menus need of each shipped layout. "A/B" is an element B below an element A;
// "A@act" an element A whose action is "act", "A@act=arg" one with that argument too;
// "@act" any element of the layout sending "act".
struct MenuElementsLayoutNeeds {
  // The name is used twice: as the first word of a line in needs.txt and as the file name joined
  // to the menu folder. It must therefore hold no whitespace.
  const char* layout;
  // The script splits each line on whitespace into exactly two words, so a need with a space in it
  // would stop the script with an error. The characters "/", "@" and "=" act as separators and
  // can't be part of an element name here.
  std::vector<const char*> needs;
};

// Names are matched exactly, case and spelling included, so renaming an element in a layout means
// changing its entry here too. An element may sit at any depth below the one before the "/". For
// example, "Checkbox0@ToggleChn=0" splits into the path "Checkbox0", the action "ToggleChn" and
// the argument "0". That argument is a non-empty string, so Python treats it as true and does
// compare it.
const MenuElementsLayoutNeeds kMenuElementsNeeds[] = {
    {"NavigationBar.xml",
     {"ProjectsButton/Icon", "ImageSettingsButton/Icon", "ExitProjectButton/Icon",
      "TutorialsButton/Icon", "SettingsButton/Icon", "PinIcon", "ProjectsButton@projects",
      "ImageSettingsButton@image_settings", "ExitProjectButton@exit_project",
      "TutorialsButton@tutorials", "SettingsButton@settings", "@tools", "@move_menu",
      "@lock_menu_position"}},
    {"ToolbarRight.xml",
     {"Tool1Button/Icon", "Tool1Button/ToolLabel", "Tool1Button/Name", "Tool2Button/Icon",
      "Tool2Button/ToolLabel", "Tool2Button/Name", "Tool3Button/Icon", "Tool3Button/ToolLabel",
      "Tool3Button/Name", "Indicator1", "Indicator2", "Indicator3", "Tool1Button@tool1_right",
      "Tool2Button@tool2_right", "Tool3Button@tool3_right",
      "ToolListDropdownButton1@tool1_dropdown_right",
      "ToolListDropdownButton2@tool2_dropdown_right",
      "ToolListDropdownButton3@tool3_dropdown_right"}},
    {"ToolbarLeft.xml",
     {"Tool1Button/Icon", "Tool1Button/ToolLabel", "Tool1Button/Name", "Tool2Button/Icon",
      "Tool2Button/ToolLabel", "Tool2Button/Name", "Tool3Button/Icon", "Tool3Button/ToolLabel",
      "Tool3Button/Name", "Indicator1", "Indicator2", "Indicator3", "Tool1Button@tool1_left",
      "Tool2Button@tool2_left", "Tool3Button@tool3_left",
      "ToolListDropdownButton1@tool1_dropdown_left", "ToolListDropdownButton2@tool2_dropdown_left",
      "ToolListDropdownButton3@tool3_dropdown_left"}},
    {"ToolmenuRight.xml",
     {"ToolNameRight", "ToolIconRight", "UserContentRight", "LockButtonRight/Icon",
      "LockButtonRight@lock_right_tool_menu", "@close_right_tool_menu", "@right_tool_icon_action"}},
    {"ToolmenuLeft.xml",
     {"ToolNameLeft", "ToolIconLeft", "UserContentLeft", "LockButtonLeft/Icon",
      "LockButtonLeft@lock_left_tool_menu", "@close_left_tool_menu", "@left_tool_icon_action"}},
    {"ToolList.xml",
     {"ToolList", "ToolButtomTemplate/icon", "ToolButtomTemplate/ToolButtomLabel",
      "ToolButtomTemplate/RightToolLabel", "ToolButtomTemplate/LeftToolLabel",
      "ToolButtomTemplate@tool_list_buttom_action", "@close_tool_list"}},
    {"ViewerPodium.xml",
     {"VolumeSlider@viewer_podium_volume_slider_change", "PlayPauseButton/Icon",
      "PlayPauseButton/play_pause_label", "VolumeButton/Icon",
      "PlayPauseButton@viewer_podium_play_pause", "VolumeButton@viewer_podium_volume_button",
      "@viewer_podium_next", "@viewer_podium_previous", "@viewer_podium_close"}},
    {"Prompt.xml",
     {"promptTitle", "promptLabel", "Option1Button/option1Label", "Option2Button/option2Label",
      "Option3Button/option3Label", "Icon", "Option1Button@promptOption1",
      "Option2Button@promptOption2", "Option3Button@promptOption3"}},
    {"WristMenu.xml",
     {"CheckboxList_1", "Checkbox0@ToggleChn=0", "Checkbox1@ToggleChn=1", "Checkbox2@ToggleChn=2",
      "Checkbox3@ToggleChn=3", "Label0", "Label1", "Label2", "Label3"}},
    {"ColorSwitchMenu.xml",
     {"wire1",
      "wire2",
      "wire3",
      "wire4",
      "Channel#1",
      "Channel#2",
      "Channel#3",
      "Channel#4",
      "Channel#1Background",
      "Channel#2Background",
      "Channel#3Background",
      "Channel#4Background",
      "EndPoint1",
      "EndPoint2",
      "EndPoint3",
      "EndPoint4",
      "ColorsBlock",
      "ChannelBlock",
      "colorblind_checkbox@color_blind",
      "@colorSwitch_exit"}},
    {"HelpMenu.xml", {"ScrollList", "@help_exit", "@close_menu", "@online_tutorials"}},
    {"HelpMenuButtonTemplate.xml", {"ButtonLabel", "Button@help_menu_action"}},
    {"MultipleChoiceMenu.xml", {"ScrollList"}},
    {"MultipleChoiceQuestionItemTemplate.xml", {"QuestionItem", "QuestionLabel", "Gray"}},
    {"MultipleChoiceItemTemplate.xml",
     {"MultipleChoiceItem@multiple_choice_action", "ButtonLabel",
      "ThumbnailContainer/ThumbnailText", "Gray"}},
    {"Toolbar.xml",
     {"ToolList", "ToolButtomTemplate/ToolButtomLabel", "ToolButtomTemplate/RightToolLabel",
      "ToolButtomTemplate/LeftToolLabel", "ToolButtomTemplate@toolbuttom_action", "@close_menu"}},
};

// Reads "layout need" lines from argv[1]/needs.txt and prints every need the layout in the
// shipped menu folder does not meet, then "checked N".
const char* const kMenuElementsScript = R"(
import sys, xml.etree.ElementTree as ET
folder = sys.argv[1]
menus = open(folder + '/menus.txt').read().strip()
checked = 0
for line in open(folder + '/needs.txt'):
    layout, need = line.split()
    root = ET.parse(menus + '/' + layout).getroot()
    path, _, sent = need.partition('@')
    action, _, argument = sent.partition('=')
    found = [root]
    for name in filter(None, path.split('/')):
        found = [e for f in found for e in f.iter() if e is not f and e.get('name') == name]
    candidates = found if path else list(root.iter())
    if action:
        found = [e for e in candidates if e.get('action') == action and
                 (not argument or e.get('argument') == argument)]
    if not found:
        print('missing', layout, need)
    checked += 1
print('checked', checked)
)";

// The table is handed to the script as text, and the script's whole output is compared. One unmet
// need adds a "missing" line and fails the test with the layout and need by name.
TEST(MenuElementsShipped, LayoutsHoldTheElementsAndActionsTheMenusUse) {
  OvTest::TempDir dir;
  std::string needs;
  size_t count = 0;
  for (const MenuElementsLayoutNeeds& entry : kMenuElementsNeeds)
    for (const char* need : entry.needs) {
      needs += std::string(entry.layout) + " " + need + "\n";
      // Counted alongside the lines written, so the final "checked N" proves the script went
      // through the entire table and did not pass on an empty or shortened list.
      ++count;
    }
  OvTest::WriteFile(dir / "needs.txt", needs);
  // The menu folder travels in a file because the script takes only the working folder from its
  // arguments.
  OvTest::WriteFile(dir / "menus.txt", std::string(OV_RESOURCES_DIR) + "/Menus");
  std::string output;
  // A layout that can't be opened or parsed raises an exception in Python and shows up here as a
  // non-zero exit code. An unmet need does not: the script still ends with 0, and only the
  // comparison of the output catches it.
  EXPECT_EQ(OvTest::RunPythonIn(dir.Str(), kMenuElementsScript, &output), 0) << output;
  EXPECT_EQ(output, "checked " + std::to_string(count) + "\n");
}

TEST(MenuElementsShipped, TheCheckSeesAMissingElementOrAction) {
  // The same script over a layout that lacks what is asked for.
  OvTest::TempDir dir;
  // B lies below A, C has no children, and only A has an action, which carries no argument.
  OvTest::WriteFile(dir / "Menus/Small.xml",
                    "<layout><body name=\"R\"><element name=\"A\" action=\"go\">"
                    "<element name=\"B\"/></element><element name=\"C\"/></body></layout>");
  OvTest::WriteFile(dir / "menus.txt", (dir / "Menus").string());
  // Three of the seven needs are met: A/B, A@go and @go. C/B fails because B is not below C, B@go
  // because B sends nothing, @stop because no element sends it, and A@go=1 because A has the right
  // action but no argument.
  OvTest::WriteFile(dir / "needs.txt",
                    "Small.xml A/B\nSmall.xml C/B\nSmall.xml A@go\nSmall.xml B@go\n"
                    "Small.xml @go\nSmall.xml @stop\nSmall.xml A@go=1\n");
  std::string output;
  EXPECT_EQ(OvTest::RunPythonIn(dir.Str(), kMenuElementsScript, &output), 0) << output;
  EXPECT_EQ(output,
            "missing Small.xml C/B\nmissing Small.xml B@go\nmissing Small.xml @stop\n"
            "missing Small.xml A@go=1\nchecked 7\n");
}

// The menus over a GUI folder whose prompt and navigation bar lack most of their elements.
class MenuElementsDamagedTest : public OvMenuTest::MenuCoreTest {
 protected:
  void SetUp() override {
    MenuCoreTest::SetUp();
    QF::TextureManager::GetInstance().SetBasePath("Textures/");
    // Layouts are found through the resource folders: this one is added for the test.
    const std::filesystem::path folder = m_resources / "DamagedMenus";
    // The full copy keeps the other layouts intact, so only the two files replaced below lack
    // elements. It has to come before those writes, since a copy without an overwrite option fails
    // on files that already exist.
    std::filesystem::copy(std::filesystem::path(OV_RESOURCES_DIR) / "Menus", folder,
                          std::filesystem::copy_options::recursive);
    QF::FileSystem::AddResourcesSearchPath(m_resources.Str());
    // Keeps the title, the text and a bare first button. The other two buttons, the three option
    // labels and the icon are left out.
    OvTest::WriteFile(folder / "Prompt.xml", R"(<layout><body name="PromptRoot">
  <element name="promptTitle" class="Label" font="Large"/>
  <element name="promptLabel" class="Label" font="Medium"/>
  <element name="Option1Button" class="Button" action="promptOption1"/>
</body></layout>)");
    // Keeps one button without its icon; the pin icon and the other four buttons are absent.
    OvTest::WriteFile(folder / "NavigationBar.xml", R"(<layout><body name="NavigationBarRoot">
  <element name="ProjectsButton" class="Button" action="projects"/>
</body></layout>)");
    // Must be set before the layouts are loaded, or the intact ones would be used.
    GUILoader::GetInstance().SetGUIFolder("DamagedMenus/");
    // Output printed during loading is captured and thrown away. The capture is closed before
    // SetUp ends because GoogleTest allows only one on stdout at a time.
    testing::internal::CaptureStdout();
    Menus().LoadToolLayouts(&Events());
    Menus().PushState<EmptyMenuState>();
    testing::internal::GetCapturedStdout();
  }
  void TearDown() override {
    MenuCoreTest::TearDown();
    // The loader is one shared instance, so the folder is set back for tests that run later in the
    // same process.
    GUILoader::GetInstance().SetGUIFolder("Menus/");
  }
  // The "missing" lines logged, in order.
  static std::vector<std::string> Missing(const OvTest::LogCapture& log) {
    std::vector<std::string> lines;
    // Lines are kept whole and repeats are not removed, so comparing the result also checks order
    // and duplicates.
    for (const std::string& line : log.Lines())
      if (line.find("Menu element") != std::string::npos) lines.push_back(line);
    return lines;
  }
  // A member rather than a local of SetUp, so the folder lasts through the test body and TearDown.
  OvTest::TempDir m_resources;
};

TEST_F(MenuElementsDamagedTest, MissingElementsAreReportedOnceAndSkipped) {
  {
    // Two frames of navigation refresh: each missing element is named once.
    OvTest::LogCapture log;
    Menus().Update(0.01f);
    Menus().Update(0.01f);
    // ProjectsButton is present and so not listed, but the icon looked up for it is. "Icon"
    // appears once for the whole layout, as the message gives the element's name without its
    // parent.
    const std::vector<std::string> expected = {
        "W: Menu element PinIcon missing in NavigationBar.xml",
        "W: Menu element Icon missing in NavigationBar.xml",
        "W: Menu element ImageSettingsButton missing in NavigationBar.xml",
        "W: Menu element ExitProjectButton missing in NavigationBar.xml",
        "W: Menu element TutorialsButton missing in NavigationBar.xml",
        "W: Menu element SettingsButton missing in NavigationBar.xml"};
    EXPECT_EQ(Missing(log), expected) << log.Text();
  }
  {
    // The prompt shows with what its layout has; a second prompt reports nothing new.
    OvTest::LogCapture log;
    int ran = 0;
    ASSERT_TRUE(Menus().ShowPrompt(
        "text", "title", "one", "two", "three", [&] { ++ran; }, nullptr, [] {}, nullptr));
    EXPECT_TRUE(Display().IsViewVisible(7));
    auto* title = dynamic_cast<Label*>(
        Menus().GetPanel(MenuStateMachine::kPrompt)->FindElement("promptTitle"));
    // The cast gives null both for an absent element and for one that is not a Label; stopping
    // here keeps the next line from using a null pointer.
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetText(), "title");
    // option1Label is reported although its button exists, and the labels of the two absent
    // buttons are reported as well as the buttons.
    for (const char* name : {"Option2Button", "Option3Button", "option1Label", "option2Label",
                             "option3Label", "Icon"}) {
      const std::string line = std::string("W: Menu element ") + name + " missing in Prompt.xml";
      const std::vector<std::string> lines = log.Lines();
      // A count of exactly 1 fails both when the report is absent and when it is repeated.
      EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
    // Taken after the first prompt is up, as the baseline that choosing an option and showing a
    // notification must not raise.
    const size_t reported = Missing(log).size();
    Send("promptOption1", 0x80);
    EXPECT_FALSE(Display().IsViewVisible(7));
    ASSERT_TRUE(Menus().ShowNotification("note", 1.0f));
    // A single step as long as the notification's duration is enough to end it, so view 7 is
    // hidden again.
    Menus().Update(1.0f);
    EXPECT_FALSE(Display().IsViewVisible(7));
    EXPECT_EQ(Missing(log).size(), reported) << log.Text();
    // The counter is read only after this update, so the test holds even if the option's callback
    // is deferred to a task. A value of 1 also shows that the notification did not run it again.
    TaskManager::GetInstance()->Update();
    EXPECT_EQ(ran, 1);
  }
}

}  // namespace
