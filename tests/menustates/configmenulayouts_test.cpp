// The configuration menu's eight layouts as shipped: well formed for xmllint, and carrying the
// element and action names each tab uses (configmenulayouts/<layout>.names, checked by
// configmenulayouts.py with python3's XML reader).
#include <gtest/gtest.h>

#include <string>

#include "support/tempdir.h"

namespace {

const char* const kConfigMenuLayouts[] = {
    "ConfigMenu.xml",        "ConfigMenu_General.xml", "ConfigMenu_Octree.xml",
    "ConfigMenu_VideoCapture.xml", "ConfigMenu_Audio.xml", "ConfigMenu_Controller.xml",
    "AudioInputListItem.xml", "AudioOutputListItem.xml"};

std::string ConfigMenuLayoutPath(const char* name) {
  return std::string(OV_RESOURCES_DIR) + "/Menus/" + name;
}

TEST(ConfigMenuLayouts, XmllintAcceptsAllEight) {
  for (const char* layout : kConfigMenuLayouts) {
    std::string out;
    EXPECT_EQ(OvTest::RunCommand(
                  "xmllint --noout " + OvTest::ShellQuote(ConfigMenuLayoutPath(layout)) + " 2>&1",
                  &out),
              0)
        << layout << ": " << out;
  }
}

TEST(ConfigMenuLayouts, EveryNameTheTabsUseIsThere) {
  const std::string here = std::string(OV_TEST_SOURCE_DIR) + "/menustates/";
  std::string out;
  EXPECT_EQ(OvTest::RunCommand("/usr/bin/python3 " +
                                   OvTest::ShellQuote(here + "configmenulayouts.py") + " " +
                                   OvTest::ShellQuote(here + "configmenulayouts") + " " +
                                   OvTest::ShellQuote(std::string(OV_RESOURCES_DIR) + "/Menus") +
                                   " 2>&1",
                               &out),
            0)
      << out;
}

}  // namespace
