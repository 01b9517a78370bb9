// The configuration menu's Audio tab helpers that need no menu: the short names its device
// lists show and the heights of the microphone level bars. Pure functions of their
// arguments. Thread safety: any thread.
#pragma once

#include <cstdint>
#include <string>

namespace ConfigMenuAudio {

// The text an input device's item shows: everything after the name's first "(", less one
// closing ")" at its end ("Microphone (USB Audio)" shows "USB Audio", "Mic (A) (B)" shows
// "A) (B"); "" when the name has no "(". As the search "\(.*\)?" (ECMAScript), whose "."
// stops at a line break, so the text also ends at the first line break after the "(".
std::string InputDeviceDisplayName(const std::string& name);
// The text an output device's item shows: what stands between the name's first "(" and the
// last ")" after it ("Speakers (Realtek(R) Audio)" shows "Realtek(R) Audio"); "" without
// such a pair. As the search "\(.*\)", line breaks included.
std::string OutputDeviceDisplayName(const std::string& name);

// The height in percent of a level bar of the given weight for a capture amplitude (values
// below 1 count as 1): min(a * weight + 0.05, 1) * 100, so about 5 with no signal.
float InputLevelBarPercent(int32_t amplitude, float weight);

}  // namespace ConfigMenuAudio
