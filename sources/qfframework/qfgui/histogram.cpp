/*
 * Hands the histogram's data over ahead of the base draw: bins go straight to the GL program, the
 * matrix and thresholds into the material's value array, which the base draw then uses.
 */
#include "qfframework/qfgui/histogram.h"

#include "platform/gl/glloader.h"
#include "qfframework/qfmaterials/qfmaterial.h"

void Histogram::Draw(const glm::mat4& viewProjection, bool recursive) {
  const std::shared_ptr<QF::Material>& material = m_renderProxy.GetMaterial();
  if (material && material->GetShader() && QF::GL::IsLoaded()) {
    QF::Shader* shader = material->GetShader();
    // glUniform4fv writes to the program in use, so the shader has to be current before the bins
    // go up.
    shader->Use();
    const QF::Shader::Uniform bins = shader->GetUniform("u_histogram[0]");
    if (bins.location != -1 && !m_bins.empty())
      glUniform4fv(bins.location, static_cast<GLsizei>(m_bins.size()), &m_bins[0][0]);
    float* values = material->GetValues();
    // Binding the material uploads its own value of the array's first element (count 1):
    // keep that value equal to the first bin so the upload above stands.
    if (QF::Parameter* first = material->FindParameter("u_histogram[0]"); first && !m_bins.empty())
      first->SetVec4(values, m_bins[0]);
    if (QF::Parameter* matrix = material->FindParameter("u_colorMatrix"))
      matrix->SetMat4(values, m_colorMatrix);
    if (QF::Parameter* thresholds = material->FindParameter("u_xThresholds"))
      thresholds->SetVec2(values, m_xThresholds);
  }
  // Runs last, because values stored after it would miss this draw.
  GUIElement::Draw(viewProjection, recursive);
}

std::unique_ptr<GUIElement> Histogram::CloneSelf() const {
  auto copy = std::make_unique<Histogram>();
  // Carries the base fields only; each data member of this class needs its own line below.
  CopyBaseTo(*copy);
  copy->m_bins = m_bins;
  copy->m_colorMatrix = m_colorMatrix;
  copy->m_xThresholds = m_xThresholds;
  return copy;
}
