// WorldStateTrack: the key-frame track of whole shared world states (the user track).
//
// Each key frame holds an independent copy of the shared state as it was recorded. Playing
// blends neighbouring key frames field by field — splines for the viewpoint and the project
// placements, a smooth step for the meshes, cut planes, region, opacity, transfer functions and
// shader uniforms, n eased full turns about the pivot for a spin key frame — and installs the
// result as the live state. The key frames are stored under "<experiment>::worldStateTrack"
// whenever the project's database is open: per key frame its time, the fixed block as a
// sequence of fields that grows with the block's format version (so older records read into
// the defaults of newer fields), the section table and the hold. A record that cannot be read
// is logged and leaves the track empty, the record as it was until the next edit.
// Thread safety: the frame thread.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "keyframes/itrack.h"
#include "statesync/worldstate.h"

struct WorldStateKeyFrame {
  StateSync::WorldState state;
  int32_t hold = 0;
};

class WorldStateTrack : public ITrack {
 public:
  explicit WorldStateTrack(Core* core) : m_core(core) {}
  WorldStateTrack(const WorldStateTrack&) = delete;
  WorldStateTrack& operator=(const WorldStateTrack&) = delete;

  void InjectDB(ProjectIO::DBAccessor db) override;
  using ITrack::AddKeyFrame;
  void AddKeyFrame(int time, int hold, bool keepLiveViewpoint) override;
  bool MoveKeyFrame(int from, int to, int hold) override;
  void DeleteAllKeyFrames() override;
  void DeleteKeyFrame(int time) override;
  void DrawPreview(int time) override { DrawPreview(time, true); }
  // The preview's work without its drawing when `drawn` is false: a moved time is still applied.
  void DrawPreview(int time, bool drawn);
  void Apply(int time) override;
  int GetEndTime() const override { return KeyFrames::EndTimeOf(m_keyFrames); }
  std::pair<int, int> GetKeyFrameSpan(int time) const override {
    return KeyFrames::SpanOf(m_keyFrames, time);
  }
  std::map<int, int> GetKeyFrameTimes() const override { return KeyFrames::TimesOf(m_keyFrames); }

  // The blended state at `time` (a default state when empty). A result equal to a stored
  // key frame's state may share its fixed block: read it only.
  StateSync::WorldState Evaluate(int time) const;
  // A spin key frame is in effect at `time` (rotation count above 0).
  bool HasRotation(int time) const;

  // The blend of P1 (at t0) towards P2 (at t1) at t, with the outer states P0 and P3.
  static StateSync::WorldState InterpolateWorldState(float t0, const StateSync::WorldState& p1,
                                                     float t1, const StateSync::WorldState& p2,
                                                     float t, const StateSync::WorldState& p0,
                                                     const StateSync::WorldState& p3);
  // One shader-uniform text blended at smooth-step weight s (C locale, "%g" numbers).
  static std::string BlendUniformText(const std::string& a, const std::string& b, float s);
  // The record's bytes, and reading them back (throws the serialisation error).
  static std::string Encode(const std::map<int, WorldStateKeyFrame>& keyFrames);
  static std::map<int, WorldStateKeyFrame> Decode(const std::string& bytes);

 private:
  void Store();
  // `blended` tells whether the result is a blend (an independent copy) or a key frame's.
  StateSync::WorldState Evaluate(int time, bool* blended) const;
  // The viewpoint (slot 0's head) of a state.
  static KeyFramePose Viewpoint(const StateSync::WorldState& state);
  static void SetViewpoint(StateSync::WorldState& state, const StateSync::WorldState& from);

  Core* m_core;
  std::map<int, WorldStateKeyFrame> m_keyFrames;
  std::vector<std::pair<glm::vec3, glm::quat>> m_previewPoses;
  glm::vec3 m_previewPosition{0.0f};
  glm::quat m_previewRotation{1.0f, 0.0f, 0.0f, 0.0f};
  int m_previewTime = 0;
};
