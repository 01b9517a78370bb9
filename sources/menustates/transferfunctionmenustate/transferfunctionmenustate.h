// TransferFunctionMenuState: the transfer-function editor (type 5). So far only its place on
// the menu stack; its layout, curves and actions come with the volume and settings menus.
// Thread safety: the frame thread.
#pragma once

#include "menustates/menustate.h"

class TransferFunctionMenuState : public MenuState {
 public:
  explicit TransferFunctionMenuState(MenuStateMachine* machine) : MenuState(machine) {}
  void Enter() override {}
  bool HasMenuPanel() const override { return true; }
  uint8_t GetType() const override { return 5; }
};
