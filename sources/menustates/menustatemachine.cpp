/*
 * Keeps the stack of menu states in order and drives each frame of the menus. Stack changes run
 * through Push and TakeTop, which keep event binding, pausing and the Enter and Exit calls in
 * step; PushState and PopState then report the new top to the session. Update runs the top state
 * and lays out the visible views, PreDrawGUI renders those trees into their views without a new
 * layout, and DrawGUI draws the display, so the three depend on that order. The open flag is
 * separate from the stack: states stay stacked while the menus are shut, and the flag decides what
 * is rendered, drawn and reported.
 */
#include "menustates/menustatemachine.h"

#include <iostream>

#include "configsettings/configmanager.h"
#include "core.h"
#include "inputmanager/inputmanager.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/interactivepointobject.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/meshreviewmenustate/meshreviewmenustate.h"
#include "menustates/wristmenucontroller.h"
#include "multiplayer/multiplayerclient.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qficontroller.h"
#include "statesync/worldstate.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/displayclock.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {
// Cannot equal a real visibility word, which uses just bits 0, 1, 3, 4, 8, 9, 10 and 30. The first
// word after a session becomes active therefore differs from it and is sent, even when that word
// is 0.
constexpr uint32_t kNothingSent = 0xFFFFFFFFu;

// What ties a fixed panel together: its layout file, the event group its tree is bound with, and
// the display view it is rendered into.
struct PanelInfo {
  const char* layout;
  uint64_t group;
  int view;
};
// Indexed by the Panel enum, so the rows must keep the enum's order; a swapped row still compiles.
// Example: kPrompt is 3 and gives "Prompt.xml", group 0x80, view 7. The eight groups add up to
// 3994, which is kPanelActionMask, so a new group has to be added to that mask before the machine
// hears its actions.
constexpr PanelInfo kPanels[MenuStateMachine::kPanelCount] = {
    {"NavigationBar.xml", 2, 1},   {"ToolbarRight.xml", 0x100, 2}, {"ToolbarLeft.xml", 0x200, 3},
    {"Prompt.xml", 0x80, 7},       {"ToolList.xml", 0x400, 8},     {"ToolmenuRight.xml", 8, 4},
    {"ToolmenuLeft.xml", 0x10, 5}, {"ViewerPodium.xml", 0x800, 6}};
}  // namespace

// This and the two lookups below index the table unchecked: kPanelCount is a count, not a valid
// argument.
const char* MenuStateMachine::PanelLayout(Panel panel) {
  return kPanels[size_t(panel)].layout;
}

uint64_t MenuStateMachine::PanelGroup(Panel panel) {
  return kPanels[size_t(panel)].group;
}

int MenuStateMachine::PanelView(Panel panel) {
  return kPanels[size_t(panel)].view;
}

// The placements of all 32 user slots start as identity, so reading one before it has been set
// gives a usable transform.
MenuStateMachine::MenuStateMachine(VirtualDisplay* display) : m_display(display) {
  for (glm::mat4& m : m_remoteRadialLeft) m = glm::mat4(1.0f);
  for (glm::mat4& m : m_remoteRadialRight) m = glm::mat4(1.0f);
}

MenuStateMachine::~MenuStateMachine() {
  // Bottom first, as the stack was built.
  for (std::unique_ptr<MenuState>& state : m_states) {
    // The tree is unbound, the input handlers removed and the state paused before Exit runs, so
    // the state gets no events or input while it is shutting down.
    if (GUIElement* root = state->GetRoot()) root->UnregisterEvents();
    if (m_inputManager) m_inputManager->RemoveHandlersOf(state.get());
    state->m_isPaused = true;
    state->Exit();
    state.reset();
  }
  m_states.clear();
  // No further Update will come to delete the states popped since the last one, so they go here.
  m_deferred.clear();
  m_mirroredState.reset();
  m_wristController.reset();
  m_wristRoot.reset();
  // The menu key handlers capture this machine's pointer and must not outlive it.
  if (m_inputManager) m_inputManager->RemoveHandlersOf(this);
}

