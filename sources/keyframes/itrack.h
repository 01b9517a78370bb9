// ITrack: one key-frame track (times in milliseconds, a flag, a matrix per key frame).
//
// So far a track takes key frames and keeps none; it only counts the keys it was asked to
// record again. Interpolation and playback come with the key frames. Deleted through its
// virtual destructor.
// Thread safety: the frame thread.
#pragma once

#include <glm/glm.hpp>

class ITrack {
 public:
  virtual ~ITrack() = default;
  virtual void AddKeyFrame(int timeMs, int flag, const glm::mat4& value) = 0;
  // Records the key at (first, second) again from the present state.
  virtual void UpdateKeyFrame(int first, int second, bool apply) = 0;
};

class KeyFrameTrack : public ITrack {
 public:
  void AddKeyFrame(int, int, const glm::mat4&) override {}
  void UpdateKeyFrame(int first, int second, bool) override {
    ++m_updates;
    m_lastUpdated = {first, second};
  }
  int GetUpdateCount() const { return m_updates; }
  glm::ivec2 GetLastUpdated() const { return m_lastUpdated; }

 private:
  int m_updates = 0;
  glm::ivec2 m_lastUpdated{-1, -1};
};
