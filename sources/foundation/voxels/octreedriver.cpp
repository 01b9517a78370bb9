#include "foundation/voxels/octreedriver.h"

#include "platform/gl/glloader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <boost/filesystem/operations.hpp>

#include "configsettings/configmanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "geometryrenderer/geometryrenderer.h"
#include "platform/memorystatus.h"
#include "platform/videomemory.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qfassert.h"
#include "qfframework/qffbo.h"

namespace {

// One update uploads at most this much (plus the block that crosses it).
constexpr uint64_t kUploadBytesPerUpdate = 128ull << 20;
// What an update asks for beyond the cached blocks: 80 % of used plus free memory.
constexpr uint64_t kBudgetPercent = 80;
// The fixed capacity never holds fewer blocks than this.
constexpr uint64_t kMinCachedBlocks = 27;
// Free video memory that must stay after an adaptive upload, in blocks.
constexpr uint64_t kFreeBlocksReserve = 8;
constexpr int kPatchTargetSize = 512;
constexpr size_t kMaskedVolumeEntries = 65536;
constexpr uint16_t kBlankMaskValue = 0xFFFF;

// A block's child records while walking: id (-1 when not walked), distance, box. At most
// eight, sorted by distance with ties in child order.
struct ChildRecord {
  int id;
  float distance;
  Box box;
};

void SortByDistance(ChildRecord* records, int count) {
  // Insertion sort: stable, and at most eight records.
  for (int i = 1; i < count; ++i) {
    ChildRecord r = records[i];
    int j = i - 1;
    while (j >= 0 && records[j].distance > r.distance) {
      records[j + 1] = records[j];
      --j;
    }
    records[j + 1] = r;
  }
}

uint64_t ToUnsigned(int64_t value) {
  return value > 0 ? uint64_t(value) : 0;
}

int ClampToInt(uint64_t value) {
  return value > uint64_t(INT_MAX) ? INT_MAX : int(value);
}

}  // namespace

bool OctreeDriver::DrawListOrder::operator()(const DrawListEntry& a, const DrawListEntry& b) const {
  return glm::length((a.bbMin + a.bbMax) * 0.5f - eye) <
         glm::length((b.bbMin + b.bbMax) * 0.5f - eye);
}

OctreeDriver::OctreeDriver()
    : m_project(std::shared_ptr<ProjectIO::ProjectImplInterface>()),
      m_state(std::make_shared<OctreeViewState>()) {
  m_cacheHeap.values = &m_lastUse;
}

OctreeDriver::~OctreeDriver() {
  // Reads still queued for this driver see a closed state and are dropped.
  m_state->Close();
  if (HasTree() && !m_maskTextures.empty()) ClearMaskNodes(false);
  ReleaseAnalysisBuffers();
}

void OctreeDriver::DropTree() {
  m_nodeCount = 0;
  m_nodes = std::vector<Node>();
  m_maskTextures = std::vector<VolumeTexture>();
  m_emptyNodes = std::vector<bool>();
  m_leafNodes = std::vector<bool>();
  m_roiNodes = std::vector<bool>();
  m_maskRasterUpdated = std::vector<bool>();
  m_maskEdited = std::vector<bool>();
  m_lastUse = std::vector<int64_t>();
}

