// OctreeDriver: the graphics side of one opened volume project.
//
// The project stores its volume as a complete tree of equally sized blocks (K = 8 children
// per block for volumes, 4 for 2-D images), one tree per time frame, coarsest at the root.
// Blocks are numbered breadth first: the root is 0 and the children of n are n*K + 1 ...
// n*K + K; the same ids serve every frame. Every frame `Update` picks the blocks the view
// needs at the detail the screen can show (adaptive, a fixed level, or everything under
// forced full resolution), asks the project for them nearest first, uploads arrivals into
// 3-D textures within a video-memory budget (at most about 128 MiB per update) and evicts
// the least recently used. The collectors then list the blocks to draw.
//
// Drawing (once per eye): `Draw` binds the palette and the scene depth, chooses the blocks
// (adaptive, a fixed level, or forced full resolution, which waits for the cache within a
// bound) and ray casts each through the dense voxel renderer into its off-screen target,
// which is then composited onto the frame. Blocks 7 world units or more away, outside the
// view or without a program to draw them are skipped. `RenderSlice` renders a view flat
// with the slice render into the renderer's 512 x 512 target; `RenderOrthogonalPatches`
// shows three perpendicular slices through a point as planes in the scene (and `Draw` then
// draws no volume). The view settings hold up to ten cut planes (slots guarded by the
// cut-plane mutex, which `GetCutPlaneList` takes from any thread), head clipping, a fake
// head position and the resolution modes.
//
// Reads are asynchronous and polled: the project's workers call a read predicate before
// reading, which tests the block against the view the last `Update` published (see
// octreeview.h), never the driver, so a read queued before the driver is destroyed or
// re-initialised is simply dropped.
//
// A selection that found every wanted block on the card is not repeated while nothing it
// reads changes (view, residency, depth, frame, fixed level, root box): a still view costs an
// update next to nothing.
//
// The tree is checked at `Init`: K must be 4 or 8, the height not negative, the block count
// and the bytes of one block at most 2^31 - 1, and the per-block tables must fit the memory
// the machine has available and be allocatable; otherwise "Octree driver: unsupported tree (K %d,
// height %d, %lld bytes per block)" is logged, and the driver has no tree: `Update` only refreshes
// its budget and the cache operations do nothing.
//
// Ownership: the driver owns its block and mask textures and shares the project handle; the
// transformation, render schemes, renderer and core are the caller's and must outlive it
// (until the next `Init`). Not copyable.
// Layering: the driver streams below the application; it reaches the application's services
// only through `IOctreeCore` and the views it reaches from there (foundation/voxels/
// iprojectview.h, isessionshare.h, regionmasks.h); its debug boxes go into the current
// project's front geometry renderer, whose header stands on the data floor.
// Thread safety: everything runs on the thread that owns the GL context, except the read
// predicates, which run on the project's workers.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <glm/glm.hpp>

#include "foundation/voxels/box.h"
#include "foundation/voxels/minheap.h"
#include "foundation/voxels/octreeview.h"
#include "foundation/voxels/volumetexture.h"
#include "projectfileio/index.h"
#include "projectfileio/projectimplinterface.h"
#include "qfframework/qfvr/qfcamera.h"

class DenseVoxelRenderer;
class GeometryRenderer;
class IOctreeCore;
class IProjectView;
class ITransformation;
class RayCaster;
class RegionMasks;
class RenderSchemes;
class ROIManager;
class VoxelProject;
namespace QF {
class FBO;
class Shader;
}  // namespace QF

// One block to draw: its box in object space and its id.
struct DrawListEntry {
  glm::vec3 bbMin{0.0f};
  glm::vec3 bbMax{0.0f};
  int blockID = 0;
  bool operator==(const DrawListEntry& o) const {
    return bbMin == o.bbMin && bbMax == o.bbMax && blockID == o.blockID;
  }
};
struct DrawListEntryHash {
  size_t operator()(const DrawListEntry& e) const;
};

class OctreeDriver {
 public:
  using View = OctreeView;
  // The texture unit the mask textures are bound to.
  static constexpr int kMaskTextureUnit = 6;
  // The grey maximum projection's brick maxima: the edge of a brick in voxels and the unit
  // their texture is bound to.
  static constexpr int kBrickEdge = 8;
  static constexpr int kBrickTextureUnit = 8;

  // The brightest sample of every brick of `edge`^3 voxels of a one-channel 8- or 16-bit
  // raster (the last brick of an axis takes what is left), as a raster of the same type with
  // one voxel per brick. An invalid raster, or one of another type, gives an invalid one.
  static Raster BrickPeaks(const Raster& raster, int edge = kBrickEdge);

  // One block's texture and residency. The block is current when `loaded` is set and the
  // texture's frame tag is the frame shown.
  struct Node {
    VolumeTexture texture;
    bool loaded = false;
    // The brightest sample of a one-channel 8- or 16-bit block as a fraction of the sample
    // range (what the shaders read), set as it is uploaded; 1 (could be anything) otherwise.
    float peak = 1.0f;
    // BrickPeaks of the block, made as it is uploaded with nearest texels; none or without
    // data otherwise (the march then takes every sample). Made with the first upload: a tree
    // of a million blocks keeps a pointer each.
    std::unique_ptr<VolumeTexture> bricks;

