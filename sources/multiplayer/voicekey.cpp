/*
 * Returns the configured voice key when it has the required form and the shipped one otherwise,
 * reading the setting anew on each call.
 */
#include "multiplayer/voicekey.h"

#include <algorithm>

#include "configsettings/configmanager.h"
#include "printfunc.h"
#include "qfframework/qffixedconstants.h"

std::string GetVoiceScrambleKey() {
  static std::string warnedAbout;
  const std::string key = ConfigManager::GetStringVariable("voiceScrambleKey");
  if (key.empty()) return QF::kVoiceScrambleKey;
  const bool printable =
      std::all_of(key.begin(), key.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
  if (key.size() == 32 && printable) return key;
  // Just the last rejected value is remembered, so going back to an earlier bad one warns again.
  if (key != warnedAbout) {
    warnedAbout = key;
    PrintFunc(1,
              "voiceScrambleKey must be 32 printable ASCII characters (it has %zu); the "
              "shipped key is used",
              key.size());
  }
  return QF::kVoiceScrambleKey;
}
