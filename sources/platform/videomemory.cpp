/*
 * Answers how much video memory is free from the first source that applies: a fake, a driver
 * extension, or a card size less the counted textures. CountTextureBytes feeds the total that the
 * last source subtracts, so that figure falls as textures are specified. The counters are relaxed
 * atomics, as each is a lone value that orders no other data.
 */
#include "platform/videomemory.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "configsettings/configmanager.h"
#include "platform/gl/glloader.h"
#include "platform/memorystatus.h"

namespace Platform {

namespace {
std::atomic<int> g_fakeKiB{-1};
std::atomic<int64_t> g_textureBytes{0};

// The machine's card, taken once per process (see the header).
int MachineCard() {
  static std::once_flag once;
  static int kib = 0;
  std::call_once(once, [] {
    const SystemMemoryStatus memory = GetSystemMemoryStatus();
    // Bytes already held are added back, because they have lowered the available memory and the
    // query subtracts them again.
    kib = memory.valid ? MachineCardKiB(memory.availablePhysical, GetCountedTextureBytes()) : 0;
  });
  return kib;
}
}  // namespace

int MachineCardKiB(uint64_t availableBytes, uint64_t heldBytes) {
  const uint64_t room = availableBytes + heldBytes;
  if (room <= kMachineCardReserveBytes) return 0;
  // With 5 GiB available and 1 GiB held, 6 less the 1 GiB reserve gives 5242880 KiB.
  return int(std::min<uint64_t>((room - kMachineCardReserveBytes) / 1024, INT_MAX));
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
  const int64_t setting = ConfigManager::GetIntVariable("freeVideoMemoryKiB");
  const int64_t card = setting > 0 ? setting : MachineCard();
  const int64_t heldKiB = int64_t(GetCountedTextureBytes() / 1024);
  // A 1048576 KiB card with 300 MiB of textures leaves 1048576 - 307200 = 741376; an overfull card
  // gives 0.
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
  // A negative total would turn into a huge unsigned number, so it counts as 0.
  return uint64_t(std::max<int64_t>(g_textureBytes.load(std::memory_order_relaxed), 0));
}

void SetFakeFreeVideoMemoryKiB(int kib) {
  g_fakeKiB.store(kib, std::memory_order_relaxed);
}

}  // namespace Platform