    // Gives the block's textures (its voxels and its bricks) back to the card.
    void ReleaseTextures() {
      texture.Reset();
      if (bricks) bricks->Reset();
    }
  };

  // One read wanted by an update. The condition box is what the read predicate tests again:
  // the parent's box for a child asked for by its parent, else the block's own.
  struct BlockRequest {
    int blockID = 0;
    float distance = 0.0f;
    Box conditionBox;
    Box box;
  };

  // Front to back: a before b when a's box centre is nearer to `eye`.
  struct DrawListOrder {
    glm::vec3 eye{0.0f};
    bool operator()(const DrawListEntry& a, const DrawListEntry& b) const;
  };

  // Empty: no tree, no GL object. The mask rendering mode is 3.
  OctreeDriver();
  ~OctreeDriver();
  OctreeDriver(const OctreeDriver&) = delete;
  OctreeDriver& operator=(const OctreeDriver&) = delete;

  // Binds the driver to `project` and sizes everything; may run again (every block then
  // loses its texture, the cache and its heap empty, and reads still queued for the earlier
  // tree are dropped). `renderer` null: no mask support; `schemes` may be null.
  // REQUIRES: a current OpenGL context (or none loaded, for tests without GL).
  void Init(ProjectIO::Project project, ITransformation* transformation, RenderSchemes* schemes,
            DenseVoxelRenderer* renderer, IOctreeCore* core, bool isAttachedProject);

  // The node of a block; null outside the tree.
  Node* GetNodeByID(int blockID);
  // The texture of block `node` as the renderer holds it; the placeholder outside the tree.
  VolumeTexture& GetBlockTexture(int node);

  // --- Values through the project, without the graphics card (octreedriveranalysis.cpp)
  // The value of `channel` at `position` (finest-level voxels from the tree's centre) from the
  // finest block that holds it, the voxel found by truncation. 0 outside the tree, for a
  // channel or a block the project lacks, and for half-float and float projects. Waits for
  // the block at most 10 s, then logs "Block %d of frame %d did not arrive." and answers 0.
  // Consecutive samples in one block are served from that block without the project.
  // Any thread may call it and the three below, also several at once, but not while `Init`
  // runs.
  int GetValueAtPosition(int frame, int channel, glm::vec3 position);
  // Its pieces, for callers that sample many voxels: a finest block held for reading, with
  // its box in shifted finest-level voxels (counted from the tree's corner).
  struct ValueBlock {
    glm::ivec3 origin{0};
    glm::ivec3 end{0};  // exclusive
    const uint8_t* bytes = nullptr;
    size_t row = 0;
    size_t slice = 0;
    Raster raster;  // keeps the bytes alive
    bool Contains(const glm::ivec3& voxel) const {
      return voxel.x >= origin.x && voxel.y >= origin.y && voxel.z >= origin.z && voxel.x < end.x &&
             voxel.y < end.y && voxel.z < end.z;
    }
  };
  // What a position is shifted by: half the tree's extent in finest-level voxels.
  glm::vec3 GetValueShift() const { return m_valueShift; }
  // The tree's extent in finest-level voxels.
  glm::ivec3 GetValueTreeSize() const { return m_valueTreeSize; }
  // The shifted voxel of `position` (finest-level voxels from the tree's centre), truncated;
  // false outside the tree.
  bool GetValueVoxel(const glm::vec3& position, glm::ivec3& voxel) const {
    const glm::vec3 p = position + m_valueShift;
    if (!(p.x >= 0.0f && p.y >= 0.0f && p.z >= 0.0f)) return false;
    voxel = glm::ivec3(p);
    return voxel.x < m_valueTreeSize.x && voxel.y < m_valueTreeSize.y &&
           voxel.z < m_valueTreeSize.z;
  }
  // The finest block holding the shifted `voxel`, waiting for it as above; false, `block`
  // unchanged, when the project lacks it or it does not arrive.
  bool GetValueBlock(int frame, const glm::ivec3& voxel, ValueBlock& block);
  // Element `channel` of the shifted `voxel`; 0 for a channel the project lacks and for
  // half-float and float data. REQUIRES: block.Contains(voxel).
  int ReadValue(const ValueBlock& block, int channel, const glm::ivec3& voxel) const {
    if (channel < 0 || channel >= m_valueChannels) return 0;
    const glm::ivec3 local = voxel - block.origin;
    const uint8_t* line = block.bytes + size_t(local.z) * block.slice + size_t(local.y) * block.row;
    const size_t element = size_t(channel) + size_t(local.x) * size_t(m_valueChannels);
    switch (m_valueType) {
      case ProjectIO::UINT8:
        return line[element];
      case ProjectIO::UINT16: {
        uint16_t value;
        std::memcpy(&value, line + 2 * element, 2);
        return value;
      }
      case ProjectIO::UINT32: {
        int32_t value;
        std::memcpy(&value, line + 4 * element, 4);
        return value;
      }
      default:
        // Half-float and float projects have no integer value.
        return 0;
    }
  }

