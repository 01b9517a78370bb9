// DenseVoxelViewerState: the menu state of an open volume project with no menu over it
// (type 7, the bottom of the stack while a project is open). Entering it creates the volume
// project, initialises it, makes it Core's project, resets its playback rate and switches the
// voice commands to the volume viewer's (state 2); the caller opens the project file right
// after the push. Leaving it pops that voice state (when entering got that far) and closes
// the projects. It has no layout.
// Thread safety: the frame thread.
#pragma once

#include "menustates/menustate.h"

class DenseVoxelViewerState : public MenuState {
 public:
  explicit DenseVoxelViewerState(MenuStateMachine* machine) : MenuState(machine) {}
  // REQUIRES: a current GL context (the project's renderers are made here).
  void Enter() override;
  void Exit() override;
  uint8_t GetType() const override { return 7; }

 private:
  bool m_voiceStatePushed = false;
};
