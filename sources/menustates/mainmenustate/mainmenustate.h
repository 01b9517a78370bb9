// MainMenuState: the main menu (the project list and the menus it opens) (type 1). So far only its place on the menu stack; its layout,
// lists and actions come with the menus.
// Thread safety: the frame thread.
#pragma once

#include "menustates/menustate.h"

class MainMenuState : public MenuState {
 public:
  explicit MainMenuState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {}
  uint8_t GetType() const override { return 1; }
};
