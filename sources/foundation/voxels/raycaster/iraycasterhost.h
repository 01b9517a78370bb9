// IRayCasterHost: what the ray caster asks of the application around it.
//
// The ray caster measures below the application (dependencies point downward), yet follows
// the project in use, shares its box with a multi-user session, draws into the shared
// geometry renderer, casts for a peer with the VR eye's depth target, and exports a snapshot
// of the next frame. It reaches those services through this interface, which the application
// implements over `Core`; a ray caster made with a core gets its host from
// `RayCasterHostOf`, which answers null for a null core (the caster then works on the project
// given to it). Every getter may answer null.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <glm/glm.hpp>

namespace QF {
class Camera;
}
class Core;
class GeometryRenderer;
class LabelTextureFactory;
class Raster;
class VoxelProject;

class IRayCasterHost {
 public:
  virtual ~IRayCasterHost() = default;

  // ---- The project
  // The attached project while it is current, else the main project as a volume project.
  virtual VoxelProject* GetCurrentProject() const = 0;
  virtual bool HasAttachedProject() const = 0;

  // ---- The multi-user session and the narration
  // A session is connected, or a narration plays: every participant follows the shared box.
  virtual bool IsSessionLiveOrNarrating() const = 0;
  virtual bool IsSessionRecording() const = 0;
  // Each is sent only when there is a multi-user client.
  virtual void ShareRayCasterTransform(const glm::mat4& transform) = 0;
  virtual void ShareIsRayCasterSaved(bool saved) = 0;
  // The shared box transform and saved flag; false (both untouched) without a world state.
  virtual bool GetSharedRayCaster(glm::mat4& transform, bool& saved) const = 0;

  // ---- Drawing
  virtual GeometryRenderer* GetGeometryRenderer() const = 0;
  virtual LabelTextureFactory* GetLabelTextureFactory() const = 0;
  // The target the octree driver draws a peer's cast into: the VR eye's depth texture (0
  // without VR), whether its buffer is multisampled, and the camera.
  virtual int GetEyeDepthTexture() const = 0;
  virtual bool IsEyeBufferMultisampled() const = 0;
  virtual QF::Camera* GetCamera() const = 0;

  // ---- The export
  // Hands the next frame, at `size` and in thumbnail mode, to `received`; nothing without a
  // capture manager.
  virtual void CaptureNextFrame(const glm::ivec2& size,
                                std::function<void(const Raster&)> received) = 0;
  virtual void EndThumbnailCapture() = 0;
  virtual void ShowMessage(const std::string& text, int milliseconds) = 0;
};

std::unique_ptr<IRayCasterHost> RayCasterHostOf(Core* core);
