// QF::Mesh: a node of a model tree: its name, children, local matrix, visible flag and the
// render proxies that draw it.
//
// The world matrix is the parent's world matrix times the local one; `SetDirty` marks a node
// and everything below it for recomputing it, which the next `GetWorldMatrix` or
// `UpdateProxies` does. A hidden node hides its subtree from the draw lists (QF::Scene).
// Geometry loading from model files and the model drawing's lighting come with the scene
// loader's formats; so far trees are built in code.
//
// Ownership: a node owns its children (deleting a node deletes its subtree); `AddChild`
// takes a node from wherever it was. Loaded roots are held through shared handles by their
// users. Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfscene/qfrenderproxy.h"

namespace QF {

class Mesh {
 public:
  Mesh() = default;
  explicit Mesh(std::string name) : m_name(std::move(name)) {}
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }

  // The node of that name in this node's tree (this node first, then depth-first in child
  // order), or null.
  Mesh* FindByName(const std::string& name);
  // Detaches `child` from its parent (or takes it when it has none) and appends it.
  // REQUIRES: `child` is not this node or one of its ancestors.
  void AddChild(Mesh* child);
  Mesh* GetParent() const { return m_parent; }
  const std::vector<std::unique_ptr<Mesh>>& GetChildren() const { return m_children; }
  // Empties the tree below this node and the node's own proxies.
  void Destroy();

  const glm::mat4& GetLocalMatrix() const { return m_local; }
  // Stores the matrix; the caller marks the node dirty.
  void SetLocalMatrix(const glm::mat4& local) { m_local = local; }
  // Flags this node and its descendants for a world-matrix update.
  void SetDirty();
  bool IsDirty() const { return m_dirty; }
  // The world matrix, brought up to date first when the node is dirty.
  glm::mat4 GetWorldMatrix();
  bool GetVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }

  void AddProxy(const RenderProxy& proxy) { m_proxies.push_back(proxy); }
  std::vector<RenderProxy>& GetProxies() { return m_proxies; }
  // Brings the world matrices of the tree up to date, so that the proxies draw where their
  // nodes are.
  void UpdateProxies();

 private:
  std::string m_name;
  Mesh* m_parent = nullptr;
  std::vector<std::unique_ptr<Mesh>> m_children;
  std::vector<RenderProxy> m_proxies;
  glm::mat4 m_local{1.0f};
  glm::mat4 m_world{1.0f};
  bool m_dirty = true;
  bool m_visible = true;
};

}  // namespace QF
