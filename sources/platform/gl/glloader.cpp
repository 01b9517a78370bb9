/*
 * Loads the GL entry points for the current context, then swaps many of the loader's pointers for
 * wrappers that count a call and forward it. Ordinary GL calls thus feed the two totals without
 * their callers knowing. LoadEntryPoints drives this in a fixed order: flag down, load, version
 * check, wrappers, flag up. The version queries answer from that flag and the stored number. The
 * totals are not reset by a new load, so they are only useful compared with an earlier reading.
 */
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
std::atomic<uint64_t> g_textureWrites{0};
std::atomic<uint64_t> g_draws{0};

// Puts a call counting into `Counter` in front of one loaded entry point: `Slot` is the
// loader's pointer.
template <std::atomic<uint64_t>* Counter, auto* Slot, typename Function>
struct CountedWrite;
// Matching the pointer's type recovers the result and argument types, so Call has the entry
// point's own signature. Each Slot makes a separate instantiation and therefore has its own
// `original`.
template <std::atomic<uint64_t>* Counter, auto* Slot, typename Result, typename... Args>
struct CountedWrite<Counter, Slot, Result (*)(Args...)> {
  static inline Result (*original)(Args...) = nullptr;
  static Result APIENTRY Call(Args... args) {
    // Relaxed order is enough: the total is a plain tally and publishes no other data.
    Counter->fetch_add(1, std::memory_order_relaxed);
    return original(args...);
  }
  static void Install() {
    // A null entry point stays null, so callers can still test for it. A slot already holding Call
    // is skipped, because saving Call as `original` would make it call itself without end.
    if (*Slot == nullptr || *Slot == &Call) return;
    original = *Slot;
    *Slot = &Call;
  }
};
#define OV_COUNT_WRITES(name) \
  CountedWrite<&g_textureWrites, &glad_##name, decltype(glad_##name)>::Install()
#define OV_COUNT_DRAWS(name) \
  CountedWrite<&g_draws, &glad_##name, decltype(glad_##name)>::Install()

// Parameters set to the value they hold change nothing: code that sets its sampling state
// every frame does not count as a write.
PFNGLTEXPARAMETERIPROC g_texParameteri = nullptr;
PFNGLTEXPARAMETERFPROC g_texParameterf = nullptr;
void APIENTRY CountedTexParameteri(GLenum target, GLenum name, GLint value) {
  GLint held = 0;
  // Asks the context for the held value before setting it: GL_LINEAR over GL_LINEAR adds nothing,
  // GL_NEAREST over GL_LINEAR adds one. The set is forwarded either way.
  glad_glGetTexParameteriv(target, name, &held);
  if (held != value) g_textureWrites.fetch_add(1, std::memory_order_relaxed);
  g_texParameteri(target, name, value);
}
void APIENTRY CountedTexParameterf(GLenum target, GLenum name, GLfloat value) {
  GLfloat held = 0.0f;
  glad_glGetTexParameterfv(target, name, &held);
  if (held != value) g_textureWrites.fetch_add(1, std::memory_order_relaxed);
  g_texParameterf(target, name, value);
}

