// The ROI store of a loaded project: the region-of-interest box (the volume project's space,
// which counts voxels about the volume's centre; kept ordered and inside the project box),
// the numbered list of stored boxes ("roiMeta::%d": int32 id, then the lower and upper corner
// as the physical corner divided by the "voxelSize" record, so the box as it is; positive ids
// are kept ROIs, negative ones temporary; "roiMin::%d" and "roiMax::%d" hold the corners in
// physical units), the selected ROI, the mask settings and undo id pairs of the ROI tool, and
// the writes of mask blocks into the project's mask octree file. Sizes shown to a person
// (labels, data sizes) are physical or counted in voxels, never the box's raw extent in a unit.
// The box is published to the renderer, the octree driver, the meshes and the other users;
// `Update` draws it with its handles and applies a box that arrived from them.
// Stored records too short for their layout are skipped with a warning.
// Thread safety: the frame thread; a mesh fill, record appends and asynchronous block saves
// run on the manager's own workers, their completions on the frame thread in `Update`. One
// file mutex orders every write into the mask file; a save waits for its block's append.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/box.h"
#include "foundation/voxels/iregionview.h"
#include "foundation/voxels/raster.h"
#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class DenseVoxelRenderer;
class GeometryRenderer;
class LabelTextureFactory;
class OctreeDriver;
class TaskManager;
class VoxelProject;
namespace QF {
class CollisionMesh;
}

class ROIManager : public IRegionView {
 public:
  ROIManager();
  ROIManager(Core* core, bool attached);
  // Stops a running mesh fill where it is; its completion does not run.
  ~ROIManager() override;
  ROIManager(const ROIManager&) = delete;
  ROIManager& operator=(const ROIManager&) = delete;
  using aabbf = Box;
  using dvrPtr = std::shared_ptr<DenseVoxelRenderer>;
  // Per frame: draws the box and its handles, publishes a changed box or applies the one
  // that arrived from the other users, and hands the box to the octree driver and renderer.
  void Update(GeometryRenderer* renderer, BaseProject* project);
  // While the box is shown: three labels (text style "ScaleBar") outside the box beyond its
  // lower corner, each with a leader line to the middle of the box's edge along its axis
  // through the lower corner: the edge's physical length ("%.2f %s", the project's unit), or
  // on the plane axis in 2-D segmentation mode the 1-based slice ("Slice %.2f"). `Update`
  // draws them while "roiShowDimensions" is set.
  void DrawDimensionBillboard(LabelTextureFactory* labels, GeometryRenderer* renderer,
                              VoxelProject* project);

  // A region's id and bounding box.
  using RoiMeta = ProjectIO::RoiMeta;
  using RoiMetaList = std::vector<RoiMeta>;
  // The stored size of a roiMeta record.
  static constexpr int kRoiMetaSize = 28;

  // ---- Stored ROIs
  // Stores the current box as a new ROI (temporary: a negative id) and selects it; nothing
  // while the box is all zero.
  void SaveRoiMeta(bool temporary = false);
  // Removes a stored ROI; with `keepMeta` its roiMeta record stays.
  void EraseROI(int id, bool keepMeta);
  RoiMetaList GetRoiList() const { return m_roiList; }
  int GetROICount() const { return m_roiCount; }
  void SetSelectedRoiID(int id) { m_selectedRoiID = id; }
  // The ids the next saved ROIs take; 0 when the stored ids leave none.
  int GetNextRoiID() const { return m_nextRoiID; }
  int GetNextTemporaryRoiID() const { return m_nextTemporaryRoiID; }
  // True when a before b: positive ids ascending, then negative ids descending.
  static bool RoiOrder(int a, int b);
  // Bytes of the ROI's data (id 0: the current box) for `channels` channels: its voxels
  // (the box's extent, in voxels) times the frames and the bytes per voxel.
  uint64_t GetROIDataSize(int id, int channels) const;
  // "%.2f %s" with decimal units " B", " KB", " MB", " GB", " TB".
  static std::string ConvertROIDataSizeToString(uint64_t bytes);
  // False while the shown box is less than two voxels deep on some axis.
  bool IsRoiValid() const;
  void SetPerformRoi(bool perform) { m_performRoi = perform; }
  bool GetPerformRoi() const { return m_performRoi; }
  void SetDrawBoundingBox(bool draw) { m_drawBoundingBox = draw; }
  void SetShowDataSize(bool show) { m_showDataSize = show; }
  bool GetShowDataSize() const { return m_showDataSize; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_areMenusDirty = dirty; }

