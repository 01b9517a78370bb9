// The marking tools' wrist layouts as an outside XML reader sees them: each parses, and each
// holds the elements the tools look up by name with the actions they answer to.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace {

TEST(MarkingToolLayouts, HoldEveryElementAndActionTheToolsUse) {
  const std::filesystem::path menus = std::filesystem::path(OV_RESOURCES_DIR) / "Menus";
  // layout: element=action pairs (an empty action: the element is looked up only).
  const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
wanted = {
  "CoordinateToolMenu.xml": {},
  "DrawingToolMenu.xml": {"count_color_radio_button": "select_count_color",
                          "brush_radio_button": "select_brush_type"},
  "DecoratorToolMenu.xml": {"decorator_color_radio_button": "select_decorator_color",
                            "decorator_mode_radio_button": "select_decorator_mode",
                            "arrows_clear_button": "arrows_clear",
                            "boxes_clear_button": "boxes_clear"},
  "LabelToolMenu.xml": {"clear_labels_button": "clear_labels", "label_type_button": "label_type"},
  "MeasuringToolMenu.xml": {"angle_tool_checkbox": "angle_tool",
                            "measure_within_cutplanes_checkbox": "measure_within_cutplanes",
                            "measure_line_segments_checkbox": "measure_line_segments",
                            "measuring_undo_button": "measuring_undo",
                            "measuring_clear_button": "measuring_clear",
                            "angle_undo_button": "angle_undo",
                            "angle_clear_button": "angle_clear"},
}
missing = []
for name, elements in wanted.items():
    root = ET.parse(sys.argv[1] + "/" + name).getroot()
    found = {e.get("name"): e.get("action") for e in root.iter("element")}
    for element, action in elements.items():
        if found.get(element, "<none>") != action:
            missing.append(f"{name}: {element} -> {found.get(element, '<none>')}")
print("\n".join(missing) if missing else "ok")
)PY";
  std::string out;
  // With -c, the first argument after the script is sys.argv[1], here the Menus folder. A layout
  // that is absent or malformed raises in Python and gives a nonzero exit, which ends the test
  // here.
  ASSERT_EQ(OvTest::RunCommand("/usr/bin/python3 -c " + OvTest::ShellQuote(script) + " " +
                                   OvTest::ShellQuote(menus.string()),
                               &out),
            0);
  // A wrong or absent action still exits with 0, so only this comparison catches it. The newline
  // comes from print.
  EXPECT_EQ(out, "ok\n");
  // This list repeats the script's table keys; a layout added to one must be added to the other.
  for (const char* layout : {"CoordinateToolMenu.xml", "DrawingToolMenu.xml", "DecoratorToolMenu.xml",
                             "LabelToolMenu.xml", "MeasuringToolMenu.xml"})
    EXPECT_EQ(OvTest::RunCommand("xmllint --noout " + OvTest::ShellQuote((menus / layout).string())),
              0)
        << layout;
}

}  // namespace
