// MenuStateMachine: the stack of menu states on the virtual displays.
//
// So far it keeps the stack (pushing pauses the top and enters the new state; popping exits
// the top and resumes the one below) and the menus-open flag; the displays, hands, input
// actions, the shared menu state and the menus' GUI come with the menus. Deleted through its
// virtual destructor.
// Ownership: the machine owns its states. Thread safety: the frame thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "menustates/menustate.h"

class Core;
class Toolchain;
class VirtualDisplay;

namespace QF {
class Camera;
}

class MenuStateMachine {
 public:
  explicit MenuStateMachine(VirtualDisplay* display) : m_display(display) {}
  virtual ~MenuStateMachine();
  MenuStateMachine(const MenuStateMachine&) = delete;
  MenuStateMachine& operator=(const MenuStateMachine&) = delete;

  void SetSecondVirtualDisplay(VirtualDisplay* display) { m_secondDisplay = display; }
  void SetCore(Core* core) { m_core = core; }
  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }

  // Creates a T over this machine, pauses the top state, pushes and enters the new one.
  template <typename T>
  T* PushState() {
    auto state = std::make_unique<T>(this);
    T* raw = state.get();
    if (!m_states.empty()) m_states.back()->Pause();
    m_states.push_back(std::move(state));
    raw->Enter();
    return raw;
  }
  // Exits and deletes the top state and resumes the one below; nothing on an empty stack.
  void PopState();
  MenuState* GetCurrentState() const { return m_states.empty() ? nullptr : m_states.back().get(); }
  size_t GetStateCount() const { return m_states.size(); }

  bool GetAreMenusOpen() const { return m_menusOpen; }
  void SetAreMenusOpen(bool open) { m_menusOpen = open; }
  void SetNeedsRefresh(bool refresh) { m_needsRefresh = refresh; }
  bool GetNeedsRefresh() const { return m_needsRefresh; }
  // Follows the other users' menus: low byte the menu kind, high byte its owner's slot.
  void ApplySharedMenuState(uint16_t) {}
  void Update(float, QF::Camera*) {}

 private:
  VirtualDisplay* m_display;
  VirtualDisplay* m_secondDisplay = nullptr;
  Core* m_core = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  std::vector<std::unique_ptr<MenuState>> m_states;
  bool m_menusOpen = false;
  bool m_needsRefresh = false;
};
