// NarrationPlayer: records, stores, plays, pauses, trims, re-dubs and films narrations.
//
// A narration is the update stream a multi-user session would send, recorded with the
// presenter's voice. Recording switches the multiplayer client into its recording state over
// a growable memory file and seeds it with a snapshot of the shared state; playing reads that
// stream back frame by frame (double time, int32 length, the state records) and applies each
// record to the local world state, or forwards it to the session while connected.
//
// States (one vocabulary with the client's kind 226 and the world state's NarrationState):
// 0 idle, 1 recording, 2 playing, 3 paused, 4 recording stopped (kept until saved or
// discarded). Refusals log their error, then the location line naming
// "sources/narration/narrationplayer", return false and change nothing.
//
// Replay (narrationreplay.cpp): the recording file's position is the replay cursor and
// stands at a frame's time field between steps. Frames of a memory recording are viewed in
// place through one reused read-only memory file; nothing is allocated per frame.
//
// Ownership: the player owns its files, names and voice buffer; the callbacks are the host's
// and stay set until replaced. Core outlives the player; without a Core (test fixtures that
// only need the state) every operation that needs a manager does nothing.
// Thread safety: the frame thread only (the host's calls, the podium, the frame update and
// the capture manager's stepping all run there).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "datalibraries/presentationfile.h"
#include "narration/narrationfile.h"
#include "projectfileio/dbaccessor.h"
#include "qfframework/qffilesystem/qffilehandle.h"

class Core;
class CSharpCallback;
namespace QF {
class MemoryFileNoCopy;
}

class NarrationPlayer {
 public:
  enum State : int32_t { Idle = 0, Recording = 1, Playing = 2, Paused = 3, RecordingStopped = 4 };

  // One voice chunk: 1,354 signed 16-bit samples.
  static constexpr uint64_t kVoiceBytes = 2708;
  // Seconds of the countdown before a recording, and of each fade around a presentation's
  // narration.
  static constexpr float kCountdownSeconds = 3.0f;
  static constexpr float kFadeSeconds = 2.0f;
  // A frame step longer than this is a stall (a project load), not narration time.
  static constexpr float kLongFrameSeconds = 0.5f;
  // The thumbnail taken when a recording starts.
  static constexpr int kThumbnailWidth = 160, kThumbnailHeight = 90;

  explicit NarrationPlayer(Core* core);
  ~NarrationPlayer();
  NarrationPlayer(const NarrationPlayer&) = delete;
  NarrationPlayer& operator=(const NarrationPlayer&) = delete;

  // ---- Recording ------------------------------------------------------------------------
  // Starts the 3-second countdown under `name`; nothing while a countdown runs.
  void RecordWithCountdown(const std::string& name);
  // Idle only: the client records into a new memory file, seeded with the shared state.
  bool StartRecording();
  // Adds a non-empty name to the supplemental files the recording needs.
  void RequireSupplementalFile(const std::string& name);
  // Recording only: keeps the projects and duration, ends the client's session and reloads
  // the annotation managers from the projects' databases; state 4.
  bool StopRecording();
  // Stores the recording in the narration library (and the cloud when signed in); idle.
  // No state check. False when the library could not write it (the recording is kept then,
  // state unchanged, so that nothing recorded is lost).
  bool SaveRecording();
  // Drops the recording; idle. No state check.
  void DiscardRecording();
  // Queues the cloud upload of a written narration (signed in, VR auto-binding on).
  void UploadNarrationFile(const std::string& path);

  // ---- Playing --------------------------------------------------------------------------
  bool Play(const std::string& name);
  bool PlayPresentation(const PresentationFile::Narration& narration);
  // Plays only the opening state of `name`, stopping once its viewer pose is applied.
  bool RestoreState(const std::string& name);
  bool PausePlaying();
  bool ResumePlaying();
  bool StopPlaying();
  // Paused only: keeps the part played so far as the narration and stops.
  bool TrimRemaining();
  // Films the playing narration into "<UserVideos>/<name>[n].mp4".
  void RecordVideo();
  // The library narration "<name>.ovn"; a default record (logged) when the library lacks it
  // or it does not open. A damaged file throws the serialisation error.
  NarrationFile ReadNarrationFile(const std::string& name);

