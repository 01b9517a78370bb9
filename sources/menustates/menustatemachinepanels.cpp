// The machine's fixed panels: the navigation bar, the prompt and its notification, the viewer
// podium and the lock buttons of the tool menus, with their per-frame refreshes, and leaving
// a project from the menus.
#include <algorithm>

#include "audio/audioscene.h"
#include "capture/capturemanager.h"
#include "capture/keyframevideo.h"
#include "core.h"
#include "interactiveobject/interactiveobject.h"
#include "interactiveobject/interactivepointobject.h"
#include "menustates/configmenustate/configmenustate.h"
#include "menustates/densevoxelactionmenustate/densevoxelactionmenustate.h"
#include "menustates/helpmenustate/helpmenustate.h"
#include "menustates/mainmenustate/mainmenustate.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "menustates/toolselectionmenustate/toolselectionmenustate.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qftexture/qftexturemanager.h"
#include "taskmanager/taskmanager.h"
#include "toolchain/defaulttoolobjectmover.h"
#include "toolchain/tool.h"
#include "toolchain/toolchain.h"
#include "virtualdisplay/displayclock.h"
#include "virtualdisplay/virtualdisplay.h"

namespace {

// The navigation bar's buttons, in refresh order, with the menu type each stands for and
// whether it needs a project ("Export" stands for no menu and is never refreshed).
struct NavigationButton {
  const char* name;
  uint8_t type;
  bool needsProject;
};
constexpr NavigationButton kNavigationButtons[] = {{"ProjectsButton", 1, false},
                                                   {"ImageSettingsButton", 3, true},
                                                   {"ExitProjectButton", 0, true},
                                                   {"TutorialsButton", 6, false},
                                                   {"SettingsButton", 2, false}};

}  // namespace

// Remembers elements by panel and name, so the per-frame refreshes need not search the layout
// again. The cached pointers do not own the elements, so entries must go when a panel is destroyed
// or rebuilt.
GUIElement* MenuStateMachine::Find(Panel panel, const char* name) const {
  const auto key = std::make_pair(int(panel), name);
  const auto found = m_elementCache.find(key);
  if (found != m_elementCache.end()) return found->second;
  GUIElement* root = GetPanel(panel);
  // A panel that is not loaded yet is not remembered: it may come with the next load.
  if (!root) return nullptr;
  GUIElement* element = MenuElements::Find(root, name, PanelLayout(panel));
  // A null result is stored too: a name missing from a loaded panel stays missing until the cache
  // is cleared.
  m_elementCache.emplace(key, element);
  return element;
}

// The texture is fetched on first use and then kept. An entry that is still null is requested
// again at the next call.
const std::shared_ptr<QF::Texture>& MenuStateMachine::Icon(const char* name) {
  std::shared_ptr<QF::Texture>& texture = m_icons[name];
  if (!texture) texture = QF::TextureManager::GetInstance().GetTexture(name, true);
  return texture;
}

// A colour is read once per name, so a later change of the variable does not show while the entry
// is kept.
const glm::vec4& MenuStateMachine::Colour(const char* name) {
  const auto found = m_colours.find(name);
  if (found != m_colours.end()) return found->second;
  return m_colours.emplace(name, GUILoader::GetInstance().GetColorVariable(name)).first->second;
}

// ---- Actions --------------------------------------------------------------------------------

