#include "menustates/menustate.h"

#include "core.h"
#include "inputmanager/inputmanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "qfframework/qfgui/guielement.h"
#include "toolchain/toolchain.h"

MenuState::MenuState(MenuStateMachine* machine) : m_stateMachine(machine) {
  m_isPaused = false;
}

MenuState::~MenuState() {
  m_root.reset();
  m_toolchain.reset();
}

void MenuState::Pause() {
  m_isPaused = true;
  if (m_root) m_root->UnregisterEvents();
  if (InputManager* input = GetInputManager()) input->SetHandlersPaused(this, true);
}

void MenuState::Resume() {
  m_isPaused = false;
  if (m_root)
    if (QF::EventManager* events = GetEventManager()) m_root->RegisterEvents(events, 1);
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

void MenuState::RefreshKeyFrame() {
  Core* core = GetCore();
  KeyFrameManager* keyFrames = core ? core->GetKeyFrameManager() : nullptr;
  if (!keyFrames) return;
  const std::pair<int, int> time = keyFrames->GetKeyFrameTime(1);
  if (!keyFrames->GetAreKeyFramesActive() || time == std::pair<int, int>(-1, -1)) return;
  if (std::shared_ptr<ITrack> track = keyFrames->GetKeyFrameTrack(1))
    track->AddKeyFrame(time.first, time.second, false);
}
