// MenuState: one state of the menu stack (a menu and its in-world layout).
//
// So far a state only says which kind it is; entering, leaving, pausing and resuming, its
// layout and its GUI come with the menus. Deleted through its virtual destructor.
// Thread safety: the frame thread.
#pragma once

class MenuStateMachine;

class MenuState {
 public:
  explicit MenuState(MenuStateMachine* machine) : m_machine(machine) {}
  virtual ~MenuState() = default;
  MenuState(const MenuState&) = delete;
  MenuState& operator=(const MenuState&) = delete;

  // 0 for the root menu.
  virtual int GetType() const = 0;
  virtual void Enter() {}
  virtual void Exit() {}
  virtual void Pause() {}
  virtual void Resume() {}

 protected:
  MenuStateMachine* m_machine;
};
