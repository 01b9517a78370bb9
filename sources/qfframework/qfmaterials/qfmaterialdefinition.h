// QF::MaterialDefinition: the typed parameters of one shader program, shared by every
// material made from it.
//
// A definition lists the program's active uniforms as QF::Parameters in byte-wise name
// order, each at its offset in a value buffer, and keeps the default values (zero unless a
// material XML element gives them). Its parameter list is fixed at construction; only values
// change afterwards. Materials made from it copy the defaults and share the definition.
//
// Ownership: always held through a std::shared_ptr (the library's CreateDefinition and
// LoadDefinition make them); the program belongs to the shader cache.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qfframework/qfmaterials/qfparameter.h"

namespace QF {

class Material;

class MaterialDefinition : public std::enable_shared_from_this<MaterialDefinition> {
 public:
  // Builds the parameters from the program's uniforms; a null program has none.
  MaterialDefinition(const std::string& name, Shader* shader);
  MaterialDefinition(const MaterialDefinition&) = delete;
  MaterialDefinition& operator=(const MaterialDefinition&) = delete;

  // A new material of this definition with a copy of the default values and no textures.
  // REQUIRES: this definition is held by a std::shared_ptr.
  std::shared_ptr<Material> CreateMaterial(const std::string& name);

  // The parameter of `name`, or null.
  Parameter* FindParameter(const std::string& name);
  // The parameter's index, or -1.
  int GetParameterIndex(const std::string& name) const;
  // The parameter at `index`; an index outside the list (such as -1 for a uniform the
  // driver removed) gives an inert parameter whose setters and Apply do nothing.
  Parameter* GetParameter(int index);
  int GetParameterCount() const { return static_cast<int>(m_parameters.size()); }
  const std::vector<Parameter>& GetParameters() const { return m_parameters; }

  // Reads the "parameter" children of a material XML element: each names an active uniform
  // (others are skipped silently), gives its default value with "type" and "value", and with
  // global="true" registers the parameter with the material library's global values.
  void ReadParameters(const pugi::xml_node& material);

  const std::string& GetName() const { return m_name; }
  Shader* GetShader() const { return m_shader; }
  std::vector<float>& GetDefaultValues() { return m_defaultValues; }

 private:
  std::string m_name;
  std::vector<Parameter> m_parameters;
  std::vector<float> m_defaultValues;
  std::map<std::string, int> m_parameterIndex;
  Shader* m_shader = nullptr;
};

}  // namespace QF
