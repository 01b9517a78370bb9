// QF::MaterialLibrary: makes material definitions and holds the global parameter values.
//
// A parameter registered as global takes its value from one shared store instead of its
// material's buffer, so that one assignment (the sun direction, for instance) reaches every
// material of every definition that registered the name. The first global gets offset 0 and
// each further one the slots used before it; a name registered again with another slot
// count is refused with a warning and stays local. Globals are never removed; their values
// start at zero. The library keeps no definitions.
// Set a global with GetGlobal(name)->SetVec3(GetGlobalValues(), value).
//
// Ownership: the definitions it makes belong to their callers; the globals to the library.
// Thread safety: creation is thread-safe; everything else runs on the thread that owns the
// GL context.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qfframework/qfmaterials/qfmaterialdefinition.h"

namespace QF {

class MaterialLibrary {
 public:
  static MaterialLibrary& GetInstance();
  MaterialLibrary(const MaterialLibrary&) = delete;
  MaterialLibrary& operator=(const MaterialLibrary&) = delete;

  std::shared_ptr<MaterialDefinition> CreateDefinition(const std::string& name, Shader* shader);
  // A definition from a material XML element: attribute "name", child "shader" with the
  // "fs" and "vs" file names (taken from the shader cache) and "parameter" children
  // (MaterialDefinition::ReadParameters).
  std::shared_ptr<MaterialDefinition> LoadDefinition(const pugi::xml_node& material);

  // Makes `parameter` global under `name`: it takes the slot of an existing global of that
  // name, or a new one.
  void RegisterGlobal(const std::string& name, Parameter& parameter);
  // The global of `name`, or null. The pointer stays valid for the process.
  Parameter* GetGlobal(const std::string& name);
  // The first slot of the global values; it moves when a global is added.
  float* GetGlobalValues() { return m_globalValues.data(); }

 private:
  MaterialLibrary();

  std::deque<Parameter> m_globals;
  std::map<std::string, size_t> m_globalIndex;
  std::vector<float> m_globalValues;
  uint32_t m_usedSlots = 0;
};

}  // namespace QF
