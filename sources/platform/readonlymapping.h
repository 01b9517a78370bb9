// A whole existing file mapped read-only into memory, for readers that scan a file once
// (structure files). An empty file maps to no bytes (data null, size 0).
// Ownership: the object owns the mapping; movable, not copyable.
// Thread safety: one object is not synchronised; the mapped bytes may be read by any thread.
#pragma once

#include <cstddef>
#include <string>

namespace Platform {

class ReadOnlyMapping {
 public:
  ReadOnlyMapping() = default;
  ~ReadOnlyMapping();
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping(ReadOnlyMapping&& other) noexcept;
  ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept;

  // Maps the file at `path`. False, with `error` naming the step that failed ("opening file
  // for reading", "getting file size", "creating file mapping") and the system's message.
  bool Open(const std::string& path, std::string* error = nullptr);
  void Release();

  const char* Data() const { return m_data; }
  size_t Size() const { return m_size; }

 private:
  const char* m_data = nullptr;
  size_t m_size = 0;
  bool m_mapped = false;
};

}  // namespace Platform
