// RootMenuState: the empty menu state at the bottom of the stack (kind 0, no layout).
// Thread safety: the frame thread.
#pragma once

#include "menustates/menustate.h"

class RootMenuState : public MenuState {
 public:
  explicit RootMenuState(MenuStateMachine* machine) : MenuState(machine) {}
  int GetType() const override { return 0; }
};
