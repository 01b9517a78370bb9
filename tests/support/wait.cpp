#include "support/wait.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace OvTest {

namespace {

double LoadPerCore() {
  double load = 0.0;
  std::ifstream("/proc/loadavg") >> load;
  cpu_set_t cores;
  CPU_ZERO(&cores);
  int count = 0;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) count = CPU_COUNT(&cores);
  return load / std::max(count, 1);
}

}  // namespace

std::chrono::milliseconds Scaled(std::chrono::milliseconds bound) {
  double factor = 1.0;
  if (const char* text = std::getenv("OV_TEST_WAIT_SCALE")) {
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    if (end != text && scale > 1.0) factor = scale;
  }
  factor *= std::max(1.0, LoadPerCore());
  factor = std::min(factor, 8.0);
  return std::chrono::milliseconds(static_cast<long long>(double(bound.count()) * factor));
}

double ThreadProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

bool WaitUntil(const std::function<bool()>& holds, std::chrono::milliseconds bound,
               const std::function<void()>& step, std::chrono::milliseconds pause) {
  const auto end = std::chrono::steady_clock::now() + Scaled(bound);
  for (;;) {
    if (step) step();
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace OvTest
