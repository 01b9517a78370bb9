/*
 * Edits the key-frame manager's user track from the trigger and the radial menu. Initialize wires
 * the menu's sections to callbacks: up and down act at once, while left and right only raise or
 * clear flags that Update turns into time steps. Both ways of recording pass through
 * PrepareKeyFrame, which refuses or brings the shared state up to date before a key frame is
 * added. The manager can also be changed from elsewhere, so Update compares its active state with
 * the one last shown.
 */
#include "toolchain/components/keyframetool/keyframetoollogic.h"

#include "core.h"
#include "keyframes/keyframemanager.h"
#include "multiplayer/multiplayerclient.h"
#include "projects/baseproject.h"
#include "projects/voxelproject/voxelproject.h"
#include "toolchain/components/keyframetool/keyframetoolmenuhandler.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// The track every edit of the tool works on: the world-state (user) track.
constexpr int kKeyFrameUserTrack = 1;
// Holding a section moves the time 100 ms per 50 ms held.
constexpr float kKeyFrameStepPeriod = 0.05f;
// Holding for one second is 20 periods and so moves the time by 2000 ms.
constexpr int kKeyFrameStep = 100;

}  // namespace

KeyFrameToolLogic::~KeyFrameToolLogic() = default;

// Null without a tool, core or manager; callers check it, or rely on PrepareKeyFrame having done
// so.
KeyFrameManager* KeyFrameToolLogic::Manager() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetKeyFrameManager() : nullptr;
}

// Loads the icons before anything shows them, then sets up the radial menu if the tool has one.
// The callbacks capture this object, so the menu must not call them once it is destroyed.
void KeyFrameToolLogic::Initialize() {
  m_showIcon = LoadToolIcon("show.pvr", true);
  m_hideIcon = LoadToolIcon("hide.pvr", true);
  m_nextIcon = LoadToolIcon("next_icon.pvr", true);
  m_previousIcon = LoadToolIcon("previous_icon.pvr", true);
  m_captureIcon = LoadToolIcon("captureButton.pvr", true);
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  radial->SetButtonLabel(RadialDirection::Center, "Cancel");
  const KeyFrameManager* manager = Manager();
  // Remembers what the section shows, so that Update redraws it only on a change. Without a
  // manager it starts as off.
  m_framesActiveShown = manager && manager->GetAreKeyFramesActive();
  ShowFramesActive(m_framesActiveShown);
  radial->SetButtonCallback(RadialDirection::Up, RadialButtonEvent::Activate,
                            [this] { ToggleKeyFrames(); });

  radial->SetButtonIcon(RadialDirection::Down, m_captureIcon);
  radial->SetButtonLabel(RadialDirection::Down, "Copy Previous Keyframe");
  radial->SetButtonCallback(RadialDirection::Down, RadialButtonEvent::Activate,
                            [this] { CopyPreviousKeyFrame(); });

  // Makes the Enter callback for one direction. The returned closure holds its own copies of this
  // and the flag's address, so it stays valid after this local helper is gone.
  const auto hold = [this](bool* flag) {
    return [this, flag] {
      *flag = true;
      // Update adds to the held time even when nothing is held, so it must restart here; otherwise
      // entering a section would at once step by all the time gathered before.
      m_heldTime = 0.0f;
    };
  };
  // Used for both Leave and Activate, so the stepping ends whether the section is left or chosen.
  const auto stop = [this] { StopStepping(); };
  radial->SetButtonIcon(RadialDirection::Left, m_previousIcon);
  radial->SetButtonLabel(RadialDirection::Left, "Decrease Place On Timeline");
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Enter, hold(&m_decreasing));
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Leave, stop);
  radial->SetButtonCallback(RadialDirection::Left, RadialButtonEvent::Activate, stop);

  radial->SetButtonIcon(RadialDirection::Right, m_nextIcon);
  radial->SetButtonLabel(RadialDirection::Right, "Increase Place On Timeline");
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Enter, hold(&m_increasing));
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Leave, stop);
  radial->SetButtonCallback(RadialDirection::Right, RadialButtonEvent::Activate, stop);
}

void KeyFrameToolLogic::StopStepping() {
  m_increasing = false;
  m_decreasing = false;
}

void KeyFrameToolLogic::ShowFramesActive(bool active) {
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  radial->SetButtonIcon(RadialDirection::Up, active ? m_hideIcon : m_showIcon);
  radial->SetButtonLabel(RadialDirection::Up, active ? "Turn Off Frames" : "Turn On Frames");
}

