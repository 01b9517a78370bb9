/*
 * Holds the meshes of one volume project and runs their life from pending name to drawn, sorted
 * list entry. A name waits in the pending list, `AddMesh` puts the mesh into the list and the name
 * index, and `OnMeshLoaded` clears the name; the last arrival refreshes opacities and repeats a
 * postponed send of transforms. `Update` refreshes the world matrix that `GetMeshMatrix`, and
 * through it `PickMesh`, reads, so both answer for the latest frame. Unsaved meshes must stay at
 * the end of the list, because sorting, committing and discarding find them by count alone.
 * `m_mutex` is not recursive, so helpers called under it must not lock it.
 */
#include "foundation/meshset/meshset.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <glm/gtc/matrix_transform.hpp>

#include "foundation/meshset/meshmanager.h"
#include "foundation/meshset/meshrecords.h"
#include "foundation/meshset/meshsharedstate.h"
#include "foundation/meshset/surfacemesh.h"
#include "foundation/voxels/ioctreecore.h"
#include "foundation/voxels/iprojectview.h"
#include "foundation/voxels/iregionview.h"
#include "foundation/voxels/isessionshare.h"
#include "geometryrenderer/geometryrenderer.h"
#include "printfunc.h"
#include "projects/itransformation.h"
#include "qfframework/qfshader/qfshadermanager.h"

namespace {

// "EditMesh.cs" reads meshes of four words per vertex as texels; other strides need its form
// that reads word by word.
QF::Shader* EditProgramFor(const SurfaceMesh& mesh, QF::Shader* fourWords) {
  // A null program goes straight back, so a word-by-word program is requested only once the
  // four-word one exists.
  if (mesh.GetFloatsPerVertex() == 4 || !fourWords) return fourWords;
  return QF::ShaderManager::GetInstance().GetComputeProgram("EDIT_MESH_WORDS", "EditMesh.cs");
}

// The core as the set's host.
class CoreHost final : public MeshSetHost {
 public:
  // The converted pointer may be null, so the getters test it before use and answer null or 0
  // instead.
  explicit CoreHost(Core* core) : m_core(OctreeCoreOf(core)) {}
  BaseProject* GetProject() override { return m_core ? m_core->GetProject() : nullptr; }
  VoxelProject* GetAttachedProject() override {
    return m_core ? m_core->GetAttachedProject() : nullptr;
  }
  int GetMultiplayerState() override {
    ISessionShare* client = Session();
    return client ? client->GetSessionState() : 0;
  }
  int GetNarrationState() override { return m_core ? m_core->GetNarrationState() : 0; }
  void UpdateMeshTransforms(const std::string& name, const glm::mat4& transform) override {
    if (ISessionShare* client = Session()) client->UpdateMeshTransforms(name, transform);
  }
  const StateSync::WorldState* GetWorldState() override {
    return m_core ? m_core->GetWorldState() : nullptr;
  }

 private:
  ISessionShare* Session() const {
    return SessionShareOf(m_core ? m_core->GetMultiplayerClient() : nullptr);
  }
  IOctreeCore* m_core;
};

// The shared section's layout: int32 count, then per entry an int32 name length, the name's
// bytes and sixteen float32, little-endian. False when anything runs past the bytes or a
// matrix element is not finite.
bool ParseMeshTransforms(std::string_view bytes, std::map<std::string, glm::mat4>& out) {
  // An empty section is valid and yields no entries, which differs from a malformed one: `Update`
  // still applies it, and meshes without an entry get the identity.
  out.clear();
  if (bytes.empty()) return true;
  size_t at = 0;
  // Copies the bytes because the section gives no alignment guarantee. `at` never passes the size,
  // so the unsigned subtraction cannot wrap.
  auto readInt = [&](int32_t& value) {
    if (bytes.size() - at < 4) return false;
    std::memcpy(&value, bytes.data() + at, 4);
    at += 4;
    return true;
  };
  int32_t count = 0;
  if (!readInt(count) || count < 0) return false;
  constexpr size_t kSmallestEntry = 4 + sizeof(glm::mat4);
  // Rejects an impossible count before the loop starts. The smallest entry is an empty name with
  // its matrix, 4 + 64 = 68 bytes, so a count of 2 with 100 bytes left fails, as 100 / 68 is 1.
  if (static_cast<uint64_t>(count) > (bytes.size() - at) / kSmallestEntry) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = 0;
    // The sign is tested before the cast; a negative length would otherwise become a huge size.
    if (!readInt(length) || length < 0 || static_cast<size_t>(length) > bytes.size() - at)
      return false;
    std::string name(bytes.data() + at, static_cast<size_t>(length));
    at += static_cast<size_t>(length);
    if (bytes.size() - at < sizeof(glm::mat4)) return false;
    glm::mat4 matrix;
    std::memcpy(&matrix[0][0], bytes.data() + at, sizeof(glm::mat4));
    at += sizeof(glm::mat4);
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r)
        if (!std::isfinite(matrix[c][r])) return false;
    // A repeated name keeps its last matrix. When a later entry fails, the earlier ones are still
    // in `out`, so the caller has to clear it.
    out[std::move(name)] = matrix;
  }
  return true;
}