void MenuStateMachine::SetSharedDisplay(VirtualDisplay* display) {
  m_sharedDisplay = display;
  m_remoteLeft = std::make_shared<QF::VR::IController>();
  m_remoteLeft->SetName("left");
  m_remoteLeft->SetDeviceIndex(0);
  m_remoteLeft->SetIsRightHand(false);
  m_remoteRight = std::make_shared<QF::VR::IController>();
  m_remoteRight->SetName("right");
  m_remoteRight->SetDeviceIndex(1);
  m_remoteRight->SetIsRightHand(true);
}

// May be called again with another Core or with null. The old input manager has to drop this
// machine's key handlers before the pointer is replaced, or they would stay registered there. With
// a null Core both managers become null, and the wrist receiver is still created but not
// subscribed.
void MenuStateMachine::SetCore(Core* core) {
  if (m_inputManager) m_inputManager->RemoveHandlersOf(this);
  m_core = core;
  m_inputManager = core ? core->GetInputManager() : nullptr;
  m_eventManager = core ? core->GetEventManager() : nullptr;
  if (m_eventManager) {
    m_eventManager->Subscribe<QF::BasicEvents::GUIAction>(this, kPanelActionMask);
    m_eventManager->Subscribe<GUIPressEvent>(this, kPressMask);
  }
  m_wristController = std::make_unique<WristMenuController>(core);
  if (m_eventManager)
    m_eventManager->Subscribe<QF::BasicEvents::GUIAction>(m_wristController.get(), kWristMask);
  if (!m_inputManager) return;
  for (int key : kMenuKeys) {
    m_inputManager->AddActionHandler(
        key, 2,
        new FunctionActionHandler(2,
                                  [this] {
                                    // Demo mode keeps the menus shut; the menu key lifts it for the
                                    // toggle alone.
                                    const bool demo = ConfigManager::GetBoolVariable("demoMode");
                                    if (demo) ConfigManager::SetBoolVariable("demoMode", false);
                                    ToggleMenus();
                                    if (demo) ConfigManager::SetBoolVariable("demoMode", true);
                                  }),
        this);
  }
}

// Call after SetCore: the event manager handed to the layouts is null until then.
void MenuStateMachine::Init(std::shared_ptr<Toolchain> toolchain) {
  m_toolchain = std::move(toolchain);
  LoadToolLayouts(m_eventManager);
}

// Null without a Core, so callers test the result before use.
MultiplayerClient* MenuStateMachine::Client() const {
  return m_core ? m_core->GetMultiplayerClient() : nullptr;
}

// One bit for each user, tested in Update as 1 << user: user 5 has bit 0x20. Reads as 0 when there
// is no world state.
uint32_t MenuStateMachine::AreMenusOpenMask() const {
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  return world ? world->GetField<uint32_t>(StateSync::RecordOffset::AreMenusOpen) : 0u;
}

// The field packs user * 256 + menu type, as SyncMenuStateToMultiplayer writes it: user 3 showing
// type 7 is stored as 775, and 775 >> 8 gives 3. A missing world state reads as 0, which is also
// the number of user 0.
uint8_t MenuStateMachine::PresentingUser() const {
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  return world
             ? uint8_t(world->GetField<uint16_t>(StateSync::RecordOffset::NarrationMenuState) >> 8)
             : 0;
}

std::vector<uint8_t> MenuStateMachine::GetStateTypes() const {
  std::vector<uint8_t> types;
  for (const auto& state : m_states) types.push_back(state->GetType());
  return types;
}

bool MenuStateMachine::IsCurrentStateOfType(uint8_t type) const {
  return !m_states.empty() && m_states.back()->GetType() == type;
}

// ---- The stack ------------------------------------------------------------------------------