void MenuStateMachine::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& event) {
  const std::string& action = event.action;
  // Tool actions get the first chance, even without a display; whatever they handle goes no
  // further.
  if (HandleToolAction(event)) return;
  VirtualDisplay* display = m_display;
  if (!display) return;
  const bool project = m_core && m_core->GetCurrentProject();
  // Over the menu it stands for, a navigation button only hides or shows the menu panel;
  // otherwise it opens that menu over the base state. A press that would hide the panel
  // while it is still opening is ignored.
  const auto toggle = [&] {
    const bool shown = display->IsViewVisible(0);
    if (shown && IsPanelStillOpening()) return;
    display->SetViewVisible(0, !shown);
    if (!shown) NotePanelOpening();
  };
  // From the settings menu, "projects" shows the panel, drops to the base state, pushes the main
  // menu and starts the opening guard. The push comes in as a callable because the state to create
  // is a template argument.
  const auto navigate = [&](uint8_t type, auto push) {
    if (IsCurrentStateOfType(type)) {
      toggle();
      return;
    }
    display->SetViewVisible(0, true);
    PopToBaseState();
    push();
    NotePanelOpening();
  };
  // This is the end of a drag that the GUIPressEvent handler began; both the display's drag flag
  // and the hand's grab record must be cleared.
  if (action == "move_menu") {
    display->SetIsHandleObjectDragged(false);
    LetGoOfTheDisplay();
  } else if (action == "projects") {
    navigate(1, [this] { PushState<MainMenuState>(); });
  } else if (action == "image_settings") {
    if (!project) return;
    if (IsCurrentStateOfType(3)) {
      toggle();
      return;
    }
    display->SetViewVisible(0, true);
    while (!m_states.empty() && !IsCurrentStateOfType(7)) PopState();
    // Unlike navigate, the loop above stops at a state of type 7, so that one stays beneath this
    // menu. If there is none, the stack is emptied and this becomes the only state.
    PushState<DenseVoxelActionMenuState>();
    NotePanelOpening();
  } else if (action == "exit_project") {
    if (!project || KeepProjectForKeyFrameVideo(m_core)) return;
    // Exit and Save & Exit come back through RunPromptOption in a later frame, so both check again
    // whether the project may be left. If view 7 is already showing, ShowPrompt returns false and
    // the press has no effect.
    ShowPrompt(
        "Your annotations are saved automatically, but if you want to\nsave changes to "
        "visualization settings, press <b>Save & Exit</b>.",
        "Exit the project?", "Cancel", "Exit", "Save & Exit", [] {}, [this] { ExitProject(); },
        [this] { SaveAndExit(); });
  } else if (action == "tutorials") {
    navigate(6, [this] { PushState<HelpMenuState>(); });
  } else if (action == "settings") {
    navigate(2, [this] { PushState<ConfigMenuState>(); });
  } else if (action == "tools") {
    // Type 8 has no entry in kNavigationButtons, so no navigation button is selected while this
    // menu is on top.
    navigate(8, [this] { PushState<ToolSelectionMenuState>(); });
  } else if (action == "promptOption1" || action == "promptOption2" || action == "promptOption3") {
    // Hidden before the option runs: ShowPrompt refuses while view 7 is visible, so a callback
    // could not show a follow-up prompt otherwise.
    display->SetViewVisible(7, false);
    // The last character gives the index: "promptOption3" ends in '3', and '3' - '1' is 2.
    RunPromptOption(size_t(action.back() - '1'));
  } else if (action == "viewer_podium_next" || action == "viewer_podium_previous") {
    PresentationManager* presentations = m_core ? m_core->GetPresentationManager() : nullptr;
    if (!presentations || presentations->GetState() != 1) return;
    if (action == "viewer_podium_next")
      presentations->PlayNextPresentationItem();
    else
      presentations->PlayPreviousPresentationItem();
  } else if (action == "viewer_podium_play_pause") {
    NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
    if (!narration) return;
    // State 2 is paused and state 3 resumed; in other states the button does nothing.
    if (narration->GetState() == 2)
      narration->PausePlaying();
    else if (narration->GetState() == 3)
      narration->ResumePlaying();
  } else if (action == "viewer_podium_close") {
    // If ExitProject is refused and the narration is not in state 0, the next RefreshViewerPodium
    // shows the podium again.
    display->SetViewVisible(6, false);
    ExitProject();
  } else if (action == "viewer_podium_volume_button") {
    AudioScene* audio = m_core ? m_core->GetAudioScene() : nullptr;
    if (!audio) return;
    const float gain = audio->GetUserGain(0);
    // Muting keeps the old gain for the next press: 0.6 is stored and the gain set to 0, then the
    // second press brings 0.6 back.
    if (gain != 0.0f) {
      m_podiumVolume = gain;
      audio->SetUserGain(0, 0.0f);
    } else {
      // The slider also writes m_podiumVolume, so after it was dragged to 0 there is no level to
      // return to; 0.1 keeps the button from unmuting into silence.
      if (m_podiumVolume == 0.0f) m_podiumVolume = 0.1f;
      audio->SetUserGain(0, m_podiumVolume);
    }
  } else if (action == "viewer_podium_volume_slider_change") {
    if (AudioScene* audio = m_core ? m_core->GetAudioScene() : nullptr)
      audio->SetUserGain(0, event.value);
    m_podiumVolume = event.value;
  } else if (action == "lock_right_tool_menu" || action == "lock_left_tool_menu") {
    const bool right = action == "lock_right_tool_menu";
    const int view = right ? 4 : 5;
    // The new state is worked out once and used for both the display and the icon, so the two
    // agree. View 4 belongs to the right hand and view 5 to the left.
    const bool locked = !display->IsViewLocked(view);
    display->SetViewLocked(view, locked);
    const Panel panel = right ? kToolmenuRight : kToolmenuLeft;
    GUIElement* lock = Find(panel, right ? "LockButtonRight" : "LockButtonLeft");
    MenuElements::SetTexture(MenuElements::Find(lock, "Icon", PanelLayout(panel)),
                             Icon(locked ? "lock_visible.pvr" : "visible.pvr"));
  } else if (action == "lock_menu_position") {
    display->SetIsLocationLocked(!display->GetIsLocationLocked());
  }
}

