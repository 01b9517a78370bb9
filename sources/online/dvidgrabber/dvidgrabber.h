// DVIDGrabber: one slice of a remote DVID grayscale volume, shown inside a project.
//
// The project database may name a DVID source ("dvid_server", "dvid_uuid" and
// "dvid_datatypename" under the current experiment). Requested slices are fetched on the
// grabber's one worker thread; a finished fetch replaces the shown slice, its texture (one
// 8-bit channel) and its mesh (three corners, completed to the rectangle by the geometry
// stage) on the frame thread in `Update`. A request replaces any fetch that waits and has
// not started, so a burst of requests costs the running fetch and the newest one. A fetch
// that fails keeps the shown slice; failures are logged once until a fetch succeeds again.
// Every vector is in the volume's voxel coordinates.
//
// Ownership: always held by a shared pointer (`Create`). Queued fetches hold the image
// source and their buffer, not the grabber, so the worker never ends the grabber (its
// destructor joins the worker). The worker starts when a source is named; GL objects are
// made on the frame thread on first use.
// Thread safety: every member runs on the frame thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

#include "projectfileio/dbaccessor.h"
#include "taskmanager/taskmanager.h"

class BaseProject;
namespace Platform {
class DvidImageSource;
}
namespace QF {
class Camera;
class MeshGeometry;
class Shader;
class Texture;
}  // namespace QF

class DVIDGrabber : public std::enable_shared_from_this<DVIDGrabber> {
 public:
  struct SliceParameters {
    glm::vec3 center{0.0f};
    glm::vec3 normal{0.0f};
    int width = 0;
    int height = 0;
    glm::vec3 dim1{0.0f};
    glm::vec3 dim2{0.0f};
  };

  // The largest image a request may ask for, in pixels.
  static constexpr int64_t kMaxPixels = int64_t(4096) * 4096;

  static std::shared_ptr<DVIDGrabber> Create();
  ~DVIDGrabber();
  DVIDGrabber(const DVIDGrabber&) = delete;
  DVIDGrabber& operator=(const DVIDGrabber&) = delete;

  // Keeps the accessor, reads the DVID settings and, when any is set, opens the source.
  void SetProjectDB(ProjectIO::DBAccessor db);
  // Replaces any waiting fetch by a fetch of `slice`. Ignored without a source, with a zero
  // or negative size, and (with a warning) above kMaxPixels.
  void RequestSlice(const SliceParameters& slice);
  // Requests the shown slice moved `distance` units along its normal.
  void MoveSlice(int distance);
  glm::vec3 GetNormal() const { return m_slice.normal; }
  const SliceParameters& GetSlice() const { return m_slice; }
  bool IsVisible() const { return m_isVisible; }
  void SetVisible(bool visible) { m_isVisible = visible; }
  bool IsSliceLocked() const { return m_isSliceLocked; }
  void SetSliceLocked(bool locked) { m_isSliceLocked = locked; }
  bool HasSource() const { return m_hasSource; }

  // Takes over the fetches that finished since the last call.
  void Update(float seconds);
  // Draws the slice rectangle; `project` (may be null: identity) places voxel coordinates.
  void Draw(QF::Camera* camera, BaseProject* project);

  // For tests: the texture of the shown slice (null before the GL objects exist), and a wait
  // until no fetch runs or waits (true; false when `bound` expired first). Completions still
  // need `Update`.
  const std::shared_ptr<QF::Texture>& GetTexture() const { return m_texture; }
  bool WaitForFetches(std::chrono::milliseconds bound);

 private:
  // Reusable fetch buffers: one fetch runs at a time, so one or two circulate.
  struct BufferPool {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> free;
    std::vector<uint8_t> Take(size_t bytes);
    void Give(std::vector<uint8_t>&& buffer);
  };

  DVIDGrabber();
  // Makes the program, texture and mesh when GL is loaded and they do not exist yet.
  bool EnsureGLObjects();
  void ShowFetched(const SliceParameters& slice, const std::vector<uint8_t>& pixels);
  void RebuildMesh();

  std::weak_ptr<DVIDGrabber> m_self;
  std::shared_ptr<QF::MeshGeometry> m_mesh;
  QF::Shader* m_shader = nullptr;
  std::shared_ptr<QF::Texture> m_texture;
  SliceParameters m_slice;
  ProjectIO::DBAccessor m_projectDB;
  std::shared_ptr<Platform::DvidImageSource> m_imageService;
  std::shared_ptr<BufferPool> m_buffers = std::make_shared<BufferPool>();
  // Set by the worker after a failed fetch, cleared by a successful one.
  std::shared_ptr<std::atomic<bool>> m_failureLogged = std::make_shared<std::atomic<bool>>(false);
  bool m_isVisible = false;
  bool m_isSliceLocked = false;
  bool m_hasSource = false;
  // The one fetch worker, started when a source is named: a project without one keeps no
  // thread.
  std::unique_ptr<TaskManager> m_taskManager;
};
