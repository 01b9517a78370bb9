// BaseProject: a data set placed in the room: its placement (the transformation, made by the
// derived project's `Init`), its per-project managers (tracings, molecules, counting points,
// cut-plane colours, regions, measurements, meshes...), the geometry drawn around it (the
// bounding box and its fade, the view frustum) and its per-frame update. `VoxelProject` is the
// one concrete kind.
//
// Geometry buffers: two renderers take turns. The front one is drawn and refilled with the
// per-frame geometry every frame; a job on the shared task pool rebuilds the tracings and
// molecules into the back one and then sets the shared ready flag, upon which the next
// `Update` swaps them and starts the next job. At most one job per project is in flight. The
// buffers are reused, never made per job or frame.
//
// Ownership: the project owns its managers, renderers and transformation; callers keep the raw
// pointers no longer than the project. The job holds shared references to what it touches, so
// a project destroyed while its job waits leaves the job harmless: the destructor takes the
// geometry lock (the derived destructor first), sets the closing flag and lets go; the job
// then finds the flag set, leaves the renderers alone and only sets the ready flag.
// A project made without Core has its managers and renderers but no voice rule, no voice
// subscription and no shaders; its `Update` skips what needs Core.
// Thread safety: the frame thread, except the geometry job (a shared-pool worker).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "foundation/voxels/iprojectview.h"
#include "qfframework/qfeventmanager.h"
#include "sphinxvoicecontroller/voicecommandevent.h"

class Core;
class CountProofreader;
class CountingPointManager;
class CutPlaneManager;
class DecoratorToolManager;
class DrawingManager;
class DVIDGrabber;
class GeometryRenderer;
class HeadSlabManager;
class ITransformation;
class LabelManager;
class MeasuringToolManager;
class MeshManager;
class MeshReviewPointManager;
class MeshSetProject;
class OnionTrackingManager;
class PDBManager;
class PointTraceManager;
class ROIManager;
class RayCaster;
class SWCManager;
class SparseVoxelProject;
class VoxelProject;
namespace QF {
class Camera;
}
namespace VoiceCmd {
class GrammarRule;
}

class BaseProject : public QF::EventReceiver<VoiceCmd::VoiceCommandEvent>, public IProjectView {
 public:
  // The kinds of project; only volume projects exist so far.
  enum Type : int32_t { NoType = 0, VoxelType = 1, SparseType = 2, MeshSetType = 3 };

  // The voice command id of the project's rule ("annotation", "room").
  static constexpr int kVoiceCommandId = 5;
  // The project hears voice commands of every group bit but the highest.
  static constexpr uint64_t kVoiceGroups = 0x7FFFFFFFFFFFFFFFull;

  // `core` may be null (see above); `attached`: the second project beside the main one.
  BaseProject(Core* core, bool attached);
  ~BaseProject() override;
  BaseProject(const BaseProject&) = delete;
  BaseProject& operator=(const BaseProject&) = delete;

  virtual Type GetType() = 0;
  // Draws the project's part of an eye's scene: `depthTexture` is the GL name of the scene's
  // depth texture (multisampled when `multisampled`).
  virtual void OnNonUIRender(int depthTexture, bool multisampled, QF::Camera* camera) = 0;
  // Once per frame while open; derived projects run it first.
  virtual void Update(float seconds);
  virtual void SetCutPlaneObject(const glm::vec4& /*plane*/, bool) {}
  virtual void SetSlab(const glm::vec4&, const glm::vec4&, bool) {}
  virtual void ResetCutPlaneObject() {}
  virtual void NextCutplaneObject() {}
  virtual void PreviousCutplaneObject() {}
  virtual void ReinjectDB() {}
  virtual std::string GetProjectUnit() const { return std::string(); }
  virtual void ShareProjectSettings() {}
  // This project as a volume project (sparse, mesh set); null for another kind.
  VoxelProject* ToVoxelProject() override { return nullptr; }
  virtual SparseVoxelProject* ToSparseVoxelProject() { return nullptr; }
  virtual MeshSetProject* ToMeshSetProject() { return nullptr; }
  // Null for a null project.
  static VoxelProject* ToVoxelProject(BaseProject* project) {
    return project ? project->ToVoxelProject() : nullptr;
  }
  static SparseVoxelProject* ToSparseVoxelProject(BaseProject* project) {
    return project ? project->ToSparseVoxelProject() : nullptr;
  }

