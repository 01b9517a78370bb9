#include "platform/glfwlock.h"

namespace Platform {

std::recursive_mutex& GlfwLock() {
  // Never destroyed: windows may still be closed by other static destructors at exit.
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

namespace {
thread_local int t_guardDepth = 0;
}  // namespace

GlfwGuard::GlfwGuard() {
  GlfwLock().lock();
  ++t_guardDepth;
}

GlfwGuard::~GlfwGuard() {
  --t_guardDepth;
  GlfwLock().unlock();
}

bool GlfwLockHeldHere() {
  return t_guardDepth > 0;
}

}  // namespace Platform
