// PrimativeMeshRenderer: any number of coloured spheres in one instanced draw.
//
// The sphere is the node "Sphere" of "models/FlipMenu/Sphere.bdae", loaded as an instanced
// model. Users add one placement and one display colour per sphere during a frame (kept in
// the model root's local transforms and the sphere proxy's colour list); each eye's scene
// pass draws them all, blended, through a scene draw list; the frame clears them at its end.
// A model that cannot be read (missing or damaged, which is logged) leaves nothing to draw.
// Ownership: Core owns the renderer; the renderer owns the model tree.
// Thread safety: the frame thread (drawing: the thread that owns the GL context).
#pragma once

#include <memory>
#include <vector>

#include <glm/glm.hpp>

class Core;

namespace QF {
class Mesh;
class Scene;
}  // namespace QF

class PrimativeMeshRenderer {
 public:
  explicit PrimativeMeshRenderer(Core* core);
  ~PrimativeMeshRenderer();
  PrimativeMeshRenderer(const PrimativeMeshRenderer&) = delete;
  PrimativeMeshRenderer& operator=(const PrimativeMeshRenderer&) = delete;

  // Queues one sphere for this frame.
  void AddInstance(const glm::mat4& placement, const glm::vec4& colour);
  void DrawSphere(const glm::mat4& placement, const glm::vec4& colour) {
    AddInstance(placement, colour);
  }
  // Forgets the queued spheres.
  void Clear();
  // True when no sphere is queued for this frame (the arrays of the last upload aside).
  bool IsEmpty() const { return GetInstanceCount() == 0; }
  // Draws the queued spheres through `scene` with Core's camera; nothing while the model is
  // hidden, absent or nothing is queued.
  void Draw(QF::Scene* scene);
  size_t GetInstanceCount() const;
  QF::Mesh* GetModel() const { return m_model.get(); }
  QF::Mesh* GetSphere() const { return m_sphere; }

 private:
  Core* m_core;
  std::unique_ptr<QF::Mesh> m_model;
  QF::Mesh* m_sphere = nullptr;
  std::vector<glm::mat4> m_instanceMatrices;
  std::vector<glm::vec4> m_instanceColors;
};