  // The time frame shown: blocks of another frame stop counting as loaded and are read again
  // for this one. Frames outside the project are the caller's to refuse.
  void SetFrame(int frame) { m_frame = frame; }
  int GetFrame() const { return m_frame; }
  // The per-frame step: budget, selection, requests, uploads, eviction.
  void Update();

  // --- The block cache
  // Empties the cache (mask textures stay) and the draw list; the next update fetches the
  // root again.
  void ClearCache();
  // Evicts every cached block whose id is not in `keep`; mask textures stay.
  void ReduceCacheByIDs(const std::set<uint64_t>& keep);
  // False while wanted blocks are missing, one more would still fit the budget and the card
  // refused no read of the last update for lack of room.
  bool CanKeyFramingProceed() const;
  // Blocks wanted by the last update and not on the card (dropped reads excepted).
  int GetCountOfMissingBlock() const;
  // Whether the picture of the last update's view is whole: that update asked for nothing
  // and missed nothing (the selection had refined as far as the view wants, every block on
  // the card), or one more block would not fit the budget or the card refused a block read
  // for it for lack of room (the view then stays as coarse as the card allows), or there is
  // no tree or frame to show. Unlike `CanKeyFramingProceed`,
  // false in the update whose reads all arrived at once: the next one still refines into
  // their children. A film waits for it before taking a frame.
  bool IsViewLoaded() const;
  // How far the last update's view is from whole: of the blocks it wants at the finest level
  // it refines to (the selection's leaves as if every block were on the card, leaving out
  // those known to be empty), how many are on the card. Both 0 before the first update or
  // with nothing to show. The wanted count falls as reads find empty blocks.
  struct ViewBlocks {
    int onCard = 0;
    int wanted = 0;
  };
  ViewBlocks GetViewBlocks() const;
  // Moves on whenever what the next draw collects may have changed: the selection's leaves or
  // region, or the blocks on the card and their emptiness. Two draws from one camera with the
  // same value between them draw the same blocks in the same order (a film keeps the first).
  uint64_t GetDrawSelectionEpoch() const { return m_residencyEpoch + m_selectionChanges; }
  // How many blocks the fixed capacity holds (with their mask blocks when the renderer keeps
  // the mask in the mask octree).
  int GetMaxCachedBlockCount() const;

  // --- Draw lists (appended to the draw list; the caller clears it before a walk)
  // Child `child` of `box`: per split axis the lower half when the child's bit is clear, the
  // upper when set (bit 0 x, bit 1 y, bit 2 z; K = 4 does not split z). A child outside
  // 0..K-1 is reported and gives `box`; a driver without a tree gives a zero box.
  Box GetChildBox(const Box& box, int child) const;
  // The adaptive walk: a block is replaced by its wanted children once they all hold data
  // (of any frame) or are empty.
  void CollectDrawList(int blockID, const Box& box);
  // The blocks of the fixed level that were taken and hold data; their ids go into `keep`.
  void CollectFixedLevelDrawList(int blockID, const Box& box, std::set<uint64_t>& keep);
  // What the forced selection marked, nearest first, less the blocks already drawn.
  void CollectHighResDrawList(int blockID, const Box& box);

  // --- Drawing (the GL thread, one call per eye)
  // Draws the volume into the framebuffer bound now. `depthTexture` is the GL name of the
  // scene's depth texture (multisampled when `multisampled`).
  // REQUIRES: Init ran with a renderer and render schemes; otherwise nothing is drawn.
  void Draw(int depthTexture, bool multisampled, QF::Camera* camera);
  // One block; `program` null means the current render's program and the volume pass.
  void DrawBlock(QF::Camera* camera, int blockID, const DrawListEntry& entry, QF::Shader* program);
  void DrawFixedLevel(QF::Camera* camera);
  // Draws every block of the view at full detail, updating between passes until all the
  // first collection listed are drawn, or 30 s pass without a new one.
  void DrawHighResolution(QF::Camera* camera);
  // The signed distance (negative inside) from the eye to the block, in world units.
  float GetBlockDistance(const DrawListEntry& entry) const;
  // Nearest box centre first (to the eye point in object space).
  void SortDrawList();
  const std::vector<DrawListEntry>& GetDrawList() const { return m_drawList; }
  // A block's level in the tree: 0 is the root, the pyramid height the finest.
  int GetBlockLevel(int blockID) const { return LevelOf(blockID); }
  glm::mat4 GetColorMatrix() const;

  // --- Slices and orthogonal patches
  // Renders what `view` and `projection` see with the slice render into the renderer's
  // 512 x 512 colour target and returns it (null without a renderer).
  QF::FBO* RenderSlice(const glm::mat4& view, const glm::mat4& projection, bool useBrightness);
  void RenderOrthogonalPatches();
  void EnableOrthogonalPatches(bool enable);
  void SetOrthogonalPatches(const glm::vec3& position, const glm::mat4& transform, float size);
  bool GetIsOrthogonalPatchesEnabled() const { return m_orthogonalPatchesEnabled; }

