// The voice recorder tool's components as the tool framework creates them by name.
//
// VoiceRecorderToolLogic: records the microphone through the core's `AudioRecorder` from the
// radial menu (section 0: Record while idle, Stop while recording) and draws, at the
// controller's tip, a five-bar level meter of the captured amplitude and, while recording, a
// blinking red light.
// VoiceRecorderToolMenuHandler: the tool's panel ("VoiceRecorderToolMenu.xml"): the
// recorder's state, Record and Stop, and the list of the run's recordings (one copy of
// "NarratorToolButtonTemplate.xml" each, 85 points apart). A stop raises both of the
// recorder's menus-dirty flags (first: the primary hand), so that both hands' lists show the
// new file; each panel clears its own flag when it rebuilds.
// Thread safety: the frame thread.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "toolchain/tool.h"
#include "toolchain/toolmenuhandler.h"

class AudioRecorder;
class GUIElement;
namespace QF {
class Texture;
}

class VoiceRecorderToolLogic : public ToolComponent {
 public:
  explicit VoiceRecorderToolLogic(Tool* tool);
  ~VoiceRecorderToolLogic() override;

  void Update(float seconds) override;
  // Radial section 0 for the recorder's state: Record (icon 0, callback 0) while idle, Stop
  // (icon 1, callback 1) while recording; another state is logged and changes nothing.
  void SetRecordSection(int recorderState);
  float GetPhase() const { return m_phase; }

 private:
  // Loads the icons, makes the callbacks and labels the centre; once a radial menu is there.
  void Initialize();
  AudioRecorder* Recorder() const;
  void DrawMeter(float seconds);

  bool m_initialized = false;
  float m_phase = 0.0f;
  // Kept bar heights; a bar whose kept height is above its target shows that height, eased
  // down. Nothing raises them, so the bars show their targets.
  std::array<float, 5> m_levels{};
  std::array<std::shared_ptr<QF::Texture>, 2> m_icons;
  std::array<std::function<void()>, 2> m_callbacks;
  // The recorder state section 0 was last bound for (-1: none yet): icons are set only on a
  // change, since each setting builds a material.
  int m_boundState = -1;
};

class VoiceRecorderToolMenuHandler : public ToolMenuHandler {
 public:
  static constexpr float kItemPitch = 85.0f;

  explicit VoiceRecorderToolMenuHandler(Tool* tool);
  ~VoiceRecorderToolMenuHandler() override;

  GUIElement* LoadMenu() override;
  void EventReceiver_OnEvent(const QF::BasicEvents::GUIAction& action) override;
  void Update(float seconds) override;

  void SetCaptureButtonEnabled(bool enabled);
  void SetStopButtonEnabled(bool enabled);
  void RefreshRecordingsList();
  bool GetListDirty() const { return m_listDirty; }

 private:
  AudioRecorder* Recorder() const;
  void SetButtonEnabled(const char* name, bool enabled);

  std::unique_ptr<GUIElement> m_listItemTemplate;
  bool m_listDirty = false;
};
