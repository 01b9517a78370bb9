// QF::Scene: the per-frame draw list with the skybox.
//
// So far it keeps which skybox it shows (on or off, and its id), as start-up sets it; the
// draw list, the skybox's textures and drawing come with the scene's own code.
// Thread safety: the frame thread.
#pragma once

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

 private:
  bool m_skyboxEnabled = false;
  int m_skyboxID = -1;
};

}  // namespace QF