void OctreeDriver::Init(ProjectIO::Project project, ITransformation* transformation,
                        RenderSchemes* schemes, DenseVoxelRenderer* renderer, IOctreeCore* core,
                        bool isAttachedProject) {
  m_valueBinding = NextValueBinding();
  // Reads queued for the earlier tree must not land in this one, nor decrement its count.
  m_state->Close();
  m_state = std::make_shared<OctreeViewState>();
  {
    // Stale ids would index past a smaller tree and drive the cached count negative.
    std::lock_guard<std::mutex> lock(m_cacheHeap.mutex);
    m_cacheHeap.elements.clear();
  }
  m_cachedBlockCount = 0;
  m_drawList.clear();
  m_requests.clear();
  m_settled.valid = false;
  TouchResidency();

  m_isAttachedProject = isAttachedProject;
  m_project = std::move(project);
  m_blockSize = m_project.GetBlockSize();
  m_treeK = m_project.GetTreeK();
  m_valueChannels = int(m_project.GetChannelCount());
  m_valueType = m_project.GetDataType();
  {
    const int d = 1 << std::clamp(m_project.GetPyramidHeight(), 0, 30);
    const glm::ivec3 extent(d, d, m_treeK == 4 ? 1 : d);
    m_valueTreeSize = extent * m_blockSize;
    m_valueShift = glm::vec3(m_valueTreeSize / 2);
  }
  const int height = m_project.GetPyramidHeight();
  m_pyramidHeight = height;
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(
      m_project.GetDataType(), m_project.GetChannelCount());

  // The tree comes from a file: check it before sizing anything by it.
  const __int128 blockBytes =
      __int128(Raster::GetBytesPerVoxel(type)) * m_blockSize.x * m_blockSize.y * m_blockSize.z;
  uint64_t nodeCount = 0;
  bool supported = (m_treeK == 4 || m_treeK == 8) && height >= 0 && m_blockSize.x >= 0 &&
                   m_blockSize.y >= 0 && m_blockSize.z >= 0 && blockBytes <= INT_MAX;
  if (supported) {
    uint64_t levelCount = 1;
    for (int level = 0; level <= height && supported; ++level) {
      nodeCount += levelCount;
      supported = nodeCount <= uint64_t(INT_MAX);
      levelCount *= uint64_t(m_treeK);
    }
  }
  m_renderer = renderer;
  m_renderSchemes = schemes;
  m_transformation = transformation;
  if (supported) {
    // Tables larger than the memory the machine has free would be paged in (and likely
    // killed) while they are filled, long before an allocation failed.
    const uint64_t perBlock =
        sizeof(Node) + (renderer ? sizeof(VolumeTexture) : 0) + sizeof(int64_t) + 1;
    const Platform::SystemMemoryStatus memory = Platform::GetSystemMemoryStatus();
    if (memory.valid && nodeCount * perBlock > memory.availablePhysical) supported = false;
  }
  if (supported) {
    try {
      // Largest first: a tree too big for memory fails before the smaller tables are filled.
      m_nodes = std::vector<Node>(nodeCount);
      if (renderer) {
        m_maskTextures = std::vector<VolumeTexture>(nodeCount);
        m_maskRasterUpdated.assign(nodeCount, true);
        m_maskEdited.assign(nodeCount, false);
      } else {
        m_maskTextures = std::vector<VolumeTexture>();
        m_maskRasterUpdated = std::vector<bool>();
        m_maskEdited = std::vector<bool>();
      }
      m_lastUse.assign(nodeCount, INT64_MAX);
      m_emptyNodes.assign(nodeCount, false);
      m_leafNodes.resize(nodeCount, false);
      m_roiNodes.resize(nodeCount, true);
      m_requests.reserve(size_t(std::min<uint64_t>(nodeCount, 4096)));
    } catch (const std::bad_alloc&) {
      supported = false;
    }
  }
  if (!supported) {
    const long long printable = blockBytes > INT64_MAX   ? INT64_MAX
                                : blockBytes < INT64_MIN ? INT64_MIN
                                                         : (long long)blockBytes;
    PrintFunc(2, "Octree driver: unsupported tree (K %d, height %d, %lld bytes per block)", m_treeK,
              height, printable);
    DropTree();
  } else {
    m_nodeCount = int(nodeCount);
    // The first block of level H - 1: node count less the blocks of the last two levels.
    uint64_t deepest = 1;
    for (int level = 0; level < height; ++level) deepest *= uint64_t(m_treeK);
    m_firstAboveDeepest = int(int64_t(nodeCount) - int64_t(deepest) - int64_t(deepest / m_treeK));
  }
  m_blockBytes = supported ? int(blockBytes) : 0;

  // The mask grid is one block padded to multiples of 4 (none without a tree).
  if (renderer && supported) {
    m_paddedBlockSize = (m_blockSize + 3) & ~3;
    renderer->SetVolumeSize(m_blockSize);
    m_maskOctreePath = m_project.GetPathToOvkFile();
  } else {
    m_paddedBlockSize = glm::ivec3(0);
    m_maskOctreePath.clear();
  }

  m_core = core;
  m_frame = 0;
  m_useCounter = 0;
  m_useHeadClipping = true;
  m_maskTextureCount = 0;
  m_memoryBudget = 1ull << 30;

  const int query = Platform::QueryFreeVideoMemoryKiB(m_freeVideoMemory);
  m_texturesShareSystemMemory = Platform::TexturesShareSystemMemory();
  if (m_core) m_core->SetVRamSizeGLint(query);
  const uint64_t bytes = uint64_t(m_blockBytes);
  m_cacheCapacity =
      std::max(ToUnsigned(m_freeVideoMemory[0]) * 8192 / 10, kMinCachedBlocks * bytes);
  m_maskBlockBytes = 2 * m_paddedBlockSize.x * m_paddedBlockSize.y * m_paddedBlockSize.z;
  m_maxCachedBlockCount = bytes < 1 ? 0 : ClampToInt(m_cacheCapacity / bytes);
  m_maxCachedBlockCountWithMask =
      bytes < 1 ? 0 : ClampToInt(m_cacheCapacity / (bytes + uint64_t(m_maskBlockBytes)));
  // The project's cache keeps decoded blocks for the card. Where the card's memory is the
  // system's, the textures already hold every block shown, and the cache's own bound (half
  // of the memory free at opening) would keep as much again: it holds what waits for upload,
  // two updates' worth, no more than the card takes.
  if (m_texturesShareSystemMemory && renderer && supported && !m_project.IsEmpty() &&
      m_project.GetStatus() == ProjectIO::PS_VALID) {
    MemoryReserver reserver = m_project.GetReserver();
    const uint64_t waiting =
        std::max(std::min(2 * kUploadBytesPerUpdate, m_cacheCapacity), kFreeBlocksReserve * bytes);
    if (reserver.GetLimit() > waiting) reserver.SetLimit(waiting);
  }

  m_lodScale = 1.0f;
  {
    std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
    m_cutPlanes.assign(kMaxCutPlanes, glm::vec4(0.0f));
    m_cutPlaneCount = 0;
  }
  m_cutPlaneIndex = 0;
  m_useFakeHeadPosition = false;

  m_roiActive = false;
  m_countVolume = false;
  m_maskedVolume.assign(kMaskedVolumeEntries, 0.0f);
  m_maskID = 1;
  m_forceHighRes = false;
  m_resolutionMode = 0;
  m_levelCap = 0;
  m_maxFixedLevel = height;
  const int maxLevel = ConfigManager::GetIntVariable("maxLevel");
  m_fixedLevel = maxLevel != 0 ? std::min(maxLevel - 1, height) : height;

  m_autoWindowSaturatedPercentage = glm::vec2(0.0f);
  m_orthogonalPatchesEnabled = false;
  m_patchTargets.clear();
  for (int i = 0; i < 3; ++i) {
    m_patchTargets.push_back(std::make_unique<QF::FBO>());
    m_patchTargets.back()->Init(kPatchTargetSize, kPatchTargetSize, false, true, true, false);
  }
  m_patchTransform = glm::mat4(1.0f);
  m_patchPosition = glm::vec3(0.0f);
  m_patchSize = 0.0f;
  m_isSavingMaskBlock = false;
  m_recordHeaderSize = 20;

  // Drawn where a block has no mask block of its own.
  Raster blank = Raster::ConstructEmpty(Raster::R16, m_paddedBlockSize);
  const uint64_t samples = blank.GetDataSize() / 2;
  uint16_t* voxels = samples ? reinterpret_cast<uint16_t*>(blank.GetScanLinePtr(0, 0)) : nullptr;
  std::fill(voxels, voxels + samples, kBlankMaskValue);
  m_blankMaskTexture = VolumeTexture();
  m_blankMaskTexture.SetRaster(std::move(blank));

  // The mask octree file: created when the project names one that does not exist yet.
  {
    std::lock_guard<std::mutex> lock(m_maskFileMutex);
    m_maskIndex = ProjectIO::Index();
    m_maskFileBroken = false;
    // A project in a folder that cannot be written (a read-only file system, no permission)
    // reads its mask file as it is, or goes without one.
    if (!m_maskOctreePath.empty()) {
      const boost::filesystem::path& file = m_maskOctreePath;
      boost::system::error_code error;
      const boost::filesystem::path checked =
          boost::filesystem::exists(file, error) ? file : file.parent_path();
      // A folder that is missing is no such case: making the file fails, and says so.
      m_maskFileReading = ::access(checked.c_str(), W_OK) != 0 &&
                          (errno == EROFS || errno == EACCES || errno == EPERM);
    } else {
      m_maskFileReading = false;
    }
    m_updatedMaskBlocks.clear();
    m_maskBlocksToSave.clear();
    m_maskBlocksToDownsample.clear();
  }
  if (!m_maskOctreePath.empty()) {
    {
      std::lock_guard<std::mutex> lock(m_maskFileMutex);
      m_maskIndex.Allocate(m_treeK, m_project.GetFrameCount(), height);
      m_maskIndex.offsets.assign(size_t(m_maskIndex.size), 0);
    }
    boost::system::error_code error;
    if (!boost::filesystem::exists(m_maskOctreePath, error)) InitMaskOctreeFile();
    OpenMaskOctreeFile();
  }
}