// -1 means the panel has not been shown yet. Until m_panelShownAt gets a time, IsPanelStillOpening
// stays true however long the loading takes.
void MenuStateMachine::NotePanelOpening() {
  m_panelOpening = true;
  m_panelDrawn = false;
  m_panelShownAt = -1;
}

// A panel shown at time t counts as opening until t + kPanelSettleMs. The flag is cleared by the
// first query after that, so later calls return at once.
bool MenuStateMachine::IsPanelStillOpening() {
  if (!m_panelOpening) return false;
  // Under load the press is handled at once but the panel shows frames later: the clicks a
  // person makes meanwhile reach the machine in the frames right after the first draw.
  if (m_panelShownAt >= 0 && DisplayClock::GetMilliseconds() - m_panelShownAt >= kPanelSettleMs)
    m_panelOpening = false;
  return m_panelOpening;
}

void MenuStateMachine::EventReceiver_OnEvent(const GUIPressEvent& press) {
  // Pressing the Move button starts the drag, while the "move_menu" GUI action ends it. Pointer 0
  // is the primary controller; any other number is taken as the secondary.
  if (press.action != "move_menu" || !m_toolchain || !m_display) return;
  const Toolchain::ControllerPtr controller = press.pointer == 0
                                                  ? m_toolchain->GetPrimaryController()
                                                  : m_toolchain->GetSecondaryController();
  const std::shared_ptr<Tool> tool = m_toolchain->GetActiveTool(controller);
  const std::shared_ptr<InteractiveObject> handle = m_display->GetHandleObject();
  if (!tool || !handle) return;
  DefaultToolObjectMover* mover = tool->GetObjectMover();
  if (!mover) return;
  // The grab record of a hand that carries the display by its handle.
  GrabState grab;
  grab.grabbing = true;
  grab.currentObject = handle;
  grab.objectAtGrab = handle->GetTransform();
  // Both transforms start equal, so the display does not jump at the moment it is taken.
  grab.objectNow = grab.objectAtGrab;
  // The controller has to enter the record before SetGrabState hands the record to the mover.
  mover->SetControllerAtGrab(grab, controller);
  mover->SetGrabState(grab);
  m_display->SetIsHandleObjectDragged(true);
}

void MenuStateMachine::LetGoOfTheDisplay() {
  if (!m_toolchain || !m_display) return;
  const std::shared_ptr<InteractiveObject> handle = m_display->GetHandleObject();
  if (!handle) return;
  // The trigger's release that ends the drag lands on the Move button, which takes it: the
  // hand's grab component never sees it, and would carry the display on for good.
  for (const Toolchain::ControllerPtr& controller :
       {m_toolchain->GetPrimaryController(), m_toolchain->GetSecondaryController()}) {
    const std::shared_ptr<Tool> tool =
        controller ? m_toolchain->GetActiveTool(controller) : nullptr;
    DefaultToolObjectMover* mover = tool ? tool->GetObjectMover() : nullptr;
    // Only a hand that holds this handle is released; something else carried by the other hand
    // stays in its grip. An expired currentObject locks to null and cannot match, since handle is
    // not null here.
    if (!mover || !mover->GetGrabState().grabbing ||
        mover->GetGrabState().currentObject.lock() != handle)
      continue;
    // A new record replaces the whole old one, so no transform from the finished drag remains.
    GrabState released;
    released.lastReleased = handle;
    mover->SetGrabState(released);
  }
}

