/*
 * Turns a proxy's material, matrices and colours into GL state and draws its geometry or quad.
 * Draw binds the material, sets the sampler and lighting uniforms, loads the instance buffers for
 * a single placement, and then goes through SetUniforms and DrawGeometry. DrawWithShader takes
 * only those last two steps, with a program its caller has made current.
 */
#include "qfframework/qfscene/qfrenderproxy.h"

#include <cmath>
#include <random>

#include "platform/gl/glloader.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfmaterials/qfmaterial.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfscene/qfvertexbuffer.h"

namespace QF {

namespace {

// glUniform1i writes to the program in use, so the shader passed must be the current one.
void SetSampler(const Shader& shader, const char* name, int unit) {
  const int location = shader.GetUniform(name).location;
  if (location != -1) glUniform1i(location, unit);
}

}  // namespace

// A display value of 0.5 is stored as about 0.218, while 0 and 1 stay as they are.
glm::vec4 RenderProxy::Linear(const glm::vec4& colour) {
  return glm::vec4(std::pow(colour.r, 2.2f), std::pow(colour.g, 2.2f), std::pow(colour.b, 2.2f),
                   colour.a);
}

// The largest draw, 32767, gives 32767/65535, just under 0.5. Each thread has its own generator
// with the same seed, so each sees the same sequence.
float RenderProxy::NextRand() {
  // Fifteen bits, as the drawing has always had them: the value stays below one half.
  thread_local std::minstd_rand generator(0x5eed);
  const uint32_t r = uint32_t(generator()) & 0x7FFF;
  return float(r % 65535u) * (1.0f / 65535.0f);
}

void RenderProxy::SetColor(const glm::vec4& colour) {
  m_colors.assign(1, Linear(colour));
}

void RenderProxy::AddColor(const glm::vec4& colour) {
  m_colors.push_back(Linear(colour));
}

// The uniform locations belong to this material's shader, so changing the material has to go
// through here to refresh them.
void RenderProxy::SetMaterial(std::shared_ptr<Material> material) {
  m_material = std::move(material);
  if (!m_material || !m_material->GetShader()) return;
  const Shader& shader = *m_material->GetShader();
  m_sunDirectionUniform = shader.GetUniform("u_sunDirection");
  m_sunLuminanceUniform = shader.GetUniform("u_sunLuminance");
  m_skyLuminanceUniform = shader.GetUniform("u_skyLuminance");
}

// An index past the end does not leave a gap: index 5 in a list of 2 appends entry 2.
void RenderProxy::SetWorldMatrixAt(const glm::mat4& matrix, size_t index) {
  if (index < m_worldMatrix.size())
    m_worldMatrix[index] = matrix;
  else
    m_worldMatrix.push_back(matrix);
}

void RenderProxy::UploadGeometry(bool instanced) {
  if (m_geometry) m_geometry->Upload(true, instanced);
}

bool RenderProxy::SetUniforms(const Shader& shader, const glm::mat4& viewProjection,
                              const glm::vec3& eyePosition) const {
  OVASSERT(!m_worldMatrix.empty(),
           " Attempt to draw Render Proxy Failed. World Matrix not present");
  // Covers the case where the assertion lets execution go on; front() below needs an entry.
  if (m_worldMatrix.empty()) return false;
  if (!GL::IsLoaded()) return true;
  // Only the first matrix feeds these uniforms; further placements reach the shader through the
  // instance buffers.
  const glm::mat4& world = m_worldMatrix.front();
  // GLM multiplies column vectors, so the world matrix applies first and the view-projection
  // second. Its column-major storage matches GL, hence no transpose.
  const glm::mat4 wvp = viewProjection * world;
  if (shader.m_uWVP.location != -1)
    glUniformMatrix4fv(shader.m_uWVP.location, 1, GL_FALSE, &wvp[0][0]);
  if (shader.m_uIWVP.location != -1) {
    const glm::mat4 inverse = glm::inverse(wvp);
    glUniformMatrix4fv(shader.m_uIWVP.location, 1, GL_FALSE, &inverse[0][0]);
  }
  if (shader.m_uVP.location != -1)
    glUniformMatrix4fv(shader.m_uVP.location, 1, GL_FALSE, &viewProjection[0][0]);
  if (shader.m_uW.location != -1)
    glUniformMatrix4fv(shader.m_uW.location, 1, GL_FALSE, &world[0][0]);
  if (shader.m_uEyePosition.location != -1)
    glUniform3fv(shader.m_uEyePosition.location, 1, &eyePosition[0]);
  if (shader.m_uTime.location != -1) glUniform1f(shader.m_uTime.location, m_time);
  // An empty list skips the call, so the program keeps the colour it was last given.
  if (shader.m_uColor.location != -1 && !m_colors.empty())
    glUniform4fv(shader.m_uColor.location, GLsizei(m_colors.size()), &m_colors[0][0]);
  if (shader.m_uRimlight.location != -1) glUniform1f(shader.m_uRimlight.location, m_rimLight);
  if (shader.m_uUV0.location != -1) glUniform2fv(shader.m_uUV0.location, 1, &m_uv0[0]);
  if (shader.m_uUVT.location != -1) glUniform2fv(shader.m_uUVT.location, 1, &m_uvt[0]);
  if (shader.m_uRadius.location != -1) glUniform1f(shader.m_uRadius.location, m_radius);
  return true;
}

void RenderProxy::DrawGeometry(const Shader& shader) const {
  if (m_geometry)
    m_geometry->Draw(shader);
  else if (m_shape)
    m_shape->Draw(shader);
}

void RenderProxy::Draw(const glm::mat4& viewProjection, const glm::vec3& eyePosition) const {
  if (!m_material || (!m_geometry && !m_shape)) return;
  // Binding comes first because the glUniform calls below act on the program in use.
  m_material->Bind();
  Shader* shader = m_material->GetShader();
  if (shader && GL::IsLoaded()) {
    if (shader->m_uTexture.location != -1) glUniform1i(shader->m_uTexture.location, 0);
    if (m_geometry) {
      SetSampler(*shader, "u_lightmap", 1);
      if (shader->m_uRand.location != -1) glUniform1f(shader->m_uRand.location, NextRand());
      const glm::vec3 sun(1.0f, 0.0f, 1.0f), sunLight(0.8f), skyLight(0.3f);
      if (m_sunDirectionUniform.location != -1)
        glUniform3fv(m_sunDirectionUniform.location, 1, &sun[0]);
      if (m_sunLuminanceUniform.location != -1)
        glUniform3fv(m_sunLuminanceUniform.location, 1, &sunLight[0]);
      if (m_skyLuminanceUniform.location != -1)
        glUniform3fv(m_skyLuminanceUniform.location, 1, &skyLight[0]);
      const int fullyLit = shader->GetUniform("u_fullyLit").location;
      if (fullyLit != -1) glUniform1f(fullyLit, m_fullyLit ? 1.0f : 0.0f);
      SetSampler(*shader, "u_color_tbo", VertexBuffer::kInstanceColorUnit);
      SetSampler(*shader, "u_model_matrix_tbo", VertexBuffer::kInstanceMatrixUnit);
      // With several matrices the buffers and instance count stay as the model's owner loaded
      // them, for instance through UploadInstances.
      if (m_worldMatrix.size() == 1) {
        // The count precedes the uploads, which pass it on; a longer colour list therefore
        // contributes just its first entry here.
        m_geometry->SetInstanceCount(1);
        m_geometry->SetInstanceMatrices(m_worldMatrix.data());
        // With an empty colour list the null pointer makes the colour upload do nothing.
        m_geometry->SetInstanceColors(m_colors.empty() ? nullptr : m_colors.data());
        m_geometry->UploadInstanceColors();
        m_geometry->UploadInstanceMatrices();
      }
    }
    if (SetUniforms(*shader, viewProjection, eyePosition)) DrawGeometry(*shader);
  }
  m_material->Unbind();
}

// Needs no material, so it suits passes that draw many proxies with one program. The geometry uses
// the instance count and buffers last loaded into it, which another proxy sharing it may have set.
void RenderProxy::DrawWithShader(const Shader& shader, const glm::mat4& viewProjection,
                                 const glm::vec3& eyePosition) const {
  if (SetUniforms(shader, viewProjection, eyePosition)) DrawGeometry(shader);
}

}  // namespace QF
