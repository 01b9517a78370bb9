#include "menustates/menustatemachine.h"

#include <iostream>

#include "configsettings/configmanager.h"
#include "core.h"
#include "inputmanager/inputmanager.h"
#include "interactiveobject/interactiveobject.h"
#include "menustates/configmenustate/emptymenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "statesync/worldstate.h"
#include "toolchain/radialmenucomponent.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "toolchain/toolmenuhandler.h"
#include "virtualdisplay/virtualdisplay.h"

// ---- MenuState ------------------------------------------------------------------------------

void MenuState::Pause() {
  m_isPaused = true;
  if (InputManager* input = GetInputManager()) input->SetHandlersPaused(this, true);
}

void MenuState::Resume() {
  m_isPaused = false;
  if (InputManager* input = GetInputManager()) input->SetHandlersPaused(this, false);
}

Core* MenuState::GetCore() const {
  return m_stateMachine ? m_stateMachine->GetCore() : nullptr;
}

VoxelProject* MenuState::GetCurrentProject() const {
  Core* core = GetCore();
  return core ? core->GetCurrentProject() : nullptr;
}

QF::EventManager* MenuState::GetEventManager() const {
  return m_stateMachine ? m_stateMachine->GetEventManager() : nullptr;
}

InputManager* MenuState::GetInputManager() const {
  return m_stateMachine ? m_stateMachine->GetInputManager() : nullptr;
}

// ---- MenuStateMachine -----------------------------------------------------------------------

namespace {
constexpr uint32_t kNothingSent = 0xFFFFFFFFu;
}  // namespace

MenuStateMachine::MenuStateMachine(VirtualDisplay* display) : m_display(display) {}

MenuStateMachine::~MenuStateMachine() {
  // Bottom first, as the stack was built.
  for (std::unique_ptr<MenuState>& state : m_states) {
    if (m_inputManager) m_inputManager->RemoveHandlersOf(state.get());
    state->Exit();
    state.reset();
  }
  m_states.clear();
  m_deferred.clear();
  if (m_inputManager) m_inputManager->RemoveHandlersOf(this);
}

