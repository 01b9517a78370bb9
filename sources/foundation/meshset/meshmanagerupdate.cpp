// The mesh manager's per-frame update and the state it shares with a session: tag opacities,
// the global surface opacity, the highest-tag rule, the selected and hovered meshes.
#include <stdexcept>

#include "configsettings/configmanager.h"
#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshmanagerrecords.h"
#include "foundation/meshset/meshset.h"
#include "foundation/meshset/meshsharedstate.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/isessionshare.h"
#include "printfunc.h"

namespace {

// Null when the core is not an octree core, so callers test the result before they send anything.
ISessionShare* MeshManagerSessionOf(Core* core) {
  IOctreeCore* host = OctreeCoreOf(core);
  return host ? SessionShareOf(host->GetMultiplayerClient()) : nullptr;
}

}  // namespace

// Starts from the user's setting and lets the shared world state replace it only while narration
// is in state 2 or 3 or the session is in state 2. With narration 0 and no client, the world state
// is not even fetched.
bool MeshManager::HighestTagRule() const {
  bool rule = ConfigManager::GetBoolVariable("useHighestMeshTagOpacity");
  IOctreeCore* core = OctreeCoreOf(m_core);
  if (!core) return rule;
  const int narration = core->GetNarrationState();
  const ISessionShare* client = MeshManagerSessionOf(m_core);
  const bool narrating = narration == 2 || narration == 3;
  const bool live = client && client->GetSessionState() == 2;
  if (!narrating && !live) return rule;
  const StateSync::WorldState* state = core->GetWorldState();
  try {
    if (state) rule = MeshSharedState::HighestTagRule(*state);
  } catch (const std::exception&) {
    // No fixed block yet: the setting stands.
  }
  return rule;
}

void MeshManager::SetGlobalOpacity(float opacity) {
  {
    // The inner block drops the lock before the session is told, so the non-recursive mutex is not
    // held during that call.
    std::lock_guard<std::mutex> lock(m_records->mutex);
    m_records->globalOpacity = opacity;
  }
  if (ISessionShare* client = MeshManagerSessionOf(m_core))
    client->UpdateSurfaceGlobalOpacity(opacity);
}

// Changes one tag under the lock and copies what the later steps need, so the database write and
// the session call run on the copies without the mutex. The database gets the one changed value,
// the session the whole table. With `persist` false the table and the session still change.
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
  if (ISessionShare* client = MeshManagerSessionOf(m_core))
    client->UpdateSurfaceTagOpacities(table);
}

// The old mesh loses its highlight before the new one gains it, so selecting the same mesh again
// leaves it highlighted. Null clears the selection and sends an empty name, which ApplyWorldState
// reads as nothing selected.
void MeshManager::SetSelectedMesh(std::shared_ptr<SurfaceMesh> mesh) {
  if (m_selectedMesh) m_selectedMesh->SetHighlighted(false);
  if (mesh) mesh->SetHighlighted(true);
  m_selectedMesh = std::move(mesh);
  if (ISessionShare* client = MeshManagerSessionOf(m_core))
    client->UpdateSelectedMesh(m_selectedMesh ? m_selectedMesh->GetName() : std::string());
}

// Slot 0 belongs to the right hand and slot 1 to the left; a null mesh empties the slot.
void MeshManager::SetHoveredMesh(std::shared_ptr<SurfaceMesh> mesh, bool rightHand) {
  std::shared_ptr<SurfaceMesh>& slot = m_hoveredMeshes[rightHand ? 0 : 1];
  // The selected mesh keeps its highlight when a hand moves off it.
  if (slot && slot != m_selectedMesh) slot->SetHighlighted(false);
  if (mesh && !mesh->IsHighlighted()) mesh->SetHighlighted(true);
  slot = std::move(mesh);
}

void MeshManager::ApplyWorldState(const StateSync::WorldState& state, MeshSet* set) {
  SharedMeshState shared;
  try {
    shared = MeshSharedState::Read(state);
  } catch (const std::exception& e) {
    // One warning per change of the bytes, not one per frame.
    const uint64_t hash = MeshSharedState::Fingerprint(state);
    if (hash != m_lastStateWarning)
      PRINTFUNC_LOCATED(1, "The session's mesh state is damaged: %s", e.what());
    m_lastStateWarning = hash;
    return;
  }
  bool changed = false;
  {
    // Values are compared before they are copied, so the opacities of the set are recomputed only
    // when something really differs.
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
    // Testing for a selection first keeps an empty shared name from sending a new selection
    // message on each pass.
    if (m_selectedMesh) SetSelectedMesh(nullptr);
    return;
  }
  if (m_selectedMesh && m_selectedMesh->GetName() == shared.selected) return;
  // Without a set, or when no mesh in it bears the shared name, the current selection stays as it
  // is.
  if (!set) return;
  for (const MeshSet::MeshPtr& mesh : set->GetMeshes())
    if (mesh && mesh->GetName() == shared.selected) {
      SetSelectedMesh(mesh);
      return;
    }
}

void MeshManager::Update() {
  // The shared pool's completions (loads, saves, new meshes) ran before the projects update.
  if (IOctreeCore* core = OctreeCoreOf(m_core)) {
    IProjectView* project = ProjectViewOf(core->GetProject());
    const StateSync::WorldState* state = core->GetWorldState();
    if (project && state && MeshSharedState::Changed(*state)) {
      IVolumeView* voxels = VolumeViewOf(project->ToVoxelProject());
      // This shared pointer keeps the set alive while ApplyWorldState works on the raw pointer.
      std::shared_ptr<MeshSet> set = voxels ? voxels->GetMeshSetPtr() : nullptr;
      ApplyWorldState(*state, set.get());
    }
  }
  // Both hover slots are emptied on each update, so a hover must be set again afterwards to stay
  // highlighted.
  SetHoveredMesh(nullptr, false);
  SetHoveredMesh(nullptr, true);
}
