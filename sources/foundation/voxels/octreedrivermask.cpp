// OctreeDriver: mask preview mode, editing drawn mask blocks on the card, the save queue and
// stale marking, mask ids, the region of interest's fixed level.
#include "platform/gl/glloader.h"

#include <cmath>
#include <deque>

#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/isessionshare.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/regionmasks.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfshader/qfshader.h"
#include "qfframework/qfshader/qfuniform.h"

namespace {

// One entry for each value a 16-bit id can take, so an id read from a voxel can index a table of
// this size without a range check.
constexpr size_t kMaskIDs = 65536;

// True when `box` overlaps [lo, hi] strictly on every axis.
bool Overlaps(const Box& box, const glm::vec3& lo, const glm::vec3& hi) {
  // Strict comparisons leave out boxes that only share a face: a block ending at x = 4 does not
  // overlap a region starting at x = 4, so that neighbour's mask is not marked stale.
  return box.min.x < hi.x && box.max.x > lo.x && box.min.y < hi.y && box.max.y > lo.y &&
         box.min.z < hi.z && box.max.z > lo.z;
}

}  // namespace

// The message is printed once per driver, since the flag stays set. With no GL loaded the method
// returns early and silently, which leaves the one report for a later call.
bool OctreeDriver::MaskComputeAvailable(const char* what) {
  if (!QF::GL::IsLoaded()) return false;
  if (QF::GL::HasVersion(4, 3)) return true;
  if (!m_maskComputeReported) {
    PrintFunc(2, "%s needs OpenGL 4.3 compute shaders.", what);
    m_maskComputeReported = true;
  }
  return false;
}

void OctreeDriver::MakeEmptyMaskTexture(int blockID) {
  VolumeTexture& texture = m_maskTextures[size_t(blockID)];
  // Remembered before the raster is replaced, so that refilling a texture that already held data
  // does not count it twice.
  const bool had = texture.HasData();
  texture.SetRaster(Raster::ConstructEmpty(Raster::R16, m_paddedBlockSize));
  if (QF::GL::IsLoaded()) {
    texture.Bind(kMaskTextureUnit);
    // Mask voxels are labels, not intensities. Linear filtering between ids 2 and 6 would yield 4,
    // which is a different label.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    texture.Unbind();
  }
  if (!had && texture.HasData()) m_maskTextureCount += 1;
}

// ---------------------------------------------------------------------------------------
// Preview mode

bool OctreeDriver::GetIsMaskPreviewEnabled() const {
  return m_resolutionMode == 0 && UsesMaskOctree();
}

// Turning the mode on first runs the off path, so edits left from an earlier preview are flushed
// before the cache is cleared and a new preview begins.
void OctreeDriver::ToggleMaskPreviewMode(bool on) {
  RegionMasks manager = OwnROIManager();
  if (on) {
    ToggleMaskPreviewMode(false);
    if (HasTree()) ClearCache();
    m_resolutionMode = 0;
    if (m_renderer) m_renderer->SetUsesMaskOctree(true);
    if (manager) {
      const Box box = RootBox();
      manager.BeginMaskPreview(box.min, box.max);
    }
    if (m_renderer) m_renderer->SetMaskDirty(true);
    return;
  }
  if (manager) manager.ClearRegion();
  // The off path runs in a fixed order: downsample the edited blocks, append the index, drain the
  // save queue, end the preview, and only then drop the textures. ClearMaskNodes resets the
  // textures that hold the edits, so it has to come last.
  if (!m_maskBlocksToDownsample.empty()) {
    const std::unordered_set<int> blocks = m_maskBlocksToDownsample;
    DownSampleMaskBlocks(blocks);
    m_maskBlocksToDownsample.clear();
  }
  AppendMaskOctreeIndex(true);
  std::shared_ptr<ROIManager> spare;
  for (int block = GetNextMaskBlockToSave(); block != -1; block = GetNextMaskBlockToSave())
    MaskWriter(spare).SaveMaskBlock(block, false);
  if (manager) manager.EndMaskPreview();
  if (HasTree()) ClearMaskNodes(false);
}

// ---------------------------------------------------------------------------------------
// Per-block steps of the draw

void OctreeDriver::PrepareMaskBlock(int blockID) {
  if (!HasTree() || blockID < 0 || blockID >= m_nodeCount ||
      size_t(blockID) >= m_maskTextures.size())
    return;
  const uint64_t slot = MaskSlot(blockID);
  if (slot & 1) {
    int ancestor = blockID;
    // Climbs to the nearest ancestor that is stored and not stale, stopping at the root in any
    // case. With K = 8, block 75 goes to (75 - 1) / 8 = 9, then 1, then 0.
    while (ancestor != 0) {
      ancestor = (ancestor - 1) / m_treeK;
      const uint64_t s = MaskSlot(ancestor);
      if (s >= 2 && !(s & 1)) break;
    }
    if (slot < 2) AppendMaskBlock(blockID);
    if (!m_maskTextures[size_t(ancestor)].HasData()) LoadMaskBlocks({ancestor});
    if (m_maskTextures[size_t(blockID)].HasData())
      UpSampleMaskBlocks({blockID});
    else
      PrintFunc(0, "block %d is not ready, wait for next update", blockID);
  }
  m_maskTextures[size_t(blockID)].Bind(kMaskTextureUnit);
}

