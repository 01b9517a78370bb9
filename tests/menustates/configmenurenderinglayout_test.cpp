// The configuration menu's Rendering layout as shipped: well formed for xmllint, and carrying
// every element and action name the tab looks up or handles (checked by python3's XML reader).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tempdir.h"

namespace {

// Checks the shipped Rendering layout from outside the program: both tests hand the same path to
// command-line tools and judge by the exit status. One asks xmllint whether the XML parses; the
// other writes a small Python script that gathers the name and action attributes of the tree and
// compares them with two fixed lists. No menu is created, so a name newly used by the tab is
// covered once it is added to those lists.
std::string RenderingLayoutPath() {
  return std::string(OV_RESOURCES_DIR) + "/Menus/ConfigMenu_Octree.xml";
}

TEST(ConfigMenuRenderingLayout, XmllintAcceptsIt) {
  const std::string command = "xmllint --noout '" + RenderingLayoutPath() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(ConfigMenuRenderingLayout, EveryNameTheTabUsesIsThere) {
  OvTest::TempDir dir;
  const std::string script = (dir.Path() / "check.py").string();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before Python opens it.
  std::ofstream(script) << R"(import sys
import xml.etree.ElementTree as ET
names, actions = set(), set()
root = ET.parse(sys.argv[1]).getroot()
for node in root.iter():
    if node.get("name"):
        names.add(node.get("name"))
    if node.get("action"):
        actions.add(node.get("action"))
elements = ["ScrollingList", "label_workingset_size", "label_maxdepth", "MaxDepthHint",
    "check_showSubBoundingBoxes", "check_forceIsotropicity", "label_skybox_name",
    "check_enable_greenscreen", "check_keepTVandFloor", "check_showRoom", "check_enable_fxaa",
    "check_enable_msaa", "check_manual_brightness", "skyboxBrightnessSlider",
    "skyboxBrightnessValue", "roomBrightnessSlider", "roomBrightnessValue", "FoveationCheckbox",
    "MaskOctreePreviewCheckbox", "radio_buttons_mask_options", "label_table", "chair_label"]
wanted = ["toggle_mask_rendering_option", "show_mask_octree", "volaction_inc_workingset",
    "volaction_dec_workingset", "volaction_inc_maxdepth", "volaction_dec_maxdepth",
    "showSubBoundingBoxes", "forceIsotropicity", "skybox_next", "skybox_prev",
    "skyboxBrightness", "roomBrightness", "autoBrightness", "enableGreenScreen", "enableFXAA",
    "enableMSAA", "showRoom", "keepTVandFloor", "enableFoveation", "octree_resetDefaults",
    "table_next", "table_prev", "add_chair", "remove_chair"]
missing = [n for n in elements if n not in names] + [a for a in wanted if a not in actions]
print(" ".join(missing))
sys.exit(1 if missing else 0)
)";
  const std::string command = "/usr/bin/python3 '" + script + "' '" + RenderingLayoutPath() + "'";
  // The script exits with 1 if a listed name is absent and prints the absent ones, so the test
  // output tells which they are.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
