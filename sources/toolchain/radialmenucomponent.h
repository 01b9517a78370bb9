// RadialMenuComponent: the four-way touchpad menu of a tool.
//
// So far it remembers the hand it was last made current for; the menu itself comes with the
// radial menu.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <string>

#include "toolchain/tool.h"

class RadialMenuComponent : public ToolComponent {
 public:
  explicit RadialMenuComponent(Tool* tool) : ToolComponent(tool) {}
  // Hands this tool's menu to the menu manager for the hand (true: right).
  void MakeCurrent(bool primary) {
    m_currentForPrimary = primary;
    ++m_madeCurrent;
  }
  int GetMadeCurrentCount() const { return m_madeCurrent; }
  // 0 up, 1 down, 2 left, 3 right, 4 centre, 5 none: the direction of a suffix ("_up",
  // "_down", "_left", "_right", "_center"; exact); any other text gives 5.
  static int DirectionFromSuffix(const std::string& suffix);
  // The label of the button in `direction`; "" when it has none.
  const std::string& GetButtonLabel(int direction) const;
  void SetButtonLabel(int direction, std::string label);
  bool GetCurrentForPrimary() const { return m_currentForPrimary; }

 private:
  bool m_currentForPrimary = false;
  int m_madeCurrent = 0;
  std::array<std::string, 5> m_labels;
};
