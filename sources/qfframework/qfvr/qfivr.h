// QF::VR::IVR: the VR back end (a head-mounted display's runtime, or none).
//
// So far the operations the frame update calls, with the null back end (NullVR) as the one
// implementation; the headset back ends come with the VR input. Tracking space is the
// runtime's room space turned to z-up, in metres.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

namespace QF::VR {

// Receives the controllers' events (the tool manager).
class IControllerEventHandler {
 public:
  virtual ~IControllerEventHandler() = default;
};

class IVR {
 public:
  IVR() = default;
  virtual ~IVR() = default;
  IVR(const IVR&) = delete;
  IVR& operator=(const IVR&) = delete;

  virtual bool Init(int width, int height) = 0;
  virtual int GetEyeCount() = 0;
  // The head position in tracking space.
  virtual glm::vec3 GetHeadPosition() = 0;
  // Polls tracking.
  virtual void Update(float seconds) = 0;
  // Delivers the controller events gathered since the last call.
  virtual void DispatchEvents(IControllerEventHandler& handler) = 0;
  // 0 standing, 1 seated, 2 raw.
  virtual int GetTrackingSpace() = 0;
  // Both eyes shown side by side on the monitor.
  virtual bool GetSplitEyeDisplay() { return false; }
  // 0 HTC, 1 Oculus, 2 and 3 Windows Mixed Reality, 4 other OpenVR hardware, 5 none.
  virtual int GetHardwareType() = 0;
};

}  // namespace QF::VR
