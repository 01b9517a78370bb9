// MeshSet: every surface mesh of one loaded volume project, and the single place through
// which the rest of the engine reaches them: the ordered list of loaded meshes with an index
// by name, the names (and placeholder boxes) of meshes still loading, the count of new
// meshes not saved yet (the list's tail), the transforms that place the meshes, the cut
// planes that clip them, the painting brush, review mode with its current tag, and the
// programs the meshes are drawn with.
//
// Spaces: mesh space (the stored vertices); mesh-set space, which m_transform ×
// m_baseTransform maps to project space (cut planes live here); a mesh's world matrix is
// world transform × mesh transform × base transform, the world transform being the project's
// placement × m_transform, refreshed by every `Update`.
//
// Per frame: `Update` once (view bounds, shared transforms, brush, placeholder boxes, draw
// order), then per eye `DrawHighlights` and `Draw` (meshsetdrawing.cpp). Draw order: opaque
// meshes first, then the rest, each group far to near; the unsaved tail keeps its order.
//
// The set reaches its project (mesh manager, ROI manager, placement), the session and the
// narration through a `MeshSetHost`: the core's in the application, a fake in tests. The
// attached flag selects the core's attached project instead of the current one.
//
// Ownership: meshes are shared with tools; the programs belong to the shader manager; the
// brush counter buffer is the set's.
// Thread safety: the frame thread, except `AddPendingBox`, which mesh-creation workers call;
// `m_mutex` guards the pending lists and the appends to the mesh list.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "foundation/voxels/box.h"

class BaseProject;
class Core;
class GeometryRenderer;
class IProjectView;
class SurfaceMesh;
class VoxelProject;
struct MeshTag;
namespace QF {
class Camera;
class Shader;
}  // namespace QF
namespace StateSync {
class WorldState;
}

// What a mesh set asks of the application around it. Any getter may answer null.
class MeshSetHost {
 public:
  virtual ~MeshSetHost() = default;
  // The current project and the attached one.
  virtual BaseProject* GetProject() = 0;
  virtual VoxelProject* GetAttachedProject() = 0;
  // The multi-user client's state (2: live) and the narration player's (2: playing).
  virtual int GetMultiplayerState() = 0;
  virtual int GetNarrationState() = 0;
  // Sends one mesh's transform to the session.
  virtual void UpdateMeshTransforms(const std::string& name, const glm::mat4& transform) = 0;
  virtual const StateSync::WorldState* GetWorldState() = 0;
};

class MeshSet {
 public:
  using MeshPtr = std::shared_ptr<SurfaceMesh>;
  // Cut-plane slots.
  static constexpr int kPlaneSlots = 10;
  // The colour of placeholder boxes of meshes still loading.
  static constexpr int kPendingBoxColour[4] = {158, 43, 17, 255};

  // A set outside any project: no host, nothing saved or shared.
  MeshSet();
  // The application's set: the core is the host. With a current GL context the programs and
  // the brush counter are made now, else at the first draw.
  MeshSet(Core* core, bool attached);
  MeshSet(std::shared_ptr<MeshSetHost> host, bool attached);
  ~MeshSet();
  MeshSet(const MeshSet&) = delete;
  MeshSet& operator=(const MeshSet&) = delete;

  // ---- Transforms ------------------------------------------------------------------------
  void SetBaseTransform(const glm::mat4& matrix) { m_baseTransform = matrix; }
  glm::mat4 GetBaseTransform() const { return m_baseTransform; }
  // Also stored by the project's mesh manager ("meshTransform").
  void SetTransform(const glm::mat4& matrix);
  const glm::mat4& GetTransform() const { return m_transform; }
  glm::mat4 GetLocalTransform() const { return m_transform * m_baseTransform; }
  // Project placement × transform × base, from the placement's current matrix.
  glm::mat4 GetWorldTransform();
  glm::mat4 GetMeshMatrix(const SurfaceMesh& mesh) const;
  bool GetIsTransformationDirty() const { return m_isTransformationDirty; }
  void SetIsTransformationDirty(bool dirty) { m_isTransformationDirty = dirty; }
  // Stores a mesh's transform ("meshTransform::" + name); the mesh is not changed.
  void SaveMeshTransform(const glm::mat4& matrix, const std::string& name);
  // Sends every mesh's transform; again once the pending meshes have arrived.
  void ShareMeshTransforms();

  // ---- Mesh list -------------------------------------------------------------------------
  // Colour, opacity and tag names from the project's mesh manager, then appended; a mesh of
  // an indexed name takes over the index entry (the list keeps both).
  void AddMesh(const MeshPtr& mesh);
  // The first mesh of the name leaves (its transform is reset for the session); an empty or
  // unknown name does nothing.
  void RemoveMesh(const std::string& name);
  std::vector<MeshPtr> GetMeshes() const { return m_meshes; }
  MeshPtr GetMesh(const std::string& name) const;
  MeshPtr GetHighlightedMesh() const;
  bool HasMeshes() const;
  void UpdateOpacities();
  void ShowAllMeshes() { m_showAllOnNextDraw = true; }
  // Hides the meshes that lie wholly outside the shown region of interest.
  void ApplyRoiVisibility();
  // Follows a changed region of interest of the project.
  void UpdateRoiClipping() { ApplyRoiVisibility(); }
  // The nearest visible, non-transparent mesh on the world ray that no active cut plane
  // hides: distance along the ray's local form and the mesh; (3.4028235e38, null) when none.
  std::pair<float, MeshPtr> PickMesh(const glm::vec3& origin, const glm::vec3& direction);
  // In project space; always contains the origin.
  Box GetBoundingBox() const;

