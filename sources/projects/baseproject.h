// BaseProject: a project placed in the scene.
//
// So far it owns the front geometry renderer (the user geometry drawn in front of the volume
// with the project's model matrix, ten clip planes), its ROI, counting-point and mesh managers,
// and
// keeps what the application's frame
// and the project slots read: its name as the library lists it, the attached and
// move-mesh-only flags, and the transformation with its dirty flag (set by local changes,
// cleared once the change was shared). The transformation itself, the other per-project
// managers, spinning and the update and draw hooks come with the projects' own code; until then a
// project may have no transformation (null).
// Ownership: the project owns its renderers, managers and transformation; callers keep the raw
// pointers no longer than the project. Deleted through its virtual destructor.
// Thread safety: none; the frame thread.
#pragma once

#include <memory>
#include <string>

class CountingPointManager;
class GeometryRenderer;
class ITransformation;
class MeshManager;
class ROIManager;
class RayCaster;
namespace QF {
class Camera;
}
class VoxelProject;

class BaseProject {
 public:
  BaseProject();
  virtual ~BaseProject();
  BaseProject(const BaseProject&) = delete;
  BaseProject& operator=(const BaseProject&) = delete;

  // The renderer drawn and written this frame.
  GeometryRenderer* GetGrFront() { return m_grFront.get(); }
  // The project's own managers: its regions of interest, its counting points and its
  // surface-mesh builds.
  ROIManager* GetROIManager() { return m_roiManager.get(); }
  CountingPointManager* GetCountingPointManager() { return m_countingPointManager.get(); }
  MeshManager* GetMeshManager() { return m_meshManager.get(); }
  // The ray-cast measurement engine; the volume draw asks it for its colour map.
  RayCaster* GetRayCaster() { return m_rayCaster.get(); }

  // Once per frame while open.
  virtual void Update(float) {}
  // Draws the project's part of an eye's scene: `depthTexture` is the GL name of the scene's
  // depth texture (multisampled when `multisampled`).
  virtual void OnNonUIRender(int /*depthTexture*/, bool /*multisampled*/, QF::Camera*) {}
  // This project as a volume project; null for another kind.
  virtual VoxelProject* ToVoxelProject() { return nullptr; }

  const std::string& GetProjectName() const { return m_projectName; }
  void SetProjectName(const std::string& name) { m_projectName = name; }
  bool GetIsAttached() const { return m_isAttached; }
  void SetIsAttached(bool attached) { m_isAttached = attached; }
  bool GetMoveMeshOnly() const { return m_moveMeshOnly; }
  void SetMoveMeshOnly(bool moveMeshOnly) { m_moveMeshOnly = moveMeshOnly; }

  // The placement in the room; null while the project has none.
  ITransformation* GetTransformation() { return m_transformation.get(); }
  // Puts the project at its place in the room: its fitted placement (an attached project
  // 1.42 m beside the main one). Marks the transformation dirty. Nothing without one.
  void ResetPositionInRoom();
  bool GetIsTransformationDirty() const { return m_isTransformationDirty; }
  void SetIsTransformationDirty(bool dirty) { m_isTransformationDirty = dirty; }

 protected:
  std::unique_ptr<ITransformation> m_transformation;

 private:
  std::shared_ptr<GeometryRenderer> m_grFront;
  std::unique_ptr<ROIManager> m_roiManager;
  std::unique_ptr<CountingPointManager> m_countingPointManager;
  std::unique_ptr<MeshManager> m_meshManager;
  std::shared_ptr<RayCaster> m_rayCaster;
  std::string m_projectName;
  bool m_isAttached = false;
  bool m_moveMeshOnly = false;
  bool m_isTransformationDirty = false;
};
