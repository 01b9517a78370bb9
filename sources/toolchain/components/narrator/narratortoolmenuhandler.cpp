/*
 * Drives the narrator tool's menu: GUI actions reaching EventReceiver_OnEvent play, pause, stop,
 * record, trim or delete, or change which folder and rows the list shows. Update polls the player
 * and derives button states, labels and the state text from what it finds, so the event code
 * leaves those alone. The selection is a name plus a flag telling a presentation from a narration,
 * and picking an item sets both. Changes to the list set m_refresh, which the end of Update turns
 * into one RebuildList. `menu` can be null, so code outside LoadMenu tests it before use.
 */
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <boost/algorithm/string/predicate.hpp>

#include "audio/audioscene.h"
#include "capture/capturemanager.h"
#include "capture/capturereciever.h"
#include "configsettings/configmanager.h"
#include "core.h"
#include "datalibraries/narrationlibrary.h"
#include "datalibraries/presentationlibrary.h"
#include "datalibraries/supplementalfilemanager.h"
#include "keyframes/keyframemanager.h"
#include "menustates/menuelements.h"
#include "menustates/menustatemachine.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "presentations/presentationmanager.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "qfframework/qfgui/checkbox.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/label.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "qfframework/qfgui/slider.h"
#include "qfframework/qfvr/vrselector.h"
#include "toolchain/components/narrator/narratorcomponents.h"

namespace {

constexpr const char* kNarratorMenuSource =
    "sources/toolchain/components/narrator/narratortoolmenuhandler";
constexpr const char* kNarratorMenuLayout = "NarratorToolMenu.xml";
constexpr const char* kNarratorList = "recordings_scrollwindow";
// Top of the folder tree. Folder navigation stops here, the back button is hidden here, and
// RebuildList shows the name "Narrations" in its place.
constexpr const char* kNarrationRoot = "narration";

using NarratorPath = boost::filesystem::path;

// Compares the text of the two paths without regard to case and does not normalise them:
// "narration/Intro" equals "Narration/intro", but "narration/" does not equal "narration".
bool NarratorSameFolder(const NarratorPath& a, const NarratorPath& b) {
  return boost::algorithm::iequals(a.string(), b.string());
}

// Rounds to one decimal, so 1.26 gives "1.3x". snprintf cuts the text off at the buffer's size and
// still terminates it, so an extreme value cannot run past the 32 characters.
std::string NarratorVolumeText(float volume) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fx", double(volume));
  return text;
}

void NarratorSetColor(GUIElement* element, const char* variable) {
  MenuElements::SetColor(element, GUILoader::GetInstance().GetColorVariable(variable));
}

// A missing project gives an empty name. The project filter in RebuildList relies on this and
// ignores empty requirements, which would otherwise match "no project open".
std::string NarratorProjectName(VoxelProject* project) {
  return project ? project->GetProjectName() : std::string();
}

}  // namespace

// The row template is loaded once here and cloned for every row of the list. If it did not load,
// RebuildList returns before touching the list.
NarratorToolMenuHandler::NarratorToolMenuHandler(Tool* tool)
    : ToolMenuHandler(tool),
      m_buttonTemplate(GUILoader::GetInstance().LoadDOC("NarratorToolButtonTemplate.xml")) {}

NarratorToolMenuHandler::~NarratorToolMenuHandler() = default;

// Looked up afresh on each call rather than stored. Null when the tool, its core or the player is
// missing, so callers that can run early must test the result.
NarrationPlayer* NarratorToolMenuHandler::Player() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetNarrationPlayer() : nullptr;
}

// Changes the display only. Storing the volume and applying it to the audio scene is left to the
// callers, which lets Update use this to mirror a gain that was set elsewhere.
void NarratorToolMenuHandler::ShowVolume(float volume) {
  if (!menu) return;
  if (auto* slider = dynamic_cast<Slider*>(menu->FindElement("volume_slider")))
    slider->SetValue(volume);
  MenuElements::SetText(menu->FindElement("volume_value"), NarratorVolumeText(volume));
}

