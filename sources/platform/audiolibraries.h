// The sound libraries' own diagnostics, kept off the process's error output.
//
// OpenAL Soft writes its errors to stderr unless told otherwise, and ALSA (which OpenAL Soft
// loads to probe for devices) prints "ALSA lib ..." lines through its default handler: on a
// machine without sound devices every process that touched audio would print them. This
// layer sets OpenAL Soft's log level to none (unless ALSOFT_LOGLEVEL is set already, so a
// developer can still ask for its log) and sends ALSA's lines to the engine log at
// information level.
// Thread safety: call before the first OpenAL call; later calls do nothing. Any thread.
#pragma once

namespace Platform {

void QuietAudioLibraries();

}  // namespace Platform
