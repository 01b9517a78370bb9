// IOctreeCore: what the octree driver asks of the application core.
//
// The driver streams below the application (dependencies point downward), so it reaches the
// core's services through this interface, which `Core` implements: the VR world transform
// (the viewer's head), the current and attached projects (their front geometry renderers take
// the driver's debug boxes), the tablet (whose visibility asks for a fresh histogram after an
// upload), the free-video-memory query in use, and for the render state the volume shares:
// the project in use, the narration player (nothing is shared while a narration plays) and
// the multi-user client; for the image quads, their arc and the mask export, the shared
// geometry renderer, the VR selector, the image render, the preview and the room. Any getter
// may answer null. A unit handed a `Core*` reaches it through `OctreeCoreOf`.
// Thread safety: the frame thread.
#pragma once

#include <glm/vec3.hpp>

namespace QF {
class VRWorldTransform;
}
namespace StateSync {
class WorldState;
}
class BaseProject;
class VoxelProject;
class Tablet;
class Core;
class GeometryRenderer;
class VRSelector;
class ImageRender;
class Preview;
class RoomManager;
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
  virtual GeometryRenderer* GetGeometryRenderer() const { return nullptr; }
  virtual VRSelector* GetVRSelector() const { return nullptr; }
  virtual ImageRender* GetImageRender() const { return nullptr; }
  virtual Preview* GetPreview() const { return nullptr; }
  virtual RoomManager* GetRoom() const { return nullptr; }

  // For the mesh set and the mesh manager: the shared world state, and the narration player's
  // state (its `GetState`: 2 playing, 3 paused; 0 without a player).
  virtual StateSync::WorldState* GetWorldState() const { return nullptr; }
  virtual int GetNarrationState() const { return 0; }

  // The analysis passes: the volume action menu, rebuilt when it is on top, shows what they set.
  virtual void RebuildVolumeMenu() {}
};

IOctreeCore* OctreeCoreOf(Core* core);

// What the driver reads of the objects the getters answer: the viewer's head and eye, whether
// the tablet shows, the narration's state. Defined with `Core`; null-safe: the origin for no
// transform, not visible for no tablet, idle (0) for no player.
glm::vec3 HeadWorldPositionOf(const QF::VRWorldTransform* world);
glm::vec3 EyeWorldPositionOf(const QF::VRWorldTransform* world);
bool IsTabletVisible(const Tablet* tablet);
// The player's state as `NarrationPlayer::State` numbers it (2 while a narration plays).
int NarrationStateOf(const NarrationPlayer* narration);