OctreeDriver::Node* OctreeDriver::GetNodeByID(int blockID) {
  return blockID >= 0 && blockID < m_nodeCount ? &m_nodes[size_t(blockID)] : nullptr;
}

bool OctreeDriver::UsesMaskOctree() const {
  return m_renderer && m_renderer->UsesMaskOctree();
}

void OctreeDriver::QueryFreeVideoMemory() {
  Platform::QueryFreeVideoMemoryKiB(m_freeVideoMemory);
}

int OctreeDriver::LevelOf(int blockID) const {
  int level = 0;
  for (int n = blockID; n > 0; n = (n - 1) / m_treeK) ++level;
  return level;
}

float OctreeDriver::DistanceTo(const Box& box) const {
  return glm::length((box.min + box.max) * 0.5f - m_headPositionObject);
}

Box OctreeDriver::RootBox() const {
  if (m_transformation) return m_transformation->GetBoundingBox();
  return Box{glm::vec3(-1.0f), glm::vec3(1.0f)};
}

bool OctreeDriver::IsCurrent(int blockID) const {
  const Node& node = m_nodes[size_t(blockID)];
  return node.loaded && node.texture.frame == m_frame;
}

bool OctreeDriver::IsOnCardThisFrame(int blockID) const {
  const VolumeTexture& texture = m_nodes[size_t(blockID)].texture;
  return texture.HasData() && texture.frame == m_frame;
}

// ---------------------------------------------------------------------------------------
// Selection

bool OctreeDriver::PublishView() {
  View& view = m_state->ViewToFill();
  view.viewStored = m_viewStored;
  view.frustum = m_frustum;
  view.eyeInVolume = m_eyeInVolume;
  view.cutPlanes.clear();
  {
    std::lock_guard<std::mutex> lock(m_cutPlaneMutex);
    const int count = std::min(m_cutPlaneCount, int(m_cutPlanes.size()));
    for (int i = 0; i < count && m_cutPlanes[size_t(i)] != glm::vec4(0.0f); ++i)
      view.cutPlanes.push_back(m_cutPlanes[size_t(i)]);
  }
  view.roiActive = m_roiActive;
  view.roiMin = m_roiMin;
  view.roiMax = m_roiMax;
  view.lodScale = m_lodScale;
  view.blockStop = ConfigManager::GetFloatVariable("blockStop");
  view.resolutionMode = m_resolutionMode;
  view.forceHighRes = m_forceHighRes;
  view.blockSize = m_blockSize;
  view.drawnBlockIDs.clear();
  // The draw list matters to predicates only under forced full resolution; elsewhere it
  // changes with every draw and must not make views differ.
  view.drawListEmpty = true;
  view.firstDrawID = -1;
  view.firstDrawHasData = false;
  if (m_forceHighRes) {
    // A std::set iterates in order: the copy is sorted for the predicates' binary search.
    view.drawnBlockIDs.assign(m_drawnBlockIDs.begin(), m_drawnBlockIDs.end());
    view.drawListEmpty = m_drawList.empty();
    if (!m_drawList.empty()) {
      view.firstDrawID = m_drawList.front().blockID;
      const Node* first = GetNodeByID(view.firstDrawID);
      view.firstDrawHasData = first && first->texture.HasData();
    }
  }
  const bool alike = SelectsAlike(view, m_state->Published());
  m_state->Publish();
  return alike;
}