// Returns nullptr before anything else is touched if the layout does not load. Otherwise the state
// kept in this handler and the stored volume are written into the new elements, since a fresh
// layout knows neither the filter setting nor the gain.
GUIElement* NarratorToolMenuHandler::LoadMenu() {
  if (!LoadLayout(kNarratorMenuLayout)) return nullptr;
  Core* core = m_tool->GetCore();
  if (auto* filter = dynamic_cast<CheckBox*>(menu->FindElement("filter_opened_projects_checkbox")))
    filter->SetChecked(m_filter);
  const float volume = ConfigManager::GetFloatVariable("narratorVolume");
  if (AudioScene* audio = core->GetAudioScene()) audio->SetUserGain(0, volume);
  ShowVolume(volume);
  // The new layout's list has none of our rows yet, so the next Update must build them.
  m_refresh = true;
  const VRSelector* selector = core->GetVRSelector();
  // Without the virtual display the controls start out disabled and the back button hidden. Update
  // works these out again from the player's state whenever it runs with a player present.
  if (!selector || !selector->ShouldUseVirtualDisplay()) {
    SetPlaybackButtons(false, false);
    SetCaptureButton(false);
    SetDeleteButton(false);
    SetTrimButton(false);
    MenuElements::SetVisible(menu->FindElement("BackButton"), false);
  }
  return menu;
}

// Loads a separate copy of the layout and hands its ownership to the caller through release().
// `menu` is not changed, so Update and the setters here do not reach this copy.
GUIElement* NarratorToolMenuHandler::LoadDetachedMenu() {
  return GUILoader::GetInstance().LoadDOC(kNarratorMenuLayout).release();
}

// Switches a button's enabled state and its colour together so the two cannot disagree. A name the
// layout does not contain is ignored.
void NarratorToolMenuHandler::SetActive(const char* name, bool active) {
  GUIElement* button = menu ? menu->FindElement(name) : nullptr;
  if (!button) return;
  button->SetEnabled(active);
  NarratorSetColor(button, active ? "Accent" : "InactiveLightGray");
}

// Restoring state and recording video are offered only while nothing is playing, and restoring
// also needs a narration. The label comes from the player, not from `playing`: in Paused, Update
// passes (true, false) and the button is active and reads "Play".
void NarratorToolMenuHandler::SetPlaybackButtons(bool active, bool playing) {
  SetActive("pause_play_button", active);
  SetActive("restore_state_button", active && !playing && !m_selectionIsPresentation);
  SetActive("record_video_button", active && !playing);
  const NarrationPlayer* player = Player();
  const bool isPlaying = player && player->GetState() == NarrationPlayer::Playing;
  if (menu) MenuElements::SetText(menu->FindElement("pause_play_label"), isPlaying ? "Pause" : "Play");
}

// The label depends on the player alone, not on `active`. "Record" appears in Idle or without a
// player, and "Stop" in every other state, even when the button is disabled.
void NarratorToolMenuHandler::SetCaptureButton(bool active) {
  SetActive("recording_capture_button", active);
  const NarrationPlayer* player = Player();
  const bool idle = !player || player->GetState() == NarrationPlayer::Idle;
  if (menu) MenuElements::SetText(menu->FindElement("capture_label"), idle ? "Record" : "Stop");
}

// Deleting works on a narration's .ovn file, so a selected presentation keeps this button off
// whatever the caller asks for.
void NarratorToolMenuHandler::SetDeleteButton(bool active) {
  SetActive("delete_current_recording_button", active && !m_selectionIsPresentation);
}

void NarratorToolMenuHandler::SetTrimButton(bool active) {
  SetActive("trim_remaining_button", active);
}

void NarratorToolMenuHandler::SetStateDescription(const std::string& text) {
  if (menu) MenuElements::SetText(menu->FindElement("state_description"), text);
}

// Needs an existing player, which EventReceiver_OnEvent has checked before calling. Also stops a
// presentation in state 1, the state for which Update keeps trimming disabled. With `capturing`
// false, the capture receiver and the display image are left as they are.
void NarratorToolMenuHandler::StopFromMenu(bool capturing) {
  Core* core = m_tool->GetCore();
  Player()->StopPlaying();
  PresentationManager* presentations = core->GetPresentationManager();
  if (presentations && presentations->GetState() == 1) presentations->StopPlaying(false);
  if (!capturing) return;
  if (CaptureManager* capture = core->GetCaptureManager())
    if (std::shared_ptr<CaptureReciever> receiver = capture->GetReciever()) receiver->SetEndTime(0);
  if (SupplementalFileManager* files = core->GetSupplementalFileManager())
    files->SetDisplayImage("");
}

