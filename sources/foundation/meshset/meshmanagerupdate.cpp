// The mesh manager's per-frame update and the state it shares with a session: tag opacities,
// the global surface opacity, the highest-tag rule, the selected and hovered meshes.
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "configsettings/configmanager.h"
#include "core.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshmanagerrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/surfacemesh.h"
#include "multiplayer/multiplayerclient.h"
#include "narration/narrationplayer.h"
#include "printfunc.h"
#include "projects/voxelproject/voxelproject.h"
#include "statesync/worldstate.h"

namespace {

MultiplayerClient* ClientOf(Core* core) {
  return core ? core->GetMultiplayerClient() : nullptr;
}

// The session's values of the mesh state, read whole before any is used.
struct SharedMeshState {
  std::map<std::string, float> tagOpacities;
  float globalOpacity = 1.0f;
  bool highestTagRule = false;
  std::string selected;
};

// Throws the section's or field's error, or std::runtime_error for a non-finite value.
SharedMeshState ReadSharedMeshState(const StateSync::WorldState& state) {
  SharedMeshState shared;
  state.ReadSection(16, shared.tagOpacities);
  for (const auto& [tag, opacity] : shared.tagOpacities)
    if (!std::isfinite(opacity))
      throw std::runtime_error("the opacity of tag " + tag + " is not finite");
  shared.globalOpacity = state.GetField<float>(StateSync::RecordOffset::SurfaceGlobalOpacity);
  if (!std::isfinite(shared.globalOpacity))
    throw std::runtime_error("the global surface opacity is not finite");
  shared.highestTagRule =
      state.GetField<uint8_t>(StateSync::RecordOffset::UseHighestTagOpacity) != 0;
  state.ReadSection(29, shared.selected);
  return shared;
}

}  // namespace

bool MeshManager::HighestTagRule() const {
  bool rule = ConfigManager::GetBoolVariable("useHighestMeshTagOpacity");
  if (!m_core) return rule;
  NarrationPlayer* narration = m_core->GetNarrationPlayer();
  MultiplayerClient* client = m_core->GetMultiplayerClient();
  const bool narrating = narration && (narration->GetState() == 2 || narration->GetState() == 3);
  const bool live = client && static_cast<int>(client->GetState()) == 2;
  if (!narrating && !live) return rule;
  const StateSync::WorldState* state = m_core->GetWorldState();
  try {
    if (state) rule = state->GetField<uint8_t>(StateSync::RecordOffset::UseHighestTagOpacity) != 0;
  } catch (const std::exception&) {
    // No fixed block yet: the setting stands.
  }
  return rule;
}

void MeshManager::SetGlobalOpacity(float opacity) {
  {
    std::lock_guard<std::mutex> lock(m_records->mutex);
    m_records->globalOpacity = opacity;
  }
  if (MultiplayerClient* client = ClientOf(m_core)) client->UpdateSurfaceGlobalOpacity(opacity);
}

void MeshManager::SetTagOpacity(const std::string& tag, float opacity, bool persist) {
  std::map<std::string, float> table;
  ProjectIO::DBAccessor db;
  bool hasDB = false;
  {
    std::lock_guard<std::mutex> lock(m_records->mutex);
    m_records->tagOpacities[tag] = opacity;
    table = m_records->tagOpacities;
    db = m_records->db;
    hasDB = m_records->hasDB;
  }
  if (persist && hasDB) db.WriteFloat(db.ExperimentKey("tagOpacities::" + tag), opacity);
  if (MultiplayerClient* client = ClientOf(m_core)) client->UpdateSurfaceTagOpacities(table);
}

void MeshManager::SetSelectedMesh(std::shared_ptr<SurfaceMesh> mesh) {
  if (m_selectedMesh) m_selectedMesh->SetHighlighted(false);
  if (mesh) mesh->SetHighlighted(true);
  m_selectedMesh = std::move(mesh);
  if (MultiplayerClient* client = ClientOf(m_core))
    client->UpdateSelectedMesh(m_selectedMesh ? m_selectedMesh->GetName() : std::string());
}

void MeshManager::SetHoveredMesh(std::shared_ptr<SurfaceMesh> mesh, bool rightHand) {
  std::shared_ptr<SurfaceMesh>& slot = m_hoveredMeshes[rightHand ? 0 : 1];
  if (slot && slot != m_selectedMesh) slot->SetHighlighted(false);
  if (mesh && !mesh->IsHighlighted()) mesh->SetHighlighted(true);
  slot = std::move(mesh);
}

void MeshManager::ApplyWorldState(const StateSync::WorldState& state, MeshSet* set) {
  SharedMeshState shared;
  try {
    shared = ReadSharedMeshState(state);
  } catch (const std::exception& e) {
    // One warning per change of the bytes, not one per frame.
    const uint64_t hash = std::hash<std::string_view>()(state.GetSectionBytes(16)) ^
                          (std::hash<std::string_view>()(state.GetSectionBytes(29)) << 1);
    if (hash != m_lastStateWarning)
      PRINTFUNC_LOCATED(1, "The session's mesh state is damaged: %s", e.what());
    m_lastStateWarning = hash;
    return;
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_records->mutex);
    if (shared.tagOpacities != m_records->tagOpacities) {
      m_records->tagOpacities = shared.tagOpacities;
      changed = true;
    }
    if (shared.globalOpacity != m_records->globalOpacity) {
      m_records->globalOpacity = shared.globalOpacity;
      changed = true;
    }
  }
  if (shared.highestTagRule != m_useHighestTagOpacity) {
    m_useHighestTagOpacity = shared.highestTagRule;
    m_menuRefreshFlags = 0x0101;
    changed = true;
  }
  if (changed && set) set->UpdateOpacities();
  if (shared.selected.empty()) {
    if (m_selectedMesh) SetSelectedMesh(nullptr);
    return;
  }
  if (m_selectedMesh && m_selectedMesh->GetName() == shared.selected) return;
  if (!set) return;
  for (const MeshSet::MeshPtr& mesh : set->GetMeshes())
    if (mesh && mesh->GetName() == shared.selected) {
      SetSelectedMesh(mesh);
      return;
    }
}

void MeshManager::Update() {
  // The shared pool's completions (loads, saves, new meshes) ran before the projects update.
  if (m_core) {
    BaseProject* project = m_core->GetProject();
    const StateSync::WorldState* state = m_core->GetWorldState();
    if (project && state && state->GetChanged()) {
      auto* voxels = dynamic_cast<VoxelProject*>(project);
      std::shared_ptr<MeshSet> set = voxels ? voxels->GetMeshSetPtr() : nullptr;
      ApplyWorldState(*state, set.get());
    }
  }
  SetHoveredMesh(nullptr, false);
  SetHoveredMesh(nullptr, true);
}
