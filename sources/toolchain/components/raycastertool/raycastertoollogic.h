// RayCasterToolLogic: the hand-held measuring box of the current project's ray caster. Each
// frame the box (half-extents width, max distance and depth, scaled to the project) stands
// about the controller's tip, oriented along the controller or, in a locked mode, along the
// project's axial, sagittal or coronal orientation (turned half a turn so that its rays run
// away from the controller). A trigger release hands the box to the ray caster, which measures the
// site; while results are shown the box stays where it was measured. Radial sections:
// 0/1 lengthen/shorten the box while highlighted, 2 reset, 3 save the site.
//
// In a live session the box and the saved flag go to the multi-user client instead of the
// local ray caster (connected), or to both (recording).
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "toolchain/tool.h"

class RayCasterToolLogic : public ToolComponent {
 public:
  // The box's half-extents.
  struct BoxSize {
    float width = 0.015f;
    float maxDistance = 0.08f;
    float depth = 0.015f;
  };
  static constexpr float kDistanceStep = 0.0025f;
  static constexpr float kMaxDistance = 0.5f;

  explicit RayCasterToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~RayCasterToolLogic() override;

  void LoadParameters(const pugi::xml_node&) override { Initialize(); }
  // Loads the icons and fills the radial menu.
  void Initialize();
  void Update(float seconds) override;
  // A trigger release places the measuring site.
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;

  void ResetRayCaster();
  void SaveActiveSite();

  float GetBoxWidth() const { return m_size.width; }
  // Snaps `width` to the voxel step of the current project and uses it as width and depth.
  // Nothing without a project.
  void SetBoxWidth(float width);
  int32_t GetLockMode() const { return m_lockMode; }
  void SetLockMode(int32_t mode) { m_lockMode = mode; }
  const BoxSize& GetBoxSize() const { return m_size; }
  void SetBoxSize(const BoxSize& size) { m_size = size; }
  const BoxSize& GetSavedSize() const { return m_savedSize; }
  const glm::mat4& GetBoxTransform() const { return m_boxTransform; }
  bool IsFlipped() const { return m_flipped; }
  bool IsIncreasing() const { return m_increasing; }
  bool IsDecreasing() const { return m_decreasing; }

  // The width as a whole number of voxel steps (at least one), the nearest multiple; a step
  // that is not finite and positive leaves the width as it is.
  static float SnapToStep(float width, double step);

 private:
  // The current project's voxel step along x (1 / voxels per unit); 0 without a project.
  double VoxelStep() const;
  void Pulse() const;

  glm::mat4 m_boxTransform{1.0f};
  glm::mat4 m_aimMatrix{1.0f};
  BoxSize m_size;
  BoxSize m_savedSize;
  bool m_increasing = false;
  bool m_decreasing = false;
  bool m_flipped = false;
  int32_t m_lockMode = 0;
  std::array<std::shared_ptr<QF::Texture>, 4> m_icons;
};
