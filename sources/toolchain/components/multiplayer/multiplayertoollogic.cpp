/*
 * Turns button events and radial choices into confetti, mute changes, slide steps and the card
 * prompt. Handlers do not show the prompt themselves: they set `m_suppressCardPrompt`,
 * `m_dismissedCardPath` and `m_refreshRadial`, and the next `Update` calls `RefreshRadialButtons`,
 * which either asks or binds sections 0 and 1. The answers come back through `OnCardPromptCancel`
 * and `OnCardPromptLaunch`, which request another refresh. The stream's source is kept in the
 * `ConfettiManager`, not here, so a trigger release compares it with this tool's controller before
 * clearing it.
 */
#include "core.h"
#include "datalibraries/supplementalfilemanager.h"
#include "datalibraries/supplementallibrary.h"
#include "geometryrenderer/confettimanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/podium.h"
#include "presentations/preview.h"
#include "toolchain/components/multiplayer/multiplayercomponents.h"
#include "toolchain/radialmenucomponent.h"

namespace {

// Radial callbacks run when their section is chosen.
constexpr int32_t kMultiplayerChosenKind = 2;
constexpr int32_t kMultiplayerPressedBit = 2;

}  // namespace

// Sections 0 and 1 are left to the first `RefreshRadialButtons`, which is sure to bind them
// because the prompt starts suppressed. The callbacks hold a bare `this`, so they must not run
// once this component is gone.
MultiplayerToolLogic::MultiplayerToolLogic(Tool* tool)
    : ToolComponent(tool),
      m_confettiIcon(LoadToolIcon("confetti.pvr", true)),
      m_nextIcon(LoadToolIcon("next_icon.pvr", true)),
      m_previousIcon(LoadToolIcon("previous_icon.pvr", true)),
      m_micOffIcon(LoadToolIcon("micOff.pvr", true)),
      m_micOnIcon(LoadToolIcon("micOn.pvr", true)) {
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (!radial) return;
  radial->SetButtonLabel(4, "Cancel");
  radial->SetButtonIcon(3, m_nextIcon);
  radial->SetButtonCallback(3, kMultiplayerChosenKind, [this] { StepSlide(true); });
  radial->SetButtonLabel(3, "Next Slide");
  radial->SetButtonIcon(2, m_previousIcon);
  radial->SetButtonCallback(2, kMultiplayerChosenKind, [this] { StepSlide(false); });
  radial->SetButtonLabel(2, "Previous Slide");
}

std::string MultiplayerToolLogic::CurrentSlide(bool& card) const {
  // Cleared first so that the early returns report no card.
  card = false;
  Core* core = m_tool->GetCore();
  SupplementalLibrary* library = core ? core->GetSupplementalLibrary() : nullptr;
  SupplementalFileManager* files = core ? core->GetSupplementalFileManager() : nullptr;
  if (!library || !files) return "";
  const std::vector<SupplementalLibrary::Path> slides = library->GetActiveFilesList();
  const int index = files->GetSlideIndex();
  // The index is checked against the list just fetched: with three slides, 3 or -1 gives the empty
  // path instead of an out-of-range read.
  if (index < 0 || size_t(index) >= slides.size()) return "";
  const SupplementalLibrary::Path& slide = slides[size_t(index)];
  card = SupplementalLibrary::GetFileFormat(slide) == SupplementalLibrary::OVC;
  return slide.string();
}

void MultiplayerToolLogic::BindMuteButton() {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient();
  if (!radial) return;
  // Label and icon show what choosing the section will do, not the present state: a muted client
  // gets "Unmute" with the mic-on icon. Without a client it reads "Mute".
  const bool muted = client && client->GetIsMuted();
  radial->SetButtonLabel(1, muted ? "Unmute" : "Mute");
  radial->SetButtonIcon(1, muted ? m_micOnIcon : m_micOffIcon);
}

bool MultiplayerToolLogic::OnButtonPress(ControllerPtr, ControllerPtr, Button button) {
  Core* core = m_tool->GetCore();
  ConfettiManager* confetti = core->GetConfettiManager();
  MultiplayerClient* client = core->GetMultiplayerClient();
  switch (button) {
    case QF::VR::IController::Trigger:
      if (confetti) confetti->SetSource(m_tool->GetController());
      return true;
    case QF::VR::IController::Pad: {
      bool card = false;
      const std::string slide = CurrentSlide(card);
      // Pressing again on the cancelled card leaves the prompt suppressed; a different card arms
      // it and forgets the cancelled path.
      if (card && slide != m_dismissedCardPath) {
        m_suppressCardPrompt = false;
        m_dismissedCardPath.clear();
      }
      m_refreshRadial = true;
      return true;
    }
    case QF::VR::IController::Grip:
      // Unlike the trigger's release, this clears the source whichever controller feeds it.
      if (confetti) confetti->SetSource(nullptr);
      if (client && client->IsActiveState())
        client->UpdateConfetti({0.0, m_tool->GetIsPrimary()});
      return false;
    default:
      return false;
  }
}

