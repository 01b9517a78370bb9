// IOctreeCore: what the octree driver asks of the application core.
//
// The driver streams below the application (dependencies point downward), so it reaches the
// core's services through this interface, which `Core` implements: the VR world transform
// (the viewer's head), the current and attached projects (their front geometry renderers take
// the driver's debug boxes), the tablet (whose visibility asks for a fresh histogram after an
// upload), the free-video-memory query in use, and for the render state the volume shares:
// the project in use, the narration player (nothing is shared while a narration plays) and
// the multi-user client. Any getter may answer null.
// Thread safety: the frame thread.
#pragma once

namespace QF {
class VRWorldTransform;
}
class BaseProject;
class VoxelProject;
class Tablet;
class NarrationPlayer;
class MultiplayerClient;

class IOctreeCore {
 public:
  virtual ~IOctreeCore() = default;
  virtual QF::VRWorldTransform* GetVRWorldTransform() = 0;
  virtual BaseProject* GetProject() = 0;
  virtual VoxelProject* GetAttachedProject() = 0;
  virtual Tablet* GetTablet() = 0;
  // The GL query name with which free video memory is read, or 0 when it comes from the
  // setting.
  virtual int GetVRamSizeGLint() = 0;
  virtual void SetVRamSizeGLint(int query) = 0;
  // The attached project while it is current, else the main project as a volume project.
  virtual VoxelProject* GetCurrentProject() const = 0;
  virtual NarrationPlayer* GetNarrationPlayer() const = 0;
  virtual MultiplayerClient* GetMultiplayerClient() const = 0;
};
