/* `NarrationPlayer`: recording, playing, pausing, trimming and redubbing narrations, and the
 * host's callbacks on play, every update, stop and volume changes.
 *
 * The player holds the callbacks it is given and never frees them: the host keeps each alive
 * while it is installed. The database accessor it answers is its own, handed out in place.
 * The serialised sizes are worked out without the player.
 */

%{
#include "narration/narrationplayer.h"
%}

class Core;

// The player serves one core: a null one is refused.
OV_ADDRESS_REFUSES_NULL(Core *, core, "Attempt to dereference null Core")

class NarrationPlayer {
 public:
  NarrationPlayer(Core *core);
  ~NarrationPlayer();

  void DiscardRecording();
  void PerformVolumeCallback();
  void RecordVideo();
  bool SaveRecording();

  bool GetHasAppliedViewerPosition() const;
  bool GetIsRedubbingAudio() const;
  bool GetIsRestoringState() const;
  bool GetIsThirdPerson() const;
  bool InterfacesShouldHide() const;
  bool PausePlaying();
  bool ResumePlaying();
  bool StopPlaying();
  bool StopRecording();
  bool TrimRemaining();

  int32_t GetState() const;
  double GetElapsedSeconds() const;
  float GetNextTimeMultiplier() const;
  float GetPlaybackPercentage() const;

  std::pair< bool,bool > GetAreMenusDirty() const;
  std::pair< bool,bool > GetHidePrompt() const;
  std::pair< bool,bool > GetShouldUpdateVolumeSlider() const;

  std::string GetCurrentRecordingName() const;
  std::string GetPlayingNarrationName() const;

  std::vector< std::string > GetRecordingNames() const;
  glm::vec3 GetLastViewerPosition() const;
  const ProjectIO::DBAccessor &GetCurrentDBAccessor() const;

  void SetAreMenusDirty(std::pair< bool,bool > const &dirty);
  void SetHidePrompt(std::pair< bool,bool > const &hide);
  void SetFastForwardPressed(bool pressed);
  void SetIsRedubbingAudio(bool on);
  void SetIsRestoringState(bool restoring);
  void SetShouldUpdateVolumeSlider(bool left, bool right);
  void SetNextTimeMultiplier(float multiplier);
  void Update(float seconds);

  bool Play(const std::string &name);
  bool RestoreState(const std::string &name);
  void RecordWithCountdown(const std::string &name);
  void RequireSupplementalFile(const std::string &name);
  int32_t GetRecordingDurationSeconds(const std::string &name);
  std::vector< std::string > GetRecordingRequiredProjects(const std::string &name);
  std::vector< std::string > GetRecordingRequiredSupplementalFiles(const std::string &name);
  NarrationFile ReadNarrationFile(const std::string &name);

  void InjectDB(ProjectIO::DBAccessor db);
  bool PlayPresentation(const PresentationFile::Narration &narration);
  // The frame is read through a copy of the host's handle (a copy shares its file).
  void RedubAudioBuffer(QF::FileHandle frame, QF::FileHandle redubFile, double time,
                        int32_t length);
  // At most one voice block (2708 bytes) of the host's bytes is taken.
  void UpdateAudioBuffer(const void *samples, unsigned int byteCount, double time);

  void SetNarrationPlayCallback(CSharpCallback *callback);
  void SetNarrationPlayingCallback(CSharpCallback *callback);
  void SetNarrationStopCallback(CSharpCallback *callback);
  void SetVolumeCallback(CSharpCallback *callback);
};

%extend NarrationPlayer {
  std::string GetTimeStampFilename() { return NarrationPlayer::GetTimeStampFilename(); }
  int32_t GetSerializedSize(const std::vector< std::string > &values) {
    return NarrationPlayer::GetSerializedSize(values);
  }
  int32_t GetSerializedSize(const std::string &value) {
    return NarrationPlayer::GetSerializedSize(value);
  }
}

%clear Core *core;
