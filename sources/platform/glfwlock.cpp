#include "platform/glfwlock.h"

namespace Platform {

std::recursive_mutex& GlfwLock() {
  // Never destroyed: windows may still be closed by other static destructors at exit.
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

}  // namespace Platform