void OctreeDriver::Update() {
  QueryFreeVideoMemory();
  m_memoryBudget = (ToUnsigned(m_cachedBlockCount) * uint64_t(m_blockBytes) +
                    ToUnsigned(m_freeVideoMemory[0]) * 1024) *
                   kBudgetPercent / 100;
  m_generation = m_state->BeginUpdate();
  m_uploadedThisUpdate = 0;
  m_nothingToShow = !HasTree() || m_project.GetFrameCount() == 0;
  m_refusedForRoom = false;
  if (m_nothingToShow) return;

  const Box root = RootBox();
  if (m_useFakeHeadPosition) {
    m_headPosition = m_fakeHeadPosition;
  } else if (m_core && m_core->GetVRWorldTransform()) {
    m_headPosition = HeadWorldPositionOf(m_core->GetVRWorldTransform());
  }
  // The culling frustum: 45 degrees to either side, about 42 up and 50 down, with the
  // orientation and clip distances of the last drawn eye, and from where that eye stood: a
  // picture drawn from a camera away from the head (a render, a thumbnail) refines for that
  // camera, not for the head. Before any draw, and with a fake head, it stands at the head.
  const glm::vec3 viewer = m_viewStored && !m_useFakeHeadPosition ? m_drawnEye : m_headPosition;
  m_camera.SetFrustum(1.0f, 1.0f, 0.9f, 1.2f);
  m_camera.SetPosition(viewer);
  m_camera.Update();
  const glm::mat4 model =
      m_transformation ? m_transformation->GetCorrectedTransform() : glm::mat4(1.0f);
  const glm::mat4 inverseModel =
      m_transformation ? m_transformation->GetInverseCorrectedTransform() : glm::mat4(1.0f);
  m_frustum = Frustum(m_camera.GetProjectionMatrix() * m_camera.GetViewMatrix() * model);
  m_eyeInVolume = glm::vec3(inverseModel * glm::vec4(viewer, 1.0f));
  m_showSubBoundingBoxes = ConfigManager::GetBoolVariable("showSubBoundBoxs");
  const bool sameView = PublishView();

  int depth = UsesMaskOctree() ? m_fixedLevel + 1 : ConfigManager::GetIntVariable("maxLevel");
  if (!UsesMaskOctree() && m_levelCap > 0 && (depth <= 0 || m_levelCap < depth)) depth = m_levelCap;
  m_selectionDepth = depth;
  // Debug boxes are drawn anew every frame, and the forced draw moves on every frame.
  if (sameView && m_settled.valid && m_settled.residency == m_residencyEpoch &&
      m_settled.depth == depth && m_settled.frame == m_frame &&
      m_settled.fixedLevel == m_fixedLevel && m_settled.root.min == root.min &&
      m_settled.root.max == root.max && !m_showSubBoundingBoxes && !m_forceHighRes) {
    m_roiActive = false;
    Evict();
    return;
  }
  m_settled.valid = false;

  if (m_resolutionMode == 0 && !IsCurrent(0)) {
    // The root is always wanted: its read is never dropped and no budget refuses it.
    m_state->AddMissing(1);
    Raster raster = Fetch(0, [] { return true; });
    if (raster.Valid()) {
      UploadBlock(0, std::move(raster));
      m_state->AddMissing(-1);
    }
  }
  m_lastUse[0] = int64_t(m_useCounter++);
  m_requests.clear();
  if (m_project.GetFrameCount() == 0) return;

  const std::vector<bool> leavesBefore = m_leafNodes, regionBefore = m_roiNodes;
  if (m_resolutionMode != 0) {
    SelectBlocksAtFixedLevel(0, root, 0);
    DrawSubBoundingBoxes();
  } else {
    SelectBlocks(0, root, depth);
  }
  if (m_leafNodes != leavesBefore || m_roiNodes != regionBefore) ++m_selectionChanges;
  // A region of interest applies to exactly one selection pass.
  m_roiActive = false;

  std::sort(m_requests.begin(), m_requests.end(),
            [](const BlockRequest& a, const BlockRequest& b) { return a.distance < b.distance; });
  for (const BlockRequest& request : m_requests) LoadBlock(request);
  if (m_requests.empty() && m_state->GetMissing() == 0)
    m_settled = {true, m_residencyEpoch, depth, m_frame, m_fixedLevel, root};
  Evict();
}

void OctreeDriver::SelectBlocks(int b, const Box& box, int depth) {
  const bool leaf = !(NeedsRefinement(box) && depth != 1);
  m_leafNodes[size_t(b)] = leaf;

  const int K = m_treeK;
  const int64_t first = int64_t(b) * K + 1;
  const bool hasChildren = first < m_nodeCount;
  Box childBoxes[8];
  bool allReady = true, allEmpty = true;
  if (hasChildren) {
    const View& view = m_state->Published();
    for (int i = 0; i < K; ++i) {
      const int c = int(first) + i;
      if (c >= m_nodeCount) break;
      childBoxes[i] = GetChildBox(box, i);
      const bool wanted = !view.roiActive || ::BoxMeetsRoi(view, childBoxes[i]);
      m_roiNodes[size_t(c)] = wanted;
      if (!wanted) continue;
      const bool empty = m_emptyNodes[size_t(c)];
      allReady = allReady && (empty || IsOnCardThisFrame(c));
      allEmpty = allEmpty && empty;
    }
  }
  // Forced: a block waits for its children only when they are of the deepest level.
  if (m_forceHighRes && m_pyramidHeight > 0) allReady = b < m_firstAboveDeepest;

  if (!hasChildren || leaf || !allReady || allEmpty) {
    if (!m_emptyNodes[size_t(b)]) {
      if (leaf && m_forceHighRes) RequestBlock(b, box);
      if (!leaf && !allReady) RequestChildren(b, box);
      if (m_showSubBoundingBoxes) AddDebugBox(box, hasChildren ? 1 : 10, 10);
    }
  } else if (m_forceHighRes) {
    ChildRecord records[8];
    int count = 0;
    for (int i = 0; i < K && first + i < m_nodeCount; ++i, ++count)
      records[i] = {int(first) + i, DistanceTo(childBoxes[i]), childBoxes[i]};
    SortByDistance(records, count);
    for (int i = 0; i < count; ++i) SelectBlocks(records[i].id, records[i].box, depth - 1);
  } else {
    for (int i = 0; i < K && first + i < m_nodeCount; ++i)
      if (m_roiNodes[size_t(first + i)]) SelectBlocks(int(first) + i, childBoxes[i], depth - 1);
  }
  // After the children: a parent is always stamped later than what was visited under it.
  m_lastUse[size_t(b)] = int64_t(m_useCounter++);
}

