// Test helper: a simulated OpenVR runtime behind the platform layer: devices with classes,
// models, poses and controller states, the hands' roles, an event queue, recorded haptic
// pulses and submits, and counters of the calls the back end makes. `ScopedOpenVR` installs
// one for its scope and restores the absent runtime afterwards.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/openvr/openvr.h"

namespace OvTest {

class SimulatedOpenVR : public Platform::OpenVR::Runtime,
                        public Platform::OpenVR::System,
                        public Platform::OpenVR::Compositor {
 public:
  struct Device {
    int32_t deviceClass = Platform::OpenVR::Invalid;
    std::string model;
    std::string renderModel;
    bool connected = false;
    glm::mat4 pose{1.0f};  // y-up, as the runtime reports it
    Platform::OpenVR::ControllerState state{};
  };
  struct Pulse {
    uint32_t device;
    uint32_t axis;
    uint16_t microseconds;
  };

  SimulatedOpenVR();

  // Adds a connected device at `index`.
  Device& Add(uint32_t index, int32_t deviceClass, const std::string& model = "");
  // Queues a button event of `index`.
  void QueueButton(uint32_t type, uint32_t index, uint32_t button);
  void QueueEvent(uint32_t type, uint32_t index);

  // Settings of the simulation.
  int32_t initError = Platform::OpenVR::kInitErrorNone;
  bool compositorPresent = true;
  std::string manufacturer = "HTC";
  int32_t headsetState = 0;
  int32_t trackingSpace = Platform::OpenVR::Standing;
  uint32_t renderWidth = 64;
  uint32_t renderHeight = 48;
  uint32_t leftRole = Platform::OpenVR::kInvalidDeviceIndex;
  uint32_t rightRole = Platform::OpenVR::kInvalidDeviceIndex;
  std::array<Device, Platform::OpenVR::kMaxTrackedDevices> devices;
  std::deque<Platform::OpenVR::Event> events;

  // What the back end did.
  std::vector<Pulse> pulses;
  std::vector<std::pair<int32_t, uintptr_t>> submits;
  int inits = 0;
  int shutdowns = 0;
  int waits = 0;
  int controllerStateReads = 0;

  // Runtime
  uint32_t InitInternal2(int32_t* error, int32_t applicationType) override;
  void ShutdownInternal() override { ++shutdowns; }
  bool IsInterfaceVersionValid(const char* version) override;
  void* GetGenericInterface(const char* version, int32_t* error) override;
  uint32_t GetInitToken() override { return 7; }
  // System
  void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) override;
  void GetProjectionRaw(Platform::OpenVR::Eye eye, float* left, float* right, float* top,
                        float* bottom) override;
  Platform::OpenVR::Matrix34 GetEyeToHeadTransform(Platform::OpenVR::Eye eye) override;
  int32_t GetTrackedDeviceClass(uint32_t index) override;
  uint32_t GetStringTrackedDeviceProperty(uint32_t index, int32_t property, char* buffer,
                                          uint32_t size) override;
  int32_t GetInt32TrackedDeviceProperty(uint32_t index, int32_t property) override;
  bool GetControllerState(uint32_t index, Platform::OpenVR::ControllerState* state,
                          uint32_t size) override;
  void TriggerHapticPulse(uint32_t index, uint32_t axis, uint16_t microseconds) override;
  bool PollNextEvent(Platform::OpenVR::Event* event, uint32_t size) override;
  uint32_t GetTrackedDeviceIndexForControllerRole(int32_t role) override;
  // Compositor
  int32_t WaitGetPoses(Platform::OpenVR::TrackedDevicePose* poses, uint32_t count,
                       Platform::OpenVR::TrackedDevicePose* game, uint32_t gameCount) override;
  int32_t Submit(Platform::OpenVR::Eye eye, const Platform::OpenVR::Texture& texture) override;
  int32_t GetTrackingSpace() override { return trackingSpace; }
};

class ScopedOpenVR {
 public:
  ScopedOpenVR();
  ~ScopedOpenVR();
  ScopedOpenVR(const ScopedOpenVR&) = delete;
  ScopedOpenVR& operator=(const ScopedOpenVR&) = delete;
  SimulatedOpenVR& operator*() { return *m_runtime; }
  SimulatedOpenVR* operator->() { return m_runtime.get(); }

 private:
  std::shared_ptr<SimulatedOpenVR> m_runtime;
};

}  // namespace OvTest
