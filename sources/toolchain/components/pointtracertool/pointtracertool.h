// The point tracer tool: keys the current project's point traces with a controller.
//
// PointTracerLogic: a trigger release puts the selected colour's point for the current
// frame at the tip, or, in the eraser mode, removes the stored point nearest to the tip
// when it lies within 0.01 (scaled); the radial menu switches the eraser, steps one frame
// and shows or hides the points.
// PointTracerToolScene: the mode (colour 0-6, 7 the eraser), a jog dial on the touchpad
// that steps the frame it points at by the frame rate (whole frames, wrapping), loaded at
// the next 100 ms check while the series neither plays nor loads, and a small screen with
// that frame and the mode.
// PointTracerToolMenuHandler: "PointTracerToolMenu.xml" with the colour choice.
// All three do nothing without a current volume project.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace QF {
class Camera;
class FBO;
class Mesh;
class Shader;
class Texture;
}  // namespace QF
class VoxelProject;

class PointTracerLogic : public ToolComponent {
 public:
  explicit PointTracerLogic(Tool* tool) : ToolComponent(tool) {}
  ~PointTracerLogic() override;

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node&) override { Init(); }
  // Loads the icons and fills the radial menu.
  void Init();
  void Update(float seconds) override;
  // A single-frame volume project has nothing to trace through time.
  bool IsUnavailable() override;
  std::string GetUnavailableReason() override {
    return "a time series: the project has one time point";
  }

  // Radial button 1: into the eraser mode and back to the colour used before.
  void ToggleEraser();
  void DrawEraser();
  void DrawTraceCursor(bool triggerPulled);

 private:
  VoxelProject* Project() const;

  // "erase.pvr", "new.pvr", "show.pvr", "hide.pvr", "next_icon.pvr", "previous_icon.pvr".
  std::array<std::shared_ptr<QF::Texture>, 6> m_icons;
};

class PointTracerToolScene : public ToolScene {
 public:
  static constexpr int kEraserMode = 7;

  explicit PointTracerToolScene(Tool* tool);
  ~PointTracerToolScene() override;

  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void LoadParameters(const pugi::xml_node& component) override;
  void Init();
  // The jog dial, the frame check and the screen.
  void Update(float seconds) override;
  // Finds the model's "trackpad", "display" and "arrow" parts after loading it.
  void LoadControllerModel(bool primary) override;
  // The drawn touchpad turns with the dial.
  void PlaceNodeAtController(ControllerModel& model, QF::Scene& scene,
                             const ControllerPtr& controller) override;
  // The controller, then its "display" part showing the screen.
  void Draw(QF::Scene& scene, QF::Camera* camera) override;

  // The mode modulo 8.
  int GetMode() const { return m_mode % 8; }
  std::string GetModeName() const;
  // Takes `mode`; the mode before is kept unless it was the eraser.
  void SetMode(int mode);
  void RestoreColorMode();
  // The screen's two lines as they are drawn.
  std::string ScreenFrameLine() const;
  std::string ScreenModeLine() const;

  int GetTargetFrame() const { return m_targetFrame; }
  bool IsFramePending() const { return m_isFramePending; }
  float GetDialAngle() const { return m_dialAngle; }
  float GetStepAngle() const { return m_stepAngle; }
  float GetAngularVelocity() const { return m_angularVelocity; }

 private:
  void DrawScreen();

  int m_mode = 0;
  int m_previousMode = 0;
  bool m_isTouching = false;
  glm::vec2 m_lastTouchDirection{0.0f};
  float m_dialAngle = 0.0f;
  float m_stepAngle = 0.0f;
  float m_angularVelocity = 0.0f;
  int m_targetFrame = 0;
  int m_msSinceFrameCheck = 0;
  bool m_isFramePending = false;
  std::unique_ptr<QF::FBO> m_screen;
  QF::Shader* m_screenProgram = nullptr;
  glm::ivec2 m_screenSize{150, 75};
  QF::Mesh* m_trackpadPart = nullptr;
  QF::Mesh* m_displayPart = nullptr;
  QF::Mesh* m_arrowPart = nullptr;
};

class PointTracerToolMenuHandler : public ToolMenuHandler {
 public:
  explicit PointTracerToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "PointTracerToolMenu.xml" with the colours, the scene's mode selected.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  // Moves the colour selection; the eraser (or any index beyond the seven colours) leaves
  // it as it is.
  void SelectColorOption(int index);
};
