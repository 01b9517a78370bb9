// KeyFrameManager: the key-frame tracks (camera track 0 and others), their playback and video
// capture.
//
// So far it keeps its flags and the timeline's time as plain values, hands out empty tracks and
// records what projects ask of it (the time, the menus' refresh, the database and the reset of
// the user's key frames); playing and recording key frames come with the presentations. With
// no key frames the timeline ends at 0.
// Thread safety: the frame thread.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "projectfileio/dbaccessor.h"

#include "keyframes/itrack.h"

class Core;
class VoxelProject;

class KeyFrameManager {
 public:
  explicit KeyFrameManager(Core*) {}
  KeyFrameManager(const KeyFrameManager&) = delete;
  KeyFrameManager& operator=(const KeyFrameManager&) = delete;

  // The track of that index, created empty on first use (0 is the camera track).
  std::shared_ptr<ITrack> GetKeyFrameTrack(int index) {
    std::shared_ptr<ITrack>& track = m_tracks[index];
    if (!track) track = std::make_shared<KeyFrameTrack>();
    return track;
  }
  bool GetIsCapturing() const { return m_isCapturing; }
  void SetIsCapturing(bool capturing) { m_isCapturing = capturing; }
  bool GetShouldStartCapture() const { return m_shouldStartCapture; }
  void SetShouldStartCapture(bool start) { m_shouldStartCapture = start; }
  // Puts camera and world back at the start of the sequence.
  void ResetCameraTransformation() { ++m_cameraResets; }
  int GetCameraResets() const { return m_cameraResets; }
  // The timeline's time in milliseconds; `apply` moves camera and world to it at once.
  void SetTime(int milliseconds, bool apply) {
    m_time = milliseconds;
    m_applied = apply;
  }
  int GetTime() const { return m_time; }
  int GetEndTime() const { return 0; }
  bool GetPlayKeyFrameSequence() const { return m_playKeyFrameSequence; }
  void SetPlayKeyFrameSequence(bool play) { m_playKeyFrameSequence = play; }
  // The key-frame menus of both hands must refresh.
  void SetAreMenusDirty(bool right, bool left) { m_menusDirty = {right, left}; }
  std::pair<bool, bool> GetAreMenusDirty() const { return m_menusDirty; }
  // Drops the key frames the user made for the closed project.
  void ResetUserKeyFrames() { ++m_userResets; }
  int GetUserKeyFrameResets() const { return m_userResets; }
  // The key frames stored with the project.
  void InjectDB(ProjectIO::DBAccessor db) {
    m_db = std::move(db);
    ++m_injections;
  }
  int GetInjections() const { return m_injections; }
  // Before a high-quality capture: the project's performance slider and foveation are kept
  // for the capture (comes with the capture).
  void SaveStrideAndFoveation(VoxelProject*) { ++m_strideSaves; }
  int GetStrideSaves() const { return m_strideSaves; }
  void SetPlayIntroSequence(bool play) { m_playIntroSequence = play; }
  bool GetAreKeyFramesActive() const { return m_keyFramesActive; }
  void SetAreKeyFramesActive(bool active) { m_keyFramesActive = active; }
  // The key frame of `track` at the timeline's time; (-1, -1) while there is none.
  std::pair<int, int> GetKeyFrameTime(int track) const {
    const auto found = m_keyFrameTimes.find(track);
    return found == m_keyFrameTimes.end() ? std::pair<int, int>(-1, -1) : found->second;
  }
  void SetKeyFrameTime(int track, std::pair<int, int> time) { m_keyFrameTimes[track] = time; }
  bool GetPlayIntroSequence() const { return m_playIntroSequence; }
  void Update(float) {}

 private:
  std::map<int, std::shared_ptr<ITrack>> m_tracks;
  std::map<int, std::pair<int, int>> m_keyFrameTimes;
  bool m_isCapturing = false;
  bool m_shouldStartCapture = false;
  bool m_playIntroSequence = false;
  bool m_keyFramesActive = false;
  bool m_playKeyFrameSequence = false;
  int m_time = 0;
  bool m_applied = false;
  std::pair<bool, bool> m_menusDirty{false, false};
  int m_userResets = 0;
  int m_cameraResets = 0;
  int m_injections = 0;
  int m_strideSaves = 0;
  ProjectIO::DBAccessor m_db;
};
