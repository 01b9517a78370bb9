#include "platform/gl/glloader.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <atomic>

#include "printfunc.h"

namespace QF::GL {

namespace Detail {
std::atomic<bool> g_loaded{false};
}  // namespace Detail

namespace {
using Detail::g_loaded;
// The context's version as major * 100 + minor, read when the entry points load.
std::atomic<int> g_version{0};
}  // namespace

bool LoadEntryPoints() {
  g_loaded.store(false);
  if (glfwGetCurrentContext() == nullptr) return false;
  // gladLoadGL answers the version as major * 10000 + minor, or 0 when the version query
  // itself is missing; it already refuses contexts older than 1.0.
  int version = gladLoadGL(glfwGetProcAddress);
  if (version == 0 || GLAD_VERSION_MAJOR(version) < 3) return false;
  g_version.store(GLAD_VERSION_MAJOR(version) * 100 + GLAD_VERSION_MINOR(version));
  g_loaded.store(true);
  return true;
}

bool HasVersion(int major, int minor, const char* feature) {
  if (!IsLoaded()) return false;
  if (g_version.load(std::memory_order_relaxed) >= major * 100 + minor) return true;
  if (feature) PRINTFUNC_LOCATED(2, "OpenGL %d.%d is needed for %s", major, minor, feature);
  return false;
}

bool HasTextureBarrier() {
  return IsLoaded() && glad_glTextureBarrier != nullptr;
}

void ForgetEntryPoints() {
  g_loaded.store(false);
}

}  // namespace QF::GL
