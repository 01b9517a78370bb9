// ROIManager: the box, the stored ROIs, selection, undo id pairs, box editing and the
// per-frame drawing and sharing.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/countingpointmanager/countingpointmanager.h"
#include "foundation/countingpointmanager/countproofreader.h"
#include "foundation/meshset/meshset.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/densevoxelrenderer.h"
#include "foundation/voxels/octreedriver.h"
#include "foundation/voxels/projectdatatypes.h"
#include "foundation/voxels/renderschemes/renderschemes.h"
#include "geometryrenderer/geometryrenderer.h"
#include "geometryrenderer/readablelabel.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfvr/qfcamera.h"
#include "statesync/worldstate.h"

namespace {

// Corner i has x from the upper corner when bit 4 is set, y with bit 2, z with bit 1.
constexpr int kRoiEdgeCorners[12][2] = {{0, 1}, {0, 2}, {0, 4}, {7, 6}, {7, 5}, {7, 3},
                                        {6, 4}, {5, 4}, {2, 3}, {1, 3}, {1, 5}, {2, 6}};

// Gives p as a fraction of the box on each axis, the form in which SetROIBox() receives corners
// here. With a box from -50 to 50, a value of 25 becomes (25 + 50) / 100 = 0.75. A flat axis
// yields 0 instead of a division by zero, and values outside the box are not clamped.
glm::vec3 RoiNormalised(const glm::vec3& p, const Box& box) {
  const glm::vec3 extent = box.max - box.min;
  glm::vec3 n(0.0f);
  for (int a = 0; a < 3; ++a) n[a] = extent[a] != 0.0f ? (p[a] - box.min[a]) / extent[a] : 0.0f;
  return n;
}

}  // namespace

// ---- The project ------------------------------------------------------------------------

VoxelProject* ROIManager::OwnProject() const {
  // Null is a normal result here: no core, or a main project that is not a voxel project. Code
  // that uses the result has to test it first.
  if (!m_core) return nullptr;
  if (m_attached) return m_core->GetAttachedProject();
  BaseProject* project = m_core->GetProject();
  return project ? project->ToVoxelProject() : nullptr;
}

// The shared pointer keeps the renderer alive while the caller works with it. It is empty when
// there is no project or the renderer no longer exists.
std::shared_ptr<DenseVoxelRenderer> ROIManager::Renderer() const {
  VoxelProject* project = OwnProject();
  return project ? project->GetDVR().lock() : nullptr;
}

// Without a placement the box falls back to -1 to 1 on each axis, so callers get a box with an
// extent.
Box ROIManager::ProjectBox() const {
  VoxelProject* project = OwnProject();
  ITransformation* placement = project ? project->GetTransformation() : nullptr;
  return placement ? placement->GetBoundingBox() : Box{glm::vec3(-1.0f), glm::vec3(1.0f)};
}

Box ROIManager::ImageBox() const {
  Box box = ProjectBox();
  VoxelProject* project = OwnProject();
  if (!project) return box;
  // The block tree pads the image at its far sides to whole blocks; the region keeps to the
  // image's own voxels, from the tree's first corner, so that its extent and its data size
  // are the image's. A project that did not record its image size keeps the tree's box.
  const glm::ivec3 image = project->GetProjectFile().GetUnpaddedImageDimensions();
  for (int a = 0; a < 3; ++a) {
    // The two corners may come in either order, so they are sorted per axis before use. With a
    // tree from -64 to 64 and an image 100 voxels wide, the axis becomes -64 to 36. A recorded
    // size of 0, or one at least as large as the tree, leaves the axis as it was.
    const float lo = std::min(box.min[a], box.max[a]), hi = std::max(box.min[a], box.max[a]);
    if (image[a] > 0 && float(image[a]) < hi - lo) {
      box.min[a] = lo;
      box.max[a] = lo + float(image[a]);
    }
  }
  return box;
}

glm::vec3 ROIManager::ClampToProjectBox(const glm::vec3& p) const {
  // Without a project there is no box to keep to.
  if (!OwnProject()) return p;
  const Box box = ImageBox();
  glm::vec3 q = p;
  for (int a = 0; a < 3; ++a) {
    // std::clamp requires its lower bound not to exceed its upper one, hence the sorting.
    const float lo = std::min(box.min[a], box.max[a]), hi = std::max(box.min[a], box.max[a]);
    q[a] = std::clamp(q[a], lo, hi);
  }
  return q;
}

// This reads the current project, not OwnProject(). The fallback of 1 leaves voxel counts
// unchanged when they are multiplied by it.
glm::vec3 ROIManager::CurrentVoxelSize() const {
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  return project ? project->GetProjectFile().GetVoxelSize() : glm::vec3(1.0f);
}

// 0, 1 and 2 index the x, y and z components. Any other configured value becomes -1, which callers
// treat as having no segmentation plane.
int ROIManager::PlaneAxis() const {
  const int p = ConfigManager::GetIntVariable("imagingPlaneFor2DSegmentation");
  return p >= 0 && p <= 2 ? p : -1;
}