void OctreeDriver::SelectBlocksAtFixedLevel(int b, const Box& box, int level) {
  const bool taken = level == m_fixedLevel && NeedsRefinement(box);
  m_leafNodes[size_t(b)] = taken;
  if (taken && !m_emptyNodes[size_t(b)]) {
    RequestBlock(b, box);
  } else if (!taken && level < m_fixedLevel) {
    const int64_t first = int64_t(b) * m_treeK + 1;
    for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i)
      SelectBlocksAtFixedLevel(int(first) + i, GetChildBox(box, i), level + 1);
  }
  m_lastUse[size_t(b)] = int64_t(m_useCounter++);
}

void OctreeDriver::RequestBlock(int b, const Box& box) {
  if (b >= m_nodeCount || IsCurrent(b)) return;
  if (m_forceHighRes && m_drawnBlockIDs.count(b)) return;
  m_requests.push_back({b, DistanceTo(box), box, box});
}

void OctreeDriver::RequestChildren(int b, const Box& box) {
  const View& view = m_state->Published();
  const int64_t first = int64_t(b) * m_treeK + 1;
  for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i) {
    const int c = int(first) + i;
    if (IsCurrent(c) || (m_forceHighRes && m_drawnBlockIDs.count(c))) continue;
    const Box childBox = GetChildBox(box, i);
    const bool wanted = !view.roiActive || ::BoxMeetsRoi(view, childBox);
    m_roiNodes[size_t(c)] = wanted;
    // Empty children are asked for too: their failed fetch marks them again.
    if (wanted) m_requests.push_back({c, DistanceTo(childBox), box, childBox});
  }
}

IProjectView* OctreeDriver::OwnProjectView() const {
  if (!m_core) return nullptr;
  return m_isAttachedProject ? ProjectViewOf(m_core->GetAttachedProject())
                             : ProjectViewOf(m_core->GetProject());
}

IProjectView* OctreeDriver::CurrentProjectView() const {
  return ProjectViewOf(m_core ? m_core->GetCurrentProject() : nullptr);
}

GeometryRenderer* OctreeDriver::DebugRenderer() const {
  IProjectView* project = OwnProjectView();
  return project ? project->GetGrFront() : nullptr;
}

void OctreeDriver::AddDebugBox(const Box& box, int r, int g) {
  if (GeometryRenderer* renderer = DebugRenderer())
    renderer->AddBox(nullptr, box.min, box.max, glm::mat4(1.0f), -1.0f, 0.0005f, r, g, 1, 255);
}

void OctreeDriver::DrawSubBoundingBoxes() {
  if (!m_showSubBoundingBoxes) return;
  const View& view = m_state->Published();
  for (const DrawListEntry& entry : m_drawList) {
    const Node* node = GetNodeByID(entry.blockID);
    const Box box{entry.bbMin, entry.bbMax};
    if (node && node->texture.HasData() && (!view.roiActive || ::BoxMeetsRoi(view, box)))
      AddDebugBox(box, 10, 10);
  }
}

bool OctreeDriver::NeedsRefinement(const Box& box) const {
  return ::NeedsRefinement(m_state->Published(), box);
}

float OctreeDriver::GetProjectedResolution(const Box& box) const {
  return ::GetProjectedResolution(m_state->Published(), box);
}

bool OctreeDriver::IsBoxCutAway(const Box& box, const glm::vec4& plane) {
  return ::IsBoxCutAway(box, plane);
}

bool OctreeDriver::BoxMeetsRoi(const Box& box) const {
  return box.min.x < m_roiMax.x && box.max.x > m_roiMin.x && box.min.y < m_roiMax.y &&
         box.max.y > m_roiMin.y && box.min.z < m_roiMax.z && box.max.z > m_roiMin.z;
}

// ---------------------------------------------------------------------------------------
// The block cache

Raster OctreeDriver::Fetch(int blockID, ProjectIO::CancelCallback predicate) {
  // The block's slot: the project reads the record it names (none for 0 and 1).
  if (UsesMaskOctree())
    return m_project.GetBlockWithMask(m_frame, blockID, MaskSlot(blockID), true,
                                      std::move(predicate));
  return m_project.GetBlock(m_frame, blockID, true, std::move(predicate));
}

bool OctreeDriver::HasRoom() const {
  const uint64_t bytes = uint64_t(m_blockBytes);
  const uint64_t cached = ToUnsigned(m_cachedBlockCount);
  if (m_resolutionMode != 0) return m_cacheCapacity >= cached * bytes;
  if (UsesMaskOctree())
    return m_cacheCapacity >=
           (cached + 1) * bytes +
               (uint64_t(std::max(m_maskTextureCount, 0)) + 1) * uint64_t(m_maskBlockBytes);
  return m_memoryBudget >= cached * bytes &&
         ToUnsigned(m_freeVideoMemory[0]) * 1024 >= kFreeBlocksReserve * bytes;
}

