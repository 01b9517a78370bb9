// CutPlane: the cut-plane tool's logic. While the trigger is held, a plane through a point
// just ahead of the controller, facing along the controller's downward axis (turned by
// "cutplaneAngleOffset" degrees about its x axis), is written every frame into the current
// project's current cut slot, or, with slab clipping, a slab of the hand's width replaces
// all cuts. Radial buttons: 0 next slot, 1 raw-data patch on/off, 2 clear all cuts, 3 plane
// or slab; the slab width follows the scene's touchpad dial. It also draws the blades at the
// controller, the dashed outline of the cuts and, with axis snapping, the slice label.
//
// Per-hand settings are the R/L pairs "useSlabClipping", "slabWidth", "showPatch" and
// "slicePatchSize": chosen by the tool's hand in radial commands and at set-up, by the
// controller's hand in the update. The bound project gets the same cuts (a single plane
// recomputed in its own space, a slab's planes as they are).
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "toolchain/tool.h"

class CutPlaneToolMenuHandler;
class CutPlaneToolScene;
class VoxelProject;

class CutPlane : public ToolComponent {
 public:
  explicit CutPlane(Tool* tool) : ToolComponent(tool) {}
  ~CutPlane() override;

  // The trigger starts and ends cutting; other buttons are not handled.
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The set-up that reads no settings; the radial buttons follow the stored settings from
  // the first update on (the tool list is read before the settings may be).
  void LoadParameters(const pugi::xml_node&) override { Initialize(false); }
  // Loads the icons and binds the radial buttons; with `settings` also the labels of the
  // stored slab and patch settings and "showAllPlanes".
  void Initialize(bool settings = true);
  void Update(float seconds) override;

  // Radial commands.
  void NextCut();
  void TogglePatch();
  void ResetCuts();
  void ToggleSlabClipping();
  // Radial button 3 shows the action that switching would perform.
  void SetSlabButtonState(bool on);
  // One hundredth of the slab-width range: (0.2 |D| - smallest voxel side) / 100 for the
  // current project's dimensions D; 0 without a project.
  float GetSlabWidthStep() const;

  // Writes the plane through the tip into the current slot (and the bound project's).
  void ApplyPlaneCut();
  // The slab from the tip to the hand's width further along the normal.
  void ApplySlab();

  // The blade square beside the pointing line on the hand's inner side (tracking-space pose
  // `orientation` and `position`), turned by `angleDegrees`.
  void DrawBlades(float angleDegrees, const glm::mat4& orientation, const glm::vec3& position,
                  bool rightHand);
  // The dashed outline of cut `slot` of the current project.
  void DrawCutOutline(int slot);
  // The raw-data patch's frame in object space from the turned controller orientation.
  glm::mat4 ComputePatchFrame(const glm::mat4& turned) const;
  // A remote participant's blades, with the pose their tool reported.
  void PlaceRemote(float angleOffset, const glm::mat4& pose, const glm::vec3& position,
                   uint8_t rightHand) {
    DrawBlades(angleOffset, pose, position, rightHand != 0);
  }
  // "XY Slice 120": the axis plane crossed by the snapped normal `n` (object space) and the
  // slice of object point `c`, clamped to 0..N for N voxels along that axis.
  static std::string SliceLabel(const glm::vec3& n, const glm::vec3& c, const glm::ivec3& voxels,
                                const glm::vec3& voxelSize);

  bool IsCutting() const { return m_cutting; }
  const glm::vec3& GetTip() const { return m_tip; }
  const glm::vec3& GetNormal() const { return m_normal; }
  bool GetShowAllPlanes() const { return m_showAllPlanes; }
  void SetShowAllPlanes(bool show) { m_showAllPlanes = show; }
  bool GetSnapToAxis() const { return m_snapToAxis; }
  void SetSnapToAxis(bool snap) { m_snapToAxis = snap; }
  // The slice label drawn last (empty before any).
  const std::string& GetLastSliceLabel() const { return m_lastSliceLabel; }

 private:
  // The hand's variable of a pair ("useSlabClipping" + "R" or "L").
  static std::string HandVariable(const char* stem, bool right);
  bool ToolIsRight() const;
  CutPlaneToolMenuHandler* MenuHandler() const;
  CutPlaneToolScene* Scene() const;
  // The cut's normal in `project`'s object space (snapped when axis snapping is on).
  glm::vec3 ObjectNormal(VoxelProject& project) const;
  // The controller's orientation (rotation only) and position in tracking space.
  void ReadPose(const ControllerPtr& controller, glm::mat4& orientation, glm::vec3& position) const;
  void DrawSliceLabel(const ControllerPtr& controller);
  void Pulse() const;

  glm::vec3 m_tip{0.0f};
  glm::vec3 m_normal{0.0f};
  bool m_cutting = false;
  bool m_showAllPlanes = false;
  bool m_snapToAxis = false;
  std::shared_ptr<QF::Texture> m_lockIcon;
  std::shared_ptr<QF::Texture> m_resetIcon;
  // Index 0 (state off) the ON icon, index 1 (state on) the OFF icon.
  std::array<std::shared_ptr<QF::Texture>, 2> m_slabIcons;
  std::array<std::shared_ptr<QF::Texture>, 2> m_patchIcons;
  std::shared_ptr<QF::Texture> m_bladeTexture;
  std::string m_lastSliceLabel;
  bool m_settingsPending = false;
};