bool SameMatrix(const glm::mat4& a, const glm::mat4& b) {
  // The two tests cover different cases: equal bytes match even where an element is NaN, while
  // `==` matches 0.0 with -0.0. Without both, `Update` could set the same transform again every
  // frame.
  return std::memcmp(&a[0][0], &b[0][0], sizeof(glm::mat4)) == 0 || a == b;
}

}  // namespace

// Both plane lists get all their slots here, so `SetCutPlane` can write by index and a lower plane
// count never shortens them.
MeshSet::MeshSet()
    : m_planeDirections(kPlaneSlots, glm::vec4(0.0f)),
      m_planePoints(kPlaneSlots, glm::vec4(0.0f)) {}

MeshSet::MeshSet(Core* core, bool attached) : MeshSet(std::make_shared<CoreHost>(core), attached) {}

// The host and the attached flag are set before `EnsureGL`, and the delegated constructor has
// already filled the plane slots.
MeshSet::MeshSet(std::shared_ptr<MeshSetHost> host, bool attached) : MeshSet() {
  m_host = std::move(host);
  m_isAttached = attached;
  EnsureGL();
}

// Asked from the host on every call rather than kept, so the set follows a change of project and
// holds no stale pointer.
IProjectView* MeshSet::Project() const {
  if (!m_host) return nullptr;
  if (m_isAttached) return ProjectViewOf(m_host->GetAttachedProject());
  return ProjectViewOf(m_host->GetProject());
}

IProjectView* MeshSet::CurrentProject() const {
  return m_host ? ProjectViewOf(m_host->GetProject()) : nullptr;
}

bool MeshSet::IsSharedLive() const {
  return m_host && (m_host->GetMultiplayerState() == 2 || m_host->GetNarrationState() == 2);
}

namespace {
// Without a project or a placement the identity stands in, so the matrix products built on it
// remain usable.
glm::mat4 PlacementOf(IProjectView* project) {
  ITransformation* transformation = project ? project->GetTransformation() : nullptr;
  return transformation ? transformation->GetCorrectedTransform() : glm::mat4(1.0f);
}
MeshManager* MeshManagerOf(IProjectView* project) {
  return project ? project->GetMeshManager() : nullptr;
}
}  // namespace

// ---- Transforms --------------------------------------------------------------------------

void MeshSet::SetTransform(const glm::mat4& matrix) {
  // Meshes do not move yet: `GetMeshMatrix` reads `m_worldTransform`, which takes up the new
  // matrix at the next `Update`. Without a mesh manager the matrix lives only in this object.
  m_transform = matrix;
  if (MeshManager* manager = MeshManagerOf(Project())) manager->SaveMeshSetTransform(matrix);
}

glm::mat4 MeshSet::GetWorldTransform() {
  return PlacementOf(Project()) * m_transform * m_baseTransform;
}

glm::mat4 MeshSet::GetMeshMatrix(const SurfaceMesh& mesh) const {
  // `m_worldTransform` leaves out the base transform, which therefore has to come last here.
  // Before the first `Update` it is the identity, so the project's placement is not yet included.
  return m_worldTransform * mesh.GetTransform() * m_baseTransform;
}

