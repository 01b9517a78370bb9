// Test and benchmark helpers for the octree driver.
//
// `OctreeDriverTestPeer` sets what the draw pass and the view settings would set (camera,
// lod scale, eye point, modes, cut planes, region of interest, frame) and reads the
// driver's private state. `FakeOctreeCore` stands for the application core,
// `FixedTransformation` places a project by a fixed box and model matrix, and `DriverRig`
// holds both for a driver streaming from a `MemoryProject`. `Look` and `Converge` set a view
// and update until it is complete.
#pragma once

#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/octreedriver.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "support/memoryproject.h"
#include "virtualdisplay/tablet.h"

namespace OvTest {

class FakeOctreeCore : public IOctreeCore {
 public:
  QF::VRWorldTransform* GetVRWorldTransform() override { return &worldTransform; }
  BaseProject* GetProject() override { return &project; }
  VoxelProject* GetAttachedProject() override { return &attached; }
  Tablet* GetTablet() override { return &tablet; }
  int GetVRamSizeGLint() override { return query; }
  void SetVRamSizeGLint(int q) override { query = q; }
  VoxelProject* GetCurrentProject() const override { return current; }
  NarrationPlayer* GetNarrationPlayer() const override { return &narration; }
  MultiplayerClient* GetMultiplayerClient() const override { return &client; }

  QF::VRWorldTransform worldTransform;
  VoxelProject project;
  VoxelProject attached;
  Tablet tablet;
  int query = -1;
  VoxelProject* current = &project;
  mutable NarrationPlayer narration{nullptr};
  // Not connected: what it is told lands in `shared`.
  mutable StateSync::WorldState shared = [] {
    StateSync::WorldState state;
    state.Initialize();
    return state;
  }();
  mutable MultiplayerClient client{&shared};
};

// A placement by a fixed box and model matrix; the other operations do nothing.
class FixedTransformation : public ITransformation {
 public:
  explicit FixedTransformation(Box box = Box{glm::vec3(-1.0f), glm::vec3(1.0f)},
                               const glm::mat4& model = glm::mat4(1.0f))
      : m_box(box), m_model(model) {}
  void SetModel(const glm::mat4& model) { m_model = model; }

  Box GetBoundingBox() override { return m_box; }
  void SetBoundingBox(const Box& box) override { m_box = box; }
  void SetWorldPosition(const glm::vec3&) override {}
  void SetWorldRotation(const glm::mat4&) override {}
  void SetScale(float) override {}
  void SetVoxelAspect(const glm::vec3&) override {}
  glm::vec3 GetVoxelAspect() override { return glm::vec3(1.0f); }
  glm::vec3 GetWorldPosition() override { return glm::vec3(m_model[3]); }
  glm::mat4 GetWorldRotation() override { return glm::mat4(1.0f); }
  float GetScale() override { return 1.0f; }
  void DrawBoundingBox(GeometryRenderer*, const glm::ivec4&) override {}
  glm::mat4 GetTransform() override { return m_model; }
  glm::mat4 GetCorrectedTransform() override { return m_model; }
  void SetWorldTransform(const glm::mat4&) override {}
  void SetTransform(const glm::mat4&) override {}
  glm::mat4 GetInverseTransform() override { return glm::inverse(m_model); }
  glm::mat4 GetInverseCorrectedTransform() override { return glm::inverse(m_model); }
  glm::mat4 GetLocalTransform() override { return m_model; }
  void Reset() override {}
  Ray WorldRayToUserFrame(const Ray& ray) override { return ray; }
  glm::vec3 WorldToModel(const glm::vec3& p) override {
    return glm::vec3(glm::inverse(m_model) * glm::vec4(p, 1.0f));
  }
  glm::vec3 ModelToWorld(const glm::vec3& p) override {
    return glm::vec3(m_model * glm::vec4(p, 1.0f));
  }
  float WorldLengthToModel(float length) override { return length; }
  float GetFitScale() override { return 1.0f; }
  void ApplyRotation(const glm::mat4&) override {}
  void SetCentredAtOrigin(bool) override {}

