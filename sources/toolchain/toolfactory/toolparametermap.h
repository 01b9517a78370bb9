// ToolParameter: one typed `parameter` element of the tool list (name, type name, value).
// ToolParameterMap: a component's parameters by name.
//
// Types: "int", "float", "string", "vec2", "vec3", "vec4", "quat" (text w x y z), "mat3" and
// "mat4" (column by column). Numbers are separated by white space; a comma right after a
// number is ignored. A text with fewer numbers than the type needs sets those it has and
// leaves the rest at the start value (zeros; identity for "quat" and the matrices). Any other
// type name (the match is exact) keeps the name without a value: `Has` answers true and
// `Get` gives the shared empty parameter.
// Thread safety: the frame thread; the empty parameter is never modified.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace pugi {
class xml_node;
}

class ToolParameter {
 public:
  using Value = std::variant<std::monostate, int32_t, float, std::string, glm::vec2, glm::vec3,
                             glm::vec4, glm::quat, glm::mat3, glm::mat4>;

  ToolParameter() = default;
  // Converts `text` by `type` (see the file comment).
  ToolParameter(std::string name, std::string type, const std::string& text);
  virtual ~ToolParameter() = default;
  // True only for the shared empty parameter.
  virtual bool IsEmpty() const { return m_empty; }

  // The one empty parameter of the program.
  static const ToolParameter& Empty();

  const std::string& GetName() const { return m_name; }
  const std::string& GetType() const { return m_type; }
  const Value& GetValue() const { return m_value; }
  // The value as that kind: 0, "", zeros or identity when it holds another kind.
  int32_t GetInt() const;
  float GetFloat() const;
  const std::string& GetString() const;
  glm::vec2 GetVec2() const;
  glm::vec3 GetVec3() const;
  glm::vec4 GetVec4() const;
  glm::quat GetQuat() const;
  glm::mat3 GetMat3() const;
  glm::mat4 GetMat4() const;

 private:
  std::string m_name;
  std::string m_type;
  Value m_value;
  bool m_empty = true;
};

class ToolParameterMap {
 public:
  // Reads every `parameter` child of `element` (not deeper ones); a later name replaces an
  // earlier one. Returns the map.
  ToolParameterMap& Read(const pugi::xml_node& element);
  // The named parameter; the empty parameter when absent or of an unknown type. Adds nothing.
  const ToolParameter& Get(const std::string& name) const;
  // True when an element of that name was read, whatever its type.
  bool Has(const std::string& name) const { return m_parameters.count(name) != 0; }
  size_t Size() const { return m_parameters.size(); }

 private:
  std::map<std::string, std::shared_ptr<ToolParameter>> m_parameters;
};
