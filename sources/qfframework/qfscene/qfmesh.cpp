#include "qfframework/qfscene/qfmesh.h"

#include <algorithm>

namespace QF {

Mesh* Mesh::FindByName(const std::string& name) {
  if (m_name == name) return this;
  for (const std::unique_ptr<Mesh>& child : m_children) {
    if (Mesh* found = child->FindByName(name)) return found;
  }
  return nullptr;
}

void Mesh::AddChild(Mesh* child) {
  if (!child || child == this) return;
  std::unique_ptr<Mesh> owned;
  if (Mesh* parent = child->m_parent) {
    auto& siblings = parent->m_children;
    const auto at =
        std::find_if(siblings.begin(), siblings.end(),
                     [child](const std::unique_ptr<Mesh>& m) { return m.get() == child; });
    owned = std::move(*at);
    siblings.erase(at);
  } else {
    owned.reset(child);
  }
  child->m_parent = this;
  m_children.push_back(std::move(owned));
  child->SetDirty();
}

void Mesh::Destroy() {
  m_children.clear();
  m_proxies.clear();
}

void Mesh::SetDirty() {
  m_dirty = true;
  for (const std::unique_ptr<Mesh>& child : m_children) child->SetDirty();
}

glm::mat4 Mesh::GetWorldMatrix() {
  if (m_dirty) {
    m_world = m_parent ? m_parent->GetWorldMatrix() * m_local : m_local;
    m_dirty = false;
  }
  return m_world;
}

void Mesh::UpdateProxies() {
  GetWorldMatrix();
  for (const std::unique_ptr<Mesh>& child : m_children) child->UpdateProxies();
}

}  // namespace QF