void MeshSet::SaveMeshTransform(const glm::mat4& matrix, const std::string& name) {
  if (MeshManager* manager = MeshManagerOf(Project())) manager->SaveMeshTransform(matrix, name);
}

void MeshSet::SendMeshTransforms() {
  if (m_host)
    for (const MeshPtr& mesh : m_meshes)
      m_host->UpdateMeshTransforms(mesh->GetName(), mesh->GetTransform());
}

void MeshSet::ShareMeshTransforms() {
  // Loaded meshes are sent at once. Those still pending are not in the list yet, so the flag makes
  // `OnMeshLoaded` send the whole list again when the last name has arrived.
  SendMeshTransforms();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_pendingMeshNames.empty()) m_shareTransformsWhenLoaded = true;
}

// ---- Mesh list -----------------------------------------------------------------------------

void MeshSet::AddMesh(const MeshPtr& mesh) {
  if (!mesh) return;
  // The manager's settings are applied before the mesh enters the list and before the lock is
  // taken, so the lock covers just the two insertions.
  if (MeshManager* manager = MeshManagerOf(Project())) {
    mesh->SetColor(manager->GetMeshColor(*mesh));
    mesh->SetOpacity(manager->GetMeshOpacity(*mesh));
    mesh->SetTagNames(manager->GetMeshSpecificTags(*mesh));
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_meshes.push_back(mesh);
  m_meshesByName[mesh->GetName()] = mesh;
}

void MeshSet::RemoveMesh(const std::string& name) {
  if (name.empty()) return;
  auto found = std::find_if(m_meshes.begin(), m_meshes.end(),
                            [&](const MeshPtr& mesh) { return mesh->GetName() == name; });
  if (found == m_meshes.end()) return;
  // Meshes missing from the shared section are given the identity by `Update`, so sending the
  // identity matches having no entry.
  if (m_host) m_host->UpdateMeshTransforms(name, glm::mat4(1.0f));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_meshesByName.erase(name);
  m_meshes.erase(found);
}

MeshSet::MeshPtr MeshSet::GetMesh(const std::string& name) const {
  auto found = m_meshesByName.find(name);
  return found == m_meshesByName.end() ? nullptr : found->second;
}

MeshSet::MeshPtr MeshSet::GetHighlightedMesh() const {
  for (const MeshPtr& mesh : m_meshes)
    if (mesh->IsHighlighted()) return mesh;
  return nullptr;
}

bool MeshSet::HasMeshes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Names still loading count too, so a set whose meshes are all on their way does not look empty.
  return !m_meshes.empty() || !m_pendingMeshNames.empty();
}

void MeshSet::UpdateOpacities() {
  MeshManager* manager = MeshManagerOf(Project());
  if (!manager) return;
  for (const MeshPtr& mesh : m_meshes) mesh->SetOpacity(manager->GetMeshOpacity(*mesh));
}

void MeshSet::ApplyRoiVisibility() {
  IProjectView* project = Project();
  const IRegionView* roi = RegionViewOf(project ? project->GetROIManager() : nullptr);
  if (!roi) return;
  glm::vec3 lo(0.0f), hi(0.0f);
  if (roi->GetShowRoi()) {
    // The region's corners are brought into mesh-set space, the inverse of what
    // `GetLocalTransform` maps from.
    const glm::mat4 inverse = glm::inverse(GetLocalTransform());
    lo = glm::vec3(inverse * glm::vec4(roi->GetMin(), 1.0f));
    hi = glm::vec3(inverse * glm::vec4(roi->GetMax(), 1.0f));
  }
  // A region with both corners at zero counts as no region and hides nothing.
  const bool hasBox = roi->GetMin() != glm::vec3(0.0f) || roi->GetMax() != glm::vec3(0.0f);
  for (const MeshPtr& mesh : m_meshes) {
    // Shown first, so that a mesh hidden by an earlier region returns when the region grows or
    // goes. This also overrides visibility set elsewhere.
    mesh->SetVisible(true);
    if (hasBox && mesh->IsOutsideBox(lo, hi)) mesh->SetVisible(false);
  }
}

