// QF::VR::IController: a hand controller: its pose (a tracked device), its analogue axes, its
// buttons and haptics, and the pointing frame tools aim with. The plain class is the
// controller of no runtime (the null back end's): it stores poses unsmoothed and has no axes
// or buttons, so callers check the vectors' sizes before indexing.
// QF::VR::IControllerEventHandler: receives the controllers' button changes and the news that
// the controllers changed (the tool manager).
// Ownership: shared pointers (`IControllerPtr`). Thread safety: the frame thread.
#pragma once

#include <memory>
#include <vector>

#include "qfframework/qfvr/qfidevice.h"

namespace QF::VR {

class IController : public IDevice {
 public:
  // Indices of the button states; `Other` is a runtime button that maps to none of them.
  enum Button : int32_t { Menu = 0, Alternate = 1, Grip = 2, Pad = 3, Trigger = 4, Other = 5 };

  int GetType() const override { return 2; }
  void SetPosition(const glm::vec3& position) override { m_position = position; }
  void SetOrientation(const glm::mat4& orientation) override { m_orientation = orientation; }
  // Current analogue inputs.
  virtual const std::vector<glm::vec2>& GetAxes();
  // The thumb on the touchpad: axis 0 of GetAxes, (0,0) for a controller without axes.
  glm::vec2 GetTouchpadPosition();
  // Five entries indexed by `Button`: bit 0 touched, bit 1 pressed.
  virtual const std::vector<int32_t>& GetButtonStates();
  // Queues a vibration of `milliseconds` on `axis`, replacing what was pending.
  virtual void TriggerHapticPulse(float /*milliseconds*/, int /*axis*/) {}
  // Orientation times the pointer tilt (30 degrees down about the controller's x axis); the
  // fourth column is zero. Tools point along its negative z axis.
  virtual glm::mat4 GetPointerMatrix();
  // Where the pointer starts: a little ahead of and above the controller's origin.
  virtual glm::vec3 GetPointerOrigin();
};

using IControllerPtr = std::shared_ptr<IController>;

class IControllerEventHandler {
 public:
  virtual void OnPress(IControllerPtr controller, IControllerPtr other, IController::Button button) = 0;
  virtual void OnUnpress(IControllerPtr controller, IControllerPtr other,
                         IController::Button button) = 0;
  virtual void OnTouch(IControllerPtr controller, IControllerPtr other, IController::Button button) = 0;
  virtual void OnUntouch(IControllerPtr controller, IControllerPtr other,
                         IController::Button button) = 0;
  virtual void OnControllersChanged(const std::vector<std::shared_ptr<IDevice>>& devices,
                                    IControllerPtr left, IControllerPtr right) = 0;

 protected:
  ~IControllerEventHandler() = default;
};

}  // namespace QF::VR