  // ---- Placement -----------------------------------------------------------------------------
  // The placement in the room; null until the derived project's `Init`.
  ITransformation* GetTransformation() override { return m_transformation.get(); }
  // The stored default pose when one was given, else the fitted placement (an attached
  // project 1.42 m along x beside it); in front of the user's chair in mirror mode. Marks the
  // transformation dirty. Nothing without a transformation.
  void ResetPositionInRoom();
  void SetProjectDefaultPosition(const glm::vec3& position);
  void SetProjectDefaultRotation(const glm::quat& rotation);
  // Only the x component is applied: the scale is uniform.
  void SetProjectDefaultScale(const glm::vec3& scale);
  void SetProjectDefaultScale(float scale) { SetProjectDefaultScale(glm::vec3(scale)); }
  bool GetIsTransformationDirty() const { return m_isTransformationDirty; }
  void SetIsTransformationDirty(bool dirty) { m_isTransformationDirty = dirty; }
  // Continuous rotation about the world axes, half a radian per second.
  void SetRotateX(bool rotate) { m_rotate[0] = rotate; }
  void SetRotateY(bool rotate) { m_rotate[1] = rotate; }
  void SetRotateZ(bool rotate) { m_rotate[2] = rotate; }
  bool GetRotateZ() const { return m_rotate[2]; }
  bool GetMoveMeshOnly() const { return m_moveMeshOnly; }
  void SetMoveMeshOnly(bool moveMeshOnly) { m_moveMeshOnly = moveMeshOnly; }
  bool GetIsAttached() const { return m_isAttached; }
  void SetIsAttached(bool attached) { m_isAttached = attached; }
  const std::string& GetProjectName() const override { return m_projectName; }
  void SetProjectName(std::string name) { m_projectName = std::move(name); }
  void SetTransformationTestDVR() {}

  // ---- Bounding box and frustum --------------------------------------------------------------
  // Shows the box and fades it out over 5 s of frame time (the frustum fades with it).
  void FadeBoundingBox();
  void StopFadingBoundingBox();
  // During a fade a request to hide is ignored (nothing changes); a request to show ends the
  // fade. Then the box is shown or hidden in `colour` (RGBA 0-255).
  void SetBoundingBoxEnabled(bool on, const glm::ivec4& colour);
  bool GetIsBoundingBoxShown() const { return m_boundingBoxShown; }
  bool GetIsBoundingBoxFading() const { return m_boundingBoxFading; }
  const glm::ivec4& GetBoundingBoxColor() const { return m_boundingBoxColor; }
  // Shows the view frustum of a camera at `origin` turned by `orientation`.
  void SetFrustum(const glm::vec3& origin, const glm::mat4& orientation);
  bool GetIsFrustumShown() const { return m_frustumShown; }
  // The inverse of the frustum's fixed perspective (60 degrees, aspect 1.777, 0.15 to 100).
  const glm::mat4& GetProjection() const { return m_inverseProjection; }
  // Draws the frustum's near rectangle and side edges into Core's shared renderer.
  void RenderFrustum();
  void ToggleRoom();
  // Milliseconds of frame time since the last `FadeBoundingBox`.
  int32_t GetFadeTimer() const { return m_fadeTimer; }

  // ---- Managers ------------------------------------------------------------------------------
  PointTraceManager* GetPointTraceManager() { return m_pointTraceManager.get(); }
  SWCManager* GetSWCManager() { return m_swcManager.get(); }
  // For the tracing tool's background work, which may outlive the project.
  std::shared_ptr<SWCManager> GetSWCManagerHandle() { return m_swcManager; }
  PDBManager* GetPDBManager() { return m_pdbManager.get(); }
  CountingPointManager* GetCountingPointManager() override { return m_countingPointManager.get(); }
  // For callbacks that may run after the project is gone.
  std::weak_ptr<CountingPointManager> GetCountingPointManagerHandle() {
    return m_countingPointManager;
  }
  MeshReviewPointManager* GetMeshReviewPointManager() { return m_meshReviewPointManager.get(); }
  CountProofreader* GetCountProofreader() { return m_countProofreader.get(); }
  CutPlaneManager* GetCutPlaneManager() { return m_cutPlaneManager.get(); }
  ROIManager* GetROIManager() override { return m_roiManager.get(); }
  RayCaster* GetRayCaster() override { return m_rayCaster.get(); }
  MeasuringToolManager* GetMeasuringToolManager() { return m_measuringToolManager.get(); }
  DecoratorToolManager* GetDecoratorToolManager() { return m_decoratorToolManager.get(); }
  // For callbacks that may run after the project is gone.
  std::weak_ptr<DecoratorToolManager> GetDecoratorToolManagerHandle() {
    return m_decoratorToolManager;
  }
  MeshManager* GetMeshManager() override { return m_meshManager.get(); }
  HeadSlabManager* GetSlabManager() { return m_headSlabManager.get(); }
  DVIDGrabber* GetDVIDGrabber() { return m_dvidGrabber.get(); }
  OnionTrackingManager* GetOnionTrackingManager() { return m_onionTrackingManager.get(); }
  LabelManager* GetLabelManager() { return m_labelManager.get(); }
  // For callbacks that may run after the project is gone.
  std::weak_ptr<LabelManager> GetLabelManagerHandle() { return m_labelManager; }
  DrawingManager* GetDrawingManager() { return m_drawingManager.get(); }
  // The renderer drawn and written this frame.
  GeometryRenderer* GetGrFront() override { return m_grFront.get(); }
  GeometryRenderer* GetGrBack() { return m_grBack.get(); }
  // Markers a person must see wherever they sit (the counting points): drawn after the
  // volume, since the volume's rays stop at the scene's depth and a marker inside a bright
  // region would lie under what the rays gather in front of it.
  GeometryRenderer* GetGrMarkers() override { return m_grMarkers.get(); }
  Core* GetCore() const { return m_core; }

