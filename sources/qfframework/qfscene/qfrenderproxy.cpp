#include "qfframework/qfscene/qfrenderproxy.h"

#include <cmath>

#include "platform/gl/glloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfshape.h"

namespace QF {

glm::vec4 RenderProxy::Linear(const glm::vec4& colour) {
  return glm::vec4(std::pow(colour.r, 2.2f), std::pow(colour.g, 2.2f), std::pow(colour.b, 2.2f),
                   colour.a);
}

void RenderProxy::SetColor(const glm::vec4& colour) {
  m_colors.assign(1, Linear(colour));
}

void RenderProxy::AddColor(const glm::vec4& colour) {
  m_colors.push_back(Linear(colour));
}

void RenderProxy::SetUniforms(const Shader& shader, const glm::mat4& viewProjection,
                              const glm::vec3&) const {
  if (!GL::IsLoaded()) return;
  static const glm::mat4 kIdentity(1.0f);
  if (shader.m_uWVP.location != -1)
    glUniformMatrix4fv(shader.m_uWVP.location, 1, GL_FALSE, &viewProjection[0][0]);
  if (shader.m_uVP.location != -1)
    glUniformMatrix4fv(shader.m_uVP.location, 1, GL_FALSE, &viewProjection[0][0]);
  if (shader.m_uW.location != -1)
    glUniformMatrix4fv(shader.m_uW.location, 1, GL_FALSE, &kIdentity[0][0]);
  if (shader.m_uTime.location != -1) glUniform1f(shader.m_uTime.location, m_time);
  if (shader.m_uColor.location != -1 && !m_colors.empty())
    glUniform4fv(shader.m_uColor.location, static_cast<GLsizei>(m_colors.size()), &m_colors[0][0]);
  if (shader.m_uUV0.location != -1) glUniform2fv(shader.m_uUV0.location, 1, &m_uv0[0]);
  if (shader.m_uUVT.location != -1) glUniform2fv(shader.m_uUVT.location, 1, &m_uvt[0]);
  if (shader.m_uRadius.location != -1) glUniform1f(shader.m_uRadius.location, m_radius);
}

void RenderProxy::Draw(const glm::mat4& viewProjection, const glm::vec3& eyePosition) const {
  if (!m_material || !m_shape) return;
  m_material->Bind();
  Shader* shader = m_material->GetShader();
  if (shader && GL::IsLoaded()) {
    if (shader->m_uTexture.location != -1) glUniform1i(shader->m_uTexture.location, 0);
    SetUniforms(*shader, viewProjection, eyePosition);
    m_shape->Draw(*shader);
  }
  m_material->Unbind();
}

}  // namespace QF
