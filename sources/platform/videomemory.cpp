#include "platform/videomemory.h"

#include <algorithm>
#include <atomic>

#include "configsettings/configmanager.h"
#include "platform/gl/glloader.h"

namespace Platform {

namespace {
std::atomic<int> g_fakeKiB{-1};
std::atomic<int64_t> g_textureBytes{0};
}  // namespace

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
  const int64_t card = ConfigManager::GetIntVariable("freeVideoMemoryKiB");
  const int64_t heldKiB = int64_t(GetCountedTextureBytes() / 1024);
  out[0] = int(std::max<int64_t>(card - heldKiB, 0));
  return 0;
}

bool TexturesShareSystemMemory() {
  return QF::GL::IsLoaded() && !GLAD_GL_NVX_gpu_memory_info && !GLAD_GL_ATI_meminfo;
}

void CountTextureBytes(int64_t bytes) {
  g_textureBytes.fetch_add(bytes, std::memory_order_relaxed);
}

uint64_t GetCountedTextureBytes() {
  return uint64_t(std::max<int64_t>(g_textureBytes.load(std::memory_order_relaxed), 0));
}

void SetFakeFreeVideoMemoryKiB(int kib) {
  g_fakeKiB.store(kib, std::memory_order_relaxed);
}

}  // namespace Platform
