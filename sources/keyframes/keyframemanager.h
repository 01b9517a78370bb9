// KeyFrameManager: the time line of key frames (whole milliseconds) and its two tracks.
//
// Track 0, the intro track (`CameraValueTrack`), plays only while the intro sequence is on;
// track 1, the user track (`WorldStateTrack`), holds the key frames users record and is stored
// with the project (`InjectDB`). While key frames are active each update lets the playing
// track apply its value, advances the time by the frame's duration (carrying fractions of a
// millisecond), loops after the last key frame's hold and keeps the projects' movie frame in
// step; paused, the user track draws its preview (the key frames' viewpoints and numbers): on
// the monitor always, in the headset only while the key-frame tool is in a hand (the tool says
// so every frame with `KeepPreviewShown`), so that it goes when the tool is put down. It also
// prepares the renderer for a video capture (forced high-resolution blocks, the "Performance"
// setting and foveation put aside and back) and resets the camera and the room placement.
// Ownership: Core owns the one manager; the tracks are shared with whoever asks for them.
// Thread safety: the frame thread.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "keyframes/cameravaluetrack.h"
#include "keyframes/itrack.h"
#include "keyframes/worldstatetrack.h"
#include "projectfileio/dbaccessor.h"

class BaseProject;
class Core;
class InteractivePointObject;
class VoxelProject;
namespace QF {
class Texture;
}

class KeyFrameManager {
 public:
  // The length of the time line shown to a user without later key frames.
  static int32_t s_defaultTotalTime;

  explicit KeyFrameManager(Core* core);
  KeyFrameManager(const KeyFrameManager&) = delete;
  KeyFrameManager& operator=(const KeyFrameManager&) = delete;

  void Update(float seconds);

  int GetTime() const { return m_time; }
  int GetLastTime() const { return m_lastTime; }
  int GetTotalTime() const { return m_totalTime; }
  // The latest end of the user track and, while the intro plays, of the intro track; 0 when
  // empty.
  int GetEndTime() const;
  // A negative time is ignored. `apply` lets the playing track (the intro while it plays,
  // else the user track) apply the time; the projects' frames follow in any case.
  void SetTime(int milliseconds, bool apply);
  // The next (or previous) key frame's time on `track`, wrapping round; nothing when empty.
  void JumpTimeToKeyFrame(int track, bool forward);
  // Moves the key frame under the time with the cursor to `time`; later ones keep their
  // distance. Nothing when the track refuses the move.
  void SetTimeAndMoveKeyFrame(int track, int time);
  // The (start, hold) of `track`'s key frame under the time; (-1, -1) while there is none.
  std::pair<int, int> GetKeyFrameTime(int track) const;
  // The track of that index (0 or 1; null for any other).
  std::shared_ptr<ITrack> GetKeyFrameTrack(int track) const;
  void DeleteCurrentKeyFrame(int track);
  // Every user key frame, the project's region (without a project only that is skipped) and
  // the time.
  void DeleteAllKeyFrames();
  // Drops the key frames of the closed project; nothing is applied.
  void ResetUserKeyFrames();
  // The key frames stored with the project: handed to the user track only.
  void InjectDB(ProjectIO::DBAccessor db);