void MenuStateMachine::SetCore(Core* core) {
  if (m_inputManager) m_inputManager->RemoveHandlersOf(this);
  m_core = core;
  m_inputManager = core ? core->GetInputManager() : nullptr;
  m_eventManager = core ? core->GetEventManager() : nullptr;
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

MultiplayerClient* MenuStateMachine::Client() const {
  return m_core ? m_core->GetMultiplayerClient() : nullptr;
}

uint32_t MenuStateMachine::AreMenusOpenMask() const {
  StateSync::WorldState* world = m_core ? m_core->GetWorldState() : nullptr;
  return world ? world->GetField<uint32_t>(StateSync::RecordOffset::AreMenusOpen) : 0u;
}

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

void MenuStateMachine::Push(std::unique_ptr<MenuState> state) {
  state->SetContext(m_toolchain);
  std::cout << "PushState: " << m_states.size() << std::endl;
  if (!m_states.empty()) m_states.back()->Pause();
  MenuState* raw = state.get();
  m_states.push_back(std::move(state));
  raw->Enter();
  SyncMenuStateToMultiplayer();
}

std::unique_ptr<MenuState> MenuStateMachine::TakeTop() {
  MenuState* top = m_states.back().get();
  if (m_inputManager) m_inputManager->RemoveHandlersOf(top);
  // Off every channel until it is deleted: a popped state hears nothing more.
  top->m_isPaused = true;
  top->Exit();
  // Exit may have changed the stack (a viewer's exit closes the projects): take this state.
  for (auto it = m_states.rbegin(); it != m_states.rend(); ++it)
    if (it->get() == top) {
      std::unique_ptr<MenuState> taken = std::move(*it);
      m_states.erase(std::next(it).base());
      return taken;
    }
  return nullptr;
}

void MenuStateMachine::PopState() {
  if (m_states.empty()) return;
  std::cout << "PopState: " << m_states.size() << std::endl;
  if (std::unique_ptr<MenuState> popped = TakeTop()) m_deferred.push_back(std::move(popped));
  if (!m_states.empty()) m_states.back()->Resume();
  SyncMenuStateToMultiplayer();
}

void MenuStateMachine::PopToBaseState() {
  const uint8_t base = m_core && m_core->GetCurrentProject() ? 7 : 0;
  while (!m_states.empty() && m_states.back()->GetType() != base) PopState();
}

void MenuStateMachine::PopAllStates() {
  while (!m_states.empty()) TakeTop().reset();
}

void MenuStateMachine::SetAreMenusOpen(bool open) {
  if (m_display) {
    m_display->ResetPosition(false);
    m_display->SetViewVisible(8, false);
  }
  m_menusOpen = open;
}

void MenuStateMachine::ToggleMenus() {
  SetAreMenusOpen(!m_menusOpen);
  if (m_display) m_display->ResetPosition(false);
  if (IsCurrentStateOfType(0))
    PushState<MainMenuState>();
  else if (IsCurrentStateOfType(7))
    PushState<DenseVoxelActionMenuState>();
  MultiplayerClient* client = Client();
  if (client && client->IsActiveState())
    client->UpdateAreMenusOpen(AreMenusOpenMask(), m_menusOpen);
}

void MenuStateMachine::Update(float seconds, QF::Camera*) {
  m_deferredMenus.clear();
  MultiplayerClient* client = Client();
  if (client && client->IsActiveState())
    SyncMenuPanelVisibility();
  else
    m_lastVisibility = kNothingSent;
  if (m_states.empty()) return;

  // The project went away under the viewer (closed elsewhere): back to the base and the
  // project list. An emptied stack gets its base first, so it is never read empty.
  if (IsCurrentStateOfType(7) && !(m_core && m_core->GetCurrentProject())) {
    PopToBaseState();
    if (m_states.empty()) PushState<EmptyMenuState>();
    PushState<MainMenuState>();
  }
  m_states.back()->Update(seconds);
  if (m_display) m_display->SetEnabled(m_menusOpen);
  while (!m_deferred.empty()) m_deferred.pop_back();
  if (m_needsRefresh) m_needsRefresh = false;  // the tool list comes with the tool framework

  if (client && client->GetState() == MultiplayerClient::State::Connected) {
    const int32_t user = client->GetUserId();
    if (user >= 0 && user < 32) {
      const uint32_t mask = AreMenusOpenMask();
      if (bool(mask & (1u << uint32_t(user))) != m_menusOpen)
        client->UpdateAreMenusOpen(mask, m_menusOpen);
    }
  }
  if (m_notificationTimer > 0.0f) {
    m_notificationTimer -= seconds;
    if (m_notificationTimer <= 0.0f && m_display) m_display->SetViewVisible(7, false);
  }
}

void MenuStateMachine::PreDrawGUI() {
  if (m_states.empty()) return;
  const bool locked = m_display && (m_display->IsViewLocked(4) || m_display->IsViewLocked(5));
  if (m_menusOpen || locked) {
    if (!m_panelsShown && m_display) m_display->TrigerFadeOut();
    m_panelsShown = true;
  } else {
    m_panelsShown = false;
  }
  m_states.back()->PreDrawGUI();
  MultiplayerClient* client = Client();
  if (!m_menusOpen || !client || !m_display) return;
  const MultiplayerClient::State s = client->GetState();
  const bool presenting =
      s == MultiplayerClient::State::Connected && uint16_t(client->GetUserId()) == PresentingUser();
  if (s == MultiplayerClient::State::Recording || presenting)
    if (const auto& handle = m_display->GetHandleObject())
      client->UpdateNarrationMenuTransform(handle->GetTransform());
}

void MenuStateMachine::DrawGUI(QF::Camera* context) {
  if (m_states.empty()) return;
  if (m_display) {
    if (m_menusOpen)
      m_display->Draw(context, true, false);
    else if (m_display->HasHandleMenu())
      m_display->Draw(context, false, false);
  }
  m_states.back()->DrawGUI(context);
}

void MenuStateMachine::NonGUIDraw(QF::Camera* context) {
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

void MenuStateMachine::SyncMenuStateToMultiplayer() {
  MultiplayerClient* client = Client();
  if (!client) return;
  const uint8_t type = m_states.empty() ? 0 : m_states.back()->GetType();
  switch (client->GetState()) {
    case MultiplayerClient::State::Recording:
      client->UpdateNarrationMenuState(type);
      client->UpdateAreMenusOpen(0, m_menusOpen);
      break;
    case MultiplayerClient::State::Connected: {
      const uint16_t user = uint16_t(client->GetUserId());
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
    const std::pair<int, int> bits[] = {{0, 0}, {1, 1}, {3, 4}, {4, 5}, {8, 2}, {9, 3}};
    for (auto [bit, view] : bits)
      if (d.IsViewVisible(view)) word |= 1u << bit;
  } else if (rightLocked || leftLocked) {
    if (rightLocked) word |= 0x100u | (d.IsViewVisible(4) ? 1u << 3 : 0u);
    if (leftLocked) word |= 0x200u | (d.IsViewVisible(5) ? 1u << 4 : 0u);
  }
  if ((m_menusOpen || rightLocked || leftLocked) && d.IsViewVisible(8)) {
    word |= 0x400u;
    if (d.GetIsToolListPrimary()) word |= 1u << 30;
  }
  if (word == m_lastVisibility) return;
  m_lastVisibility = word;
  client->UpdateMenuPanelVisibility(word);
}

std::shared_ptr<Tool> MenuStateMachine::SetHandTool(int hand, const std::string& name) {
  const bool right = hand == 1;
  const size_t side = right ? 1 : 0;
  m_display->SetViewVisible(right ? 11 : 10, false);
  RequestToolMenuHandlerUpdate(right);
  if (!m_toolchain) return nullptr;
  std::shared_ptr<Tool> tool =
      right ? m_toolchain->SetPrimaryTool(name) : m_toolchain->SetSecondaryTool(name);
  if (!tool) return nullptr;

  // Only these tools give the hand their radial menu here; any other tool's menu reaches the
  // machine when the touchpad is pressed.
  if (name == "RoiTool" || name == "CountingTool" || name == "MeshCorrectorTool") {
    if (RadialMenuComponent* radial = tool->GetRadialMenu()) radial->MakeCurrent(right);
  }

  if (m_handMenus[side]) {
    m_handMenus[side]->UnregisterEvents();
    m_deferredMenus.push_back(std::move(m_handMenus[side]));
  }
  m_handHandlers[side] = nullptr;
  ToolMenuHandler* handler = tool->GetMenuHandler();
  if (!handler) return tool;
  const uint64_t panel = right ? 8 : 16;
  if (GUIElement* tree = handler->LoadMenu()) {
    m_handMenus[side].reset(tree);
    if (m_eventManager) tree->RegisterEvents(m_eventManager, panel);
  }
  uint64_t mask = panel;
  if (handler->AcceptsBroadcastActions()) mask |= 32;
  if (handler->AcceptsMainMenuActions()) mask |= 1;
  if (m_eventManager) {
    m_eventManager->Subscribe<QF::BasicEvents::GUIAction>(handler, mask);
    m_eventManager->Subscribe<GUIPressEvent>(handler, mask);
  }
  handler->SetPaused(false);
  m_handHandlers[side] = handler;
  return tool;
}

void MenuStateMachine::RequestToolMenuHandlerUpdate(bool right) {
  if (!m_toolchain) return;
  const std::shared_ptr<Tool> tool =
      right ? m_toolchain->GetSlotTool(true, m_toolchain->GetActiveSlot(true))
            : m_toolchain->GetSlotTool(false, m_toolchain->GetActiveSlot(false));
  if (!tool) return;
  if (ToolMenuHandler* handler = tool->GetMenuHandler()) handler->SetPaused(true);
}

GUIElement* MenuStateMachine::GetRadialMenuTemplate() {
  if (!m_radialTemplateTried) {
    m_radialTemplateTried = true;
    m_radialTemplate = GUILoader::GetInstance().LoadDOC("RadialMenu.xml");
  }
  return m_radialTemplate.get();
}