void MenuStateMachine::RunPromptOption(size_t option) {
  // An option without a callback is ignored, such as the third one of a two-button prompt. The
  // task below receives a copy, so a new ShowPrompt may replace the stored callbacks before it
  // runs.
  if (option >= m_promptCallbacks.size() || !m_promptCallbacks[option]) return;
  // The callback runs in a later frame, after the prompt is hidden, so it may show the next
  // prompt; it stays stored until the next ShowPrompt.
  TaskManager::GetInstance()->AddMainThreadTask(
      new std::function<void()>(m_promptCallbacks[option]));
}

// ---- Prompt and notification ----------------------------------------------------------------

bool MenuStateMachine::ShowPrompt(const std::string& text, const std::string& title,
                                  const std::string& option1, const std::string& option2,
                                  const std::string& option3, std::function<void()> callback1,
                                  std::function<void()> callback2, std::function<void()> callback3,
                                  std::shared_ptr<QF::Texture> icon) {
  // Prompts and notifications share view 7, so neither replaces the other while it is visible.
  // Returning before anything is changed keeps the shown prompt's callbacks and texts intact.
  if (!m_display || m_display->IsViewVisible(7)) return false;
  // Overwrites the time an earlier notification may have left, since a prompt waits for an answer.
  m_notificationTimer = -1.0f;
  GUIElement* button1 = Find(kPrompt, "Option1Button");
  GUIElement* button2 = Find(kPrompt, "Option2Button");
  GUIElement* button3 = Find(kPrompt, "Option3Button");
  // ShowNotification hides all the buttons on this same panel, so they must be made visible again.
  MenuElements::SetVisible(button1, true);
  MenuElements::SetVisible(button2, true);
  // Read before the callbacks are moved into m_promptCallbacks; afterwards callback3 no longer
  // tells whether there is a third option.
  const bool three = bool(callback3);
  m_promptCallbacks = {std::move(callback1), std::move(callback2), std::move(callback3)};
  MenuElements::SetVisible(button3, three);
  // With three options the second button spans 355 to 625 points (355 + 270); with two it spans
  // 500 to 900.
  const float width = three ? 270.0f : 400.0f;
  for (GUIElement* button : {button1, button2})
    if (button) button->SetLayoutConstraint(LayoutConstraint::Width, LayoutConstraint::Pt, width);
  if (button2)
    button2->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt,
                                 three ? 355.0f : 500.0f);
  MenuElements::SetText(Find(kPrompt, "promptLabel"), text);
  MenuElements::SetText(Find(kPrompt, "promptTitle"), title);
  MenuElements::SetText(Find(kPrompt, "option1Label"), option1);
  MenuElements::SetText(Find(kPrompt, "option2Label"), option2);
  MenuElements::SetText(Find(kPrompt, "option3Label"), option3);
  GUIElement* iconElement = Find(kPrompt, "Icon");
  float height = 0.175f;
  if (icon) {
    MenuElements::SetTexture(iconElement, icon);
    MenuElements::SetVisible(iconElement, true);
    // Room for the icon: 0.175 grows to 0.2625.
    height *= 1.5f;
  } else {
    MenuElements::SetVisible(iconElement, false);
  }
  m_display->SetPromptHeight(height);
  m_display->SetViewVisible(7, true);
  return true;
}

// Borrows the prompt panel: the message goes into the title, the label is blanked and the buttons
// and icon are hidden. It returns false if view 7 is already in use, and the message is then
// dropped rather than queued.
bool MenuStateMachine::ShowNotification(const std::string& text, float seconds) {
  if (!m_display || m_display->IsViewVisible(7)) return false;
  m_notificationTimer = seconds;
  MenuElements::SetText(Find(kPrompt, "promptTitle"), text);
  MenuElements::SetText(Find(kPrompt, "promptLabel"), "");
  for (const char* name : {"Option1Button", "Option2Button", "Option3Button", "Icon"})
    MenuElements::SetVisible(Find(kPrompt, name), false);
  m_display->SetPromptHeight(0.06f);
  m_display->SetViewVisible(7, true);
  return true;
}

