// The microphone level meter of the voice tools (the voice recorder and the narrator): five
// bars across the controller, 0.025 apart with the middle one at the tip, each as long as the
// captured amplitude times its bar's weight plus 0.001, at most 0.1. An amplitude below 1
// counts as 1, so silence still shows five short bars.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace LevelMeter {

inline constexpr std::array<float, 5> kBarWeights = {0.000005f, 0.00003f, 0.00005f, 0.00004f,
                                                     0.00001f};
inline constexpr float kBarSpacing = 0.025f;
inline constexpr float kBarCap = 0.1f;

// The target length of bar `bar` (0-4) for `amplitude`, before the cap.
inline float BarTarget(int32_t amplitude, size_t bar) {
  return float(std::max(amplitude, int32_t(1))) * kBarWeights[bar] + 0.001f;
}

inline float BarLength(int32_t amplitude, size_t bar) {
  return std::min(BarTarget(amplitude, bar), kBarCap);
}

}  // namespace LevelMeter
