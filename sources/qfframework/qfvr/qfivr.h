// QF::VR::IVR: the VR back end (a head-mounted display's runtime, or none).
//
// So far the operations the frame update and the frame drawing call, with the null back end
// (NullVR) as the one implementation; the headset back ends come with the VR input. Tracking
// space is the runtime's room space turned to z-up, in metres. A drawn frame tells the back
// end the window's sizes, then per eye asks its view (which binds the eye's target), lets it
// re-read its settings, draws into the target (stopping rays at the depth texture the back
// end names) and finishes the eye, or has the back end copy an earlier eye of the very same
// view; `SubmitFrame` ends the frame.
// Thread safety: the frame thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "qfframework/qfscreenbuffersizes.h"
#include "qfframework/qfvr/qficontroller.h"

namespace QF::VR {

// One eye's view: the target's pixel size, the eye's orientation and position in tracking
// space, and the positive tangents of its field of view's half-angles.
struct EyeView {
  int32_t width = 0;
  int32_t height = 0;
  glm::mat4 orientation{1.0f};
  glm::vec3 position{0.0f};
  float tanLeft = 1.0f;
  float tanRight = 1.0f;
  float tanTop = 1.0f;
  float tanBottom = 1.0f;
};

class IVR {
 public:
  IVR() = default;
  virtual ~IVR() = default;
  IVR(const IVR&) = delete;
  IVR& operator=(const IVR&) = delete;

  virtual bool Init(int width, int height) = 0;
  // A headset is present and usable after `Init`.
  virtual bool IsHmdAvailable() = 0;
  // Creates the eyes' render targets.
  virtual void CreateBuffers() = 0;
  // Fills the eye's view and binds its render target.
  virtual void GetEyeView(int eye, EyeView& out) = 0;
  // Finishes the eye's rendering (resolve, copy or commit).
  virtual void FinishEye(int eye) = 0;
  virtual void FinishEyeMultisampled(int eye, int /*samples*/) { FinishEye(eye); }
  // In place of drawing and finishing eye `to` when its view is eye `from`'s exactly: copies
  // the finished picture of `from` (already finished this frame) into `to`'s, byte for byte.
  // False, with nothing copied, when the back end cannot or the two targets differ in size or
  // format; the caller then draws `to` itself.
  virtual bool CopyEye(int /*from*/, int /*to*/) { return false; }
  // The GL name of the depth texture of the eye's target.
  virtual unsigned GetEyeDepthTexture(int eye) = 0;
  virtual void SetWindowSize(const QF::ScreenBufferSizes& sizes) = 0;
  // Re-reads the settings that change the eye's target; once per eye before it is drawn.
  virtual void RefreshSettings() {}
  // Hands the eyes to the runtime and mirrors them into a window of the given size.
  virtual void SubmitFrame(const QF::ScreenBufferSizes& sizes) = 0;
  // The eye's attachments are multisample textures.
  virtual bool IsEyeBufferMultisampled() { return false; }
  // Binds the eye's target again before drawing.
  virtual void BindEyeTarget() {}
  virtual int GetEyeCount() = 0;
  // The head position in tracking space.
  virtual glm::vec3 GetHeadPosition() = 0;
  // Polls tracking.
  virtual void Update(float seconds) = 0;
  // Delivers the controller events gathered since the last call.
  virtual void DispatchEvents(IControllerEventHandler& handler) = 0;
  // Every tracked device the back end knows.
  virtual std::vector<std::shared_ptr<IDevice>>& GetDevices() = 0;
  // 0 standing, 1 seated, 2 raw.
  virtual int GetTrackingSpace() = 0;
  // Both eyes shown side by side on the monitor (true) or one eye.
  virtual void SetSplitEyeDisplay(bool) {}
  virtual bool GetSplitEyeDisplay() { return false; }
  // 0 HTC, 1 Oculus, 2 and 3 Windows Mixed Reality, 4 other OpenVR hardware, 5 none.
  virtual int GetHardwareType() = 0;
  virtual std::string GetControllerModel(bool /*right*/) { return std::string(); }
  // The headset is on the user's head.
  virtual bool IsHmdMounted() { return false; }
  // A headset state flag sampled in `Update`, and its value one update earlier.
  virtual bool GetHmdStateFlag() { return false; }
  virtual bool GetPreviousHmdStateFlag() { return false; }
};

}  // namespace QF::VR
