// The configuration menu's Video and Audio layouts as shipped: well formed for xmllint, and
// carrying every element and action the two tabs look up or handle (python3's XML reader).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tempdir.h"

namespace {

// The order matters: the script below unpacks its arguments as video, audio, input item and output
// item, so moving an entry would check a layout against the wrong list.
const char* const kVideoAudioLayouts[] = {"ConfigMenu_VideoCapture.xml", "ConfigMenu_Audio.xml",
                                          "AudioInputListItem.xml", "AudioOutputListItem.xml"};

// Resolves a layout's name inside the Menus folder of the resources directory that is compiled in
// as OV_RESOURCES_DIR.
std::string VideoAudioLayoutPath(const char* name) {
  return std::string(OV_RESOURCES_DIR) + "/Menus/" + name;
}

TEST(ConfigMenuVideoAudioLayouts, XmllintAcceptsThem) {
  for (const char* layout : kVideoAudioLayouts) {
    // With --noout the parsed document is not echoed, and the exit status carries the result. The
    // quotes keep a path with spaces in one piece.
    const std::string command = "xmllint --noout '" + VideoAudioLayoutPath(layout) + "'";
    // A shell that cannot find xmllint also returns a non-zero status, so a missing tool fails the
    // test and does not skip it.
    EXPECT_EQ(std::system(command.c_str()), 0) << layout;
  }
}

// The script collects the name and action attributes of each layout and compares them with the
// list wanted of that same layout. Whatever is missing is printed and turns the exit status into
// 1.
TEST(ConfigMenuVideoAudioLayouts, EveryNameTheTabsUseIsThere) {
  OvTest::TempDir dir;
  const std::string script = (dir.Path() / "check.py").string();
  // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
  // and closed before python3 opens it.
  std::ofstream(script) << R"(import sys
import xml.etree.ElementTree as ET
def load(path):
    names, actions, arguments = set(), set(), {}
    for node in ET.parse(path).getroot().iter():
        if node.get("name"):
            names.add(node.get("name"))
        if node.get("action"):
            actions.add(node.get("action"))
            arguments.setdefault(node.get("action"), []).append(node.get("argument", ""))
    return names, actions, arguments
video, audio, inputs, outputs = [load(p) for p in sys.argv[1:5]]
wanted = [
    (video, ["ScrollingList", "label_current_capture_mode", "label_current_resolution",
             "label_current_framerate", "BitRateSlider", "capture_bitRate_value",
             "CameraSmoothingSlider", "camera_smoothing_value", "check_dataQuality",
             "check_msaa", "scaleBar"],
     ["stereoResolution", "captureResolution", "captureBitRate", "captureCameraSmoothing",
      "captureDataQuality", "useMSAA", "vidcapture_increase_resolution",
      "vidcapture_decrease_resolution", "vidcapture_increase_state",
      "vidcapture_decrease_state", "vidcapture_increase_framerate",
      "vidcapture_decrease_framerate", "scaleBar", "video_resetDefaults"]),
    (audio, ["ScrollingList", "audio_input_list_container", "audio_output_list_container",
             "check_useSpatialAudio"] + ["input%d" % k for k in range(1, 6)],
     ["button_audioOutputTest", "useSpatialAudio"]),
    (inputs, ["item_root", "item_name"], ["select_audio_input"]),
    (outputs, ["item_root", "item_name"], ["select_audio_output"]),
]
missing = []
for (names, actions, _), elements, handled in wanted:
    missing += [n for n in elements if n not in names]
    missing += [a for a in handled if a not in actions]
# The resolution buttons carry the decimal heights their handlers parse.
for action in ("captureResolution", "stereoResolution"):
    missing += [action + "=" + a for a in video[2].get(action, []) if not a.isdigit()]
print(" ".join(missing))
sys.exit(1 if missing else 0)
)";
  std::string command = "/usr/bin/python3 '" + script + "'";
  // The paths are appended in array order, which is the order the script unpacks.
  for (const char* layout : kVideoAudioLayouts) command += " '" + VideoAudioLayoutPath(layout) + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
