// DesktopVolumeAim: where the desktop headset's pointing hand goes, from what the cursor's ray
// meets in the scene.
//
// - Menus open, or the cursor over a panel shown with them shut (a prompt, the tool list, a
//   locked tool menu, the wrist menu, the tablet): the pointer runs along the ray, so the ray
//   clicks what the cursor is over and no tool acts behind it.
// - Always: the lean that brings the panel the ray meets to reading size (`VirtualDisplay::
//   GetReadingLean`), which the runtime takes while the lean key is held.
// - A hand's radial menu shown: the tip keeps the distance it had when the menu opened, so it
//   moves over the menu's sections.
// - Otherwise the tip goes on the ray: at the middle of the brightest run of voxels the ray
//   crosses in the current project (the run of samples around the brightest one that stay
//   above halfway between the render's threshold and that brightest value; for a blob seen
//   through its centre, its centre), or at the hand's reach when the ray meets nothing above
//   the render's threshold.
//
// The voxels are read at full resolution from the project file on the frame thread, one
// sample each half voxel along the ray, through a cache of the blocks read last (96 MiB).
// Thread safety: the frame thread (the runtime asks from its poses' wait).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include <glm/glm.hpp>

#include "foundation/voxels/raster.h"
#include "platform/openvr/desktopruntime.h"

class Core;
class VirtualDisplay;
class VoxelProject;

class DesktopVolumeAim {
 public:
  explicit DesktopVolumeAim(Core* core) : m_core(core) {}
  Core* GetCore() const { return m_core; }

  // `eye` and `ray` in the room (the headset's tracking space, metres).
  Platform::OpenVR::DesktopAim operator()(const glm::vec3& eye, const glm::vec3& ray);

  // Whether the last aim put the tip on the ray without anything there (no voxel above the
  // threshold, no project): the tip then stands at the hand's reach, in the air. False before
  // the first aim and while the pointer runs along the ray (menus open).
  bool GetTipOnNothing() const { return m_tipOnNothing; }

  // The cursor's ray of the last aim, in the room: false before the first.
  bool GetCursorRay(glm::vec3* eye, glm::vec3* ray) const {
    if (!m_aimed) return false;
    *eye = m_eye;
    *ray = m_ray;
    return true;
  }

  // Whether the cursor's ray (room frame) meets a panel drawn with the menus shut, other than a
  // hand's radial menu: the prompt, the tool list, a locked tool menu or bar, the wrist menu,
  // the tablet.
  bool OverPanel(const VirtualDisplay& display, const glm::vec3& eye, const glm::vec3& ray) const;

  // How far (room metres) the eye leans along the ray to read the panel the ray meets.
  float Lean(const VirtualDisplay& display, const glm::vec3& eye, const glm::vec3& ray,
             bool menusOpen) const;

  // The distance along the ray (room metres) to the middle of the brightest run of voxels of
  // `project`, 0 when none is above its threshold.
  float Pick(VoxelProject& project, const glm::vec3& eye, const glm::vec3& ray);

 private:
  // The voxel at full-resolution position `voxel` of the first channel, as a share of the
  // type's range; -1 outside the blocks.
  float Sample(VoxelProject& project, int frame, const glm::ivec3& voxel);

  Core* m_core;
  float m_last = 0.0f;
  bool m_tipOnNothing = false;
  bool m_aimed = false;
  glm::vec3 m_eye{0.0f};
  glm::vec3 m_ray{0.0f};
  // Blocks of one project by (frame, block cell), with the poll they were used in.
  struct Cached {
    Raster raster;
    glm::ivec3 origin{0};
    uint64_t used = 0;
  };
  std::map<std::tuple<int, int, int, int>, Cached> m_blocks;
  const VoxelProject* m_cachedProject = nullptr;
  std::string m_cachedPath;
  uint64_t m_bytes = 0;
  uint64_t m_clock = 0;
};

// The desktop headset lives as long as the process and aims through the one application
// that runs: `core`'s scene from this call on, none after it is cleared (nullptr) or another
// core takes its place. Frame thread.
void SetDesktopAimCore(Core* core);
// Clears the aim when it is `core`'s.
void ClearDesktopAimCore(Core* core);
// The aim the desktop headset asks: through the core set last; without one the pointer runs
// along the cursor's ray.
Platform::OpenVR::DesktopRuntime::Aim DesktopCurrentAim();
// Whether the desktop headset's last aim left the pointing hand's tip in the air: the cursor
// showed nothing of the current project (see `GetTipOnNothing`). False without a desktop
// headset aiming through a core, so a real headset's tip is never in question.
bool DesktopTipOnNothing();
// The desktop headset's last cursor ray (from the eye through the cursor) in the room, the
// headset's tracking space in metres: where the person at the monitor points, which the wand's
// own axis, tilted up from it, is not. False without a desktop headset aiming through a core.
bool DesktopCursorRay(glm::vec3* eye, glm::vec3* ray);
// Whether the core set last has someone typing (its input manager's typing): the desktop
// headset then reads no keys. No core: no.
std::function<bool()> DesktopKeysTaken();
