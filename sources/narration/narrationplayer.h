// NarrationPlayer: records and plays narrations (the session's updates with voice).
//
// So far it keeps its state (0 idle, 1 recording, 2 playing, 3 paused) and the restoring flag
// as plain values; recording and playback come with the narrations.
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <vector>

#include "projectfileio/dbaccessor.h"

class Core;

class NarrationPlayer {
 public:
  explicit NarrationPlayer(Core*) {}
  NarrationPlayer(const NarrationPlayer&) = delete;
  NarrationPlayer& operator=(const NarrationPlayer&) = delete;
  // Advances the player by `seconds`; so far only its clock moves while it plays.
  void Update(float seconds) {
    if (m_state == 2) m_elapsedSeconds += double(seconds);
  }
  // Seconds played of the current narration.
  double GetElapsedSeconds() const { return m_elapsedSeconds; }
  void SetElapsedSeconds(double seconds) { m_elapsedSeconds = seconds; }
  // Whether the playback has placed the viewer at the narrator's recorded position yet.
  bool GetHasAppliedViewerPosition() const { return m_hasAppliedViewerPosition; }
  void SetHasAppliedViewerPosition(bool applied) { m_hasAppliedViewerPosition = applied; }
  int GetState() const { return m_state; }
  void SetState(int state) { m_state = state; }
  // Playing (2) to paused (3) and back; stopping returns to idle (0). Other states stay.
  void PausePlaying() {
    if (m_state == 2) m_state = 3;
  }
  void ResumePlaying() {
    if (m_state == 3) m_state = 2;
  }
  void StopPlaying() {
    if (m_state == 2 || m_state == 3) m_state = 0;
  }
  bool GetIsRestoringState() const { return m_isRestoringState; }
  // Whether menus and tools hide while a narration plays; whether its camera is third person.
  bool InterfacesShouldHide() const { return false; }
  bool GetIsThirdPerson() const { return false; }
  float GetPlaybackPercentage() const { return 0.0f; }
  void SetIsRestoringState(bool restoring) { m_isRestoringState = restoring; }
  // Notes, while recording, that the narration shows the supplemental file `name` (once).
  void RequireSupplementalFile(const std::string& name) {
    if (m_state != 1) return;
    for (const std::string& known : m_requiredFiles)
      if (known == name) return;
    m_requiredFiles.push_back(name);
  }
  const std::vector<std::string>& GetRequiredSupplementalFiles() const { return m_requiredFiles; }
  // The opened project's database, where its narrations are kept.
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }

 private:
  int m_state = 0;
  double m_elapsedSeconds = 0.0;
  bool m_hasAppliedViewerPosition = false;
  bool m_isRestoringState = false;
  ProjectIO::DBAccessor m_db;
  std::vector<std::string> m_requiredFiles;
};