 private:
  Box m_box;
  glm::mat4 m_model;
};

}  // namespace OvTest

class OctreeDriverTestPeer {
 public:
  using Node = OctreeDriver::Node;
  using BlockRequest = OctreeDriver::BlockRequest;

  explicit OctreeDriverTestPeer(OctreeDriver& driver) : d(driver) {}

  // What the draw pass stores: the eye's camera (the view counts as stored from then on),
  // its pixels per radian and the viewer point in object space.
  void SetCamera(const QF::Camera& camera) {
    d.m_camera = camera;
    d.m_viewStored = true;
  }
  void SetLodScale(float scale) { d.m_lodScale = scale; }
  void SetHeadPositionObject(const glm::vec3& p) { d.m_headPositionObject = p; }
  void SetFakeHead(const glm::vec3& p) {
    d.m_useFakeHeadPosition = true;
    d.m_fakeHeadPosition = p;
  }
  void SetResolutionMode(int mode) { d.m_resolutionMode = mode; }
  // The renderer whose masks the driver asks about (what Init would give it).
  void SetRenderer(DenseVoxelRenderer* renderer) { d.m_renderer = renderer; }
  void SetFixedLevel(int level) { d.m_fixedLevel = level; }
  void SetForceHighRes(bool force) { d.m_forceHighRes = force; }
  void SetCutPlanes(const std::vector<glm::vec4>& planes, int count) {
    std::lock_guard<std::mutex> lock(d.m_cutPlaneMutex);
    for (size_t i = 0; i < d.m_cutPlanes.size(); ++i)
      d.m_cutPlanes[i] = i < planes.size() ? planes[i] : glm::vec4(0.0f);
    d.m_cutPlaneCount = count;
  }
  void SetRoi(const glm::vec3& lo, const glm::vec3& hi) {
    d.m_roiMin = lo;
    d.m_roiMax = hi;
    d.m_roiActive = true;
  }
  void SetFrame(int frame) { d.m_frame = frame; }
  void SetDrawnBlockIDs(const std::set<int>& ids) { d.m_drawnBlockIDs = ids; }
  void SetEmpty(int id, bool empty) { d.m_emptyNodes[size_t(id)] = empty; }

  void LoadBlock(const BlockRequest& request) { d.LoadBlock(request); }
  // What the start of an update does to the per-update upload volume.
  void ResetUploadCount() { d.m_uploadedThisUpdate = 0; }
  void Evict() { d.Evict(); }

