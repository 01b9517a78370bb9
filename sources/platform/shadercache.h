// Mesa's shader disk cache on a disk that cannot take it.
//
// Mesa keeps compiled shaders in a folder of the user's cache (MESA_SHADER_CACHE_DIR, else
// $XDG_CACHE_HOME, else the password entry's home's .cache) and maps its index file into
// memory: on a full disk the first shader's write through that mapping kills the process
// with SIGBUS. Before the first OpenGL context, `GuardShaderCache` turns the cache off for
// the run (MESA_SHADER_CACHE_DISABLE) when its folder cannot be written or has less room than
// the cache needs, and says so in one warning line. Other drivers ignore the variable.
// Thread safety: changes the environment; call before any thread reads it (the start of GLFW).
#pragma once

#include <cstdint>
#include <string>

namespace Platform {

// The folder Mesa's multi-file cache would use, by Mesa's own rule.
std::string ShaderCacheFolder();

// Why the cache folder `folder` cannot serve ("" when it can): it cannot be made or written,
// or its file system has less than `needed` bytes free.
std::string ShaderCacheProblem(const std::string& folder, uint64_t needed);

// Turns the disk cache off for this process when its folder cannot serve; true when it did.
// Does nothing when the cache is already off. Once per process.
bool GuardShaderCache();

}  // namespace Platform
