// DroneDirectorToolLogic: the drone director tool: a selfie stick continues the controller's
// pointing axis from the tool tip; while the trigger is held the studio camera (or, with the
// grip held, the teleprompter) follows the stick's end, 0.05 above it, and the release leaves
// it there (the camera's pose is then sent to the other users, once). The radial menu
// lengthens (up) and shortens (down) the stick while its section stays selected (0.5 a
// second between 0.1 and 10, a 2 ms tick every 0.125 s, a buzz every frame at a limit),
// swaps the camera's focus between the data and the user (left) and turns the studio camera
// on and off (right). Nothing happens while a key-frame video is captured or the controller
// points at an open menu.
// DroneDirectorToolScene: the tool's controller model, nothing more.
// Thread safety: the frame thread.
#pragma once

#include <memory>

#include <glm/glm.hpp>

#include "toolchain/tool.h"
#include "toolchain/toolscene.h"

class DroneDirectorToolLogic : public ToolComponent {
 public:
  explicit DroneDirectorToolLogic(Tool* tool) : ToolComponent(tool) {}
  ~DroneDirectorToolLogic() override;

  // The icons and the radial menu's sections.
  void LoadParameters(const pugi::xml_node&) override { Initialize(); }
  void Initialize();
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  // Stick length, stick drawing and the live placement.
  void Update(float seconds) override;

  void SwapFocus();
  void ToggleStudioCamera();

  // The stick's start, its end and the placement point for `controller`'s pose.
  glm::vec3 StickStart(const ControllerPtr& controller) const;
  glm::vec3 StickEnd(const ControllerPtr& controller) const;
  glm::vec3 PlacementPoint(const ControllerPtr& controller) const;

  float GetStickLength() const { return m_stickLength; }
  void SetStickLength(float length) { m_stickLength = length; }
  float GetStickTimer() const { return m_stickTimer; }
  bool IsPlacing() const { return m_placing; }
  bool IsExtending() const { return m_extending; }
  bool IsShortening() const { return m_shortening; }

 private:
  void StopStick();
  // The grip of `controller` is held down.
  static bool GripHeld(const ControllerPtr& controller);
  // The radial view of this hand is shown on the virtual display.
  bool RadialShown(const ControllerPtr& controller) const;

  float m_stickLength = 1.0f;
  float m_stickTimer = 0.0f;
  bool m_placing = false;
  bool m_extending = false;
  bool m_shortening = false;
  std::shared_ptr<QF::Texture> m_cameraOnIcon, m_cameraOffIcon, m_focusUserIcon, m_focusDataIcon,
      m_stickUpIcon, m_stickDownIcon;
};

class DroneDirectorToolScene : public ToolScene {
 public:
  explicit DroneDirectorToolScene(Tool* tool) : ToolScene(tool) {}
};
