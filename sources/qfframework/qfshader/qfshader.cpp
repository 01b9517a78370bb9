/*
 * Turns GLSL source text into linked GL programs and keeps the attribute and uniform locations
 * that drawing code needs. A load reads the stage files to strings, CompileShader passes each
 * through InjectDefines and compiles it, LinkProgram links the result and records its name in
 * m_program, and the Read methods then query locations through that name, so linking must come
 * before them. The uniforms sit in a vector with a name index beside it, which GetUniform and the
 * FirstUniform/NextUniform enumeration share. Use selects the program and skips the GL call when a
 * static shared by all Shader objects says it is already current.
 */
#include "qfframework/qfshader/qfshader.h"

#include <cstdio>
#include <optional>

#include "platform/gl/glloader.h"
#include "printfunc.h"

namespace QF {

// The program last selected through Use, by any Shader. Use compares values of 0 or more, so the
// initial -1 matches nothing and the first selection reaches GL. A glUseProgram call that bypasses
// this value can make a later Use skip a switch that is needed.
int32_t Shader::s_currentProgram = -1;

namespace {

bool IsSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}
// Underscore counts as a letter here, so names such as _A are accepted.
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

// Parses "A=1; B ;C=x_2". Entries are separated by semicolons; anything else after an entry
// ends the list (the rest is ignored). Null when an entry does not begin with a letter or
// an underscore.
std::optional<std::vector<Shader::Define>> ParseDefines(const std::string& text) {
  std::vector<Shader::Define> defines;
  size_t i = 0, n = text.size();
  while (i < n && IsSpaceOrTab(text[i])) ++i;
  // Blank text is a valid empty list; without this exit the loop below would take it for
  // malformed.
  if (i == n) return defines;
  while (true) {
    while (i < n && IsSpaceOrTab(text[i])) ++i;
    // A trailing semicolon (blanks after it allowed) closes the list.
    if (i == n && !defines.empty()) return defines;
    // An empty entry, as in "A;;B", also ends here, and the entries parsed before it are dropped
    // with the rest.
    if (i == n || !IsLetter(text[i])) return std::nullopt;
    Shader::Define define;
    while (i < n && IsLetter(text[i])) define.name += text[i++];
    while (i < n && IsSpaceOrTab(text[i])) ++i;
    // The value is optional: "B" and "B=" both leave it empty, and InjectDefines then writes a
    // bare "#define B". Names take no digits, values do.
    if (i < n && text[i] == '=') {
      ++i;
      while (i < n && IsSpaceOrTab(text[i])) ++i;
      while (i < n && (IsLetter(text[i]) || IsDecimalDigit(text[i]))) define.value += text[i++];
    }
    defines.push_back(std::move(define));
    if (i < n && text[i] == ';') {
      ++i;
      continue;
    }
    return defines;
  }
}

// The length of the source's version part: leading blanks, line ends and comments, then a
// "#version N profile" line with its line end. 0 when there is no such directive.
size_t VersionPartLength(const std::string& s) {
  // GLSL lets only blanks and comments stand before #version, so InjectDefines has to place its
  // text after this part. For "#version 330 core" and a newline the result is 18: 17 characters
  // and the line end.
  size_t i = 0, n = s.size();
  while (i < n) {
    if (IsSpaceOrTab(s[i]) || s[i] == '\r' || s[i] == '\n') {
      ++i;
    } else if (s.compare(i, 2, "//") == 0) {
      while (i < n && s[i] != '\n') ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t end = s.find("*/", i + 2);
      // An unterminated comment hides whatever follows it, so no directive can be found.
      if (end == std::string::npos) return 0;
      i = end + 2;
    } else {
      break;
    }
  }
  if (i >= n || s[i] != '#') return 0;
  ++i;
  while (i < n && IsSpaceOrTab(s[i])) ++i;
  // The position is at most n here, which compare accepts; at the end of the text it compares an
  // empty string and the result is 0.
  if (s.compare(i, 7, "version") != 0) return 0;
  i += 7;
  if (i >= n || !IsSpaceOrTab(s[i])) return 0;
  while (i < n && IsSpaceOrTab(s[i])) ++i;
  if (i >= n || !IsDecimalDigit(s[i])) return 0;
  while (i < n && IsDecimalDigit(s[i])) ++i;
  while (i < n && IsSpaceOrTab(s[i])) ++i;
  while (i < n && (IsLetter(s[i]) || IsDecimalDigit(s[i]))) ++i;
  // Takes CR LF as well as a lone LF, so the inserted text starts on a fresh line.
  if (i < n && s[i] == '\r') ++i;
  if (i < n && s[i] == '\n') ++i;
  return i;
}

// Prints the text line by line as "%3d:\t%s", numbered from `firstLine`.
void PrintListing(const std::string& text, int firstLine) {
  size_t start = 0;
  int number = firstLine;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline runs to the end of the text; start then becomes size + 1 and
    // the loop stops.
    if (end == std::string::npos) end = text.size();
    std::printf("%3d:\t%.*s\n", number++, static_cast<int>(end - start), text.data() + start);
    start = end + 1;
  }
}

