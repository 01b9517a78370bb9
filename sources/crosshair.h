// Crosshair: a marker a volume project shows at a point of its data, placed and shown by the
// host's facade in the project's own coordinates.
//
// Each frame `Draw` maps the point into the room through the placement of Core's main project
// (whichever project owns the crosshair) and adds three short red axis strokes to Core's shared
// geometry renderer. Hidden at (0, 0, 0) when made.
// Ownership: the volume project owns its crosshair; Core must outlive it.
// Thread safety: none; the frame thread.
#pragma once

#include <glm/glm.hpp>

class Core;

class Crosshair {
 public:
  explicit Crosshair(Core* core) : m_core(core) {}
  Crosshair(const Crosshair&) = delete;
  Crosshair& operator=(const Crosshair&) = delete;

  void SetVisible(bool visible) { m_visible = visible; }
  bool GetVisible() const { return m_visible; }
  void SetPosition(const glm::vec3& position) { m_position = position; }
  glm::vec3 GetPosition() const { return m_position; }
  // Adds the strokes while shown and Core has a main project with a placement.
  void Draw();

 private:
  Core* m_core;
  glm::vec3 m_position{0.0f};
  bool m_visible = false;
};
