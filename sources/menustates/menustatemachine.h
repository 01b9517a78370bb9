// MenuStateMachine: the menu manager: the stack of menu states shown on the virtual display.
//
// The top state is the current menu. Pushing pauses the top and enters the new state; popping
// exits the top, resumes the one below and defers the popped state's deletion to the next
// `Update`, so a state may pop itself from inside its own handler. While the application runs
// the stack is never left empty: the empty base state (type 0) or the volume viewer (type 7)
// lies at the bottom. Each frame the machine updates the top state, shows or hides the
// display and tells the other users of a session what its menus show. The fixed panels
// (navigation bar, tool bars and menus, tool list, podium, prompt, wrist and radial menus)
// come with the GUI framework; until then they have no roots and the steps that draw or lay
// them out do nothing.
// Ownership: the machine owns its states; Core owns the machine. It registers its two menu
// keys with Core's input manager and removes them when it goes.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "menustates/menustate.h"
#include "qfframework/qfscreenbuffersizes.h"

class Core;
class GUIElement;
class InputManager;
class Tool;
class ToolMenuHandler;
class MultiplayerClient;
class Toolchain;
class VirtualDisplay;

namespace QF {
class Camera;
class EventManager;
}  // namespace QF

class MenuStateMachine {
 public:
  // The framework's key codes of the left and right Control keys: each toggles the menus.
  static constexpr int kMenuKeys[2] = {36, 37};

  explicit MenuStateMachine(VirtualDisplay* display);
  // Every state still stacked, bottom first, is exited and deleted; then the menu keys go.
  virtual ~MenuStateMachine();
  MenuStateMachine(const MenuStateMachine&) = delete;
  MenuStateMachine& operator=(const MenuStateMachine&) = delete;

