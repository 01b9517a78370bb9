#include "menustates/configmenustate/configmenuaudiodevices.h"

#include <algorithm>

namespace ConfigMenuAudio {

namespace {

// Where ECMAScript's "." stops matching in a narrow string.
size_t LineEnd(const std::string& name, size_t from) {
  const size_t end = name.find_first_of("\r\n", from);
  return end == std::string::npos ? name.size() : end;
}

}  // namespace

// Both searches are plain scans: std::regex in libstdc++ recurses once per character and
// a long device name could overflow the frame thread's stack.
std::string InputDeviceDisplayName(const std::string& name) {
  const size_t open = name.find('(');
  if (open == std::string::npos) return "";
  std::string text = name.substr(open + 1, LineEnd(name, open + 1) - open - 1);
  if (!text.empty() && text.back() == ')') text.pop_back();
  return text;
}

std::string OutputDeviceDisplayName(const std::string& name) {
  // The first "(" whose line holds a ")" after it; the greedy ".*" runs to that line's last.
  for (size_t open = name.find('('); open != std::string::npos;) {
    const size_t end = LineEnd(name, open + 1);
    const size_t close = name.rfind(')', end - 1);
    if (close != std::string::npos && close > open) return name.substr(open + 1, close - open - 1);
    open = name.find('(', end);
  }
  return "";
}

float InputLevelBarPercent(int32_t amplitude, float weight) {
  const float a = float(std::max<int32_t>(amplitude, 1));
  return std::min(a * weight + 0.05f, 1.0f) * 100.0f;
}

}  // namespace ConfigMenuAudio