  // Called every frame by the key-frame tool while a hand holds it: the paused preview shows in
  // the next update.
  void KeepPreviewShown() { m_previewHeld = true; }
  // Whether the last update drew the paused preview.
  bool GetIsPreviewShown() const { return m_previewShown; }
  bool GetAreKeyFramesActive() const { return m_areKeyFramesActive; }
  void SetAreKeyFramesActive(bool active) { m_areKeyFramesActive = active; }
  bool GetPlayIntroSequence() const { return m_playIntroSequence; }
  // Switching the intro off puts the time at 0.
  void SetPlayIntroSequence(bool play);
  bool GetPlayKeyFrameSequence() const { return m_playKeyFrameSequence; }
  // Playing activates key frames; pausing rounds the time down to 100 ms.
  void SetPlayKeyFrameSequence(bool play);
  bool GetShouldStartCapture() const { return m_shouldStartCapture; }
  void SetShouldStartCapture(bool start) { m_shouldStartCapture = start; }
  bool GetIsCapturing() const { return m_isCapturing; }
  // Prepares (or restores) the renderer for a video capture.
  void SetIsCapturing(bool capturing);
  bool GetUsePrevCamera() const { return m_usePrevCamera; }
  void SetUsePrevCamera(bool use) { m_usePrevCamera = use; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_areMenusDirty; }
  // Either flag set also recomputes the total time.
  void SetAreMenusDirty(bool first, bool second);
  bool GetShowRotationHandle() const { return m_showRotationHandle; }
  // Shows the rotation handle and lets it be grabbed, or hides and locks it.
  void SetShowRotationHandle(bool show);
  // The rotation handle's axis in project coordinates; (0, 0, 0) without a project.
  glm::vec3 GetRotationDirection() const;
  // The pivot a user grabs to set a spin key frame's centre and axis (its z axis), registered
  // with the core's interactive objects ("Default").
  const std::shared_ptr<InteractivePointObject>& GetRotationHandle() const {
    return m_rotationHandle;
  }
  // Puts the camera and the room placement back at the start (the intro stops).
  void ResetCameraTransformation();
  // A headset started (`headset`) or left in a live session, where the reset leaves the
  // world alone: the person keeps their place and heading, standing on the room's floor in
  // the headset, the monitor's eye at its height again after it. Nothing outside a session.
  void StandInSession(bool headset);
  int GetCameraResets() const { return m_cameraResets; }
  // Puts aside the project's "Performance" setting (replaced by its second value) and its
  // foveation switch for a high-quality capture, and brings them back. A null project does
  // nothing.
  void SaveStrideAndFoveation(VoxelProject* project);
  void RecoverStrideAndFoveation(VoxelProject* project);
  int GetInjections() const { return m_injections; }
  int GetStrideSaves() const { return m_strideSaves; }

 private:
  // On the monitor: the camera looks at the open project whole, along its thinnest side.
  void AimMonitorAtProject();
  void UpdateTotalTime();
  void UpdateProjectFrames();
  void DrawTrackPreviews();
  // Released: the pivot and axis go to the shared state and the key frame under the time;
  // else the handle follows the shared state.
  void UpdateRotationHandle(BaseProject* project);
  void DrawRotationHandle(BaseProject* project);
  std::shared_ptr<WorldStateTrack> UserTrack() const { return m_userTrack; }

  Core* m_core;
  ProjectIO::DBAccessor m_db;
  std::vector<std::shared_ptr<ITrack>> m_tracks;
  std::shared_ptr<CameraValueTrack> m_introTrack;
  std::shared_ptr<WorldStateTrack> m_userTrack;
  bool m_playIntroSequence = false;
  bool m_playKeyFrameSequence = false;
  bool m_shouldStartCapture = false;
  bool m_isCapturing = false;
  bool m_usePrevCamera = false;
  bool m_areKeyFramesActive = false;
  bool m_previewHeld = false;
  bool m_previewShown = false;
  int32_t m_time = 0;
  int32_t m_lastTime = 0;
  int32_t m_totalTime;
  float m_timeRemainder = 0.0f;
  float m_savedPerformance[2] = {-1.0f, -1.0f};
  bool m_savedFoveation[2] = {false, false};
  std::pair<bool, bool> m_areMenusDirty{false, false};
  bool m_showRotationHandle = false;
  bool m_rotationHandleWasHeld = false;
  std::shared_ptr<InteractivePointObject> m_rotationHandle;
  std::shared_ptr<QF::Texture> m_pivotLabelTexture;
  glm::ivec2 m_pivotLabelSize{0};
  int m_cameraResets = 0;
  int m_injections = 0;
  int m_strideSaves = 0;
};
