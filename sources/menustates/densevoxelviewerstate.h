// DenseVoxelViewerState: the menu state of an open volume project with no menu over it
// (type 7, the floor of the stack while a project is open). It has no layout.
//
// Entering it (when it is on top) creates the volume project, initialises it, makes it
// Core's project and resets its playback rate; the caller opens the project file right after
// the push. Unless the screen saver is on or a narration plays, records or is being restored,
// the camera goes back to the start of the key-frame sequence. The voice commands switch to
// the viewer's (state 2). While it is the top state, keys step through time frames (Comma
// back, FullStop forward, on release) and the keypad turns the volume about its own axes at
// one radian per second while held (1/7 z, 2/8 y, 4/6 x, negative/positive; both keys of a
// pair cancel). Covered by a menu, its keys do nothing (the base pauses its handlers).
// Leaving it pops that voice state, removes the wrist menu (view 9) and closes both projects.
// Thread safety: the frame thread.
#pragma once

#include <array>

#include "menustates/menustate.h"

class DenseVoxelViewerState : public MenuState {
 public:
  // The framework's key codes: Comma, FullStop, and keypad 1 to 8.
  static constexpr int kPreviousFrameKey = 39;
  static constexpr int kNextFrameKey = 40;
  // (negative key, positive key) of the x, y and z axes.
  static constexpr int kRotationKeys[3][2] = {{59, 61}, {57, 63}, {56, 62}};

  explicit DenseVoxelViewerState(MenuStateMachine* machine) : MenuState(machine) {}
  // REQUIRES: a current GL context (the project's renderers are made here).
  void Enter() override;
  void Exit() override;
  // Turns the project while rotation keys are held: `seconds` radians per held direction.
  void Update(float seconds) override;
  // The viewer takes part in the scene pass (drawing nothing of its own).
  bool DrawsInScene() const override { return true; }
  void NonGUIDraw(QF::Camera*) override { ++m_sceneDraws; }
  uint8_t GetType() const override { return 7; }

  // Per axis (x, y, z): bit 1 while its negative key is held, bit 2 while its positive one.
  const std::array<int, 3>& GetRotationKeys() const { return m_rotationKeys; }
  // How often the scene pass asked this state.
  int GetSceneDraws() const { return m_sceneDraws; }

 private:
  void RegisterKeys();

  std::array<int, 3> m_rotationKeys{0, 0, 0};
  bool m_voiceStatePushed = false;
  int m_sceneDraws = 0;
};
