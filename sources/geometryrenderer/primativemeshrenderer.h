// PrimativeMeshRenderer: instanced spheres and other primitive meshes.
//
// So far it is created in Core's order and has nothing to draw or clear; instancing comes with
// the rendering framework.
// Thread safety: the frame thread.
#pragma once

#include <vector>

#include <glm/glm.hpp>

class Core;

class PrimativeMeshRenderer {
 public:
  explicit PrimativeMeshRenderer(Core*) {}
  PrimativeMeshRenderer(const PrimativeMeshRenderer&) = delete;
  PrimativeMeshRenderer& operator=(const PrimativeMeshRenderer&) = delete;
  void Draw() {}
  void Clear() {
    m_placements.clear();
    m_colours.clear();
  }
  // Queues one sphere for this frame: its placement and display colour.
  void AddInstance(const glm::mat4& placement, const glm::vec4& colour) {
    m_placements.push_back(placement);
    m_colours.push_back(colour);
  }
  void DrawSphere(const glm::mat4& placement, const glm::vec4& colour) {
    AddInstance(placement, colour);
  }
  size_t GetInstanceCount() const { return m_placements.size(); }

 private:
  std::vector<glm::mat4> m_placements;
  std::vector<glm::vec4> m_colours;
};