bool MeshSet::HasCurrentTag(const SurfaceMesh& mesh) const {
  for (const std::shared_ptr<MeshTag>& own : mesh.GetTags())
    if (own == m_currentTag) return true;
  return false;
}

std::pair<float, MeshSet::MeshPtr> MeshSet::PickMesh(const glm::vec3& origin,
                                                     const glm::vec3& direction) {
  float best = FLT_MAX;
  MeshPtr result;
  const glm::mat4 inverseBase = glm::inverse(m_baseTransform);
  for (const MeshPtr& mesh : m_meshes) {
    if (mesh->GetOpacity() == 0.0f || !mesh->IsVisible()) continue;
    if (m_reviewMode && !HasCurrentTag(*mesh)) continue;
    // Takes a mesh's own vertices to mesh-set space, where the cut planes are kept; `w` takes the
    // world ray into the mesh's own space.
    const glm::mat4 g = inverseBase * mesh->GetTransform() * m_baseTransform;
    const glm::mat4 w = glm::inverse(GetMeshMatrix(*mesh));
    const glm::vec3 localOrigin = glm::vec3(w * glm::vec4(origin, 1.0f));
    // The direction is not normalised after the mapping. `t` therefore counts the same steps along
    // the local and the world ray, and hits on meshes of different scale can be compared directly.
    const glm::vec3 localDirection = glm::vec3(w * glm::vec4(direction, 0.0f));
    const float t = mesh->RayDistance(localOrigin, localDirection);
    // Written as a negation so that a NaN distance is rejected along with hits that are no nearer.
    if (!(t < best)) continue;
    const glm::vec3 p = glm::vec3(g * glm::vec4(localOrigin + t * localDirection, 1.0f));
    bool clipped = false;
    // A hit on the negative side of a plane is hidden. An unset slot has a zero direction, gives a
    // dot product of 0 and so hides nothing.
    for (int k = 0; k < std::min(m_planeCount, kPlaneSlots) && !clipped; ++k)
      clipped = glm::dot(p - glm::vec3(m_planePoints[k]), glm::vec3(m_planeDirections[k])) < 0.0f;
    if (clipped) continue;
    best = t;
    result = mesh;
  }
  return {best, result};
}

Box MeshSet::GetBoundingBox() const {
  // Both expressions come out as zero, so the box starts as the single point at the origin and
  // grows from there.
  Box box{glm::min(glm::vec3(1e12f), glm::vec3(0.0f)),
          glm::max(glm::vec3(-1e24f), glm::vec3(0.0f))};
  for (const MeshPtr& mesh : m_meshes) {
    const glm::mat4 m = m_transform * mesh->GetTransform() * m_baseTransform;
    glm::vec3 lo, hi;
    mesh->GetLocalBounds(lo, hi);
    const glm::vec3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    const glm::vec3 c = glm::vec3(m * glm::vec4(centre, 1.0f));
    float longest = 0.0f;
    for (int i = 0; i < 3; ++i) longest = std::max(longest, glm::length(glm::vec3(m[i])) * half[i]);
    // 1.733 is just above the square root of 3, so a sphere of this radius holds the rotated and
    // scaled box as long as the matrix has no shear. Half sizes 1, 2, 3 without scale give 3 ×
    // 1.733 = 5.2, against a real half diagonal of 3.74: roomy, but independent of rotation.
    const float r = 1.733f * longest;
    box.min = glm::min(box.min, c - glm::vec3(r));
    box.max = glm::max(box.max, c + glm::vec3(r));
  }
  return box;
}

// ---- Pending and unsaved meshes ----------------------------------------------------------------

void MeshSet::AddPendingMesh(const std::string& name) {
  m_pendingMeshNames.push_back(name);
}

void MeshSet::AddPendingBox(const std::string& name, const Box& box) {
  // Workers call this while `Update` may be walking the same containers on the frame thread, so
  // the box and its name go in under one lock.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pendingBoxes[name] = box;
  m_pendingMeshNames.push_back(name);
}