  void SetSecondVirtualDisplay(VirtualDisplay* display) { m_secondDisplay = display; }
  // Keeps Core, its input and event managers, and registers the menu keys.
  void SetCore(Core* core);
  // The tool manager every pushed state is given.
  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }

  // Creates a T over this machine, logs "PushState: <states before>", pauses the top, pushes
  // and enters the new state, and tells the session. Returns the new state.
  template <typename T>
  T* PushState() {
    auto state = std::make_unique<T>(this);
    T* raw = state.get();
    Push(std::move(state));
    return raw;
  }
  // Logs "PopState: <states before>", removes the top's input handlers, exits it, resumes
  // the state below and tells the session; the popped state is deleted by the next Update.
  // Nothing on an empty stack.
  void PopState();
  // Pops (as PopState) down to the base: type 7 while Core has a current project, else 0.
  // Stops on an empty stack.
  void PopToBaseState();
  // Exits and deletes every state at once, without log, resume or session update; the caller
  // pushes a new base. REQUIRES: not called from a state's own handler.
  void PopAllStates();
  // The top state; null on an empty stack.
  MenuState* GetCurrentState() const { return m_states.empty() ? nullptr : m_states.back().get(); }
  size_t GetStateCount() const { return m_states.size(); }
  // The stack's types, bottom first.
  std::vector<uint8_t> GetStateTypes() const;
  // False on an empty stack.
  bool IsCurrentStateOfType(uint8_t type) const;
  bool IsVolumeActionMenuOpen() const { return IsCurrentStateOfType(3); }
  bool IsProjectStateCurrent() const { return IsCurrentStateOfType(7); }
  bool IsOnlyBaseState() const { return m_states.size() == 1; }

  bool GetAreMenusOpen() const { return m_menusOpen; }
  // Moves the display in front of the viewer, hides the tool list and stores the flag;
  // nothing is pushed or sent.
  void SetAreMenusOpen(bool open);
  // Flips the flag; over the empty base pushes the main menu, over the volume viewer the
  // volume action menu; tells a live session.
  void ToggleMenus();
  void SetNeedsRefresh(bool refresh) { m_needsRefresh = refresh; }
  bool GetNeedsRefresh() const { return m_needsRefresh; }
  // Rebuilds the wrist menu for a project of `channels` channels, hidden when `hidden`; the
  // wrist menu comes with the menus, so far the request is kept.
  void RebuildWristMenu(int channels, bool hidden) { m_wristMenu = {channels, hidden}; }
  std::pair<int, bool> GetWristMenuRequest() const { return m_wristMenu; }

  // Frame hooks, in this order.
  void Update(float seconds, QF::Camera* context = nullptr);
  void PreDrawGUI();
  void DrawGUI(QF::Camera* context);
  // World-space drawing of the highest state that draws in the scene; the bottom state is
  // never asked.
  void NonGUIDraw(QF::Camera* context);
  // Stores the window's sizes and hands them to the display.
  void SetScreenSize(const QF::ScreenBufferSizes& sizes);
  const QF::ScreenBufferSizes& GetScreenSize() const { return m_screenSizes; }

  // After every push and pop: the top's type to the session (recording, or connected as its
  // presenter).
  void SyncMenuStateToMultiplayer();
  // Sends the word of visible panels when it differs from the one sent last.
  void SyncMenuPanelVisibility();
  // Follows the other users' menus: low byte the menu kind, high byte its owner's slot.
  void ApplySharedMenuState(uint16_t) {}

  // ---- Tools in the hands ------------------------------------------------------------------
  // Switches a hand's tool (1 the right hand, 0 the left): hides the hand's radial view,
  // silences the menu handler of the tool it held, puts the tool into the hand's active slot
  // and mounts the new tool's menu: the tree becomes the hand's tool-menu content (the
  // replaced one is deleted by the next Update) and the handler hears GUI actions of mask 8
  // (right) or 16 (left), plus 32 and 1 when it asks for broadcast and main-menu actions.
  // Returns the hand's tool; empty when the tool manager does not know the name.
  std::shared_ptr<Tool> SetHandTool(int hand, const std::string& name);
  // The menu handler of the tool the hand holds stops receiving events.
  void RequestToolMenuHandlerUpdate(bool right);
  // The machine's copy of "RadialMenu.xml", for radial menus to clone; loaded on first use.
  // Null when the layout cannot be loaded.
  GUIElement* GetRadialMenuTemplate();
  // The radial menu drawn into the hand's radial view (11 right, 10 left); owned by the
  // caller.
  void SetRadialMenuRoot(GUIElement* root, bool primary) { m_radialRoots[primary ? 1 : 0] = root; }
  GUIElement* GetRadialMenuRoot(bool primary) const { return m_radialRoots[primary ? 1 : 0]; }
  // The mounted tool menu of the hand; null when its tool has none.
  GUIElement* GetHandToolMenu(bool right) const { return m_handMenus[right ? 1 : 0].get(); }

  // Seconds the prompt's notification stays; -1 while it waits for an answer.
  void SetNotificationTimer(float seconds) { m_notificationTimer = seconds; }

  InputManager* GetInputManager() const { return m_inputManager; }
  QF::EventManager* GetEventManager() const { return m_eventManager; }
  Core* GetCore() const { return m_core; }

 private:
  void Push(std::unique_ptr<MenuState> state);
  // Exits the top and takes it off the stack, removing its input handlers.
  std::unique_ptr<MenuState> TakeTop();
  MultiplayerClient* Client() const;
  uint32_t AreMenusOpenMask() const;
  uint8_t PresentingUser() const;

  VirtualDisplay* m_display;
  VirtualDisplay* m_secondDisplay = nullptr;
  Core* m_core = nullptr;
  InputManager* m_inputManager = nullptr;
  QF::EventManager* m_eventManager = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  std::vector<std::unique_ptr<MenuState>> m_states;
  // Popped states, deleted (last first) by the next Update.
  std::vector<std::unique_ptr<MenuState>> m_deferred;
  bool m_menusOpen = false;
  bool m_needsRefresh = false;
  std::pair<int, bool> m_wristMenu{0, false};
  bool m_panelsShown = false;
  // The visibility word sent last; all ones while nothing was sent since the session was
  // inactive.
  uint32_t m_lastVisibility = 0xFFFFFFFFu;
  float m_notificationTimer = 0.0f;
  std::unique_ptr<GUIElement> m_radialTemplate;
  bool m_radialTemplateTried = false;
  std::array<GUIElement*, 2> m_radialRoots{};
  // Per hand (left, right): the mounted tool menu and its handler.
  std::array<std::unique_ptr<GUIElement>, 2> m_handMenus;
  std::array<ToolMenuHandler*, 2> m_handHandlers{};
  // Replaced tool menus, deleted by the next Update (a menu may switch tools from inside its
  // own handler).
  std::vector<std::unique_ptr<GUIElement>> m_deferredMenus;
  QF::ScreenBufferSizes m_screenSizes{};
};
