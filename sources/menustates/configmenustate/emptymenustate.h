// EmptyMenuState: the empty base state (type 0): no GUI, the bottom of the menu stack while
// no project is open. Its back request moves the virtual display in front of the viewer,
// unless the setting "demoMode" is on.
// Thread safety: the frame thread.
#pragma once

#include "menustates/menustate.h"

class EmptyMenuState : public MenuState {
 public:
  explicit EmptyMenuState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {}
  void Back() override;
  uint8_t GetType() const override { return 0; }
};