void OctreeDriver::PassCutPlanesToRenderer() {
  if (!m_renderer) return;
  // The lock is held for the whole copy, so the renderer gets one consistent set of planes. The
  // loop is bounded by both the count and the vector's size.
  std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
  for (int i = 0; i < m_cutPlaneCount && i < int(m_cutPlanes.size()); ++i)
    m_renderer->SetCutPlane(i, m_cutPlanes[size_t(i)]);
}

void OctreeDriver::PaintMaskBlock(int blockID, const Box& block, const Box& volume, const Box& roi,
                                  bool erase) {
  if (!m_renderer || !HasTree() || blockID < 0 || blockID >= m_nodeCount ||
      size_t(blockID) >= m_maskRasterUpdated.size())
    return;
  if (m_maskRasterUpdated[size_t(blockID)]) return;
  // Set before the remaining tests, so a block that is turned away below is not tried again until
  // ResetMaskRasterUpdated(false) clears the flags.
  m_maskRasterUpdated[size_t(blockID)] = true;
  // Despite the name, a true result here means the block is left unedited. SaveUpdatedMaskBlocks
  // negates the same call to pick the children an edit does reach.
  if (m_renderer->IsBlockTouchedByEdit(block)) return;
  if (!MaskComputeAvailable("Mask editing")) return;
  if (MaskSlot(blockID) < 2) AppendMaskBlock(blockID);
  // A block without a mask yet is edited in a zero mask of its own, not in the placeholder.
  if (!m_maskTextures[size_t(blockID)].HasData()) MakeEmptyMaskTexture(blockID);
  // Image units are numbered apart from texture units, so this binding does not collide with the
  // intensity texture bound to texture unit 0 below.
  m_maskTextures[size_t(blockID)].BindImage(0, GL_READ_WRITE, GL_R16UI);

  const RegionMasks manager = OwnROIManager();
  QF::Shader* program = m_renderer->GetMaskOctreeProgram();
  if ((!manager || manager.GetMaskEditMode() == 0) && program) {
    const bool blank = ConfigManager::GetBoolVariable("maskBlank");
    program->Use();
    QF::SetUniform(*program, "u_paintVisible", blank ? 0 : 1);
    if (!blank) {
      m_nodes[size_t(blockID)].texture.Bind(0);
      const int channels = int(m_project.GetChannelCount());
      QF::SetUniform(*program, "u_channelCount", channels);
      RenderSchemes::Render* render =
          m_renderSchemes ? m_renderSchemes->GetCurrentRender() : nullptr;
      // Without a current render scheme the range falls back to 0 to 1 in each channel.
      const std::pair<glm::vec4, glm::vec4> thresholds =
          render ? render->GetNativeThresholds(channels)
                 : std::make_pair(glm::vec4(0.0f), glm::vec4(1.0f));
      QF::SetUniform(*program, "u_nativeThresholdLow", thresholds.first);
      QF::SetUniform(*program, "u_nativeThresholdHigh", thresholds.second);
    }
  }
  PassCutPlanesToRenderer();
  // A true result marks every block as done, which ends painting for the rest of the pass.
  if (m_renderer->EditMaskBlock(blockID, block, volume, roi, erase ? 1 : 0))
    ResetMaskRasterUpdated(true);
  m_updatedMaskBlocks.insert(DrawListEntry{block.min, block.max, blockID});
  m_maskEdited[size_t(blockID)] = true;
}

// A whole-volume edit spans two finished draws. The first turns the pending request into an active
// edit and clears the per-block flags so blocks can be painted again; the second ends the edit and
// queues the painted blocks, choosing descendants by overlap with the region of interest.
void OctreeDriver::OnDrawFinish() {
  if (!UsesMaskOctree()) return;
  if (m_renderer->GetWholeVolumeEditPending()) {
    m_renderer->SetWholeVolumeEditPending(false);
    m_renderer->SetWholeVolumeEdit(true);
    ResetMaskRasterUpdated(false);
  } else if (m_renderer->GetWholeVolumeEdit()) {
    m_renderer->SetWholeVolumeEdit(false);
    SaveUpdatedMaskBlocks(false);
  }
}

