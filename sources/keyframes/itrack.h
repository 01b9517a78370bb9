// ITrack: one key-frame track of the key-frame manager, and what its two kinds share.
//
// A track is a time-ordered set of key frames, each a value at a whole millisecond with a
// span called its hold: a key frame at k with hold h spans [k, k + h] (a time t is in it when
// t = k or k < t < k + h). Between key frames a track interpolates its values along a
// centripetal Catmull-Rom spline (`InterpolatePosePair`); a gap of 100 ms or less between a
// hold's end and the next key frame is a cut. The twelve virtual operations keep their order
// (the host's wrappers call them by slot). `CameraValueTrack` holds viewpoints,
// `WorldStateTrack` whole shared world states. Deleted through its virtual destructor.
// Thread safety: the frame thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "projectfileio/dbaccessor.h"

class Core;

// A pose: position, rotation (stored x, y, z, w) and a uniform scale.
struct KeyFramePose {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // w first in glm's constructor: identity
  float scale = 1.0f;
};

// The working record of both tracks' interpolation: two poses and the hold.
struct CameraKeyFrame {
  KeyFramePose pose;
  KeyFramePose secondPose;
  int32_t hold = 0;
};

class ITrack {
 public:
  virtual ~ITrack() = default;
  // Takes the project database and loads the track's record.
  virtual void InjectDB(ProjectIO::DBAccessor db) = 0;
  // A viewpoint key frame (the camera-value track); the base only logs.
  virtual void AddKeyFrame(int time, int hold, const glm::mat4& viewpoint);
  // A key frame of the live world state (the world-state track); the base only logs.
  virtual void AddKeyFrame(int time, int hold, bool keepLiveViewpoint);
  // Moves the key frame whose span holds `from` to `to` with `hold`; false (nothing changed)
  // when `to` is negative, no span holds `from` or the key frame would touch a neighbour.
  virtual bool MoveKeyFrame(int from, int to, int hold) = 0;
  virtual void DeleteAllKeyFrames() = 0;
  // Removes the key frame whose span holds `time`; nothing outside every span.
  virtual void DeleteKeyFrame(int time) = 0;
  // Draws the key frames' viewpoints and the one at `time`.
  virtual void DrawPreview(int time) = 0;
  // Evaluates at `time` and applies the value to the application.
  virtual void Apply(int time) = 0;
  // Time + hold of the last key frame; 0 when empty.
  virtual int GetEndTime() const = 0;
  // The first key frame in time order whose span holds `time`: (start, hold); (-1, -1) when
  // none.
  virtual std::pair<int, int> GetKeyFrameSpan(int time) const = 0;
  // Every key frame's time with its hold.
  virtual std::map<int, int> GetKeyFrameTimes() const = 0;

 protected:
  ProjectIO::DBAccessor m_db;
};

// ---- Shared by both tracks ------------------------------------------------------------------
namespace KeyFrames {

// Centripetal Catmull-Rom (alpha 0.5) through p1 (u = 0) and p2 (u = 1).
float CatmullRom(float p0, float p1, float p2, float p3, float u);
glm::vec3 CatmullRom(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, float u);
// Componentwise on the four quaternions, normalised (identity when of no length).
glm::quat CatmullRom(const glm::quat& q0, const glm::quat& q1, const glm::quat& q2,
                     const glm::quat& q3, float u);
// The transition from p1 at t0 to p2 at t1, at t, with the outer control values p0 and p3.
// Rotations are first turned into one hemisphere (the copies only).
CameraKeyFrame InterpolatePosePair(float t0, CameraKeyFrame p1, float t1, CameraKeyFrame p2,
                                   float t, CameraKeyFrame p0, CameraKeyFrame p3);
// Position, rotation of the upper 3 x 3 and scale 1 (the viewpoint of a matrix).
KeyFramePose ViewpointPose(const glm::mat4& m);
// Where a key frame's span ends. Times and holds come from stored tracks as any two ints:
// their sum is taken in 64 bits, where it cannot overflow.
inline int64_t SpanEnd(int start, int hold) {
  return int64_t(start) + hold;
}
// In-span test and the spans of an ordered map of key frames with a `hold`.
inline bool InSpan(int start, int hold, int time) {
  return time == start || (start < time && time < SpanEnd(start, hold));
}
// Draws one key frame's viewpoint as a short frustum with an optional label into the
// application's geometry renderer; nothing without an open project.
void DrawKeyFrameViewpoint(Core* core, const glm::vec3& position, const glm::quat& rotation,
                           glm::ivec3 colour, const std::string& label);

template <typename Map>
std::pair<int, int> SpanOf(const Map& keyFrames, int time) {
  for (const auto& [start, frame] : keyFrames)
    if (InSpan(start, frame.hold, time)) return {start, frame.hold};
  return {-1, -1};
}
template <typename Map>
int EndTimeOf(const Map& keyFrames) {
  if (keyFrames.empty()) return 0;
  const auto& last = *keyFrames.rbegin();
  return int(std::clamp<int64_t>(SpanEnd(last.first, last.second.hold), INT_MIN, INT_MAX));
}
template <typename Map>
std::map<int, int> TimesOf(const Map& keyFrames) {
  std::map<int, int> times;
  for (const auto& [start, frame] : keyFrames) times[start] = frame.hold;
  return times;
}
// The move both tracks share; a key frame never passes its neighbours.
template <typename Map>
bool MoveIn(Map& keyFrames, int from, int to, int hold) {
  if (to < 0) return false;
  auto k = keyFrames.begin();
  while (k != keyFrames.end() && !InSpan(k->first, k->second.hold, from)) ++k;
  if (k == keyFrames.end()) return false;
  if (k != keyFrames.begin()) {
    const auto q = std::prev(k);
    if (to < SpanEnd(q->first, q->second.hold) || to == q->first) return false;
  }
  const auto r = std::next(k);
  if (r != keyFrames.end() && (r->first < SpanEnd(to, hold) || r->first == to)) return false;
  if (to == k->first) {
    k->second.hold = hold;
    return true;
  }
  auto moved = std::move(k->second);
  keyFrames.erase(k);
  moved.hold = hold;
  keyFrames[to] = std::move(moved);
  return true;
}
// Where an added value goes: the first key frame at `time` or whose span wholly holds the new
// one keeps its time and hold; else the key frame at `time` (new or existing) with `hold`.
template <typename Map, typename Frame>
void InsertIn(Map& keyFrames, int time, int hold, Frame value) {
  for (auto& [start, frame] : keyFrames) {
    if (time == start || (start < time && SpanEnd(time, hold) < SpanEnd(start, frame.hold))) {
      value.hold = frame.hold;
      frame = std::move(value);
      return;
    }
  }
  value.hold = hold;
  keyFrames[time] = std::move(value);
}

}  // namespace KeyFrames
