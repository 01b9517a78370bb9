#include "qfframework/qfmaterials/qfmaterialdefinition.h"

#include <pugixml.hpp>

#include "qfframework/qfassert.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"

namespace QF {

namespace {
// What an index outside the list gives: a parameter that does nothing. Its setters write
// nothing and it has no state of its own, so one object serves every caller.
Parameter g_inertParameter;
}  // namespace

MaterialDefinition::MaterialDefinition(const std::string& name, Shader* shader)
    : m_name(name), m_shader(shader) {
  if (!shader) return;
  uint32_t offset = 0;
  std::string uniformName;
  shader->FirstUniform();
  while (const Shader::Uniform* uniform = shader->NextUniform(uniformName)) {
    m_parameters.emplace_back(*uniform, offset, false);
    m_parameterIndex[uniformName] = static_cast<int>(m_parameters.size() - 1);
    offset += static_cast<uint32_t>(Parameter::SlotCount(uniform->type));
  }
  m_defaultValues.assign(offset, 0.0f);
}

std::shared_ptr<Material> MaterialDefinition::CreateMaterial(const std::string& name) {
  std::shared_ptr<MaterialDefinition> self = weak_from_this().lock();
  OVASSERT(self != nullptr, "Material definition '%s' is not shared", m_name.c_str());
  if (!self) return nullptr;
  return std::make_shared<Material>(name, std::move(self));
}

Parameter* MaterialDefinition::FindParameter(const std::string& name) {
  const int index = GetParameterIndex(name);
  return index < 0 ? nullptr : &m_parameters[static_cast<size_t>(index)];
}

int MaterialDefinition::GetParameterIndex(const std::string& name) const {
  auto found = m_parameterIndex.find(name);
  return found == m_parameterIndex.end() ? -1 : found->second;
}

Parameter* MaterialDefinition::GetParameter(int index) {
  if (index < 0 || index >= static_cast<int>(m_parameters.size())) {
    g_inertParameter = Parameter();
    return &g_inertParameter;
  }
  return &m_parameters[static_cast<size_t>(index)];
}

void MaterialDefinition::ReadParameters(const pugi::xml_node& material) {
  for (pugi::xml_node element : material.children("parameter")) {
    const std::string name = element.attribute("name").as_string();
    const int index = GetParameterIndex(name);
    if (index < 0) continue;
    Parameter& parameter = m_parameters[static_cast<size_t>(index)];
    parameter.ReadValue(element, m_defaultValues.data());
    if (element.attribute("global").as_bool(false))
      MaterialLibrary::GetInstance().RegisterGlobal(name, parameter);
  }
}

}  // namespace QF