void MenuStateMachine::Push(std::unique_ptr<MenuState> state) {
  // The tool manager is set before Enter so that Enter can already use it.
  state->SetContext(m_toolchain);
  std::cout << "PushState: " << m_states.size() << std::endl;
  if (!m_states.empty()) m_states.back()->Pause();
  // The unique_ptr moves into the stack before Enter, so this pointer is what remains to reach the
  // state. It stays valid if Enter pushes another state, because growing the vector moves the
  // owners and not the states.
  MenuState* raw = state.get();
  m_states.push_back(std::move(state));
  raw->Enter();
  // Binding follows Enter because Enter is what loads the root. States without a GUI tree skip it.
  if (GUIElement* root = raw->GetRoot())
    if (m_eventManager) root->RegisterEvents(m_eventManager, 1);
  SyncMenuStateToMultiplayer();
}

// Requires a non-empty stack; both callers check. Returns null when Exit itself already took the
// state off, so callers must accept an empty result.
std::unique_ptr<MenuState> MenuStateMachine::TakeTop() {
  MenuState* top = m_states.back().get();
  if (GUIElement* root = top->GetRoot()) root->UnregisterEvents();
  if (m_inputManager) m_inputManager->RemoveHandlersOf(top);
  // Off every channel until it is deleted: a popped state hears nothing more.
  top->m_isPaused = true;
  top->Exit();
  // Exit may have changed the stack (a viewer's exit closes the projects): take this state.
  for (auto it = m_states.rbegin(); it != m_states.rend(); ++it)
    if (it->get() == top) {
      std::unique_ptr<MenuState> taken = std::move(*it);
      // Converts the reverse iterator to the forward one for the same element. With three states
      // and the match on top, next(it).base() points at index 2, whereas it.base() would be the
      // end.
      m_states.erase(std::next(it).base());
      return taken;
    }
  return nullptr;
}

void MenuStateMachine::PopState() {
  if (m_states.empty()) return;
  std::cout << "PopState: " << m_states.size() << std::endl;
  // The state is parked instead of deleted because this call may come from one of its own
  // handlers, which still has to return.
  if (std::unique_ptr<MenuState> popped = TakeTop()) m_deferred.push_back(std::move(popped));
  if (!m_states.empty()) m_states.back()->Resume();
  SyncMenuStateToMultiplayer();
}

MeshReviewMenuState* MenuStateMachine::PushMeshReviewMenu() {
  return PushState<MeshReviewMenuState>();
}

// The base type is chosen once, before the first pop, so a project closed by an Exit on the way
// down does not change the target. If the base type is not on the stack, everything is popped:
// types {7, 3} without a project end empty, and the caller must then push a base.
void MenuStateMachine::PopToBaseState() {
  const uint8_t base = m_core && m_core->GetCurrentProject() ? 7 : 0;
  while (!m_states.empty() && m_states.back()->GetType() != base) PopState();
}

// Emptiness is tested again on each round because an Exit may remove further states itself. The
// states die immediately, not in the next Update.
void MenuStateMachine::PopAllStates() {
  while (!m_states.empty()) TakeTop().reset();
}

void MenuStateMachine::SetAreMenusOpen(bool open) {
  if (m_display) {
    m_display->ResetPosition(false);
    m_display->SetViewVisible(8, false);
  }
  // Opened onto a panel left shown (the Tools grid taken from before), the panel opens as a
  // button's does: under load it shows seconds after the key, and a click on its button made
  // meanwhile would hide it again.
  if (open && !m_menusOpen && m_display && m_display->IsViewVisible(0)) NotePanelOpening();
  // Stored last because the test above needs the old value: opening menus that are already open
  // does not restart the opening period.
  m_menusOpen = open;
}

void MenuStateMachine::ToggleMenus() {
  SetAreMenusOpen(!m_menusOpen);
  if (m_display) m_display->ResetPosition(false);
  // The push depends on the top state alone, not on the new flag. Once the main menu or the volume
  // action menu lies on top, further toggles just flip the flag and leave the stack as it is.
  if (IsCurrentStateOfType(0))
    PushState<MainMenuState>();
  else if (IsCurrentStateOfType(7))
    PushState<DenseVoxelActionMenuState>();
  MultiplayerClient* client = Client();
  if (client && client->IsActiveState())
    client->UpdateAreMenusOpen(AreMenusOpenMask(), m_menusOpen);
}