  // --- View settings
  static constexpr int kMaxCutPlanes = 10;
  // Turns "CUT_PLANE" on (telling peers the new variant when `broadcast`) and stores the
  // plane in the selected slot. A selected slot outside 0 .. 9 is reported and nothing
  // changes.
  void SetCutPlaneObject(const glm::vec4& plane, bool broadcast = true);
  // Clears every slot; with `broadcast` also turns "CUT_PLANE" off and tells peers.
  void ResetCutplane(bool broadcast = true);
  // Removes slot `index` of those in use, shifting the later ones down; an index outside
  // 0 .. count - 1 changes nothing.
  void RemoveCutplane(int index);
  void NextCutplane();
  void PreviousCutplane();
  void SelectCutplaneIndex(int index) { m_cutPlaneIndex = index; }
  int GetCutPlaneCount() const { return m_cutPlaneCount; }
  // Every slot, empty ones included. Any thread.
  std::vector<glm::vec4> GetCutPlaneList() const;
  int GetCutplaneIndex() const { return m_cutPlaneIndex; }
  void SetUseHeadClipping(bool use) { m_useHeadClipping = use; }
  bool GetUseHeadClipping() const { return m_useHeadClipping; }
  void SetFakeHeadPosition(const glm::vec3& position) { m_fakeHeadPosition = position; }
  void SetUseFakeHeadPosition(bool use) { m_useFakeHeadPosition = use; }
  // While held, a draw leaves the view the selection refines for (its camera, eye and pixels
  // per radian) as the last unheld draw stored it: the frames of a film choose the blocks,
  // not the window's eyes drawn between them.
  void SetViewHeld(bool held) { m_viewHeld = held; }
  bool GetViewHeld() const { return m_viewHeld; }
  void SetForceHighRes(bool force) { m_forceHighRes = force; }
  bool GetForceHighRes() const { return m_forceHighRes; }
  // Caps the adaptive selection as the "maxLevel" setting does, for this driver alone and
  // without touching the setting: `levels` 1 is the root alone, 2 the root and its children,
  // and so on; 0 lifts the cap. The tighter of the cap and the setting applies. Init lifts it.
  void SetLevelCap(int levels) { m_levelCap = std::max(levels, 0); }
  int GetLevelCap() const { return m_levelCap; }
  // False when the last adaptive draw list holds a block in place of children that the
  // selection wanted and that hold data but are not on the card (a block evicted or refused
  // by the budget): the picture then shows that part coarser than the view asked for.
  bool IsDrawListComplete() const;
  // The levels of the tree below the root (0 without one).
  int GetPyramidHeight() const { return m_pyramidHeight; }
  void SetResolutionMode(int mode) { m_resolutionMode = mode; }
  int GetResolutionMode() const { return m_resolutionMode; }

  // --- The mask octree file (octreedrivermaskfile.cpp)
  // The project's masks as 16-bit mask blocks, one per block id (frames share them), on the
  // card in `m_maskTextures` and on disk in the ".ovk" beside the project, with a backup of
  // its index in the ".mib" beside it. The file is outside input: its headers must be this
  // project's, its index must be whole and cover the tree, and a record must hold exactly one
  // mask block; a file that fails and cannot be recovered from its backup is reported ("Ovk
  // file is broken.") and never written while the project is open (as in demo mode). The
  // file is updated in place (its format); each index write also replaces the backup.
  // Slots and the index offset change, and are read off the GL thread, only under
  // `m_maskFileMutex`; the ROI manager is never called under it.
  // Reads the headers and the index of an existing file, refreshing or using the backup.
  void OpenMaskOctreeFile();
  // Creates (truncates) the file with the headers and the index in memory; nothing in demo
  // mode.
  void InitMaskOctreeFile();
  // Reserves a zero record for `blockID` at the next free byte and has the project's ROI
  // manager write it; nothing in demo mode, for a broken file or when the block has one.
  void AppendMaskBlock(int blockID);
  // Writes the index at the index offset and cuts the file after it (unless the file ends
  // with that very index), then replaces the backup. Any thread.
  void AppendMaskOctreeIndex(bool atIndexOffset);
  // Reads the listed blocks' records into their mask textures.
  void LoadMaskBlocks(const std::vector<int>& blockIDs);
  // The block's mask as the file holds it, in a new texture the driver does not keep (4 x 4 x
  // 4 zeros for a block without record, an empty texture when the record cannot be read).
  VolumeTexture GetMaskBlockFromFile(int blockID);
  // The file offset of the block's payload (its record's start + 20). Any thread.
  uint64_t GetOctreeBlockOffsetByID(int blockID);
  boost::filesystem::path GetMaskOctreePath() const { return m_maskOctreePath; }
  // The block's mask texture (sharing the GL texture); empty outside the tree.
  VolumeTexture GetMaskOctreeVoxelGrid(int blockID);
  // True when nothing may be written to the mask file: demo mode, no file, a broken one, or
  // one that cannot be written.
  bool IsMaskFileReadOnly() const;

