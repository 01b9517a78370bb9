/*
 * Draws a batch of spheres from one loaded model. Each added sphere puts a placement in the model
 * root's local transforms and a colour in the first proxy of the sphere node, so the two lists
 * grow and are emptied together. Drawing turns them into instance arrays held by the renderer,
 * uploads those to the shared geometry, then passes the single sphere node to the scene.
 */
#include "geometryrenderer/primativemeshrenderer.h"

#include <exception>

#include "core.h"
#include "platform/gl/glloader.h"
#include "printfunc.h"
#include "qfframework/qfscene/qfinstances.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfscene.h"
#include "qfframework/qfscene/qfsceneloader.h"

namespace {
constexpr const char* kSphereModel = "models/FlipMenu/Sphere.bdae";
}

PrimativeMeshRenderer::PrimativeMeshRenderer(Core* core) : m_core(core) {
  QF::SceneLoader loader(core ? core->GetMaterialFactory() : nullptr);
  try {
    m_model.reset(loader.LoadScene(kSphereModel, true));
  } catch (const std::exception& error) {
    PRINTFUNC_LOCATED(2, "%s: %s", kSphereModel, error.what());
  }
  if (!m_model) return;
  m_model->UpdateProxies(true);
  m_sphere = m_model->FindByName("Sphere");
  if (m_sphere) {
    m_sphere->m_localTransforms.push_back(m_sphere->GetLocalMatrix());
    m_sphere->m_dirty = true;
  }
  // The root's own transform would otherwise be a sphere of the first frame.
  Clear();
}

PrimativeMeshRenderer::~PrimativeMeshRenderer() = default;

void PrimativeMeshRenderer::AddInstance(const glm::mat4& placement, const glm::vec4& colour) {
  // All the conditions are tested before either list is touched, so a placement is never stored
  // without its colour.
  if (!m_model || !m_sphere || m_sphere->m_proxies.empty()) return;
  m_model->SetDirty();
  m_model->m_localTransforms.push_back(placement);
  m_model->m_dirty = true;
  m_sphere->m_proxies.front().AddColor(colour);
}

void PrimativeMeshRenderer::Clear() {
  if (!m_model) return;
  m_model->m_localTransforms.clear();
  if (m_sphere && !m_sphere->m_proxies.empty()) m_sphere->m_proxies.front().ClearColors();
}

size_t PrimativeMeshRenderer::GetInstanceCount() const {
  return m_model && m_sphere ? m_model->m_localTransforms.size() : 0;
}

void PrimativeMeshRenderer::Draw(QF::Scene* scene) {
  const size_t n = GetInstanceCount();
  if (!scene || !m_model->m_visible || n == 0 || m_sphere->m_proxies.empty()) return;
  const QF::RenderProxy& sphere = m_sphere->m_proxies.front();
  const std::shared_ptr<QF::MeshGeometry>& geometry = sphere.GetMeshGeometry();
  if (!geometry) return;
  // The geometry reads the arrays when it uploads them, so they live in the renderer.
  QF::UploadInstances(*geometry, m_model->m_localTransforms, m_sphere->GetLocalMatrix(),
                      sphere.GetColors(), m_instanceMatrices, m_instanceColors);
  // The GL calls are made only once the GL functions are loaded. Blending weighs by source alpha:
  // a sphere of alpha 0.25 shows a quarter of its own colour over three quarters of what is behind
  // it. After the draw blending is off, whatever it was before.
  const bool gl = QF::GL::IsLoaded();
  if (gl) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  scene->AddMesh(m_sphere);
  scene->Draw(m_core ? m_core->GetCamera() : nullptr);
  if (gl) glDisable(GL_BLEND);
}