// ---- The frame ------------------------------------------------------------------------------

void MenuStateMachine::LayoutView(VirtualDisplay& display, int view, GUIElement* root, float dt) {
  const VirtualDisplay::Surface surface = display.GetSurface(view);
  GUIScreenInfo screen;
  // The half height is the same for every view; aspect, pixel size and point scale come from the
  // view's own surface.
  screen.halfHeight = 1.0f;
  screen.aspect = surface.aspect;
  screen.widthPixels = surface.width;
  screen.heightPixels = surface.height;
  screen.pointsPerPixel = surface.pointsPerPixel;
  root->Layout(screen, dt, true);
}

// The frame's calls from PreDrawGUI pass layout as false and a time of 0, since Update has already
// laid the trees out with the real frame time; laying out here is for a caller without that
// earlier pass.
void MenuStateMachine::RenderView(VirtualDisplay& display, int view, GUIElement* root, float dt,
                                  bool layout, bool cursor) {
  if (layout) LayoutView(display, view, root, dt);
  display.Bind(view);
  root->Draw(display.GetProjectionMatrix(view), true);
  // Text has to be rendered while this view is still bound. The cursor comes after it so that it
  // lies over the panel and its text.
  TextEngine::GetInstance().Render();
  if (cursor) display.DrawCursor(view);
  display.UnBind();
}

void MenuStateMachine::Update(float seconds, QF::Camera*) {
  MultiplayerClient* client = Client();
  if (client && client->IsActiveState())
    SyncMenuPanelVisibility();
  else
    m_lastVisibility = kNothingSent;
  // Runs before the empty-stack return, so the mirrored panels are followed even when this machine
  // has no state.
  ApplyMirroredPanelVisibility();
  if (m_states.empty()) return;
  // The first update after the opened panel's draw: it stands from now on.
  if (m_panelOpening && m_panelDrawn && m_panelShownAt < 0)
    m_panelShownAt = DisplayClock::GetMilliseconds();

  // The project went away under the viewer (closed elsewhere): back to the base and the
  // project list. An emptied stack gets its base first, so it is never read empty.
  if (IsCurrentStateOfType(7) && !(m_core && m_core->GetCurrentProject())) {
    PopToBaseState();
    if (m_states.empty()) PushState<EmptyMenuState>();
    PushState<MainMenuState>();
  }
  m_states.back()->Update(seconds);
  RefreshNavigationBar();

  if (m_display) {
    // Indexed by view number, not by Panel: the tool menus sit at 4 and 5 and the prompt at 7,
    // unlike in the enum. The last two views get no tree from this machine. The top is read again
    // after its Update, so a state pushed there is laid out in the same frame.
    GUIElement* roots[VirtualDisplay::kViewCount] = {m_states.back()->GetRoot(),
                                                     GetPanel(kNavigationBar),
                                                     GetPanel(kToolbarRight),
                                                     GetPanel(kToolbarLeft),
                                                     GetPanel(kToolmenuRight),
                                                     GetPanel(kToolmenuLeft),
                                                     GetPanel(kViewerPodium),
                                                     GetPanel(kPrompt),
                                                     GetPanel(kToolList),
                                                     m_wristRoot.get(),
                                                     m_radialRoots[0],
                                                     m_radialRoots[1],
                                                     nullptr,
                                                     nullptr};
    for (int view = 0; view < VirtualDisplay::kViewCount; ++view)
      if (roots[view] && (view == 6 ? m_display->IsViewShown(6) : m_display->IsViewVisible(view)))
        LayoutView(*m_display, view, roots[view], seconds);
    m_display->SetEnabled(m_menusOpen);
  }
  while (!m_deferred.empty()) m_deferred.pop_back();
  // Both deferred lists are emptied after the top state's Update has returned, because a state
  // that popped itself or switched a tool there was still running until then.
  m_deferredElements.clear();
  if (m_needsRefresh) {
    RefreshToolList();
    // Cleared after the rebuild, so a request raised during RefreshToolList counts as served by
    // it.
    m_needsRefresh = false;
  }

  if (client && client->GetState() == MultiplayerClient::State::Connected) {
    const int32_t user = client->GetUserId();
    // Keeps the shift below within 32 bits; a negative or larger user number is skipped. The flag
    // is sent again each frame until the world state agrees: with user 3 and open menus, a mask of
    // 0x1 lacks bit 0x8 and triggers a send.
    if (user >= 0 && user < 32) {
      const uint32_t mask = AreMenusOpenMask();
      if (bool(mask & (1u << uint32_t(user))) != m_menusOpen)
        client->UpdateAreMenusOpen(mask, m_menusOpen);
    }
  }
  if (m_styleToolListButton)
    if (GUIElement* list = Find(kToolList, "ToolList"))
      for (const std::unique_ptr<GUIElement>& button : list->GetChildren())
        m_styleToolListButton(button.get());
  // A value of 0 or -1 means that no countdown runs, so a prompt waiting for an answer stays. The
  // view is hidden once, in the frame where the timer crosses zero.
  if (m_notificationTimer > 0.0f) {
    m_notificationTimer -= seconds;
    if (m_notificationTimer <= 0.0f && m_display) m_display->SetViewVisible(7, false);
  }
  RefreshViewerPodium();
}