  // --- Mask editing and saving (octreedrivermask.cpp)
  // Enters (after leaving, which saves) or leaves mask preview mode.
  void ToggleMaskPreviewMode(bool on);
  bool GetIsMaskPreviewEnabled() const;
  // Makes a stale mask block current from its nearest current ancestor and binds its mask
  // texture on unit 6.
  void PrepareMaskBlock(int blockID);
  // Runs the renderer's mask edit on one drawn block, once per pass.
  void PaintMaskBlock(int blockID, const Box& block, const Box& volume, const Box& roi, bool erase);
  void PassCutPlanesToRenderer();
  // Right after `Draw`: starts or ends a whole-volume edit.
  void OnDrawFinish();
  // Queues the edited blocks for saving and rebuilding; their descendants touched by the edit
  // (`useEditTest`) or inside the region of interest become stale.
  void SaveUpdatedMaskBlocks(bool useEditTest);
  // Every block's "edited this pass" bit; false lets the next draw edit each block once.
  void ResetMaskRasterUpdated(bool value);
  // The next current block to write to the file (stale ones are dropped), or -1.
  int GetNextMaskBlockToSave();
  // Puts a block whose save failed back among the modified ones.
  void KeepMaskBlockToSave(int blockID);
  void SetIsSavingMaskBlock(bool saving);
  bool GetIsSavingMaskBlock() const;
  // Drops the mask textures (the root's too unless `keepRoot`).
  void ClearMaskNodes(bool keepRoot = false);

  // --- Mask resampling (octreedriverresample.cpp)
  // Rebuilds the ancestors of `blocks` level by level up to the root; nothing when the root
  // is among them.
  void DownSampleMaskBlocks(const std::unordered_set<int>& blocks);
  // Regenerates each block from its nearest current ancestor.
  void UpSampleMaskBlocks(const std::vector<int>& blocks);

  // --- Mask ids, region of interest and levels
  void SetMaskID(uint16_t id) { m_maskID = id; }
  uint16_t GetMaskID() const { return m_maskID; }
  // Distinct non-zero ids in the root's mask (read back from the card).
  uint16_t GetMaskIDCount();
  // The first id after `current` (wrapping to 1) that the root's mask does not use; 0 when
  // all are used.
  uint16_t GetNextUnusedMaskID(uint16_t current);
  // 1 shows masks as the renderer's value 1, 0 as 2, others as mode - 2; peers are told.
  void SetMaskRenderingMode(int mode);
  int GetMaskRenderingMode() const { return m_maskRenderingMode; }
  // The measured volume of mask `id`; 0 for an id without voxels or before `Init`.
  float GetMaskedVolumeByID(uint16_t id) const {
    return id < m_maskedVolume.size() ? m_maskedVolume[id] : 0.0f;
  }
  // The ids 1 .. 65535 with a measured volume.
  std::vector<uint16_t> GetMaskedTags() const;
  void ResetMaskedVolume();
  int GetFixedLevel() const { return m_fixedLevel; }
  bool GetIsLevelFixed() const { return m_resolutionMode != 0; }
  int GetMaxFixedLevel() const { return m_maxFixedLevel; }
  void UpdateFixedLevel(int level, bool clamp) {
    m_fixedLevel = clamp ? std::min(level, m_maxFixedLevel) : level;
  }
  // The finest level whose blocks of the region of interest fit the cache.
  void UpdateMaxFixedLevelByRoi(const glm::vec3& roiMin, const glm::vec3& roiMax);

  // --- Analysis requests and results. The analysis passes compute the results; until they
  // come the requests are stored, the results stay empty and no ready flag is raised.
  void SetCountVolume(bool count) { m_countVolume = count; }
  // Asks for statistics of `mode` (0 intensity histogram, 1 for the automatic window, 2 for
  // the automatic threshold, 3 intensity list); ignored while a request is pending.
  void SetCreateHistogram(bool create, int mode = 0, bool ofMask = false);
  // 256 empty bins, porosity 0, averages 0 for the project's channels and -1 past them.
  void ResetHistogram();
  std::vector<glm::vec4> GetHistogram() const { return m_histogram; }
  // Raised by the driver when new results exist; read and cleared by the project.
  bool GetIsHistogramReady() const { return m_isHistogramReady; }
  void SetIsHistogramReady(bool ready) { m_isHistogramReady = ready; }
  bool GetIsColocReady() const { return m_isColocReady; }
  void SetIsColocReady(bool ready) { m_isColocReady = ready; }
  std::vector<uint16_t> GetIntensityList() const { return m_intensityList; }
  bool GetIsIntensityListReady() const { return m_isIntensityListReady; }
  void SetIsIntensityListReady(bool ready) { m_isIntensityListReady = ready; }
  // The mean per channel of the last histogram.
  glm::vec4 GetAverageIntensities() const { return m_averageIntensities; }
  float GetPorosity() const { return m_porosity; }
  glm::vec2 GetColocCoeff() const { return m_colocCoeff; }
  void SetCalculateColoc(bool calculate) { m_calculateColoc = calculate; }
  bool GetCalculateColoc() const { return m_calculateColoc; }
  void SetCullMask(bool cull) { m_cullMask = cull; }
  // Both ends become the smaller when together they leave nothing.
  void SetAutoWindowSaturatedPercentage(const glm::vec2& p) {
    m_autoWindowSaturatedPercentage = p.x + p.y >= 1.0f ? glm::vec2(std::min(p.x, p.y)) : p;
  }
  glm::vec2 GetAutoWindowSaturatedPercentage() const { return m_autoWindowSaturatedPercentage; }

