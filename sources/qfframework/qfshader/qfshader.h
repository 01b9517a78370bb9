// QF::Shader: one linked GLSL program with the locations of the framework's standard
// attributes and uniforms and a table of all its active uniforms.
//
// A program is built once, right after construction, from shader texts (or files read
// whole). Before compilation a define list such as "A=1; B ;C=x_2" may be injected after the
// text's `#version` line as "#define A 1" lines followed by "#line k" (k = the number of
// defines), so compiler messages keep the source's own line numbers. A stage that fails to
// compile is reported on standard output with a numbered listing of the exact text compiled
// and the compiler's log; a failed link is logged as a warning. A failed program is kept and
// used like any other: its locations all read -1, and uploads to -1 are no-ops in GL.
//
// Ownership: GL program and shader objects are never deleted; they live as long as the
// context. Copies share the program name. Programs from QF::ShaderManager belong to the
// manager; a program built directly belongs to whoever built it.
// Thread safety: none; everything runs on the thread that owns the GL context. While the GL
// entry points are not loaded, builds do nothing and report failure.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qfframework/qffilesystem/qffilehandle.h"

namespace QF {

class Shader {
 public:
  // One attribute or uniform: its location (-1 when not active), the GL type the driver
  // reports (not set for attributes) and the array size (1 for a plain uniform, 0 in the
  // record of an absent name).
  struct Uniform {
    int32_t location = -1;
    int32_t type = 0;
    int32_t count = 0;
  };

  // The uniform types that materials store; the values are the GL type enumerants. The
  // uniform table keeps whatever type the driver reports, so other GL types occur too.
  enum QF_TYPE : int32_t {
    QF_INT = 0x1404,
    QF_FLOAT = 0x1406,
    QF_FLOAT_VEC2 = 0x8B50,
    QF_FLOAT_VEC3 = 0x8B51,
    QF_FLOAT_VEC4 = 0x8B52,
    QF_FLOAT_MAT3 = 0x8B5B,
    QF_FLOAT_MAT4 = 0x8B5C,
    QF_SAMPLER_2D = 0x8B5E,
    QF_SAMPLER_3D = 0x8B5F,
  };

  // One entry of a define list: a name and a value that may be empty.
  struct Define {
    std::string name;
    std::string value;
  };

  Shader() = default;
  Shader(const Shader& other);
  Shader& operator=(const Shader& other);

  // Reads the files whole and builds. The geometry stage is used only when its handle holds
  // an open file. A vertex or fragment handle that is not valid builds from empty text (the
  // stage then fails to compile and is reported). True when the program linked.
  bool LoadProgram(const std::string& defines, const FileHandle& vertexFile,
                   const FileHandle& fragmentFile, const FileHandle& geometryFile);
  // Compiles the vertex, then the geometry (when given), then the fragment stage, links
  // them and reads the attribute and uniform locations. True when the program linked.
  bool BuildProgram(const std::string& defines, const std::string& vertexText,
                    const std::string& fragmentText, const std::string* geometryText = nullptr);
  // A compute program from one file. True when it linked.
  bool LoadComputeProgram(const std::string& defines, const FileHandle& computeFile);

  // Compiles one stage (GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER,
  // GL_COMPUTE_SHADER) with the define list injected. Returns the GL shader name, or 0 when
  // it failed (reported on standard output). `quiet` silences the warnings of a successful
  // compile.
  uint32_t CompileShader(uint32_t stage, const std::string& defines, const std::string& source,
                         bool quiet);
  // Links, logs a failure with the driver's log, and keeps the program name in every case.
  void LinkProgram(uint32_t program);

  // The table entry of `name`, or location -1 and count 0 when it is not active.
  Uniform GetUniform(const std::string& name) const;
  // The number of active uniforms.
  int GetUniformCount() const { return static_cast<int>(m_uniforms.size()); }
  // Enumerates the uniforms in byte-wise name order: FirstUniform, then NextUniform until
  // it returns null. Each call gives the record and its name in `outName`.
  void FirstUniform();
  const Uniform* NextUniform(std::string& outName);

  // The GL program name; -1 until a program was linked.
  int32_t GetProgramID() const { return m_program; }
  // Makes the program current unless `s_currentProgram` already holds it, and records it.
  // A program that was never built selects program 0.
  void Use() const;

  // The text that `CompileShader` hands to GL: the source's version part (with any comments
  // before it), the define lines, "#line k" and the rest. `firstLineNumber`, when given,
  // receives the number the listing gives the text's first line (1 - (k + 1) with k >= 1
  // defines, else 1). A malformed define list injects nothing and is reported as a warning.
  static std::string InjectDefines(const std::string& defines, const std::string& source,
                                   int* firstLineNumber = nullptr);

  // The GL program made current last, by any drawing code; -1 for none. Code that selects
  // a program compares with it, calls glUseProgram only on a change and stores the new
  // value. The frame sets it back to -1 at its end so the next frame's first selection
  // reaches GL.
  static int32_t s_currentProgram;

  // The standard attributes (only the location is filled).
  Uniform m_aPos, m_aNormal, m_aColor, m_aTangent, m_aBinormal, m_aAlpha, m_aUV, m_aUV2, m_aWeight;
  // The standard uniforms, read by the drawing code without a name lookup.
  Uniform m_uW, m_uWV, m_uP, m_uWVP, m_uVP, m_uIWVP, m_uEyePosition, m_uTime, m_uColor, m_uRimlight,
      m_uLocal2dTransform, m_uTextureTransform, m_uTexture, m_uTexture2, m_uLightmap, m_uCubemap,
      m_uFocus, m_uUV0, m_uUVT, m_uRand, m_uRadius;

 private:
  void ReadAttributes();
  void ReadUniforms();

  int32_t m_program = -1;
  std::vector<Uniform> m_uniforms;
  std::map<std::string, int> m_uniformIndex;
  std::map<std::string, int>::const_iterator m_cursor = m_uniformIndex.end();
};

}  // namespace QF
