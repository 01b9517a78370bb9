// The ROI tool's menu layouts as an outside XML reader sees them: each parses, and each holds
// the elements the menu looks up by name with the actions they answer to.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

// Two independent readers check the same three layouts: Python's ElementTree compares names and
// actions, then xmllint judges well-formedness alone. A renamed element or action has to be
// changed in the layout and in the script's table together, or this test fails.
TEST(RoiToolLayouts, HoldEveryElementAndActionTheMenuUses) {
  const std::filesystem::path menus = std::filesystem::path(OV_RESOURCES_DIR) / "Menus";
  // layout: element=action pairs (an empty action: the element is looked up only).
  const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
looked_up = ["GeneralLabel", "MeshesLabel", "SegmentationLabel", "2DSegLabel", "generalTabContent",
             "meshesTabContent", "segmentationTabContent", "2DSegTabContent", "roi_list_container",
             "mask_list_container", "mask_list_label", "mask_list_background", "mask_count_text",
             "fix_res_label", "maxLevelValue", "dilate_mask_options", "supervoxelLoadingIcon",
             "MC_CheckboxList", "MC_Segmentation", "smoothness_selection_label",
             "depth_selection_label", "precision_warning_text", "mc_seg_count_label",
             "segmentCountValue", "segmentCompactnessValue", "session_time_label",
             "merge_count_label", "deletion_count_label", "total_additions_label"]
wanted = {
  "RoiToolMenu.xml": dict({name: None for name in looked_up}, **{
      "generalTab": "generalTab", "meshesTab": "meshesTab", "segmentationTab": "segmentationTab",
      "2DSegTab": "2DSegTab", "roi_save_button": "save_new_roi", "roi_reset_button": "deselect_roi",
      "trim_mask_button": "trim_current_mask", "sphere_icon": "Brush", "cube_icon": "Brush",
      "flat_icon": "Brush", "dimensions_checkbox": "show_dimensions",
      "mask_blank_checkbox": "mask_blank", "erase_current_checkbox": "erase_current",
      "dilate_current_checkbox": "dilate_current",
      "show_thresholded_masks_checkbox": "show_thresholded_masks",
      "fixed_res_checkbox": "fix_res", "maxBlockLevelSlider": "set_max_block_level",
      "mask_dilate_channel_radio_button": "select_dilate_channel",
      "mask_dilate_direction_radio_button": "select_dilate_direction",
      "launch_countdown_button": None, "positive_mask_checkbox": "positive_mask",
      "seg_checkbox": "mc_segmentations", "components_checkbox": "separate_components",
      "simpl_checkbox": "simplify_mesh", "mc_smoothness_slider": "mc_sliders",
      "mc_depth_slider": "mc_sliders", "segmentCountSlider": "segmentCount",
      "segmentCompactnessSlider": "compactness", "start_logging_button": "start_logging",
      "stop_logging_button": "stop_logging"}),
  "RoiItemTemplate.xml": {"item_root": "roi", "item_name": None, "delete_item": "delete_item"},
  "MaskItemTemplate.xml": {"mask_root": "mask", "mask_name": None, "delete_mask": "delete_mask",
                           "mask_color": None},
}
missing = []
for name, elements in wanted.items():
    root = ET.parse(sys.argv[1] + "/" + name).getroot()
    found = {e.get("name"): e.get("action") for e in root.iter("element")}
    for element, action in elements.items():
        if element not in found or (action is not None and found[element] != action):
            missing.append(f"{name}: {element} -> {found.get(element, '<none>')}")
print("\n".join(missing) if missing else "ok")
)PY";
  std::string out;
  // With -c, sys.argv[0] is "-c" itself, so the menus directory arrives as sys.argv[1]. Mismatches
  // still exit with 0; a nonzero status comes from an uncaught exception, such as a file that
  // can't be opened or parsed. ASSERT ends the test there, before the output comparison and the
  // xmllint pass.
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                   OvTest::ShellQuote(menus.string()),
                               &out),
            0);
  // Comparing the whole text makes a failure list every mismatch at once; the newline is the one
  // print adds.
  EXPECT_EQ(out, "ok\n");
  // These names repeat the keys of the script's table, so a new layout must be added in both
  // places. --noout drops the printed tree and leaves the exit status as the result.
  for (const char* layout : {"RoiToolMenu.xml", "RoiItemTemplate.xml", "MaskItemTemplate.xml"})
    EXPECT_EQ(OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote((menus / layout).string())),
              0)
        << layout;
}

}  // namespace
