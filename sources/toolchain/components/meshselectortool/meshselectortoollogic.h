// MeshSelectorToolLogic: points at the surface meshes of the current and the attached
// project, selects or deselects the one under the ray with a trigger press (each project by
// its own hovered mesh), labels the selection beside the controller with its name in bold
// and its tags one per line, moves it with the tool's `MeshMover` once the trigger has been
// held 0.5 s, and from the radial menu shows every mesh again, hides the selection, clears
// it or turns the selected mesh into a region-of-interest mask.
//
// Selection, hover and label live in each project's `MeshManager`, so both hands, both
// menus and the session draw the same label. The tool framework also calls `SelectMesh`
// (refresh) and `DrawLabel` for other session users' selections.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>

#include <glm/glm.hpp>

#include "toolchain/tool.h"

namespace QF {
class Texture;
}
class VoxelProject;

class MeshSelectorToolLogic : public ToolComponent {
 public:
  // Seconds of holding the trigger on a selection before a move starts.
  static constexpr float kHoldToMove = 0.5f;
  static constexpr float kLabelScale = 0.00015f;
  static constexpr int kLabelMargin = 50;

  explicit MeshSelectorToolLogic(Tool* tool);
  ~MeshSelectorToolLogic() override;

  // A haptic pulse for any button with a project; the trigger selects or deselects.
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  // Every release ends a move; never consumed.
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node&) override { Init(); }
  // The icons and the radial menu.
  void Init();
  void Update(float seconds) override;
  // The mesh review tool's rule.
  bool IsUnavailable() override;
  std::string GetUnavailableReason() override {
    return "surfaces of the volume: the project has none yet";
  }

  // On the main (`attached` false) or the attached project: with `refresh`, rebuilds the
  // label of the selected mesh (nothing without one); else selects the hovered mesh of this
  // hand, or deselects when it hovers nothing or the selected mesh.
  void SelectMesh(bool attached, bool refresh);
  // The project's selection label beside the controller, in the plane of its X and Z axes.
  void DrawLabel(bool attached);
  void HideSelection();
  void ClearSelection();
  // A mask of the selected mesh over its box (the pending box, else the mesh's own bounds),
  // clamped to the volume, on the volume's voxel grid; nothing without a selection or a
  // volume renderer, and ignored by the ROI manager while it fills.
  void CreateMask();

  float GetHoldTime() const { return m_holdTime; }
  // The label text of a mesh name and its tags.
  static std::string LabelText(const std::string& name, const std::vector<std::string>& tags);

 private:
  VoxelProject* ChosenProject(bool attached) const;

  float m_holdTime = 0.0f;
  std::shared_ptr<QF::Texture> m_labelBackground;
  // "Transformation_ResetMesh.pvr", "hide.pvr", "Decorator_ArrowX.pvr", "mask.pvr".
  std::array<std::shared_ptr<QF::Texture>, 4> m_icons;
};
