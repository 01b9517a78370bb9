// The narrator tool's components as the tool framework creates them by name.
//
// NarratorToolLogic: binds the hand's radial menu to the narration player by the player's
// state (section 0 play or pause, section 1 record or stop, sections 2 and 3 the slides or,
// while playing, fast forward), draws the microphone level meter, the recording light and
// the played time at the controller's tip, and asks whether a stopped recording is saved.
// NarratorToolMenuHandler: the tool's menu ("NarratorToolMenu.xml"): the list of the
// narration library's narrations by folder and of the presentation library's presentations
// (copies of "NarratorToolButtonTemplate.xml", 85 points apart), the selection the play
// commands act on, the player's buttons, the filter by the open projects and the narration
// volume ("narratorVolume"). The list is rebuilt lazily: actions only ask for it.
// Per-hand flags of the player (menus dirty, hide prompt, volume slider) come in pairs whose
// first flag is the primary (right) hand's.
// Thread safety: the frame thread (radial callbacks, GUI actions and prompt answers included).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class Core;
class GUIElement;
class NarrationPlayer;
class NarratorToolMenuHandler;
namespace QF {
class Texture;
}

class NarratorToolLogic : public ToolComponent {
 public:
  explicit NarratorToolLogic(Tool* tool);
  ~NarratorToolLogic() override;

  void Update(float seconds) override;

  void SetPlayButton(bool shown, bool showPlay);
  void SetRecordButton(bool shown, bool showRecord);
  void SetSlideButtons();
  void SetFastForwardButton();
  void ShowSavePrompt();
  // Records under the teleprompter's script, the open project or a time stamp, after the
  // countdown; nothing while the session client is connected or paused.
  void StartRecording();
  static void RecordWithCountdown(Core* core);

  // A new recording's name: the teleprompter's current script while it is shown with
  // scripts, else the open project's name, else a time stamp.
  static std::string ChooseRecordingName(Core* core);
  // The read-out "<c#aaaaaaff>m:ss</c> <b>/ m:ss</b>" of whole elapsed and total seconds.
  static std::string FormatPlayedTime(double elapsedSeconds, double totalSeconds);
  float GetBlinkTime() const { return m_blinkTime; }

 private:
  enum Command { Play, Pause, Record, Stop, FastForward, NextSlide, PreviousSlide, Save, Discard };
  enum Icon { PlayIcon, PauseIcon, CaptureIcon, StopIcon, NextIcon, PreviousIcon };
  // What a section shows; a section is set again only when this changes, since each icon
  // builds a material.
  enum Binding { Unbound, Hidden, PlayBinding, PauseBinding, RecordBinding, StopBinding,
                 SlideBinding, FastForwardBinding, EmptyBinding };

  void Initialize();
  NarrationPlayer* Player() const;
  NarratorToolMenuHandler* Menu() const;
  void Bind(int section, Binding binding, Icon icon, Command command, const char* label);
  void Unbind(int section, int kind);
  // No icon, no chosen-callback and no label on `section`.
  void Hide(int section);
  void StepSlide(bool forwards);
  void DrawOverlays(float seconds);
  void DrawPlayedTime(const glm::vec3& tip, const glm::vec3& y, const glm::vec3& z);

  bool m_initialized = false;
  float m_blinkTime = 0.0f;
  int32_t m_previousState = 0;
  std::array<std::shared_ptr<QF::Texture>, 6> m_icons;
  std::array<std::function<void()>, 9> m_commands;
  std::array<Binding, 4> m_bindings{Unbound, Unbound, Unbound, Unbound};
};

class NarratorToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr float kItemPitch = 85.0f;

  explicit NarratorToolMenuHandler(Tool* tool);
  ~NarratorToolMenuHandler() override;

  GUIElement* LoadMenu() override;
  // A fresh tree of the layout, nothing set and nothing kept.
  GUIElement* LoadDetachedMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void Update(float seconds) override;

  std::string GetSelectedName() const { return m_selection; }
  bool IsPresentationSelected() const { return m_selectionIsPresentation; }
  void ClearSelection() { m_selection.clear(); }

  void SetPlaybackButtons(bool active, bool playing);
  void SetCaptureButton(bool active);
  void SetDeleteButton(bool active);
  void SetTrimButton(bool active);
  void SetStateDescription(const std::string& text);
  void RebuildList();
  void DeleteSelectedNarration();

  bool GetRefresh() const { return m_refresh; }
  const boost::filesystem::path& GetCurrentFolder() const { return m_currentFolder; }
  bool GetFilter() const { return m_filter; }

 private:
  NarrationPlayer* Player() const;
  uint64_t HandMask() const { return m_tool->GetIsPrimary() ? 8 : 16; }
  void SetActive(const char* name, bool active);
  void ShowVolume(float volume);
  void StopFromMenu(bool capturing);

  std::unique_ptr<GUIElement> m_buttonTemplate;
  std::string m_selection;
  bool m_selectionIsPresentation = false;
  bool m_refresh = false;
  bool m_projectWasOpen = false;
  bool m_filter = false;
  bool m_narrationsExpanded = true;
  bool m_presentationsExpanded = true;
  boost::filesystem::path m_currentFolder = "narration";
  int32_t m_previousState = 0;
};
