#include "platform/audiolibraries.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "printfunc.h"

namespace Platform {
namespace {

// ALSA's handler type, as its error-handler interface declares it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err,
                                  const char* format, ...);
using AlsaSetErrorHandler = int (*)(AlsaErrorHandler);

void AudioLibrariesAlsaLine(const char*, int, const char* function, int, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  PrintFunc(0, "ALSA: %s: %s", function ? function : "", text);
}

}  // namespace

void QuietAudioLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    setenv("ALSOFT_LOGLEVEL", "0", 0);
    // Kept loaded for the life of the process: OpenAL Soft's own dlopen then finds this copy,
    // with the handler already in place.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) return;
    auto set = reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set) set(&AudioLibrariesAlsaLine);
  });
}

}  // namespace Platform
