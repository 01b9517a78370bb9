// Huge-page advice for large buffers: the data stays intact and, where the kernel offers
// transparent huge pages on advice, a large first-touched buffer is backed by them.
#include "platform/largepages.h"

#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The field `key` ("AnonHugePages:", "THPeligible:") of the mapping that holds `address`
// (-1 when not found).
long SmapsFieldAt(const void* address, const std::string& key) {
  std::ifstream maps("/proc/self/smaps");
  std::string line;
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  bool inside = false;
  while (std::getline(maps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
      inside = a >= lo && a < hi;
      continue;
    }
    if (inside && line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

// The kernel's count of page faults that wanted a huge page and got small ones (no huge page
// free at the time: a loaded machine's fragmented memory).
long HugeFaultFallbacks() {
  std::ifstream vmstat("/proc/vmstat");
  std::string name;
  long value = 0;
  while (vmstat >> name >> value)
    if (name == "thp_fault_fallback") return value;
  return 0;
}

TEST(LargePages, AdviceKeepsDataAndSmallBuffersAlone) {
  struct Case {
    size_t bytes;
  } cases[] = {{0}, {4096}, {(4u << 20) - 1}, {64u << 20}};
  for (const auto& c : cases) {
    auto* p = static_cast<uint8_t*>(std::malloc(c.bytes + 1));
    ASSERT_NE(p, nullptr);
    Platform::AdviseLargePages(p, c.bytes);
    std::memset(p, 0x5A, c.bytes + 1);
    EXPECT_EQ(p[c.bytes], 0x5A);
    EXPECT_EQ(p[c.bytes / 2], 0x5A);
    std::free(p);
  }
  Platform::AdviseLargePages(nullptr, 64u << 20);  // nothing happens
}

TEST(LargePages, LargeBuffersGetHugePagesWhereOffered) {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  std::getline(mode, modes);
  if (modes.find("[never]") != std::string::npos || modes.empty())
    GTEST_SKIP() << "no transparent huge pages here";
  // A mapping of its own, never touched: malloc may hand out heap memory that earlier work
  // in the process touched and freed (a heap whose free top is larger than the buffer), whose
  // pages are already there, small, and take no fault.
  const size_t bytes = 64u << 20;
  void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* p = static_cast<uint8_t*>(mapped);
  Platform::AdviseLargePages(p, bytes);
  const long fallbacksBefore = HugeFaultFallbacks();
  std::memset(p, 1, bytes);
  // The advice makes the buffer eligible whatever the kernel has free; the pages are huge
  // unless the kernel had none to give while it was touched.
  EXPECT_EQ(SmapsFieldAt(p + bytes / 2, "THPeligible:"), 1);
  if (HugeFaultFallbacks() == fallbacksBefore) {
    EXPECT_GT(SmapsFieldAt(p + bytes / 2, "AnonHugePages:"), 0);
  }
  munmap(mapped, bytes);
}

}  // namespace
