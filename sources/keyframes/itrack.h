// ITrack: one key-frame track (times in milliseconds, a flag, a matrix per key frame).
//
// So far a track takes key frames and keeps none; interpolation and playback come with the
// key frames. Deleted through its virtual destructor.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

class ITrack {
 public:
  virtual ~ITrack() = default;
  virtual void AddKeyFrame(int timeMs, int flag, const glm::mat4& value) = 0;
};

class KeyFrameTrack : public ITrack {
 public:
  void AddKeyFrame(int, int, const glm::mat4&) override {}
};
