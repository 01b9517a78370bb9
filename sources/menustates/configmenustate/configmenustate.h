// ConfigMenuState: the configuration menu (type 2). So far only its place on the menu stack;
// its layout, settings and actions come with the volume and settings menus.
// Thread safety: the frame thread.
#pragma once

#include "menustates/menustate.h"

class ConfigMenuState : public MenuState {
 public:
  explicit ConfigMenuState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {}
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 2; }
};
