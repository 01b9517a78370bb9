#include "qfframework/qfmaterials/qfparameter.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gl/glloader.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfparameterreader.h"

namespace QF {

namespace {
constexpr int32_t kIntVec2 = 0x8B53, kIntVec3 = 0x8B54, kIntVec4 = 0x8B55;
}

Parameter::Parameter(const Shader::Uniform& uniform, uint32_t offset, bool global)
    : m_location(uniform.location), m_type(uniform.type), m_count(uniform.count) {
  SetSlot(offset, global);
}

int Parameter::SlotCount(int32_t type) {
  switch (type) {
    case Shader::QF_INT:
    case Shader::QF_FLOAT:
    case Shader::QF_SAMPLER_2D:
    case Shader::QF_SAMPLER_3D:
      return 1;
    case Shader::QF_FLOAT_VEC2:
    case kIntVec2:
      return 2;
    case Shader::QF_FLOAT_VEC3:
    case kIntVec3:
      return 3;
    case Shader::QF_FLOAT_VEC4:
    case kIntVec4:
      return 4;
    case Shader::QF_FLOAT_MAT3:
      return 9;
    case Shader::QF_FLOAT_MAT4:
      return 16;
    default:
      return 0;
  }
}

// Each setter checks the type before it writes: a value of another size would land in the
// slots of the next parameters or past the buffer.
void Parameter::SetInt(float* values, int value) const {
  if (IsInert()) return;
  const bool ok = GetType() == Shader::QF_INT || GetType() == Shader::QF_SAMPLER_2D ||
                  GetType() == Shader::QF_SAMPLER_3D;
  OVASSERT(GetType() == Shader::QF_INT || GetType() == Shader::QF_SAMPLER_2D ||
               GetType() == Shader::QF_SAMPLER_3D,
           "Wrong parameter type");
  if (ok) std::memcpy(values + GetOffset(), &value, sizeof value);
}

void Parameter::SetFloat(float* values, float value) const {
  if (IsInert()) return;
  OVASSERT(GetType() == Shader::QF_FLOAT, "Wrong parameter type");
  if (GetType() == Shader::QF_FLOAT) values[GetOffset()] = value;
}

void Parameter::SetVec2(float* values, const glm::vec2& value) const {
  if (IsInert()) return;
  OVASSERT(GetType() == Shader::QF_FLOAT_VEC2, "Wrong parameter type");
  if (GetType() == Shader::QF_FLOAT_VEC2)
    std::memcpy(values + GetOffset(), &value[0], sizeof value);
}

void Parameter::SetVec3(float* values, const glm::vec3& value) const {
  if (IsInert()) return;
  OVASSERT(GetType() == Shader::QF_FLOAT_VEC3, "Wrong parameter type");
  if (GetType() == Shader::QF_FLOAT_VEC3)
    std::memcpy(values + GetOffset(), &value[0], sizeof value);
}

void Parameter::SetVec4(float* values, const glm::vec4& value) const {
  if (IsInert()) return;
  OVASSERT(GetType() == Shader::QF_FLOAT_VEC4, "Wrong parameter type");
  if (GetType() == Shader::QF_FLOAT_VEC4)
    std::memcpy(values + GetOffset(), &value[0], sizeof value);
}

void Parameter::SetMat3(float* values, const glm::mat3& value) const {
  if (IsInert()) return;
  OVASSERT(GetType() == Shader::QF_FLOAT_MAT3, "Wrong parameter type");
  if (GetType() == Shader::QF_FLOAT_MAT3)
    std::memcpy(values + GetOffset(), &value[0][0], sizeof value);
}

void Parameter::SetMat4(float* values, const glm::mat4& value) const {
  if (IsInert()) return;
  OVASSERT(GetType() == Shader::QF_FLOAT_MAT4, "Wrong parameter type");
  if (GetType() == Shader::QF_FLOAT_MAT4)
    std::memcpy(values + GetOffset(), &value[0][0], sizeof value);
}

void Parameter::Apply(const float* materialValues, const float* globalValues) const {
  if (m_location == -1 || !GL::IsLoaded()) return;
  const float* source = (IsGlobal() ? globalValues : materialValues) + GetOffset();
  switch (m_type) {
    case Shader::QF_INT:
    case Shader::QF_SAMPLER_2D:
    case Shader::QF_SAMPLER_3D:
      glUniform1iv(m_location, 1, reinterpret_cast<const GLint*>(source));
      break;
    case Shader::QF_FLOAT:
      glUniform1fv(m_location, 1, source);
      break;
    case Shader::QF_FLOAT_VEC2:
      glUniform2fv(m_location, 1, source);
      break;
    case Shader::QF_FLOAT_VEC3:
      glUniform3fv(m_location, 1, source);
      break;
    case Shader::QF_FLOAT_VEC4:
      glUniform4fv(m_location, 1, source);
      break;
    case Shader::QF_FLOAT_MAT3:
      glUniformMatrix3fv(m_location, 1, GL_FALSE, source);
      break;
    case Shader::QF_FLOAT_MAT4:
      glUniformMatrix4fv(m_location, 1, GL_FALSE, source);
      break;
    default:
      break;
  }
}

void Parameter::ReadValue(const pugi::xml_node& element, float* values) const {
  const std::string type = element.attribute("type").as_string();
  std::string text = element.attribute("value").as_string();
  const int slots = GetSlotCount();
  if (type == "int" || type == "sampler2D" || type == "sampler3D" || type == "samplerCube") {
    int value = 0;
    ParameterReader(text).ParseInt(value);
    if (slots >= 1) std::memcpy(values + GetOffset(), &value, sizeof value);
    return;
  }
  int components = 0;
  if (type == "float")
    components = 1;
  else if (type == "vec2")
    components = 2;
  else if (type == "vec3")
    components = 3;
  else if (type == "vec4")
    components = 4;
  else if (type == "mat3")
    components = 9;
  else if (type == "mat4")
    components = 16;
  else
    return;
  // Numbers are separated by blanks; commas separate too.
  std::replace(text.begin(), text.end(), ',', ' ');
  const std::vector<std::string> tokens = SplitTokens(text);
  const int stored = std::min({components, slots, static_cast<int>(tokens.size())});
  for (int i = 0; i < stored; ++i) {
    float value = 0.0f;
    ParameterReader(tokens[static_cast<size_t>(i)]).ParseFloat(value);
    values[GetOffset() + static_cast<uint32_t>(i)] = value;
  }
}

}  // namespace QF
