// The default components that let a tool's controller work the in-world menus:
// DefaultToolDevices: the controllers a tool works with: the two the tool manager hands out
// (left first, right second) and every tracked device, with a substitute hand controller
// from the device list for a missing hand.
// DefaultToolMenuAction: points the tool's controller at the tablet and the virtual display
// (the nearer hit wins), moves and presses their cursors, toggles the menus with the menu
// button, draws the pointing ray, scrolls the pointed view with the touchpad and shows the
// tutorial's button labels.
// LinePointerComponent: draws a controller's pointing ray (`DrawRay`).
// DrawControllerLabel: a text label beside a controller with a leader line.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "toolchain/tool.h"
#include "virtualdisplay/menuviewintersection.h"

class DefaultToolDevices : public ToolComponent {
 public:
  using DeviceList = std::vector<std::shared_ptr<QF::VR::IDevice>>;

  explicit DefaultToolDevices(Tool* tool) : ToolComponent(tool) {}
  bool IsSceneless() override { return false; }
  bool IsUnavailable() override { return false; }

  // The first (second) controller given, else the left (right) hand device.
  virtual ControllerPtr GetLeftController() { return m_first ? m_first : m_leftDevice; }
  virtual ControllerPtr GetRightController() { return m_second ? m_second : m_rightDevice; }
  virtual ControllerPtr GetRightHandDevice() { return m_rightDevice; }
  virtual ControllerPtr GetLeftHandDevice() { return m_leftDevice; }
  // Stores the devices and the two controllers (left first); a missing hand takes the first
  // other hand controller of the list.
  virtual void SetControllers(const DeviceList& devices, ControllerPtr first, ControllerPtr second);
  virtual bool HasLeftHandDevice() { return m_leftDevice != nullptr; }
  virtual bool KeepsHandOrder() { return true; }

  const DeviceList& GetTrackedDevices() const { return m_devices; }
  // The hand device that is not `controller` (the other hand of a tool's own controller).
  ControllerPtr GetOtherHandDevice(const ControllerPtr& controller) {
    return controller == m_rightDevice ? m_leftDevice : m_rightDevice;
  }

 private:
  ControllerPtr m_first;
  ControllerPtr m_second;
  ControllerPtr m_rightDevice;
  ControllerPtr m_leftDevice;
  DeviceList m_devices;
};

class DefaultToolMenuAction : public ToolComponent {
 public:
  explicit DefaultToolMenuAction(Tool* tool) : ToolComponent(tool) {}
  // Trigger: presses the tablet or the display under the ray (or the display while view 8
  // is shown); menu: consumed, its release toggles the menus.
  bool OnButtonPress(ControllerPtr controller, ControllerPtr other, Button button) override;
  bool OnButtonUnpress(ControllerPtr controller, ControllerPtr other, Button button) override;
  void Update(float seconds) override;
  bool IsSceneless() override { return false; }
  bool IsUnavailable() override { return false; }

  bool IsFlickArmed() const { return m_flickArmed; }

 private:
  // The hits of the tool's controller: which surface wins, and both hits.
  struct Hits {
    MenuViewIntersection tablet;
    MenuViewIntersection display;
    bool tabletWins = false;
    bool displayWins = false;
  };
  Hits Intersect() const;
  void Scroll(const MenuViewIntersection& hit, float amount);

  bool m_flickArmed = false;
};

class LinePointerComponent : public ToolComponent {
 public:
  explicit LinePointerComponent(Tool* tool) : ToolComponent(tool) {}
  bool IsSceneless() override { return false; }
  bool IsUnavailable() override { return false; }
  // A ray from 0.05 ahead of the pointer origin to `length` (1000 when not positive), of
  // `width` and the RGB colour; with `sync` the line is shared with the session's peers.
  void DrawRay(const ControllerPtr& controller, float length, float width, const glm::ivec3& colour,
               bool sync);
};

// A label of `text` beside `controller`: `offset` in the controller's frame is the anchor; the
// label stands 0.07 to the side, 0.05 towards the viewer and 0.05 up, joined by a line.
void DrawControllerLabel(Core* core, const QF::VR::IControllerPtr& controller,
                         const glm::vec3& offset, const glm::ivec2& size, const std::string& text,
                         const glm::ivec4& colour);