// Paired by position with the records array in ReadAttributes; both must change together and keep
// the same order.
const char* const kAttributeNames[] = {"a_pos",   "a_normal", "a_color", "a_tangent", "a_binormal",
                                       "a_alpha", "a_uv",     "a_uv2",   "a_weight"};
// Paired by position with the records array in ReadUniforms, whose length bounds the loop: a
// record added there without a name here would read past this table.
const char* const kUniformNames[] = {"u_W",
                                     "u_WV",
                                     "u_P",
                                     "u_WVP",
                                     "u_VP",
                                     "u_IWVP",
                                     "u_eyePosition",
                                     "u_time",
                                     "u_color",
                                     "u_rimlight",
                                     "u_local2dTransform",
                                     "u_textureTransform",
                                     "u_texture",
                                     "u_texture2",
                                     "u_lightmap",
                                     "u_cubemap",
                                     "u_focus",
                                     "u_uv0",
                                     "u_uvt",
                                     "u_rand",
                                     "u_radius"};

}  // namespace

Shader::Shader(const Shader& other) {
  *this = other;
}

Shader& Shader::operator=(const Shader& other) {
  // Without this check, self-assignment would reset an enumeration in progress.
  if (this == &other) return *this;
  m_aPos = other.m_aPos, m_aNormal = other.m_aNormal, m_aColor = other.m_aColor;
  m_aTangent = other.m_aTangent, m_aBinormal = other.m_aBinormal, m_aAlpha = other.m_aAlpha;
  m_aUV = other.m_aUV, m_aUV2 = other.m_aUV2, m_aWeight = other.m_aWeight;
  m_uW = other.m_uW, m_uWV = other.m_uWV, m_uP = other.m_uP, m_uWVP = other.m_uWVP;
  m_uVP = other.m_uVP, m_uIWVP = other.m_uIWVP, m_uEyePosition = other.m_uEyePosition;
  m_uTime = other.m_uTime, m_uColor = other.m_uColor, m_uRimlight = other.m_uRimlight;
  m_uLocal2dTransform = other.m_uLocal2dTransform;
  m_uTextureTransform = other.m_uTextureTransform;
  m_uTexture = other.m_uTexture, m_uTexture2 = other.m_uTexture2;
  m_uLightmap = other.m_uLightmap, m_uCubemap = other.m_uCubemap, m_uFocus = other.m_uFocus;
  m_uUV0 = other.m_uUV0, m_uUVT = other.m_uUVT, m_uRand = other.m_uRand;
  m_uRadius = other.m_uRadius;
  // Only the GL name is copied, so both objects then refer to the same program.
  m_program = other.m_program;
  m_uniforms = other.m_uniforms;
  m_uniformIndex = other.m_uniformIndex;
  // The cursor belongs to one map; a copy starts its enumeration afresh.
  m_cursor = m_uniformIndex.end();
  return *this;
}

std::string Shader::InjectDefines(const std::string& defines, const std::string& source,
                                  int* firstLineNumber) {
  auto parsed = ParseDefines(defines);
  if (!parsed) {
    PRINTFUNC_LOCATED(1, "Malformed shader define list ignored: \"%s\"", defines.c_str());
    // A malformed list is reported and treated as empty, so compilation goes on without any
    // defines.
    parsed.emplace();
  }
  std::string defineText;
  for (const Define& define : *parsed) {
    defineText += "#define " + define.name;
    if (!define.value.empty()) defineText += " " + define.value;
    defineText += "\n";
  }
  size_t k = parsed->size();
  size_t versionLength = VersionPartLength(source);
  std::string text = source.substr(0, versionLength) + defineText;
  // With no defines nothing is inserted and the text equals the source.
  if (k >= 1) text += "#line " + std::to_string(k) + "\n";
  text.append(source, versionLength, std::string::npos);
  if (firstLineNumber) *firstLineNumber = k >= 1 ? 1 - static_cast<int>(k + 1) : 1;
  return text;
}