bool OctreeDriver::Fits() const {
  return HasRoom() &&
         ToUnsigned(m_uploadedThisUpdate) * uint64_t(m_blockBytes) <= kUploadBytesPerUpdate;
}

void OctreeDriver::LoadBlock(const BlockRequest& request) {
  const int id = request.blockID;
  if (id < 0 || id >= m_nodeCount) return;
  // Counted before the read is queued, so that a worker dropping it at once never takes the
  // count below what this update asked for.
  m_state->AddMissing(1);
  Raster raster = Fetch(id, OctreeReadPredicate{m_state, id, request.conditionBox, m_generation});
  if (raster.Valid() && Fits()) {
    UploadBlock(id, std::move(raster));
    m_state->AddMissing(-1);
    return;
  }
  // Read, and no room on the card (the free memory short of the reserve, or a fixed
  // capacity full): the view gets no finer than what is on the card.
  if (raster.Valid() && !HasRoom()) m_refusedForRoom = true;
  if (!m_project.DoesBlockExist(m_frame, id) && !m_emptyNodes[size_t(id)]) {
    m_emptyNodes[size_t(id)] = true;
    TouchResidency();
  }
}

namespace {

template <typename T>
T BrightestOf(const Raster& raster) {
  const glm::ivec3 n = raster.GetSize();
  T best = 0;
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      const uint8_t* bytes = raster.GetScanLinePtr(y, z);
      if (!bytes) return std::numeric_limits<T>::max();
      for (int x = 0; x < n.x; ++x) {
        T v;
        std::memcpy(&v, bytes + size_t(x) * sizeof(T), sizeof(T));
        best = std::max(best, v);
      }
    }
  return best;
}

template <typename T>
void BrickPeaksOf(const Raster& raster, int edge, Raster& peaks) {
  const glm::ivec3 n = raster.GetSize();
  for (int z = 0; z < n.z; ++z)
    for (int y = 0; y < n.y; ++y) {
      const uint8_t* bytes = raster.GetScanLinePtr(y, z);
      uint8_t* row = peaks.GetScanLinePtr(y / edge, z / edge);
      for (int x = 0; x < n.x; ++x) {
        T v, best;
        std::memcpy(&v, bytes + size_t(x) * sizeof(T), sizeof(T));
        uint8_t* at = row + size_t(x / edge) * sizeof(T);
        std::memcpy(&best, at, sizeof(T));
        if (v > best) std::memcpy(at, &v, sizeof(T));
      }
    }
}

}  // namespace

Raster OctreeDriver::BrickPeaks(const Raster& raster, int edge) {
  const Raster::DataType type = raster.GetDataType();
  const glm::ivec3 n = raster.GetSize();
  if (!raster.Valid() || edge < 1 || (type != Raster::R8 && type != Raster::R16) || n.x < 1 ||
      n.y < 1 || n.z < 1 || !raster.GetScanLinePtr(0, 0))
    return Raster();
  Raster peaks = Raster::ConstructEmpty(type, (n + glm::ivec3(edge - 1)) / edge);
  if (type == Raster::R8)
    BrickPeaksOf<uint8_t>(raster, edge, peaks);
  else
    BrickPeaksOf<uint16_t>(raster, edge, peaks);
  return peaks;
}

float OctreeDriver::BrightestSample(const Raster& raster) {
  if (!raster.Valid()) return 1.0f;
  if (raster.GetDataType() == Raster::R8) return float(BrightestOf<uint8_t>(raster)) / 255.0f;
  if (raster.GetDataType() == Raster::R16) return float(BrightestOf<uint16_t>(raster)) / 65535.0f;
  return 1.0f;
}

void OctreeDriver::UploadBlock(int id, Raster raster) {
  TouchResidency();
  Node& node = m_nodes[size_t(id)];
  // `loaded` marks exactly the ids in the heap: a block whose raster happens to be the size
  // of the placeholder must not enter the heap twice.
  if (!node.loaded) {
    node.loaded = true;
    m_cachedBlockCount += 1;
    m_cacheHeap.Push(uint64_t(id));
  }
  node.texture.frame = m_frame;
  m_lastUse[size_t(id)] = int64_t(m_useCounter++);
  node.peak = BrightestSample(raster);
  // The brick maxima hold for nearest texels only: a filtered sample mixes neighbour bricks.
  Raster peaks =
      ConfigManager::GetBoolVariable("interpolateVoxels") ? Raster() : BrickPeaks(raster);
  if (peaks.Valid()) {
    if (!node.bricks) node.bricks = std::make_unique<VolumeTexture>();
    node.bricks->SetRaster(std::move(peaks));
  } else if (node.bricks) {
    node.bricks->Reset();
  }
  node.texture.SetRaster(std::move(raster));
  // Where the card's memory is the system's, the project's cached copy would hold the block
  // twice; an evicted block is read again from the file.
  if (m_texturesShareSystemMemory && !UsesMaskOctree()) m_project.ForgetBlock(m_frame, id);
  if (UsesMaskOctree() && !m_maskTextures[size_t(id)].HasData()) {
    VolumeTexture& mask = m_maskTextures[size_t(id)];
    mask.frame = 0;
    mask.SetRaster(m_project.GetMaskBlockRaster(id));
    // A refused mask raster leaves the placeholder, which is not counted.
    if (mask.HasData()) m_maskTextureCount += 1;
    if (QF::GL::IsLoaded()) {
      mask.Bind(kMaskTextureUnit);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      mask.Unbind();
    }
  }
  // New data: the histogram shown on the tablet is computed again.
  if (m_core && IsTabletVisible(m_core->GetTablet())) m_createHistogram = true;
  m_uploadedThisUpdate += 1;
}

