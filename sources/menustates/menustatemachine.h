// MenuStateMachine: the menu manager: the stack of menu states shown on the virtual display,
// and the fixed panels around it.
//
// The top state is the current menu; its GUI tree is shown in view 0. Pushing pauses the top
// and enters the new state (its tree is then bound with event group 1); popping unbinds the
// tree, exits the top, resumes the one below and defers the popped state's deletion to the
// next `Update`, so a state may pop itself from inside its own handler. While the application
// runs the stack is never left empty: the empty base state (type 0) or the volume viewer
// (type 7) lies at the bottom.
//
// Around view 0 the machine owns the fixed panels, each loaded from its layout in "Menus/"
// and bound with its event group:
//   view 1 navigation bar "NavigationBar.xml" (2)   view 6 viewer podium "ViewerPodium.xml" (0x800)
//   view 2 right tool bar "ToolbarRight.xml" (0x100) view 7 prompt "Prompt.xml" (0x80)
//   view 3 left tool bar "ToolbarLeft.xml" (0x200)   view 8 tool list "ToolList.xml" (0x400)
//   view 4 right tool menu "ToolmenuRight.xml" (8)   view 9 wrist menu "WristMenu.xml" (0x20)
//   view 5 left tool menu "ToolmenuLeft.xml" (0x10)  views 10, 11 the radial menus
// Each frame it updates the current state and the panels, lays them out and renders them into
// their views, and reports the menu situation to the other users of a session; in a session it
// mirrors the presenter's menus on the shared (second) display. Its own receivers hear the
// GUI actions of every fixed panel but the wrist menu (mask 3994) and button presses of the
// navigation bar (mask 2); the wrist menu's actions go to its `WristMenuController` (0x20).
// A layout element the machine looks up and does not find skips that step and is reported
// once ("Menu element %s missing in %s").
//
// Ownership: the machine owns its states, its panels and the wrist-menu receiver; Core owns
// the machine. It registers its two menu keys with Core's input manager and removes them when
// it goes. Thread safety: the frame thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "menustates/menustate.h"
#include "qfframework/qfbasicevents.h"
#include "qfframework/qfeventmanager.h"
#include "qfframework/qfgui/button.h"
#include "qfframework/qfscreenbuffersizes.h"

class Core;
class GUIElement;
class InputManager;
class MeshReviewMenuState;
class Tool;
class ToolMenuHandler;
class MultiplayerClient;
class Toolchain;
class VirtualDisplay;
class WristMenuController;

namespace QF {
class Camera;
class EventManager;
class Texture;
namespace VR {
class IController;
}
}  // namespace QF

