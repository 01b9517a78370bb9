// The DVID slice tool: places the project's remote DVID slice with the controller.
//
// Releasing the trigger lays the slice in the plane through the controller tip across the
// controller's up axis, the tip at one corner, and cuts the volume with a parallel plane a
// chosen distance away; while the trigger is held the slice follows the controller. A
// touchpad click toggles the slice's lock: unlocked, it slides along its normal with the
// controller; locked, each detent of the touchpad dial moves it one unit. Holding the
// touchpad for more than a second hides it. Without a DVID source the tool is dimmed and
// shows a hint at the controller. The slice, its flags and its fetches belong to the
// project's `DVIDGrabber`, shared by both hands' tools.
// Thread safety: the frame thread.
#pragma once

#include "toolchain/components/touchpaddial/touchpaddial.h"
#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"
#include "toolchain/toolscene.h"

class BaseProject;
class DVIDGrabber;

class DVIDSliceToolLogic : public ToolComponent {
 public:
  explicit DVIDSliceToolLogic(Tool* tool) : ToolComponent(tool) {}

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  // True while a project is open whose grabber has no DVID source.
  bool IsUnavailable() override;
  std::string GetUnavailableReason() override {
    return "a remote volume source: open a DVID volume as the project";
  }

  // Requests the slice at the controller, sets the cut plane, locks and shows the slice.
  // REQUIRES: a project is open.
  void PlaceSlice();

  // The hint shown while the project has no DVID source.
  static constexpr const char* kHint = "Set DVID address to use this tool";

 private:
  BaseProject* Project() const;
  bool IsRight() const;

  glm::vec3 m_lastTip{0.0f};
  bool m_triggerHeld = false;
  bool m_touchpadHeld = false;
  float m_touchpadTimer = 0.0f;
};

class DVIDSliceToolScene : public ToolScene {
 public:
  explicit DVIDSliceToolScene(Tool* tool);

  void LoadParameters(const pugi::xml_node& component) override;
  // Six detents, no coasting.
  void Initialize();
  // Engages the dial on the touchpad; serves both the touch and the release.
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;

  TouchpadDial<1>& GetDial() { return m_dial; }

 private:
  void EngageDial(const ControllerPtr& controller, Button button);

  TouchpadDial<1> m_dial;
  int m_lastDetent = 0;
};

class DVIDSliceToolMenuHandler : public ToolMenuHandler {
 public:
  explicit DVIDSliceToolMenuHandler(Tool* tool) : ToolMenuHandler(tool) {}
  // "DvidSliceToolMenu.xml" with this hand's slice size and cut-plane distance.
  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;

 private:
  bool IsRight() const;
  void ShowValue(const char* label, int value, bool restyle);
};