void MeshSet::AddPendingBoxes(const std::vector<std::pair<std::string, Box>>& entries) {
  for (const auto& [key, box] : entries) {
    const std::string name = MeshRecords::NameOfKey(key);
    m_pendingBoxes[name] = box;
    m_pendingMeshNames.push_back(name);
  }
}

std::vector<std::string> MeshSet::GetPendingMeshNames() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pendingMeshNames;
}

std::map<std::string, Box> MeshSet::GetPendingBoxes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pendingBoxes;
}

void MeshSet::OnMeshLoaded(const std::string& name, bool unsaved) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Removes every occurrence, so a name queued twice is settled by its first arrival. The box
  // stays in `m_pendingBoxes`, but `Update` draws by pending name and no longer reaches it.
  m_pendingMeshNames.erase(std::remove(m_pendingMeshNames.begin(), m_pendingMeshNames.end(), name),
                           m_pendingMeshNames.end());
  if (unsaved) ++m_unsavedMeshCount;
  if (!m_pendingMeshNames.empty()) return;
  // Runs with `m_mutex` held, as does `SendMeshTransforms` below; neither may lock it, or this
  // call would block itself.
  UpdateOpacities();
  if (m_shareTransformsWhenLoaded) {
    SendMeshTransforms();
    m_shareTransformsWhenLoaded = false;
  }
}

void MeshSet::CommitUnsavedMesh() {
  // The tail gives up its first mesh, not its last: with 5 meshes and 2 unsaved, index 3 joins the
  // sorted part and index 4 remains. Commits therefore have to follow list order. The test keeps
  // the unsigned count from wrapping.
  if (m_unsavedMeshCount > 0) --m_unsavedMeshCount;
}

void MeshSet::DiscardUnsavedMeshes() {
  MeshManager* manager = MeshManagerOf(CurrentProject());
  // Raises the task count for the duration of the removal; the matching -1 below has to be reached
  // on every path.
  if (manager) manager->AdjustTaskCount(1);
  while (m_unsavedMeshCount > 0 && !m_meshes.empty()) {
    // This copy is declared before the lock and so is released after it. If it is the last owner,
    // the mesh is destroyed with the mutex already free.
    const MeshPtr last = m_meshes.back();
    last->SetUnsaved(false);
    std::lock_guard<std::mutex> lock(m_mutex);
    auto indexed = m_meshesByName.find(last->GetName());
    // The index holds one mesh per name, so the entry goes only when it points at this very mesh
    // and not at a namesake.
    if (indexed != m_meshesByName.end() && indexed->second == last) m_meshesByName.erase(indexed);
    m_meshes.pop_back();
    --m_unsavedMeshCount;
  }
  m_unsavedMeshCount = 0;
  if (manager) {
    manager->AdjustTaskCount(-1);
    manager->ClearNewMeshColors();
  }
}

// ---- Cut planes, brush, review -------------------------------------------------------------

void MeshSet::SetCutPlane(const glm::vec4& plane, int index) {
  if (index < 0 || index >= kPlaneSlots) return;
  // Cut planes are kept in mesh-set space, so the plane is mapped with the transforms of this
  // moment. A later change of either transform does not recompute it; the caller has to set the
  // plane again.
  const glm::mat4 m = glm::inverse(m_transform * m_baseTransform);
  const glm::vec3 normal(plane);
  const glm::vec4 direction = m * glm::vec4(normal, 0.0f);
  // Turns the offset into a point on the plane, which needs a unit normal: normal (0, 1, 0) with w
  // = -2 gives the point (0, 2, 0) before mapping.
  m_planePoints[size_t(index)] = m * glm::vec4(-plane.w * normal, 1.0f);
  const float length = glm::length(direction);
  // A zero normal is stored as a zero direction rather than divided by zero, and `PickMesh` then
  // treats the plane as hiding nothing.
  m_planeDirections[size_t(index)] = length > 0.0f ? direction / length : glm::vec4(0.0f);
}

void MeshSet::ResetMeshEdits(const MeshPtr& mesh) {
  if (!mesh) return;
  // A set built without a GL context has neither the edit program nor the counter buffer until
  // this call.
  EnsureGL();
  mesh->ApplyBrush(EditProgramFor(*mesh, m_editProgram), glm::vec4(0.0f), m_brushCounterBuffer,
                   true);
}

