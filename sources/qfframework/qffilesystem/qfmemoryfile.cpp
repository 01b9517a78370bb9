#include "qfframework/qffilesystem/qfmemoryfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace QF {

bool MemoryFileBase::Read(void* destination, uint64_t size, uint64_t* count) const {
  const uint64_t left = m_position < m_size ? m_size - m_position : 0;
  if (size > left) {
    if (left > 0) std::memcpy(destination, m_data + m_position, left);
    if (m_position < m_size) m_position = m_size;
    if (count) *count = left;
    return false;
  }
  if (size > 0) std::memcpy(destination, m_data + m_position, size);
  m_position += size;
  if (count) *count = size;
  return true;
}

bool MemoryFileBase::ReadAt(void* destination, uint64_t size, uint64_t offset,
                            uint64_t* count) const {
  const uint64_t left = offset < m_size ? m_size - offset : 0;
  const uint64_t n = size < left ? size : left;
  if (n > 0) std::memcpy(destination, m_data + offset, n);
  if (count) *count = n;
  return n == size;
}

bool MemoryFileBase::BoundedWrite(const void* data, uint64_t size) {
  if (!m_data || m_position > m_size || size > m_size - m_position) return false;
  if (size > 0) std::memcpy(m_data + m_position, data, size);
  m_position += size;
  return true;
}

// ---------------------------------------------------------------------------------------

MemoryFile::MemoryFile(const void* source, uint64_t size)
    : MemoryFileBase(new uint8_t[size], size) {
  if (source && size > 0) std::memcpy(m_data, source, size);
}

MemoryFile::~MemoryFile() {
  delete[] m_data;
}

// ---------------------------------------------------------------------------------------

namespace {
constexpr uint64_t kInitialCapacity = 50;
// Growth of pages of its own: double while small, then by this much at most, so that a
// long stream never holds more than one step of room it has not written.
constexpr uint64_t kMaxMappedStep = uint64_t(64) << 20;

uint64_t PageMultiple(uint64_t bytes) {
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  return bytes > UINT64_MAX - page ? 0 : (bytes + page - 1) / page * page;
}
}  // namespace

MemoryFileAppenable::MemoryFileAppenable()
    : MemoryFileBase(static_cast<uint8_t*>(std::malloc(kInitialCapacity)), 0),
      m_capacity(m_data ? kInitialCapacity : 0) {}

MemoryFileAppenable::MemoryFileAppenable(void* buffer, uint64_t size)
    : MemoryFileBase(static_cast<uint8_t*>(buffer), size), m_capacity(size) {}

MemoryFileAppenable::MemoryFileAppenable(std::shared_ptr<uint8_t> buffer, uint64_t capacity,
                                         GrowFunction grow)
    : MemoryFileBase(buffer.get(), 0),
      m_capacity(capacity),
      m_pooled(std::move(buffer)),
      m_grow(std::move(grow)) {}

MemoryFileAppenable::~MemoryFileAppenable() {
  if (m_mapped)
    munmap(m_data, m_capacity);
  else if (!m_pooled)
    std::free(m_data);
}

bool MemoryFileAppenable::Reserve(uint64_t capacity) {
  return capacity <= m_capacity || GrowTo(capacity);
}

bool MemoryFileAppenable::MoveToOwnPages(uint64_t capacity) {
  const uint64_t size = PageMultiple(capacity);
  if (size == 0) return false;
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return false;
  if (m_size > 0) std::memcpy(pages, m_data, m_size);
  m_pooled.reset();  // the pooled buffer goes back to its pool
  m_data = static_cast<uint8_t*>(pages);
  m_capacity = size;
  m_mapped = true;
  return true;
}

bool MemoryFileAppenable::GrowTo(uint64_t capacity) {
  if (m_mapped) {
    const uint64_t size = PageMultiple(capacity);
    if (size == 0) return false;
    void* moved = mremap(m_data, m_capacity, size, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return false;  // the old pages and their content stay
    m_data = static_cast<uint8_t*>(moved);
    m_capacity = size;
    return true;
  }
  void* grown = nullptr;
  if (m_pooled) {
    std::shared_ptr<uint8_t> larger;
    try {
      larger = m_grow(capacity, capacity);
    } catch (const std::bad_alloc&) {
      return false;  // the old buffer and its content stay
    }
    if (!larger) return MoveToOwnPages(capacity);
    if (m_size > 0) std::memcpy(larger.get(), m_data, m_size);
    grown = larger.get();
    m_pooled = std::move(larger);
  } else {
    grown = std::realloc(m_data, capacity);
  }
  if (!grown) return false;  // the old buffer and its content stay
  m_data = static_cast<uint8_t*>(grown);
  m_capacity = capacity;
  return true;
}

uint8_t* MemoryFileAppenable::WriteInPlace(uint64_t size) {
  if (size > UINT64_MAX - m_position - 1) return nullptr;
  const uint64_t end = m_position + size;
  // Exactly what is asked (and the spare byte): a file read whole is not written again.
  if (m_capacity < end + 1 && !GrowTo(end + 1)) return nullptr;
  if (m_position > m_size) std::memset(m_data + m_size, 0, m_position - m_size);
  uint8_t* place = m_data + m_position;
  if (end > m_size) m_size = end;
  m_position = end;
  return place;
}

bool MemoryFileAppenable::Write(const void* data, uint64_t size) {
  if (size > UINT64_MAX - m_position) return false;
  const uint64_t end = m_position + size;
  if (end >= m_size) {
    if (m_capacity < end + 1) {
      uint64_t capacity = 1;
      if (m_mapped) {
        capacity = std::max(end + 1, m_capacity + std::min(m_capacity, kMaxMappedStep));
      } else {
        // The smallest power of two strictly greater than the end: amortised doubling.
        while (capacity <= end) {
          if (capacity > UINT64_MAX / 2) return false;
          capacity <<= 1;
        }
      }
      if (!GrowTo(capacity)) return false;
    }
    // A write beyond the end leaves a gap; it reads as zero, not as old heap bytes.
    if (m_position > m_size) std::memset(m_data + m_size, 0, m_position - m_size);
    m_size = end;
  }
  if (size > 0) std::memcpy(m_data + m_position, data, size);
  m_position = end;
  return true;
}

// ---------------------------------------------------------------------------------------

MemoryFileNoCopy::MemoryFileNoCopy(void* data, uint64_t size)
    : MemoryFileBase(static_cast<uint8_t*>(data), size, false), m_writable(true) {}

MemoryFileNoCopy::MemoryFileNoCopy(const void* data, uint64_t size)
    : MemoryFileBase(const_cast<uint8_t*>(static_cast<const uint8_t*>(data)), size, false),
      m_writable(false) {}

bool MemoryFileNoCopy::Write(const void* data, uint64_t size) {
  return m_writable && BoundedWrite(data, size);
}

}  // namespace QF