  // --- Selection tests against the view of the last update
  bool NeedsRefinement(const Box& box) const;
  float GetProjectedResolution(const Box& box) const;
  static bool IsBoxCutAway(const Box& box, const glm::vec4& plane);
  // Against the region of interest as it is set now.
  bool BoxMeetsRoi(const Box& box) const;
  // Narrows the blocks drawn to those meeting the box between the corners (project space).
  void SetRoi(const glm::vec3& lower, const glm::vec3& upper) {
    m_roiMin = glm::min(lower, upper);
    m_roiMax = glm::max(lower, upper);
    m_roiActive = true;
  }
  // An intensity-versus-distance pass for the ray caster: requested here, cleared by the
  // driver once the pass has been read back.
  void SetGetIntenVsDis(bool request) { m_getIntenVsDis = request; }
  bool GetGetIntenVsDis() const { return m_getIntenVsDis; }

 private:
  friend class OctreeDriverTestPeer;

  bool HasTree() const { return m_nodeCount > 0; }
  bool UsesMaskOctree() const;
  // Empties the tree and every per-block table.
  void DropTree();
  void QueryFreeVideoMemory();
  int LevelOf(int blockID) const;
  float DistanceTo(const Box& box) const;
  Box RootBox() const;
  // Publishes the view of this update; true when it selects alike the one before.
  bool PublishView();
  // Marks a change of what the selection reads from the cache: residency or emptiness.
  void TouchResidency() { ++m_residencyEpoch; }
  // The driver's own project (the attached one when Init said so); null without the core.
  IProjectView* OwnProjectView() const;
  // The core's current project (`IOctreeCore::GetCurrentProject`); null without the core.
  IProjectView* CurrentProjectView() const;
  // The renderer that takes the debug boxes (the own project's front).
  GeometryRenderer* DebugRenderer() const;
  void AddDebugBox(const Box& box, int r, int g);

  // Selection (one frame).
  void SelectBlocks(int blockID, const Box& box, int depth);
  void CountViewBlocks(int blockID, const Box& box, int depth, ViewBlocks& count) const;
  void SelectBlocksAtFixedLevel(int blockID, const Box& box, int level);
  void RequestChildren(int blockID, const Box& box);
  void RequestBlock(int blockID, const Box& box);
  void DrawSubBoundingBoxes();
  bool IsCurrent(int blockID) const;
  bool IsOnCardThisFrame(int blockID) const;

  // The cache.
  Raster Fetch(int blockID, ProjectIO::CancelCallback predicate);
  void LoadBlock(const BlockRequest& request);
  // Whether the card has room for one more block (`Fits` also keeps to the upload cap).
  bool HasRoom() const;
  bool Fits() const;
  // Uploads a fetched block and takes it into the cache.
  void UploadBlock(int blockID, Raster raster);
  // Node::peak of a block's raster.
  static float BrightestSample(const Raster& raster);
  void Evict();
  // Takes the least recently used block off the card; `rebuilt` says whether the heap was
  // already rebuilt on the current stamps in this run. False when nothing was cached.
  bool EvictOne(bool& rebuilt, bool withMask);

  void CollectFixedLevel(int blockID, const Box& box, int level, std::set<uint64_t>& keep);

  // Drawing (octreedriverdraw.cpp).
  // The per-entry step of the adaptive and fixed-level draws.
  void DrawEntry(QF::Camera* camera, const DrawListEntry& entry);
  // The eye point: the fake head when set, else the eye being drawn; also into object space.
  glm::vec3 EyePoint(const QF::Camera* drawing = nullptr);
  // Keeps `camera` as the view the next update refines for, unless the view is held.
  void StoreDrawnView(const QF::Camera& camera);
  glm::mat4 ModelMatrix() const;
  glm::mat4 InverseModelMatrix() const;
  // The analysis pass (octreedriveranalysispass.cpp): after the blocks are drawn, the first
  // pending request (histogram, colocalisation, count, intensity versus distance, cull mask)
  // runs as one compute pass over the draw list, into one storage buffer read back once.
  // A step that writes a texture with a compute pass issues its own memory barrier: the
  // volume pass issues one only as it begins.
  void RunAnalysisPass();
  // The pass's storage buffer of `kind`, at least `bytes` long (grown when needed), its
  // first `bytes` zeroed on the card and bound at `binding`. 0 when GL cannot make one.
  uint32_t AnalysisBuffer(int kind, size_t bytes, int binding);
  // Reads `count` uint32 of the bound pass buffer into `out` (its capacity is kept).
  void ReadAnalysisBuffer(int kind, size_t count, std::vector<uint32_t>& out);
  void ReleaseAnalysisBuffers();
  // The result steps.
  void FinishHistogram(int channels, int bins);
  void FinishColocalisation();
  void FinishCountVolume();
  void FinishIntensityVersusDistance();
  // Modes 1 and 2: the render's sliders were set; the menus follow and the peers are told.
  void ShareAutomaticSliders();
  // Intensity-versus-distance set-up: sizes the ray caster's grid; false while the root
  // block holds no data (the request then stays pending and nothing is dispatched).
  bool PrepareIntensityVersusDistance(RayCaster* rayCaster, int& treeK);
  // The size of a finest voxel in the volume's object space, where the ray caster's box is.
  glm::vec3 ObjectVoxelSize();