// Returns a shader object that the caller attaches, or 0 when GL is not loaded, no object could be
// made or compilation failed. `quiet` silences only the warnings of a successful compile; errors
// are printed regardless.
uint32_t Shader::CompileShader(uint32_t stage, const std::string& defines,
                               const std::string& source, bool quiet) {
  if (!GL::IsLoaded()) return 0;
  m_uniforms.reserve(20);
  GLuint shader = glCreateShader(stage);
  if (shader == 0) return 0;

  int firstLine = 1;
  std::string text = InjectDefines(defines, source, &firstLine);
  const char* pointer = text.c_str();
  glShaderSource(shader, 1, &pointer, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE, logLength = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);

  if (!compiled) std::printf("\n  <----------------- ERROR ! ----------------->\n");
  // GL counts the terminating null in the log length, so 1 means an empty log.
  if (logLength > 1) {
    if (compiled) {
      if (quiet) return shader;
      std::printf("\n  <--- Warning ! --->\n");
    }
    std::string log(static_cast<size_t>(logLength), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, logLength, &written, log.data());
    // `written` excludes the terminator, so this trims the unused tail of the buffer.
    log.resize(static_cast<size_t>(written > 0 ? written : 0));
    // Lists the text with the defines in it, as the compiler received it, rather than the caller's
    // source.
    PrintListing(text, firstLine);
    std::printf("Compilation log:\n%s\n", log.c_str());
  }
  if (!compiled) {
    glDeleteShader(shader);
    std::printf("\n  <------------------------------------------->\n");
    std::fflush(stdout);
    return 0;
  }
  std::fflush(stdout);
  return shader;
}

void Shader::LinkProgram(uint32_t program) {
  if (!GL::IsLoaded()) return;
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 1) {
      std::string log(static_cast<size_t>(logLength), '\0');
      GLsizei written = 0;
      glGetProgramInfoLog(program, logLength, &written, log.data());
      log.resize(static_cast<size_t>(written > 0 ? written : 0));
      PRINTFUNC_LOCATED(1, "Error linking program:\n%s", log.c_str());
    }
  }
  // Recorded even when linking failed, because ReadAttributes and ReadUniforms work through
  // m_program. Callers learn of a failure by querying the link status again.
  m_program = static_cast<int32_t>(program);
}

bool Shader::BuildProgram(const std::string& defines, const std::string& vertexText,
                          const std::string& fragmentText, const std::string* geometryText) {
  if (!GL::IsLoaded()) return false;
  GLuint vertex = CompileShader(GL_VERTEX_SHADER, defines, vertexText, false);
  GLuint geometry = 0;
  // On a context older than 3.2 the geometry stage is left out and the program is linked from the
  // other two.
  if (geometryText && GL::HasVersion(3, 2, "geometry shaders"))
    geometry = CompileShader(GL_GEOMETRY_SHADER, defines, *geometryText, false);
  GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, defines, fragmentText, false);
  GLuint program = glCreateProgram();
  // A stage that failed to compile has no shader object to attach; the link then fails
  // and is reported.
  for (GLuint shader : {vertex, geometry, fragment}) {
    if (shader != 0) glAttachShader(program, shader);
  }
  LinkProgram(program);
  ReadAttributes();
  ReadUniforms();
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked == GL_TRUE;
}

bool Shader::LoadProgram(const std::string& defines, const FileHandle& vertexFile,
                         const FileHandle& fragmentFile, const FileHandle& geometryFile) {
  std::string vertexText = vertexFile.ReadToString();
  std::string fragmentText = fragmentFile.ReadToString();
  // The geometry stage is optional: an invalid handle means the program has none.
  if (geometryFile.Valid()) {
    std::string geometryText = geometryFile.ReadToString();
    return BuildProgram(defines, vertexText, fragmentText, &geometryText);
  }
  return BuildProgram(defines, vertexText, fragmentText, nullptr);
}

