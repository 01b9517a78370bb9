// NullVR: the back end when no headset is in use; the monitor view is its one eye.
//
// Its eye is a frame buffer of the window's drawable size (colour with alpha, sRGB, linear
// filtering, a depth-stencil texture; multisampled while the setting "MSAA" is on), made on
// first use; finishing the eye copies its colour into the window. Its fixed answers: one eye
// seen through a vertical field of view of 2 x 39.98 degrees, the head at the tracking
// origin, seated tracking space (1), hardware type 5; tracking does nothing. A window of no
// drawable size gets no frame buffer until it has one, and its eye keeps the square aspect.
// Its two controllers ("left_controller" 0, "right_controller" 1, plain ones that never move)
// are announced to the handler on the first `DispatchEvents` and never again; they are not
// tracked devices, so the device list stays empty.
// Thread safety: the frame thread.
#pragma once

#include "qfframework/qffbo.h"
#include "qfframework/qfvr/qfivr.h"

class NullVR : public QF::VR::IVR {
 public:
  // Logs "Creating NullVR".
  NullVR();
  // Logs "Exiting NullVR".
  ~NullVR() override;

  // Stores the drawable size and the current "MSAA" value.
  bool Init(int width, int height) override;
  bool IsHmdAvailable() override { return true; }
  void CreateBuffers() override;
  void GetEyeView(int eye, QF::VR::EyeView& out) override;
  void FinishEye(int eye) override;
  unsigned GetEyeDepthTexture(int eye) override;
  void SetWindowSize(const QF::ScreenBufferSizes& sizes) override;
  void RefreshSettings() override;
  void SubmitFrame(const QF::ScreenBufferSizes&) override {}
  bool IsEyeBufferMultisampled() override;
  void BindEyeTarget() override { m_target.Bind(); }
  int GetEyeCount() override { return 1; }
  glm::vec3 GetHeadPosition() override { return glm::vec3(0.0f); }
  void Update(float) override {}
  void DispatchEvents(QF::VR::IControllerEventHandler& handler) override;
  std::vector<std::shared_ptr<QF::VR::IDevice>>& GetDevices() override { return m_devices; }
  int GetTrackingSpace() override { return 1; }
  int GetHardwareType() override { return 5; }

 private:
  void BuildTarget(bool multisampled);

  QF::FBO m_target;
  std::vector<std::shared_ptr<QF::VR::IDevice>> m_devices;
  bool m_controllersAnnounced = false;
  bool m_targetBuilt = false;
  int m_width = 0;
  int m_height = 0;
  // The multisampling the target was built with.
  bool m_multisampled = false;
};
