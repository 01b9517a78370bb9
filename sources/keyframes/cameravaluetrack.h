// CameraValueTrack: the key-frame track of viewpoints (the key-frame manager's intro track).
//
// Each key frame holds a viewpoint pose; `Apply` turns the desktop camera and places the
// viewer (or, while the screen saver runs, the camera itself) at the evaluated pose. The
// manager never hands this track the project's database, so its key frames normally live in
// memory; an injected track keeps its record under "<experiment>::cameraValueTrack" (count,
// then per key frame its time, both poses and hold) and rewrites it after every edit. A record
// that cannot be read is logged and leaves the track empty, the record as it was.
// Thread safety: the frame thread.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "keyframes/itrack.h"

class CameraValueTrack : public ITrack {
 public:
  explicit CameraValueTrack(Core* core) : m_core(core) {}
  CameraValueTrack(const CameraValueTrack&) = delete;
  CameraValueTrack& operator=(const CameraValueTrack&) = delete;

  void InjectDB(ProjectIO::DBAccessor db) override;
  using ITrack::AddKeyFrame;
  void AddKeyFrame(int time, int hold, const glm::mat4& viewpoint) override;
  bool MoveKeyFrame(int from, int to, int hold) override;
  void DeleteAllKeyFrames() override;
  void DeleteKeyFrame(int time) override;
  void DrawPreview(int time) override;
  void Apply(int time) override;
  int GetEndTime() const override { return KeyFrames::EndTimeOf(m_keyFrames); }
  std::pair<int, int> GetKeyFrameSpan(int time) const override {
    return KeyFrames::SpanOf(m_keyFrames, time);
  }
  std::map<int, int> GetKeyFrameTimes() const override { return KeyFrames::TimesOf(m_keyFrames); }

  // The value of the track at `time` (identity poses when empty).
  CameraKeyFrame Evaluate(int time) const;
  // The record's bytes, and reading them back (throws the serialisation error).
  static std::string Encode(const std::map<int, CameraKeyFrame>& keyFrames);
  static std::map<int, CameraKeyFrame> Decode(const std::string& bytes);

 private:
  void Store();

  bool m_isDbInjected = false;
  Core* m_core;
  std::map<int, CameraKeyFrame> m_keyFrames;
};