// The format must hold exactly one %d. A name longer than 63 characters would be cut off by the
// buffer.
std::string ROIManager::RoiKey(const char* format, int id) const {
  char name[64];
  std::snprintf(name, sizeof name, format, id);
  return m_db.ExperimentKey(name);
}

void ROIManager::Recount() {
  BaseProject* project = m_core ? m_core->GetProject() : nullptr;
  if (!project) return;
  CountingPointManager* counting = project->GetCountingPointManager();
  // Nothing is reset unless the counting manager is in state 0. In any other state both the
  // proofreader and the menu flags are left alone.
  if (!counting || counting->GetState() != 0) return;
  if (CountProofreader* proofreader = project->GetCountProofreader()) proofreader->Reset();
  counting->SetAreMenusDirty({true, true});
}

// ---- The box ----------------------------------------------------------------------------

void ROIManager::SetRoiBB(const glm::vec3& a, const glm::vec3& b, bool show) {
  // Any two opposite corners will do: (5, 0, 9) and (1, 4, 2) are stored as (1, 0, 2) and (5, 4,
  // 9). Each is then pulled into the image box.
  m_min = ClampToProjectBox(glm::min(a, b));
  m_max = ClampToProjectBox(glm::max(a, b));
  // Must run after the corners are set and before they are used: it replaces the plane axis of
  // m_min and m_max with the current slice, and both the dimensions and SetShowRoi() below read
  // the result.
  if (m_is2DSegmentationMode) Perform2DSegmentationSlice();
  m_roiDimensions = glm::abs(m_max - m_min);
  SetShowRoi(show);
  Recount();
}

void ROIManager::SetShowRoi(bool show) {
  m_showRoi = show;
  VoxelProject* project =
      m_core ? (m_attached ? m_core->GetAttachedProject() : m_core->GetCurrentProject()) : nullptr;
  if (!project) return;
  std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  RenderSchemes* schemes = project->GetRenderSchemes();
  RenderSchemes::Render* render =
      schemes ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
  ITransformation* placement = project->GetTransformation();
  const Box box = placement ? placement->GetBoundingBox() : Box{glm::vec3(-1.0f), glm::vec3(1.0f)};
  if (show) {
    if (render) render->EnableOption("ROI", true, false);
    // The octree takes the corners in voxels, whereas the renderer takes them as fractions of the
    // placement box. That is the whole box, not the trimmed one from ImageBox(), so a region over
    // the full image can end below 1.
    project->GetOctree()->SetRoi(m_min, m_max);
    project->GetOctree()->ClearCache();
    if (renderer) renderer->SetROIBox(RoiNormalised(m_min, box), RoiNormalised(m_max, box), false);
  } else {
    // The option stays on while the renderer holds an edited mask.
    if (render) render->EnableOption("ROI", renderer && renderer->IsMaskDirty(), false);
    // Only the renderer is given an empty box. m_min and m_max stay as they are, so calling
    // SetShowRoi(true) later brings back the same region.
    if (renderer) renderer->SetROIBox(glm::vec3(0.0f), glm::vec3(0.0f), true);
  }
}

void ROIManager::ResetROI() {
  SetRoiBB(glm::vec3(0.0f), glm::vec3(0.0f), false);
  // Makes the next Update() send the box, refresh the mesh clipping and record a key frame. In
  // that frame the shared box is not read, so it cannot overwrite this reset first.
  m_performRoi = true;
  if (std::shared_ptr<DenseVoxelRenderer> renderer = Renderer()) {
    renderer->ResetMaskBuffer(false);
    renderer->SetMaskDirty(false);
  }
  if (VoxelProject* project = OwnProject()) project->GetOctree()->ResetMaskedVolume();
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateROI({glm::vec3(0.0f), glm::vec3(0.0f)}, false, false);
}

bool ROIManager::IsRoiValid() const {
  // A hidden box restricts nothing and so counts as valid. A shown one needs at least 2 voxels on
  // each axis: 10 x 10 x 1.5 is refused.
  if (!m_showRoi) return true;
  // The project's space counts voxels: the box's extent is its depth in voxels.
  const glm::vec3& voxels = m_roiDimensions;
  return voxels.x >= 2.0f && voxels.y >= 2.0f && voxels.z >= 2.0f;
}

