// Test helper: `bytes` writable bytes that end right before a page nobody may read, so that a
// read past their end faults instead of passing unnoticed. Data() is null when the pages could
// not be mapped or guarded.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace OvTest {

class GuardedBytes {
 public:
  // REQUIRES: bytes <= one page.
  explicit GuardedBytes(size_t bytes) : m_page(size_t(sysconf(_SC_PAGESIZE))) {
    void* base = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                      -1, 0);
    if (base == MAP_FAILED) return;
    m_base = static_cast<uint8_t*>(base);
    if (mprotect(m_base + m_page, m_page, PROT_NONE) == 0) m_data = m_base + m_page - bytes;
  }
  ~GuardedBytes() {
    if (m_base) munmap(m_base, 2 * m_page);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  uint8_t* Data() { return m_data; }

 private:
  size_t m_page;
  uint8_t* m_base = nullptr;
  uint8_t* m_data = nullptr;
};

}  // namespace OvTest
