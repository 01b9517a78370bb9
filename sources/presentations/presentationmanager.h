// PresentationManager: reads presentation files (".ovp") and plays their items in order.
//
// A presentation is a list of narrations and learning modules; files of format 3 or more
// keep a playing order of item kinds, older files play their narrations in list order. The
// manager hands a narration to the narration player and a learning module to the
// learning-module state, and `Update` starts the next item once both are idle. It also
// steps forward, back or to any item, films a presentation, reports durations and missing
// projects, and writes the learning modules' results to a CSV sheet in Documents when the
// last item ends.
//
// Refusals: reading logs its failure (error level, then the location line) and gives an
// empty or partly read `PresentationFile`; the HUD warnings "Invalid or Corrupt Presentation
// File", "Update Required" and "You are missing projects \nshown in this presentation" last
// 3,000 ms. An item that cannot start (a narration or module index past its list) stops the
// presentation and gives false.
// Ownership: Core owns the manager; the host's callbacks are not owned.
// Thread safety: the frame thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "datalibraries/presentationfile.h"
#include "qfframework/qffilesystem/qffilesystem.h"

class Core;
class CSharpCallback;

class PresentationManager {
 public:
  enum State : int32_t { Stopped = 0, Playing = 1 };

  explicit PresentationManager(Core* core) : m_core(core) {}
  PresentationManager(const PresentationManager&) = delete;
  PresentationManager& operator=(const PresentationManager&) = delete;

  // The whole file, deciphered with the presentation library's key when it is enciphered.
  // Not opened, enciphered without a key: an empty model (logged). Damaged: what was read
  // before the damage (logged).
  PresentationFile ReadPresentationFile(const boost::filesystem::path& path,
                                        QF::Location::Type location = QF::Location::Resources);

  // The library presentation whose file name without extension is `name`, from item
  // `startIndex`. False while playing (nothing else done), for an unknown name (logged as
  // "W: Presentation <name> not found"), an empty or unreadable file, a file of a newer
  // build, or an item that does not start. Past the refusal while playing and the file
  // checks, the play callback runs, also for an unknown name.
  bool PlayPresentation(const std::string& name, int32_t startIndex = 0);
  // A literal name is a name (not a path).
  bool PlayPresentation(const char* name, int32_t startIndex = 0) {
    return PlayPresentation(std::string(name), startIndex);
  }
  // The presentation file at `path` (relative: among the resources; absolute: as given),
  // from its first narration; the playing order is not consulted.
  bool PlayPresentation(const boost::filesystem::path& path);
  bool StartCurrentPresentationItem();
  bool PlayNextPresentationItem();
  bool PlayPreviousPresentationItem();
  bool SetPresentationIndex(int32_t index);
  // Item `index` of the playing order (0 when outside it) and the narration and module
  // items before it.
  void MoveIndexesForward(int32_t index);
  // Only while playing; the narration player is left to the caller.
  void StopPlaying(bool pending = false);
  // Starts the next item when the current one has ended; ends the presentation after the
  // last.
  void Update(float seconds);
  // Films the presentation into "<UserVideos>/<name>[n].mp4" (the title when `name` is
  // empty; reduced to one file name); returns the video's path.
  boost::filesystem::path RecordVideo(const std::string& name);
  // The projects of the library presentation `fileName` that the volume library lacks.
  std::vector<std::string> CheckProjects(const std::string& fileName);
  // Whether the current narration opens other projects than the loaded ones.
  bool WillNarrationChangeProjects();

  int32_t GetPresentationDuration(const std::string& name);
  int32_t GetCurrentPlayingPresentationDuration() const;
  // Seconds of the narrations before the first one named `narrationName`; the total when
  // none has that name.
  float GetElapsedPresentationTime(const std::string& narrationName) const;
  // The presentation being played (copies share its embedded files); empty when none.
  PresentationFile GetCurrentPresentation() const { return m_currentPresentation; }
  std::string GetCurrentPresentationFilePath() const { return m_currentPath.string(); }
  int32_t GetCurrentPresentationNumberOfItems() const;
  int32_t GetPresentationIndex() const;
  int32_t GetNarrationIndex() const { return m_narrationIndex; }
  int32_t GetLearningModuleIndex() const { return m_learningModuleIndex; }
  int32_t GetState() const { return m_state; }
  // Seconds of the presentation played before its current item.
  double GetElapsedSeconds() const { return double(m_elapsedSeconds); }
  void SetElapsedSeconds(double seconds) { m_elapsedSeconds = float(seconds); }
  bool GetIsPendingPlay() const { return m_isPendingPlay; }

  // The host's callbacks (not owned; null clears).
  void SetPlayPresentationCallback(CSharpCallback* callback) { m_playCallback = callback; }
  void SetStopPresentationCallback(CSharpCallback* callback) { m_stopCallback = callback; }
  void SetUpdateHighlightedNarrationCallback(CSharpCallback* callback) {
    m_highlightedNarrationCallback = callback;
  }
  void SetUpdatePresentationOverviewCallback(CSharpCallback* callback) {
    m_overviewCallback = callback;
  }
  void UpdatePresentationOverview();

  // Writes "<title>_<local time>.csv" in Documents from the current learning module's
  // exercises; nothing when the file does not open.
  void ExportLearningModuleResults();

 private:
  bool UsesOrder() const { return m_currentPresentation.header.GetVersion() >= 3; }
  PresentationFile::PresentationItemType CurrentItemType() const;
  // The build check; false (with the HUD warning) when this build is too old.
  bool BuildAllows() const;
  void StopItems();

  Core* m_core;
  PresentationFile m_currentPresentation;
  boost::filesystem::path m_currentPath;
  int32_t m_presentationIndex = 0;
  int32_t m_narrationIndex = 0;
  int32_t m_learningModuleIndex = 0;
  float m_elapsedSeconds = 0.0f;
  int32_t m_state = Stopped;
  bool m_isPendingPlay = false;
  CSharpCallback* m_highlightedNarrationCallback = nullptr;
  CSharpCallback* m_playCallback = nullptr;
  CSharpCallback* m_stopCallback = nullptr;
  CSharpCallback* m_overviewCallback = nullptr;
};

// One learning-module result field as a CSV field: quoted (RFC 4180) when it holds a comma,
// a double quote, CR or LF.
std::string PresentationCsvField(const std::string& field);
// Whole seconds (rounded, halves away from zero) as "hh:mm:ss", hours at least two digits.
std::string PresentationCsvTime(float seconds);