// Multiplies voxels, frames and bytes per voxel. A region of 100 x 100 x 10 voxels with 3 frames
// and 2 bytes per voxel gives 600,000 bytes. Id 0 measures the current box, other ids a stored
// region. The product is formed in double because float could not hold large voxel counts exactly.
uint64_t ROIManager::GetROIDataSize(int id, int channels) const {
  VoxelProject* project = m_core ? m_core->GetCurrentProject() : nullptr;
  if (!project || channels == 0) return 0;
  ProjectIO::Project file = project->GetProjectFile();
  // In voxels, as the project's space counts them.
  glm::dvec3 size(m_roiDimensions);
  if (id != 0) {
    // Clearing the size first means that an id not in the list reports 0 bytes, not the size of
    // the current box.
    size = glm::dvec3(0.0);
    for (const RoiMeta& roi : m_roiList)
      if (roi.id == id) {
        size = glm::abs(glm::dvec3(roi.max) - glm::dvec3(roi.min));
        break;
      }
  }
  const Raster::DataType type =
      ProjectIO::DataTypeAndChannelToRasterType(file.GetDataType(), ProjectIO::Channels(channels));
  // The value -1 marks a combination of data type and channels that has no raster type. It counts
  // as 0 bytes, and GetBytesPerVoxel() is not asked about it.
  const uint64_t bytesPerVoxel =
      uint64_t(type) == uint64_t(Raster::DataType(-1)) ? 0 : Raster::GetBytesPerVoxel(type);
  const double voxels = size.x * size.y * size.z;
  // A negative frame count is treated as 0 before the conversion to unsigned. Adding 0.5 rounds to
  // the nearest byte instead of cutting off.
  return uint64_t(voxels * double(std::max(0, file.GetFrameCount())) * double(bytesPerVoxel) + 0.5);
}

