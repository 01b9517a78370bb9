// MaskOctreeRasterExtractor: a box of a project written as stacks of single-slice TIFF files
// (the 16-bit mask labels, image channels, or both), and boxes of mask labels as rasters.
//
// Files: the folder is a prefix given by the caller (ending in "/"); slice k of the box (z =
// offset.z + k, counted from 0) goes to <folder>Mask/<name>_C-0_Z-<k>.tiff and
// <folder>Image/<name>_C-1_Z-<k>.tiff, k with at least five digits. The project's name is
// made one path component ("/", "\\" and NUL become "_"; "." and ".." become "_").
// Each slice file replaces an earlier one only when complete; slices are not flushed to disk
// one by one.
//
// An export runs as one job on the shared pool, one slice at a time, and drives the room's
// progress bar through main-thread tasks; `SetShouldCancel` stops it before its next slice.
// One export at a time: a call while a job runs is ignored with a warning. The job keeps the
// extractor's state by shared ownership; the destructor cancels a running job and waits for
// it.
//
// The unit drives the room manager's progress bar (of the application layer), which it finds
// through the core's interface (IOctreeCore::GetRoom) unless one is set.
// Thread safety: every member may be called from any thread; the progress bar is touched on
// the frame thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "foundation/voxels/raster.h"
#include "projectfileio/projectimplinterface.h"

class Core;
class MaskOctreeReader;
class RoomManager;

class MaskOctreeRasterExtractor {
 public:
  // `core` (not owned, may be null) gives the room whose progress bar the export drives.
  explicit MaskOctreeRasterExtractor(Core* core);
  ~MaskOctreeRasterExtractor();
  MaskOctreeRasterExtractor(const MaskOctreeRasterExtractor&) = delete;
  MaskOctreeRasterExtractor& operator=(const MaskOctreeRasterExtractor&) = delete;

  // Starts exporting the box (offset, size in finest voxels; a size of (0, 0, 0) means the
  // whole unpadded volume, or the padded one when the project does not know its unpadded
  // size) and returns at once: masks when `exportMasks`, the listed image channels when the
  // list is not empty (all channels in their order when it lists as many as the project
  // has, else the listed ones in ascending order). Refused, with nothing created and no bar:
  // a negative size ("E: Export: invalid box size ..."), a job still running ("W: Export
  // already running; request ignored.").
  void ExportTiffFile(ProjectIO::Project project, const std::string& folder,
                      const std::vector<int>& channels, bool exportMasks = true,
                      glm::ivec3 offset = glm::ivec3(0), glm::ivec3 size = glm::ivec3(0));
  // A running job stops before its next slice (and clears the flag).
  void SetShouldCancel(bool cancel);
  bool GetShouldCancel() const;
  // True when a slice of the last export could not be written (reported after its bar
  // closed); cleared when an export starts.
  bool HasFailed() const;
  // True while an export job is queued or running.
  bool IsExporting() const;
  // Waits at most `bound` for the running job; true when none runs.
  bool WaitForExport(std::chrono::milliseconds bound) const;

  // The mask labels of the box [offset, offset + size) (finest voxels) at `level`: a zero
  // 16-bit raster of size / 2^(height - level) (z not divided in flat trees) holding every
  // mask block that meets the box, blocks stored at a coarser level up-sampled. Reads through
  // the running export's reader for that project, else through a reader of its own.
  Raster GetCustomBlock(ProjectIO::Project project, int frame, int level, glm::vec3 offset,
                        glm::vec3 size);
  // The same through `reader` (initialised for `project`); `found`, when given, tells
  // whether any mask block met the box.
  static Raster GetCustomBlock(MaskOctreeReader& reader, ProjectIO::Project project, int frame,
                               int level, glm::vec3 offset, glm::vec3 size, bool* found = nullptr);

  // The project name as one path component.
  static std::string SafeFileName(const std::string& name);
  // "<folder><Mask|Image>/<name>_C-<0|1>_Z-<k, five digits at least>.tiff".
  static std::string SlicePath(const std::string& folder, bool mask, const std::string& name,
                               int slice);

  // Where the export shows its progress instead of the core's room (tests, hosts without a
  // room); null goes back to the core's.
  void SetProgressBar(RoomManager* room);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};