namespace {
std::map<std::string, std::shared_ptr<MeshTag>> TagsOf(IProjectView* project) {
  MeshManager* manager = MeshManagerOf(project);
  return manager ? manager->GetTags() : std::map<std::string, std::shared_ptr<MeshTag>>();
}
}  // namespace

void MeshSet::SetReviewMode(bool on) {
  IProjectView* project = CurrentProject();
  if (!project) return;
  m_reviewMode = on;
  for (const auto& [name, tag] : TagsOf(project))
    if (tag && tag->grade == 0 && tag != m_currentTag) m_currentTag = tag;
}

bool MeshSet::SelectNextUngradedTag() {
  IProjectView* project = CurrentProject();
  if (!project) return false;
  // Goes through the tags in name order from the start each time. With A graded, B current and C
  // ungraded, C is chosen; when no other ungraded tag exists the current one stays and the result
  // is false.
  for (const auto& [name, tag] : TagsOf(project)) {
    if (tag && tag->grade == 0 && tag != m_currentTag) {
      m_currentTag = tag;
      return true;
    }
  }
  return false;
}

void MeshSet::SetCurrentTagGrade(int32_t grade) {
  if (m_currentTag && !m_currentTag->name.empty()) m_currentTag->grade = grade;
}

// ---- Per frame ---------------------------------------------------------------------------

bool MeshSet::ReadSharedMeshTransforms() {
  const StateSync::WorldState* state = m_host ? m_host->GetWorldState() : nullptr;
  const std::string_view bytes =
      state ? MeshSharedState::TransformBytes(*state) : std::string_view();
  // The result is reused while the bytes are unchanged, a failed parse included, so a malformed
  // section is neither parsed nor reported again each frame.
  if (m_sharedParsed && bytes == m_sharedBytes) return m_sharedValid;
  m_sharedBytes.assign(bytes.data(), bytes.size());
  m_sharedParsed = true;
  m_sharedValid = ParseMeshTransforms(bytes, m_sharedTransforms);
  if (!m_sharedValid) {
    // The parser may have stored entries before it met the bad one; none of them may remain.
    m_sharedTransforms.clear();
    PRINTFUNC_LOCATED(
        1, "The shared mesh transforms are malformed (%zu bytes); meshes keep their own.",
        bytes.size());
  }
  return m_sharedValid;
}