  int NodeCount() const { return d.m_nodeCount; }
  int FixedLevel() const { return d.m_fixedLevel; }
  int MaxFixedLevel() const { return d.m_maxFixedLevel; }
  uint64_t CacheCapacity() const { return d.m_cacheCapacity; }
  uint64_t MemoryBudget() const { return d.m_memoryBudget; }
  void SetMemoryBudget(uint64_t bytes) { d.m_memoryBudget = bytes; }
  void SetCacheCapacity(uint64_t bytes) { d.m_cacheCapacity = bytes; }
  int MaxCachedBlockCount() const { return d.m_maxCachedBlockCount; }
  int MaxCachedBlockCountWithMask() const { return d.m_maxCachedBlockCountWithMask; }
  int BlockBytes() const { return d.m_blockBytes; }
  int MaskBlockBytes() const { return d.m_maskBlockBytes; }
  glm::ivec3 PaddedBlockSize() const { return d.m_paddedBlockSize; }
  int64_t CachedBlockCount() const { return d.m_cachedBlockCount; }
  int64_t UploadedThisUpdate() const { return d.m_uploadedThisUpdate; }
  int MaskTextureCount() const { return d.m_maskTextureCount; }
  size_t MaskTextureSlots() const { return d.m_maskTextures.size(); }
  VolumeTexture& MaskTexture(int id) { return d.m_maskTextures[size_t(id)]; }
  VolumeTexture& BlankMaskTexture() { return d.m_blankMaskTexture; }
  bool CreateHistogram() const { return d.m_createHistogram; }
  bool CalculateColoc() const { return d.m_calculateColoc; }
  bool CountVolume() const { return d.m_countVolume; }
  glm::vec3 HeadPositionObject() const { return d.m_headPositionObject; }
  void SetForcedDrawBound(std::chrono::milliseconds bound) { d.m_forcedDrawBound = bound; }
  size_t HeapSize() {
    std::lock_guard<std::mutex> lock(d.m_cacheHeap.mutex);
    return d.m_cacheHeap.elements.size();
  }
  std::vector<BlockRequest> Requests() const { return d.m_requests; }
  std::vector<int> RequestIDs() const {
    std::vector<int> ids;
    for (const BlockRequest& r : d.m_requests) ids.push_back(r.blockID);
    return ids;
  }
  int64_t LastUse(int id) const { return d.m_lastUse[size_t(id)]; }
  bool IsLeaf(int id) const { return d.m_leafNodes[size_t(id)]; }
  bool IsEmpty(int id) const { return d.m_emptyNodes[size_t(id)]; }
  bool IsRoiNode(int id) const { return d.m_roiNodes[size_t(id)]; }
  std::vector<DrawListEntry>& DrawList() { return d.m_drawList; }
  const OctreeView& PublishedView() const { return d.m_state->Published(); }
  glm::vec3 EyeInVolume() const { return d.m_eyeInVolume; }
  const Frustum& CullingFrustum() const { return d.m_frustum; }
  const QF::Camera& Camera() const { return d.m_camera; }
  uint64_t Generation() const { return d.m_generation; }
  Box RootBox() const { return d.RootBox(); }
  // A read predicate for `request` as the current update would make it.
  OctreeReadPredicate Predicate(const BlockRequest& request) const {
    return OctreeReadPredicate{d.m_state, request.blockID, request.conditionBox, d.m_generation};
  }
  // The ids of the adaptive draw list, in draw order.
  std::vector<int> CollectDrawListIDs() {
    d.m_drawList.clear();
    d.CollectDrawList(0, d.RootBox());
    std::vector<int> ids;
    for (const DrawListEntry& e : d.m_drawList) ids.push_back(e.blockID);
    return ids;
  }
  // Mask state.
  std::vector<uint64_t> MaskSlots() {
    std::lock_guard<std::mutex> lock(d.m_maskFileMutex);
    return d.m_maskIndex.offsets;
  }
  void SetMaskSlot(int id, uint64_t value) {
    std::lock_guard<std::mutex> lock(d.m_maskFileMutex);
    d.m_maskIndex.offsets[size_t(id)] = value;
  }
  uint64_t MaskIndexOffset() {
    std::lock_guard<std::mutex> lock(d.m_maskFileMutex);
    return d.m_maskIndex.indexOffset;
  }
  bool MaskFileBroken() const { return d.m_maskFileBroken; }
  std::unordered_set<int>& MaskBlocksToSave() { return d.m_maskBlocksToSave; }
  std::unordered_set<int>& MaskBlocksToDownsample() { return d.m_maskBlocksToDownsample; }
  size_t UpdatedMaskBlockCount() const { return d.m_updatedMaskBlocks.size(); }
  void AddUpdatedMaskBlock(const DrawListEntry& entry) { d.m_updatedMaskBlocks.insert(entry); }
  bool MaskRasterUpdated(int id) const { return d.m_maskRasterUpdated[size_t(id)]; }
  bool MaskEdited(int id) const { return d.m_maskEdited[size_t(id)]; }
  void SetMaskEdited(int id, bool edited) { d.m_maskEdited[size_t(id)] = edited; }
  void SetMaskRaster(int id, Raster raster) {
    d.m_maskTextures[size_t(id)].SetRaster(std::move(raster));
  }
  void SetMaxCachedBlockCountWithMask(int count) { d.m_maxCachedBlockCountWithMask = count; }
  void SetCreateHistogramFlag(bool pending) { d.m_createHistogram = pending; }
  // The histogram as a finished pass leaves it.
  void SetHistogram(const std::vector<glm::vec4>& bins) { d.m_histogram = bins; }
  int HistogramMode() const { return d.m_histogramMode; }
  // What an intensity-list pass leaves: the levels present, ascending.
  void SetIntensityList(std::vector<uint16_t> levels) { d.m_intensityList = std::move(levels); }
  void SetMaskedVolume(uint16_t id, float volume) { d.m_maskedVolume[id] = volume; }

