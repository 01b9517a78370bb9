/*
 * Connects the panel's buttons and list to the audio recorder. Button events change only the
 * recorder and dirty marks; the per-frame Update then reads the recorder's state back into the
 * buttons and the text, and rebuilds the list when it is marked dirty. Since the radial menu and
 * the other hand raise the same recorder flags, a recording stopped elsewhere reaches this list by
 * the same path.
 */
#include <string>
#include <vector>

#include "audio/audiorecorder.h"
#include "core.h"
#include "menustates/menuelements.h"
#include "printfunc.h"
#include "qfframework/qfassert.h"
#include "qfframework/qfgui/guielement.h"
#include "qfframework/qfgui/qfguiloader.h"
#include "qfframework/qfgui/scrollwindow.h"
#include "toolchain/components/voicerecorder/voicerecordercomponents.h"

namespace {

constexpr const char* kVoiceRecorderMenuSource =
    "sources/toolchain/components/voicerecorder/voicerecordertoolmenuhandler";
constexpr const char* kVoiceRecorderIdleText = "<b><c#FFFFFF88>IDLE</c></b>";
constexpr const char* kVoiceRecorderRecordingText = "<b><c#FFFFFF88>RECORDING</c></b>";

}  // namespace

// The row template is loaded once and cloned for each recording, so removing the icons here
// removes them from every row. If loading gives null, the list is rebuilt without rows.
VoiceRecorderToolMenuHandler::VoiceRecorderToolMenuHandler(Tool* tool)
    : ToolMenuHandler(tool),
      m_listItemTemplate(GUILoader::GetInstance().LoadDOC("NarratorToolButtonTemplate.xml")) {
  // The recordings are plain entries: no folder icons.
  if (m_listItemTemplate) {
    m_listItemTemplate->RemoveChildByName("ButtonIconOpen");
    m_listItemTemplate->RemoveChildByName("ButtonIconClosed");
  }
}

VoiceRecorderToolMenuHandler::~VoiceRecorderToolMenuHandler() = default;

AudioRecorder* VoiceRecorderToolMenuHandler::Recorder() const {
  Core* core = m_tool ? m_tool->GetCore() : nullptr;
  return core ? core->GetAudioRecorder() : nullptr;
}

// A freshly loaded layout has no recording rows yet; the dirty mark makes the next Update fill
// them in.
GUIElement* VoiceRecorderToolMenuHandler::LoadMenu() {
  LoadLayout("VoiceRecorderToolMenu.xml");
  m_listDirty = true;
  return menu;
}

void VoiceRecorderToolMenuHandler::EventReceiver_OnEvent(
    const QF::BasicEvents::GUIAction& action) {
  AudioRecorder* recorder = Recorder();
  if (!recorder) return;
  if (action.action == "recording_capture") {
    // A capture action outside the idle state is dropped, so a repeated press can't start a second
    // recording over a running one.
    if (recorder->GetState() == 0) recorder->StartRecording();
  } else if (action.action == "recording_stop") {
    // The Stop button is disabled while idle: a stop then is a programming error.
    OVASSERT(recorder->GetState() == 1, "Cannot stop recording in current state.");
    // Keeps StopRecording from being reached outside the recording state even where the assertion
    // lets execution go on.
    if (recorder->GetState() != 1) return;
    recorder->StopRecording();
    // Marks this panel directly, besides the shared flags that also reach the other hand. The next
    // Update clears its own shared flag and rebuilds once for both marks.
    m_listDirty = true;
    recorder->SetAreMenusDirty({true, true});
  }
}

// Does nothing before a layout is loaded or when it lacks the named button. Colour changes
// together with the enabled state, so the two can't disagree.
void VoiceRecorderToolMenuHandler::SetButtonEnabled(const char* name, bool enabled) {
  GUIElement* button = menu ? menu->FindElement(name) : nullptr;
  if (!button) return;
  button->SetEnabled(enabled);
  MenuElements::SetColor(button,
                         GUILoader::GetInstance().GetColorVariable(enabled ? "Accent"
                                                                           : "InactiveLightGray"));
}

