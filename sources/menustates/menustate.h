// MenuState: one state of the menu stack (a menu and its in-world layout).
//
// The menu manager pushes a state, enters it, pauses it while another state covers it,
// resumes it when uncovered, exits it when popped and deletes it at its next update (so a
// state may pop itself from inside its own handler). A state shares one pause flag with all of
// its event-receiver bases (the virtual `QF::EventReceiverBase`): while paused, none of them
// receives events, and its input-action handlers (registered with the state as their owner)
// are disabled. The type number identifies the state to the machine and to peers: 0 the
// empty base state, 1 main menu, 2 configuration, 3 volume action, 4 colour switch,
// 5 transfer function, 6 help, 7 the volume viewer (an open project), 8 tool selection.
// The states' GUI trees come with the GUI framework; until then a state has no GUI root.
// Ownership: the machine owns its states. Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <memory>

#include "qfframework/qfeventmanager.h"

class Core;
class InputManager;
class MenuStateMachine;
class Toolchain;
class VoxelProject;

namespace QF {
class Camera;
}

class MenuState : public virtual QF::EventReceiverBase {
 public:
  explicit MenuState(MenuStateMachine* machine) : m_stateMachine(machine) { m_isPaused = false; }
  virtual ~MenuState() = default;
  MenuState(const MenuState&) = delete;
  MenuState& operator=(const MenuState&) = delete;

  // Called once, right after the state became the top.
  virtual void Enter() = 0;
  // Called once when the state is popped, before the state below resumes.
  virtual void Exit() {}
  // Once per frame, on the top state only.
  virtual void Update(float) {}
  // Covered by a pushed state: receivers and input handlers stop.
  virtual void Pause();
  // Uncovered again.
  virtual void Resume();
  virtual void PreDrawGUI() {}
  virtual void DrawGUI(QF::Camera*) {}
  // World-space drawing; asked only of the state the machine picks (see DrawsInScene).
  virtual void NonGUIDraw(QF::Camera*) {}
  virtual bool DrawsInScene() const { return false; }
  // The reaction to a back request.
  virtual void Back() {}
  virtual uint8_t GetType() const { return 0; }
  virtual void SetContext(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }
  // Rebuilds the state's lists.
  virtual void Refresh() {}

  // Taken from the machine; null while the machine has no Core.
  Core* GetCore() const;
  VoxelProject* GetCurrentProject() const;
  QF::EventManager* GetEventManager() const;
  InputManager* GetInputManager() const;
  bool IsPaused() const { return m_isPaused; }

 protected:
  std::shared_ptr<Toolchain> m_toolchain;
  MenuStateMachine* m_stateMachine;
};
