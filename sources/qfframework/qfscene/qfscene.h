// QF::Scene: the per-frame draw list with the skybox.
//
// So far it keeps which skybox it shows (on or off, and its id), as start-up sets it; the
// draw list, the skybox's textures and drawing come with the scene's own code.
// Thread safety: the frame thread.
#pragma once

#include <chrono>

namespace QF {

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
  // Empties the draw list (nothing is queued yet).
  void Clear() {}
  // Advances the scene's clock by the wall-clock time since the previous tick.
  void Tick();
  double GetTime() const { return m_time; }

 private:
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
