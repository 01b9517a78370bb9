#include "qfframework/qfmaterials/qfmaterial.h"

#include "platform/gl/glloader.h"
#include "qfframework/qfmaterials/qfmateriallibrary.h"
#include "qfframework/qftexture/qftexturemanager.h"

namespace QF {

Material::Material(const std::string& name, std::shared_ptr<MaterialDefinition> definition)
    : m_name(name),
      m_definition(std::move(definition)),
      m_values(m_definition->GetDefaultValues()) {}

void Material::Bind() {
  if (!GL::IsLoaded()) return;
  const Shader* shader = m_definition->GetShader();
  if (shader && shader->GetProgramID() != Shader::s_currentProgram) {
    glUseProgram(static_cast<GLuint>(shader->GetProgramID()));
    Shader::s_currentProgram = shader->GetProgramID();
  }
  const float* values = m_values.data();
  const float* globals = MaterialLibrary::GetInstance().GetGlobalValues();
  for (const Parameter& parameter : m_definition->GetParameters()) parameter.Apply(values, globals);
  for (size_t unit = 0; unit < m_textures.size(); ++unit) {
    if (m_textures[unit]) m_textures[unit]->Bind(static_cast<int>(unit));
  }
}

void Material::Unbind() {
  for (const std::shared_ptr<Texture>& texture : m_textures) {
    if (texture) texture->Unbind();
  }
}

void Material::SetVec3(const std::string& name, const glm::vec3& value) {
  if (Parameter* parameter = FindParameter(name)) parameter->SetVec3(m_values.data(), value);
}

void Material::SetFloatParameter(const std::string& name, float value) {
  if (Parameter* parameter = FindParameter(name)) parameter->SetFloat(m_values.data(), value);
}

void Material::AddTexture(const std::string& name) {
  if (name.empty()) return;
  m_textures.push_back(TextureManager::GetInstance().GetTexture(name, true));
}

}  // namespace QF
