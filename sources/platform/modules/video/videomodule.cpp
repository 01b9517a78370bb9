/*
 * Publishes the MP3 and MP4 functions as one table and passes FFmpeg's log on as plain text lines
 * to whichever function SetLog stored last.
 */
#include "platform/modules/video/videomodule.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/modules/video/videooutputs.h"

namespace VideoModule {
namespace {

using LogFunction = void (*)(int level, const char* text);
std::atomic<LogFunction> g_log{nullptr};

// FFmpeg prints on stderr by default; the engine keeps its error output for itself.
void LogToEngine(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_INFO) return;
  // Loaded once, so a SetLog(nullptr) on another thread cannot null it between the test and the
  // call.
  const LogFunction log = g_log.load();
  if (!log) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, int(sizeof(line)), &prefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  log(level <= AV_LOG_ERROR ? 2 : level <= AV_LOG_WARNING ? 1 : 0, text.c_str());
}

void SetLog(LogFunction log) {
  g_log.store(log);
  static std::once_flag routed;
  // FFmpeg's callback is process-wide, so it is installed once and later calls just swap `g_log`.
  std::call_once(routed, [] { av_log_set_callback(LogToEngine); });
}

// Filled by position: the order must match Table's fields, and swapping EncodeMp3Rest and DrainMp3
// would still compile.
constexpr Table kTable{
    SetLog,
    OpenMp3, EncodeMp3, EncodeMp3Rest, DrainMp3, Mp3SamplesEncoded, CloseMp3,
    OpenMp4, GetMp4Facts, EncodeMp4Picture, EncodeMp4Audio, DrainMp4, CloseMp4,
};

}  // namespace
}  // namespace VideoModule

const VideoModule::Table* OrvantaVideoModule() {
  return &VideoModule::kTable;
}
