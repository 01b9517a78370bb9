// MeshSharedState: the mesh state a multi-user session shares, as the meshes read it from the
// session's world state.
//
// The world state (StateSync::WorldState) belongs to the session, above the meshes: these
// readers are all that the mesh set and the mesh manager ask of it, and are defined beside it
// (statesync/meshsharedstate.cpp). Sections: 16 the tag opacities, 20 the mesh transforms,
// 29 the selected mesh's name; fields: the global surface opacity, the highest-tag rule and
// the surface cut distance.
// Thread safety: as the world state's (the thread it belongs to).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace StateSync {
class WorldState;
}

// The session's values of the mesh state, read whole before any is used.
struct SharedMeshState {
  std::map<std::string, float> tagOpacities;
  float globalOpacity = 1.0f;
  bool highestTagRule = false;
  std::string selected;
};

namespace MeshSharedState {
// Set when an update was applied or a received state installed.
bool Changed(const StateSync::WorldState& state);
// Throws the section's or field's error, or std::runtime_error for a non-finite value.
SharedMeshState Read(const StateSync::WorldState& state);
// A hash of the bytes of the sections `Read` decodes, to tell one damage from the next.
uint64_t Fingerprint(const StateSync::WorldState& state);
// The highest-tag rule alone. Throws std::out_of_range without a fixed block.
bool HighestTagRule(const StateSync::WorldState& state);
// Section 20's bytes (empty when it has none); valid until the sections change.
std::string_view TransformBytes(const StateSync::WorldState& state);
// The distance by which surface cuts are widened for every user. Throws std::out_of_range
// without a fixed block.
float CutDistance(const StateSync::WorldState& state);
}  // namespace MeshSharedState
