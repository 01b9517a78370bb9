#include "toolchain/radialmenucomponent.h"

#include "toolchain/tooltables.h"

int RadialMenuComponent::DirectionFromSuffix(const std::string& suffix) {
  for (size_t i = 0; i < ControllerDirectionSuffixes.size(); ++i) {
    if (ControllerDirectionSuffixes[i] == suffix) return int(i);
  }
  return 5;
}

const std::string& RadialMenuComponent::GetButtonLabel(int direction) const {
  static const std::string none;
  return direction >= 0 && direction < 5 ? m_labels[size_t(direction)] : none;
}

void RadialMenuComponent::SetButtonLabel(int direction, std::string label) {
  if (direction >= 0 && direction < 5) m_labels[size_t(direction)] = std::move(label);
}