void MenuStateMachine::PreDrawGUI() {
  if (m_states.empty() || !m_display) return;
  VirtualDisplay& d = *m_display;
  // A locked tool menu (view 4 or 5) keeps the main views rendering while the menus are shut.
  const bool locked = d.IsViewLocked(4) || d.IsViewLocked(5);
  if (m_menusOpen || locked) {
    // Triggered just in the first frame of a showing; the flag is cleared below once nothing is
    // shown, which arms it again.
    if (!m_panelsShown) d.TrigerFadeOut();
    GUIElement* roots[7] = {m_states.back()->GetRoot(), GetPanel(kNavigationBar),
                            GetPanel(kToolbarRight),    GetPanel(kToolbarLeft),
                            GetPanel(kToolmenuRight),   GetPanel(kToolmenuLeft),
                            GetPanel(kViewerPodium)};
    // The podium's panel (view 6) is drawn by the podium, not the display, but rendered here.
    for (int view = 0; view < 7; ++view)
      if (roots[view] && d.IsViewShown(view)) RenderView(d, view, roots[view], 0.0f, false, true);
    // The opening panel counts as drawn only once it was: with the menus shut nothing is.
    if (m_panelOpening && roots[0] && d.IsViewShown(0) && d.IsViewVisible(0)) m_panelDrawn = true;
    m_panelsShown = true;
  } else {
    m_panelsShown = false;
  }
  // These views are rendered whether or not the menus are open, on their own visibility alone. The
  // two radial menus get no cursor.
  const std::pair<int, GUIElement*> others[] = {{9, m_wristRoot.get()},
                                                {10, m_radialRoots[0]},
                                                {11, m_radialRoots[1]},
                                                {7, GetPanel(kPrompt)},
                                                {8, GetPanel(kToolList)}};
  for (const auto& [view, root] : others)
    if (root && d.IsViewVisible(view))
      RenderView(d, view, root, 0.0f, false, view == 9 || view == 7 || view == 8);
  m_states.back()->PreDrawGUI();

  MultiplayerClient* client = Client();
  if (!m_menusOpen || !client) return;
  const MultiplayerClient::State s = client->GetState();
  // A negative user id cannot match: -1 becomes 65535 as a 16-bit value, while the presenter's
  // number is at most 255.
  const bool presenting =
      s == MultiplayerClient::State::Connected && uint16_t(client->GetUserId()) == PresentingUser();
  if (s == MultiplayerClient::State::Recording || presenting)
    if (const auto& handle = d.GetHandleObject())
      client->UpdateNarrationMenuTransform(handle->GetTransform());
}

