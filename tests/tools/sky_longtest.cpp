// The sky a person chooses in the configuration menu, as the host program shows it with the
// installed resources and only "skyboxID" changed in the user's settings: the window's first
// view and four turns of a right-drag around the room are measured. Each named sky gives
// pictures of their own colour, unlike the others and unlike "None". The green screen cannot
// be chosen this way: a start lowers a stored -2 to "None", so it is left to the tests of the
// configuration menu's check box and of the scene pass.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "support/hostrun.h"
#include "support/tempdir.h"

namespace {

using OvTest::HostRun;
using OvTest::RunHost;
using OvTest::ShellQuote;

const std::string kSkyHelper = std::string(OV_TEST_SOURCE_DIR) + "/tools/skyview.py";
constexpr const char* kShippedSky = "<int name=\"skyboxID\" value=\"0\" />";

struct SkyColour {
  double r = 0.0, g = 0.0, b = 0.0;
  double Distance(const SkyColour& o) const {
    return std::abs(r - o.r) + std::abs(g - o.g) + std::abs(b - o.b);
  }
};

class HostSky : public OvTest::TempHomeTest {
 protected:
  void SetUp() override {
    OvTest::TempHomeTest::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const HostRun sample = RunHost("sample " + ShellQuote((Home() / "s.ovg").string()));
    ASSERT_EQ(sample.status, 0) << sample.err;
    m_project = (Home() / "s" / "s.ovg").string();
    // The first settings file holds the shipped defaults; the sky is changed in it as the
    // menu stores it.
    ASSERT_EQ(RunHost("info " + ShellQuote(m_project)).status, 0);
    m_config = Home() / ".local/share/Orvanta/config.xml";
    m_defaults = OvTest::ReadFile(m_config);
    ASSERT_NE(m_defaults.find(kShippedSky), std::string::npos) << m_defaults;
  }

  // The mean colour of the five pictures with sky `id`.
  SkyColour Look(int id) {
    std::string text = m_defaults;
    text.replace(text.find(kShippedSky), std::string(kShippedSky).size(),
                 "<int name=\"skyboxID\" value=\"" + std::to_string(id) + "\" />");
    OvTest::WriteFile(m_config, text);
    const std::string out = (Home() / ("sky" + std::to_string(id) + "-")).string();
    std::string printed;
    EXPECT_EQ(OvTest::RunCommand("/usr/bin/python3 " + ShellQuote(kSkyHelper) + " " +
                                     ShellQuote(OV_HOST_PROGRAM) + " " + ShellQuote(m_project) +
                                     " " + ShellQuote(out) + " 2>&1",
                                 &printed),
              0)
        << printed;
    std::istringstream in(printed.substr(printed.find_last_of('\n', printed.size() - 2) + 1));
    SkyColour mean;
    in >> mean.r >> mean.g >> mean.b;
    std::cout << "sky " << id << ": " << mean.r << " " << mean.g << " " << mean.b << "\n";
    return mean;
  }

  std::string m_project;
  std::filesystem::path m_config;
  std::string m_defaults;
};

// The sky shows through the room's windows: behind the volume in the first view and beside the
// TVs of the long walls on the way round; "None" closes the windows.
TEST_F(HostSky, EachSkyOfTheMenuShowsInTheRoom) {
  std::map<int, SkyColour> seen;
  for (int id : {0, 1, 2, -1}) seen[id] = Look(id);
  for (int id : {0, 1, 2}) {
    EXPECT_GT(seen[id].r + seen[id].g + seen[id].b, 3 * 8.0) << "sky " << id << " is black";
    for (int other : {0, 1, 2, -1})
      if (other != id) {
        EXPECT_GT(seen[id].Distance(seen[other]), 3.0) << id << " and " << other;
      }
  }
}

}  // namespace