// ---- Leaving a project ----------------------------------------------------------------------

void MenuStateMachine::SaveAndExit() {
  if (KeepProjectForKeyFrameVideo(m_core)) return;
  if (m_core) {
    // The main project and the attached one keep separate settings, so each is saved if present.
    // This must precede MayCloseProjects, which reports whether they reached the archive.
    if (VoxelProject* project = BaseProject::ToVoxelProject(m_core->GetProject()))
      project->SaveSettings();
    if (VoxelProject* attached = m_core->GetAttachedProject()) attached->SaveSettings();
    if (CaptureManager* capture = m_core->GetCaptureManager()) {
      capture->SetReciever(nullptr);
      capture->SetIsThumbnailCapture(false);
    }
  }
  // The settings are in the live database now; "Settings saved" says that they reached the
  // project's archive too. A failed save keeps the project open (the HUD says why).
  bool saved = false;
  if (m_core && !m_core->MayCloseProjects(&saved)) return;
  if (saved) ShowNotification("Settings saved", 1.0f);
  // LeaveProject is called directly because ExitProject would ask MayCloseProjects a second time.
  LeaveProject();
}

// True means that the server will close the project for everybody, so the caller must not close it
// locally. False lets the caller go on: there is no core or active client, or the client is only
// recording, in which case the cleared values are still sent.
bool MenuStateMachine::StopSharingOpenProject() {
  if (!m_core) return false;
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  // A paused narration (state 3) is stopped as well as a playing one.
  if (narration && (narration->GetState() == 2 || narration->GetState() == 3))
    narration->StopPlaying();
  PresentationManager* presentations = m_core->GetPresentationManager();
  if (presentations && presentations->GetState() == 1) presentations->StopPlaying(false);
  MultiplayerClient* client = Client();
  if (!client || !client->IsActiveState()) return false;
  // The opened and the attached project each have their own set of shared values, and both sets
  // are overwritten; a new shared project value needs its reset here too.
  client->UpdateOpenedProject("\n");
  client->UpdateAttachedProject("\n");
  client->UpdateShaderUniforms("");
  client->UpdateAttachedShaderUniforms("");
  client->UpdateShaderVariant(-1);
  client->UpdateAttachedShaderVariant(-1);
  client->UpdateColorMatrix(glm::ivec4(-1));
  client->UpdateAttachedColorMatrix(glm::ivec4(-1));
  client->UpdateColorPalette(-1);
  client->UpdateNewColorPalette("");
  client->UpdateAttachedColorPalette(-1);
  client->UpdateNewAttachedColorPalette("");
  // In a live session the server closes the project for everybody.
  return client->GetState() != MultiplayerClient::State::Recording;
}

// Leaves without SaveSettings, yet still asks MayCloseProjects, which can refuse and keep the
// project open.
void MenuStateMachine::ExitProject() {
  if (!m_core || KeepProjectForKeyFrameVideo(m_core) || !m_core->MayCloseProjects()) return;
  LeaveProject();
}

void MenuStateMachine::LeaveProject() {
  if (m_wristRoot) m_wristRoot->UnregisterEvents();
  // The order counts: StopSharingOpenProject stops playback and clears the shared values, so it
  // runs only once the key frame video check has passed. When it returns true, the menus stay as
  // they are here.
  if (!m_core || KeepProjectForKeyFrameVideo(m_core) || StopSharingOpenProject()) return;
  // Done while the project is still current, before the states that belong to it are popped.
  if (VoxelProject* project = m_core->GetCurrentProject()) project->SetPlayState(false, true);
  while (!m_states.empty() && !IsCurrentStateOfType(0)) PopState();
  PushState<MainMenuState>();
  // The user may have hidden the panel with a navigation button; without this the main menu could
  // open unseen.
  if (m_display) m_display->SetViewVisible(0, true);
}

// ---- The frame's refreshes ------------------------------------------------------------------

