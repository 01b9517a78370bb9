// The volume action menu's six layouts as shipped: well formed for xmllint, and carrying every
// element and action name the menu looks up or handles (checked by python3's XML reader).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tempdir.h"

namespace {

// The order is free here, because the script pools the names and actions of the six files before
// it compares them.
const char* const kLayouts[] = {"VolumeActionMenu.xml",  "SliderTemplate.xml",
                                "DoubleSliderTemplate.xml", "ChannelControls.xml",
                                "DividerTemplate.xml",   "PaletteItemTemplate.xml"};

// Gives the path of a layout below the compiled-in resources directory.
std::string LayoutPath(const char* name) {
  return std::string(OV_RESOURCES_DIR) + "/Menus/" + name;
}

// Each file is parsed by its own xmllint call, so a failure names the layout at fault and the
// remaining ones are still checked.
TEST(VolumeActionLayouts, XmllintAcceptsThem) {
  for (const char* layout : kLayouts) {
    // Only the exit status is of interest, so --noout suppresses the echo of the document.
    const std::string command = "xmllint --noout '" + LayoutPath(layout) + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << layout;
  }
}

// A name counts as present when any of the six layouts carries it, so this proves that the menu's
// lookups have a target somewhere, not that it is in a certain template. Moving an element between
// the layouts passes; renaming or dropping its last occurrence fails.
TEST(VolumeActionLayouts, EveryNameTheMenuUsesIsThere) {
  OvTest::TempDir dir;
  const std::string script = (dir.Path() / "check.py").string();
  // The unnamed stream closes at the end of the statement, so the complete script is on disk
  // before it is run. In it, range(1, 5) stands for channels 1 to 4 and range(1, 4) for presets 1
  // to 3, as the upper bound is excluded.
  std::ofstream(script) << R"(import sys
import xml.etree.ElementTree as ET
names, actions = set(), set()
for path in sys.argv[1:]:
    root = ET.parse(path).getroot()
    for node in root.iter():
        if node.get("name"):
            names.add(node.get("name"))
        if node.get("action"):
            actions.add(node.get("action"))
elements = ["Background", "body", "SliderPanel", "SliderBox", "SliderTitlePanel",
    "ChannelButtonBackground", "ChannelButtonsAnchor", "ChannelSelectorDivider", "ChannelSliders",
    "ChannelControlAnchor", "LUTPanel", "LUTList", "TFCheckBox", "ThumbnailBackground",
    "SecondThumbnailBackground", "FirstProjectThumbnail", "SecondProjectThumbnail",
    "ProjectNameContainer", "ProjectNameLabel", "TabletIconBorder", "CheckBoxPanel",
    "CheckBoxTemplate", "CheckBoxLabel", "TimeSeriesSettings", "FrameHzSlider", "FrameHzLabel",
    "FrameSlider", "Framelabel", "AltFrameSlider", "AltFrameLabel", "PlayPauseCheckBox",
    "LoopCheckBox", "Save icon", "ScrubbingSlider", "Title", "SliderValue",
    "DoubleScrubbingSlider", "AutoWindowButton", "AutoThresholdButton", "SliderValueMin",
    "SliderValueMax", "Palette", "GlobalButton", "GlobalButtonStripe", "ChannelLabel"]
elements += ["Channel%dButton" % n for n in range(1, 5)]
elements += ["Channel%dButtonStripe" % n for n in range(1, 5)]
elements += ["Channel%dCheckBox" % n for n in range(1, 5)]
elements += ["Shader Preset %d" % n for n in range(1, 4)]
elements += ["Preset %d Label" % n for n in range(1, 4)]
wanted = ["volaction_close", "palette", "volaction_loop", "use_alt_frame", "mm_help",
    "volaction_play_movie", "volaction_previous_frame", "volaction_next_frame", "frameHzSlider",
    "volaction_colorSwitch", "volaction_transferFunction", "slider_action_frame",
    "slider_action_alt_frame", "volaction_regen_content", "close_menu", "volaction_save",
    "volaction_show_tablet", "channel_select", "checkbox_channel_select", "slider_action",
    "double_slider_action", "checkbox_action", "increase_increment", "increase_min_increment",
    "increase_max_increment", "decrease_increment", "decrease_min_increment",
    "decrease_max_increment", "update_shader_settings", "shader_preset", "auto_window",
    "auto_threshold", "first_project_settings", "second_project_settings"]
missing = [n for n in elements if n not in names] + [a for a in wanted if a not in actions]
print(" ".join(missing))
sys.exit(1 if missing else 0)
)";
  // The six paths follow the script's name and reach it as sys.argv[1:].
  std::string command = "/usr/bin/python3 '" + script + "'";
  for (const char* layout : kLayouts) command += " '" + LayoutPath(layout) + "'";
  // The script prints the missing names and exits with 1, so the test's output tells what to look
  // for.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
