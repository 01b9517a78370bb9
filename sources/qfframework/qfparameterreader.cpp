#include "qfframework/qfparameterreader.h"

#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "qfframework/qfassert.h"
#include "qfframework/stringconversions.h"

namespace QF {

namespace {

float ToFloat(const char* text) {
  return static_cast<float>(strtod_l(text, nullptr, CLocale()));
}

// The whitespace of the C locale, as a word read from a string stream sees it.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the first `count` tokens into `components`; components without a token keep their
// value.
void ParseComponents(const std::string& text, float* components, size_t count) {
  const std::vector<std::string> tokens = SplitTokens(text);
  for (size_t i = 0; i < count && i < tokens.size(); ++i)
    components[i] = ToFloat(tokens[i].c_str());
}

std::string Join(const float* components, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += ToString(components[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string> SplitTokens(const std::string& text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > start) tokens.emplace_back(text, start, i - start);
  }
  return tokens;
}

void ParameterReader::ParseInt(int& value) const {
  // atoi's rules without the locale: glibc's atoi is (int) strtol(text, NULL, 10).
  value = static_cast<int>(std::strtol(m_string.c_str(), nullptr, 10));
}

void ParameterReader::ParseFloat(float& value) const {
  value = ToFloat(m_string.c_str());
}

void ParameterReader::ParseBool(bool& value) const {
  OVASSERT(false || strcmp(m_string.c_str(), "True") == 0 ||
               strcmp(m_string.c_str(), "False") == 0 || strcmp(m_string.c_str(), "0") == 0 ||
               strcmp(m_string.c_str(), "1") == 0,
           "Wrong string value for Bool variable. Got %s, expected \"True\" or \"False\"",
           m_string.c_str());
  value = m_string == "True" || m_string == "1";
}

void ParameterReader::ParseString(std::string& value) const {
  value = m_string;
}

void ParameterReader::ParseVec2(glm::vec2& value) const {
  ParseComponents(m_string, &value.x, 2);
}
void ParameterReader::ParseVec3(glm::vec3& value) const {
  ParseComponents(m_string, &value.x, 3);
}
void ParameterReader::ParseVec4(glm::vec4& value) const {
  ParseComponents(m_string, &value.x, 4);
}

void ParameterReader::ParseQuat(glm::quat& value) const {
  float wxyz[4] = {value.w, value.x, value.y, value.z};
  ParseComponents(m_string, wxyz, 4);
  value = glm::quat(wxyz[0], wxyz[1], wxyz[2], wxyz[3]);
}

void ParameterReader::ParseMat3(glm::mat3& value) const {
  ParseComponents(m_string, &value[0][0], 9);  // columns are contiguous, first column first
}
void ParameterReader::ParseMat3(glm::mat3* value) const {
  ParseMat3(*value);
}

void ParameterReader::ParseMat4(glm::mat4& value) const {
  ParseComponents(m_string, &value[0][0], 16);
}
void ParameterReader::ParseMat4(glm::mat4* value) const {
  ParseMat4(*value);
}

int ParameterReader::GetTokenCount() const {
  return static_cast<int>(SplitTokens(m_string).size());
}

std::string ToString(int value) {
  return std::to_string(value);
}

std::string ToString(float value) {
  // "%f" without the locale: fixed notation, six decimals, a point as separator.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  return std::string(buffer, result.ptr);
}

std::string ToString(bool value) {
  return value ? "True" : "False";
}

std::string ToString(const glm::vec2& value) {
  return Join(&value.x, 2);
}
std::string ToString(const glm::vec3& value) {
  return Join(&value.x, 3);
}
std::string ToString(const glm::vec4& value) {
  return Join(&value.x, 4);
}

std::string ToString(const glm::quat& value) {
  const float wxyz[4] = {value.w, value.x, value.y, value.z};
  return Join(wxyz, 4);
}

std::string ToString(const glm::mat3& value) {
  return Join(&value[0][0], 9);
}
std::string ToString(const glm::mat4& value) {
  return Join(&value[0][0], 16);
}

}  // namespace QF
