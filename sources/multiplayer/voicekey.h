// The key that scrambles the session's voice blocks: the setting "voiceScrambleKey" when it is
// exactly 32 printable ASCII characters, else the built-in key every peer ships (with one
// warning per bad value). Obfuscation of the voice stream, not encryption: anyone with the
// program can undo it. Thread safety: any thread.
#pragma once

#include <string>

std::string VoiceScrambleKey();