  // Masks (octreedrivermaskfile.cpp, octreedrivermask.cpp).
  // The region store of the driver's own project (the attached one when Init said so).
  RegionMasks OwnROIManager() const;
  // The store that writes this driver's mask records: the own project's when it writes for
  // this driver, else `spare`, made here when it is first needed.
  RegionMasks MaskWriter(std::shared_ptr<ROIManager>& spare);
  // Reads the block's record into its mask texture.
  void ReadMaskBlock(int blockID);
  // Reads the mask payload of the record that `slot` names; false (reported) when it is not
  // one mask block.
  bool ReadMaskPayload(int blockID, uint64_t slot, Raster& raster);
  // The index as the file stores it, into `bytes`. REQUIRES: m_maskFileMutex held.
  void SerialiseMaskIndex(std::string& bytes) const;
  // Makes the ".mib" hold (offset, end, index): rewritten (replaced as one step, flushed to
  // disk) unless it already holds exactly those bytes. False when it could not be written.
  // REQUIRES: m_maskFileMutex held.
  bool WriteMaskBackup(uint64_t offset, uint64_t end, const std::string& index);
  // The slot of a block; 0 outside the index. Any thread.
  uint64_t MaskSlot(int blockID) const;
  // True for ids of the tree; others are reported once per call.
  bool IsMaskBlockID(int blockID, const char* what) const;
  // A zero mask block of the padded size with nearest filtering in the block's mask texture.
  void MakeEmptyMaskTexture(int blockID);
  // Reads the root's mask back; false (reported) when it holds no data.
  bool ReadRootMaskIDs(std::vector<uint8_t>& seen, int& count);
  bool MaskComputeAvailable(const char* what);

  // A number no other binding of any driver has had: the value samples' per-thread cache
  // holds blocks of this binding only.
  static uint64_t NextValueBinding();
  uint64_t m_valueBinding = 0;
  // The project's channel count and type, and the tree's half extent and extent in
  // finest-level voxels, read once per binding.
  int m_valueChannels = 0;
  ProjectIO::DataType m_valueType = ProjectIO::UINT8;
  glm::vec3 m_valueShift{0.0f};
  glm::ivec3 m_valueTreeSize{0};

  // Project and collaborators.
  ProjectIO::Project m_project;
  DenseVoxelRenderer* m_renderer = nullptr;
  RenderSchemes* m_renderSchemes = nullptr;
  ITransformation* m_transformation = nullptr;
  IOctreeCore* m_core = nullptr;
  bool m_isAttachedProject = false;

  // Tree geometry.
  int m_treeK = 0;
  int m_pyramidHeight = 0;
  glm::ivec3 m_blockSize{0};
  glm::ivec3 m_paddedBlockSize{0};
  int m_nodeCount = 0;
  // Blocks below this id have no children on the deepest level.
  int m_firstAboveDeepest = 0;
  std::vector<Node> m_nodes;
  std::vector<bool> m_emptyNodes;
  std::vector<bool> m_leafNodes;
  std::vector<bool> m_roiNodes;

  // Block cache.
  std::vector<int64_t> m_lastUse;
  uint64_t m_useCounter = 0;
  MinHeap m_cacheHeap;
  std::atomic<int64_t> m_cachedBlockCount{0};
  std::atomic<int64_t> m_uploadedThisUpdate{0};
  int m_blockBytes = 0;
  int m_maskBlockBytes = 0;
  int m_freeVideoMemory[4] = {0, 0, 0, 0};
  // Read at Init: the card gives no memory figure of its own (platform/videomemory.h).
  bool m_texturesShareSystemMemory = false;
  uint64_t m_memoryBudget = 0;
  uint64_t m_cacheCapacity = 0;
  int m_maxCachedBlockCount = 0;
  int m_maxCachedBlockCountWithMask = 0;
  int m_maskTextureCount = 0;
  std::vector<BlockRequest> m_requests;

  // What the read predicates share with the driver: the published view, the update's
  // generation and the missing count. Replaced (the old one closed) by every Init.
  std::shared_ptr<OctreeViewState> m_state;
  uint64_t m_generation = 0;

