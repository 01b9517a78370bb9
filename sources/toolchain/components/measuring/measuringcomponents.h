// The measuring tool: distance polylines (each click a point, the length of each segment and
// the running total, labelled beside the line to the tip) and angles (three clicks, measured
// at the second), optionally only on the kept side of the cut planes; a trigger press over a
// stored point with the grip up drags it, the trigger released with the grip held deletes
// what the tip is near. The scene shows the mode and the live values on the controller's
// screen; the menu switches the mode and the settings and deletes measurements after a
// prompt. Finished measurements belong to the project's measuring manager; a polyline in
// progress is finished when the tool is put away or its project closes.
// Thread safety: the frame thread (drawing: with the GL context current).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/measuringtoolmanager/measuringtoolmanager.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace QF {
class FBO;
class Mesh;
class Shader;
class Texture;
}  // namespace QF

class MeasuringToolLogic : public ToolComponent {
 public:
  explicit MeasuringToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~MeasuringToolLogic() override;

  void LoadParameters(const pugi::xml_node& component) override;
  // Empties the measurement in progress and lays out the radial menu (as soon as the tool
  // has one).
  void Start();
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  // Put away or its project closing: a polyline in progress of two points or more is stored
  // (a single point dropped), an anchor being dragged is stored where it is, an angle in
  // progress is dropped.
  void FinishWorkInProgress() override;

  void ToggleShowMeasurements();
  void ToggleAngleMode();
  void FinishMeasurement();

  int GetPointCount() const { return m_pointCount; }
  int GetAngleClicks() const { return m_angleClicks; }
  float GetTotalLength() const { return m_totalLength; }
  const std::vector<glm::vec3>& GetPoints() const { return m_points; }
  const std::vector<float>& GetSegmentLengths() const { return m_segmentLengths; }
  bool IsMovingAnchor() const { return m_movingAnchor; }

  // Dashes of `dashLength` from `from` to `to`, dim (the colour halved) and bright in turn,
  // starting dim.
  void DrawDashedLine(const glm::vec3& from, const glm::vec3& to, float dashLength, float size,
                      const glm::ivec4& colour);

 private:
  MeasuringToolManager* Manager() const;
  class MeasuringToolScene* Scene() const;
  bool Hand() const { return m_tool->GetIsPrimary(); }
  bool GripPressed() const;
  glm::vec3 GetTipProjectPosition() const;
  void WireRadial();
  void ClearProgress();
  void Pulse(const ControllerPtr& controller) const;
  void DrawDeleteCross();
  void DrawPoint(const glm::vec3& world);

  bool m_movingAnchor = false;
  // A release counts only after this tool saw its press: the press of a release that comes
  // right after the tool was taken up went to the tool before it.
  bool m_ignoreRelease = true;
  int m_pointCount = 0;
  int m_angleClicks = 0;
  float m_totalLength = 0.0f;
  MeasuringToolManager::Selection m_selection;
  std::vector<glm::vec3> m_points;
  std::vector<float> m_segmentLengths;
  glm::vec3 m_angleFirst{0.0f};
  glm::vec3 m_angleVertex{0.0f};
  std::function<void()> m_finishMeasurement;
  bool m_radialWired = false;
  std::shared_ptr<QF::Texture> m_showIcon, m_hideIcon, m_rulerIcon, m_angleIcon, m_checkIcon;
};

class MeasuringToolScene : public ToolScene {
 public:
  explicit MeasuringToolScene(Tool* tool);
  ~MeasuringToolScene() override;

  // The controller model, then Start.
  void LoadParameters(const pugi::xml_node& component) override;
  void Start();
  void Update(float seconds) override;
  // The model, then its "display" node.
  void LoadControllerModel(bool primary) override;
  void Draw(QF::Scene& scene, QF::Camera* camera) override;

  void SetSegmentLength(float value) { m_segmentValue = value; }
  void SetTotalLength(float value) { m_totalValue = value; }
  void SetAngle(float value) { m_angleValue = value; }
  void SetAngleMode(bool angleMode) { m_angleMode = angleMode; }
  float GetSegmentLength() const { return m_segmentValue; }
  float GetTotalLength() const { return m_totalValue; }
  float GetAngle() const { return m_angleValue; }
  bool GetAngleMode() const { return m_angleMode; }

  // One line of the screen: its text, where it stands and its colour.
  struct ScreenLine {
    std::string text;
    glm::vec2 position{0.0f};
    glm::ivec4 colour{0};
  };
  // The lines of the last screen image.
  const std::vector<ScreenLine>& GetScreenLines() const { return m_lines; }
  // The picture the display part shows; null without GL.
  QF::FBO* GetScreen() const { return m_screen.get(); }
  void RenderScreen();

 private:
  QF::Shader* m_screenProgram = nullptr;
  QF::Mesh* m_displayNode = nullptr;
  std::unique_ptr<QF::FBO> m_screen;
  int m_screenWidth = 150;
  int m_screenHeight = 75;
  float m_segmentValue = 0.0f;
  float m_totalValue = 0.0f;
  float m_angleValue = 0.0f;
  bool m_angleMode = false;
  std::vector<ScreenLine> m_lines;
};

class MeasuringToolMenuHandler : public ToolMenuHandler {
 public:
  explicit MeasuringToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "MeasuringToolMenu.xml" with its check boxes set.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  bool AcceptsBroadcastActions() override { return true; }
  // Refreshes this hand's setting boxes when the other hand changed a setting.
  void Update(float seconds) override;
  // The angle box and the screen from the manager's mode.
  void SyncAngleCheckBox();

 private:
  bool Hand() const { return m_tool->GetIsPrimary(); }
  MeasuringToolScene* Scene() const;
  void SetSettingBoxes();
};
