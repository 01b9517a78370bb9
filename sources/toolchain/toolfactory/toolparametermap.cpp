/*
 * Converts the text of `parameter` elements into typed values and keeps them by name. The
 * conversion runs once, in the constructor, and the type name picks the variant alternative. The
 * getters only look at which alternative is held, so a caller must ask for the kind the list
 * declares. Lookups in the map answer with the shared empty parameter instead of failing.
 */
#include "toolchain/toolfactory/toolparametermap.h"

#include <pugixml.hpp>

#include <vector>

#include <glm/gtc/type_ptr.hpp>

#include "qfframework/qfparameterreader.h"

namespace {

// The text's numbers, converted one token at a time (a trailing comma is ignored).
std::vector<float> Numbers(const std::string& text) {
  // Each token adds exactly one entry, starting from zero, so a number's index is its position in
  // the text and nothing carries over from the token before.
  std::vector<float> numbers;
  for (const std::string& token : QF::SplitTokens(text)) {
    float value = 0.0f;
    QF::ParameterReader(token).ParseFloat(value);
    numbers.push_back(value);
  }
  return numbers;
}

// Fills the first components of `value` (up to `count`) with the numbers there are.
template <typename V>
V Fill(V value, const std::vector<float>& numbers, int count) {
  // glm keeps components contiguous and matrices by column, so for "mat3" the fourth number lands
  // at the top of the second column. "1 2" as "vec3" gives (1, 2, 0); surplus numbers are dropped.
  float* data = glm::value_ptr(value);
  for (size_t i = 0; i < numbers.size() && i < size_t(count); ++i) data[i] = numbers[i];
  return value;
}

}  // namespace

// The body tests `m_type`, because `type` has been moved from by then.
ToolParameter::ToolParameter(std::string name, std::string type, const std::string& text)
    : m_name(std::move(name)), m_type(std::move(type)), m_empty(false) {
  if (m_type == "int") {
    int value = 0;
    QF::ParameterReader(text).ParseInt(value);
    m_value = int32_t(value);
  } else if (m_type == "float") {
    float value = 0.0f;
    QF::ParameterReader(text).ParseFloat(value);
    m_value = value;
  } else if (m_type == "string") {
    m_value = text;
  } else if (m_type == "vec2") {
    m_value = Fill(glm::vec2(0.0f), Numbers(text), 2);
  } else if (m_type == "vec3") {
    m_value = Fill(glm::vec3(0.0f), Numbers(text), 3);
  } else if (m_type == "vec4") {
    m_value = Fill(glm::vec4(0.0f), Numbers(text), 4);
  } else if (m_type == "quat") {
    // The text gives w first; glm keeps (x, y, z, w).
    const std::vector<float> n = Numbers(text);
    // Components are set by name, so glm's storage order does not matter. "0.7 0 0.7 0" gives w
    // 0.7 and y 0.7; nothing is normalised.
    glm::quat q(1.0f, 0.0f, 0.0f, 0.0f);
    if (n.size() > 0) q.w = n[0];
    if (n.size() > 1) q.x = n[1];
    if (n.size() > 2) q.y = n[2];
    if (n.size() > 3) q.z = n[3];
    m_value = q;
  } else if (m_type == "mat3") {
    m_value = Fill(glm::mat3(1.0f), Numbers(text), 9);
  } else if (m_type == "mat4") {
    m_value = Fill(glm::mat4(1.0f), Numbers(text), 16);
  }
}

const ToolParameter& ToolParameter::Empty() {
  static const ToolParameter empty;
  return empty;
}

namespace {
template <typename T>
T As(const ToolParameter::Value& value, T fallback) {
  // No conversion between kinds takes place: a "float" of 2.5 read through `GetInt` gives 0, not
  // 2.
  const T* held = std::get_if<T>(&value);
  return held ? *held : fallback;
}
}  // namespace

int32_t ToolParameter::GetInt() const {
  return As<int32_t>(m_value, 0);
}
float ToolParameter::GetFloat() const {
  return As<float>(m_value, 0.0f);
}
const std::string& ToolParameter::GetString() const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string none;
  const std::string* held = std::get_if<std::string>(&m_value);
  return held ? *held : none;
}
glm::vec2 ToolParameter::GetVec2() const {
  return As(m_value, glm::vec2(0.0f));
}
glm::vec3 ToolParameter::GetVec3() const {
  return As(m_value, glm::vec3(0.0f));
}
glm::vec4 ToolParameter::GetVec4() const {
  return As(m_value, glm::vec4(0.0f));
}
glm::quat ToolParameter::GetQuat() const {
  return As(m_value, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}
glm::mat3 ToolParameter::GetMat3() const {
  return As(m_value, glm::mat3(1.0f));
}
glm::mat4 ToolParameter::GetMat4() const {
  return As(m_value, glm::mat4(1.0f));
}

ToolParameterMap& ToolParameterMap::Read(const pugi::xml_node& element) {
  for (pugi::xml_node parameter : element.children("parameter")) {
    std::string name = parameter.attribute("name").as_string();
    auto entry = std::make_shared<ToolParameter>(name, parameter.attribute("type").as_string(),
                                                 parameter.attribute("value").as_string());
    // Entries from earlier `Read` calls stay unless their name comes again. Replacing one can
    // destroy the old parameter, so a reference from `Get` must not be kept across a `Read`.
    m_parameters[std::move(name)] = std::move(entry);
  }
  return *this;
}

const ToolParameter& ToolParameterMap::Get(const std::string& name) const {
  const auto it = m_parameters.find(name);
  if (it == m_parameters.end()) return ToolParameter::Empty();
  // An element of an unknown type is kept by name only.
  if (std::holds_alternative<std::monostate>(it->second->GetValue())) return ToolParameter::Empty();
  return *it->second;
}