void VoiceRecorderToolMenuHandler::SetCaptureButtonEnabled(bool enabled) {
  SetButtonEnabled("recording_capture_button", enabled);
}

void VoiceRecorderToolMenuHandler::SetStopButtonEnabled(bool enabled) {
  SetButtonEnabled("recording_stop_button", enabled);
}

void VoiceRecorderToolMenuHandler::Update(float) {
  AudioRecorder* recorder = Recorder();
  if (!recorder || !menu) return;
  // Exactly one of the two buttons is enabled in a known state: Record for 0, Stop for 1. In
  // another state the buttons and text keep their last values, but the list handling below still
  // runs.
  const int state = recorder->GetState();
  if (state == 0 || state == 1) {
    SetStopButtonEnabled(state == 1);
    SetCaptureButtonEnabled(state == 0);
    MenuElements::SetText(menu->FindElement("state_description"),
                          state == 0 ? kVoiceRecorderIdleText : kVoiceRecorderRecordingText);
  } else {
    PrintFunc(2, "Unhandled state in VoiceRecorderToolMenuHandler::Update()");
    PrintFuncNoLevel("File:%s\nline:%d\n", kVoiceRecorderMenuSource, __LINE__);
  }

  // This is a local copy, and `own` refers into it. Clearing `own` and writing the whole pair back
  // leaves the other hand's flag as it was read, so that panel still gets its rebuild.
  std::pair<bool, bool> dirty = recorder->GetAreMenusDirty();
  const bool primary = m_tool->GetIsPrimary();
  bool& own = primary ? dirty.first : dirty.second;
  if (own) {
    own = false;
    recorder->SetAreMenusDirty(dirty);
    m_listDirty = true;
  }
  if (m_listDirty) {
    RefreshRecordingsList();
    m_listDirty = false;
  }
}

// Rebuilds all rows from the recorder's file list instead of matching old rows to files. Without a
// recorder or scroll window it returns before touching anything.
void VoiceRecorderToolMenuHandler::RefreshRecordingsList() {
  AudioRecorder* recorder = Recorder();
  auto* list = dynamic_cast<ScrollWindow*>(menu ? menu->FindElement("recordings_scrollwindow")
                                                : nullptr);
  if (!recorder || !list) return;
  const std::vector<std::string> names = recorder->GetRecordingFiles();
  // Events are unregistered before the old rows are deleted and registered again only after the
  // new ones are added, so no registration is in force while the rows are being replaced.
  list->UnregisterEvents();
  list->DeleteChildren();
  float top = 0.0f;
  if (m_listItemTemplate) {
    for (const std::string& name : names) {
      std::unique_ptr<GUIElement> item = m_listItemTemplate->Clone();
      item->ClearLayoutConstraints();
      item->AddLayoutConstraint(LayoutConstraint::Left, LayoutConstraint::Abs, 0.0f);
      // Rows are stacked by their top offsets: three recordings lie at 0, 85 and 170 points.
      item->AddLayoutConstraint(LayoutConstraint::Top, LayoutConstraint::Pt, top);
      item->AddLayoutConstraint(LayoutConstraint::Right, LayoutConstraint::Abs, 0.0f);
      item->AddLayoutConstraint(LayoutConstraint::Height, LayoutConstraint::Abs, 0.15f);
      MenuElements::SetText(item->FindElement("ButtonLabel"), name);
      list->AddChild(std::move(item));
      top += kItemPitch;
    }
  }
  // The length follows the number of names, less 30: three recordings give 3 * 85 - 30 = 225.
  list->SetInternalLength(kItemPitch * float(names.size()) - 30.0f);
  list->SetSnapSize(75.0f);
  // The event mask depends on the hand, 8 for the primary and 16 for the other, so it must be
  // chosen from the tool that owns this panel.
  if (QF::EventManager* events = m_tool->GetCore()->GetEventManager())
    list->RegisterEvents(events, m_tool->GetIsPrimary() ? 8 : 16);
}
