// NullVR: the back end when no headset is in use; the monitor view is its one eye.
//
// So far its fixed answers: one eye, the head at the tracking origin, seated tracking space
// (1), hardware type 5; tracking and events do nothing. Its eye target comes with drawing.
// Thread safety: the frame thread.
#pragma once

#include "qfframework/qfvr/qfivr.h"

class NullVR : public QF::VR::IVR {
 public:
  // Logs "Creating NullVR".
  NullVR();
  // Logs "Exiting NullVR".
  ~NullVR() override;

  bool Init(int width, int height) override {
    m_width = width;
    m_height = height;
    return true;
  }
  int GetEyeCount() override { return 1; }
  glm::vec3 GetHeadPosition() override { return glm::vec3(0.0f); }
  void Update(float) override {}
  void DispatchEvents(QF::VR::IControllerEventHandler&) override {}
  int GetTrackingSpace() override { return 1; }
  int GetHardwareType() override { return 5; }

 private:
  int m_width = 0;
  int m_height = 0;
};