void OctreeDriver::ResetMaskRasterUpdated(bool value) {
  m_maskRasterUpdated.assign(m_maskTextures.size(), value);
}

// ---------------------------------------------------------------------------------------
// The save queue

void OctreeDriver::SaveUpdatedMaskBlocks(bool useEditTest) {
  // In demo mode the edits are forgotten here, so they never enter the save queue.
  if (ConfigManager::GetBoolVariable("demoMode")) {
    m_updatedMaskBlocks.clear();
    return;
  }
  if (m_updatedMaskBlocks.empty() || !HasTree()) return;
  const int K = m_treeK;
  for (const DrawListEntry& entry : m_updatedMaskBlocks) {
    const int t = entry.blockID;
    if (t < 0 || t >= m_nodeCount || !m_maskTextures[size_t(t)].HasData()) continue;
    m_maskBlocksToSave.insert(t);
    m_maskBlocksToDownsample.insert(t);
    std::deque<std::pair<Box, int>> queue;
    queue.push_back({Box{entry.bbMin, entry.bbMax}, t});
    while (!queue.empty()) {
      const auto [box, p] = queue.front();
      queue.pop_front();
      for (int i = 0; i < K; ++i) {
        // Children of p are numbered p * K + 1 onwards: with K = 8, block 2 has children 17 to 24.
        // The 64-bit type keeps the product from overflowing before it is compared with the node
        // count.
        const int64_t child = int64_t(p) * K + 1 + i;
        if (child >= m_nodeCount) break;
        const Box childBox = GetChildBox(box, i);
        const bool taken = useEditTest ? !(m_renderer && m_renderer->IsBlockTouchedByEdit(childBox))
                                       : Overlaps(childBox, m_roiMin, m_roiMax);
        // Skipping a child prunes its whole subtree, because its descendants lie inside its box.
        if (!taken) continue;
        {
          std::lock_guard<std::mutex> lock(m_maskFileMutex);
          // Setting only bit 0 keeps the stored offset: 4096 becomes 4097. An empty slot 0 becomes
          // 1, which still reads as not stored.
          if (size_t(child) < m_maskIndex.offsets.size()) m_maskIndex.offsets[size_t(child)] |= 1;
        }
        queue.push_back({childBox, int(child)});
      }
    }
  }
  m_updatedMaskBlocks.clear();
}

int OctreeDriver::GetNextMaskBlockToSave() {
  while (!m_maskBlocksToSave.empty()) {
    const int block = *m_maskBlocksToSave.begin();
    m_maskBlocksToSave.erase(m_maskBlocksToSave.begin());
    // A stale block is dropped from the queue, as its content is to be rebuilt from an ancestor.
    // The saving flag is raised only when a block is really handed out; -1 means the queue is
    // empty.
    if (MaskSlot(block) & 1) continue;
    std::lock_guard<std::mutex> lock(m_maskFileMutex);
    m_isSavingMaskBlock = true;
    return block;
  }
  return -1;
}

void OctreeDriver::KeepMaskBlockToSave(int blockID) {
  if (IsMaskBlockID(blockID, "KeepMaskBlockToSave")) m_maskBlocksToSave.insert(blockID);
}

void OctreeDriver::SetIsSavingMaskBlock(bool saving) {
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  m_isSavingMaskBlock = saving;
}

bool OctreeDriver::GetIsSavingMaskBlock() const {
  std::lock_guard<std::mutex> lock(m_maskFileMutex);
  return m_isSavingMaskBlock;
}

void OctreeDriver::ClearMaskNodes(bool keepRoot) {
  for (size_t id = keepRoot ? 1 : 0; id < m_maskTextures.size(); ++id) {
    // Marking the block as already updated keeps PaintMaskBlock away from it until the flags are
    // reset.
    if (id < m_maskRasterUpdated.size()) m_maskRasterUpdated[id] = true;
    if (id < m_maskEdited.size()) m_maskEdited[id] = false;
    if (m_maskTextures[id].HasData()) m_maskTextures[id].Reset();
  }
  if (HasTree()) m_project.DeleteAllMaskBlocks();
  m_maskTextureCount = 0;
}

// ---------------------------------------------------------------------------------------
// Mask ids

bool OctreeDriver::ReadRootMaskIDs(std::vector<uint8_t>& seen, int& count) {
  count = 0;
  if (m_maskTextures.empty() || !m_maskTextures[0].HasData()) {
    PrintFunc(2, "Voxel grid for mask with path 0 has no data");
    return false;
  }
  VolumeTexture& root = m_maskTextures[0];
  // Rounds each dimension up to a multiple of four, so 65 becomes 68 and 68 stays 68.
  Raster raster = Raster::ConstructEmpty(Raster::R16, (root.GetSize() + 3) & ~3);
  if (!raster.Valid() || !root.ReadBack(raster, GL_RED, GL_UNSIGNED_SHORT)) return false;
  seen.assign(kMaskIDs, 0);
  const uint16_t* ids = reinterpret_cast<const uint16_t*>(raster.GetScanLinePtr(0, 0));
  const size_t voxels = raster.GetDataSize() / 2;
  for (size_t i = 0; i < voxels; ++i) {
    const uint16_t id = ids[i];
    if (id != 0 && !seen[id]) {
      seen[id] = 1;
      ++count;
    }
  }
  return true;
}

