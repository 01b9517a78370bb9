/*
 * Uploads single values, vectors, matrices and arrays to a uniform found by name. The overloads
 * share one pattern: UniformLocation turns the name into a location, and a GL call matching the
 * value's type follows only when that location is not negative. The glUniform calls write to
 * whichever program is current, while `program` serves only for the lookup.
 */
#include "qfframework/qfshader/qfuniform.h"

#include "platform/gl/glloader.h"

#include <glm/gtc/type_ptr.hpp>

#include "qfframework/qfshader/qfshader.h"

namespace QF {

namespace {
// Returning -1 while the GL entry points are not loaded makes the callers skip their GL call,
// which would otherwise go through a function pointer that is not set.
int UniformLocation(const Shader& program, const char* name) {
  return GL::IsLoaded() ? program.GetUniform(name).location : -1;
}
}  // namespace

void SetUniform(const Shader& program, const char* name, int value) {
  const int location = UniformLocation(program, name);
  // Location 0 is a valid uniform, so the test is for not negative rather than for non-zero.
  if (location >= 0) glUniform1i(location, value);
}

void SetUniform(const Shader& program, const char* name, unsigned value) {
  const int location = UniformLocation(program, name);
  if (location >= 0) glUniform1ui(location, value);
}

void SetUniform(const Shader& program, const char* name, float value) {
  const int location = UniformLocation(program, name);
  if (location >= 0) glUniform1f(location, value);
}

void SetUniform(const Shader& program, const char* name, const glm::vec2& value) {
  const int location = UniformLocation(program, name);
  if (location >= 0) glUniform2fv(location, 1, glm::value_ptr(value));
}

void SetUniform(const Shader& program, const char* name, const glm::ivec3& value) {
  const int location = UniformLocation(program, name);
  if (location >= 0) glUniform3iv(location, 1, glm::value_ptr(value));
}

void SetUniform(const Shader& program, const char* name, const glm::vec3& value) {
  const int location = UniformLocation(program, name);
  if (location >= 0) glUniform3fv(location, 1, glm::value_ptr(value));
}

void SetUniform(const Shader& program, const char* name, const glm::vec4& value) {
  const int location = UniformLocation(program, name);
  if (location >= 0) glUniform4fv(location, 1, glm::value_ptr(value));
}

void SetUniform(const Shader& program, const char* name, const glm::mat4& value) {
  const int location = UniformLocation(program, name);
  // No transpose: glm stores matrices column by column, as GL expects them.
  if (location >= 0) glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(value));
}

void SetUniform(const Shader& program, const char* name, const glm::vec4* values, int count) {
  const int location = UniformLocation(program, name);
  // The count test comes before `values[0]` is touched, so an empty array may come with a null
  // pointer.
  if (location >= 0 && count > 0) glUniform4fv(location, count, glm::value_ptr(values[0]));
}

void SetUniform(const Shader& program, const char* name, const glm::vec2* values, int count) {
  const int location = UniformLocation(program, name);
  if (location >= 0 && count > 0) glUniform2fv(location, count, glm::value_ptr(values[0]));
}

void SetUniform(const Shader& program, const char* name, const int* values, int count) {
  const int location = UniformLocation(program, name);
  if (location >= 0 && count > 0) glUniform1iv(location, count, values);
}

}  // namespace QF
