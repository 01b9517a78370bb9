#include "multiplayer/voicekey.h"

#include <mutex>

#include "configsettings/configmanager.h"
#include "printfunc.h"
#include "qfframework/qffixedconstants.h"

std::string VoiceScrambleKey() {
  const std::string key = ConfigManager::GetStringVariable("voiceScrambleKey");
  bool usable = key.size() == 32;
  for (char c : key) usable = usable && c >= 0x20 && c <= 0x7E;
  if (usable) return key;
  // The key is read for every block: warn once per bad value.
  static std::mutex warnedMutex;
  static std::string warnedFor;
  static bool warned = false;
  std::lock_guard<std::mutex> lock(warnedMutex);
  if (!warned || warnedFor != key) {
    warned = true;
    warnedFor = key;
    PrintFunc(1,
              "voiceScrambleKey must be 32 printable ASCII characters (it has %zu); the "
              "built-in key is used",
              key.size());
  }
  return QF::kVoiceScrambleKey;
}
