// MeshReviewToolLogic: the mesh review tool's controller work on the current project while
// its mesh set is in review mode (a project with a review-point manager and review mode on).
//
// A trigger stroke paints markers of the scene's colour on the tag under review, one each
// time the pointer (the controller tip, or in laser mode the point where the controller's
// ray meets a mesh) has moved more than 0.025 / world scale from the last one; the release
// closes the stroke as one undo step. With the eraser (colour 7) a stroke paints nothing and
// the release removes the tag's marker nearest to the pointer when it lies within 0.02 world
// units. The radial menu grades the tag Good or Bad, skips it or undoes the last stroke.
// Markers live in mesh-set space: a world point p maps to inverse(W) * p, W being the mesh
// set's world transform. A laser that meets no mesh, or meets the virtual display, gives no
// hit point ((0, 0, 0)) and places nothing.
//
// With review mode off the update shows a hint at the tip and nothing else happens.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>

#include <glm/glm.hpp>

#include "toolchain/tool.h"

namespace QF {
class Texture;
}
class GeometryRenderer;
class MeshReviewPointManager;
class MeshSet;
class VoxelProject;

class MeshReviewToolLogic : public ToolComponent {
 public:
  static constexpr int kEraser = 7;
  // World units between the markers of a stroke at world scale 1.
  static constexpr float kMarkerSpacing = 0.025f;
  // World reach of the eraser.
  static constexpr double kEraserReach = 0.02;
  static constexpr const char* kHint = "Please enable Mesh Review to use this tool";

  explicit MeshReviewToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~MeshReviewToolLogic() override;

  // The trigger opens a stroke while review mode is on; no marker at the press itself.
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  // The trigger closes the stroke and, with the eraser, erases; true while review mode is on.
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node&) override { Init(); }
  // Laser mode off, the icons and the radial menu.
  void Init();
  void Update(float seconds) override;
  // A project whose mesh set has neither meshes nor pending names while its mesh manager is
  // idle has nothing to review; without a project the tool stays available.
  bool IsUnavailable() override;
  std::string GetUnavailableReason() override {
    return "surfaces of the volume: the project has none yet";
  }

  void SetLaserMode(bool on) { m_laserMode = on; }
  bool GetLaserMode() const { return m_laserMode; }
  bool GetTriggerHeld() const { return m_triggerHeld; }
  const glm::vec3& GetLaserHit() const { return m_laserHit; }
  const glm::vec3& GetLastMarkerPosition() const { return m_lastMarkerPosition; }

  // Radial commands; each does nothing unless review mode is on. Grade 1 (Good) or 2 (Bad)
  // grades the tag under review, 0 (Skip) leaves it ungraded; then the next ungraded tag.
  void Grade(int grade);
  void Undo();
  // "meshReview_update" to the menus (mask 6): the review menu refreshes on it.
  void NotifyReviewUpdate();
  void DrawMarkerPreview();
  void DrawEraserPreview();

  // The rule of `IsUnavailable`, shared with the mesh selector tool.
  static bool HasNothingToReview(Core* core);

 private:
  // The current project while review mode is on, with its set and manager; null otherwise.
  VoxelProject* ReviewProject(MeshSet** set = nullptr,
                              MeshReviewPointManager** manager = nullptr) const;
  // What the previews draw with; false (nothing to draw) outside review mode, without a
  // controller or without the core's geometry renderer.
  bool PreviewTargets(MeshSet*& set, MeshReviewPointManager*& manager,
                      GeometryRenderer*& renderer) const;
  int ReviewColor() const;
  void DrawHint(const glm::vec3& tip);

  bool m_triggerHeld = false;
  glm::vec3 m_lastMarkerPosition{0.0f};
  glm::vec3 m_laserHit{0.0f};
  bool m_laserMode = false;
  // "checkMark.pvr", "x.pvr", "skip.pvr", "Transformation_ResetMesh.pvr".
  std::array<std::shared_ptr<QF::Texture>, 4> m_icons;
};