bool OctreeDriver::EvictOne(bool& rebuilt, bool withMask) {
  uint64_t id = 0;
  if (!rebuilt) {
    // The stamps changed since the ids were pushed. They stay unchanged while evicting, so
    // one rebuild orders every victim of this run.
    std::lock_guard<std::mutex> lock(m_cacheHeap.mutex);
    m_cacheHeap.Rebuild();
    rebuilt = true;
  }
  if (!m_cacheHeap.Pop(id)) return false;
  TouchResidency();
  Node& node = m_nodes[size_t(id)];
  node.ReleaseTextures();
  node.loaded = false;
  m_cachedBlockCount -= 1;
  // A mask edited since preview began stays until it is saved: a reload would bring the
  // project's copy from before the edit.
  if (withMask && m_maskTextures[size_t(id)].HasData() && !m_maskEdited[size_t(id)]) {
    m_maskTextures[size_t(id)].Reset();
    m_maskTextureCount -= 1;
  }
  return true;
}

void OctreeDriver::Evict() {
  const uint64_t bytes = uint64_t(m_blockBytes);
  const uint64_t maskBytes = uint64_t(m_maskBlockBytes);
  bool rebuilt = false;
  if (m_resolutionMode != 0) {
    m_memoryBudget = m_cacheCapacity;
  } else if (UsesMaskOctree()) {
    while (m_cachedBlockCount > 0 &&
           ToUnsigned(m_cachedBlockCount) * bytes + ToUnsigned(m_maskTextureCount) * maskBytes >
               m_cacheCapacity) {
      if (!EvictOne(rebuilt, true)) break;
    }
    return;
  }
  auto freeIsShort = [&] {
    return ToUnsigned(m_freeVideoMemory[0]) * 1024 < kFreeBlocksReserve * bytes;
  };
  while (m_cachedBlockCount > 0 && (ToUnsigned(m_cachedBlockCount) * bytes > m_memoryBudget ||
                                    (m_forceHighRes && freeIsShort()))) {
    if (!EvictOne(rebuilt, false)) break;
    if (m_forceHighRes) QueryFreeVideoMemory();
  }
}

void OctreeDriver::ClearCache() {
  TouchResidency();
  std::vector<uint64_t> cached;
  {
    std::lock_guard<std::mutex> lock(m_cacheHeap.mutex);
    cached.swap(m_cacheHeap.elements);
  }
  for (uint64_t id : cached) {
    Node& node = m_nodes[size_t(id)];
    node.ReleaseTextures();
    node.loaded = false;
  }
  m_cachedBlockCount = 0;
  m_drawList.clear();
}

void OctreeDriver::ReduceCacheByIDs(const std::set<uint64_t>& keep) {
  TouchResidency();
  std::vector<uint64_t> cached;
  {
    std::lock_guard<std::mutex> lock(m_cacheHeap.mutex);
    cached.swap(m_cacheHeap.elements);
  }
  std::vector<uint64_t> kept;
  kept.reserve(cached.size());
  for (uint64_t id : cached) {
    if (keep.count(id)) {
      kept.push_back(id);
      continue;
    }
    Node& node = m_nodes[size_t(id)];
    node.ReleaseTextures();
    node.loaded = false;
    m_cachedBlockCount -= 1;
  }
  std::lock_guard<std::mutex> lock(m_cacheHeap.mutex);
  m_cacheHeap.elements.swap(kept);
  m_cacheHeap.Rebuild();
}

bool OctreeDriver::CanKeyFramingProceed() const {
  // A read the card had no room for (its free memory short of the reserve) will not be
  // uploaded however long the caller waits, as when one more block would pass the budget.
  if (m_refusedForRoom) return true;
  const uint64_t oneMore = uint64_t(m_blockBytes) * (ToUnsigned(m_cachedBlockCount) + 1);
  return !(m_state->GetMissing() != 0 && m_memoryBudget >= oneMore);
}

bool OctreeDriver::IsDrawListComplete() const {
  for (const DrawListEntry& entry : m_drawList) {
    const int b = entry.blockID;
    if (b < 0 || b >= m_nodeCount || m_leafNodes[size_t(b)]) continue;
    const int64_t first = int64_t(b) * m_treeK + 1;
    for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i) {
      const size_t c = size_t(first + i);
      if (m_roiNodes[c] && !m_emptyNodes[c] && !m_nodes[c].texture.HasData()) return false;
    }
  }
  return true;
}

OctreeDriver::ViewBlocks OctreeDriver::GetViewBlocks() const {
  ViewBlocks count;
  if (!HasTree() || m_nothingToShow || m_resolutionMode != 0) return count;
  CountViewBlocks(0, RootBox(), m_selectionDepth, count);
  return count;
}

void OctreeDriver::CountViewBlocks(int b, const Box& box, int depth, ViewBlocks& count) const {
  // The selection's own test of a leaf, without its wait for children on the card.
  const bool leaf = !(NeedsRefinement(box) && depth != 1);
  const int64_t first = int64_t(b) * m_treeK + 1;
  bool refined = false;
  if (!leaf && first < m_nodeCount) {
    for (int i = 0; i < m_treeK && first + i < m_nodeCount; ++i) {
      const size_t c = size_t(first + i);
      if (!m_roiNodes[c] || m_emptyNodes[c]) continue;
      refined = true;
      CountViewBlocks(int(c), GetChildBox(box, i), depth - 1, count);
    }
  }
  // A leaf, or a block whose children are all empty or outside the region, is drawn itself.
  if (!refined && !m_emptyNodes[size_t(b)]) {
    ++count.wanted;
    count.onCard += IsOnCardThisFrame(b);
  }
}

