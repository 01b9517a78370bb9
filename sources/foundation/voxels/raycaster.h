// RayCaster: a project's ray-cast measurement engine.
//
// So far what the volume draw asks of it: whether its colour map replaces the render's
// palette (never, until measurements exist), binding that map on unit 5, and the measurement
// box the shaders receive as u_rayTransform. Measuring comes with the volume processing.
// Thread safety: none; the frame thread.
#pragma once

#include <glm/glm.hpp>

class Core;

class RayCaster {
 public:
  explicit RayCaster(Core* = nullptr) {}
  RayCaster(const RayCaster&) = delete;
  RayCaster& operator=(const RayCaster&) = delete;

  // True when the colour map is on, holds a raster and its display mode is not 3.
  bool HasColorMap() const { return false; }
  // Per frame; measuring comes with the volume processing.
  void Update(float) {}
  // Uploads the colour map's current layer on unit 5; nothing while there is none.
  void BindColorMap() {}
  glm::mat4 GetBoxTransform() const { return m_boxTransform; }
  void SetBoxTransform(const glm::mat4& transform) { m_boxTransform = transform; }

 private:
  glm::mat4 m_boxTransform{1.0f};
};
