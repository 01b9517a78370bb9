#include "qfframework/qfscene/qfscene.h"

#include "platform/gl/glloader.h"
#include "qfframework/qfscene/qfmesh.h"
#include "qfframework/qfscene/qfrenderproxy.h"
#include "qfframework/qfscene/qfshape.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfvr/qfcamera.h"

namespace QF {

void Scene::AddMesh(Mesh* mesh, bool evenIfHidden) {
  if (!mesh || (!evenIfHidden && !mesh->GetVisible())) return;
  const glm::mat4 world = mesh->GetWorldMatrix();
  for (const RenderProxy& proxy : mesh->GetProxies()) m_list.push_back({&proxy, world});
  for (const std::unique_ptr<Mesh>& child : mesh->GetChildren()) AddMesh(child.get());
}

void Scene::Draw(const Camera* camera) {
  if (camera) {
    const glm::mat4 viewProjection = camera->GetProjectionMatrix() * camera->GetViewMatrix();
    const glm::vec3 eye(camera->GetInverseViewMatrix()[3]);
    for (const Entry& e : m_list) e.proxy->Draw(viewProjection * e.world, eye);
  }
  m_list.clear();
}

void Scene::DrawWithMaterial(const Camera* camera, Shader* program, bool clear) {
  if (camera && program && GL::IsLoaded()) {
    const glm::mat4 viewProjection = camera->GetProjectionMatrix() * camera->GetViewMatrix();
    const glm::vec3 eye(camera->GetInverseViewMatrix()[3]);
    program->Use();
    for (const Entry& e : m_list) {
      if (!e.proxy->GetMesh()) continue;
      e.proxy->SetUniforms(*program, viewProjection * e.world, eye);
      e.proxy->GetMesh()->Draw(*program);
    }
  }
  if (clear) m_list.clear();
}

}  // namespace QF
