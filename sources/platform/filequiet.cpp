#include "platform/filequiet.h"

#include <sys/stat.h>
#include <time.h>

namespace Platform {

bool IsFileQuiet(const std::string& path, std::chrono::milliseconds quiet) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const auto modified =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  const auto current = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  return current - modified >= quiet;
}

}  // namespace Platform
