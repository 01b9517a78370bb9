// The voice key setting: the shipped key when unset or malformed (one warning per value),
// the configured one otherwise.
#include "multiplayer/voicekey.h"

#include <gtest/gtest.h>

#include "configsettings/configmanager.h"
#include "qfframework/qffixedconstants.h"
#include "support/logcapture.h"

TEST(VoiceKey, TheSettingHoldsThirtyTwoPrintableCharactersOrTheShippedKeyIsUsed) {
  OvTest::LogCapture log;
  const std::string own = "0123456789abcdef0123456789ABCDEF";
  const struct {
    std::string setting;
    std::string key;
    bool warns;
  } cases[] = {
      {"", QF::kVoiceScrambleKey, false},
      {own, own, false},
      {"short", QF::kVoiceScrambleKey, true},
      {own + "x", QF::kVoiceScrambleKey, true},
      {std::string(31, 'a') + "\t", QF::kVoiceScrambleKey, true},
  };
  for (const auto& c : cases) {
    log.Clear();
    ConfigManager::m_variables.SetStringVariable("voiceScrambleKey", c.setting);
    EXPECT_EQ(GetVoiceScrambleKey(), c.key) << c.setting;
    EXPECT_EQ(GetVoiceScrambleKey(), c.key) << c.setting;
    EXPECT_EQ(log.Lines().size(), c.warns ? 1u : 0u) << c.setting << log.Text();
  }
  ConfigManager::m_variables.SetStringVariable("voiceScrambleKey", "");
}
