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
// A state's GUI tree (`m_root`, loaded by its Enter) is owned by the state and deleted with
// it; the machine binds it to the event manager with group 1 after Enter and unbinds it when
// the state is popped, a paused state unbinds it and a resumed one binds it again.
// Ownership: the machine owns its states. Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <memory>

#include "qfframework/qfeventmanager.h"

class Core;
class GUIElement;
class InputManager;
class MenuStateMachine;
class Toolchain;
class VoxelProject;

namespace QF {
class Camera;
}

class MenuState : public virtual QF::EventReceiverBase {
 public:
  // The listening mask of a menu's receivers: every group but the highest bit.
  static constexpr uint64_t kEveryGroup = 0x7FFFFFFFFFFFFFFFull;

  explicit MenuState(MenuStateMachine* machine);
  // Deletes the GUI root, then releases the tool manager.
  virtual ~MenuState();
  MenuState(const MenuState&) = delete;
  MenuState& operator=(const MenuState&) = delete;

  // Called once, right after the state became the top.
  virtual void Enter() = 0;
  // Called once when the state is popped, before the state below resumes.
  virtual void Exit() {}
  // Once per frame, on the top state only.
  virtual void Update(float) {}
  // Covered by a pushed state: receivers, the GUI root's widgets and input handlers stop.
  virtual void Pause();
  // Uncovered again: the root is bound with group 1 again.
  virtual void Resume();
  virtual void PreDrawGUI() {}
  virtual void DrawGUI(QF::Camera*) {}
  // World-space drawing; asked only of the state the machine picks (see DrawsInScene).
  virtual void NonGUIDraw(QF::Camera*) {}
  virtual bool DrawsInScene() const { return false; }
  // Whether the state shows a menu panel (the menus do; the empty base and the viewer not).
  virtual bool HasMenuPanel() const { return false; }
  // The reaction to a back request.
  virtual void Back() {}
  virtual uint8_t GetType() const { return 0; }
  virtual void SetContext(std::shared_ptr<Toolchain> toolchain) {
    m_toolchain = std::move(toolchain);
  }
  // Rebuilds the state's lists.
  virtual void Refresh() {}

  // Taken from the machine; null while the machine has no Core.
  Core* GetCore() const;
  VoxelProject* GetCurrentProject() const;
  QF::EventManager* GetEventManager() const;
  InputManager* GetInputManager() const;
  bool IsPaused() const { return m_isPaused; }
  // The state's GUI tree; null until Enter loads it (and for states without a panel).
  GUIElement* GetRoot() const { return m_root.get(); }
  // While key frames are active and key-frame track 1 has a key at the present time, that
  // track records the key again (so the animation keeps a changed setting).
  void RefreshKeyFrame();

 protected:
  std::unique_ptr<GUIElement> m_root;
  std::shared_ptr<Toolchain> m_toolchain;
  MenuStateMachine* m_stateMachine;
};
