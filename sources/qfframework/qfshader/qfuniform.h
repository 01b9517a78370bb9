// Uploads of one uniform of the current program, looked up by name in the program's table.
// A name the program does not have (location -1) is skipped without a report, as every
// drawing pass expects. The program must be the current one.
// Thread safety: the thread that owns the GL context.
#pragma once

#include <glm/glm.hpp>

namespace QF {

class Shader;

void SetUniform(const Shader& program, const char* name, int value);
void SetUniform(const Shader& program, const char* name, unsigned value);
void SetUniform(const Shader& program, const char* name, float value);
void SetUniform(const Shader& program, const char* name, const glm::vec2& value);
void SetUniform(const Shader& program, const char* name, const glm::ivec3& value);
void SetUniform(const Shader& program, const char* name, const glm::vec3& value);
void SetUniform(const Shader& program, const char* name, const glm::vec4& value);
void SetUniform(const Shader& program, const char* name, const glm::mat4& value);
// `count` vec4 values of an array uniform, from its first element's name ("u_list[0]").
void SetUniform(const Shader& program, const char* name, const glm::vec4* values, int count);
// `count` vec2 values of an array uniform, from its first element's name.
void SetUniform(const Shader& program, const char* name, const glm::vec2* values, int count);
// `count` values of an int array uniform, from its first element's name ("u_weights[0]").
void SetUniform(const Shader& program, const char* name, const int* values, int count);

}  // namespace QF
