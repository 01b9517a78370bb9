// ScreenSaver: exhibit mode's screen saver. While exhibit mode is on and the virtual display
// is in use, a head that stays still for 15 s switches it on: the intro sequence plays and
// the library's exhibit volumes (notes holding one of the "exhibitModeKeywords") open one
// after another, one every 38 s; a head that moves switches it off and hands the view back.
// Putting the headset on resets the camera to the start of the keyframe sequence.
// Thread safety: the frame thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "datalibraries/volumelibrary.h"

class Core;
class Toolchain;

class ScreenSaver {
 public:
  // Stillness that switches the screen saver on; seconds each volume is shown.
  static constexpr float kIdleSeconds = 15.0f;
  static constexpr float kCycleSeconds = 38.0f;
  // Head movement (world units) that restarts the idle timer while off, and that switches
  // the screen saver off.
  static constexpr float kIdleMovement = 0.005f;
  static constexpr float kWakeMovement = 0.05f;

  explicit ScreenSaver(Core* core) : m_core(core) {}
  ScreenSaver(const ScreenSaver&) = delete;
  ScreenSaver& operator=(const ScreenSaver&) = delete;

  void SetToolchain(std::shared_ptr<Toolchain> toolchain) { m_toolchain = std::move(toolchain); }
  bool GetIsExhibitMode() const { return m_exhibitMode; }
  // Turning exhibit mode on puts both hands back to the transform tool and hides views 1
  // and 4 of the virtual display; turning it off changes nothing else.
  void SetIsExhibitMode(bool exhibit);
  bool GetIsScreenSaverOn() const { return m_on; }
  // Shows or hides the screen saver without its transitions (for callers that drive it).
  void SetIsScreenSaverOn(bool on) { m_on = on; }
  void Update(float seconds);
  // The distance of the VR back end's head from the stored reference; 0 without a back end.
  float GetHeadDistance() const;
  // Opens the exhibit volume after the open one in library order (wrapping round); nothing
  // when the walk comes back to the open one, or after one pass without a candidate.
  void OpenNextProject();

  // The exhibit keywords of "exhibitModeKeywords": split at commas (adjacent ones count as
  // one), each trimmed of white space.
  static std::vector<std::string> Keywords(const std::string& text);
  // The index of the entry OpenNextProject opens: the first entry after the open one (by
  // name; from the first entry when `openName` is empty), wrapping round, whose notes hold
  // a keyword and whose path `isProject` accepts; -1 when there is none.
  static int NextExhibitEntry(const std::vector<VolumeLibrary::LibraryEntry>& entries,
                              const std::string& openName,
                              const std::vector<std::string>& keywords,
                              const std::function<bool(const std::string&)>& isProject);

 private:
  glm::vec3 CurrentHeadPosition() const;
  void SwitchOn();
  void SwitchOff();

  Core* m_core;
  glm::vec3 m_headPosition{0.0f};
  float m_cycleTimer = 0.0f;
  float m_idleTimer = 0.0f;
  std::shared_ptr<Toolchain> m_toolchain;
  bool m_on = false;
  bool m_exhibitMode = false;
  bool m_headsetWorn = false;
};
