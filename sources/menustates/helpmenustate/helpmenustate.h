// HelpMenuState: the help menu (type 6). So far only its place on the menu stack; its layout,
// lists and actions come with the menus.
// Thread safety: the frame thread.
#pragma once

#include "menustates/menustate.h"

class HelpMenuState : public MenuState {
 public:
  explicit HelpMenuState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {}
  uint8_t GetType() const override { return 6; }
};
