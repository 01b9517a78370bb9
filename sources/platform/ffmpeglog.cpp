#include "platform/ffmpeglog.h"

#include <cstdarg>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "printfunc.h"

namespace Platform {
namespace {

void LogToEngine(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_INFO) return;
  char line[1024];
  int prefix = 1;
  av_log_format_line2(context, level, format, arguments, line, int(sizeof(line)), &prefix);
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return;
  PrintFunc(level <= AV_LOG_ERROR ? 2 : level <= AV_LOG_WARNING ? 1 : 0, "%s", text.c_str());
}

}  // namespace

void RouteFFmpegLogToEngine() {
  static std::once_flag routed;
  std::call_once(routed, [] { av_log_set_callback(LogToEngine); });
}

}  // namespace Platform
