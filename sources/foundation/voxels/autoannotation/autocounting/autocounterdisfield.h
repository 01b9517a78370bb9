// AutoCounterDisField: automatic counting of bright, roughly spherical objects (cells, nuclei,
// spots) in the region of interest of a volume project; their centres become the project's
// temporary counting points.
//
// The region (the whole volume when the ROI is all zero) is cut into tiles of at most 256
// finest voxels per axis, each ending at the first finest-block border after its start, so a
// tile lies inside one block. Each tile is read from the block texture the octree driver holds
// on the graphics card (the deepest resident block that contains it; the root with the setting
// "autoCountUseLowRes"), smoothed (threshold: the caller's, normalised), turned into a distance
// field and climbed: on the GPU in the direct mode, on a pool worker in the tiled mode. All
// candidates of a run are merged once at the end (spot radius: the kernel size in physical
// units) and inserted, clamped into the region, with the lines "%d points before filtering",
// "%d points after filtering" and "---------------------- time = %.2f s". Settings:
// "autoCountKernel" (a physical length; at least one voxel per axis), "autoCountChn" (the
// channel), "autoCountUseLowRes".
//
// Direct mode (`tiled` false): `Run` does everything on the calling thread, which must own a
// GL 4.5 context. Tiled mode: `Run` plans every tile, then posts one GPU job per tile to the
// pool's main-thread list (run by the pool's `Update` on the GL thread; a job waits for a
// later frame while as many tiles as the pool has workers, plus one, are climbing) and returns;
// each GPU job hands its distance field to a worker that climbs it on the CPU, and the job that
// finishes the last tile merges and inserts. Without OpenGL 4.5, `Run` logs
// "Automatic counting needs OpenGL 4.5 compute shaders." and ends with progress 1 and no points.
//
// Ownership: queued jobs share the counter's state; destroying the counter cancels the run:
// jobs not yet finished do nothing, and no points are inserted afterwards. The project, its
// octree driver, counting-point manager and the pool must outlive the counter.
// Thread safety: construct, `Run` and destroy on the GL thread; `GetProgress` from any thread.
// This unit sits above its folder's floor: it reads the volume project it counts in.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

class TaskManager;
class VoxelProject;
struct GpuFilters;

// The tree geometry of a counted project and the tile plan over it. Positions are physical,
// centred on the volume; tiles are in finest-level voxels.
struct CountingGeometry {
  glm::vec3 dimensions{0.0f};  // physical extent of the tree
  glm::vec3 voxelSize{1.0f};   // of a finest-level voxel
  glm::ivec3 blockSize{0};     // voxels per block
  int height = 0;              // H: the finest level
  int treeK = 8;               // 8 for volumes, 4 for single images (z is never split)

  // A node of the tree with a box in physical units of the node's own voxels, relative to
  // the node's minimum corner.
  struct NodeBox {
    int node = 0;
    int level = 0;
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
  };
  // The deepest node whose box holds [min, max] (physical, centred), and the box inside it.
  NodeBox FindContainingNode(const glm::vec3& min, const glm::vec3& max) const;
  // The same box one level up (the node's parent). REQUIRES: node > 0.
  void StepToParent(NodeBox& box) const;
  // Moves `box` to its parent while the node's block is not resident (always with `lowRes`),
  // stopping at the root.
  void ChooseBlock(NodeBox& box, bool lowRes, const std::function<bool(int node)>& resident) const;
  // Finest voxels per voxel of a block of `level`: 2^(H - level), z 1 when K = 4.
  glm::vec3 Scale(int level) const;

  struct Tile {
    glm::ivec3 start{0};  // finest voxels from the tree's corner
    glm::ivec3 end{0};    // exclusive
  };
  // The tiles of the region [regionMin, regionMax] (physical, centred), x outermost.
  std::vector<Tile> PlanTiles(const glm::vec3& regionMin, const glm::vec3& regionMax) const;
  // A tile's physical box (centred).
  void TileBox(const Tile& tile, glm::vec3& min, glm::vec3& max) const;
};

class AutoCounterDisField {
 public:
  // Reads the project's geometry, its ROI and the settings. `threshold` is normalised (0..1).
  AutoCounterDisField(VoxelProject* project, TaskManager* pool, float threshold, bool tiled);
  virtual ~AutoCounterDisField();
  AutoCounterDisField(const AutoCounterDisField&) = delete;
  AutoCounterDisField& operator=(const AutoCounterDisField&) = delete;

  // Plans the tiles and counts them (see above).
  virtual void Run();
  // 0.2 x started tiles / tiles + 0.8 x the merge's progress; 1 once a run ended.
  virtual float GetProgress();

  CountingGeometry::NodeBox FindContainingNode(const glm::vec3& min, const glm::vec3& max) const;
  void StepToParent(CountingGeometry::NodeBox& box) const;
  const CountingGeometry& GetGeometry() const;
  // The kernel size per axis, in finest voxels.
  glm::vec3 GetKernelSize() const;
  // The nodes the tiles of the last run were read from, in the order they ran. On the GL
  // thread, after the run.
  std::vector<int> GetReadNodes() const;
  // The region counted (physical, centred).
  glm::vec3 GetRegionMin() const;
  glm::vec3 GetRegionMax() const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
  // The filters that hold GL objects: the counter's own, so they go on the GL thread.
  std::unique_ptr<GpuFilters> m_gpu;
};