void CountTextureWrites() {
  OV_COUNT_WRITES(glTexImage1D);
  OV_COUNT_WRITES(glTexImage2D);
  OV_COUNT_WRITES(glTexImage3D);
  OV_COUNT_WRITES(glTexSubImage1D);
  OV_COUNT_WRITES(glTexSubImage2D);
  OV_COUNT_WRITES(glTexSubImage3D);
  OV_COUNT_WRITES(glCompressedTexImage2D);
  OV_COUNT_WRITES(glCompressedTexImage3D);
  OV_COUNT_WRITES(glCompressedTexSubImage2D);
  OV_COUNT_WRITES(glCompressedTexSubImage3D);
  OV_COUNT_WRITES(glCopyTexImage2D);
  OV_COUNT_WRITES(glCopyTexSubImage2D);
  OV_COUNT_WRITES(glCopyTexSubImage3D);
  OV_COUNT_WRITES(glTexStorage2D);
  OV_COUNT_WRITES(glTexStorage3D);
  OV_COUNT_WRITES(glTextureSubImage2D);
  OV_COUNT_WRITES(glTextureSubImage3D);
  OV_COUNT_WRITES(glGenerateMipmap);
  OV_COUNT_WRITES(glTexParameteriv);
  OV_COUNT_WRITES(glTexParameterfv);
  // The wrapper calls the getter unchecked, so it is installed only when the getter was loaded
  // too.
  if (glad_glTexParameteri && glad_glTexParameteri != &CountedTexParameteri &&
      glad_glGetTexParameteriv) {
    g_texParameteri = glad_glTexParameteri;
    glad_glTexParameteri = &CountedTexParameteri;
  }
  if (glad_glTexParameterf && glad_glTexParameterf != &CountedTexParameterf &&
      glad_glGetTexParameterfv) {
    g_texParameterf = glad_glTexParameterf;
    glad_glTexParameterf = &CountedTexParameterf;
  }
  // A dispatch can write textures through image stores; it counts whether or not its shader does.
  OV_COUNT_WRITES(glDispatchCompute);
  OV_COUNT_WRITES(glDispatchComputeIndirect);
  OV_COUNT_WRITES(glClearTexImage);
  OV_COUNT_WRITES(glClearTexSubImage);
  OV_COUNT_WRITES(glCopyImageSubData);
  OV_COUNT_DRAWS(glDrawArrays);
  OV_COUNT_DRAWS(glDrawArraysInstanced);
  OV_COUNT_DRAWS(glDrawArraysIndirect);
  OV_COUNT_DRAWS(glMultiDrawArrays);
  OV_COUNT_DRAWS(glDrawElements);
  OV_COUNT_DRAWS(glDrawElementsInstanced);
  OV_COUNT_DRAWS(glDrawElementsBaseVertex);
  OV_COUNT_DRAWS(glDrawElementsIndirect);
  OV_COUNT_DRAWS(glDrawRangeElements);
  OV_COUNT_DRAWS(glMultiDrawElements);
  OV_COUNT_DRAWS(glClear);
  OV_COUNT_DRAWS(glClearBufferfv);
  OV_COUNT_DRAWS(glClearBufferiv);
  OV_COUNT_DRAWS(glClearBufferuiv);
  OV_COUNT_DRAWS(glClearBufferfi);
  OV_COUNT_DRAWS(glBlitFramebuffer);
}
#undef OV_COUNT_WRITES
#undef OV_COUNT_DRAWS
}  // namespace

const void* CurrentContext() {
  return IsLoaded() ? glfwGetCurrentContext() : nullptr;
}

bool LoadEntryPoints() {
  // Lowered first, so that a reload that fails leaves IsLoaded false even if an earlier load
  // succeeded.
  g_loaded.store(false);
  if (glfwGetCurrentContext() == nullptr) return false;
  // gladLoadGL answers the version as major * 10000 + minor, or 0 when the version query
  // itself is missing; it already refuses contexts older than 1.0.
  int version = gladLoadGL(glfwGetProcAddress);
  if (version == 0 || GLAD_VERSION_MAJOR(version) < 3) return false;
  // For example, 4.5 arrives as 40005 and is stored as 405.
  g_version.store(GLAD_VERSION_MAJOR(version) * 100 + GLAD_VERSION_MINOR(version));
  CountTextureWrites();
  g_loaded.store(true);
  return true;
}

bool HasVersion(int major, int minor, const char* feature) {
  if (!IsLoaded()) return false;
  // Major and minor compare as one number because minors stay below 100: a stored 406 satisfies
  // 4.5 (405), while 303 fails 4.0 (400).
  if (g_version.load(std::memory_order_relaxed) >= major * 100 + minor) return true;
  if (feature) PRINTFUNC_LOCATED(2, "OpenGL %d.%d is needed for %s", major, minor, feature);
  return false;
}

bool HasTextureBarrier() {
  return IsLoaded() && glad_glTextureBarrier != nullptr;
}

uint64_t TextureWriteCount() {
  return g_textureWrites.load(std::memory_order_relaxed);
}

uint64_t DrawCount() {
  return g_draws.load(std::memory_order_relaxed);
}

void DrainErrors() {
  // One glGetError call returns a single error and several may be pending, hence the loop. It goes
  // through a loaded pointer, so the entry points must be loaded first.
  while (glGetError() != GL_NO_ERROR) {
  }
}

void ForgetEntryPoints() {
  // Only the flag drops; the pointers keep their values, so the protection rests on callers asking
  // IsLoaded.
  g_loaded.store(false);
}

}  // namespace QF::GL
