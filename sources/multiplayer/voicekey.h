// The key of the session voice scrambler, shared by the sender (the multiplayer client) and
// every receiver (the audio scene).
//
// It is the setting "voiceScrambleKey": exactly 32 printable ASCII characters, shipped with
// the value of `QF::kVoiceScrambleKey`, which every peer must share. Scrambling voice is
// obfuscation against casual listening on the network, not encryption. An empty setting
// (not configured) gives the shipped value; a value of another length or with other
// characters logs one warning (per value) and gives the shipped value too.
// Thread safety: the frame thread.
#pragma once

#include <string>

std::string GetVoiceScrambleKey();