  // View and selection.
  int m_frame = 0;
  int m_resolutionMode = 0;
  int m_levelCap = 0;
  int m_selectionDepth = 0;  // the depth the last update's selection refined to
  int m_fixedLevel = 0;
  int m_maxFixedLevel = 0;
  bool m_forceHighRes = false;
  float m_lodScale = 1.0f;
  glm::vec3 m_headPosition{0.0f};
  glm::vec3 m_eyeInVolume{0.0f};
  glm::vec3 m_headPositionObject{0.0f};
  QF::Camera m_camera;
  // Set once a drawn eye's camera has been stored in m_camera.
  bool m_viewStored = false;
  // Where that eye stood: the next update culls from there (the update moves m_camera).
  glm::vec3 m_drawnEye{0.0f};
  bool m_viewHeld = false;
  Frustum m_frustum;
  glm::vec3 m_roiMin{0.0f};
  glm::vec3 m_roiMax{0.0f};
  bool m_roiActive = false;
  bool m_useHeadClipping = false;
  bool m_useFakeHeadPosition = false;
  glm::vec3 m_fakeHeadPosition{0.0f};
  // How long the forced full-resolution draw waits for a block before giving up.
  std::chrono::milliseconds m_forcedDrawBound{30000};
  std::vector<DrawListEntry> m_drawList;
  std::set<int> m_drawnBlockIDs;
  // Ten empty slots from the start: a plane may be set before `Init`.
  std::vector<glm::vec4> m_cutPlanes = std::vector<glm::vec4>(kMaxCutPlanes, glm::vec4(0.0f));
  int m_cutPlaneCount = 0;
  int m_cutPlaneIndex = 0;
  mutable std::mutex m_cutPlaneMutex;
  // Settings read once per update.
  bool m_showSubBoundingBoxes = false;

  // A settled selection: the last full pass found every wanted block on the card and asked
  // for nothing. Until the view, the cache's residency, the depth, the frame, the fixed level
  // or the root box change, another pass would do exactly the same (the same blocks, stamped
  // in the same order relative to the rest), so an update skips it. Every change of a block's
  // residency or emptiness calls TouchResidency.
  struct Settled {
    bool valid = false;
    uint64_t residency = 0;
    int depth = 0;
    int frame = 0;
    int fixedLevel = 0;
    Box root;
  };
  Settled m_settled;
  bool m_nothingToShow = false;   // the last update found no tree or no frame
  bool m_refusedForRoom = false;  // the last update had a block read that the card had no room for
  uint64_t m_residencyEpoch = 0;
  // Updates whose selection changed a leaf or the region's nodes.
  uint64_t m_selectionChanges = 0;

  // Statistics requests (computed by the analysis passes).
  bool m_createHistogram = false;
  bool m_countVolume = false;
  bool m_calculateColoc = false;
  bool m_getIntenVsDis = false;
  bool m_cullMask = false;
  std::vector<float> m_maskedVolume;
  int m_histogramMode = 0;
  bool m_histogramOfMask = false;
  std::vector<uint16_t> m_intensityList;
  bool m_isIntensityListReady = false;
  bool m_isHistogramReady = false;
  bool m_isColocReady = false;
  std::vector<glm::vec4> m_histogram;
  glm::vec4 m_averageIntensities{0.0f};
  float m_porosity = 0.0f;
  glm::vec2 m_colocCoeff{0.0f};
  glm::vec2 m_autoWindowSaturatedPercentage{0.0f};
  // Working members of the analysis pass: the per-entry weights, the read-back counters
  // and the intensity-versus-distance interval count. The arrays are reused from pass to
  // pass (cleared, never shrunk), as is each pass kind's storage buffer (zeroed on the card).
  std::vector<float> m_analysisWeights;
  std::vector<uint32_t> m_histogramCounters;
  std::vector<uint32_t> m_colocCounters;
  std::vector<uint32_t> m_countCounters;
  int m_distanceIntervalCount = 0;
  uint32_t m_analysisBuffers[5] = {0, 0, 0, 0, 0};
  size_t m_analysisBufferBytes[5] = {0, 0, 0, 0, 0};
  // Reported once per driver: an analysis program that did not build.
  bool m_analysisProgramReported = false;

  // Mask state.
  boost::filesystem::path m_maskOctreePath;
  glm::ivec2 m_maskFileHeader{0};
  ProjectIO::MainHeader m_maskMainHeader;
  ProjectIO::Index m_maskIndex;
  // The file failed its checks and was not recovered: nothing is written to it.
  bool m_maskFileBroken = false;
  // The file (or, before it exists, its folder) cannot be written: it is read as it is,
  // never made, recovered or given a backup.
  bool m_maskFileReading = false;
  mutable std::mutex m_maskFileMutex;
  // Reused for each index write and backup check (an index is up to 512 KiB); guarded by
  // m_maskFileMutex.
  std::string m_maskIndexBytes, m_maskBackupBytes;
  std::vector<VolumeTexture> m_maskTextures;
  std::vector<bool> m_maskRasterUpdated;
  // Blocks a compute pass wrote since preview began: eviction keeps their masks until they
  // are saved (ClearMaskNodes clears the bits).
  std::vector<bool> m_maskEdited;
  VolumeTexture m_blankMaskTexture;
  bool m_isSavingMaskBlock = false;
  uint64_t m_recordHeaderSize = 20;
  uint16_t m_maskID = 0;
  int m_maskRenderingMode = 3;
  std::unordered_set<DrawListEntry, DrawListEntryHash> m_updatedMaskBlocks;
  std::unordered_set<int> m_maskBlocksToSave;
  std::unordered_set<int> m_maskBlocksToDownsample;
  bool m_maskComputeReported = false;

  // Orthogonal patches.
  std::vector<std::unique_ptr<QF::FBO>> m_patchTargets;
  bool m_orthogonalPatchesEnabled = false;
  glm::mat4 m_patchTransform{1.0f};
  glm::vec3 m_patchPosition{0.0f};
  float m_patchSize = 0.0f;
};
