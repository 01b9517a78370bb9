// DefaultToolObjectMover: grabs interactive objects with the trigger. One hand carries the
// object rigidly; when the other hand's mover grabs the same scalable object, the right-hand
// mover turns, scales and moves it with both hands (only it writes the transform then).
// While idle the object under the tool tip is hovered (and the tool's scene highlighted).
// Every frame the hand's pose also goes to the podium and the image arc.
// GrabState: a hand's grab, copied between movers.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <utility>

#include <glm/glm.hpp>

#include "toolchain/tool.h"

class InteractiveObject;

struct GrabState {
  bool grabbing = false;
  // Idle: the hovered object; grabbing: the grabbed one.
  std::weak_ptr<InteractiveObject> currentObject;
  std::weak_ptr<InteractiveObject> lastReleased;
  glm::mat4 objectAtGrab{1.0f};
  glm::mat4 objectNow{1.0f};
  glm::mat4 controllerAtGrab{1.0f};
};

class DefaultToolObjectMover : public ToolComponent {
 public:
  explicit DefaultToolObjectMover(Tool* tool) : ToolComponent(tool) {}
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  bool IsSceneless() override { return false; }
  bool IsUnavailable() override { return false; }

  // Replaces the state (the menu manager starts dragging the display this way).
  void SetGrabState(const GrabState& state) { m_state = state; }
  const GrabState& GetGrabState() const { return m_state; }
  // `state`'s controller at grab becomes `controller`'s world matrix.
  void SetControllerAtGrab(GrabState& state, const ControllerPtr& controller) const;
  // The own tip and the other hand's tip (the own one again without another controller).
  std::pair<glm::vec3, glm::vec3> GetTipPositions() const;
  // Another component of the tool is moving something with this hand (the transformation
  // tool's grab).
  bool GetBusy() const { return m_busy; }
  void SetBusy(bool busy) { m_busy = busy; }
  const glm::vec3& GetGrabVector() const { return m_grabVector; }
  const glm::vec3& GetGrabMidpoint() const { return m_grabMidpoint; }

 private:
  // The other hand's controller and mover; null when either is missing.
  ControllerPtr OtherController() const;
  DefaultToolObjectMover* OtherMover() const;
  glm::mat4 ControllerWorldMatrix(const ControllerPtr& controller) const;
  bool ObjectMoverBlocked() const;
  void UpdateHoverAndGrab(const ControllerPtr& controller);
  // The two-handed transform of this (right-hand) mover.
  glm::mat4 TwoHandedTransform(const GrabState& other, const ControllerPtr& otherController);

  bool m_busy = false;
  glm::vec3 m_grabVector{0.0f};
  glm::vec3 m_grabMidpoint{0.0f};
  GrabState m_state;
  // The scale of the last two-handed frame, kept while the hands' start distance is 0.
  float m_lastScale = 1.0f;
};