void MenuStateMachine::RefreshNavigationBar() {
  if (!m_display || !GetPanel(kNavigationBar)) return;
  const VirtualDisplay& d = *m_display;
  const bool project = m_core && m_core->GetCurrentProject();
  const bool rightMenuShown = d.IsViewVisible(4);
  const bool leftMenuShown = d.IsViewVisible(5);
  // Without a toolchain both slots count as 0, so the first indicator is the one that can light
  // up.
  const size_t rightSlot = m_toolchain ? m_toolchain->GetActiveSlot(true) : 0;
  const size_t leftSlot = m_toolchain ? m_toolchain->GetActiveSlot(false) : 0;

  if (GUIElement* pin = Find(kNavigationBar, "PinIcon")) {
    const bool locked = d.GetIsLocationLocked();
    MenuElements::SetColor(pin, Colour(locked ? "White" : "OffWhite"));
    MenuElements::SetTexture(pin, Icon(locked ? "pin_off.pvr" : "pin.pvr"));
  }
  static const char* const kIndicators[3] = {"Indicator1", "Indicator2", "Indicator3"};
  for (size_t n = 0; n < 3; ++n) {
    // A hand's indicator shows only while its tool menu is hidden: with slot 1 active on the left
    // and view 5 hidden, Indicator2 is visible; once view 5 shows, none of the three is.
    MenuElements::SetVisible(Find(kToolbarLeft, kIndicators[n]), leftSlot == n && !leftMenuShown);
    MenuElements::SetVisible(Find(kToolbarRight, kIndicators[n]),
                             rightSlot == n && !rightMenuShown);
  }
  // At least one state must be on the stack here, since back() has no defined result on an empty
  // container.
  const uint8_t type = m_states.back()->GetType();
  const bool menuShown = d.IsViewVisible(0);
  for (const NavigationButton& entry : kNavigationButtons) {
    GUIElement* button = Find(kNavigationBar, entry.name);
    if (!button) continue;
    GUIElement* icon = MenuElements::Find(button, "Icon", PanelLayout(kNavigationBar));
    if (entry.needsProject && !project) {
      // Deselected explicitly, so a button does not keep its highlight from the time when a
      // project was open.
      button->m_selected = false;
      button->SetEnabled(false);
      MenuElements::SetColor(icon, Colour("InactiveLightGray"));
    } else {
      // Hiding the menu panel leaves its state on the stack, so the type alone is not enough; the
      // highlight goes out with the panel.
      button->m_selected = entry.type == type && menuShown;
      button->SetEnabled(true);
      MenuElements::SetColor(icon, Colour("White"));
    }
  }
}

void MenuStateMachine::RefreshViewerPodium() {
  NarrationPlayer* narration = m_core ? m_core->GetNarrationPlayer() : nullptr;
  if (!m_display || !narration) return;
  const int state = narration->GetState();
  // State 0 is the only one that hides the podium; in the others it is shown again at every
  // refresh.
  if (state == 0) {
    m_display->SetViewVisible(6, false);
    return;
  }
  m_display->SetViewVisible(6, true);
  // Without an audio scene the gain counts as 0, which gives the mute icon and a slider at zero.
  const float gain = m_core->GetAudioScene() ? m_core->GetAudioScene()->GetUserGain(0) : 0.0f;
  // The slider follows the real gain, so it drops to 0 when the volume button mutes and returns
  // when the sound does.
  if (auto* slider = dynamic_cast<Slider*>(Find(kViewerPodium, "VolumeSlider")))
    slider->SetValue(gain);
  const char* layout = PanelLayout(kViewerPodium);
  if (GUIElement* play = Find(kViewerPodium, "PlayPauseButton")) {
    const bool paused = state == 3;
    MenuElements::SetTexture(MenuElements::Find(play, "Icon", layout),
                             Icon(paused ? "play_icon_white.pvr" : "pause_icon_white.pvr"));
    if (auto* label = dynamic_cast<Label*>(MenuElements::Find(play, "play_pause_label", layout))) {
      const char* text = paused ? "Play" : "Pause";
      // The text is set only when it differs, as this runs every frame while the state changes
      // rarely.
      if (label->GetText() != text) label->SetText(text);
    }
  }
  if (GUIElement* volume = Find(kViewerPodium, "VolumeButton"))
    MenuElements::SetTexture(MenuElements::Find(volume, "Icon", layout),
                             Icon(gain != 0.0f ? "sound.pvr" : "mute.pvr"));
}