  // ---- Undo id pairs and mask settings
  // Ignores a pair whose first id is 0, whose ids are equal, or that is already on top.
  void PushUndoIdPair(const glm::uvec2& pair);
  // The top pair, removed; (0, 0) when there is none.
  glm::uvec2 PopUndoIdPair();
  void ClearUndoIdPairs() { m_undoIdPairs.clear(); }
  void SetMaskDilateChannel(int channel) { m_maskDilateChannel = channel; }
  int GetMaskDilateChannel() const { return m_maskDilateChannel; }
  void CacheMaskResolutionSettings(std::pair<int, bool> settings) {
    m_cachedMaskResolutionSettings = settings;
  }
  std::pair<int, bool> GetCachedMaskResolutionSettings() const {
    return m_cachedMaskResolutionSettings;
  }
  void SetNeedRunCountShader() { m_needRunCountShader = true; }
  // Returns the flag and clears it.
  bool ResetNeedRunCountShader() {
    const bool need = m_needRunCountShader;
    m_needRunCountShader = false;
    return need;
  }
  // Empties the mask of the project; the box and the stored ROIs stay.
  void ResetCurrentMask();

  // ---- Box editing
  void HighlightCorner(int index) { m_highlightedCornerIndex = index; }
  void HighlightEdge(int index) { m_highlightedEdgeIndex = index; }
  int GetHighlightedCornerIndex() const { return m_highlightedCornerIndex; }
  int GetHighlightedEdgeIndex() const { return m_highlightedEdgeIndex; }
  // Moves the highlighted corner to `position` (clamped to the project box in place).
  void DragCorner(glm::vec3& position);
  // Moves the whole box so that the highlighted edge's middle follows `position`.
  void DragEdge(glm::vec3& position);
  void SetIs2DSegmentationMode(bool on) {
    m_is2DSegmentationMode = on;
    if (on) m_resizingForMaskOctree = false;
  }
  bool GetIs2DSegmentationMode() const { return m_is2DSegmentationMode; }
  void Set2DSegmentationSlice(unsigned slice);
  unsigned Get2DSegmentationSliceNumber() const { return unsigned(m_segmentationSliceNumber); }
  // The planes of voxels along the plane axis (0 without a plane).
  unsigned Get2DSegmentationSliceCount() const;
  // Narrows the box to the current slice (one voxel deep) along the plane axis.
  void Perform2DSegmentationSlice();
  void SetColocChannels(int index, int channel);
  // Clears every mask voxel whose data voxel (same x, y and z; one byte for an R8 mask, one
  // uint16 for an R16 mask) lies outside the active render's "u_threshold" pair (the
  // logarithmic slider levels "low high", each taken as expf and scaled to the mask type's
  // range). Masks of other types, and every mask while the record is missing or does not
  // hold two numbers (a warning), come back unchanged.
  static Raster ThresholdMask(Raster mask, const Raster& data, const ProjectIO::DBAccessor& db);
  glm::ivec2 GetColocChannels() const { return m_colocChannels; }

  // ---- Drawing
  // The eight corners and twelve edges while the box is drawn (empty otherwise).
  std::vector<glm::vec3> GetRoiCorners() const { return m_roiCorners; }
  std::vector<std::pair<glm::vec3, glm::vec3>> GetRoiEdges() const { return m_roiEdges; }
  // Re-records the world-state key frame at the current time while key frames are active.
  void UpdateKeyFrame();

  // The shown box normalised to the project box ([0,1]^3 is the whole project); the unit
  // box while the ROI is hidden. The marching-cubes mesh builders keep to it.
  aabbf GetNormalizedRoiForMarchingCubes() const;