  // ---- Pending and unsaved meshes -----------------------------------------------------------
  void AddPendingMesh(const std::string& name);
  // REQUIRES: nothing; any thread.
  void AddPendingBox(const std::string& name, const Box& box);
  // Database keys: the name is the key's last ':' piece. Only while the project opens.
  void AddPendingBoxes(const std::vector<std::pair<std::string, Box>>& entries);
  std::vector<std::string> GetPendingMeshNames() const;
  std::map<std::string, Box> GetPendingBoxes() const;
  void OnMeshLoaded(const std::string& name, bool unsaved);
  void CommitUnsavedMesh();
  void DiscardUnsavedMeshes();
  uint64_t GetUnsavedMeshCount() const { return m_unsavedMeshCount; }
  void SetUnsavedMeshCount(uint64_t count) { m_unsavedMeshCount = count; }

  // ---- Cut planes, brush, review -------------------------------------------------------------
  // World normal xyz, offset w; index below kPlaneSlots (others are ignored).
  void SetCutPlane(const glm::vec4& plane, int index);
  void SetCutPlaneCount(int32_t count) { m_planeCount = count; }
  int32_t GetCutPlaneCount() const { return m_planeCount; }
  const std::vector<glm::vec4>& GetPlaneDirections() const { return m_planeDirections; }
  const std::vector<glm::vec4>& GetPlanePoints() const { return m_planePoints; }
  void SetBrush(const glm::vec4& brush) { m_brush = brush; }
  void ResetMeshEdits(const MeshPtr& mesh);
  bool IsReviewMode() const { return m_reviewMode; }
  void SetReviewMode(bool on);
  std::shared_ptr<MeshTag> GetCurrentTag() const { return m_currentTag; }
  void SetCurrentTag(std::shared_ptr<MeshTag> tag) { m_currentTag = std::move(tag); }
  bool SelectNextUngradedTag();
  void SetCurrentTagGrade(int32_t grade);
  bool IsAttached() const { return m_isAttached; }

  // ---- Per frame -------------------------------------------------------------------------
  // `viewer`: the head in project coordinates. A malformed shared section leaves every
  // mesh's transform as it is (one warning per change of the section's bytes).
  void Update(GeometryRenderer* renderer, const glm::vec3& viewer, float seconds);
  // REQUIRES: the frame thread with the context current; `DrawHighlights` earlier in the
  // same pass (it stores the view-projection `Draw` uses).
  void DrawHighlights(QF::Camera* camera);
  void Draw(QF::Camera* camera);

  // True when `a` is drawn before `b`: opaque first, then translucent (opacity 0 included),
  // each far to near. A strict weak ordering.
  static bool DrawsBefore(const SurfaceMesh& a, const SurfaceMesh& b);
  // The palette index of review colouring: the low 32 bits of FNV-1a-64 of the name.
  static int32_t ReviewColourIndex(const std::string& name);

 private:
  // The set's project (the attached one for an attached set) and the current project.
  IProjectView* Project() const;
  IProjectView* CurrentProject() const;
  bool IsSharedLive() const;
  // True when the mesh carries the current review tag (the same object).
  bool HasCurrentTag(const SurfaceMesh& mesh) const;
  // Sends every mesh's transform to the session.
  void SendMeshTransforms();
  void EnsureGL();
  // Parses the shared mesh-transform section when its bytes changed; false when it is
  // malformed (the map is then empty and must not be applied).
  bool ReadSharedMeshTransforms();

  QF::Shader* m_meshProgram = nullptr;
  QF::Shader* m_highlightProgram = nullptr;
  QF::Shader* m_editProgram = nullptr;
  glm::mat4 m_baseTransform{1.0f};
  glm::mat4 m_transform{1.0f};
  glm::mat4 m_worldTransform{1.0f};
  glm::mat4 m_viewProjection{1.0f};
  glm::vec4 m_brush{0.0f};
  std::vector<MeshPtr> m_meshes;
  std::map<std::string, MeshPtr> m_meshesByName;
  std::shared_ptr<MeshTag> m_currentTag;
  std::vector<glm::vec4> m_planeDirections;
  std::vector<glm::vec4> m_planePoints;
  int32_t m_planeCount = 0;
  std::shared_ptr<MeshSetHost> m_host;
  uint32_t m_brushCounterBuffer = 0;
  bool m_isTransformationDirty = false;
  bool m_reviewMode = false;
  mutable std::mutex m_mutex;
  bool m_showAllOnNextDraw = false;
  bool m_isAttached = false;
  bool m_shareTransformsWhenLoaded = false;
  uint64_t m_unsavedMeshCount = 0;
  std::vector<std::string> m_pendingMeshNames;
  std::map<std::string, Box> m_pendingBoxes;
  // Kept between frames: the shared section's last bytes and their parse, and the sort keys.
  std::string m_sharedBytes;
  std::map<std::string, glm::mat4> m_sharedTransforms;
  bool m_sharedValid = true;
  bool m_sharedParsed = false;
  struct SortKey {
    float opacity;
    float distance;
    SurfaceMesh* mesh;
    size_t index;
  };
  std::vector<SortKey> m_sortKeys;
  std::vector<MeshPtr> m_sorted;
};
