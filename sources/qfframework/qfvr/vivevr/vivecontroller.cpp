/*
 * Translates OpenVR controller state into the axis and button lists the tools read, and feeds
 * haptic requests to the runtime in slices. `TriggerHapticPulse` only stores a request; `Update`
 * sends it, so it has to run regularly. The getters poll the runtime on demand and refill member
 * vectors, so a returned reference shows new values after the next call. The Windows variant
 * shares the reading and haptics and differs in its mapping of axes and buttons.
 */
#include "qfframework/qfvr/vivevr/vivecontroller.h"

#include "qfframework/qfassert.h"

namespace {

// The runtime takes at most this many microseconds per pulse.
constexpr int32_t kMaxPulse = 3999;

bool Bit(uint64_t mask, int bit) {
  return ((mask >> bit) & 1u) != 0;
}

// Bit 1 pressed, bit 0 touched.
int32_t State(const Platform::OpenVR::ControllerState& s, int bit) {
  // Pressed and touched gives 3, touched alone 1, neither 0.
  return (Bit(s.buttonPressed, bit) ? 2 : 0) | (Bit(s.buttonTouched, bit) ? 1 : 0);
}

}  // namespace

ViveController::ViveController(Platform::OpenVR::System* system)
    : m_buttonStates(5, 0), m_system(system), m_pendingHaptics(5, 0) {
  m_axes.reserve(Platform::OpenVR::kAxisCount);
}

// False means the state must not be used; the getters then return their previous lists unchanged.
bool ViveController::ReadState(Platform::OpenVR::ControllerState& state) {
  if (m_disconnected || !m_system) return false;
  state = {};
  return m_system->GetControllerState(uint32_t(m_deviceIndex), &state, sizeof state);
}

void ViveController::Update(float) {
  for (uint32_t axis = 0; axis < m_pendingHaptics.size(); ++axis) {
    int32_t& pending = m_pendingHaptics[axis];
    if (pending == 0) continue;
    // A request of 10 ms is 10000 microseconds and goes out as 3999, 3999 and 2002 over three
    // updates.
    const int32_t pulse = pending < kMaxPulse + 1 ? pending : kMaxPulse;
    if (!m_disconnected && m_system)
      m_system->TriggerHapticPulse(uint32_t(m_deviceIndex), axis, uint16_t(pulse));
    // Counts down even when nothing was sent, so a request made while disconnected runs out
    // instead of firing later.
    pending -= pulse;
  }
}

const std::vector<glm::vec2>& ViveController::GetAxes() {
  Platform::OpenVR::ControllerState state;
  if (!ReadState(state)) return m_axes;
  m_axes.clear();
  for (const auto& axis : state.axis) m_axes.emplace_back(axis.x, axis.y);
  return m_axes;
}

const std::vector<int32_t>& ViveController::GetButtonStates() {
  Platform::OpenVR::ControllerState state;
  if (!ReadState(state)) return m_buttonStates;
  m_buttonStates[Menu] = State(state, 1);
  m_buttonStates[Grip] = State(state, 2);
  // Grip and alternate report the same input here, while the Windows variant below reads them from
  // separate bits.
  m_buttonStates[Alternate] = m_buttonStates[Grip];
  m_buttonStates[Pad] = State(state, 32);
  m_buttonStates[Trigger] = State(state, 33);
  return m_buttonStates;
}

void ViveController::TriggerHapticPulse(float milliseconds, int axis) {
  const bool valid = axis >= 0 && axis < int(Platform::OpenVR::kAxisCount);
  OVASSERT(valid, "%s", "(axis >= 0) && (axis < vr::k_unControllerStateAxisCount)");
  if (!valid) return;
  // Replaces what is still pending on this axis; requests do not add up.
  m_pendingHaptics[size_t(axis)] = int32_t(milliseconds * 1000.0f);
}

const std::vector<glm::vec2>& WindowsMRController::GetAxes() {
  Platform::OpenVR::ControllerState state;
  if (!ReadState(state)) return m_axes;
  m_axes.clear();
  // The order of the list is what callers index by: entry 0 comes from runtime axis 2, entry 1
  // from axis 1 and entry 2 from axis 3. Axes 0 and 4 are left out, so the list has three entries.
  for (int index : {2, 1, 3}) m_axes.emplace_back(state.axis[index].x, state.axis[index].y);
  return m_axes;
}

const std::vector<int32_t>& WindowsMRController::GetButtonStates() {
  Platform::OpenVR::ControllerState state;
  if (!ReadState(state)) return m_buttonStates;
  m_buttonStates[Menu] = State(state, 7);
  // Each mask on its own: bit 32 counts while bit 7 of the same mask is clear.
  const bool pressed = Bit(state.buttonPressed, 32) && !Bit(state.buttonPressed, 7);
  const bool touched = Bit(state.buttonTouched, 32) && !Bit(state.buttonTouched, 7);
  // The same encoding as `State`, built by hand because two bits decide each half.
  m_buttonStates[Alternate] = (pressed ? 2 : 0) | (touched ? 1 : 0);
  m_buttonStates[Grip] = State(state, 2);
  m_buttonStates[Pad] = State(state, 34);
  m_buttonStates[Trigger] = State(state, 33);
  return m_buttonStates;
}
