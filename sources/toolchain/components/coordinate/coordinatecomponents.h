// The coordinate tool: a screen on the controller shows the coordinate system in use, its
// unit and the tip's coordinates. A touchpad release switches between room coordinates
// ("World", metres) and the current project's ("Object", the project's unit); a trigger
// release moves the project's crosshair to the tip. With the desktop headset the reading is
// also said on the HUD, below the view's middle.
// Thread safety: the frame thread (drawing: with the GL context current).
#pragma once

#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

namespace QF {
class FBO;
class Mesh;
class Shader;
}  // namespace QF

class CoordinateReaderScene : public ToolScene {
 public:
  explicit CoordinateReaderScene(Tool* tool);
  ~CoordinateReaderScene() override;

  // The controller model, then Start.
  void LoadParameters(const pugi::xml_node& component) override;
  // Resets the system to "World" in metres and prepares the screen (with a GL context).
  void Start();
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  // The model, then its "display" node.
  void LoadControllerModel(bool primary) override;
  void Draw(QF::Scene& scene, QF::Camera* camera) override;
  // Put away: the HUD's readout goes with the tool.
  void FinishWorkInProgress() override;

  const std::string& GetCoordSys() const { return m_coordSys; }
  const std::string& GetUnit() const { return m_unit; }
  const glm::vec3& GetReading() const { return m_reading; }
  // The two texts of the last screen image: the system line and the three coordinates.
  const std::string& GetSystemText() const { return m_systemText; }
  const std::string& GetReadingText() const { return m_readingText; }
  // The line the HUD shows at the monitor (the desktop headset), where the wand's screen is
  // too small to read: the system, its unit and the three coordinates; empty until shown.
  const std::string& GetDeskText() const { return m_deskText; }
  // The picture the display part shows; null without GL.
  QF::FBO* GetScreen() const { return m_screen.get(); }

 private:
  // The tip in the shown system; the unit follows the system.
  void GetTipReading(const glm::vec3& tip);
  void DrawScreen();
  void ShowDeskReadout();
  void AddTipPoint(const glm::vec3& tip);

  std::string m_coordSys = "World";
  std::string m_unit = "m";
  std::string m_projectUnit;
  glm::vec3 m_reading{0.0f};
  glm::ivec2 m_screenSize{150, 75};
  std::unique_ptr<QF::FBO> m_screen;
  QF::Shader* m_screenShader = nullptr;
  QF::Mesh* m_display = nullptr;
  std::string m_systemText;
  std::string m_readingText;
  std::string m_deskText;
};

class CoordinateToolMenuHandler : public ToolMenuHandler {
 public:
  explicit CoordinateToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "CoordinateToolMenu.xml".
  GUIElement* LoadMenu() override { return LoadLayout("CoordinateToolMenu.xml"); }
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction&) override {}
};