void NarratorToolMenuHandler::EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) {
  NarrationPlayer* player = Player();
  if (!player) return;
  Core* core = m_tool->GetCore();
  PresentationManager* presentations = core->GetPresentationManager();
  MenuStateMachine* menus = core->GetMenuStateMachine();
  const std::string& name = action.action;
  // Read once, so the branches below decide on the state the player had when the action arrived,
  // even after a call has changed it.
  const int32_t state = player->GetState();

  if (name == "recording_pause_play") {
    // Idle with no selection does nothing, and neither do the Recording and RecordingStopped
    // states: no branch here matches them.
    if (state == NarrationPlayer::Idle && !m_selection.empty()) {
      if (m_selectionIsPresentation) {
        if (presentations) presentations->PlayPresentation(m_selection);
      } else {
        player->Play(m_selection);
      }
    } else if (state == NarrationPlayer::Playing) {
      player->PausePlaying();
    } else if (state == NarrationPlayer::Paused) {
      player->ResumePlaying();
    }
  } else if (name == "recording_capture") {
    if (state == NarrationPlayer::Idle) {
      // Refused while the session client is connected or paused, as the button shows.
      NarratorToolLogic::RecordWithCountdown(core);
    } else if (state == NarrationPlayer::Recording) {
      // The name is fetched while the player is still in Recording, before StopRecording is
      // called, so that the take just finished becomes the selected row.
      m_selection = player->GetCurrentRecordingName();
      m_selectionIsPresentation = false;
      player->StopRecording();
      m_refresh = true;
    } else if (state == NarrationPlayer::Playing) {
      const KeyFrameManager* keyFrames = core->GetKeyFrameManager();
      StopFromMenu(keyFrames && keyFrames->GetIsCapturing());
    } else if (state == NarrationPlayer::Paused) {
      StopFromMenu(false);
    }
  } else if (name == "trim_remaining") {
    if (!menus) return;
    // The prompt answers later, through callbacks that capture `this`; the handler has to outlive
    // the open prompt. The selection is looked at when "Cut" is confirmed, not when the prompt
    // appears.
    menus->ShowPrompt(
        "All parts of the narration after the current pause point will be\npermanently deleted.",
        "Cut at paused time?", "Cancel", "Cut", "", [] {},
        [this] {
          if (!m_selectionIsPresentation) Player()->TrimRemaining();
        },
        nullptr);
  } else if (name == "recording_delete_current") {
    if (!menus) return;
    menus->ShowPrompt("This will permanently delete the currently selected narration.",
                      "Delete the selected narration?", "Cancel", "Delete", "", [] {},
                      [this] { DeleteSelectedNarration(); }, nullptr);
  } else if (name == "selected_recording") {
    // Picking a row only stores the choice. The highlight moves when the next Update rebuilds the
    // list, and playback waits for a separate action.
    m_selection = action.argument;
    m_selectionIsPresentation = false;
    m_refresh = true;
  } else if (name == "selected_presentation") {
    m_selection = action.argument;
    m_selectionIsPresentation = true;
    m_refresh = true;
    if (presentations) presentations->CheckProjects(action.argument);
  } else if (name == "recording_deleted") {
    // DeleteSelectedNarration emits this action. Receiving it rebuilds the rows but leaves the
    // selection here unchanged.
    m_refresh = true;
  } else if (name == "record_video") {
    if (m_selection.empty()) return;
    // In both cases playback is started first and the video recording is requested after it.
    if (m_selectionIsPresentation) {
      if (!presentations) return;
      presentations->PlayPresentation(m_selection);
      presentations->RecordVideo(m_selection);
    } else {
      player->Play(m_selection);
      player->RecordVideo();
    }
  } else if (name == "narration_rootfolder") {
    m_narrationsExpanded = !m_narrationsExpanded;
    m_refresh = true;
  } else if (name == "narration_subfolder") {
    m_currentFolder = action.argument;
    if (menu) {
      MenuElements::SetVisible(menu->FindElement("BackButton"), true);
      // The scroll position belongs to the folder just left, so the new folder's rows start from
      // the top.
      if (auto* list = dynamic_cast<ScrollWindow*>(menu->FindElement(kNarratorList)))
        list->SetScrollOffset(0.0f);
    }
    m_refresh = true;
  } else if (name == "previous_dir") {
    if (m_currentFolder == kNarrationRoot) return;
    // One level per action: "narration/a/b" becomes "narration/a", and the next press gives
    // "narration".
    m_currentFolder = m_currentFolder.parent_path();
    // A folder path that does not lead back to the top (a peer's or a damaged argument)
    // ends there rather than outside the library.
    if (m_currentFolder.empty()) m_currentFolder = kNarrationRoot;
    m_refresh = true;
    if (menu) {
      if (m_currentFolder == kNarrationRoot)
        MenuElements::SetVisible(menu->FindElement("BackButton"), false);
      if (auto* list = dynamic_cast<ScrollWindow*>(menu->FindElement(kNarratorList)))
        list->SetScrollOffset(0.0f);
    }
  } else if (name == "presentation_folder") {
    m_presentationsExpanded = !m_presentationsExpanded;
    m_refresh = true;
  } else if (name == "filter_opened_projects") {
    auto* box = menu ? dynamic_cast<CheckBox*>(menu->FindElement("filter_opened_projects_checkbox"))
                     : nullptr;
    // The checkbox in the menu decides. The value carried by the action is used only when there is
    // no such element.
    m_filter = box ? box->IsChecked() : action.checked != 0;
    m_refresh = true;
    // The selected row may be hidden by the new filter, so the choice is dropped and RebuildList
    // picks a default.
    m_selection.clear();
    m_selectionIsPresentation = false;
  } else if (name == "change_volume") {
    const float volume = action.value;
    if (AudioScene* audio = core->GetAudioScene()) audio->SetUserGain(0, volume);
    ShowVolume(volume);
    // The setter stores the value, saves the configuration and calls its change callback.
    ConfigManager::SetFloatVariable("narratorVolume", volume);
    // While the slider is being dragged, gain, label and stored value follow every step, but this
    // callback waits for the final one.
    if (!action.inProgress) player->PerformVolumeCallback();
  } else if (name == "restore_state") {
    if (!m_selection.empty() && !m_selectionIsPresentation) player->RestoreState(m_selection);
  }
}

