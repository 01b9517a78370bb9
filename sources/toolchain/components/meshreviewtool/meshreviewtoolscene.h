// MeshReviewToolScene: the mesh review tool's controller model with a small screen on its
// "display" part: the action ("Count"; this tool never changes it) and the marker colour,
// or "ERASER MODE" for colour 7. The colour is kept as set and read modulo 8 (truncating,
// so a negative value reads negative).
// The screen is a 150 x 75 frame buffer drawn through the tablet screen program; without a
// GL context it is neither created nor drawn.
// Thread safety: the frame thread (drawing: with the GL context current).
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "toolchain/toolscene.h"

namespace QF {
class FBO;
class Shader;
}  // namespace QF

class MeshReviewToolScene : public ToolScene {
 public:
  explicit MeshReviewToolScene(Tool* tool);
  ~MeshReviewToolScene() override;

  // The controller model, then the screen.
  void LoadParameters(const pugi::xml_node& component) override;
  void Init();
  // Renders the screen while a project is open.
  void Update(float seconds) override;
  // The model of the hand, and its "trackpad", "arrow" and "display" parts.
  void LoadControllerModel(bool primary) override;
  // The touchpad and arrow parts rest at their model pose.
  void PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                             const ControllerPtr& controller) override;
  // The model, then the display part alone with the screen's picture.
  void Draw(QF::Scene& scene, QF::Camera* camera) override;

  int GetAction() const { return m_action; }
  // "Count", "Delete", "Move", "Change"; "" for any other index.
  static std::string GetActionName(int index);
  int GetReviewColor() const { return m_reviewColor % 8; }
  void SetReviewColor(int color) { m_reviewColor = color; }
  // The screen's two lines as they are drawn.
  std::string ScreenActionLine() const;
  std::string ScreenColorLine() const;
  void RenderScreen();
  // The screen's frame buffer; null without GL.
  const QF::FBO* GetScreen() const { return m_screen.get(); }

 private:
  int m_action = 0;
  int m_reviewColor = 0;
  std::unique_ptr<QF::FBO> m_screen;
  QF::Shader* m_screenProgram = nullptr;
  glm::ivec2 m_screenSize{150, 75};
  QF::Mesh* m_trackpadPart = nullptr;
  QF::Mesh* m_arrowPart = nullptr;
  QF::Mesh* m_displayPart = nullptr;
};