uint16_t OctreeDriver::GetMaskIDCount() {
  std::vector<uint8_t> seen;
  int count = 0;
  ReadRootMaskIDs(seen, count);
  // The cast cannot lose anything: id 0 is not counted, so the count is at most 65535. A failed
  // read also gives 0.
  return uint16_t(count);
}

// Searches upwards from current and wraps past 65535, skipping 0, which stands for no mask. With 5
// and 6 in use, current = 4 gives 7. If the root cannot be read, the answer is 1 whatever current
// is.
uint16_t OctreeDriver::GetNextUnusedMaskID(uint16_t current) {
  uint16_t next = uint16_t(current + 1);
  std::vector<uint8_t> seen;
  int count = 0;
  if (!ReadRootMaskIDs(seen, count)) return 1;
  // With all 65535 ids taken the search below would never end, so 0 reports that none is free.
  if (count >= 65535) return 0;
  while (next == 0 || seen[next]) next = uint16_t(next + 1);
  return next;
}

void OctreeDriver::SetMaskRenderingMode(int mode) {
  m_maskRenderingMode = mode;
  if (!m_renderer) return;
  // Modes 0 and 1 map to 2 and 1; higher modes are shifted down by two, so 2, 3 and 4 give 0, 1
  // and 2.
  m_renderer->SetFillCarved(mode == 1 ? 1 : mode == 0 ? 2 : mode - 2);
  if (ISessionShare* client = SessionShareOf(m_core ? m_core->GetMultiplayerClient() : nullptr))
    client->UpdateShowHideMasks(m_renderer->GetFillCarved());
}

std::vector<uint16_t> OctreeDriver::GetMaskedTags() const {
  std::vector<uint16_t> tags;
  for (size_t id = 1; id < m_maskedVolume.size() && id < kMaskIDs; ++id)
    if (m_maskedVolume[id] > 0.0f) tags.push_back(uint16_t(id));
  return tags;
}

void OctreeDriver::ResetMaskedVolume() {
  m_maskedVolume.assign(kMaskIDs, 0.0f);
  if (RegionMasks manager = OwnROIManager()) manager.RebuildMenus();
}

// Finds the deepest level at which the blocks covering the region still fit the cache limit for
// drawing with masks.
void OctreeDriver::UpdateMaxFixedLevelByRoi(const glm::vec3& roiMin, const glm::vec3& roiMax) {
  const Box box = RootBox();
  const int H = m_pyramidHeight;
  glm::vec3 f(0.5f);
  // A tree with four children per node does not split along z, so block depth stays the same on
  // every level.
  if (m_treeK == 4) f.z = 1.0f;
  glm::vec3 e(std::pow(f.x, float(H)) * (box.max.x - box.min.x),
              std::pow(f.y, float(H)) * (box.max.y - box.min.y),
              std::pow(f.z, float(H)) * (box.max.z - box.min.z));
  // A degenerate box (or one with no number) has no level to fix.
  if (!(e.x != 0.0f && e.y != 0.0f && e.z != 0.0f) || std::isnan(e.x + e.y + e.z)) {
    m_resolutionMode = 0;
    m_fixedLevel = 0;
    m_maxFixedLevel = 0;
    return;
  }
  // Starts at the finest level, where e is the block size. For a box from 0 to 8 with H = 3, e is
  // 1 and a region from 1.5 to 4.5 covers 4 blocks per axis, 64 in all. With a limit of 30 the
  // next level has e = 2 and 3 per axis, 27 in all, so level 2 is chosen. If no level fits, the
  // result is 0.
  int level = H;
  while (level >= 1) {
    const glm::vec3 lo = glm::floor((roiMin - box.min) / e);
    const glm::vec3 hi = glm::ceil((roiMax - box.min) / e);
    // Counted in double, so a large region on a deep tree cannot overflow an integer product.
    const double n = double(hi.y - lo.y) * double(hi.x - lo.x) * double(hi.z - lo.z);
    if (n <= double(m_maxCachedBlockCountWithMask)) break;
    --level;
    e /= f;
  }
  m_maxFixedLevel = level;
  // A level already in use is only ever lowered to the new maximum, never raised to it.
  if (m_resolutionMode == 1) m_fixedLevel = std::min(level, m_fixedLevel);
}
