// OctreeView and OctreeViewState: what the octree driver's block selection decides with, and
// how the project's worker threads see it.
//
// An `OctreeView` is one frame's selection input: the culling frustum and eye in the
// project's object space, the cut planes in force, the region of interest of the pass, the
// detail threshold, the modes and the block size (and, under forced full resolution, what
// the progressive draw has shown). `NeedsRefinement` is a pure function of a view and a box,
// so the rendering thread's selection and the workers' read predicates always agree.
//
// `OctreeViewState` is shared (through shared_ptr) by one driver and the read predicates it
// hands to its project. The driver publishes a view at every update; a predicate tests its
// box against the view published last, never against the driver, so it stays safe after the
// driver is gone: once the state is closed (driver destroyed or re-initialised) every
// predicate answers false. The missing-block count lives here too: a predicate that drops a
// read takes its block off the count, but only for the update that asked for the read, and
// never below 0.
//
// Two views take turns: the driver fills the one not published while predicates read the
// other under the state's mutex, and publishing swaps them; nothing is allocated per update
// once their lists have grown. A predicate holds the mutex only for one box test.
// Thread safety: `ShouldRead`, `Close` and the missing count may be used from any thread;
// `ViewToFill`, `Publish` and `BeginUpdate` belong to the driver's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/meshset/frustum.h"
#include "foundation/voxels/box.h"

struct OctreeView {
  // False until a camera has been stored: then every frustum test fails.
  bool viewStored = false;
  Frustum frustum;
  glm::vec3 eyeInVolume{0.0f};
  // The planes in force: those below the plane count, up to the first all-zero plane. A
  // plane (a, b, c, d) keeps the points with a x + b y + c z + d >= 0.
  std::vector<glm::vec4> cutPlanes;
  bool roiActive = false;
  glm::vec3 roiMin{0.0f};
  glm::vec3 roiMax{0.0f};
  float lodScale = 1.0f;
  float blockStop = 1.0f;
  int resolutionMode = 0;
  bool forceHighRes = false;
  glm::ivec3 blockSize{0};
  // Forced full resolution only: the blocks already drawn (sorted), and the first entry of
  // the draw list (whether there is one, its id, whether its texture holds data).
  std::vector<int> drawnBlockIDs;
  bool drawListEmpty = true;
  int firstDrawID = -1;
  bool firstDrawHasData = false;
};

// The block's voxels per radian seen from the view's eye: the median over the axes of
// block size / atan(extent / distance), with the signed distance from the eye to the box.
// 0 when the eye is inside the box (or the distance is not a number).
float GetProjectedResolution(const OctreeView& view, const Box& box);
// True when every corner lies on the cut side of `plane` (a result that is not a number too).
bool IsBoxCutAway(const Box& box, const glm::vec4& plane);
// Strict overlap with the region of interest on every axis: touching faces do not meet.
bool BoxMeetsRoi(const OctreeView& view, const Box& box);
// Fixed level: not cut away and, with a region, meeting it. Adaptive: always under forced
// full resolution; else inside the frustum, not sharp enough (projected resolution at most
// "blockStop" times the lod scale) and not cut away.
bool NeedsRefinement(const OctreeView& view, const Box& box);

// True when the two views select alike: every field equal (a field that is not a number
// never compares equal).
bool SelectsAlike(const OctreeView& a, const OctreeView& b);

class OctreeViewState {
 public:
  OctreeViewState() = default;
  OctreeViewState(const OctreeViewState&) = delete;
  OctreeViewState& operator=(const OctreeViewState&) = delete;

  // The view that predicates do not read, to fill and then `Publish`.
  OctreeView& ViewToFill() { return m_views[1 - m_published]; }
  // Makes the view from `ViewToFill` the one predicates read; returns it.
  const OctreeView& Publish();
  // The view predicates read until `Publish` (the driver's thread may read it unlocked).
  const OctreeView& Published() const { return m_views[m_published]; }
  // Starts an update: a new generation, the missing count at 0. Returns the generation.
  uint64_t BeginUpdate();
  // Every later predicate answers false.
  void Close();

  void AddMissing(int count) { m_missing.fetch_add(count, std::memory_order_relaxed); }
  int GetMissing() const { return m_missing.load(std::memory_order_relaxed); }

  // Worker threads: whether the read of `blockID`, asked for by update `generation` with
  // `conditionBox`, should go on. A refusal takes the block off the missing count when
  // `generation` is the current update's.
  bool ShouldRead(int blockID, const Box& conditionBox, uint64_t generation);

 private:
  std::mutex m_mutex;
  OctreeView m_views[2];
  // Changed only by the driver's thread, under m_mutex.
  int m_published = 0;
  bool m_closed = false;
  std::atomic<uint64_t> m_generation{0};
  std::atomic<int> m_missing{0};
};

// The read predicate of one block request; copies share the state.
struct OctreeReadPredicate {
  bool operator()() const { return state->ShouldRead(blockID, conditionBox, generation); }

  std::shared_ptr<OctreeViewState> state;
  int blockID = 0;
  Box conditionBox;
  uint64_t generation = 0;
};