bool MultiplayerToolLogic::OnButtonUnpress(ControllerPtr, ControllerPtr, Button button) {
  Core* core = m_tool->GetCore();
  if (button == QF::VR::IController::Pad) {
    // Mute can also change from the tool's menu, so the section is bound afresh on release, unless
    // the prompt is armed.
    if (!m_suppressCardPrompt) return false;
    BindMuteButton();
    return true;
  }
  if (button != QF::VR::IController::Trigger) return false;
  ConfettiManager* confetti = core->GetConfettiManager();
  // A stream fed by the other controller keeps running when this trigger is released.
  if (confetti && confetti->GetSource() && confetti->GetSource() == m_tool->GetController())
    confetti->SetSource(nullptr);
  MultiplayerClient* client = core->GetMultiplayerClient();
  if (client && client->IsActiveState()) client->UpdateConfetti({0.0, m_tool->GetIsPrimary()});
  return true;
}

void MultiplayerToolLogic::Update(float) {
  // A missed trigger release must not leave the stream running.
  ConfettiManager* confetti = m_tool->GetCore()->GetConfettiManager();
  const ControllerPtr& controller = m_tool->GetController();
  if (confetti && controller && confetti->GetSource() == controller) {
    const std::vector<int32_t>& states = controller->GetButtonStates();
    const size_t trigger = size_t(QF::VR::IController::Trigger);
    // A state list too short to hold the trigger counts as released.
    const bool pressed =
        trigger < states.size() && (states[trigger] & kMultiplayerPressedBit) != 0;
    if (!pressed) confetti->SetSource(nullptr);
  }
  if (m_refreshRadial) RefreshRadialButtons();
}

bool MultiplayerToolLogic::IsUnavailable() {
  MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient();
  return !client || client->GetState() != MultiplayerClient::State::Connected;
}

void MultiplayerToolLogic::RefreshRadialButtons() {
  bool card = false;
  const std::string slide = CurrentSlide(card);
  MenuStateMachine* menus = m_tool->GetCore()->GetMenuStateMachine();
  // In this branch the prompt stays armed and sections 0 and 1 keep their bindings; a refresh that
  // finds no card on show disarms it below.
  if (!m_suppressCardPrompt && card) {
    // Refused while another prompt is up; offered again at the next refresh while armed.
    if (menus)
      menus->ShowPrompt("Are you sure you want to launch the project associated with this card?",
                        "Launch project?", "Cancel", "Launch", "",
                        [this] { OnCardPromptCancel(); }, [this] { OnCardPromptLaunch(); },
                        nullptr);
  } else if (RadialMenuComponent* radial = m_tool->GetRadialMenu()) {
    radial->SetButtonCallback(0, kMultiplayerChosenKind, [this] { TogglePartyMode(); });
    radial->SetButtonIcon(0, m_confettiIcon);
    radial->SetButtonLabel(0, "Party Mode");
    radial->SetButtonCallback(1, kMultiplayerChosenKind, [this] { ToggleMute(); });
    BindMuteButton();
    m_suppressCardPrompt = true;
  } else {
    m_suppressCardPrompt = true;
  }
  m_refreshRadial = false;
}

void MultiplayerToolLogic::StepSlide(bool forwards) {
  Core* core = m_tool->GetCore();
  if (Podium* podium = core->GetPodium(); podium && podium->GetMode() != 1) podium->SetMode(1);
  if (Preview* preview = core->GetPreview()) {
    if (forwards)
      preview->Next();
    else
      preview->Previous();
  }
  // Arming here does not consult the cancelled path: cancel on card A, step away and back, and A
  // asks again. The refresh waits for `Update`, after the preview was told to move.
  m_dismissedCardPath.clear();
  m_refreshRadial = true;
  m_suppressCardPrompt = false;
}

// Suppressing makes the requested refresh bind the radial instead of asking again, and the stored
// path keeps touchpad presses on this card from arming it.
void MultiplayerToolLogic::OnCardPromptCancel() {
  m_refreshRadial = true;
  m_suppressCardPrompt = true;
  bool card = false;
  m_dismissedCardPath = CurrentSlide(card);
}

void MultiplayerToolLogic::OnCardPromptLaunch() {
  m_refreshRadial = true;
  m_dismissedCardPath.clear();
  bool card = false;
  // Looked up again because the slide may have changed while the prompt was up; nothing is
  // launched if it is no longer a card.
  const std::string slide = CurrentSlide(card);
  if (!slide.empty() && card) {
    if (SupplementalFileManager* files = m_tool->GetCore()->GetSupplementalFileManager())
      files->LaunchOVC(slide);
    // Left armed, so a card on show at the next refresh is offered in turn.
    m_suppressCardPrompt = false;
  }
}

void MultiplayerToolLogic::TogglePartyMode() {
  Core* core = m_tool->GetCore();
  MultiplayerClient* client = core->GetMultiplayerClient();
  ConfettiManager* confetti = core->GetConfettiManager();
  // In an active session the client is given its own time for the party, and confetti starts here
  // only while the narration player's state is 1; otherwise it starts at once.
  if (client && client->IsActiveState()) {
    client->UpdatePartyMode(client->GetTime());
    NarrationPlayer* narration = core->GetNarrationPlayer();
    if (confetti && narration && narration->GetState() == 1) confetti->StartConfetti();
  } else if (confetti) {
    confetti->StartConfetti();
  }
}

void MultiplayerToolLogic::ToggleMute() {
  MultiplayerClient* client = m_tool->GetCore()->GetMultiplayerClient();
  if (!client) return;
  client->SetIsMuted(!client->GetIsMuted());
  // Both menu copies show a mute icon and this callback refreshes neither, so both are flagged.
  // The radial label follows at the next `BindMuteButton`.
  client->SetAreMenusDirty({true, true});
}