void KeyFrameToolLogic::ToggleKeyFrames() {
  KeyFrameManager* manager = Manager();
  if (!manager) return;
  // The new state goes to the manager and the remembered flag together, so Update finds no
  // difference and doesn't redraw the section.
  const bool active = !manager->GetAreKeyFramesActive();
  manager->SetAreKeyFramesActive(active);
  m_framesActiveShown = active;
  ShowFramesActive(active);
}

bool KeyFrameToolLogic::PrepareKeyFrame() {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  KeyFrameManager* manager = Manager();
  // All refusals come before the first change, so a false result leaves the manager, projects and
  // client as they were.
  if (!core || !manager || manager->GetIsCapturing() || !core->GetProject()) return false;
  manager->SetAreKeyFramesActive(true);
  // The world state carries the projects' current render settings into the key frame.
  if (VoxelProject* project = BaseProject::ToVoxelProject(core->GetProject()))
    project->ShareProjectSettings();
  // The attached project is optional and shares its settings separately from the main one.
  if (VoxelProject* attached = core->GetAttachedProject()) attached->ShareProjectSettings();
  // A spin still running would otherwise be part of the shared state when the key frame is taken.
  if (MultiplayerClient* client = core->GetMultiplayerClient()) {
    client->UpdateRotationCount(0);
    client->UpdateRotationDirection(glm::vec3(0.0f));
    client->UpdateRotationPoint(glm::vec3(0.0f));
  }
  return true;
}

bool KeyFrameToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  if (button != QF::VR::IController::Trigger) return false;
  // Returning false leaves the press to others; true is returned even if the user track doesn't
  // exist, since the preparation has already taken effect.
  if (!PrepareKeyFrame()) return false;
  KeyFrameManager* manager = Manager();
  if (const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(kKeyFrameUserTrack))
    track->AddKeyFrame(manager->GetTime(), 0, true);
  manager->SetAreMenusDirty(true, true);
  if (auto* menu = dynamic_cast<KeyFrameToolMenuHandler*>(m_tool->GetMenuHandler()))
    menu->RefreshTimeline();
  return true;
}

void KeyFrameToolLogic::CopyPreviousKeyFrame() {
  if (!PrepareKeyFrame()) return;
  KeyFrameManager* manager = Manager();
  // Must precede AddKeyFrame, because the choice of camera has to be in place when the new key
  // frame is made.
  manager->SetUsePrevCamera(true);
  if (const std::shared_ptr<ITrack> track = manager->GetKeyFrameTrack(kKeyFrameUserTrack))
    track->AddKeyFrame(manager->GetTime(), 0, true);
  manager->SetAreMenusDirty(true, true);
}

void KeyFrameToolLogic::Update(float seconds) {
  KeyFrameManager* manager = Manager();
  if (!manager) return;
  // Catches changes made outside this tool. The two values differ here, so flipping the flag is
  // the same as copying the manager's state.
  if (m_framesActiveShown != manager->GetAreKeyFramesActive()) {
    m_framesActiveShown = !m_framesActiveShown;
    ShowFramesActive(m_framesActiveShown);
  }
  // A video of the key frames runs on its own clock: the tool leaves the time alone.
  if (manager->GetIsCapturing() || manager->GetShouldStartCapture()) {
    // Drops the time held so far, so that a section still held when the capture ends doesn't cause
    // a leap.
    m_heldTime = 0.0f;
    return;
  }
  m_heldTime += seconds;
  int step = 0;
  if ((m_increasing || m_decreasing) && m_heldTime > kKeyFrameStepPeriod) {
    // A long frame can cover several periods, and the remainder is carried over so the pace
    // doesn't depend on the frame rate. With 0.12 s held, int(2.4) gives 2 periods, 0.02 s stays
    // and the step is 200 ms, or -200 when decreasing. If both flags are set, increasing wins.
    const int periods = int(m_heldTime * (1.0f / kKeyFrameStepPeriod));
    m_heldTime -= float(periods) * kKeyFrameStepPeriod;
    step = (m_increasing ? 1 : -1) * periods * kKeyFrameStep;
  }
  const int t = manager->GetTime();
  // Runs on every frame outside a capture, also with a step of 0, which passes the current time
  // back to the manager.
  if (m_moveKeyFrame)
    manager->SetTimeAndMoveKeyFrame(kKeyFrameUserTrack, t + step);
  else
    manager->SetTime(t + step, false);
  // The timeline is refreshed only when this tool moved the time, not on every frame.
  if (step != 0)
    if (auto* menu = dynamic_cast<KeyFrameToolMenuHandler*>(m_tool->GetMenuHandler()))
      menu->RefreshTimeline();
}
