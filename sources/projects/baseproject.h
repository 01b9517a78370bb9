// BaseProject: a project placed in the scene.
//
// So far it owns the front geometry renderer, the user geometry drawn in front of the volume
// with the project's model matrix (ten clip planes). The placement, the per-project managers
// and the update and draw hooks come with the projects' own code.
// Ownership: the project owns its renderers; callers keep the raw pointers no longer than
// the project. Thread safety: none; the frame thread.
#pragma once

#include <memory>

class GeometryRenderer;

class BaseProject {
 public:
  BaseProject();
  virtual ~BaseProject();
  BaseProject(const BaseProject&) = delete;
  BaseProject& operator=(const BaseProject&) = delete;

  // The renderer drawn and written this frame.
  GeometryRenderer* GetGrFront() { return m_grFront.get(); }

 private:
  std::shared_ptr<GeometryRenderer> m_grFront;
};
