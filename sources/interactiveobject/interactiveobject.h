// InteractiveObject: something in the scene that a controller can point at, grab, move, turn
// or scale (podium and display handles, measurement anchors, data points, prompts).
//
// The owner creates a concrete shape as a shared object (the base has no virtual destructor:
// the shared pointer's control block destroys the right type), installs the callbacks it cares
// about and registers it in an `ObjectScene`. The grabbing code of the tools drives the flags
// and callbacks; for movable objects it writes the new transform back with `SetTransform`.
// The transform is translate(position) x rotation (x uniform scale for cuboids); the
// rotation's element [3][3] must stay 1, which `SetRotationMatrix` reports when it is not.
// Thread safety: none of its own. The grabbing code and the owner use an object from one
// thread (the frame thread); the scene's lock does not cover the object's fields.
#pragma once

#include <cstdint>
#include <functional>

#include <glm/glm.hpp>

class InteractiveObject {
 public:
  InteractiveObject() = default;
  InteractiveObject(const InteractiveObject&) = default;
  InteractiveObject& operator=(const InteractiveObject&) = default;

  virtual glm::mat4 GetTransform() const = 0;
  // Takes rotation, position and (for shapes that have one) scale from `transform`.
  virtual void SetTransform(const glm::mat4& transform) = 0;
  // True when `point` reaches the object with a tip of `radius`.
  virtual bool IsInReach(const glm::vec3& point, float radius) const = 0;
  // May be scaled and turned by holding it with both hands.
  virtual bool IsScalable() const = 0;
  // A grab moves the object (the grabbing code calls `SetTransform` only then).
  virtual bool IsMovable() const = 0;

  virtual void SetGrabStartCallback(std::function<void()> callback);
  virtual void SetHoverEnterCallback(std::function<void(bool)> callback);
  virtual void SetHoverExitCallback(std::function<void(bool)> callback);
  virtual void SetGrabEndCallback(std::function<void()> callback);
  virtual void SetGrabLostCallback(std::function<void()> callback);

  // Copies both; reports (and keeps) a rotation whose [3][3] is not 1.
  void SetRotationMatrix(const glm::vec3& position, const glm::mat4& rotation);

  const glm::mat4& GetRotation() const { return m_rotation; }
  const glm::vec3& GetPosition() const { return m_position; }
  void SetPosition(const glm::vec3& position) { m_position = position; }

  glm::mat4 m_rotation{1.0f};
  glm::vec3 m_position{0.0f};
  bool m_enabled = true;
  bool m_grabbed = false;
  bool m_hoveredA = false;  // hovered by the controller whose hand flag is true
  bool m_hoveredB = false;  // hovered by the controller whose hand flag is false
  // Set whenever a grab starts; owners that mirror the object clear it after the grab.
  bool m_moved = false;
  bool m_hapticOnHover = true;
  // Tie-break of the nearest-object search: higher wins.
  int32_t m_priority = 0;
  std::function<void()> m_grabStartCallback;
  std::function<void()> m_grabEndCallback;
  std::function<void()> m_grabLostCallback;
  std::function<void(bool)> m_hoverEnterCallback;
  std::function<void(bool)> m_hoverExitCallback;

 protected:
  ~InteractiveObject() = default;
};