bool Shader::LoadComputeProgram(const std::string& defines, const FileHandle& computeFile) {
  if (!GL::IsLoaded()) return false;
  std::string text = computeFile.ReadToString();
  GLuint compute = 0;
  if (GL::HasVersion(4, 3, "compute shaders"))
    compute = CompileShader(GL_COMPUTE_SHADER, defines, text, false);
  GLuint program = glCreateProgram();
  if (compute != 0) glAttachShader(program, compute);
  LinkProgram(program);
  // Compute programs have no vertex attributes, so only uniforms are read and the attribute
  // records keep their earlier values.
  ReadUniforms();
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked == GL_TRUE;
}

// Sets only the locations; GL gives -1 for a name the program does not use.
void Shader::ReadAttributes() {
  Uniform* records[] = {&m_aPos,   &m_aNormal, &m_aColor, &m_aTangent, &m_aBinormal,
                        &m_aAlpha, &m_aUV,     &m_aUV2,   &m_aWeight};
  for (size_t i = 0; i < std::size(records); ++i)
    records[i]->location = glGetAttribLocation(static_cast<GLuint>(m_program), kAttributeNames[i]);
}

void Shader::ReadUniforms() {
  m_uniforms.clear();
  m_uniformIndex.clear();
  // Clearing the index invalidates its iterators, so the cursor must be reset with it. Any
  // enumeration under way ends here.
  m_cursor = m_uniformIndex.end();
  GLuint program = static_cast<GLuint>(m_program);
  GLint active = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &active);
  for (GLint i = 0; i < active; ++i) {
    // Names longer than 98 characters arrive cut.
    char name[100] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), 99, &length, &size, &type, name);
    name[length >= 0 && length < 100 ? length : 99] = '\0';
    Uniform record;
    record.location = glGetUniformLocation(program, name);
    record.type = static_cast<int32_t>(type);
    // The number of array elements, or 1 for a plain uniform. GL reports an array under its name
    // with "[0]" appended, and that is the key it gets in the index.
    record.count = size;
    m_uniforms.push_back(record);
    // Stores a position, not a pointer, so the entry stays right when the vector grows and when
    // operator= copies both containers.
    m_uniformIndex[name] = static_cast<int>(m_uniforms.size() - 1);
  }
  Uniform* records[] = {&m_uW,
                        &m_uWV,
                        &m_uP,
                        &m_uWVP,
                        &m_uVP,
                        &m_uIWVP,
                        &m_uEyePosition,
                        &m_uTime,
                        &m_uColor,
                        &m_uRimlight,
                        &m_uLocal2dTransform,
                        &m_uTextureTransform,
                        &m_uTexture,
                        &m_uTexture2,
                        &m_uLightmap,
                        &m_uCubemap,
                        &m_uFocus,
                        &m_uUV0,
                        &m_uUVT,
                        &m_uRand,
                        &m_uRadius};
  // A name missing from this program resets its record to a default Uniform, so no location
  // survives from a program read earlier.
  for (size_t i = 0; i < std::size(records); ++i) *records[i] = GetUniform(kUniformNames[i]);
}

// Returns a copy, which stays usable after the program is rebuilt; an unknown name gives a default
// record, not an error.
Shader::Uniform Shader::GetUniform(const std::string& name) const {
  auto found = m_uniformIndex.find(name);
  if (found == m_uniformIndex.end()) return Uniform{};
  return m_uniforms[static_cast<size_t>(found->second)];
}

void Shader::FirstUniform() {
  m_cursor = m_uniformIndex.begin();
}

// Call FirstUniform first. Returns null at the end and leaves outName as it was. The pointer
// refers into m_uniforms, so it must not be kept across a reload of or an assignment to this
// shader.
const Shader::Uniform* Shader::NextUniform(std::string& outName) {
  if (m_cursor == m_uniformIndex.end()) return nullptr;
  outName = m_cursor->first;
  const Uniform* record = &m_uniforms[static_cast<size_t>(m_cursor->second)];
  ++m_cursor;
  return record;
}

void Shader::Use() const {
  // A program never built (its files were missing) selects no program rather than asking GL
  // for the invalid name -1.
  const int32_t program = m_program < 0 ? 0 : m_program;
  // Leaves s_currentProgram alone while GL is not loaded, so the first Use after loading still
  // selects its program.
  if (!GL::IsLoaded() || program == s_currentProgram) return;
  glUseProgram(static_cast<GLuint>(program));
  s_currentProgram = program;
}

}  // namespace QF
