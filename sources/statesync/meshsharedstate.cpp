// The meshes' readers of the world state (foundation/meshset/meshsharedstate.h), defined
// here so that the meshes need not include the world state.
#include "foundation/meshset/meshsharedstate.h"

#include <cmath>
#include <functional>
#include <stdexcept>

#include "statesync/worldstate.h"

namespace {
constexpr int kMeshTagOpacitySection = 16;
constexpr int kMeshTransformSection = 20;
constexpr int kSelectedMeshSection = 29;
}  // namespace

namespace MeshSharedState {

bool Changed(const StateSync::WorldState& state) {
  return state.GetChanged();
}

SharedMeshState Read(const StateSync::WorldState& state) {
  SharedMeshState shared;
  state.ReadSection(kMeshTagOpacitySection, shared.tagOpacities);
  for (const auto& [tag, opacity] : shared.tagOpacities)
    if (!std::isfinite(opacity))
      throw std::runtime_error("the opacity of tag " + tag + " is not finite");
  shared.globalOpacity = state.GetField<float>(StateSync::RecordOffset::SurfaceGlobalOpacity);
  if (!std::isfinite(shared.globalOpacity))
    throw std::runtime_error("the global surface opacity is not finite");
  shared.highestTagRule = HighestTagRule(state);
  state.ReadSection(kSelectedMeshSection, shared.selected);
  return shared;
}

uint64_t Fingerprint(const StateSync::WorldState& state) {
  return std::hash<std::string_view>()(state.GetSectionBytes(kMeshTagOpacitySection)) ^
         (std::hash<std::string_view>()(state.GetSectionBytes(kSelectedMeshSection)) << 1);
}

bool HighestTagRule(const StateSync::WorldState& state) {
  return state.GetField<uint8_t>(StateSync::RecordOffset::UseHighestTagOpacity) != 0;
}

std::string_view TransformBytes(const StateSync::WorldState& state) {
  return state.GetSectionBytes(kMeshTransformSection);
}

float CutDistance(const StateSync::WorldState& state) {
  return state.GetMeshCutDistance();
}

}  // namespace MeshSharedState
