// QF::Mesh: a node of a model tree (name, transforms, geometry, children).
//
// So far only the two queries start-up makes of the room's tree: finding a node by name
// (none is found) and its world matrix. The tree, its geometry and drawing come with the
// meshes themselves.
// Thread safety: the frame thread.
#pragma once

#include <string>

#include <glm/glm.hpp>

namespace QF {

class Mesh {
 public:
  // The node of that name in this node's tree, or null. So far always null.
  Mesh* FindByName(const std::string&) { return nullptr; }
  glm::mat4 GetWorldMatrix() const { return m_worldTransform; }

 private:
  glm::mat4 m_worldTransform{1.0f};
};

}  // namespace QF
