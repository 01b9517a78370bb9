// DenseVoxelActionMenuState: the volume action menu over an open project (type 3). So far only its
// place on the menu stack; its layout, lists and actions come with the menus. Thread safety: the
// frame thread.
#pragma once

#include "menustates/menustate.h"

class DenseVoxelActionMenuState : public MenuState {
 public:
  explicit DenseVoxelActionMenuState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {}
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 3; }
};
