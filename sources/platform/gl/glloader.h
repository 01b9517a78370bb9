// The engine's OpenGL entry points.
//
// Every GL call of the engine goes through the loader generated at build time (OpenGL 4.5
// compatibility plus the extensions listed in glextensions.txt). Code that calls GL includes
// this header and nothing else for GL; GLFW is included with GLFW_INCLUDE_NONE next to it.
// The loader's symbols stay inside the library.
//
// Until `LoadEntryPoints` succeeded every entry point is null, so GL code asks `IsLoaded`
// first: while it is false the framework's GL classes make no GL call, return their failure
// values, and their deleters only forget GL names.
// Thread safety: load once on the thread that owns the context; `IsLoaded` may be read
// from any thread.
#pragma once

#include <glad/gl.h>

#include <atomic>
#include <cstdint>

namespace QF::GL {

// Loads the entry points through GLFW for the context current on this thread. False (and
// nothing loaded) without a current context, when the loader fails, or when the context's
// major version is below 3. A later call loads again (for instance for a new context).
bool LoadEntryPoints();

namespace Detail {
extern std::atomic<bool> g_loaded;
}

// True after a successful `LoadEntryPoints` until `ForgetEntryPoints`. Inline: every GL
// operation asks it.
inline bool IsLoaded() {
  return Detail::g_loaded.load(std::memory_order_relaxed);
}

// The handle of the context current on this thread (its GLFW window); null without one, and
// while nothing is loaded (GLFW may not even be started then, and would report the call as
// an error). Caches of GL names key their entries by it.
const void* CurrentContext();

// True when the loaded context offers OpenGL `major`.`minor`. Otherwise false, and with a
// `feature` the error "OpenGL <major>.<minor> is needed for <feature>" is logged. False
// without logging while nothing is loaded.
bool HasVersion(int major, int minor, const char* feature = nullptr);

// True when the loaded context has glTextureBarrier (OpenGL 4.5), with which the volume pass
// reads the target it draws into.
bool HasTextureBarrier();

// A count that grows with every GL call that may change what a texture holds or how it is
// sampled outside framebuffers (texture uploads, copies and storage, parameters set to a new
// value, compute dispatches and texture clears), made through the loaded entry points. Equal
// counts at two moments mean no texture changed between them but through a framebuffer;
// renderers compare them to reuse a picture. Draws, clears and blits into framebuffers are
// not counted: a renderer reusing a picture checks the targets it reads.
uint64_t TextureWriteCount();

// A count that grows with every draw, clear and blit (into any framebuffer) made through the
// loaded entry points. A renderer that keeps a picture of textures drawn into compares it
// around the passes that may draw them.
uint64_t DrawCount();

// Takes every pending GL error off the context's queue without reporting it.
void DrainErrors();

// Marks the entry points unusable, so that objects that outlive the context make no GL
// call. The owner of the context calls it before the context is destroyed.
void ForgetEntryPoints();

}  // namespace QF::GL
