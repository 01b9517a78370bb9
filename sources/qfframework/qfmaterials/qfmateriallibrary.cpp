#include "qfframework/qfmaterials/qfmateriallibrary.h"

#include <pugixml.hpp>

#include "printfunc.h"
#include "qfframework/qfshader/qfshadermanager.h"

namespace QF {

MaterialLibrary& MaterialLibrary::GetInstance() {
  static MaterialLibrary instance;
  return instance;
}

// One zero slot from the start, so the store always has a first slot to point at.
MaterialLibrary::MaterialLibrary() : m_globalValues(1, 0.0f) {}

std::shared_ptr<MaterialDefinition> MaterialLibrary::CreateDefinition(const std::string& name,
                                                                      Shader* shader) {
  return std::make_shared<MaterialDefinition>(name, shader);
}

std::shared_ptr<MaterialDefinition> MaterialLibrary::LoadDefinition(
    const pugi::xml_node& material) {
  const pugi::xml_node shaderElement = material.child("shader");
  Shader* shader = ShaderManager::GetInstance().GetProgram(
      shaderElement.attribute("fs").as_string(), shaderElement.attribute("vs").as_string(), "");
  auto definition = CreateDefinition(material.attribute("name").as_string(), shader);
  definition->ReadParameters(material);
  return definition;
}

void MaterialLibrary::RegisterGlobal(const std::string& name, Parameter& parameter) {
  auto found = m_globalIndex.find(name);
  if (found != m_globalIndex.end()) {
    const Parameter& global = m_globals[found->second];
    if (global.GetSlotCount() != parameter.GetSlotCount()) {
      PRINTFUNC_LOCATED(1, "Global material parameter '%s' has another type here; kept local",
                        name.c_str());
      return;
    }
    parameter.SetSlot(global.GetOffset(), true);
    return;
  }
  parameter.SetSlot(m_usedSlots, true);
  m_globals.push_back(parameter);
  m_globalIndex[name] = m_globals.size() - 1;
  m_usedSlots += static_cast<uint32_t>(parameter.GetSlotCount());
  m_globalValues.resize(m_usedSlots + 1, 0.0f);
}

Parameter* MaterialLibrary::GetGlobal(const std::string& name) {
  auto found = m_globalIndex.find(name);
  return found == m_globalIndex.end() ? nullptr : &m_globals[found->second];
}

}  // namespace QF
