// Test helper: a VR back end without a runtime. Controllers have a settable pose, buttons
// and axes and keep a log of their haptic pulses; the back end reports a chosen headset
// family and hands queued controller events to a handler the way a back end's
// DispatchEvents does.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfvr/qficontroller.h"
#include "qfframework/qfvr/qfivr.h"

namespace OvTest {

class FakeController : public QF::VR::IController {
 public:
  struct Pulse {
    float milliseconds;
    int axis;
  };
  FakeController() : m_buttons(5, 0), m_axes(1, glm::vec2(0.0f)) {}
  const std::vector<glm::vec2>& GetAxes() override { return m_axes; }
  const std::vector<int32_t>& GetButtonStates() override { return m_buttons; }
  void TriggerHapticPulse(float milliseconds, int axis) override {
    m_pulses.push_back({milliseconds, axis});
  }
  // Bit 0 touched, bit 1 pressed.
  void SetButton(Button button, int32_t state) { m_buttons[size_t(button)] = state; }
  void SetAxis(const glm::vec2& axis) { m_axes[0] = axis; }
  const std::vector<Pulse>& GetPulses() const { return m_pulses; }
  void ClearPulses() { m_pulses.clear(); }

 private:
  std::vector<int32_t> m_buttons;
  std::vector<glm::vec2> m_axes;
  std::vector<Pulse> m_pulses;
};

class FakeVR : public QF::VR::IVR {
 public:
  enum class Kind { Press, Unpress, Touch, Untouch };
  bool Init(int, int) override { return true; }
  bool IsHmdAvailable() override { return true; }
  void CreateBuffers() override {}
  void GetEyeView(int, QF::VR::EyeView&) override {}
  void FinishEye(int) override {}
  unsigned GetEyeDepthTexture(int) override { return 0; }
  void SetWindowSize(const QF::ScreenBufferSizes&) override {}
  void SubmitFrame(const QF::ScreenBufferSizes&) override {}
  int GetEyeCount() override { return 2; }
  glm::vec3 GetHeadPosition() override { return glm::vec3(0.0f); }
  void Update(float) override {}
  std::vector<std::shared_ptr<QF::VR::IDevice>>& GetDevices() override { return m_devices; }
  int GetTrackingSpace() override { return 1; }
  int GetHardwareType() override { return m_family; }
  void SetHardwareType(int family) { m_family = family; }

  // The two hands' controllers, created on first use and reported by the next dispatch.
  const std::shared_ptr<FakeController>& Left() { return Hand(m_left); }
  const std::shared_ptr<FakeController>& Right() { return Hand(m_right); }
  // Queues an event of `controller` (the other hand's controller goes with it).
  void Queue(Kind kind, const std::shared_ptr<FakeController>& controller,
             QF::VR::IController::Button button) {
    m_events.push_back({kind, controller, button});
  }
  // Reports new controllers first, then the queued events in order.
  void DispatchEvents(QF::VR::IControllerEventHandler& handler) override {
    if (m_controllersChanged) {
      m_controllersChanged = false;
      handler.OnControllersChanged(m_devices, m_left, m_right);
    }
    std::vector<Event> events;
    events.swap(m_events);
    for (const Event& e : events) {
      QF::VR::IControllerPtr other = e.controller == m_left ? m_right : m_left;
      switch (e.kind) {
        case Kind::Press:
          handler.OnPress(e.controller, other, e.button);
          break;
        case Kind::Unpress:
          handler.OnUnpress(e.controller, other, e.button);
          break;
        case Kind::Touch:
          handler.OnTouch(e.controller, other, e.button);
          break;
        case Kind::Untouch:
          handler.OnUntouch(e.controller, other, e.button);
          break;
      }
    }
  }

 private:
  struct Event {
    Kind kind;
    std::shared_ptr<FakeController> controller;
    QF::VR::IController::Button button;
  };
  const std::shared_ptr<FakeController>& Hand(std::shared_ptr<FakeController>& hand) {
    if (!hand) {
      hand = std::make_shared<FakeController>();
      m_devices.push_back(hand);
      m_controllersChanged = true;
    }
    return hand;
  }

  std::vector<std::shared_ptr<QF::VR::IDevice>> m_devices;
  std::shared_ptr<FakeController> m_left;
  std::shared_ptr<FakeController> m_right;
  std::vector<Event> m_events;
  bool m_controllersChanged = false;
  int m_family = 0;
};

}  // namespace OvTest
