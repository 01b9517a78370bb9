// Free video memory, as the graphics driver reports it.
//
// The driver's own figure where the context lists an extension that gives it
// (GL_NVX_gpu_memory_info, else GL_ATI_meminfo); otherwise a card of the int setting
// "freeVideoMemoryKiB" (default 1 GiB) less what the textures that count themselves hold, as a
// driver's figure falls while textures are specified. Without the fall, a cache that budgets
// by "what it holds plus what is free" would never stop growing on a software renderer, whose
// textures are the process's own memory. A query the context does not list is never issued:
// drivers without it answer GL_INVALID_ENUM. Tests replace the figure with a fake.
// Thread safety: `QueryFreeVideoMemoryKiB` runs on the thread that owns the GL context;
// the fake may be set from any thread, and so may the texture count.
#pragma once

#include <cstdint>

namespace Platform {

// GL query names (both answer in KiB).
constexpr int kFreeVideoMemoryQueryNVX = 0x9049;  // GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX
constexpr int kFreeVideoMemoryQueryATI = 0x87FC;  // GL_TEXTURE_FREE_MEMORY_ATI

// What the machine's card leaves for the rest of the engine: blocks waiting for the card,
// frame buffers, meshes, the interpreter.
constexpr uint64_t kMachineCardReserveBytes = 1ull << 30;

// The machine's card in KiB: `availableBytes` (the memory the process could still take) and
// `heldBytes` (what counted textures already hold) less the reserve; 0 where nothing is left.
int MachineCardKiB(uint64_t availableBytes, uint64_t heldBytes);

// Fills out[0] with the free video memory in KiB; the ATI query also fills out[1..3] (largest
// free block, free and largest auxiliary memory), otherwise they are 0. Returns the GL query
// used, or 0 when the figure came from the setting or the fake.
int QueryFreeVideoMemoryKiB(int out[4]);

// True where the card gives no figure of its own (a software renderer, whose textures are
// the process's own memory, or a card that shares the system's): a CPU copy of what went up
// holds the same bytes a second time.
bool TexturesShareSystemMemory();

// Texture storage specified (positive) or released (negative), in bytes.
void CountTextureBytes(int64_t bytes);
// The bytes the counted textures hold now.
uint64_t GetCountedTextureBytes();

// Tests: every later query answers `kib` without touching GL; a negative value ends the fake.
void SetFakeFreeVideoMemoryKiB(int kib);

}  // namespace Platform