  // ---- Replay (narrationreplay.cpp) -----------------------------------------------------
  void Update(float seconds);
  void SetIsRedubbingAudio(bool on);
  // Takes one captured voice chunk (at most 2,708 bytes are kept) while re-dubbing.
  void UpdateAudioBuffer(const void* samples, uint64_t byteCount, double time);
  void RedubAudioBuffer(QF::FileHandle& frame, const QF::FileHandle& redubFile, double time,
                        int32_t length);

  // ---- Queries and plain setters ---------------------------------------------------------
  int32_t GetState() const { return m_state; }
  // For fixtures that stand a state in without running it.
  void SetState(int32_t state) { m_state = State(state); }
  double GetElapsedSeconds() const { return double(m_elapsedSeconds); }
  void SetElapsedSeconds(double seconds) { m_elapsedSeconds = float(seconds); }
  // Read position over size of the open recording; 0 without one.
  float GetPlaybackPercentage() const;
  const std::string& GetPlayingNarrationName() const { return m_playingName; }
  std::string GetCurrentRecordingName() const { return m_recordingFile.GetPath().string(); }
  std::vector<std::string> GetRecordingNames() const;
  std::vector<std::string> GetRecordingRequiredProjects(const std::string& name);
  std::vector<std::string> GetRecordingRequiredSupplementalFiles(const std::string& name);
  int32_t GetRecordingDurationSeconds(const std::string& name);
  static std::string GetTimeStampFilename();
  static int32_t GetSerializedSize(const std::string& value);
  static int32_t GetSerializedSize(const std::vector<std::string>& values);
  void InjectDB(ProjectIO::DBAccessor db) { m_db = std::move(db); }
  const ProjectIO::DBAccessor& GetCurrentDBAccessor() const { return m_db; }
  bool InterfacesShouldHide() const { return m_state == Recording && m_thumbnailFrames > 0; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  void SetAreMenusDirty(std::pair<bool, bool> dirty) { m_menusDirty = dirty; }
  std::pair<bool, bool> GetHidePrompt() const { return m_hidePrompt; }
  void SetHidePrompt(std::pair<bool, bool> hide) { m_hidePrompt = hide; }
  std::pair<bool, bool> GetShouldUpdateVolumeSlider() const { return m_volumeSlider; }
  void SetShouldUpdateVolumeSlider(bool left, bool right) { m_volumeSlider = {left, right}; }
  bool GetIsRedubbingAudio() const { return m_isRedubbing; }
  bool GetIsRestoringState() const { return m_isRestoringState; }
  void SetIsRestoringState(bool restoring) { m_isRestoringState = restoring; }
  bool GetHasAppliedViewerPosition() const { return m_hasAppliedViewerPosition; }
  void SetHasAppliedViewerPosition(bool applied) { m_hasAppliedViewerPosition = applied; }
  bool GetIsThirdPerson() const { return m_isThirdPerson; }
  glm::vec3 GetLastViewerPosition() const { return m_lastViewerPosition; }
  float GetNextTimeMultiplier() const { return m_timeMultiplier; }
  void SetNextTimeMultiplier(float multiplier) { m_timeMultiplier = multiplier; }
  void SetFastForwardPressed(bool pressed) { m_fastForward = pressed; }
  float GetCountdownSeconds() const { return m_countdownSeconds; }
  float GetFadeOutSeconds() const { return m_fadeOutSeconds; }
  float GetFadeInSeconds() const { return m_fadeInSeconds; }
  const std::set<std::string>& GetRequiredSupplementalFiles() const { return m_supplemental; }
  const QF::FileHandle& GetRecordingFile() const { return m_recordingFile; }
  const QF::FileHandle& GetPreviewFile() const { return m_previewFile; }
  const QF::FileHandle& GetRedubFile() const { return m_redubFile; }
  const NarrationFile& GetNarration() const { return m_narration; }
  void SetNarrationPlayCallback(CSharpCallback* callback) { m_playCallback = callback; }
  void SetNarrationPlayingCallback(CSharpCallback* callback) { m_playingCallback = callback; }
  void SetNarrationStopCallback(CSharpCallback* callback) { m_stopCallback = callback; }
  void SetVolumeCallback(CSharpCallback* callback) { m_volumeCallback = callback; }
  void PerformVolumeCallback();

 private:
  // Logs the message at error level with the location line of this unit; false.
  static bool Refuse(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
  // `found` tells a record read from the library from the default one given when it is not.
  NarrationFile ReadNarrationFile(const std::string& name, bool& found);
  // The shared start of Play and PlayPresentation, after the recording file is set.
  void BeginPlaying(const std::string& name);
  void SendSnapshot();
  void SendProjectSnapshot(bool attached);
  void TakeThumbnail();
  void ReinjectAnnotationDatabases();
  void SetMenuStateOfNarration(uint16_t state);
  // One frame's records: applied locally or forwarded to the session.
  void ApplyFrame(QF::FileHandle& frame);
  void ForwardFrame(const QF::FileHandle& frame);
  // Step 4 of the replay; false when the step ends there.
  bool ReplayStep(float& dt, bool connected);
  void ApplyViewerPose(bool connected);
  void Spin(float dt);
  // Views a copy of the `length` bytes at `at` of a recording that lends no memory.
  void CopyFrame(uint64_t at, int32_t length);
  // Logs that the recording is damaged (`what`) and stops; false.
  bool Damaged(const char* what);

  Core* m_core;
  State m_state = Idle;
  ProjectIO::DBAccessor m_db;
  QF::FileHandle m_recordingFile;
  float m_timeMultiplier = 1.0f;
  std::pair<bool, bool> m_menusDirty{false, false};
  std::pair<bool, bool> m_hidePrompt{false, false};
  bool m_isRedubbing = false;
  std::string m_playingName;
  std::string m_recordingName;
  QF::FileHandle m_redubFile;
  std::set<std::string> m_supplemental;
  std::unique_ptr<std::array<uint8_t, kVoiceBytes>> m_voice;
  float m_elapsedSeconds = 0.0f;
  float m_fadeOutSeconds = 0.0f;
  float m_fadeInSeconds = 0.0f;
  float m_countdownSeconds = 0.0f;
  bool m_newVoice = false;
  double m_lastVoiceTime = -1.0;
  NarrationFile m_narration;
  int32_t m_lastClientState = 0;
  int32_t m_durationSeconds = 0;
  std::vector<std::string> m_requiredProjects;
  bool m_hasAppliedViewerPosition = false;
  // The viewer stands at the narrator's head: the frames so far carry a head pose but no
  // viewer position, which a later frame may still bring.
  bool m_viewerAtHead = false;
  bool m_isThirdPerson = false;
  glm::vec3 m_lastViewerPosition{0.0f};
  CSharpCallback* m_playingCallback = nullptr;
  CSharpCallback* m_playCallback = nullptr;
  CSharpCallback* m_stopCallback = nullptr;
  CSharpCallback* m_volumeCallback = nullptr;
  bool m_fastForward = false;
  std::pair<bool, bool> m_volumeSlider{false, false};
  bool m_isRestoringState = false;
  // A presentation's narration is played from the presentation and is not the library's
  // to change: trimming and re-dubbing it are refused.
  bool m_isPresentationNarration = false;
  QF::FileHandle m_previewFile;
  int32_t m_thumbnailFrames = 0;

  // The replay's frame: a read-only view re-pointed at each frame of a memory recording,
  // or the copy buffer for a recording that lends no pointer. Made once.
  QF::MemoryFileNoCopy* m_frameView = nullptr;  // owned by m_frame
  QF::FileHandle m_frame;
  std::vector<uint8_t> m_frameBuffer;
  // The narration menu state last handed to the menus' mirror (none yet: above 16 bits).
  static constexpr int32_t kNoMenuState = 0x10000;
  int32_t m_mirroredMenuState = kNoMenuState;
  // The 1,400-byte buffer forwarded packets are built in.
  std::vector<uint8_t> m_packetBuffer;
};