class MenuStateMachine : public QF::EventReceiver<QF::BasicEvents::GUIAction>,
                         public QF::EventReceiver<GUIPressEvent> {
 public:
  // The framework's key codes of the left and right Control keys: each toggles the menus.
  static constexpr int kMenuKeys[2] = {36, 37};
  // The listening masks of the machine's receivers.
  static constexpr uint64_t kPanelActionMask = 3994;
  static constexpr uint64_t kPressMask = 2;
  static constexpr uint64_t kWristMask = 0x20;

  // The fixed panels, in the order `LoadToolLayouts` loads them.
  enum Panel {
    kNavigationBar,
    kToolbarRight,
    kToolbarLeft,
    kPrompt,
    kToolList,
    kToolmenuRight,
    kToolmenuLeft,
    kViewerPodium,
    kPanelCount
  };
  static const char* PanelLayout(Panel panel);
  static uint64_t PanelGroup(Panel panel);
  static int PanelView(Panel panel);

  explicit MenuStateMachine(VirtualDisplay* display);
  // Every state still stacked, bottom first, is unbound, exited and deleted; then the wrist
  // receiver and the panels go and the menu keys are removed.
  ~MenuStateMachine() override;
  MenuStateMachine(const MenuStateMachine&) = delete;
  MenuStateMachine& operator=(const MenuStateMachine&) = delete;

  // The second display, on which a presenter's menus are mirrored; makes the two remote
  // pointer controllers ("left", device 0; "right", device 1, right-handed).
  void SetSharedDisplay(VirtualDisplay* display);
  VirtualDisplay* GetSharedDisplay() const { return m_sharedDisplay; }
  // Keeps Core, its input and event managers, registers the menu keys, subscribes the
  // machine's receivers and creates the wrist-menu receiver.
  void SetCore(Core* core);
  // Keeps the tool manager and loads the fixed panels (`LoadToolLayouts`).
  void Init(std::shared_ptr<Toolchain> toolchain);
  // The tool manager every pushed state is given (without loading the panels).
  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }
  const std::shared_ptr<Toolchain>& GetToolchain() const { return m_toolchain; }

  // Creates a T over this machine, logs "PushState: <states before>", pauses the top, pushes
  // and enters the new state, binds its GUI tree with group 1 and tells the session. Returns
  // the new state.
  template <typename T>
  T* PushState() {
    auto state = std::make_unique<T>(this);
    T* raw = state.get();
    Push(std::move(state));
    return raw;
  }
  // Logs "PopState: <states before>", unbinds the top's tree, removes its input handlers,
  // exits it, resumes the state below and tells the session; the popped state is deleted by
  // the next Update. Nothing on an empty stack.
  void PopState();
  // Pushes the mesh review menu (as PushState); returns it.
  MeshReviewMenuState* PushMeshReviewMenu();
  // Pops (as PopState) down to the base: type 7 while Core has a current project, else 0.
  // Stops on an empty stack.
  void PopToBaseState();
  // Unbinds, exits and deletes every state at once, without log, resume or session update;
  // the caller pushes a new base. REQUIRES: not called from a state's own handler.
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
  // Recolours the tool list's buttons after asking the tool manager which tools are
  // unavailable: (0.25, 0.25, 0.25) for those, white for the others.
  void RefreshToolList();

  // ---- Panel events, prompt and notification ------------------------------------------------
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void EventReceiver_OnEvent(const GUIPressEvent& press) override;
  // Shows the prompt (view 7) with a title, a text, two or three options and an optional icon;
  // option n's callback runs in a later frame after the prompt was hidden. False, with
  // nothing changed, while the prompt is already shown. A third option shows only with a
  // callback.
  bool ShowPrompt(const std::string& text, const std::string& title, const std::string& option1,
                  const std::string& option2, const std::string& option3,
                  std::function<void()> callback1, std::function<void()> callback2,
                  std::function<void()> callback3, std::shared_ptr<QF::Texture> icon = nullptr);
  // Shows `text` as the prompt's title, without options, for `seconds` of frame time. False
  // while the prompt is already shown.
  bool ShowNotification(const std::string& text, float seconds);
  // Leaves the open project from the menus: saves it first (`Core::MayCloseProjects`: a
  // first failed save keeps it open, the HUD says why), stops narration and presentation,
  // tells a live session that nothing is open, and (unless it is connected but not recording)
  // pops to the empty base state and shows the main menu.
  void ExitProject();
  // The first steps of leaving a project: stops narration and presentation and, in a live
  // session, tells it that nothing is open. True when the session is connected (not
  // recording): then the server closes the project and the caller leaves everything open.
  bool StopSharingOpenProject();
  // Seconds the prompt's notification stays; -1 while it waits for an answer.
  void SetNotificationTimer(float seconds) { m_notificationTimer = seconds; }
  float GetNotificationTimer() const { return m_notificationTimer; }
  float GetRememberedPodiumVolume() const { return m_podiumVolume; }

  // ---- Tool bars, tool menus and tool list ---------------------------------------------------
  // Loads (again) every fixed panel and binds it to `events` with its group, loads the
  // shared display's copies of the tool bars and menus, and builds the tool list.
  void LoadToolLayouts(QF::EventManager* events);
  // Rebuilds the tool list's grid from the tool manager's tools in display order.
  void BuildToolList();
  // Switches a hand's tool (1 the right hand, 0 the left): hides the hand's radial view,
  // silences the menu handler of the tool it held, puts the tool into the hand's active slot,
  // shows it in the hand's tool bar and tool menu and mounts the new tool's menu under
  // "UserContentRight"/"UserContentLeft" (the replaced one is deleted by the next Update);
  // the handler hears GUI actions of mask 8 (right) or 0x10 (left), plus 0x20 and 1 when it
  // asks for wrist and main-menu actions. Returns the hand's tool; empty when the tool
  // manager does not know the name.
  std::shared_ptr<Tool> SetHandTool(int hand, const std::string& name);
  // The menu handler of the tool the hand holds stops receiving events.
  void RequestToolMenuHandlerUpdate(bool right);
  // Fills the shared display's copy of a hand's tool menu from the mirrored tool name.
  void RefreshMirrorToolMenu(bool right);
  // After a project was opened: the wrist menu, the projects' tool menus and both hands'
  // tools again.
  void RefreshToolsForProject(int channelCount);
  // The six drop-down buttons of the tool bars lose their selected flag.
  void ClearToolListDropdownHighlights();
  // The tool list's buttons send "tool_list_buttom_action_primary" or "..._secondary".
  void SetToolListHand(bool primary);
  // The per-frame look of one tool-list button.
  void StyleToolListButton(GUIElement* button);
  // The machine's copy of "RadialMenu.xml", for radial menus to clone; loaded on first use.
  // Null when the layout cannot be loaded.
  GUIElement* GetRadialMenuTemplate();
  // The radial menu drawn into the hand's radial view (11 right, 10 left); owned by the
  // caller.
  void SetRadialMenuRoot(GUIElement* root, bool primary) { m_radialRoots[primary ? 1 : 0] = root; }
  GUIElement* GetRadialMenuRoot(bool primary) const { return m_radialRoots[primary ? 1 : 0]; }
  // The mounted tool menu of the hand; null when its tool has none.
  GUIElement* GetHandToolMenu(bool right) const { return m_handMenuTrees[right ? 1 : 0]; }
  // The right or left tool menu's panel root.
  GUIElement* GetToolMenu(bool right) const {
    return GetPanel(right ? kToolmenuRight : kToolmenuLeft);
  }
  GUIElement* GetPanel(Panel panel) const { return m_panels[size_t(panel)].get(); }
  // The shared display's copies: 0 right tool bar, 1 left tool bar, 2 right tool menu, 3 left.
  GUIElement* GetMirrorPanel(int index) const { return m_mirrorPanels[size_t(index & 3)].get(); }

  // ---- Wrist menu ------------------------------------------------------------------------------
  // Rebuilds the wrist menu for a project of `channelCount` channels: none (view 9 hidden)
  // below two channels or when `hide`.
  void RebuildWristMenu(int channelCount, bool hide);
  GUIElement* GetWristMenu() const { return m_wristRoot.get(); }
  // The last rebuild's (channel count, hide).
  std::pair<int, bool> GetWristMenuRequest() const { return m_wristRequest; }
  WristMenuController* GetWristMenuController() const { return m_wristController.get(); }

  // ---- Shared menu mirror ----------------------------------------------------------------------
  // Follows the presenting user's menu: `value` is user * 256 + menu type.
  void MirrorMenuState(uint16_t value);
  // Renders the mirrored menus into the shared display's views (not for the presenter).
  void PreDrawMirroredMenus();
  // Draws the shared display and the other users' radial menus and pointers.
  void DrawRemoteRadialMenus(QF::Camera* context);
  MenuState* GetMirroredState() const { return m_mirroredState.get(); }
  bool GetIsMirroringActive() const { return m_mirroringActive; }
  int GetMirroredUser() const { return m_mirroredUser; }
  const glm::mat4& GetRemoteRadialPlacement(int user, bool right) const {
    return (right ? m_remoteRadialRight : m_remoteRadialLeft)[size_t(user & 31)];
  }

  InputManager* GetInputManager() const { return m_inputManager; }
  QF::EventManager* GetEventManager() const { return m_eventManager; }
  Core* GetCore() const { return m_core; }
  VirtualDisplay* GetVirtualDisplay() const { return m_display; }

  // Lays `root` out for view `view` of `display` (its size, aspect and points per pixel), as
  // each frame does before it draws the view.
  static void LayoutView(VirtualDisplay& display, int view, GUIElement* root, float dt);

 private:
  void Push(std::unique_ptr<MenuState> state);
  // Unbinds and exits the top and takes it off the stack, removing its input handlers.
  std::unique_ptr<MenuState> TakeTop();
  MultiplayerClient* Client() const;
  uint32_t AreMenusOpenMask() const;
  uint8_t PresentingUser() const;
  // The element `name` of a panel; null (reported once) when the layout lacks it.
  GUIElement* Find(Panel panel, const char* name) const;
  // Lays out and renders one root into one view of `display`.
  void RenderView(VirtualDisplay& display, int view, GUIElement* root, float dt, bool layout,
                  bool cursor);
  // The frame's panel steps.
  void RefreshNavigationBar();
  void RefreshViewerPodium();
  void ApplyMirroredPanelVisibility();
  // The panel actions of the tool bars, tool menus and tool list; false for another action.
  bool HandleToolAction(const QF::BasicEvents::GUIAction& action);
  void OnToolSlotButton(bool right, size_t slot);
  void OnToolDropdown(bool right, size_t slot);
  void SaveAndExit();
  // ExitProject once the projects may close.
  void LeaveProject();
  // Ends the grab of the hand that carries the display by its handle (the Move button's drag).
  void LetGoOfTheDisplay();
  // Hands a prompt option's callback to the frame thread's task list.
  void RunPromptOption(size_t option);
  // A shipped icon's texture, kept while the machine lives.
  const std::shared_ptr<QF::Texture>& Icon(const char* name);
  // A GUI colour variable, looked up once (the frame's refreshes allocate nothing).
  const glm::vec4& Colour(const char* name);
  // Moves every child of `content` into the deferred-deletion list.
  void DetachChildren(GUIElement* content);
  void MountToolDescription(GUIElement* content, const std::string& description);

  VirtualDisplay* m_display;
  VirtualDisplay* m_sharedDisplay = nullptr;
  Core* m_core = nullptr;
  InputManager* m_inputManager = nullptr;
  QF::EventManager* m_eventManager = nullptr;
  std::shared_ptr<Toolchain> m_toolchain;
  std::vector<std::unique_ptr<MenuState>> m_states;
  // Popped states, deleted (last first) by the next Update.
  std::vector<std::unique_ptr<MenuState>> m_deferred;
  // Panel content detached by a tool switch, deleted at the end of the next Update (a menu
  // may switch tools from inside its own handler).
  std::vector<std::unique_ptr<GUIElement>> m_deferredElements;
  std::array<std::unique_ptr<GUIElement>, kPanelCount> m_panels;
  // Elements found in the panels by name (null for a missing one), until the panels reload.
  mutable std::map<std::pair<int, const char*>, GUIElement*> m_elementCache;
  std::map<const char*, std::shared_ptr<QF::Texture>> m_icons;
  std::map<const char*, glm::vec4> m_colours;
  std::array<std::unique_ptr<GUIElement>, 4> m_mirrorPanels;
  std::unique_ptr<GUIElement> m_wristRoot;
  std::pair<int, bool> m_wristRequest{0, false};
  std::unique_ptr<WristMenuController> m_wristController;
  bool m_menusOpen = false;
  bool m_needsRefresh = false;
  bool m_panelsShown = false;
  // A navigation button that showed the main panel: until the panel has been drawn and has
  // stood for `kPanelSettleMs` (display clock), a second press of a button that would hide it
  // is taken for an impatient click made before the panel appeared, and ignored.
  static constexpr int64_t kPanelSettleMs = 500;
  bool m_panelOpening = false;
  bool m_panelDrawn = false;
  int64_t m_panelShownAt = -1;
  void NotePanelOpening();
  bool IsPanelStillOpening();
  // The visibility word sent last; all ones while nothing was sent since the session was
  // inactive.
  uint32_t m_lastVisibility = 0xFFFFFFFFu;
  std::array<std::function<void()>, 3> m_promptCallbacks;
  float m_notificationTimer = 0.0f;
  float m_podiumVolume = 1.0f;
  std::function<void(GUIElement*)> m_styleToolListButton;
  std::function<void(bool)> m_toolListHand;
  std::unique_ptr<GUIElement> m_radialTemplate;
  bool m_radialTemplateTried = false;
  std::array<GUIElement*, 2> m_radialRoots{};
  // Per hand (left, right): a mounted tool menu kept here when its panel has no content
  // element, the mounted tree, and its handler.
  std::array<std::unique_ptr<GUIElement>, 2> m_handMenus;
  std::array<GUIElement*, 2> m_handMenuTrees{};
  QF::ScreenBufferSizes m_screenSizes{};

  // The mirror of a presenter's menus.
  std::unique_ptr<MenuState> m_mirroredState;
  bool m_mirroringActive = false;
  bool m_mirrorDrawn = false;
  int m_mirroredUser = 0;
  // The presenter's right and left tool names last shown.
  std::array<std::string, 2> m_mirrorToolNames;
  std::vector<std::string> m_sectionNames;
  std::shared_ptr<QF::VR::IController> m_remoteLeft;
  std::shared_ptr<QF::VR::IController> m_remoteRight;
  std::array<glm::mat4, 32> m_remoteRadialLeft{};
  std::array<glm::mat4, 32> m_remoteRadialRight{};
  uint32_t m_remoteLeftOpen = 0;
  uint32_t m_remoteRightOpen = 0;
};