  std::vector<int> CachedIDs() {
    std::vector<int> ids;
    for (int i = 0; i < d.m_nodeCount; ++i)
      if (d.m_nodes[size_t(i)].loaded) ids.push_back(i);
    return ids;
  }

 private:
  OctreeDriver& d;
};

namespace OvTest {

// The core and placement a driver under test streams for.
struct DriverRig {
  // REQUIRES: the rig outlives the driver's use of it.
  void Init(OctreeDriver& driver, const std::shared_ptr<MemoryProject>& project,
            DenseVoxelRenderer* renderer = nullptr, bool attached = false) {
    driver.Init(MemoryProject::Handle(project), &transformation, nullptr, renderer, &core,
                attached);
  }

  FakeOctreeCore core;
  FixedTransformation transformation;
};

// A tree of 8-bit blocks whose reads are answered at once or queued; it records the ids asked
// for.
inline std::shared_ptr<MemoryProject> MakeTreeProject(int K, int height, glm::ivec3 block,
                                                      bool immediate = true) {
  MemoryProject::Options options;
  options.treeK = K;
  options.height = height;
  options.blockSize = block;
  options.immediate = immediate;
  options.recordFetchOrder = true;
  return MemoryProject::Create(options);
}

// A camera at `eye` looking at `target`, clip distances 0.01 and 100, up +z unless the view
// runs nearly along z, then +y.
inline QF::Camera CameraLookingAt(const glm::vec3& eye, const glm::vec3& target) {
  QF::Camera camera;
  camera.SetPosition(eye);
  camera.SetViewDirection(target - eye);
  camera.SetUpVector(std::abs(glm::normalize(target - eye).z) > 0.9f ? glm::vec3(0, 1, 0)
                                                                     : glm::vec3(0, 0, 1));
  camera.SetNearFar(0.01f, 100.0f);
  return camera;
}

// What the draw pass stores for a view from `eye` toward `target` with `lodScale` pixels per
// radian (the model matrix is taken to be the identity for the viewer point).
inline void Look(OctreeDriverTestPeer& peer, const glm::vec3& eye, const glm::vec3& target,
                 float lodScale) {
  peer.SetCamera(CameraLookingAt(eye, target));
  peer.SetFakeHead(eye);
  peer.SetHeadPositionObject(eye);
  peer.SetLodScale(lodScale);
}

// Updates until one asks for nothing with nothing missing, the project's reads finishing
// between updates. Returns the updates taken (-1 after `limit`) and adds the uploads to
// `uploads`.
inline int Converge(OctreeDriver& driver, MemoryProject& project, int64_t* uploads = nullptr,
                    int limit = 200) {
  OctreeDriverTestPeer peer(driver);
  for (int frame = 1; frame <= limit; ++frame) {
    driver.Update();
    if (uploads) *uploads += peer.UploadedThisUpdate();
    project.Drain();
    if (peer.Requests().empty() && driver.GetCountOfMissingBlock() == 0) return frame;
  }
  return -1;
}

}  // namespace OvTest
