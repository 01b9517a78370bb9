/*
 * Routes the replaced allocation operators through one function, which runs the hook held in a
 * shared atomic pointer before it calls malloc.
 */
#include "support/newhook.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<OvTest::NewHook> g_hook{nullptr};

void* Allocate(size_t size) {
  // Runs before malloc, so a hook that throws leaves nothing to free.
  if (OvTest::NewHook hook = g_hook.load(std::memory_order_relaxed)) hook(size);
  // malloc(0) may return null, which would look like exhaustion here.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace OvTest {

NewHook SetNewHook(NewHook hook) {
  return g_hook.exchange(hook);
}

}  // namespace OvTest

// malloc and free pair up behind these replacements; the compiler cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
