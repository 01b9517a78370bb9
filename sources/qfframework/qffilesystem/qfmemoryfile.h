// Files whose bytes live in memory, usable wherever a `QF::IFile` is.
//
//   MemoryFile           owns a fixed-size buffer (new[]); writes never change its size.
//   MemoryFileAppenable  owns a buffer from the C allocator that grows as it is written;
//                        capacities are powers of two, with at least one spare byte. Its
//                        pooled form holds a shared buffer from a pool and asks the pool for
//                        larger ones as it grows, so that streams made and dropped often
//                        reuse warm memory instead of touching fresh pages. A pool that
//                        declines a size moves the file to pages of its own, which grow in
//                        place (mremap: nothing copied, nothing touched ahead of the bytes)
//                        and go back to the system with the file.
//   MemoryFileNoCopy     a view of bytes somebody else owns; never frees them.
//
// All three: reads past the end are partial (the count says how many) and return false; the
// wide `Write` always fails; `Open` always fails. Sizes and positions are byte counts.
// Thread safety: none; one file object serves one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace QF {

// Shared by the three kinds: a buffer, its valid size and a position.
class MemoryFileBase : public IFile {
 public:
  // Final, so that callers holding a MemoryFileBase (IFile::AsMemoryFile) reach them
  // without a virtual call.
  const uint8_t* GetPointerConst() const final { return m_data; }
  bool Open(const boost::filesystem::path&, MODE) override { return false; }
  bool Valid() const override { return m_data != nullptr; }
  void Seek(uint64_t position) const final { m_position = position; }
  uint64_t Tell() const final { return m_position; }
  uint64_t GetSize() const final { return m_size; }
  bool Read(void* destination, uint64_t size, uint64_t* count = nullptr) const override;
  bool ReadAt(void* destination, uint64_t size, uint64_t offset,
              uint64_t* count = nullptr) const override;
  bool Write(const wchar_t*, uint64_t) override { return false; }
  using IFile::Write;
  // The buffer, or null for a borrowed view, whose owner alone hands out its bytes.
  uint8_t* GetPointer() final { return m_lendsPointer ? m_data : nullptr; }

 protected:
  MemoryFileBase(uint8_t* data, uint64_t size, bool lendsPointer = true)
      : m_data(data), m_size(size), m_lendsPointer(lendsPointer) {
    m_asMemory = this;
  }
  // Copies into [position, position + size) when that lies inside the size; otherwise
  // writes nothing and fails.
  bool BoundedWrite(const void* data, uint64_t size);

  uint8_t* m_data = nullptr;
  uint64_t m_size = 0;
  mutable uint64_t m_position = 0;
  const bool m_lendsPointer;
};

class MemoryFile : public MemoryFileBase {
 public:
  // Allocates `size` bytes and copies them from `source` when it is non-null; otherwise the
  // owner fills them through GetPointer.
  MemoryFile(const void* source, uint64_t size);
  ~MemoryFile() override;

  using MemoryFileBase::Write;
  bool Write(const void* data, uint64_t size) override { return BoundedWrite(data, size); }
};

class MemoryFileAppenable : public MemoryFileBase {
 public:
  // Empty, with a capacity of 50 bytes.
  MemoryFileAppenable();
  // Takes ownership of `buffer`, which the C allocator (malloc/realloc) allocated; size and
  // capacity are both `size`.
  MemoryFileAppenable(void* buffer, uint64_t size);
  // A buffer of at least the requested bytes, with its capacity; throws std::bad_alloc.
  // Null declines: the file moves to pages of its own and asks no more.
  using GrowFunction =
      std::function<std::shared_ptr<uint8_t>(uint64_t minimum, uint64_t& capacity)>;
  // Adopts `buffer` (`capacity` bytes, typically from a pool) as spare room: the file is
  // empty. Growth asks `grow` for a larger buffer and lets go of the old one; the last buffer
  // goes back with the file (its deleter decides where).
  // REQUIRES: capacity > 0.
  MemoryFileAppenable(std::shared_ptr<uint8_t> buffer, uint64_t capacity, GrowFunction grow);
  ~MemoryFileAppenable() override;

  using MemoryFileBase::Write;
  // Overwrites in place, extending the size when the write reaches past the end. Bytes
  // skipped by a write beyond the end read as zero. A failed growth keeps the old buffer and
  // fails. Pointers from GetPointer/GetPointerConst are valid until the next growing write.
  bool Write(const void* data, uint64_t size) override;
  // The room of a write of `size` bytes at the position, for a caller that fills it itself
  // (a read straight from a file, with no copy between): the size and position move as the
  // write would, the capacity grows to exactly what is needed, and the bytes are whatever the
  // buffer held until the caller fills them. Null, nothing changed, when it cannot grow.
  uint8_t* WriteInPlace(uint64_t size);
  uint64_t GetCapacity() const { return m_capacity; }
  // Grows the capacity to at least `capacity` bytes at once (for a size known ahead), so
  // that later writes up to it never grow by steps. False keeps the buffer as it was.
  bool Reserve(uint64_t capacity);
  // Empties the file for reuse: size and position 0; the buffer and its capacity stay, so
  // a file that serialises one record after another allocates only while it grows.
  void Clear() { m_size = m_position = 0; }
  // Cuts the file to `size` bytes when it is longer (the position moves back with it); the
  // buffer and its capacity stay.
  void Truncate(uint64_t size) {
    if (size < m_size) m_size = size;
    if (m_position > m_size) m_position = m_size;
  }

 private:
  // Makes the capacity exactly `capacity` (or the page multiple above it when mapped).
  bool GrowTo(uint64_t capacity);
  bool MoveToOwnPages(uint64_t capacity);

  uint64_t m_capacity = 0;
  std::shared_ptr<uint8_t> m_pooled;  // null: the C allocator owns the buffer, or m_mapped
  GrowFunction m_grow;
  bool m_mapped = false;  // the buffer is an anonymous mapping of m_capacity bytes
};

class MemoryFileNoCopy : public MemoryFileBase {
 public:
  // A writable view: writes go into the borrowed bytes, within their size.
  // REQUIRES: `data` outlives this object and every handle that shares it.
  MemoryFileNoCopy(void* data, uint64_t size);
  // A read-only view: every write fails.
  // REQUIRES: `data` outlives this object and every handle that shares it.
  MemoryFileNoCopy(const void* data, uint64_t size);

  // Makes this a read-only view of other bytes, positioned at their start, so that a walk
  // over many values reuses one file object. REQUIRES: as for the constructor.
  void View(const void* data, uint64_t size) {
    m_data = static_cast<uint8_t*>(const_cast<void*>(data));
    m_size = size;
    m_position = 0;
    m_writable = false;
  }

  using MemoryFileBase::Write;
  bool Write(const void* data, uint64_t size) override;

 private:
  bool m_writable = false;
};

}  // namespace QF