// Runs once the delete prompt is confirmed, on the selection of that moment. Selection and list
// change only after the file was really removed; an unknown path or a failed removal leaves
// everything as it was. The action is emitted and the library notified last, when the file is
// already gone.
void NarratorToolMenuHandler::DeleteSelectedNarration() {
  Core* core = m_tool->GetCore();
  NarrationLibrary* library = core->GetNarrationLibrary();
  if (!library) return;
  const NarratorPath path = library->GetPathFromFilename(m_selection + ".ovn");
  if (path.empty() || !library->RemoveFile(path)) return;
  m_refresh = true;
  m_selection.clear();
  if (QF::EventManager* events = core->GetEventManager()) {
    QF::BasicEvents::GUIAction deleted;
    deleted.action = "recording_deleted";
    deleted.value = 0.0f;
    deleted.inProgress = true;
    events->Emit(deleted, m_tool->GetIsPrimary() ? 16 : 8);
  }
  library->NarrationDeletedFromVR();
}

// Order matters: first collect reasons for a rebuild, then set the controls from the player's
// state, then rebuild. A default selection chosen by RebuildList therefore reaches the buttons one
// Update later.
void NarratorToolMenuHandler::Update(float) {
  NarrationPlayer* player = Player();
  if (!player || !menu) return;
  Core* core = m_tool->GetCore();

  const bool projectOpen = core->GetProject() != nullptr;
  // Closing the project changes what the list should show. The dirty flag is not read in this pass
  // and stays set for the next one.
  if (m_projectWasOpen && !projectOpen) {
    m_refresh = true;
  } else {
    std::pair<bool, bool> dirty = player->GetAreMenusDirty();
    // The pair holds one flag for the primary tool and one for the other. Each handler clears its
    // own half and writes the pair back, so the other hand's menu still sees its flag.
    bool& own = m_tool->GetIsPrimary() ? dirty.first : dirty.second;
    if (own) {
      if (player->GetState() == NarrationPlayer::Idle) m_refresh = true;
      own = false;
      player->SetAreMenusDirty(dirty);
    }
  }
  m_projectWasOpen = projectOpen;

  const bool s = !m_selection.empty();
  const MultiplayerClient* client = core->GetMultiplayerClient();
  const auto clientState = client ? client->GetState() : MultiplayerClient::State(0);
  // A new recording may start only while the session client is neither connected nor paused. With
  // no client, State(0) stands in for its state.
  const bool c = clientState != MultiplayerClient::State::Connected &&
                 clientState != MultiplayerClient::State::Paused;
  const PresentationManager* presentations = core->GetPresentationManager();
  const bool t = !presentations || presentations->GetState() != 1;
  const int32_t state = player->GetState();
  switch (state) {
    case NarrationPlayer::Idle:
      // The step from Recording to Idle means a take has ended, so the list is rebuilt even if no
      // dirty flag was raised. This is why m_previousState is assigned only after the switch.
      if (m_previousState == NarrationPlayer::Recording) m_refresh = true;
      SetPlaybackButtons(s, false);
      SetCaptureButton(c);
      SetDeleteButton(s);
      SetTrimButton(false);
      SetStateDescription("<b><c#FFFFFF88>IDLE</c></b>");
      break;
    case NarrationPlayer::Recording:
      // The selection follows the running take, so it is already selected when the player leaves
      // this state.
      m_selection = player->GetCurrentRecordingName();
      m_selectionIsPresentation = false;
      SetPlaybackButtons(false, false);
      SetCaptureButton(true);
      SetDeleteButton(false);
      SetTrimButton(false);
      SetStateDescription("<b><c#FFFFFF88>RECORDING</c></b>");
      break;
    case NarrationPlayer::Playing:
      SetPlaybackButtons(true, true);
      SetCaptureButton(true);
      SetDeleteButton(false);
      SetTrimButton(false);
      SetStateDescription("<b><c#FFFFFF88>PLAYING</c></b>");
      break;
    case NarrationPlayer::Paused:
      SetPlaybackButtons(true, false);
      SetCaptureButton(true);
      SetDeleteButton(false);
      SetTrimButton(t);
      SetStateDescription("<b><c#FFFFFF88>PAUSED</c></b>");
      break;
    case NarrationPlayer::RecordingStopped:
      SetPlaybackButtons(false, false);
      SetCaptureButton(false);
      SetDeleteButton(false);
      SetTrimButton(false);
      SetStateDescription("<b><c#FFFFFF88>CONFIRM</c></b>");
      break;
    default:
      PrintFunc(2, "Unhandled state in NarratorToolMenuHandler::Update()");
      PrintFuncNoLevel("File:%s\nline:%d\n", kNarratorMenuSource, __LINE__);
      break;
  }
  m_previousState = state;

  // Set again on each Update from the current folder, so it corrects whatever an action did to the
  // button.
  MenuElements::SetVisible(menu->FindElement("BackButton"),
                           !NarratorSameFolder(m_currentFolder, kNarrationRoot));

  std::pair<bool, bool> slider = player->GetShouldUpdateVolumeSlider();
  bool& own = m_tool->GetIsPrimary() ? slider.first : slider.second;
  // The same one-flag-per-hand scheme as the dirty flags. The gain is read back from the audio
  // scene, so a change made through the other hand's menu shows here too.
  if (own) {
    const AudioScene* audio = core->GetAudioScene();
    ShowVolume(audio ? audio->GetUserGain(0) : 0.0f);
    own = false;
    player->SetShouldUpdateVolumeSlider(slider.first, slider.second);
  }

  // Several actions between two updates cost a single rebuild.
  if (m_refresh) {
    RebuildList();
    m_refresh = false;
  }
}

