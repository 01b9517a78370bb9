// KeyFrameManager: the key-frame tracks (camera track 0 and others), their playback and video capture.
//
// So far it keeps its flags as plain values and hands out empty tracks; playing and recording
// key frames come with the presentations.
// Thread safety: the frame thread.
#pragma once

#include <map>
#include <memory>

#include "keyframes/itrack.h"

class Core;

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
  void ResetCameraTransformation() {}
  void SetTime(int, bool) {}
  void SetPlayIntroSequence(bool play) { m_playIntroSequence = play; }
  bool GetPlayIntroSequence() const { return m_playIntroSequence; }
  void Update(float) {}

 private:
  std::map<int, std::shared_ptr<ITrack>> m_tracks;
  bool m_isCapturing = false;
  bool m_shouldStartCapture = false;
  bool m_playIntroSequence = false;
};
