#include "qfframework/qfglextensions.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "platform/gl/glloader.h"
#include "printfunc.h"

namespace {

std::mutex g_extensionMutex;
std::atomic<bool> g_extensionsRead{false};

std::set<std::string>& Extensions() {
  static std::set<std::string> extensions;
  return extensions;
}

const char* ErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
      return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
      return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_CONTEXT_LOST:
      return "GL_CONTEXT_LOST";
    default:
      return "Unknown error";
  }
}

}  // namespace

bool CheckExtension(const char* name) {
  if (!QF::GL::IsLoaded()) return false;
  if (!g_extensionsRead.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_extensionMutex);
    if (!g_extensionsRead.load(std::memory_order_relaxed)) {
      GLint count = 0;
      glGetIntegerv(GL_NUM_EXTENSIONS, &count);
      PrintFunc(0, "Available OpenGL extensions:");
      for (GLint i = 0; i < count; ++i) {
        const GLubyte* extension = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (!extension) continue;
        const char* text = reinterpret_cast<const char*>(extension);
        Extensions().insert(text);
        PrintFunc(0, "\t- %s", text);
      }
      g_extensionsRead.store(true, std::memory_order_release);
    }
  }
  return name && Extensions().count(name) != 0;
}

bool HasGeometryShaders() {
  return CheckExtension("GL_ARB_geometry_shader4") || QF::GL::HasVersion(3, 2);
}

bool HasSPIRV() {
  return CheckExtension("GL_ARB_gl_spirv") && CheckExtension("GL_ARB_spirv_extensions");
}

bool HasShader4() {
  return CheckExtension("GL_EXT_gpu_shader4");
}

namespace QF {

bool CheckGLError(bool print) {
  if (!GL::IsLoaded()) return false;
  bool any = false;
  // Bounded: a lost context may keep answering with an error.
  for (int i = 0; i < 64; ++i) {
    GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    any = true;
    if (print) PrintFunc(3, "%s", ErrorName(error));
  }
  return any;
}

}  // namespace QF