// Throws the rows away and builds them again: the narration header with the current folder's
// entries, then the presentation header with its entries. It also fills in a default selection
// when there is none.
void NarratorToolMenuHandler::RebuildList() {
  auto* list = menu ? dynamic_cast<ScrollWindow*>(menu->FindElement(kNarratorList)) : nullptr;
  NarrationPlayer* player = Player();
  if (!list || !player || !m_buttonTemplate) return;
  Core* core = m_tool->GetCore();
  // Event registration is dropped before the children are deleted and renewed at the end, when the
  // new rows are in place.
  list->UnregisterEvents();
  list->DeleteChildren();

  NarrationLibrary* narrations = core->GetNarrationLibrary();
  PresentationLibrary* presentationLibrary = core->GetPresentationLibrary();
  const std::vector<std::string> names = player->GetRecordingNames();
  const std::vector<NarratorPath> folders =
      narrations ? narrations->GetFolders() : std::vector<NarratorPath>();
  const std::string project = NarratorProjectName(core->GetCurrentProject());
  const std::string attached = NarratorProjectName(core->GetAttachedProject());

  float y = 0.0f;
  // A copy of the template at the next position, its button sending `action`.
  auto add = [&](const std::string& label, const char* action, const std::string& argument,
                 bool keepOpenIcon, bool keepClosedIcon) {
    std::unique_ptr<GUIElement> item = m_buttonTemplate->Clone();
    item->SetLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, y);
    // `y` is shared by all calls of `add`, so rows stack in call order: the third row sits at 2 *
    // kItemPitch.
    y += kItemPitch;
    // The template carries both icons. A header keeps the one matching its state, a subfolder
    // keeps the closed one, and a plain row passes false twice and keeps neither.
    if (!keepOpenIcon) item->RemoveChildByName("ButtonIconOpen");
    if (!keepClosedIcon) item->RemoveChildByName("ButtonIconClosed");
    GUIElement* button = item->FindElement("Button");
    MenuElements::SetAction(button, action);
    MenuElements::SetArgument(button, argument);
    MenuElements::SetText(item->FindElement("ButtonLabel"), label);
    // Taken before the move, after which `item` is null. The list owns the row, so the pointer is
    // valid only until the next rebuild deletes it.
    GUIElement* raw = item.get();
    list->AddChild(std::move(item));
    return raw;
  };
  auto header = [&](const std::string& label, const char* action, const std::string& argument,
                    bool expanded) {
    GUIElement* item = add(label, action, argument, expanded, !expanded);
    if (GUIElement* text = item->FindElement("ButtonLabel"))
      text->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel, 15.0f);
    if (GUIElement* button = item->FindElement("Button"))
      button->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Pt, 0.0f);
  };

  std::string folderName = m_currentFolder.filename().string();
  if (folderName == kNarrationRoot) folderName = "Narrations";
  header(folderName, "narration_rootfolder", m_currentFolder.string(), m_narrationsExpanded);

  if (m_narrationsExpanded && narrations) {
    // Folders and narrations in library order; an entry of an index taken before replaces it.
    struct Entry {
      bool folder = false;
      std::string name;
      NarratorPath path;
    };
    std::map<int32_t, Entry> entries;
    for (const NarratorPath& folder : folders)
      if (NarratorSameFolder(folder.parent_path(), m_currentFolder))
        entries[narrations->GetIndexByPath(folder)] = {true, "", folder};
    for (const std::string& narration : names) {
      const NarratorPath path = narrations->GetPathFromFilename(narration + ".ovn");
      if (NarratorSameFolder(path.parent_path(), m_currentFolder))
        entries[narrations->GetIndexByPath(path)] = {false, narration, path};
    }
    for (const auto& [index, entry] : entries) {
      if (entry.folder) {
        GUIElement* item = add(entry.path.filename().string(), "narration_subfolder",
                               entry.path.string(), false, true);
        if (GUIElement* text = item->FindElement("ButtonLabel"))
          text->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel, 15.0f);
        if (GUIElement* button = item->FindElement("Button"))
          button->SetLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Rel, 3.0f);
        // Folders skip the filter and the default selection below, so a folder stays visible even
        // if the filter hides everything in it.
        continue;
      }
      // One match is enough: a narration requiring "A" and "B" is shown when "B" is the current or
      // the attached project. One with no requirements is hidden while the filter is on.
      if (m_filter) {
        const std::vector<std::string> required = player->GetRecordingRequiredProjects(entry.name);
        bool made = false;
        for (const std::string& needed : required)
          made = made || (!needed.empty() && (needed == project || needed == attached));
        if (!made) continue;
      }
      if (m_selection.empty()) {
        // back() has an element here, because this row's own name came from `names`.
        m_selection = names.back();
        m_selectionIsPresentation = false;
      }
      GUIElement* item = add(entry.name, "selected_recording", entry.name, false, false);
      // Both parts are compared, since a presentation may have the same name as a narration.
      if (entry.name == m_selection && !m_selectionIsPresentation)
        NarratorSetColor(item->FindElement("Button"), "Background");
    }
  }

  header("Presentations", "presentation_folder", "", m_presentationsExpanded);
  if (m_presentationsExpanded && presentationLibrary) {
    const std::vector<PresentationLibrary::PresentationEntry> entries =
        presentationLibrary->GetEntries();
    for (const PresentationLibrary::PresentationEntry& entry : entries) {
      // Directory and last extension are dropped, so "folder/talk.ext" is listed and selected as
      // "talk".
      const std::string name = NarratorPath(entry.fileName).stem().string();
      // Reached with an empty selection only if no narration row above supplied the default.
      if (m_selection.empty()) {
        m_selection = NarratorPath(entries.back().fileName).stem().string();
        m_selectionIsPresentation = true;
      }
      GUIElement* item = add(name, "selected_presentation", name, false, false);
      if (name == m_selection && m_selectionIsPresentation)
        NarratorSetColor(item->FindElement("Button"), "Background");
    }
  }

  list->SetInternalLength(y - 30.0f);
  list->SetSnapSize(75.0f);
  if (QF::EventManager* events = core->GetEventManager()) list->RegisterEvents(events, HandMask());
}
