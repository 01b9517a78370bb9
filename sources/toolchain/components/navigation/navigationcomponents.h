// The navigation tool's components: teleporting onto the floor or a chair of the meeting
// room, free flight along the pointing direction and 45-degree snap turns, all by moving the
// VR world transform (never the projects). The world is z-up; the floor is z = 0.
//
// TeleportComponent ("TeleportComponent") aims, draws and carries out a teleport; it reads no
// buttons itself: the swipe control of the same tool calls Press (start aiming), Unpress (a
// press of more than 100 ms teleports a moment later, towards the last valid target) and
// Cancel. While aiming, each update traces the ray to the floor, snaps to a chair within 0.4
// in table mode, refuses targets outside the room's walking area and draws the ray, a cross
// on the target and the walking area's outline and grid.
//
// SwipeControlComponent ("SwipeControlComponent") turns the stick or touchpad into those
// gestures through one of two schemes chosen by the headset family (the stick scheme for the
// Oculus family and the Windows Mixed Reality motion controllers, the touchpad scheme for the
// others), re-chosen whenever the family changes. Other components tell it with
// NotifyHandler that they used the current gesture. Either hand may fly under its own hand's
// setting in both schemes; on a tool without a TeleportComponent the teleport steps are
// skipped.
// Ownership: components belong to their tool; the schemes belong to the swipe control.
// Thread safety: the frame thread (tool updates and controller events).
#pragma once

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "qfframework/qfvr/teleportarc.h"
#include "toolchain/tool.h"

class TeleportComponent : public ToolComponent {
 public:
  explicit TeleportComponent(Tool* tool) : ToolComponent(tool) { Init(); }

  // Clears the flags and the counter.
  void Init();
  void Update(float seconds) override;
  bool IsSceneless() override { return false; }
  bool IsUnavailable() override { return false; }

  // Starts aiming; nothing in demo mode or mirror mode.
  void Press();
  // Stops aiming: after more than 100 ms of aiming the teleport runs once a further 100 ms
  // have passed; shorter presses never teleport.
  void Unpress();
  // Abandons the teleport.
  void Cancel();
  // Pressed and no release pending.
  bool IsAiming() const { return m_pressed && !m_releasePending; }

  glm::vec3 GetTarget() const { return m_target; }
  bool IsTargetValid() const { return m_targetValid; }
  bool IsSnappedToChair() const { return m_snappedToChair; }
  // The ray's current colour (RGB 0-255).
  glm::ivec3 GetRayColor() const { return m_ray.GetColor(); }

 private:
  void Teleport();
  void Aim(float seconds);

  glm::vec3 m_target{0.0f};
  glm::mat4 m_chairTransform{1.0f};
  TeleportArc m_ray;
  bool m_pressed = false;
  bool m_targetValid = false;
  bool m_releasePending = false;
  bool m_snappedToChair = false;
  int32_t m_milliseconds = 0;
  glm::vec3 m_lastHapticPosition{0.0f};
};

// The common base of the two input schemes: a component over the same tool (never in the
// tool's component vector) with the shared flight and turn steps.
class NavigationInputScheme : public ToolComponent {
 public:
  explicit NavigationInputScheme(Tool* tool) : ToolComponent(tool) {}
  // Swallows the current gesture.
  virtual void ConsumeGesture() = 0;
  // 0 none, 1 up, 2 down, 3 left, 4 right.
  virtual int32_t GetGestureDirection() = 0;
  virtual bool UsesThumbstick() = 0;

  float GetFlightTime() const { return m_flightTime; }

 protected:
  // Flies along the controller's pointing direction, faster with the arm stretched out and
  // ramping up to full speed within 2 s.
  void FreeFly(float seconds);
  void DrawFlightPointer(float seconds);
  // A 45-degree turn of the world about the head (right turns clockwise seen from above).
  void SnapRotate(bool right);
  // The controller points within 20 degrees of straight up.
  bool PointsUp() const;
  TeleportComponent* Teleport() const;
  // The setting of the tool's hand: "primary" + name or "secondary" + name.
  bool HandSetting(const char* name) const;

  float m_flightTime = 0.0f;
};

class ThumbstickInputScheme : public NavigationInputScheme {
 public:
  explicit ThumbstickInputScheme(Tool* tool) : NavigationInputScheme(tool) {}
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  void ConsumeGesture() override;
  int32_t GetGestureDirection() override;
  bool UsesThumbstick() override { return true; }

 private:
  bool m_consumed = false;
  bool m_flying = false;
  bool m_rotateLeft = false;
  bool m_rotateRight = false;
};

class TouchpadInputScheme : public NavigationInputScheme {
 public:
  explicit TouchpadInputScheme(Tool* tool) : NavigationInputScheme(tool) {}
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  void ConsumeGesture() override { m_consumed = true; }
  int32_t GetGestureDirection() override;
  bool UsesThumbstick() override { return false; }

 private:
  glm::vec2 m_touchStart{0.0f};
  glm::vec2 m_touchCurrent{0.0f};
  float m_touchTime = 0.0f;
  bool m_consumed = false;
  bool m_flying = false;
  bool m_gestureHand = false;
};

class SwipeControlComponent : public ToolComponent {
 public:
  // Derived swipe controls live in this slot too: a tool has one.
  using ComponentSlotGroup = SwipeControlComponent;
  explicit SwipeControlComponent(Tool* tool);

  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonTouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUntouch(ControllerPtr controller, ControllerPtr other, Button button) override;
  // In VR only: re-chooses the scheme when the headset family changed, then updates it.
  void Update(float seconds) override;
  // The active scheme's answer; false without one.
  virtual bool UsesThumbstick();
  // True while the touchpad scheme is active (the pad's positions scroll menus).
  virtual bool IsPositionMode();
  // The active scheme's gesture direction; 0 without one.
  int GetSwipeDirection();
  // Swallows the current gesture; nothing without a scheme.
  void NotifyHandler();

  NavigationInputScheme* GetActiveScheme() const { return m_active.get(); }
  int32_t GetControllerFamily() const { return m_family; }

 private:
  int32_t m_family = 5;
  std::shared_ptr<NavigationInputScheme> m_active;
  std::shared_ptr<ThumbstickInputScheme> m_stick;
  std::shared_ptr<TouchpadInputScheme> m_touchpad;
};
