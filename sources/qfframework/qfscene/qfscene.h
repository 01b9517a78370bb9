// QF::Scene: a per-frame draw list of render proxies, with its own clock and the skybox.
//
// `AddMesh` queues the proxies of a model tree with their nodes' world matrices (hidden
// nodes and their subtrees stay out); `Draw` draws the list with each proxy's material,
// `DrawWithMaterial` with one given program, and both empty it unless told to keep it. The
// list keeps its capacity, so a frame that queues what the last one did allocates nothing.
// The skybox so far is which one it shows (on or off, and its id), as start-up sets it; its
// textures and drawing come with the scene's own code.
// Ownership: the list points into the queued trees, which must outlive the next draw or
// `Clear`. Thread safety: the frame thread (drawing: the thread that owns the GL context).
#pragma once

#include <chrono>
#include <vector>

#include <glm/glm.hpp>

namespace QF {

class Camera;
class Mesh;
class RenderProxy;
class Shader;

class Scene {
 public:
  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void SetSkybox(bool enabled, int skyboxID) {
    m_skyboxEnabled = enabled;
    m_skyboxID = skyboxID;
  }
  bool GetSkyboxEnabled() const { return m_skyboxEnabled; }
  int GetSkyboxID() const { return m_skyboxID; }
  // Queues the visible proxies of `mesh` and its subtree; `evenIfHidden` queues `mesh` itself
  // whatever its own visible flag (a node kept out of its tree's drawing but drawn alone).
  void AddMesh(Mesh* mesh, bool evenIfHidden = false);
  void Clear() { m_list.clear(); }
  size_t GetQueuedCount() const { return m_list.size(); }
  // Draws every queued proxy with its material for `camera`, then empties the list.
  void Draw(const Camera* camera);
  // Draws every queued proxy's shape with `program` (its standard uniforms set per proxy);
  // empties the list when `clear`. Nothing is drawn without a camera or program.
  void DrawWithMaterial(const Camera* camera, Shader* program, bool clear);
  // Advances the scene's clock by the wall-clock time since the previous tick.
  void Tick();
  double GetTime() const { return m_time; }

 private:
  struct Entry {
    const RenderProxy* proxy;
    glm::mat4 world;
  };
  std::vector<Entry> m_list;
  bool m_skyboxEnabled = false;
  int m_skyboxID = -1;
  double m_time = 0.0;
  std::chrono::steady_clock::time_point m_lastTick{};
  bool m_ticked = false;
};

inline void Scene::Tick() {
  const auto now = std::chrono::steady_clock::now();
  if (m_ticked) m_time += std::chrono::duration<double>(now - m_lastTick).count();
  m_lastTick = now;
  m_ticked = true;
}

}  // namespace QF