 protected:
  void EventReceiver_OnEvent(const VoiceCmd::VoiceCommandEvent& event) override;
  // Both buffers' alpha becomes `alpha` squared.
  void UpdateAlpha(float alpha);
  // Rebuilds the voice rule ("annotation" or "room", captured) and hands it to the recogniser.
  void UpdateVCmdGrammarRule();
  // The derived destructor calls this first: the geometry lock stays held until this base's
  // destructor has set the closing flag, so a job cannot touch what is being released.
  void LockGeometryForDestruction();
  // The derived destructor's first step, under the geometry lock: the region-of-interest
  // manager goes, and the mesh manager after both its flags are set.
  void ReleaseManagersForDestruction();

  Core* m_core;
  std::unique_ptr<ITransformation> m_transformation;

 private:
  void UpdateGeometryBuffers(float seconds);
  void DrawBoundingBox();

  std::shared_ptr<PointTraceManager> m_pointTraceManager;
  std::shared_ptr<SWCManager> m_swcManager;
  std::shared_ptr<PDBManager> m_pdbManager;
  std::shared_ptr<CountingPointManager> m_countingPointManager;
  std::shared_ptr<MeshReviewPointManager> m_meshReviewPointManager;
  std::shared_ptr<CountProofreader> m_countProofreader;
  std::shared_ptr<CutPlaneManager> m_cutPlaneManager;
  std::shared_ptr<ROIManager> m_roiManager;
  std::shared_ptr<RayCaster> m_rayCaster;
  std::shared_ptr<MeasuringToolManager> m_measuringToolManager;
  std::shared_ptr<DecoratorToolManager> m_decoratorToolManager;
  std::shared_ptr<MeshManager> m_meshManager;
  std::shared_ptr<HeadSlabManager> m_headSlabManager;
  std::shared_ptr<DVIDGrabber> m_dvidGrabber;
  std::shared_ptr<OnionTrackingManager> m_onionTrackingManager;
  std::shared_ptr<LabelManager> m_labelManager;
  std::shared_ptr<DrawingManager> m_drawingManager;

  bool m_boundingBoxShown = false;
  bool m_boundingBoxFading = false;
  bool m_defaultPoseSet = false;
  bool m_isTransformationDirty = false;
  int32_t m_fadeTimer = 0;
  glm::vec3 m_defaultPosition{0.0f};
  glm::quat m_defaultRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 m_defaultScale{1.0f};
  bool m_frustumShown = false;
  glm::vec3 m_frustumOrigin{0.0f};
  glm::mat4 m_frustumOrientation{1.0f};
  glm::vec3 m_unitCube[8];
  glm::mat4 m_inverseProjection{1.0f};
  std::shared_ptr<VoiceCmd::GrammarRule> m_voiceRule;

  std::shared_ptr<GeometryRenderer> m_grA;
  std::shared_ptr<GeometryRenderer> m_grB;
  std::shared_ptr<GeometryRenderer> m_grBack;
  std::shared_ptr<GeometryRenderer> m_grFront;
  std::shared_ptr<GeometryRenderer> m_grMarkers;
  // Set by the job (release) when the back buffer is complete; read by the frame (acquire).
  std::shared_ptr<std::atomic<bool>> m_geometryReady;
  float m_geometryAlpha = 1.0f;
  std::string m_projectName;
  bool m_isAttached;
  bool m_moveMeshOnly = false;
  std::shared_ptr<std::mutex> m_geometryLock;
  // Written and read under the geometry lock.
  std::shared_ptr<bool> m_closing;
  std::unique_lock<std::mutex> m_destructionLock;
  bool m_rotate[3] = {false, false, false};
  glm::ivec4 m_boundingBoxColor{76, 157, 189, 100};
};
