// The Audio tab's device names and level bars.
#include "menustates/configmenustate/configmenuaudiodevices.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "menustates/configmenustate/configmenutables.h"

namespace {

// What the two ECMAScript searches the device lists are defined by give for a name.
std::string AudioDeviceRegexName(const std::string& name, bool output) {
  // The closing parenthesis is optional here, but the greedy ".*" has already swallowed it, so an
  // input match runs to the end of the line: "a (b) c" gives "(b) c".
  static const std::regex input("\\(.*\\)?");
  static const std::regex outputPattern("\\(.*\\)");
  std::smatch match;
  if (!std::regex_search(name, match, output ? outputPattern : input)) return "";
  std::string text = match.str().substr(1);
  // An output match always ends in ")", so at least that is left to pop. An input name may be a
  // lone "(", which leaves nothing, hence the empty test before back().
  if (output || (!text.empty() && text.back() == ')')) text.pop_back();
  return text;
}

struct AudioDeviceNameCase {
  const char* name;
  bool output;
  const char* shown;
};

TEST(ConfigMenuAudioDevices, DisplayNamesEqualTheSearches) {
  const AudioDeviceNameCase cases[] = {
      {"Microphone (USB Audio)", false, "USB Audio"},
      {"Mic (A) (B)", false, "A) (B"},
      {"Speakers (Realtek(R) Audio)", true, "Realtek(R) Audio"},
      {"Line In", false, ""},
      {"Line In", true, ""},
      {"", false, ""},
      {"", true, ""},
      {"(", false, ""},
      {"()", false, ""},
      {"()", true, ""},
      {"Headset (Left", false, "Left"},
      {"Headset (Left", true, ""},
      {"Headset (L))", false, "L)"},
      {"Headset (L))", true, "L)"},
      {") only (x", true, ""},
      {"a (b) c", false, "b) c"},
      {"a (b) c", true, "b"},
      {"Mic (A) (B)", true, "A) (B"},
      // "." stops at a line break: the match ends there, or starts again after it.
      {"Mic (one\ntwo)", false, "one"},
      {"Mic (one\ntwo)", true, ""},
      {"Mic (one\n(two) x", true, "two"},
      {"Mic (a)\r(b)", true, "a"},
  };
  for (const AudioDeviceNameCase& c : cases) {
    const std::string shown = c.output ? ConfigMenuAudio::OutputDeviceDisplayName(c.name)
                                       : ConfigMenuAudio::InputDeviceDisplayName(c.name);
    EXPECT_EQ(shown, c.shown) << c.name << (c.output ? " (output)" : " (input)");
    // Comparing with the searches as well keeps the table honest: a wrong expectation fails here
    // even if the function agrees with it.
    EXPECT_EQ(shown, AudioDeviceRegexName(c.name, c.output)) << c.name;
  }
}

TEST(ConfigMenuAudioDevices, LongNamesNeedNoDeepStack) {
  // About a million characters between the parentheses. The regex helper is not used here, since a
  // std::regex matcher may recurse for each character and exhaust the stack.
  const std::string name = "Device (" + std::string(1 << 20, 'x') + ")";
  EXPECT_EQ(ConfigMenuAudio::InputDeviceDisplayName(name).size(), size_t(1 << 20));
  EXPECT_EQ(ConfigMenuAudio::OutputDeviceDisplayName(name).size(), size_t(1 << 20));
}

TEST(ConfigMenuAudioDevices, LevelBarsFollowTheWeights) {
  // The expected values amount to 5 + amplitude * weight, capped at 100, with weights 0.03, 0.06
  // and 0.09 outwards in: 2000 gives 5 + 60 = 65 for the outer bars, and 125 becomes 100 for the
  // second.
  const auto& weights = ConfigMenuTables::kInputMeterWeights;
  const struct {
    int32_t amplitude;
    float percent[5];
  } cases[] = {
      {1000, {35, 65, 95, 65, 35}},
      {2000, {65, 100, 100, 100, 65}},
      // No signal (and a negative reading) count as 1.
      {0, {5.03f, 5.06f, 5.09f, 5.06f, 5.03f}},
      {-50, {5.03f, 5.06f, 5.09f, 5.06f, 5.03f}},
  };
  for (const auto& c : cases)
    for (int k = 0; k < 5; ++k)
      EXPECT_NEAR(ConfigMenuAudio::InputLevelBarPercent(c.amplitude, weights[size_t(k)]), c.percent[k],
                  1e-3)
          << c.amplitude << " bar " << k + 1;
}

}  // namespace
