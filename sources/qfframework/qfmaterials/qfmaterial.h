// QF::Material: what a drawable binds before it draws: a definition's program, one value per
// parameter and a list of textures bound on consecutive units.
//
// A material starts with a copy of its definition's default values. `Bind` makes the program
// current (only when QF::Shader::s_currentProgram differs), uploads every parameter (global
// ones from the library's store) and binds texture i on unit i; it looks nothing up by name
// and allocates nothing. Sampler parameters are not tied to the texture list: whoever fills
// the list sets each sampler to the unit of its texture.
// Set a value through the definition's parameter: GetParameterIndex, then
// GetDefinition()->GetParameter(index)->SetFloat(GetValues(), ...), or by name with
// SetVec3 and SetFloatParameter, which ignore names the material does not have.
//
// Ownership: held through std::shared_ptr (render proxies, widgets); shares its definition
// and textures.
// Thread safety: none; the thread that owns the GL context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qfframework/qfmaterials/qfmaterialdefinition.h"
#include "qfframework/qftexture/qftexture.h"

namespace QF {

class Material {
 public:
  // REQUIRES: `definition` is not null.
  Material(const std::string& name, std::shared_ptr<MaterialDefinition> definition);
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  void Bind();
  // Unbinds every texture of the list from its unit.
  void Unbind();

  Shader* GetShader() const { return m_definition->GetShader(); }
  const std::shared_ptr<MaterialDefinition>& GetDefinition() const { return m_definition; }
  int GetParameterIndex(const std::string& name) const {
    return m_definition->GetParameterIndex(name);
  }
  Parameter* FindParameter(const std::string& name) { return m_definition->FindParameter(name); }
  // Store a value by name in this material's values; nothing when the name is unknown.
  void SetVec3(const std::string& name, const glm::vec3& value);
  void SetFloatParameter(const std::string& name, float value);

  // The textures, bound in order on units 0, 1, ...; callers append, replace or swap them.
  std::vector<std::shared_ptr<Texture>>& GetTextures() { return m_textures; }
  // Appends the texture manager's texture of `name` (read as sRGB); an empty name adds
  // nothing.
  void AddTexture(const std::string& name);

  float* GetValues() { return m_values.data(); }
  const std::string& GetName() const { return m_name; }

 private:
  std::string m_name;
  std::vector<std::shared_ptr<Texture>> m_textures;
  std::shared_ptr<MaterialDefinition> m_definition;
  std::vector<float> m_values;
};

}  // namespace QF
