// IOctreeCore: what the octree driver asks of the application core.
//
// The driver streams below the application (dependencies point downward), so it reaches the
// core's services through this interface, which `Core` implements: the VR world transform
// (the viewer's head), the current and attached projects (their front geometry renderers take
// the driver's debug boxes), the tablet (whose visibility asks for a fresh histogram after an
// upload) and the free-video-memory query in use. Any getter may answer null.
// Thread safety: the frame thread.
#pragma once

namespace QF {
class VRWorldTransform;
}
class BaseProject;
class VoxelProject;
class Tablet;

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
};
