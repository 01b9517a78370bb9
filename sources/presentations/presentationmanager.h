// PresentationManager: plays presentations (items that open projects and views).
//
// So far it keeps its state (0 idle, 1 playing) and the current presentation as plain values,
// and records what the menus ask of it (steps, stops, the presentation to play); loading and
// playing presentations come with the presentations.
// Thread safety: the frame thread.
#pragma once

#include <string>
#include <vector>

#include "datalibraries/presentationfile.h"

class Core;

class PresentationManager {
 public:
  explicit PresentationManager(Core*) {}
  PresentationManager(const PresentationManager&) = delete;
  PresentationManager& operator=(const PresentationManager&) = delete;
  void Update(float) {}
  int GetState() const { return m_state; }
  // Seconds of the presentation played before its current item.
  double GetElapsedSeconds() const { return m_elapsedSeconds; }
  void SetElapsedSeconds(double seconds) { m_elapsedSeconds = seconds; }
  void SetState(int state) { m_state = state; }
  // The presentation being played (copies share its embedded files).
  PresentationFile GetCurrentPresentation() const { return m_presentation; }
  void SetCurrentPresentation(PresentationFile presentation) {
    m_presentation = std::move(presentation);
  }
  // One item forward or back (while playing).
  void PlayNextPresentationItem() { ++m_steps; }
  void PlayPreviousPresentationItem() { --m_steps; }
  int GetItemSteps() const { return m_steps; }
  void StopPlaying(bool) {
    m_state = 0;
    ++m_stops;
  }
  int GetStopCount() const { return m_stops; }
  // The presentation `name` (a path in the presentation folder, without extension or with).
  void PlayPresentation(const std::string& name, bool = false) { m_lastPlayed = name; }
  const std::string& GetLastPlayed() const { return m_lastPlayed; }
  void UpdatePresentationOverview() { ++m_overviewUpdates; }
  int GetOverviewUpdates() const { return m_overviewUpdates; }
  // Whether the narration about to play needs other projects than those open (so far only
  // what was set).
  bool WillNarrationChangeProjects() const { return m_narrationChangesProjects; }
  void SetWillNarrationChangeProjects(bool changes) { m_narrationChangesProjects = changes; }

 private:
  int m_state = 0;
  double m_elapsedSeconds = 0.0;
  PresentationFile m_presentation;
  int m_steps = 0;
  int m_stops = 0;
  int m_overviewUpdates = 0;
  std::string m_lastPlayed;
  bool m_narrationChangesProjects = false;
};