void MenuStateMachine::DrawGUI(QF::Camera* context) {
  if (m_states.empty()) return;
  if (m_display) {
    // With the menus shut the display is still drawn if it has a handle menu, and the second
    // argument tells it which case applies.
    if (m_menusOpen)
      m_display->Draw(context, true, false);
    else if (m_display->HasHandleMenu())
      m_display->Draw(context, false, false);
  }
  m_states.back()->DrawGUI(context);
}

void MenuStateMachine::NonGUIDraw(QF::Camera* context) {
  // The test sees the index before the decrement, which is what spares the bottom state: with
  // three states the body runs for 2 and 1 and stops before 0. An empty stack or a lone base runs
  // it not at all.
  for (size_t i = m_states.size(); i-- > 1;)
    if (m_states[i]->DrawsInScene()) {
      m_states[i]->NonGUIDraw(context);
      return;
    }
}

void MenuStateMachine::SetScreenSize(const QF::ScreenBufferSizes& sizes) {
  m_screenSizes = sizes;
  if (m_display) m_display->SetScreenSize(sizes);
}

// ---- The session ----------------------------------------------------------------------------

void MenuStateMachine::SyncMenuStateToMultiplayer() {
  MultiplayerClient* client = Client();
  if (!client) return;
  const uint8_t type = m_states.empty() ? 0 : m_states.back()->GetType();
  switch (client->GetState()) {
    case MultiplayerClient::State::Recording:
      // A recording has no user number to pack, so the type is sent alone and the open mask starts
      // from 0.
      client->UpdateNarrationMenuState(type);
      client->UpdateAreMenusOpen(0, m_menusOpen);
      break;
    case MultiplayerClient::State::Connected: {
      const uint16_t user = uint16_t(client->GetUserId());
      // User 3 showing type 2 sends 770. Connected users who are not presenting send nothing, so
      // they do not overwrite the presenter's menu.
      if (user == PresentingUser()) client->UpdateNarrationMenuState(uint16_t(user * 256 + type));
      break;
    }
    default:
      break;
  }
}

void MenuStateMachine::SyncMenuPanelVisibility() {
  MultiplayerClient* client = Client();
  if (!client || !m_display) return;
  const VirtualDisplay& d = *m_display;
  uint32_t word = 0;
  const bool rightLocked = d.IsViewLocked(4), leftLocked = d.IsViewLocked(5);
  if (m_menusOpen) {
    // Pairs of (bit, view), bit first. The numbers differ: the tool menus in views 4 and 5 report
    // as bits 3 and 4, the tool bars in views 2 and 3 as bits 8 and 9.
    const std::pair<int, int> bits[] = {{0, 0}, {1, 1}, {3, 4}, {4, 5}, {8, 2}, {9, 3}};
    for (auto [bit, view] : bits)
      if (d.IsViewVisible(view)) word |= 1u << bit;
  } else if (rightLocked || leftLocked) {
    // With the menus shut, a locked tool menu reports its hand's tool bar bit unconditionally and
    // its own bit if visible: a locked, visible right menu gives 0x108, and both hands give 0x318.
    if (rightLocked) word |= 0x100u | (d.IsViewVisible(4) ? 1u << 3 : 0u);
    if (leftLocked) word |= 0x200u | (d.IsViewVisible(5) ? 1u << 4 : 0u);
  }
  if ((m_menusOpen || rightLocked || leftLocked) && d.IsViewVisible(8)) {
    word |= 0x400u;
    // Bit 30 tells which hand the tool list serves and is set just along with 0x400. Open menus
    // with views 0, 1 and 8 visible and a primary list give 0x40000403.
    if (d.GetIsToolListPrimary()) word |= 1u << 30;
  }
  // Called each frame of an active session, so an unchanged word is dropped here. Shutting the
  // menus with nothing locked gives 0, which is sent once and clears the panels reported before.
  if (word == m_lastVisibility) return;
  m_lastVisibility = word;
  client->UpdateMenuPanelVisibility(word);
}