bool OctreeDriver::IsViewLoaded() const {
  if (!HasTree() || m_nothingToShow) return true;
  if (m_settled.valid && m_settled.residency == m_residencyEpoch) return true;
  if (m_refusedForRoom) return true;
  const uint64_t oneMore = uint64_t(m_blockBytes) * (ToUnsigned(m_cachedBlockCount) + 1);
  return m_memoryBudget < oneMore;
}

int OctreeDriver::GetCountOfMissingBlock() const {
  return m_state->GetMissing();
}

int OctreeDriver::GetMaxCachedBlockCount() const {
  return UsesMaskOctree() ? m_maxCachedBlockCountWithMask : m_maxCachedBlockCount;
}

// ---------------------------------------------------------------------------------------
// Draw lists

Box OctreeDriver::GetChildBox(const Box& box, int child) const {
  const glm::vec3 centre = (box.min + box.max) * 0.5f;
  const int children = m_treeK == 8 ? 8 : m_treeK == 4 ? 4 : 0;
  if (children == 0) {
    OVASSERT(false, "Octree driver: no child boxes for K %d", m_treeK);
    return Box{};
  }
  if (child < 0 || child >= children) {
    OVASSERT(false, "Octree driver: child %d outside 0..%d", child, children - 1);
    return box;
  }
  Box result = box;
  for (int axis = 0; axis < (children == 8 ? 3 : 2); ++axis) {
    if (child & (1 << axis))
      result.min[axis] = centre[axis];
    else
      result.max[axis] = centre[axis];
  }
  return result;
}

void OctreeDriver::CollectDrawList(int b, const Box& box) {
  if (b < 0 || b >= m_nodeCount) return;
  const int K = m_treeK;
  const int64_t first = int64_t(b) * K + 1;
  bool canDescend = true, hasSomething = false;
  for (int i = 0; i < K && first + i < m_nodeCount; ++i) {
    const size_t c = size_t(first + i);
    if (!m_roiNodes[c]) continue;
    const bool empty = m_emptyNodes[c];
    canDescend = canDescend && (empty || m_nodes[c].texture.HasData());
    hasSomething = hasSomething || !empty;
  }
  if (first >= m_nodeCount || m_leafNodes[size_t(b)] || !canDescend || !hasSomething) {
    if (!m_emptyNodes[size_t(b)]) m_drawList.push_back({box.min, box.max, b});
    return;
  }
  ChildRecord records[8];
  for (int i = 0; i < K; ++i) {
    const Box childBox = GetChildBox(box, i);
    const bool walked = first + i < m_nodeCount && m_roiNodes[size_t(first + i)];
    records[i] = {walked ? int(first) + i : -1, DistanceTo(childBox), childBox};
  }
  SortByDistance(records, K);
  for (int i = 0; i < K; ++i)
    if (records[i].id != -1) CollectDrawList(records[i].id, records[i].box);
}

void OctreeDriver::CollectFixedLevelDrawList(int b, const Box& box, std::set<uint64_t>& keep) {
  if (b < 0 || b >= m_nodeCount) return;
  CollectFixedLevel(b, box, LevelOf(b), keep);
}

void OctreeDriver::CollectFixedLevel(int b, const Box& box, int level, std::set<uint64_t>& keep) {
  if (b >= m_nodeCount) return;
  if (level == m_fixedLevel) {
    if (m_leafNodes[size_t(b)] && !m_emptyNodes[size_t(b)] &&
        m_nodes[size_t(b)].texture.HasData()) {
      m_drawList.push_back({box.min, box.max, b});
      keep.insert(uint64_t(b));
    }
    return;
  }
  // Below the fixed level there is nothing to collect.
  if (level > m_fixedLevel) return;
  const int K = m_treeK;
  const int64_t first = int64_t(b) * K + 1;
  ChildRecord records[8];
  for (int i = 0; i < K; ++i) {
    const Box childBox = GetChildBox(box, i);
    records[i] = {first + i < m_nodeCount ? int(first + i) : -1, DistanceTo(childBox), childBox};
  }
  SortByDistance(records, K);
  for (int i = 0; i < K; ++i)
    if (records[i].id != -1) CollectFixedLevel(records[i].id, records[i].box, level + 1, keep);
}

void OctreeDriver::CollectHighResDrawList(int b, const Box& box) {
  if (b < 0 || b >= m_nodeCount) return;
  const int K = m_treeK;
  const int64_t first = int64_t(b) * K + 1;
  if (first >= m_nodeCount || m_leafNodes[size_t(b)]) {
    if (!m_drawnBlockIDs.count(b)) m_drawList.push_back({box.min, box.max, b});
    return;
  }
  ChildRecord records[8];
  for (int i = 0; i < K; ++i) {
    const Box childBox = GetChildBox(box, i);
    records[i] = {int(first) + i, DistanceTo(childBox), childBox};
  }
  SortByDistance(records, K);
  for (int i = 0; i < K; ++i) CollectHighResDrawList(records[i].id, records[i].box);
}

void OctreeDriver::SetCreateHistogram(bool create, int mode, bool ofMask) {
  // A pending request keeps its mode: the pass that answers it is already asked for.
  if (m_createHistogram) return;
  m_createHistogram = create;
  m_histogramMode = mode;
  m_histogramOfMask = ofMask;
}

void OctreeDriver::ResetHistogram() {
  m_averageIntensities = glm::vec4(0.0f);
  const int channels = HasTree() ? std::clamp(m_valueChannels, 0, 4) : 0;
  for (int c = channels; c < 4; ++c) m_averageIntensities[c] = -1.0f;
  m_porosity = 0.0f;
  m_histogram.assign(256, glm::vec4(0.0f));
}
