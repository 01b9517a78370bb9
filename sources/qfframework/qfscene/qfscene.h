// QF::Scene: a per-frame draw list of render-proxy copies, with its own clock and the
// skybox.
//
// `AddMesh` copies the proxies of a model tree with their nodes' world matrices (a visible
// flag hides a child's subtree; the node passed in is queued whatever its own flag); a root
// with two or more local transforms gives each copy that many world matrices, which tells
// the proxies that the model's user has loaded its instance data. `Draw` draws the list with
// each proxy's material and empties it, `DrawWithShader` draws it with one program and
// empties it only when told. The list keeps its capacity between frames.
// The skybox: id -1 none, -2 a plain clear in the colour of "greenScreenColorARGB", 0 and up
// the cube map "skybox_<id>.pvr"; any other negative id keeps drawing the cube map loaded
// last. The sky moves with 2.5 % of the camera's displacement.
// Ownership: the copies share geometry and materials with the trees, which may change after
// queuing. Thread safety: the frame thread (drawing: the thread that owns the GL context).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfscene/qfrenderproxy.h"

namespace QF {

class Camera;
class Mesh;
class Shader;
class Texture;

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // With `createBuffers` (once, with a current GL context) builds the sky's program and cube;
  // then keeps `id` and, for an id of 0 or more, loads its cube map.
  void SetSkybox(bool createBuffers, int id);
  bool GetSkyboxEnabled() const { return m_skyboxBuffer != 0; }
  int GetSkyboxID() const { return m_skyboxID; }
  const std::shared_ptr<Texture>& GetSkyboxTexture() const { return m_skyboxTexture; }
  // Draws the sky of `id` (switching to it first) for `camera`.
  void DrawSkybox(const Camera* camera, int id);

  // Queues the proxies of `mesh` and its visible subtrees; `evenIfHidden` is kept for
  // callers that name it: the node passed in is always queued.
  Scene& AddMesh(Mesh* mesh, bool evenIfHidden = false);
  void Clear() { m_list.clear(); }
  size_t GetQueuedCount() const { return m_list.size(); }
  const std::vector<RenderProxy>& GetQueued() const { return m_list; }
  // Draws every queued proxy with its material for `camera`, then empties the list.
  void Draw(const Camera* camera);
  // Draws every queued proxy with `program` (made current here); empties the list when
  // `clear`. Nothing is drawn without a camera or program.
  void DrawWithShader(const Camera* camera, Shader* program, bool clear);
  void DrawWithMaterial(const Camera* camera, Shader* program, bool clear) {
    DrawWithShader(camera, program, clear);
  }
  // Advances the scene's time by the wall-clock seconds since the last call (or creation).
  void UpdateTime();
  void Tick() { UpdateTime(); }
  double GetTime() const { return m_time; }

 private:
  std::vector<RenderProxy> m_list;
  float m_time = 0.0f;
  double m_clock = 0.0;
  Shader* m_skyboxProgram = nullptr;
  std::shared_ptr<Texture> m_skyboxTexture;
  uint32_t m_skyboxBuffer = 0;
  int32_t m_skyboxID = -1;
};

}  // namespace QF
