/*
 * Decides which octree blocks are worth refining and whether a queued read is still wanted.
 * NeedsRefinement combines the projected resolution, frustum, cut planes and region of interest.
 * OctreeViewState keeps two views, and Publish switches which one ShouldRead tests under the
 * shared mutex. BeginUpdate starts a new generation, which ties the count of missing blocks to the
 * update that asked for them.
 */
#include "foundation/voxels/octreeview.h"

#include <algorithm>
#include <cmath>

// Returns voxels per radian, the middle value of the three axes. For a unit box, 64 voxels wide,
// at distance 2, an axis gives 64 / atan(0.5), about 138.
float GetProjectedResolution(const OctreeView& view, const Box& box) {
  const glm::vec3 centre = (box.min + box.max) * 0.5f;
  const glm::vec3 half = (box.max - box.min) * 0.5f;
  const glm::vec3 d = glm::abs(view.eyeInVolume - centre) - half;
  const glm::vec3 outside = glm::max(d, glm::vec3(0.0f));
  // Zero outside the box and negative inside it, which makes t a signed distance.
  const float inside = std::min(std::max(std::max(d.x, d.y), d.z), 0.0f);
  const float t = std::sqrt(glm::dot(outside, outside)) + inside;
  // Inside the box (or no number): such a block always refines.
  if (!(t >= 0.0f)) return 0.0f;
  const glm::vec3 extent = box.max - box.min;
  const float rx = float(view.blockSize.x) / std::atan(extent.x / t);
  const float ry = float(view.blockSize.y) / std::atan(extent.y / t);
  const float rz = float(view.blockSize.z) / std::atan(extent.z / t);
  return std::max(std::min(rz, std::max(ry, rx)), std::min(ry, rx));
}

// Tests only the corner farthest along the plane's normal. With plane (1, 0, 0, -0.5), a box
// ending at x = 0.25 gives -0.25 and is cut.
bool IsBoxCutAway(const Box& box, const glm::vec4& plane) {
  const float farthest = std::max(plane.x * box.min.x, plane.x * box.max.x) +
                         std::max(plane.y * box.min.y, plane.y * box.max.y) +
                         std::max(plane.z * box.min.z, plane.z * box.max.z) + plane.w;
  return !(farthest >= 0.0f);
}

// The comparisons are strict, so boxes that merely touch do not meet.
bool BoxMeetsRoi(const OctreeView& view, const Box& box) {
  return box.min.x < view.roiMax.x && box.max.x > view.roiMin.x && box.min.y < view.roiMax.y &&
         box.max.y > view.roiMin.y && box.min.z < view.roiMax.z && box.max.z > view.roiMin.z;
}

namespace {

bool CutAway(const OctreeView& view, const Box& box) {
  for (const glm::vec4& plane : view.cutPlanes)
    if (IsBoxCutAway(box, plane)) return true;
  return false;
}

}  // namespace

// A nonzero resolutionMode ignores eye and frustum; otherwise forceHighRes wins even over the cut
// planes.
bool NeedsRefinement(const OctreeView& view, const Box& box) {
  if (view.resolutionMode != 0) {
    if (CutAway(view, box)) return false;
    return !view.roiActive || BoxMeetsRoi(view, box);
  }
  if (view.forceHighRes) return true;
  return view.viewStored && view.frustum.IntersectsBox(box.min, box.max) &&
         GetProjectedResolution(view, box) <= view.blockStop * view.lodScale && !CutAway(view, box);
}

// A field added to OctreeView that affects selection must be compared here too.
bool SelectsAlike(const OctreeView& a, const OctreeView& b) {
  for (int i = 0; i < 6; ++i)
    if (a.frustum.planes[i] != b.frustum.planes[i]) return false;
  for (int i = 0; i < 8; ++i)
    if (a.frustum.corners[i] != b.frustum.corners[i]) return false;
  return a.viewStored == b.viewStored && a.eyeInVolume == b.eyeInVolume &&
         a.cutPlanes == b.cutPlanes && a.roiActive == b.roiActive && a.roiMin == b.roiMin &&
         a.roiMax == b.roiMax && a.lodScale == b.lodScale && a.blockStop == b.blockStop &&
         a.resolutionMode == b.resolutionMode && a.forceHighRes == b.forceHighRes &&
         a.blockSize == b.blockSize && a.drawnBlockIDs == b.drawnBlockIDs &&
         a.drawListEmpty == b.drawListEmpty && a.firstDrawID == b.firstDrawID &&
         a.firstDrawHasData == b.firstDrawHasData;
}

const OctreeView& OctreeViewState::Publish() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_published = 1 - m_published;
  return m_views[m_published];
}

uint64_t OctreeViewState::BeginUpdate() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_missing.store(0, std::memory_order_relaxed);
  // fetch_add returns the old value, hence the + 1.
  return m_generation.fetch_add(1, std::memory_order_relaxed) + 1;
}

void OctreeViewState::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_closed = true;
}

bool OctreeViewState::ShouldRead(int blockID, const Box& conditionBox, uint64_t generation) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_closed) return false;
  const OctreeView& view = m_views[m_published];
  bool ok = NeedsRefinement(view, conditionBox);
  // The progressive full-resolution draw shows blocks in draw-list order: a read goes on
  // only while the list's head is this block or already on the card.
  if (ok && view.forceHighRes) {
    // The search needs drawnBlockIDs in ascending order.
    ok = !std::binary_search(view.drawnBlockIDs.begin(), view.drawnBlockIDs.end(), blockID) &&
         !view.drawListEmpty && (view.firstDrawID == blockID || view.firstDrawHasData);
  }
  // A read from an earlier generation must not lower the count of the current one.
  if (!ok && generation == m_generation.load(std::memory_order_relaxed)) {
    // A dropped read no longer counts as missing. The count may already be 0 when the
    // update that asked has been followed by one that reset it.
    int missing = m_missing.load(std::memory_order_relaxed);
    // A failed exchange reloads missing, so the test against 0 is repeated and the count never
    // turns negative.
    while (missing > 0 &&
           !m_missing.compare_exchange_weak(missing, missing - 1, std::memory_order_relaxed)) {
    }
  }
  return ok;
}
