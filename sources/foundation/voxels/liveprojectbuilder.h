// LiveProjectBuilder: grows a standard project while a microscope is still acquiring.
//
// `Update` polls the project's live directory (the database's "liveDirectory") for TIFF files
// and appends each complete group of "liveFilesPerImage" files as one new time point; when the
// acquisition has run ahead, the groups between the newest complete one and the project's
// last time point are added as copies of their predecessor (dummy time points: their index
// entries point at the previous time point's records), so the newest data shows at once. A
// group is taken only when every one of its files is quiet (unmodified for a second). A
// project without a block size yet takes it from its first group. `AddDataFrame` places one
// frame of voxels from the host's memory into a time point. Conversions run one at a time as
// priority tasks of the shared pool.
//
// The builder is a handle: copies share one state, which the queued tasks hold too, so a
// builder may go while its task runs (the task finishes; the octree driver is not touched
// any more).
// Thread safety: `Update`, `AddDataFrame` and the getters run on the caller's thread (one at
// a time); tasks run on the shared pool and the cache clearing on the frame thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/projectimplinterface.h"

class OctreeDriver;

class LiveProjectBuilder {
 public:
  // One frame of voxels handed over by the host.
  struct DataFrame {
    // dataSize.x * dataSize.y * dataSize.z voxels, x fastest, packed (no row padding), each
    // with one sample per entry of `channels`, of the project's sample width.
    const uint8_t* data = nullptr;
    glm::ivec3 dataSize{0};
    int timepointIndex = 0;
    // For each sample of a voxel, in order, the project channel it belongs to.
    std::vector<int> channels;
    // Places the frame in the project's finest voxels.
    glm::mat4 transformation{1.0f};
  };

  // `octreeDriver` (not owned, may be null) is the renderer's driver of the project, whose
  // cache is cleared after a data frame. A project without a block size gets frame count 0
  // written into its header.
  LiveProjectBuilder(ProjectIO::Project project, OctreeDriver* octreeDriver);
  LiveProjectBuilder(const LiveProjectBuilder& other);
  LiveProjectBuilder& operator=(const LiveProjectBuilder& other);
  LiveProjectBuilder(LiveProjectBuilder&& other) noexcept;
  LiveProjectBuilder& operator=(LiveProjectBuilder&& other) noexcept;
  ~LiveProjectBuilder();

  // Polls the live directory; nothing while a conversion runs, without a directory or with
  // fewer than one file per image.
  void Update();
  // Queues the frame. `*copied` (when given) is false until the task has copied `data`; the
  // caller keeps `data` alive and unchanged until then. Refused ("E: Data frame refused:
  // ..."), with `*copied` set: a channel outside the project's, a project without a block
  // size, an empty frame.
  void AddDataFrame(const DataFrame& frame, bool* copied);
  // Time points added as copies of their predecessor.
  int GetDroppedFramesCount() const;
  // Seconds the last conversion took; -1 before the first has finished.
  float GetLastFrameSeconds() const;
  // True while a conversion task is queued or running.
  bool IsBusy() const;

  struct State;

 private:
  // The handles' share: the last one to go detaches the octree driver.
  struct Owner;
  std::shared_ptr<Owner> m_owner;
  std::shared_ptr<State> m_state;
};
