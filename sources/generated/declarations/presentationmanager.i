/* `PresentationManager`: plays the library's presentations item by item, steps between
 * items, reads presentation files, films a presentation and reports durations and missing
 * projects; the host's callbacks on play, stop, overview changes and each move to the next
 * item. It serves one core: a null one is refused.
 *
 * The player holds the callbacks it is given and never frees them: the host keeps each alive
 * while it is installed. Elapsed seconds cross as 32-bit floats; filming answers nothing.
 */

%{
#include "presentations/presentationmanager.h"
%}

class Core;
class CSharpCallback;

OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class PresentationManager {
 public:
  PresentationManager(Core *core);
  ~PresentationManager();

  PresentationFile ReadPresentationFile(boost::filesystem::path &path,
                                        QF::Location::Type location = QF::Location::Resources);
  bool PlayPresentation(std::string const &name, int32_t startIndex = 0);
  bool PlayPresentation(boost::filesystem::path &path);
  bool StartCurrentPresentationItem();
  bool PlayNextPresentationItem();
  bool PlayPreviousPresentationItem();
  bool SetPresentationIndex(int32_t index);
  void MoveIndexesForward(int32_t index);
  void StopPlaying(bool pending = false);
  void Update(float seconds);
  void RecordVideo(std::string const &name);
  std::vector< std::string > CheckProjects(std::string const &fileName);
  bool WillNarrationChangeProjects();

  int32_t GetPresentationDuration(std::string const &name);
  int32_t GetCurrentPlayingPresentationDuration() const;
  float GetElapsedPresentationTime(std::string const &narrationName) const;
  PresentationFile GetCurrentPresentation() const;
  boost::filesystem::path GetCurrentPresentationFilePath() const;
  int32_t GetCurrentPresentationNumberOfItems() const;
  int32_t GetPresentationIndex() const;
  int32_t GetState() const;
  float GetElapsedSeconds() const;
  void SetElapsedSeconds(float seconds);
  bool GetIsPendingPlay() const;

  void SetPlayPresentationCallback(CSharpCallback *callback);
  void SetStopPresentationCallback(CSharpCallback *callback);
  void SetUpdateHighlightedNarrationCallback(CSharpCallback *callback);
  void SetUpdatePresentationOverviewCallback(CSharpCallback *callback);
  void UpdatePresentationOverview();
};

%clear Core *core;
