// RoomManager: the virtual meeting room around the volume, and the block of text lines the
// monitor view shows.
//
// So far it keeps the text block: lines pushed during a frame collect in the pending block
// and `Update` makes them the shown block, so the shown text is always one whole frame's
// lines. It also keeps the room's progress bar (a caption and a fraction) that long jobs such
// as exports drive, the room's visible state, and records the window hiding the skybox asks
// for. The room scene, its seats and displays come with the room's own code; until then the
// room has no scene node, the bar has no drawing and the displays show nothing.
// Thread safety: the frame thread.
#pragma once

#include <string>

#include <glm/vec3.hpp>

class Core;

namespace QF {
class Mesh;
}

class ITransformation;
class RoomManager {
 public:
  // A line is formatted into this many bytes (the terminator included).
  static constexpr size_t kLineBytes = 1024;

  RoomManager() = default;
  RoomManager(const RoomManager&) = delete;
  RoomManager& operator=(const RoomManager&) = delete;

  // Builds the room scene.
  void Init(Core* core) { m_core = core; }
  // The room's scene node for the current skybox and table; null (so far always).
  QF::Mesh* GetNode() { return nullptr; }
  // Appends a line feed and the formatted line to the pending block. Text from elsewhere
  // goes in as an argument ("%s"), never as the format.
  void PushTextline(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The pending block becomes the shown block; a new pending block starts.
  void Update(float seconds);
  const std::string& GetShownText() const { return m_shownText; }

  // Shows the progress bar with the caption, at 0.
  void OpenProgressBar(std::string caption);
  // The bar's fraction; ignored while the bar is closed or for a value that is not finite.
  void UpdateProgressBar(float fraction);
  // Hides the bar, drops its caption and resets its progress.
  void CloseProgressBar();
  bool IsProgressBarOpen() const { return m_progressOpen; }
  const std::string& GetProgressBarCaption() const { return m_progressCaption; }
  float GetProgressBarValue() const { return m_progress; }
  // 1 shown, 0 hidden.
  int GetRoomVisibilityState() const { return m_visibleState; }
  void SetRoomVisibleState(int state) { m_visibleState = state; }
  // Hides the windows for skyboxes of their own (negative ids); the calls are counted.
  void HideWindows(bool hide) {
    m_windowsHidden = hide;
    ++m_hideWindowsCalls;
  }
  bool GetWindowsHidden() const { return m_windowsHidden; }
  int GetHideWindowsCalls() const { return m_hideWindowsCalls; }
  void SetHighlightedChair(int /*chair*/, const glm::vec3& /*position*/) {}
  // Places a project in front of the user's chair (mirror mode); the chairs come with the room.
  void MoveTransformToFrontOfChair(ITransformation*) {}
  // The room's capture display shows the current slide.
  void DisplaySlideRaster() {}

 private:
  Core* m_core = nullptr;
  int m_visibleState = 1;
  bool m_windowsHidden = false;
  int m_hideWindowsCalls = 0;
  std::string m_pendingText;
  std::string m_shownText;
  bool m_progressOpen = false;
  std::string m_progressCaption;
  float m_progress = 0.0f;
};
