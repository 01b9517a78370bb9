// MovementComponent: pulls the world with the trigger ("grabMove" on). While the grabbing
// hand holds its trigger the world offset moves against the hand's displacement, turned by
// the world angle at the grab, so the controller keeps its world position. Releasing the
// trigger (or grip) of the grabbing hand ends the grab, or passes it to the other hand when
// that hand's trigger is held. A hand whose radial menu is shown does not drag.
// The grab (active, hand, angle and world offset at its start) is one for the whole process.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

#include "toolchain/tool.h"

class MovementComponent : public ToolComponent {
 public:
  explicit MovementComponent(Tool* tool) : ToolComponent(tool) {}
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;

  // Records the grab start on the tool active on `controller` and the world offset now.
  void StartGrab(const ControllerPtr& controller);

  const glm::vec3& GetGrabStartPosition() const { return m_grabStart; }
  // The process-wide grab.
  static bool IsGrabActive();
  static bool GetGrabbingHand();
  // Ends any grab (a new session of the world, and tests).
  static void ResetGrab();
  // The shared world state has no movement lock yet: always false.
  static bool IsMovementLocked() { return false; }

 private:
  glm::vec3 m_grabStart{0.0f};
  glm::vec3 m_lastOffset{0.0f};
};
