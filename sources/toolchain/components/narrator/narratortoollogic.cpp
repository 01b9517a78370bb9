/*
 * Drives the narration player from the hand's radial menu and draws its live feedback at the
 * controller. Initialize fills a table of icons and a table of commands, and Bind hangs entries of
 * both on a radial section. Update runs each frame: it draws the overlays, handles the request to
 * close the radial view, then picks the sections' contents from the player's state. Commands
 * change only the player, podium, preview, presentation or menu selection, and the sections follow
 * at the next Update. m_bindings remembers what each section shows, so a repeated call costs
 * nothing.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <glm/glm.hpp>

#include "audio/audioscene.h"
#include "core.h"
#include "geometryrenderer/geometryrenderer.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/podium.h"
#include "presentations/presentationmanager.h"
#include "presentations/preview.h"
#include "presentations/teleprompter.h"
#include "printfunc.h"
#include "projects/baseproject.h"
#include "qfframework/qftextengine/labeltexturefactory.h"
#include "qfframework/qftextengine/textengine.h"
#include "qfframework/qfvr/qfvrworldtransform.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/components/narrator/narratorcomponents.h"
#include "toolchain/components/voicerecorder/levelmeter.h"
#include "toolchain/radialmenucomponent.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

constexpr const char* kNarratorLogicSource =
    "sources/toolchain/components/narrator/narratortoollogic";
// Radial callback kinds: run when the section is chosen, and every frame it stays selected.
constexpr int32_t kNarratorChosenKind = 2;
constexpr int32_t kNarratorSelectedKind = 3;
// The radial views of the virtual display: the right (primary) hand's and the left's.
constexpr int kRightRadialView = 11;
constexpr int kLeftRadialView = 10;

bool NarratorIsCapturing(Core* core) {
  const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
  return keyFrames && keyFrames->GetIsCapturing();
}

}  // namespace

// The radial menu may not exist yet at this point; Initialize then does nothing, and Update tries
// again each frame.
NarratorToolLogic::NarratorToolLogic(Tool* tool) : ToolComponent(tool) { Initialize(); }

NarratorToolLogic::~NarratorToolLogic() = default;

NarrationPlayer* NarratorToolLogic::Player() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetNarrationPlayer() : nullptr;
}

NarratorToolMenuHandler* NarratorToolLogic::Menu() const {
  return m_tool ? dynamic_cast<NarratorToolMenuHandler*>(m_tool->GetMenuHandler()) : nullptr;
}

// Needs a non-null core. A visible teleprompter without scripts does not count, so the project's
// name is tried next.
std::string NarratorToolLogic::ChooseRecordingName(Core* core) {
  const Teleprompter* teleprompter = core->GetTeleprompter();
  if (teleprompter && teleprompter->IsVisible() && !teleprompter->GetScriptNames().empty())
    return teleprompter->GetCurrentScriptName();
  if (BaseProject* project = core->GetProject()) return project->GetProjectName();
  return NarrationPlayer::GetTimeStampFilename();
}

std::string NarratorToolLogic::FormatPlayedTime(double elapsedSeconds, double totalSeconds) {
  // Negative elapsed time shows as 0:00 and fractions are cut off: 75.9 of 130 seconds reads 1:15
  // / 2:10.
  const unsigned elapsed = elapsedSeconds > 0.0 ? unsigned(elapsedSeconds) : 0u;
  const int total = int(totalSeconds);
  char text[96];
  std::snprintf(text, sizeof text, "<c#aaaaaaff>%d:%02d</c> <b>/ %d:%02d</b>", int(elapsed / 60),
                int(elapsed % 60), total / 60, total % 60);
  return text;
}

void NarratorToolLogic::Initialize() {
  RadialMenuComponent* radial = m_tool ? m_tool->GetRadialMenu() : nullptr;
  if (m_initialized || !radial) return;
  m_initialized = true;
  // The order must match the Icon enum, whose values index m_icons.
  const char* icons[] = {"playIcon.pvr", "pauseIcon.pvr",   "captureIcon.pvr",
                         "stopIcon.pvr", "next_icon.pvr", "previous_icon.pvr"};
  for (size_t i = 0; i < m_icons.size(); ++i) m_icons[i] = LoadToolIcon(icons[i], true);

  m_commands[Play] = [this] {
    NarrationPlayer* player = Player();
    if (!player) return;
    // A paused player resumes whatever it was playing; the menu's selection matters only for a
    // fresh start.
    if (player->GetState() == NarrationPlayer::Paused) {
      player->ResumePlaying();
      return;
    }
    const NarratorToolMenuHandler* menu = Menu();
    const std::string name = menu ? menu->GetSelectedName() : "";
    // Also covers a missing menu, whose name is empty here, so menu can be dereferenced below.
    if (name.empty()) return;
    if (menu->IsPresentationSelected()) {
      if (PresentationManager* presentations = m_tool->GetCore()->GetPresentationManager())
        presentations->PlayPresentation(name);
    } else {
      player->Play(name);
    }
  };
  m_commands[Pause] = [this] {
    if (NarrationPlayer* player = Player()) player->PausePlaying();
  };
  m_commands[Record] = [this] { StartRecording(); };
  m_commands[Stop] = [this] {
    NarrationPlayer* player = Player();
    if (!player) return;
    const int32_t state = player->GetState();
    if (state == NarrationPlayer::Recording) {
      player->StopRecording();
    } else if (state == NarrationPlayer::Playing || state == NarrationPlayer::Paused) {
      player->StopPlaying();
      PresentationManager* presentations = m_tool->GetCore()->GetPresentationManager();
      // Playback may be part of a presentation; stopping the player alone would leave that
      // presentation running. State 1 is the one DrawPlayedTime treats as a presentation in
      // progress.
      if (presentations && presentations->GetState() == 1) presentations->StopPlaying(false);
    }
  };
  m_commands[FastForward] = [this] {
    NarrationPlayer* player = Player();
    if (!player || NarratorIsCapturing(m_tool->GetCore())) return;
    // Bound to the selected kind, so it runs again every frame the section stays selected, and
    // each run asks for the multiplier anew.
    player->SetNextTimeMultiplier(3.0f);
    player->SetFastForwardPressed(true);
  };
  m_commands[NextSlide] = [this] { StepSlide(true); };
  m_commands[PreviousSlide] = [this] { StepSlide(false); };
  m_commands[Save] = [this] {
    NarrationPlayer* player = Player();
    if (!player) return;
    player->SaveRecording();
    // Raises the flag for both hands, so each hand's Update closes its own radial view.
    player->SetHidePrompt({true, true});
  };
  m_commands[Discard] = [this] {
    NarrationPlayer* player = Player();
    if (!player) return;
    player->DiscardRecording();
    player->SetHidePrompt({true, true});
    // The discarded recording must not stay selected, or Play would be offered for it.
    if (NarratorToolMenuHandler* menu = Menu()) menu->ClearSelection();
  };

  radial->SetButtonLabel(4, "Cancel");
  // Must come after the tables are filled, since Bind copies out of m_icons and m_commands.
  SetSlideButtons();
}

void NarratorToolLogic::StepSlide(bool forwards) {
  Core* core = m_tool->GetCore();
  NarrationPlayer* player = Player();
  // During playback section 3 still carries the next-slide command under the chosen kind, next to
  // fast forward; this return keeps it from moving the slides.
  if (player && player->GetState() == NarrationPlayer::Playing) return;
  if (Podium* podium = core->GetPodium(); podium && podium->GetMode() != 1) podium->SetMode(1);
  if (Preview* preview = core->GetPreview()) forwards ? preview->Next() : preview->Previous();
}

void NarratorToolLogic::RecordWithCountdown(Core* core) {
  const MultiplayerClient* client = core->GetMultiplayerClient();
  const auto state = client ? client->GetState() : MultiplayerClient::State(0);
  // A session in either state blocks recording without a message. Without a client the check uses
  // state 0.
  if (state == MultiplayerClient::State::Connected || state == MultiplayerClient::State::Paused)
    return;
  if (NarrationPlayer* player = core->GetNarrationPlayer())
    player->RecordWithCountdown(ChooseRecordingName(core));
}

void NarratorToolLogic::StartRecording() { RecordWithCountdown(m_tool->GetCore()); }

void NarratorToolLogic::Bind(int section, Binding binding, Icon icon, Command command,
                             const char* label) {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  // Returning early on an unchanged binding lets Update call this every frame. The binding must
  // therefore differ whenever icon, command or label differ within one section.
  if (!radial || m_bindings[size_t(section)] == binding) return;
  m_bindings[size_t(section)] = binding;
  radial->SetButtonIcon(section, m_icons[icon]);
  // Fast forward has to act for as long as it is held, so it alone uses the selected kind; the
  // other commands run once, when chosen.
  radial->SetButtonCallback(section,
                            command == FastForward ? kNarratorSelectedKind : kNarratorChosenKind,
                            m_commands[command]);
  radial->SetButtonLabel(section, label);
}

// Clears the callback of the given kind only; one of the other kind stays on the section. It does
// not touch m_bindings, so callers record the new state themselves.
void NarratorToolLogic::Unbind(int section, int kind) {
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!radial) return;
  radial->SetButtonIcon(section, nullptr);
  radial->SetButtonCallback(section, kind, nullptr);
  radial->SetButtonLabel(section, "");
}

void NarratorToolLogic::Hide(int section) {
  if (m_bindings[size_t(section)] == Hidden) return;
  m_bindings[size_t(section)] = Hidden;
  Unbind(section, kNarratorChosenKind);
}

void NarratorToolLogic::SetPlayButton(bool shown, bool showPlay) {
  if (!shown) Hide(0);
  else if (showPlay) Bind(0, PlayBinding, PlayIcon, Play, "Play");
  else Bind(0, PauseBinding, PauseIcon, Pause, "Pause");
}

void NarratorToolLogic::SetRecordButton(bool shown, bool showRecord) {
  if (!shown) Hide(1);
  else if (showRecord) Bind(1, RecordBinding, CaptureIcon, Record, "Record");
  else Bind(1, StopBinding, StopIcon, Stop, "Stop");
}

void NarratorToolLogic::SetSlideButtons() {
  // Section 2 stands for both slide sections, since this method and SetFastForwardButton change 2
  // and 3 together.
  if (m_bindings[2] == SlideBinding) return;
  // Fast forward belongs to playback only: the slides layout does not keep it bound.
  if (RadialMenuComponent* radial = m_tool->GetRadialMenu())
    radial->SetButtonCallback(3, kNarratorSelectedKind, nullptr);
  Bind(2, SlideBinding, PreviousIcon, PreviousSlide, "Previous Slide");
  Bind(3, SlideBinding, NextIcon, NextSlide, "Next Slide");
}

void NarratorToolLogic::SetFastForwardButton() {
  if (m_bindings[2] == EmptyBinding) return;
  // Only the kind-3 callbacks change: the slide commands stay bound (and do nothing while
  // the player plays).
  m_bindings[2] = EmptyBinding;
  Unbind(2, kNarratorSelectedKind);
  Bind(3, FastForwardBinding, NextIcon, FastForward, "Fast Forward");
}

void NarratorToolLogic::ShowSavePrompt() {
  MenuStateMachine* menus = m_tool->GetCore()->GetMenuStateMachine();
  if (!menus) return;
  // Discard is the command behind "Cancel" and Save the one behind "Save"; both end by asking the
  // radial views to close.
  menus->ShowPrompt("Would you like to save the recorded narration?", "Save narration?", "Cancel",
                    "Save", "", m_commands[Discard], m_commands[Save], nullptr);
}

void NarratorToolLogic::DrawPlayedTime(const glm::vec3& tip, const glm::vec3& y,
                                       const glm::vec3& z) {
  Core* core = m_tool->GetCore();
  const NarrationPlayer* player = Player();
  const VRSelector* selector = core->GetVRSelector();
  const VirtualDisplay* display = core->GetVirtualDisplay();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  LabelTextureFactory* labels = core->GetLabelTextureFactory();
  if (!player || !selector || !display || !renderer || !labels) return;
  if (!selector->ShouldUseVirtualDisplay()) return;
  // The read-out appears only while this hand's radial view is open.
  if (!display->IsViewVisible(m_tool->GetIsPrimary() ? kRightRadialView : kLeftRadialView)) return;
  const int32_t state = player->GetState();
  if (state != NarrationPlayer::Playing && state != NarrationPlayer::Paused) return;

  PresentationManager* presentations = core->GetPresentationManager();
  double elapsed = 0.0, total = 0.0;
  const std::string& name = player->GetPlayingNarrationName();
  // In a presentation the time counts across its narrations: the player's own elapsed time plus
  // what the presentation reports for the current name, against the whole presentation's duration.
  // With no name the elapsed time stays 0.
  if (presentations && presentations->GetState() == 1) {
    if (!name.empty())
      elapsed = player->GetElapsedSeconds() + presentations->GetElapsedPresentationTime(name);
    total = double(presentations->GetCurrentPlayingPresentationDuration());
  } else {
    // The playing narration's record is the player's: read every frame, the library file
    // would be opened and read again each time.
    elapsed = player->GetElapsedSeconds();
    total = double(player->GetNarration().narration.narrationDurationSeconds);
  }
  const std::string text = FormatPlayedTime(elapsed, total);
  TextEngine& engine = TextEngine::GetInstance();
  const int32_t style = engine.GetFontStyleIndex("Large");
  // Measured first, because the same size sets both the texture and, halved, the billboard.
  const glm::ivec2 size = engine.MeasureString(text, glm::ivec4(255), style);
  const std::shared_ptr<QF::Texture> texture =
      labels->GetLabelTexture(text, glm::vec4(255.0f), glm::vec4(0.0f), style, size);
  renderer->SetBillboardTexture(texture, glm::ivec4(size.x / 2, size.y / 2, 0, 0));
  // Placed 0.075 along the controller's y axis and 0.01 along its z axis from the tip.
  renderer->AddVertex(tip + 0.075f * y + 0.01f * z, 0.00025f, 0, 0, 0, 0);
  renderer->EndBillboards();
}

void NarratorToolLogic::DrawOverlays(float seconds) {
  Core* core = m_tool->GetCore();
  const ControllerPtr& controller = m_tool->GetController();
  GeometryRenderer* renderer = core->GetGeometryRenderer();
  QF::VRWorldTransform* world = core->GetVRWorldTransform();
  const NarrationPlayer* player = Player();
  // Nothing is drawn during a key frame capture, and the blink time stands still as well.
  if (!controller || !renderer || !world || !player || NarratorIsCapturing(core)) return;
  const glm::vec3 tip = GetControllerTipPosition(controller);
  // The columns of the pose are the controller's axes in world space; it points along -z.
  const glm::mat4 pose = world->TransformMatrixToWorld(controller->GetOrientation());
  const glm::vec3 x(pose[0]), y(pose[1]), z(pose[2]);
  const glm::vec3 forward = -z;

  const MultiplayerClient* client = core->GetMultiplayerClient();
  // The meter is left out only when a session client reports mute; without a client it is drawn.
  if (!client || !client->GetIsMuted()) {
    const AudioScene* audio = core->GetAudioScene();
    const int32_t level = audio ? audio->GetCaptureAmplitude() : 0;
    for (size_t i = 0; i < LevelMeter::kBarWeights.size(); ++i) {
      // Bar 2 starts at the tip and the others lie to its sides: bar 0 is two spacings towards -x.
      // Each bar runs forward from red at its base to green at its end, with a length set by the
      // level and the bar's weight.
      const glm::vec3 base = tip + (float(i) - 2.0f) * LevelMeter::kBarSpacing * x;
      renderer->AddVertex(base, 0.01f, 200, 0, 0, 255);
      renderer->AddVertex(base + LevelMeter::BarLength(level, i) * forward, 0.01f, 0, 200, 0, 255);
      renderer->EndLines();
    }
  }
  DrawPlayedTime(tip, y, z);
  if (player->GetState() == NarrationPlayer::Recording) {
    m_blinkTime += seconds;
    if (m_blinkTime == std::numeric_limits<float>::max()) m_blinkTime = 0.0f;
    // The light pulses between black and full red: 0 at time 0, 255 near 1.57 seconds and 0 again
    // near 3.14.
    const int red = int(std::fabs(std::sin(m_blinkTime)) * 255.0f);
    renderer->AddVertex(tip - 0.1f * x + 0.005f * forward, 0.01f, red, 0, 0, 255);
    renderer->EndPoints();
  }
}

void NarratorToolLogic::Update(float seconds) {
  Initialize();
  NarrationPlayer* player = Player();
  RadialMenuComponent* radial = m_tool->GetRadialMenu();
  if (!player || !radial) return;
  DrawOverlays(seconds);

  // Close requests: the save question was answered; this hand's radial menu closes once.
  if (m_tool->GetController()) {
    std::pair<bool, bool> hide = player->GetHidePrompt();
    // This refers into the local copy, so the pair has to be written back. From {true, true} the
    // right hand stores {false, true}, which leaves the left hand's request standing.
    bool& own = m_tool->GetIsPrimary() ? hide.first : hide.second;
    if (own) {
      if (VirtualDisplay* display = m_tool->GetCore()->GetVirtualDisplay())
        display->SetViewVisible(m_tool->GetIsPrimary() ? kRightRadialView : kLeftRadialView, false);
      own = false;
      player->SetHidePrompt(hide);
    }
  }

  const int32_t state = player->GetState();
  const NarratorToolMenuHandler* menu = Menu();
  switch (state) {
    case NarrationPlayer::Idle:
      // Play is offered only with something selected in the menu.
      SetPlayButton(menu && !menu->GetSelectedName().empty(), true);
      SetRecordButton(true, true);
      SetSlideButtons();
      break;
    case NarrationPlayer::Recording:
      // Hides section 0, as a running recording can only be stopped; the second argument has no
      // effect when the button is not shown.
      SetPlayButton(false, true);
      SetRecordButton(true, false);
      SetSlideButtons();
      break;
    case NarrationPlayer::Playing:
      SetPlayButton(true, false);
      SetRecordButton(true, false);
      SetFastForwardButton();
      break;
    case NarrationPlayer::Paused:
      // Play stands for resume here, as the command checks for the paused state first.
      SetPlayButton(true, true);
      SetRecordButton(true, false);
      SetSlideButtons();
      break;
    case NarrationPlayer::RecordingStopped:
      SetPlayButton(true, true);
      SetRecordButton(true, true);
      // Done once, on entering the state, while the prompt below is requested every frame.
      if (m_previousState != NarrationPlayer::RecordingStopped)
        radial->MakeCurrent(m_tool->GetIsPrimary());
      // Refused while the prompt is up: the question stays until it is answered.
      ShowSavePrompt();
      break;
    default:
      SetPlayButton(true, true);
      SetRecordButton(true, true);
      PrintFunc(2, "Unhandled state in NarrationToolLogic::Update()");
      PrintFuncNoLevel("File:%s\nline:%d\n", kNarratorLogicSource, __LINE__);
      break;
  }
  // Stored last, so the switch above still sees the state of the frame before.
  m_previousState = state;
}
