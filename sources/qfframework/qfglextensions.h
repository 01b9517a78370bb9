// What the OpenGL driver offers, and the draining of its error queue.
//
// The extension set is read once, on the first call made with the entry points loaded, and
// that call logs "Available OpenGL extensions:" and one "\t- <name>" line per extension at
// information level. While nothing is loaded every function here answers false and logs
// nothing.
// Thread safety: the extension set fills once, thread-safely; `CheckGLError` runs on the
// thread that owns the GL context.
#pragma once

// Whether the driver lists the extension (exact, case-sensitive name).
bool CheckExtension(const char* name);
// Geometry shaders: the extension, or a context of 3.2 or later, where the stage is core.
bool HasGeometryShaders();
// Both SPIR-V extensions.
bool HasSPIRV();
bool HasShader4();

namespace QF {

// Takes every pending error from GL's queue; with `print` each is logged at GL level by
// its name ("GL_INVALID_ENUM", ..., "Unknown error"). True when at least one was pending.
// The frame calls it once at its end so errors of one frame never reach the next.
bool CheckGLError(bool print);

}  // namespace QF