  // ---- Filling the mask from a closed mesh
  // Empties the renderer's mask, then on the manager's worker sets every mask voxel whose
  // ray along the voxel x step (columns of `voxelToMesh`: the x, y and z steps and voxel
  // (0, 0, 0) in the mesh's space) crosses the mesh an odd number of times to the mask id.
  // The completion (in `Update`) makes the mesh box the shown, stored, selected and locked
  // ROI and uploads the mask. Ignored while another fill runs. The mesh and the renderer
  // must live until the completion has run or the manager is gone.
  void MeshToMask(const aabbf& meshBox, const aabbf& projectBox, const glm::mat4& voxelToMesh,
                  dvrPtr renderer, const QF::CollisionMesh* mesh);
  // True while a mesh fill runs or waits for its completion.
  bool GetHasRunningTasks() const;

  // Sets the box from two opposite corners (ordered, clamped to the project box) and shows
  // or hides it.
  void SetRoiBB(const glm::vec3& a, const glm::vec3& b, bool show = true);
  // Empties and hides the box and the mask view.
  void ResetROI();
  // Final, so that calls through the store itself stay direct.
  glm::vec3 GetMin() const final { return m_min; }
  glm::vec3 GetMax() const final { return m_max; }
  glm::vec3 GetROIDimensions() const { return m_roiDimensions; }
  // Whether the box is shown; surface meshes wholly outside a shown box are hidden.
  bool GetShowRoi() const final { return m_showRoi; }
  // Whether the region's bounding box is drawn (the camera hides it while a photo is taken).
  bool GetDrawBoundingBox() const { return m_drawBoundingBox; }
  // Activates the box in rendering (the renderer's ROI option, box and the driver's ROI).
  void SetShowRoi(bool show);
  // Whether a region of interest has been drawn (counting and proofreading use its box).
  bool GetIsRoiDrawn() const { return m_isRoiDrawn; }
  void SetIsRoiDrawn(bool drawn) {
    m_isRoiDrawn = drawn;
    m_is2DSegmentationMode = false;
  }
  // (main menu, region menus): both true make the region-of-interest menus rebuild.
  void SetAreMenusDirty(bool main, bool regions) { m_areMenusDirty = {main, regions}; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  // The selected mask (the mask the tools paint and the statistics describe).
  void SetMaskID(uint16_t id) { m_maskID = id; }
  uint16_t GetMaskID() const { return m_maskID; }
  // Takes the project database and loads the stored ROIs.
  void InjectDB(ProjectIO::DBAccessor db);

  // --- The mask octree. The project hands over its own driver; mask records are written
  // into that driver's ".ovk" at the offsets it hands out.
  void SetOctreeDriver(OctreeDriver* driver) { m_driver = driver; }
  OctreeDriver* GetOctreeDriver() const { return m_driver; }
  // Queues a zero record of `payloadSize` bytes for `blockID` at `offset` and returns; a
  // worker writes it, then has the driver write its index after it. "Failed to append to
  // mask file" when a write fails; that block's saves are then refused.
  void AppendMaskBlock(int blockID, uint64_t offset, uint64_t payloadSize);
  // Reads the block's mask back from the card (now, on the frame thread) and writes exactly
  // its record's data size into the record: on a worker when `async`, else before returning.
  // The write waits (at most 10 s) for the block's queued append. "Mask raster %d saved."
  // once written; "Failed saving mask block %d" when it is not, and the block stays
  // modified. The driver's saving flag stays set while saves are pending.
  void SaveMaskBlock(int blockID, bool async);
  // Flags the region tools read.
  void SetMaskEditMode(int mode) { m_maskEditMode = mode; }
  int GetMaskEditMode() const { return m_maskEditMode; }
  void SetEnableResizingForMaskOctree(bool enable) { m_resizingForMaskOctree = enable; }
  bool GetEnableResizingForMaskOctree() const { return m_resizingForMaskOctree; }
  void SetLocked(bool locked) { m_locked = locked; }
  bool GetLocked() const { return m_locked; }
  // Makes a stored ROI current, or clears the ROI when the id is not stored (0 clears).
  void SelectRoiByID(int id);
  int GetSelectedRoiID() const { return m_selectedRoiID; }

 private:
  VoxelProject* OwnProject() const;
  std::shared_ptr<DenseVoxelRenderer> Renderer() const;
  Box ProjectBox() const;
  // The project's box less the block tree's padding: the image's own voxels.
  Box ImageBox() const;
  // Into the image's box (the region never reaches into the padding).
  glm::vec3 ClampToProjectBox(const glm::vec3& p) const;
  glm::vec3 CurrentVoxelSize() const;
  int PlaneAxis() const;
  void Recount();
  void DrawBox(GeometryRenderer* renderer);
  void ReceiveSharedBox(VoxelProject* project);
  std::string RoiKey(const char* format, int id) const;
  // "roiMin::%d" and "roiMax::%d" of `id` from the current box.
  void WriteCornerRecords(int id);
  TaskManager* Pool();
  void RunFinishedTasks();
  void FillMaskFromMesh(Raster& mask, const glm::mat4& voxelToMesh,
                        const QF::CollisionMesh& mesh) const;
  struct MaskAppend {
    int blockID = 0;
    uint64_t offset = 0;
    uint64_t payloadSize = 0;  // 0 once a worker has taken it
    std::string path;
  };
  void WriteQueuedAppend();
  // The save work: waits for the block's append, then writes `raster` into its record.
  bool WriteMaskBlock(int blockID, const std::string& path, uint64_t offset, const Raster& raster);
  void EndPendingSave();
  // The completion of a save, on the frame thread (or the caller of a synchronous one).
  void FinishMaskSave(int blockID, bool ok);
  Raster TakeSaveRaster(const glm::ivec3& size);
  void ReturnSaveRaster(Raster&& raster);

  // Read by the mesh fill on the worker.
  std::atomic<uint16_t> m_maskID{1};
  std::atomic<bool> m_isClosing{false};
  // Created with the first fill; one worker.
  std::unique_ptr<TaskManager> m_taskManager;
  mutable std::mutex m_taskMutex;
  int m_runningTasks = 0;  // guarded by m_taskMutex
  Core* m_core = nullptr;
  bool m_attached = false;
  glm::vec3 m_min{0.0f};
  glm::vec3 m_max{0.0f};
  bool m_showRoi = false;
  bool m_isRoiDrawn = false;
  std::pair<bool, bool> m_areMenusDirty{true, true};
  ProjectIO::DBAccessor m_db;
  OctreeDriver* m_driver = nullptr;
  // Guards the append queue, the failed appends, the pending saves and the spare rasters;
  // never held together with m_maskFileMutex.
  mutable std::mutex m_saveMutex;
  std::condition_variable m_saveCondition;
  // Appends leave the queue once their record is written (or failed).
  std::deque<MaskAppend> m_appendQueue;
  std::unordered_set<int> m_failedAppends;
  int m_pendingSaves = 0;
  // Serialises every write into the mask file.
  std::mutex m_maskFileMutex;
  // Masks read back for saves, reused from block to block (a block is up to megabytes).
  std::vector<Raster> m_spareSaveRasters;
  int m_maskEditMode = 0;
  bool m_resizingForMaskOctree = false;
  bool m_locked = false;
  int m_selectedRoiID = 0;
  glm::vec3 m_roiDimensions{0.0f};
  std::vector<glm::vec3> m_roiCorners;
  std::vector<std::pair<glm::vec3, glm::vec3>> m_roiEdges;
  int m_highlightedCornerIndex = -1;
  int m_highlightedEdgeIndex = -1;
  glm::ivec2 m_colocChannels{0, 0};
  bool m_performRoi = false;
  bool m_needRunCountShader = false;
  std::deque<glm::uvec2> m_undoIdPairs;
  int m_roiCount = 0;
  int m_nextRoiID = 1;
  int m_nextTemporaryRoiID = -1;
  RoiMetaList m_roiList;
  bool m_showDataSize = false;
  int m_maskDilateChannel = 0;
  bool m_drawBoundingBox = true;
  bool m_is2DSegmentationMode = false;
  int m_segmentationSliceNumber = 1;
  std::pair<int, bool> m_cachedMaskResolutionSettings{0, false};
};
