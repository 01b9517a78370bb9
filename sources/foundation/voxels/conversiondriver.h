// ConversionDriver: turns a volume source into a project's multi-resolution block tree.
//
// A full conversion (`Start`) sizes the blocks and the pyramid from the source, initialises
// the project and, per time point, writes every leaf of the finest level and every coarser
// level, each block the halved image of its eight children. `AddTimepoint` adds the
// current source as one more time point of an existing project. Sources that read any box
// are cut leaf by leaf; plane-only sources go through a strip buffer sized to the memory
// that is free. Parents are built level by level from their children read back from the
// project, except in the full conversion of a plane-only source whose strips and rows of
// parents fit the memory: there each leaf is halved into its parent as it is cut, the next
// strip is read while the last one is compressed, and no written block is read back (the
// voxels of every level are the same either way; the order of the records is not).
//
// The driver is a handle: copies share one conversion state (a plain copy keeps the shared
// majority flag; only the constructor with an explicit flag changes it). Block tasks run on
// the state's own worker pool and hold the state, not a handle; when the last handle goes it
// waits for a running asynchronous conversion and for the pool before the state goes.
//
// Nothing is reported to the caller through results: the progress reaches 100 at the end of
// every run, and `HasFailed` tells whether the run lost data or was refused. A task that
// throws is logged ("E: Conversion failed at ...") and its data counts as zero; the run
// goes on.
// Thread safety: one run at a time per state; the progress, time and failure getters may be
// polled from any thread while a run goes on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <glm/glm.hpp>

#include "foundation/voxels/readers/ireader.h"
#include "foundation/voxels/raster.h"
#include "projectfileio/projectimplinterface.h"

// The ordering of leaf positions in the leaf table: x first, then y, then z.
struct comparator {
  bool operator()(const glm::ivec3& a, const glm::ivec3& b) const {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    return a.z < b.z;
  }
};

// Fills `table` with the path of every leaf below `path` (a subtree of a k-ary block tree
// whose node n has the children k*n+1 ... k*n+k), keyed by the leaf's position in blocks.
// The conversion calls it with (8, table, 0, 0, (0, 0, 0), blocks per frame, 2^L).
void FillTable(int childCount, std::map<glm::ivec3, int, comparator>& table, int path, int depth,
               glm::ivec3 position, int blockCount, int gridSize);

// The other direction: fills `table` with (x, y, z of the block position at its own level,
// level) of node `index` and, depth first, of every node below it whose number is below
// `tableSize` (node n's children are branching*n+1 ... branching*n+branching; child i sits at
// 2*position + (i & 1, (i >> 1) & 1, (i >> 2) & 1), a ninth child or later at -1000 on every
// axis). Nothing below `index` when branching is 0 or less.
void FillTable(int branching, std::map<int, glm::ivec4>& table, int index, int level,
               glm::ivec3 position, int tableSize);

// The block tree of a full conversion: halve (rounding up) until a block holds at most
// 64 Mi voxels, then round each axis up to a multiple of 4. Pure.
struct BlockGeometry {
  glm::ivec3 blockSize{0};
  int pyramidHeight = 0;       // L
  glm::ivec3 paddedSize{0};    // 2^L * blockSize
  int blockCountPerFrame = 0;  // (8^(L+1) - 1) / 7
  int workPerFrame = 0;        // 2n - n/8: one per leaf, eight per parent
};
BlockGeometry ComputeBlockGeometry(glm::ivec3 imageSize);

// The streaming budget of a conversion whose caller set no limit (`SetRAMLimit`): half of
// `freeRAM`, at most 4 GiB. The run holds the output's memory reserver to it (or to the
// larger single reservation it needs, when the memory has that) and gives the reserver its
// limit back afterwards. Pure.
uint64_t DefaultBudget(uint64_t freeRAM);

// How many strips a slab of block depth is cut into, from the memory figures. Pure.
struct StripPlan {
  int B = 0;                  // 2^B strips per slab
  int height = 0;             // v: strip rows, a multiple of 4
  uint64_t stripBytes = 0;    // s: the bytes of the tested strip height
  uint64_t minCacheSize = 0;  // s + the minimal need
};
// `freeRAM` available physical memory; `minimalNeed` GetMinimalNeededRAM; `limit` the
// reserver's limit; `largestTask` the larger of one plane read and one block cut. The budget
// is the smaller of two thirds of the memory free beyond the minimal need (unbounded when
// less is free than needed) and what the limit leaves beside the largest task; strips are
// never thinner than one leaf row (B <= L).
StripPlan PlanStrips(uint64_t freeRAM, uint64_t minimalNeed, uint64_t limit, uint64_t largestTask,
                     uint64_t bytesPerVoxel, glm::ivec3 paddedSize, glm::ivec3 blockSize,
                     int pyramidHeight);

class ConversionDriver {
 public:
  explicit ConversionDriver(bool majorityDownsampling = false);
  // Shares the other driver's state, flag included.
  ConversionDriver(const ConversionDriver& other);
  // Shares the other driver's state and sets that shared state's flag.
  ConversionDriver(const ConversionDriver& other, bool majorityDownsampling);
  ConversionDriver& operator=(const ConversionDriver& other);
  ~ConversionDriver();

  void SetInput(DataProvider input);
  void SetOutput(ProjectIO::Project output);
  // With an input: the limit of the output's memory reserver; without one nothing.
  void SetRAMLimit(uint64_t bytes);
  // With an input: the output's cache size; without one 0.
  uint64_t GetRAMLimit() const;
  // The available physical memory in bytes.
  uint64_t GetFreeRAM() const;
  // 67,108,864: the largest voxel count of a block before its axes are rounded to 4.
  uint64_t GetMaxBlockSize() const;
  uint64_t GetMinimalNeededRAM() const;
  float GetPercentage() const;
  float GetElapsedTime() const;
  float GetRemainingTime() const;
  // True when the last run lost data (a task threw or a block could not be built) or was
  // refused. `Start` and `AddTimepoint` clear it.
  bool HasFailed() const;
  // Ends the run under way at its next block (the blocks being made are finished, no other
  // starts) without finishing its project, and every later run at its start: the run then
  // ends with `HasFailed` true and the progress at 100. Any thread.
  void Stop();

  // Full conversion of every time point, on the calling thread.
  void Start();
  // Records the start time and runs `Start` on a new thread (after a previous run ends).
  void StartAsynchronous();
  // Converts the input into one more time point of the existing output project.
  void AddTimepoint();
  // Writes a raster (a tile or a sub-volume) into the finest level of time point
  // `timepoint` of the output project, on the calling thread, then rebuilds every coarser
  // block above the leaves it touched on the pool. `transformation` maps the raster's voxel
  // coordinates to the project's finest voxels: a pure translation places it as it is, any
  // other transform resamples it (nearest neighbour, inverse map); the box is clamped to the
  // project. Voxels of the box that the fragment does not cover keep their values. The
  // progress is 100 afterwards. Refused ("E: Fragment refused: ...", nothing written,
  // `HasFailed` true, progress 100): an empty fragment, bytes per voxel other than the
  // project's, a time point below 0 or past the next new one, a project that is not an
  // octree. Refused with the error line alone while a conversion of this driver runs.
  void AddImageFragment(const Raster& raster, const glm::mat4& transformation, int timepoint);

  struct State;

 private:
  // The handles' share: its end waits for the conversion thread and the pool.
  struct Owner;
  std::shared_ptr<Owner> m_owner;
  std::shared_ptr<State> m_impl;
};
