// The OpenVR runtime as the OpenVR back end (ViveVR) sees it: exactly the entry points,
// interfaces and records it uses, in our own small form.
//
// No OpenVR runtime exists on this platform. The calls go to one installed `Runtime`; the
// default one reports the runtime absent (every start fails with
// kInitErrorNotAvailable, "VR runtime is not available in this build"), so the back end
// fails its `Init` and the selector falls back to no headset. The application installs the
// desktop headset (desktopruntime.h), tests a simulated runtime (tests/support). Matrices are the
// runtime's: 3 x 4 row-major, y-up, metres. Thread safety: install the runtime before use; calls
// come from the frame thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Platform::OpenVR {

constexpr uint32_t kMaxTrackedDevices = 64;
constexpr uint32_t kAxisCount = 5;
constexpr uint32_t kInvalidDeviceIndex = 0xFFFFFFFFu;

// Start errors (0 none).
constexpr int32_t kInitErrorNone = 0;
constexpr int32_t kInitErrorInterfaceNotFound = 105;
constexpr int32_t kInitErrorNotAvailable = 126;

constexpr int32_t kApplicationScene = 1;
constexpr const char* kSystemVersion = "IVRSystem_019";
constexpr const char* kCompositorVersion = "IVRCompositor_022";

enum Eye : int32_t { Left = 0, Right = 1 };
enum DeviceClass : int32_t {
  Invalid = 0,
  HMD = 1,
  Controller = 2,
  GenericTracker = 3,
  TrackingReference = 4
};
enum ControllerRole : int32_t { LeftHand = 1, RightHand = 2 };
enum TrackingUniverse : int32_t { Seated = 0, Standing = 1, RawAndUncalibrated = 2 };

// Device properties read by the back end.
constexpr int32_t kPropModelNumber = 1001;
constexpr int32_t kPropRenderModelName = 1003;
constexpr int32_t kPropManufacturerName = 1005;
// A headset vendor's state value; only its comparison with 3 matters.
constexpr int32_t kPropHeadsetState = 10100;

// Events.
constexpr uint32_t kEventDeviceActivated = 100;
constexpr uint32_t kEventDeviceDeactivated = 101;
constexpr uint32_t kEventDeviceUpdated = 102;
constexpr uint32_t kEventDeviceRoleChanged = 108;
constexpr uint32_t kEventButtonPress = 200;
constexpr uint32_t kEventButtonUnpress = 201;
constexpr uint32_t kEventButtonTouch = 202;
constexpr uint32_t kEventButtonUntouch = 203;

struct Matrix34 {
  float m[3][4];
};
struct Matrix44 {
  float m[4][4];
};

struct TrackedDevicePose {
  Matrix34 deviceToAbsolute;
  float velocity[3];
  float angularVelocity[3];
  int32_t trackingResult;
  bool poseIsValid;
  bool deviceIsConnected;
};

struct ControllerAxis {
  float x;
  float y;
};

// 64 bytes.
struct ControllerState {
  uint32_t packetNum;
  uint64_t buttonPressed;
  uint64_t buttonTouched;
  ControllerAxis axis[kAxisCount];
};
static_assert(sizeof(ControllerState) == 64);

// 48 bytes: the device, the age and the controller data (the button) of one event.
struct Event {
  uint32_t eventType;
  uint32_t trackedDeviceIndex;
  float eventAgeSeconds;
  uint32_t button;
  uint8_t reserved[32];
};
static_assert(sizeof(Event) == 48);

// Submitted eye texture: an OpenGL name in linear colour space.
struct Texture {
  uintptr_t handle;
  int32_t type;        // 1 OpenGL
  int32_t colorSpace;  // 1 gamma, 2 linear
};

class System {
 public:
  virtual ~System() = default;
  virtual void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) = 0;
  virtual void GetProjectionRaw(Eye eye, float* left, float* right, float* top, float* bottom) = 0;
  virtual Matrix34 GetEyeToHeadTransform(Eye eye) = 0;
  virtual int32_t GetTrackedDeviceClass(uint32_t index) = 0;
  // The property's bytes with the terminator; returns the size needed (0 for none), writing
  // only when `size` is large enough.
  virtual uint32_t GetStringTrackedDeviceProperty(uint32_t index, int32_t property, char* buffer,
                                                  uint32_t size) = 0;
  virtual int32_t GetInt32TrackedDeviceProperty(uint32_t index, int32_t property) = 0;
  virtual bool GetControllerState(uint32_t index, ControllerState* state, uint32_t size) = 0;
  virtual void TriggerHapticPulse(uint32_t index, uint32_t axis, uint16_t microseconds) = 0;
  virtual bool PollNextEvent(Event* event, uint32_t size) = 0;
  virtual uint32_t GetTrackedDeviceIndexForControllerRole(int32_t role) = 0;
};

class Compositor {
 public:
  virtual ~Compositor() = default;
  // Blocks until the runtime's frame pacing releases the frame.
  virtual int32_t WaitGetPoses(TrackedDevicePose* poses, uint32_t count, TrackedDevicePose* game,
                               uint32_t gameCount) = 0;
  virtual int32_t Submit(Eye eye, const Texture& texture) = 0;
  virtual int32_t GetTrackingSpace() = 0;
};

// The runtime behind the entry points below.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual uint32_t InitInternal2(int32_t* error, int32_t applicationType) = 0;
  virtual void ShutdownInternal() = 0;
  virtual bool IsInterfaceVersionValid(const char* version) = 0;
  // `System` or `Compositor` for their version strings; null otherwise.
  virtual void* GetGenericInterface(const char* version, int32_t* error) = 0;
  virtual uint32_t GetInitToken() = 0;
};

// Installs the runtime; null restores the default (absent).
void SetRuntime(std::shared_ptr<Runtime> runtime);
// Installs the runtime only when none is installed; true when it did.
bool SetRuntimeIfAbsent(std::shared_ptr<Runtime> runtime);

// The entry points, as the back end calls them.
uint32_t VR_InitInternal2(int32_t* error, int32_t applicationType);
void VR_ShutdownInternal();
bool VR_IsInterfaceVersionValid(const char* version);
void* VR_GetGenericInterface(const char* version, int32_t* error);
uint32_t VR_GetInitToken();
const char* VR_GetVRInitErrorAsEnglishDescription(int32_t error);

}  // namespace Platform::OpenVR
