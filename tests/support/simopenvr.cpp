/*
 * Simulates a headset runtime in which one object serves as both the system and the compositor
 * interface. A test fills device slots and queues events; the platform layer starts the runtime,
 * fetches the interfaces by version string and polls, and its pulses, submits and waits are logged
 * for the test. Slot 0 is treated as the headset for the manufacturer and headset state
 * properties. Devices count as absent until Add connects them.
 */
#include "support/simopenvr.h"

#include <cstring>

namespace OvTest {

namespace OpenVR = Platform::OpenVR;

SimulatedOpenVR::SimulatedOpenVR() = default;

SimulatedOpenVR::Device& SimulatedOpenVR::Add(uint32_t index, int32_t deviceClass,
                                              const std::string& model) {
  // An index beyond the slots throws. Pose and controller state of the slot are kept, and the
  // returned reference lets the test set them.
  Device& device = devices.at(index);
  device.deviceClass = deviceClass;
  device.model = model;
  // Slot 3 gets the render model name "model_3".
  device.renderModel = "model_" + std::to_string(index);
  device.connected = true;
  return device;
}

void SimulatedOpenVR::QueueButton(uint32_t type, uint32_t index, uint32_t button) {
  OpenVR::Event event{};
  event.eventType = type;
  event.trackedDeviceIndex = index;
  event.button = button;
  events.push_back(event);
}

void SimulatedOpenVR::QueueEvent(uint32_t type, uint32_t index) {
  QueueButton(type, index, 0);
}

uint32_t SimulatedOpenVR::InitInternal2(int32_t* error, int32_t) {
  ++inits;
  *error = initError;
  // A nonzero token only on success. The attempt is counted in both cases.
  return initError == OpenVR::kInitErrorNone ? 7 : 0;
}

// Accepts the compositor's version even when compositorPresent is false; only fetching the
// interface then fails.
bool SimulatedOpenVR::IsInterfaceVersionValid(const char* version) {
  return std::strcmp(version, OpenVR::kSystemVersion) == 0 ||
         std::strcmp(version, OpenVR::kCompositorVersion) == 0;
}

void* SimulatedOpenVR::GetGenericInterface(const char* version, int32_t* error) {
  *error = OpenVR::kInitErrorNone;
  // The cast picks the right base of this object before the type is lost in void*; a plain this
  // could point at the wrong part.
  if (std::strcmp(version, OpenVR::kSystemVersion) == 0) return static_cast<OpenVR::System*>(this);
  if (std::strcmp(version, OpenVR::kCompositorVersion) == 0 && compositorPresent)
    return static_cast<OpenVR::Compositor*>(this);
  *error = OpenVR::kInitErrorInterfaceNotFound;
  return nullptr;
}

void SimulatedOpenVR::GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) {
  *width = renderWidth;
  *height = renderHeight;
}

// The eyes mirror each other: the left spans -1.2 to 1.0, the right -1.0 to 1.2, so each sees
// further outward. Top is the negative side.
void SimulatedOpenVR::GetProjectionRaw(OpenVR::Eye eye, float* left, float* right, float* top,
                                       float* bottom) {
  *left = eye == OpenVR::Left ? -1.2f : -1.0f;
  *right = eye == OpenVR::Left ? 1.0f : 1.2f;
  *top = -1.1f;
  *bottom = 0.9f;
}

OpenVR::Matrix34 SimulatedOpenVR::GetEyeToHeadTransform(OpenVR::Eye eye) {
  OpenVR::Matrix34 m{};
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
  // Column 3 holds the offset: 0.032 m left or right of the head's centre, with no rotation.
  m.m[0][3] = eye == OpenVR::Left ? -0.032f : 0.032f;
  return m;
}

int32_t SimulatedOpenVR::GetTrackedDeviceClass(uint32_t index) {
  return index < devices.size() && devices[index].connected ? devices[index].deviceClass
                                                            : int32_t(OpenVR::Invalid);
}

uint32_t SimulatedOpenVR::GetStringTrackedDeviceProperty(uint32_t index, int32_t property,
                                                         char* buffer, uint32_t size) {
  if (index >= devices.size()) return 0;
  std::string value;
  if (property == OpenVR::kPropManufacturerName && index == 0) value = manufacturer;
  if (property == OpenVR::kPropModelNumber) value = devices[index].model;
  if (property == OpenVR::kPropRenderModelName) value = devices[index].renderModel;
  if (value.empty()) return 0;
  // Counts the closing zero: "model_3" needs 8. A null or too small buffer is left untouched but
  // still gets the needed size back, so a caller can ask first and then fetch.
  const uint32_t needed = uint32_t(value.size() + 1);
  if (buffer && size >= needed) std::memcpy(buffer, value.c_str(), needed);
  return needed;
}

int32_t SimulatedOpenVR::GetInt32TrackedDeviceProperty(uint32_t index, int32_t property) {
  return index == 0 && property == OpenVR::kPropHeadsetState ? headsetState : 0;
}

bool SimulatedOpenVR::GetControllerState(uint32_t index, OpenVR::ControllerState* state,
                                         uint32_t size) {
  ++controllerStateReads;
  // A size that differs from this structure's is refused, yet the read has already been counted. A
  // disconnected slot still gives its state.
  if (index >= devices.size() || size != sizeof(OpenVR::ControllerState)) return false;
  *state = devices[index].state;
  return true;
}

void SimulatedOpenVR::TriggerHapticPulse(uint32_t index, uint32_t axis, uint16_t microseconds) {
  pulses.push_back({index, axis, microseconds});
}

bool SimulatedOpenVR::PollNextEvent(OpenVR::Event* event, uint32_t size) {
  // On a wrong size the event stays in the queue.
  if (events.empty() || size != sizeof(OpenVR::Event)) return false;
  *event = events.front();
  events.pop_front();
  return true;
}

uint32_t SimulatedOpenVR::GetTrackedDeviceIndexForControllerRole(int32_t role) {
  return role == OpenVR::LeftHand    ? leftRole
         : role == OpenVR::RightHand ? rightRole
                                     : OpenVR::kInvalidDeviceIndex;
}

int32_t SimulatedOpenVR::WaitGetPoses(OpenVR::TrackedDevicePose* poses, uint32_t count,
                                      OpenVR::TrackedDevicePose*, uint32_t) {
  ++waits;
  // Entries past the last slot are left as they were, and the second pose array is never written.
  for (uint32_t i = 0; i < count && i < devices.size(); ++i) {
    OpenVR::TrackedDevicePose pose{};
    // Slot poses are stored by column, the result by row, so indexes are swapped: the position in
    // pose[3][0] to pose[3][2] lands in column 3 of rows 0 to 2.
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 4; ++column)
        pose.deviceToAbsolute.m[row][column] = devices[i].pose[column][row];
    pose.poseIsValid = devices[i].connected;
    pose.deviceIsConnected = devices[i].connected;
    poses[i] = pose;
  }
  return 0;
}

int32_t SimulatedOpenVR::Submit(OpenVR::Eye eye, const OpenVR::Texture& texture) {
  // Logged in call order as eye and texture handle; the texture itself is not read.
  submits.emplace_back(int32_t(eye), texture.handle);
  return 0;
}

ScopedOpenVR::ScopedOpenVR() : m_runtime(std::make_shared<SimulatedOpenVR>()) {
  Platform::OpenVR::SetRuntime(m_runtime);
}

ScopedOpenVR::~ScopedOpenVR() {
  // Leaves no runtime installed, whatever was there before the scope.
  Platform::OpenVR::SetRuntime(nullptr);
}

}  // namespace OvTest