// Units are decimal and the limits are exclusive: 1000 bytes stay in bytes as 1000.00, while 1500
// become 1.50 in KB.
std::string ROIManager::ConvertROIDataSizeToString(uint64_t bytes) {
  double x = double(bytes);
  const char* unit = " B";
  if (x > 1e12) {
    unit = " TB";
    x *= 1e-12;
  } else if (x > 1e9) {
    unit = " GB";
    x *= 1e-9;
  } else if (x > 1e6) {
    unit = " MB";
    x *= 1e-6;
  } else if (x > 1000.0) {
    unit = " KB";
    x *= 0.001;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", x, unit);
  return text;
}

// ---- Stored ROIs ------------------------------------------------------------------------

bool ROIManager::RoiOrder(int a, int b) {
  // Stored regions have positive ids and temporary ones negative. Stored ones come first and both
  // kinds run from oldest to newest, for example 1, 2, 5, -1, -2.
  if (a > 0 && b > 0) return a < b;
  if (a < 0 && b < 0) return a > b;
  return a > 0 && b <= 0;
}

// Rebuilds the list and both id counters from the roiMeta records. The new list is built aside and
// swapped in at the end, replacing whatever an earlier database had supplied.
void ROIManager::InjectDB(ProjectIO::DBAccessor db) {
  m_db = std::move(db);
  RoiMetaList list;
  int largest = 0, smallest = 0, skipped = 0;
  for (ProjectIO::DBIterator it = m_db.NewPrefixIterator(m_db.ExperimentKey("roiMeta::"));
       it.Valid(); it.Next()) {
    if (it.IsValueEmpty()) continue;
    const leveldb::Slice value = it.ValueSlice();
    // A damaged record must not stop the project opening.
    if (value.size() < size_t(kRoiMetaSize)) {
      ++skipped;
      continue;
    }
    RoiMeta roi;
    // The record holds the id in bytes 0 to 3, the lower corner in 4 to 15 and the upper corner in
    // 16 to 27. SaveRoiMeta() writes the same layout, so the two must change together. memcpy is
    // used because the database's bytes need not be aligned for int or float.
    std::memcpy(&roi.id, value.data(), 4);
    std::memcpy(static_cast<void*>(&roi.min), value.data() + 4, 12);
    std::memcpy(static_cast<void*>(&roi.max), value.data() + 16, 12);
    // Both extremes start at 0, so an empty database leads to next ids 1 and -1. With ids 1, 4 and
    // -2 stored, the next ones are 5 and -3; gaps such as 2 and 3 are not filled.
    largest = std::max(largest, roi.id);
    smallest = std::min(smallest, roi.id);
    list.push_back(roi);
  }
  if (skipped > 0) PrintFunc(1, "%d stored ROI records are too short and were skipped.", skipped);
  // Keys compared as text put 10 before 2, so the order of iteration cannot be relied on for the
  // list.
  std::stable_sort(list.begin(), list.end(),
                   [](const RoiMeta& a, const RoiMeta& b) { return RoiOrder(a.id, b.id); });
  m_roiList.swap(list);
  m_roiCount = int(m_roiList.size());
  // A stored id at the end of int's range leaves no id after it: 0, and nothing more is saved
  // of that kind.
  m_nextRoiID = largest == INT_MAX ? 0 : largest + 1;
  m_nextTemporaryRoiID = smallest == INT_MIN ? 0 : smallest - 1;
}

void ROIManager::SaveRoiMeta(bool temporary) {
  // Two zero corners stand for having no region, so there is nothing to save and no id is used up.
  if (m_min == glm::vec3(0.0f) && m_max == glm::vec3(0.0f)) return;
  const int id = temporary ? m_nextTemporaryRoiID : m_nextRoiID;
  if (id == 0) {
    PrintFunc(2, "The ROI was not saved: every %s ROI id is taken.",
              temporary ? "temporary" : "stored");
    return;
  }
  // Advances the counter away from 0, upwards for stored regions and downwards for temporary ones.
  // At the end of int's range it becomes 0, which the check above then refuses, so the step never
  // overflows.
  if (temporary)
    m_nextTemporaryRoiID = id == INT_MIN ? 0 : id - 1;
  else
    m_nextRoiID = id == INT_MAX ? 0 : id + 1;
  if (MultiplayerClient* client = m_core ? m_core->GetMultiplayerClient() : nullptr)
    client->UpdateROI({m_min, m_max}, true, temporary);
  m_selectedRoiID = id;
  m_roiList.push_back({id, m_min, m_max});
  std::stable_sort(m_roiList.begin(), m_roiList.end(),
                   [](const RoiMeta& a, const RoiMeta& b) { return RoiOrder(a.id, b.id); });
  m_roiCount = int(m_roiList.size());
  // In demo mode the region is put in the list but gets no roiMeta record, so a later InjectDB()
  // will not find it.
  if (!ConfigManager::GetBoolVariable("demoMode")) {
    // The record's form is the physical box divided by the voxel size: the box as it is.
    std::string bytes(size_t(kRoiMetaSize), '\0');
    std::memcpy(bytes.data(), &id, 4);
    std::memcpy(bytes.data() + 4, &m_min, 12);
    std::memcpy(bytes.data() + 16, &m_max, 12);
    m_db.Put(RoiKey("roiMeta::%d", id), bytes);
  }
  WriteCornerRecords(id);
}

// Writes the current box, not the list entry for this id. The caller must therefore make sure that
// m_min and m_max are the box belonging to the id.
void ROIManager::WriteCornerRecords(int id) {
  // These hold the corners in physical units about the volume's centre.
  const glm::vec3 voxel = m_db.ReadVec3("voxelSize", glm::vec3(1.0f));
  // A corner at voxel -50 with a voxel size of 0.2 is stored as -10. The roiMeta record, by
  // contrast, keeps the corner in voxels.
  m_db.WriteVec3(RoiKey("roiMin::%d", id), m_min * voxel);
  m_db.WriteVec3(RoiKey("roiMax::%d", id), m_max * voxel);
}

void ROIManager::SelectRoiByID(int id) {
  m_resizingForMaskOctree = false;
  m_selectedRoiID = id;
  const auto found = std::find_if(m_roiList.begin(), m_roiList.end(),
                                  [id](const RoiMeta& roi) { return roi.id == id; });
  VoxelProject* project = OwnProject();
  std::shared_ptr<DenseVoxelRenderer> renderer = Renderer();
  // There are two outcomes: a known id loads and locks its region, while 0 or an id missing from
  // the list falls through to the clearing code at the end.
  if (id != 0 && found != m_roiList.end()) {
    if (renderer) renderer->SetUsesMaskOctree(true);
    SetRoiBB(found->min, found->max, true);
    m_isRoiDrawn = true;
    m_locked = true;
    m_performRoi = true;
    if (project && project->GetMeshSetPtr()) project->GetMeshSetPtr()->UpdateRoiClipping();
    m_maskEditMode = 0;
    if (renderer) {
      // Marking the mask dirty also keeps the renderer's ROI option on if the box is hidden later,
      // since SetShowRoi(false) checks that flag.
      renderer->SetMaskDirty(true);
      renderer->SetMaskID(m_maskID);
    }
    m_needRunCountShader = true;
    // Undo does not reach back across the selection of a stored region.
    m_undoIdPairs.clear();
    if (project) {
      // The histogram and colocalisation come last, once the new box is in place.
      project->CreateHistogram();
      project->CalculateColoc();
    }
    return;
  }
  if (project) project->GetOctree()->SetResolutionMode(0);
  if (renderer) renderer->SetUsesMaskOctree(false);
  m_isRoiDrawn = false;
  // Must be cleared before ResetROI(). In 2D segmentation mode that call reaches
  // Perform2DSegmentationSlice(), which writes corner records for the selected id while the box is
  // locked, and the selected id may now be 0.
  m_locked = false;
  ResetROI();
  if (project) {
    project->CreateHistogram();
    project->CalculateColoc();
  }
}

// Removes the region from the list and deletes its mask record. With keepMeta the roiMeta record
// survives, so the region returns to the list at the next InjectDB(). The current selection and
// box are not touched.
void ROIManager::EraseROI(int id, bool keepMeta) {
  const auto found = std::find_if(m_roiList.begin(), m_roiList.end(),
                                  [id](const RoiMeta& roi) { return roi.id == id; });
  if (found == m_roiList.end()) return;
  m_roiList.erase(found);
  m_roiCount = int(m_roiList.size());
  // In demo mode the region disappears from the list only; its records stay in the database.
  if (ConfigManager::GetBoolVariable("demoMode")) return;
  char name[64];
  if (!keepMeta) {
    std::snprintf(name, sizeof name, "roiMeta::%d", id);
    m_db.DeleteExperimentKey(name);
  }
  std::snprintf(name, sizeof name, "roiMask::%d", id);
  m_db.DeleteExperimentKey(name);
}

// ---- Undo id pairs and the mask -----------------------------------------------------------

void ROIManager::PushUndoIdPair(const glm::uvec2& pair) {
  // A pair starting with 0 or mapping an id to itself is not kept. This also lets callers
  // recognise an empty list, because PopUndoIdPair() returns (0, 0) then and no stored pair begins
  // with 0.
  if (pair.x == 0 || pair.x == pair.y) return;
  // Only an immediate repeat is dropped. Pushing (3, 5) twice stores it once, but (3, 5), (5, 3),
  // (3, 5) stores all three.
  if (!m_undoIdPairs.empty() && m_undoIdPairs.back() == pair) return;
  m_undoIdPairs.push_back(pair);
}

glm::uvec2 ROIManager::PopUndoIdPair() {
  if (m_undoIdPairs.empty()) return glm::uvec2(0);
  const glm::uvec2 top = m_undoIdPairs.back();
  m_undoIdPairs.pop_back();
  return top;
}

void ROIManager::ResetCurrentMask() {
  // The mask exists in both the renderer and the octree, so both are cleared. Unlike ResetROI(),
  // this leaves the box as it is.
  if (std::shared_ptr<DenseVoxelRenderer> renderer = Renderer()) {
    renderer->ResetMaskBuffer(false);
    renderer->SetMaskDirty(false);
  }
  if (VoxelProject* project = OwnProject()) project->GetOctree()->ResetMaskedVolume();
}

void ROIManager::SetColocChannels(int index, int channel) {
  if (index == 0 || index == 1) m_colocChannels[index] = channel;
}

// ---- Box editing ----------------------------------------------------------------------------

void ROIManager::DragCorner(glm::vec3& position) {
  // The clamped position is handed back through the reference, so the caller sees where the corner
  // really went.
  position = ClampToProjectBox(position);
  if (m_highlightedCornerIndex >= 0 && size_t(m_highlightedCornerIndex) < m_roiCorners.size()) {
    // Copied before m_min and m_max change. The exact float comparison below works because
    // DrawBox() builds the corners from those same values; it relies on the corners having been
    // rebuilt since the box last changed.
    const glm::vec3 c = m_roiCorners[size_t(m_highlightedCornerIndex)];
    const int p = m_is2DSegmentationMode ? PlaneAxis() : -1;
    // Collects the index the dragged corner has after the move, with a bit set on each axis where
    // it is now the upper side. Take corner 7 of a box from 0 to 10, dragged to x = -2: the upper
    // x becomes -2, below the lower one, so bit 4 stays clear and the index becomes 3.
    int k = 0;
    const int bits[3] = {4, 2, 1};
    for (int a = 0; a < 3; ++a) {
      if (a == p) continue;
      if (c[a] == m_min[a]) {
        m_min[a] = position[a];
        if (m_min[a] > m_max[a]) k += bits[a];
      } else {
        m_max[a] = position[a];
        if (m_max[a] > m_min[a]) k += bits[a];
      }
    }
    // A fixed axis keeps its side of the highlighted corner.
    if (p >= 0 && (m_highlightedCornerIndex & bits[p])) k += bits[p];
    // The index changes only when the corner has crossed the opposite side on some axis. Sorting
    // the corners then restores m_min <= m_max, and the new index keeps the drag on the same
    // physical corner.
    if (k != m_highlightedCornerIndex) {
      m_highlightedCornerIndex = k;
      const glm::vec3 lo = glm::min(m_min, m_max), hi = glm::max(m_min, m_max);
      m_min = lo;
      m_max = hi;
    }
    Recount();
  }
  m_roiDimensions = glm::abs(m_max - m_min);
}

void ROIManager::DragEdge(glm::vec3& position) {
  if (m_highlightedEdgeIndex < 0 || size_t(m_highlightedEdgeIndex) >= m_roiEdges.size()) return;
  const auto& edge = m_roiEdges[size_t(m_highlightedEdgeIndex)];
  // The handle sits at the middle of the edge. Dragging it moves the whole box without changing
  // its size, which is why m_roiDimensions is not recomputed here.
  const glm::vec3 middle = (edge.first + edge.second) * 0.5f;
  if (OwnProject()) {
    const Box box = ImageBox();
    for (int a = 0; a < 3; ++a) {
      // lo and hi are the distances from the handle to the two sides of the box. For a box from 0
      // to 10 held at 10 inside an image from -50 to 50, a target of 55 is limited to 50 and a
      // target of -45 to -40, which puts the lower side exactly at -50.
      const float lo = m_min[a] - middle[a], hi = m_max[a] - middle[a];
      const float boxLo = std::min(box.min[a], box.max[a]),
                  boxHi = std::max(box.min[a], box.max[a]);
      if (position[a] + hi > boxHi) position[a] = boxHi - hi;
      if (position[a] + lo < boxLo) position[a] = boxLo - lo;
    }
  }
  glm::vec3 d = position - middle;
  const int p = m_is2DSegmentationMode ? PlaneAxis() : -1;
  // Whole voxels along the plane's axis (the project's space counts voxels).
  if (p >= 0) {
    d[p] = std::round(d[p]);
    m_areMenusDirty = {true, true};
  }
  m_min += d;
  m_max += d;
  if (p >= 0) {
    VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
    const Box box = current && current->GetTransformation()
                        ? current->GetTransformation()->GetBoundingBox()
                        : ProjectBox();
    // The inverse of the calculation in Perform2DSegmentationSlice(). Slices count from 1, so a
    // lower side at 3 in a box starting at -64 is slice 68.
    m_segmentationSliceNumber = int(m_min[p] - box.min[p] + 1.0f);
  }
  Recount();
}

unsigned ROIManager::Get2DSegmentationSliceCount() const {
  const int p = PlaneAxis();
  if (p < 0) return 0;
  VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
  if (!current || !current->GetTransformation()) return 0;
  const Box box = current->GetTransformation()->GetBoundingBox();
  // One slice per plane of voxels.
  const float count = box.max[p] - box.min[p];
  // Converting a negative float to unsigned is undefined, so the sign is tested first.
  return count > 0.0f ? unsigned(count) : 0u;
}

void ROIManager::Set2DSegmentationSlice(unsigned slice) {
  // Slice 0 is taken as 1, and numbers past the end are limited to the slice count. This sets only
  // the number; the box moves when Perform2DSegmentationSlice() next runs.
  m_segmentationSliceNumber = slice == 0 ? 1 : int(std::min(slice, Get2DSegmentationSliceCount()));
  m_areMenusDirty = {true, true};
}

void ROIManager::Perform2DSegmentationSlice() {
  const int p = PlaneAxis();
  if (!m_is2DSegmentationMode || p < 0) return;
  VoxelProject* current = m_core ? m_core->GetCurrentProject() : nullptr;
  if (!current || !current->GetTransformation()) return;
  // The inner max has to come before the conversion, as a negative number would turn into a huge
  // unsigned value and select the last slice.
  m_segmentationSliceNumber = int(
      std::min(Get2DSegmentationSliceCount(), unsigned(std::max(m_segmentationSliceNumber, 0))));
  const Box box = current->GetTransformation()->GetBoundingBox();
  // Makes the box one voxel thick along the plane's axis. Slice 5 in a box starting at -64 covers
  // -60 to -59. The other two axes keep their extent.
  m_min[p] = float(m_segmentationSliceNumber - 1) + box.min[p];
  m_max[p] = m_min[p] + 1.0f;
  // While the box is locked, the corner records of the selected region follow the slice.
  if (m_locked) WriteCornerRecords(m_selectedRoiID);
}

// ---- Per frame --------------------------------------------------------------------------

void ROIManager::DrawBox(GeometryRenderer* renderer) {
  renderer->AddBox(nullptr, m_min, m_max, glm::mat4(1.0f), -1.0f, 0.002f, 10, 160, 10, 255);
  m_roiCorners.clear();
  m_roiEdges.clear();
  // Index 5, for example, is upper x, lower y, upper z. DragCorner() decodes the index with the
  // same bits, so this order cannot change alone.
  for (int i = 0; i < 8; ++i)
    m_roiCorners.emplace_back((i & 4) ? m_max.x : m_min.x, (i & 2) ? m_max.y : m_min.y,
                              (i & 1) ? m_max.z : m_min.z);
  for (const auto& e : kRoiEdgeCorners)
    m_roiEdges.emplace_back(m_roiCorners[size_t(e[0])], m_roiCorners[size_t(e[1])]);
  // A locked box shows no handles unless it is being resized for the mask octree. The corner and
  // edge lists are filled in either case.
  if (!m_locked || m_resizingForMaskOctree) {
    auto handle = [renderer](const glm::vec3& p, bool lit) {
      if (lit)
        renderer->AddVertex(p, 0.0075f, 25, 235, 15, 255);
      else
        renderer->AddVertex(p, 0.005f, 158, 43, 17, 255);
    };
    for (size_t i = 0; i < m_roiCorners.size(); ++i)
      handle(m_roiCorners[i], int(i) == m_highlightedCornerIndex);
    for (size_t j = 0; j < m_roiEdges.size(); ++j)
      handle((m_roiEdges[j].first + m_roiEdges[j].second) * 0.5f, int(j) == m_highlightedEdgeIndex);
  }
  renderer->EndSpheres();
}

void ROIManager::UpdateKeyFrame() {
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (!keyFrames) return;
  // A time of (-1, -1) means that there is no moment to record at, so no key frame is added.
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(1);
  if (keyFrames->GetAreKeyFramesActive() && time != std::pair<int, int>(-1, -1))
    keyFrames->GetKeyFrameTrack(1)->AddKeyFrame(time.first, time.second, false);
}

void ROIManager::ReceiveSharedBox(VoxelProject* project) {
  // m_core is used without a test here because Update() has already checked it.
  StateSync::WorldState* world = m_core->GetWorldState();
  std::shared_ptr<DenseVoxelRenderer> renderer = project->GetDVR().lock();
  namespace Offset = StateSync::RecordOffset;
  if (renderer) renderer->SetFillCarved(world->GetField<int32_t>(Offset::IsShowingMasks));
  // Section 17 comes from peers: int32 count and 84-byte strokes, all inside the section.
  const std::string_view strokes = world->GetSectionBytes(17);
  if (strokes.size() >= 4) {
    int32_t count = 0;
    std::memcpy(&count, strokes.data(), 4);
    // The product is formed in 64 bits, so a huge count cannot wrap round to a small size. Two
    // strokes need 4 + 2 * 84 = 172 bytes. The size test above also keeps the subtraction from
    // going below zero.
    if (count < 0 || uint64_t(count) * 84 > strokes.size() - 4) {
      PrintFunc(1, "Shared mask strokes claim %d strokes in %zu bytes; they are dropped.", count,
                strokes.size());
      world->WriteSection(17, std::vector<MaskStroke>());
    } else if (count > 0) {
      for (int32_t i = 0; i < count && renderer; ++i) {
        // A stroke is 16 bytes of position and radius, 4 of flags and 64 of orientation, 84 in
        // all.
        const char* s = strokes.data() + 4 + size_t(i) * 84;
        DenseVoxelRenderer::QueuedEdit edit;
        std::memcpy(static_cast<void*>(&edit.values[0]), s, 16);  // position, radius
        std::memcpy(&edit.kind, s + 16, 4);                       // flags
        // The brush orientation, column by column.
        std::memcpy(static_cast<void*>(&edit.values[1]), s + 20, 64);
        renderer->QueueEdit(edit);
      }
      // Emptying the section keeps the same strokes from being queued again on a later pass. It
      // comes after the loop because strokes still refers to the section's bytes until then.
      world->WriteSection(17, std::vector<MaskStroke>());
    }
  }
  const std::array<float, 6> corners = world->GetField<std::array<float, 6>>(Offset::ROI);
  const glm::vec3 lo(corners[0], corners[1], corners[2]), hi(corners[3], corners[4], corners[5]);
  const bool locked = world->GetField<bool>(Offset::RoiLocked);
  const bool any = lo != glm::vec3(0.0f) || hi != glm::vec3(0.0f);
  // When the corners already agree, only the lock is taken over. This avoids clearing the octree's
  // cache and restarting the count for a box that has not changed.
  if (lo == m_min && hi == m_max) {
    m_locked = locked;
  } else {
    bool show = any;
    // The shared region has gone from locked to unlocked, so the selection is cleared and mask
    // edits still waiting in the renderer are dropped. It happens before SetRoiBB() below, since
    // clearing the selection resets the box to zero.
    if (m_locked && !locked) {
      SelectRoiByID(0);
      if (renderer) renderer->DropQueuedEdits();
      show = false;
    }
    SetRoiBB(lo, hi, show);
    if (project->GetMeshSetPtr()) project->GetMeshSetPtr()->UpdateRoiClipping();
  }
  m_isRoiDrawn = any;
  m_is2DSegmentationMode = false;
  if (m_selectedRoiID != 0 && !any) SelectRoiByID(0);
  // Overrides the flag set by the calls above: the box is shown whenever its two corners differ.
  m_showRoi = m_min != m_max;
}

void ROIManager::Update(GeometryRenderer* renderer, BaseProject* base) {
  // A finished mesh fill takes over the box before it is drawn.
  RunFinishedTasks();
  VoxelProject* project = base ? base->ToVoxelProject() : nullptr;
  KeyFrameManager* keyFrames = m_core ? m_core->GetKeyFrameManager() : nullptr;
  if (renderer && m_showRoi && !(keyFrames && keyFrames->GetIsCapturing()) && m_drawBoundingBox) {
    DrawBox(renderer);
    if (ConfigManager::GetBoolVariable("roiShowDimensions") && m_core && project)
      DrawDimensionBillboard(m_core->GetLabelTextureFactory(), renderer, project);
  } else {
    // With the lists empty and both indices at -1, DragCorner() and DragEdge() cannot move a box
    // that is not drawn.
    m_roiCorners.clear();
    m_roiEdges.clear();
    m_highlightedCornerIndex = m_highlightedEdgeIndex = -1;
  }
  if (!m_core || !project) return;
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  // A frame either sends or receives, never both. A local change goes out first, so the older
  // shared box cannot overwrite it.
  if (m_performRoi) {
    if (client) {
      client->UpdateROI({m_min, m_max}, false, false);
      RenderSchemes* schemes = project->GetRenderSchemes();
      RenderSchemes::Render* render =
          schemes ? schemes->GetRender(schemes->GetCurrentRenderID()) : nullptr;
      if (render) {
        if (project->GetIsAttached())
          client->UpdateAttachedShaderVariant(render->GetActiveVariant());
        else
          client->UpdateShaderVariant(render->GetActiveVariant());
      }
    }
    if (project->GetMeshSetPtr()) project->GetMeshSetPtr()->UpdateRoiClipping();
    m_performRoi = false;
    UpdateKeyFrame();
  } else {
    StateSync::WorldState* world = m_core->GetWorldState();
    const NarrationPlayer* narration = m_core->GetNarrationPlayer();
    const bool connected = client && client->GetState() == MultiplayerClient::State::Connected;
    // The shared state is read only when it has changed, and only while connected to a session or
    // with the narration player in state 2.
    if (world && world->GetChanged() && (connected || (narration && narration->GetState() == 2)))
      ReceiveSharedBox(project);
  }
  if (m_showRoi) {
    // Dragging changes m_min and m_max directly without passing through SetShowRoi(), so the
    // octree and the renderer get the box again in each frame it is shown.
    project->GetOctree()->SetRoi(m_min, m_max);
    const Box box = project->GetTransformation() ? project->GetTransformation()->GetBoundingBox()
                                                 : Box{glm::vec3(-1.0f), glm::vec3(1.0f)};
    if (std::shared_ptr<DenseVoxelRenderer> dvr = project->GetDVR().lock())
      dvr->SetROIBox(RoiNormalised(m_min, box), RoiNormalised(m_max, box), false);
  }
}

void ROIManager::DrawDimensionBillboard(LabelTextureFactory* labels, GeometryRenderer* renderer,
                                        VoxelProject* project) {
  if (!labels || !renderer || !project || !m_showRoi) return;
  std::string unit = project->GetProjectUnit();
  if (unit.empty()) unit = project->GetProjectFile().GetVoxelUnit();
  // The labels sit outside the box, beyond its lower corner.
  const glm::vec3 offset = (m_min - m_max) * 0.05f;
  const Box box = project->GetTransformation() ? project->GetTransformation()->GetBoundingBox()
                                               : Box{glm::vec3(-1.0f), glm::vec3(1.0f)};
  // The box counts voxels; the labels give its extent in physical units.
  const glm::vec3 voxel = CurrentVoxelSize();
  const int plane = m_is2DSegmentationMode ? PlaneAxis() : -1;
  TextEngine& engine = TextEngine::GetInstance();
  int style = 0;
  // A missing font style raises an exception. It is caught here so that the frame goes on without
  // labels.
  try {
    style = engine.GetFontStyleIndex("ScaleBar");
  } catch (const std::exception& e) {
    PrintFunc(1, "Region box: no dimension labels (%s).", e.what());
    return;
  }
  // The leader lines match the box's green when it is locked, and the colour of the unlit handles
  // when it is not.
  const int leader = m_locked ? 10 : 158, leaderG = m_locked ? 160 : 43,
            leaderB = m_locked ? 10 : 17;
  for (int a = 0; a < 3; ++a) {
    // The middle of the edge that leaves the lower corner along this axis. For a box from 0 to
    // (10, 20, 30), the y label belongs to (0, 10, 0) and is placed at (-0.5, 9, -1.5).
    glm::vec3 middle = m_min;
    middle[a] = (m_min[a] + m_max[a]) * 0.5f;
    const glm::vec3 at = middle + offset;
    char text[96];
    if (a == plane)
      std::snprintf(text, sizeof text, "Slice %.2f", double(m_min[a] - box.min[a] + 1.0f));
    else
      std::snprintf(text, sizeof text, "%.2f %s", double(m_roiDimensions[a] * voxel[a]),
                    unit.c_str());
    std::shared_ptr<QF::Texture> texture;
    glm::ivec2 size(0);
    try {
      size = engine.MeasureString(text, glm::ivec4(255), style);
      size.x += 16;
      texture = labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f),
                                        style, size);
    } catch (const std::exception& e) {
      PrintFunc(1, "Region box: no dimension label \"%s\" (%s).", text, e.what());
    }
    // A label that could not be made is left out on its own; the other axes are still drawn.
    if (!texture) continue;
    // Read on the volume, metres away, as at arm's length.
    float texel = 0.0012f;
    // Without a placement or a camera there is no viewing distance to work from, and the default
    // texel size stays.
    if (ITransformation* placement = project->GetTransformation())
      if (const QF::Camera* camera = m_core ? m_core->GetCamera() : nullptr)
        texel = ReadableLabelTexel(texel, camera->GetPosition(), placement->ModelToWorld(at));
    renderer->AddVertex(at, texel, 0, 0, 0, 255);
    // The last two values are the middle of the texture. Each label has its own texture, so its
    // billboard is finished before the next one begins.
    renderer->SetBillboardTexture(texture, glm::ivec4(size.x, size.y, size.x / 2, size.y / 2));
    renderer->EndBillboards();
    renderer->AddVertex(at, 0.0008f, leader, leaderG, leaderB, 100);
    renderer->AddVertex(middle, 0.0008f, leader, leaderG, leaderB, 100);
    renderer->EndLines();
  }
}
