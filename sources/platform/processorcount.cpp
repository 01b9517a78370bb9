/*
 * Counts the calling thread's affinity mask, and falls back to the hardware count, then to 1, when
 * that gives nothing.
 */
#include "platform/processorcount.h"

#include <sched.h>

#include <thread>

namespace Platform {

unsigned UsableProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return unsigned(count);
  }
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? online : 1;
}

}  // namespace Platform
