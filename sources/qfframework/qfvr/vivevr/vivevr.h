// ViveVR: the VR back end over an OpenVR runtime (HTC, Windows Mixed Reality, Oculus and
// other headsets alike), through the platform layer platform/openvr.
//
// Each eye renders into a 4-sample framebuffer (sRGB colour, depth-stencil texture), is
// resolved into a plain texture, submitted to the compositor and mirrored into the window
// (side by side with split-eye display, else eye 0 filling the window's width). Runtime poses
// are y-up; every one is turned to the z-up world by C: (x, y, z) -> (x, -z, y). Devices are
// kept in a table by runtime index (headsets, controllers, tracking references) and in order
// of appearance; the hands' controllers keep their sides when the runtime swaps roles.
// Runtime button events become press, unpress, touch and untouch calls with the system's own
// button indices.
// Lifetime: made by the VR selector, then Init, IsHmdAvailable and CreateBuffers. Destroying
// it frees the GL objects (with the context current), shuts the runtime down and flags the
// controllers disconnected, so controllers still held by tools stop calling the runtime.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/openvr/openvr.h"
#include "qfframework/qfvr/qfivr.h"

class ViveVR : public QF::VR::IVR {
 public:
  // Five GL names per eye.
  struct EyeFramebuffer {
    unsigned depthTexture = 0;
    unsigned colorTexture = 0;
    unsigned renderFramebuffer = 0;
    unsigned resolveTexture = 0;
    unsigned resolveFramebuffer = 0;
  };
  // A blit of the mirror: source (x0, y0, x1, y1) to destination (x0, y0, x1, y1).
  struct MirrorBlit {
    int eye;
    glm::ivec4 source;
    glm::ivec4 destination;
  };

  // Logs "Creating ViveVR".
  ViveVR();
  // Logs "Exiting ViveVR".
  ~ViveVR() override;

  // Starts the runtime as a scene application; false (logged) when it cannot.
  bool Init(int width, int height) override;
  // The same, handing the runtime's error description back in `error`.
  bool Init(std::string& error);
  bool IsHmdAvailable() override { return System() && Compositor(); }
  void CreateBuffers() override;
  void GetEyeView(int eye, QF::VR::EyeView& out) override;
  void FinishEye(int eye) override;
  // Blits `from`'s resolved picture into `to`'s; the eyes' multisampled colour and depth stay
  // as they were (only the eye's own drawing reads them).
  bool CopyEye(int from, int to) override;
  unsigned GetEyeDepthTexture(int eye) override;
  void SetWindowSize(const QF::ScreenBufferSizes&) override {}
  void RefreshSettings() override {}
  void SubmitFrame(const QF::ScreenBufferSizes& sizes) override;
  bool IsEyeBufferMultisampled() override { return true; }
  void BindEyeTarget() override {}
  int GetEyeCount() override { return 2; }
  glm::vec3 GetHeadPosition() override;
  void Update(float seconds) override;
  void DispatchEvents(QF::VR::IControllerEventHandler& handler) override;
  std::vector<std::shared_ptr<QF::VR::IDevice>>& GetDevices() override { return m_devices; }
  int GetTrackingSpace() override;
  void SetSplitEyeDisplay(bool split) override { m_splitEyeDisplay = split; }
  bool GetSplitEyeDisplay() override { return m_splitEyeDisplay; }
  // 0 HTC, 1 Oculus, 2 Windows Mixed Reality, 3 the same with its motion controllers, 4 other.
  int GetHardwareType() override;
  std::string GetControllerModel(bool right) override;
  bool IsHmdMounted() override;
  bool GetHmdStateFlag() override { return m_stateFlag; }
  bool GetPreviousHmdStateFlag() override { return m_previousStateFlag; }
  // The model-number string of any device index.
  std::string GetDeviceModel(int index);

  const EyeFramebuffer& GetEyeFramebuffer(int eye) const { return m_eyes[eye == 1 ? 1 : 0]; }
  glm::ivec2 GetRenderSize() const { return glm::ivec2(int(m_renderWidth), int(m_renderHeight)); }
  float GetInterpupillaryDistance() const { return m_interpupillaryDistance; }
  // The mirror's blits for a window of the drawable size `window` and render size `render`.
  static std::vector<MirrorBlit> MirrorBlits(const glm::ivec2& render, const glm::ivec2& window,
                                             bool split);
  // The runtime's y-up matrix as a z-up world matrix.
  static glm::mat4 ToWorld(const Platform::OpenVR::Matrix34& m);

 private:
  bool Start(std::string* error);
  // The cached interfaces, fetched again when the runtime's init token changed.
  Platform::OpenVR::System* System();
  Platform::OpenVR::Compositor* Compositor();
  void RefreshInterfaces();
  std::string StringProperty(uint32_t index, int32_t property);
  void RefreshDevices(QF::VR::IControllerEventHandler& handler);
  std::shared_ptr<QF::VR::IDevice> MakeDevice(uint32_t index);
  void DeleteBuffers();

  int32_t m_hardwareType = 0;
  float m_interpupillaryDistance = 0.063f;
  bool m_splitEyeDisplay = true;
  float m_debounceTimer = 0.0f;
  Platform::OpenVR::System* m_system = nullptr;
  Platform::OpenVR::Compositor* m_compositor = nullptr;
  uint32_t m_initToken = 0;
  bool m_started = false;
  std::array<EyeFramebuffer, 2> m_eyes{};
  uint32_t m_renderWidth = 0;
  uint32_t m_renderHeight = 0;
  std::vector<Platform::OpenVR::TrackedDevicePose> m_poses;
  std::vector<std::shared_ptr<QF::VR::IDevice>> m_deviceTable;
  std::vector<std::shared_ptr<QF::VR::IDevice>> m_devices;
  bool m_refreshNeeded = false;
  bool m_stateFlag = false;
  bool m_previousStateFlag = false;
  QF::VR::IControllerPtr m_leftController;
  QF::VR::IControllerPtr m_rightController;
  int32_t m_leftIndex = -1;
  int32_t m_rightIndex = -1;
  // A Windows Mixed Reality pad touch is being reported as the alternate button.
  bool m_alternateLatched = false;
};