void MeshSet::Update(GeometryRenderer* renderer, const glm::vec3& viewer, float seconds) {
  // Has to come first, because `GetMeshMatrix` reads it throughout the loop.
  m_worldTransform = PlacementOf(Project()) * m_transform;
  // Shared transforms matter only while a session is live or a narration plays.
  const bool applyShared = IsSharedLive() && ReadSharedMeshTransforms();
  const glm::mat4 identity(1.0f);
  for (const MeshPtr& mesh : m_meshes) {
    mesh->UpdateViewBounds(viewer, GetMeshMatrix(*mesh));
    if (applyShared) {
      auto found = m_sharedTransforms.find(mesh->GetName());
      // No entry means the identity, not "leave as it is", so a mesh moved locally returns to its
      // place while a session is live.
      const glm::mat4& shared = found == m_sharedTransforms.end() ? identity : found->second;
      if (!SameMatrix(shared, mesh->GetTransform())) mesh->SetTransform(shared);
    }
    if (mesh->IsEditPending()) {
      // The brush in the mesh's own space: a uniform scale scales the radius, sign kept.
      EnsureGL();
      // Read after the shared transform is applied, so the brush lands where the mesh is now.
      const glm::mat4 inverse = glm::inverse(GetMeshMatrix(*mesh));
      const glm::vec3 centre(inverse * glm::vec4(glm::vec3(m_brush), 1.0f));
      // The length of one column of the inverse is the scale from world to mesh: for a mesh drawn
      // at twice its size it is 0.5, and a brush radius of 0.1 becomes 0.05.
      const float radius = m_brush.w * glm::length(glm::vec3(inverse[0]));
      mesh->ApplyBrush(EditProgramFor(*mesh, m_editProgram), glm::vec4(centre, radius),
                       m_brushCounterBuffer, false);
    }
  }
  if (m_reviewMode && m_currentTag) m_currentTag->reviewTime += seconds;
  if (renderer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const glm::mat4 local = GetLocalTransform();
    for (const std::string& name : m_pendingMeshNames) {
      auto box = m_pendingBoxes.find(name);
      // Names queued by `AddPendingMesh` have no box and are passed over.
      if (box == m_pendingBoxes.end()) continue;
      renderer->AddBox(nullptr, box->second.min, box->second.max, local, -1.0f, 0.002f,
                       kPendingBoxColour[0], kPendingBoxColour[1], kPendingBoxColour[2],
                       kPendingBoxColour[3]);
    }
  }
  // Removing meshes or setting the count from outside can leave it larger than the list. The
  // subtraction below would then wrap, so the count is rebuilt from the meshes' own flags.
  if (m_unsavedMeshCount > m_meshes.size())
    m_unsavedMeshCount = static_cast<uint64_t>(std::count_if(
        m_meshes.begin(), m_meshes.end(), [](const MeshPtr& mesh) { return mesh->IsUnsaved(); }));
  // Sorts keys rather than shared pointers: one pass to fill, one to permute.
  const size_t sorted = m_meshes.size() - static_cast<size_t>(m_unsavedMeshCount);
  m_sortKeys.clear();
  for (size_t i = 0; i < sorted; ++i) {
    SurfaceMesh* mesh = m_meshes[i].get();
    const bool opaque = mesh->GetOpacity() == 1.0f;
    float distance = opaque ? mesh->GetCentreDistance() : mesh->GetBoxDistance();
    // A NaN would break the ordering the sort relies on.
    if (std::isnan(distance)) distance = 0.0f;
    // Opaque meshes get key 0 and the others 1, so the groups never mix. Opaque meshes at 3 and 8
    // with a translucent one at 5 are ordered 8, 3, 5.
    m_sortKeys.push_back({opaque ? 0.0f : 1.0f, distance, mesh, i});
  }
  std::sort(m_sortKeys.begin(), m_sortKeys.end(), [](const SortKey& a, const SortKey& b) {
    if (a.opacity != b.opacity) return a.opacity < b.opacity;
    return a.distance > b.distance;
  });
  bool moved = false;
  // An unchanged order, where each key still has its own index, leaves the list untouched and
  // skips the lock.
  for (size_t i = 0; i < sorted && !moved; ++i) moved = m_sortKeys[i].index != i;
  if (!moved) return;
  m_sorted.clear();
  // The indices are a permutation of the sorted part, so each pointer is moved out exactly once.
  // Until the move back below, those list slots are null and must not be read.
  for (const SortKey& key : m_sortKeys) m_sorted.push_back(std::move(m_meshes[key.index]));
  std::lock_guard<std::mutex> lock(m_mutex);
  std::move(m_sorted.begin(), m_sorted.end(), m_meshes.begin());
  m_sorted.clear();
}

bool MeshSet::DrawsBefore(const SurfaceMesh& a, const SurfaceMesh& b) {
  // The same order as the sort keys in `Update`; a change to one has to be made in the other.
  const bool aOpaque = a.GetOpacity() == 1.0f, bOpaque = b.GetOpacity() == 1.0f;
  if (aOpaque != bOpaque) return aOpaque;
  if (aOpaque) return a.GetCentreDistance() > b.GetCentreDistance();
  return a.GetBoxDistance() > b.GetBoxDistance();
}

int32_t MeshSet::ReviewColourIndex(const std::string& name) {
  uint64_t hash = 0xCBF29CE484222325ull;
  // Read as unsigned bytes: a signed character above 127 would be sign-extended and alter the
  // upper bits of the hash.
  for (unsigned char byte : name) {
    hash ^= byte;
    hash *= 0x100000001B3ull;
  }
  // The result can be negative, because the top bit kept becomes the sign; a caller that needs a
  // palette position has to allow for that when reducing it.
  return static_cast<int32_t>(static_cast<uint32_t>(hash));
}
