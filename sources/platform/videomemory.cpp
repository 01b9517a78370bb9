#include "platform/videomemory.h"

#include <atomic>

#include "configsettings/configmanager.h"
#include "platform/gl/glloader.h"

namespace Platform {

namespace {
std::atomic<int> g_fakeKiB{-1};
}

int QueryFreeVideoMemoryKiB(int out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  const int fake = g_fakeKiB.load(std::memory_order_relaxed);
  if (fake >= 0) {
    out[0] = fake;
    return 0;
  }
  if (QF::GL::IsLoaded()) {
    if (GLAD_GL_NVX_gpu_memory_info) {
      glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, out);
      return kFreeVideoMemoryQueryNVX;
    }
    if (GLAD_GL_ATI_meminfo) {
      glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, out);
      return kFreeVideoMemoryQueryATI;
    }
  }
  out[0] = ConfigManager::GetIntVariable("freeVideoMemoryKiB");
  return 0;
}

void SetFakeFreeVideoMemoryKiB(int kib) {
  g_fakeKiB.store(kib, std::memory_order_relaxed);
}

}  // namespace Platform
