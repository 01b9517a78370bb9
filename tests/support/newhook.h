// Test helper: a test program that uses this unit allocates through a replacement of
// operator new (and new[], with the matching deletes) that calls a hook first.
//
// The replacement allocates with malloc and releases with free. While a hook is set, every
// allocation, on any thread, first calls it with the size; a hook may throw std::bad_alloc
// to make that allocation fail. Counting per thread is the hook's affair (a thread_local).
// Only programs that call `SetNewHook` link the replacement.
#pragma once

#include <cstddef>

namespace OvTest {

using NewHook = void (*)(size_t size);

// Sets the hook (null: none) and returns the one it replaces.
NewHook SetNewHook(NewHook hook);

// Sets a hook for its scope and puts the earlier one back afterwards.
class ScopedNewHook {
 public:
  explicit ScopedNewHook(NewHook hook) : m_saved(SetNewHook(hook)) {}
  ~ScopedNewHook() { SetNewHook(m_saved); }
  ScopedNewHook(const ScopedNewHook&) = delete;
  ScopedNewHook& operator=(const ScopedNewHook&) = delete;

 private:
  NewHook m_saved;
};

}  // namespace OvTest
